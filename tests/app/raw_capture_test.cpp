// SPDX-License-Identifier: GPL-3.0-or-later
// RAW photos while capturing, on a real source folder watched with inotify: a camera saving RAW and
// JPEG side by side gets a line and a copy for each, and one sidecar, with the same position.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "geotag/raw_copy.h"
#include "tests/app/app_test_support.h"
#include "tests/geotag/raw_builder.h"

namespace {

using namespace apptest;

class RawCapture : public MainWindowTest {
protected:
    // Both files opened first and written and closed after, as a camera saving a pair does.
    void SavePair(const std::string& base, const std::vector<std::uint8_t>& raw)
    {
        const int jpeg = ::open(Source(base + ".JPG").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        const int cr2 = ::open(Source(base + ".CR2").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        ASSERT_GE(jpeg, 0);
        ASSERT_GE(cr2, 0);
        ASSERT_EQ(write(cr2, raw.data(), raw.size()), static_cast<ssize_t>(raw.size()));
        ASSERT_EQ(write(jpeg, photo.data(), photo.size()), static_cast<ssize_t>(photo.size()));
        close(cr2);
        close(jpeg);
    }

    std::vector<std::string> DestinationFiles() const
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folders.Destination()))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    const std::vector<std::uint8_t> photo = PhotoBytes();
};

TEST_F(RawCapture, PairSavedTogetherGivesTwoLinesTwoCopiesAndOneSidecar)
{
    StartReceiving();
    ASSERT_TRUE(receiver.Write(FixSentence()));
    ASSERT_TRUE(PumpUntil([] { return FixValid.load(); }));
    const std::vector<std::uint8_t> raw = raw::Build({});
    SavePair("IMG_0001", raw);
    ASSERT_TRUE(PumpUntil([] { return ResultLines().size() >= 2; }));
    PumpFor(200);
    std::vector<std::string> lines = ResultLines();
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, (std::vector<std::string>{"gps info written to IMG_0001.CR2 (sidecar IMG_0001.CR2.xmp)",
                                               "gps info written to IMG_0001.JPG"}));
    EXPECT_EQ(DestinationFiles(), (std::vector<std::string>{"IMG_0001.CR2", "IMG_0001.CR2.xmp", "IMG_0001.JPG"}));
    EXPECT_EQ(ReadBytes(Destination("IMG_0001.CR2")), raw);
    EXPECT_EQ(ReadBytes(Source("IMG_0001.CR2")), raw);
    // The same position in the JPEG's GPS IFD and in the sidecar, as exiftool reads them: the
    // sidecar's decimal minutes come within a millimetre of the IFD's hundredths of seconds.
    const std::vector<double> jpeg = ExifToolFix(Destination("IMG_0001.JPG"));
    const std::vector<double> sidecar = ExifToolFix(Destination("IMG_0001.CR2.xmp"));
    ASSERT_EQ(jpeg.size(), 3u);
    ASSERT_EQ(sidecar.size(), 3u);
    EXPECT_NEAR(sidecar[0], jpeg[0], 1e-8);
    EXPECT_NEAR(sidecar[1], jpeg[1], 1e-8);
    EXPECT_EQ(sidecar[2], jpeg[2]);
}

TEST_F(RawCapture, JpegOnlyLeavesTheRawFileAloneAndTheOtherNameIsTaken)
{
    Config.SetPhotoFiles(PhotoFiles::Jpeg);
    StartReceiving();
    ASSERT_TRUE(receiver.Write(FixSentence()));
    ASSERT_TRUE(PumpUntil([] { return FixValid.load(); }));
    SavePair("IMG_0002", raw::Build({}));
    ASSERT_TRUE(PumpUntil([] { return !ResultLines().empty(); }));
    PumpFor(200);
    EXPECT_EQ(ResultLines(), std::vector<std::string>{"gps info written to IMG_0002.JPG"});
    EXPECT_EQ(DestinationFiles(), std::vector<std::string>{"IMG_0002.JPG"});

    Config.SetPhotoFiles(PhotoFiles::JpegAndRaw);
    Config.SetSidecarKeepsExtension(false);
    SavePair("IMG_0003", raw::Build({}));
    ASSERT_TRUE(PumpUntil([] { return ResultLines().size() >= 3; }));
    EXPECT_TRUE(PumpUntil([] {
        const std::vector<std::string> lines = ResultLines();
        return std::count(lines.begin(), lines.end(), "gps info written to IMG_0003.CR2 (sidecar IMG_0003.xmp)") == 1;
    }));
    Config.SetSidecarKeepsExtension(true);
}

} // namespace
