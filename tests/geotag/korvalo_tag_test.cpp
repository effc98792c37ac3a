// SPDX-License-Identifier: GPL-3.0-or-later
// The built korvalo-tag program: a sentence and photos in, tagged copies and exit codes out.
#include <filesystem>

#include <gtest/gtest.h>

#include "tests/geotag/geotag_test_support.h"
#include "tests/geotag/raw_builder.h"

namespace {

using namespace geotag_test;

// Runs the built program as a child process and judges it only from outside, by its exit code, its
// two output streams and the files it leaves. Most tests make a TempDir, build a photo in memory,
// write it there and pass its path on the command line. ExpectTagged then reads a JPEG copy back
// and follows its offsets to the GPS IFD, while exiftool reads the details and the sidecars. Exit
// code 0 means that everything was written, 1 that something was refused and 2 that the command
// line was wrong.
const std::string kTool = KORVALO_TAG_PATH;
const std::string kFix = "$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47";

bool Contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// The copy's IFD0 names a GPS IFD with the reference fix's latitude, and its image data are the source's.
void ExpectTagged(const Bytes& source, const std::string& path)
{
    const Bytes tagged = ReadBytes(path);
    // A failed ASSERT returns from this helper only, and the calling test goes on.
    ASSERT_GT(tagged.size(), source.size()) << path;
    // The Exif segment must come first in the file. Its length stands at byte 4, behind the start
    // marker and the segment's own marker, and counts its own two bytes, so the segment ends at 4
    // + length. The copy's segment is longer, so each file is cut at its own end before the rest
    // is compared.
    const std::size_t sourceEnd = 4 + U16At(source, 4, ByteOrder::Big);
    EXPECT_EQ(Slice(source, sourceEnd, source.size()), Slice(tagged, 4 + U16At(tagged, 4, ByteOrder::Big), tagged.size()));
    // Offsets within the TIFF data count from its header, and FilePos turns them into positions in
    // the file. TIFF offset 4 holds the offset of IFD0.
    const std::uint32_t ifd0 = U32At(tagged, FilePos(4), ByteOrder::Little);
    // 0 can stand for "not found" because the TIFF header lies at offset 0, so no IFD can.
    std::uint32_t gps = 0;
    for (std::uint32_t i = 0; i < U16At(tagged, FilePos(ifd0), ByteOrder::Little); ++i)
        if (U16At(tagged, FilePos(ifd0) + 2 + 12 * i, ByteOrder::Little) == 0x8825)
            gps = U32At(tagged, FilePos(ifd0) + 2 + 12 * i + 8, ByteOrder::Little);
    ASSERT_NE(0u, gps) << path;
    // The position, its altitude, the time, the satellites, 3D and the DOP.
    EXPECT_EQ(11u, U16At(tagged, FilePos(gps), ByteOrder::Little));
    // Entry 1 starts at 2 + 12 = 14. Its one letter fits into the value field, so it is read in
    // place.
    EXPECT_EQ('N', tagged[FilePos(gps) + 14 + 8]);
    // Three rationals do not fit into an entry, so entry 2 holds their offset. The first number
    // found there is the numerator of the degrees.
    const std::uint32_t latitude = U32At(tagged, FilePos(gps) + 26 + 8, ByteOrder::Little);
    EXPECT_EQ(48u, U32At(tagged, FilePos(latitude), ByteOrder::Little));
}

std::size_t FilesIn(const std::string& folder)
{
    // The braces become a default-constructed iterator, which marks the end. Folders count as
    // well, but what lies inside them does not.
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(folder), {}));
}

TEST(KorvaloTag, TagsOnePhotoQuietlyOrWithItsLineAndLogWhenVerbose)
{
    TempDir dir;
    const Bytes photo = photo::Build(photo::CameraPhoto());
    const std::string source = Write(dir, "IMG_0001.JPG", photo);
    // Without --verbose a success prints nothing on either stream.
    RunResult r = RunProgram({kTool, "--gga", kFix, source, dir.File("tagged.jpg")});
    EXPECT_EQ(0, r.exitCode) << r.err;
    EXPECT_EQ("", r.out);
    EXPECT_EQ("", r.err);
    ExpectTagged(photo, dir.File("tagged.jpg"));
    // The source must stay as it was, since the program writes a copy.
    EXPECT_EQ(photo, ReadBytes(source));

    r = RunProgram({kTool, "--verbose", "--gga", kFix, source, dir.File("verbose.jpg")});
    EXPECT_EQ(0, r.exitCode) << r.err;
    // The result line goes to standard output and the log to standard error, so the first can be
    // compared in full.
    EXPECT_EQ("gps info written to " + dir.File("verbose.jpg") + "\n", r.out);
    EXPECT_TRUE(Contains(r.err, "destination file written succeed")) << "the writer's log goes to standard error";
}

// A destination file that exists keeps its bytes unless --force replaces it.
TEST(KorvaloTag, ExistingDestinationNeedsForce)
{
    TempDir dir;
    const Bytes photo = photo::Build(photo::CameraPhoto());
    const std::string source = Write(dir, "IMG_0001.JPG", photo);
    const std::string out = Write(dir, "out.jpg", Bytes{'o', 'l', 'd'});
    RunResult r = RunProgram({kTool, "--gga", kFix, source, out});
    EXPECT_EQ(1, r.exitCode);
    // The whole of standard error is compared, so a second line beside the refusal would fail the
    // test too.
    EXPECT_EQ("fail to write gps info to " + out + ": destination exists (--force replaces it)\n", r.err);
    EXPECT_EQ((Bytes{'o', 'l', 'd'}), ReadBytes(out));
    r = RunProgram({kTool, "--force", "--gga", kFix, source, out});
    EXPECT_EQ(0, r.exitCode) << r.err;
    ExpectTagged(photo, out);
}

// A file-size limit is a full disk: the line says so, nothing is left, and the signal ends nothing.
TEST(KorvaloTag, FileSizeLimitIsADiskFullLine)
{
    TempDir dir;
    photo::Description d = photo::CameraPhoto();
    // The photo must be larger than the limit set below. ulimit -f counts blocks of 512 bytes, or
    // of 1024 in some shells, so 16 of them are 8 or 16 KiB, far less than 100000 bytes.
    d.fileSize = 100000;
    const std::string source = Write(dir, "IMG_0001.JPG", photo::Build(d));
    const std::string out = dir.File("out.jpg");
    // The argument behind the script becomes $0, here the program, and the rest become "$@", so no
    // path has to be quoted. exec replaces the shell, so the limit and the exit code are those of
    // the program itself.
    const RunResult r = RunProgram({"/bin/sh", "-c", "ulimit -f 16; exec \"$0\" \"$@\"", kTool, "--gga", kFix, source, out});
    EXPECT_EQ(1, r.exitCode);
    // Exceeding the limit raises SIGXFSZ, which ends a process by default. Only a program that
    // survives it sees the write fail and can print this line.
    EXPECT_EQ("fail to write gps info to " + out + ": disk full: File too large\n", r.err);
    // The one file left is the source.
    EXPECT_EQ(1, std::distance(std::filesystem::directory_iterator(dir.Path()), {}));
}

TEST(KorvaloTag, SeveralPhotosIntoAFolderKeepTheirNames)
{
    TempDir dir;
    std::filesystem::create_directory(dir.File("in"));
    std::filesystem::create_directory(dir.File("out"));
    const Bytes photo = photo::Build(photo::CameraPhoto());
    const std::string first = Write(dir, "in/IMG_0001.JPG", photo);
    const std::string second = Write(dir, "in/IMG_0002.JPG", photo);
    // Used only in the second run, where it is the photo to be refused.
    const std::string refused = Write(dir, "in/notes.txt", Bytes{'h', 'i'});
    RunResult r = RunProgram({kTool, "--gga", kFix, first, second, dir.File("out")});
    EXPECT_EQ(0, r.exitCode) << r.err;
    ExpectTagged(photo, dir.File("out/IMG_0001.JPG"));
    ExpectTagged(photo, dir.File("out/IMG_0002.JPG"));

    // One refusal makes the exit status 1; the other photos are still written.
    std::filesystem::remove(dir.File("out/IMG_0001.JPG"));
    // The first copy was removed above because, without --force, it would be refused as existing
    // and add a second line. This run also places the photos before the option, and the last plain
    // argument is still the folder.
    r = RunProgram({kTool, first, refused, "--gga", kFix, dir.File("out")});
    EXPECT_EQ(1, r.exitCode);
    EXPECT_EQ("fail to write gps info to " + dir.File("out/notes.txt") + ": not a JPEG\n", r.err);
    ExpectTagged(photo, dir.File("out/IMG_0001.JPG"));
}

// A batch is flushed once and then named: more photos than it holds open at once are all written,
// a name that two sources share is refused for the second as an existing file is, and no temporary
// file is left.
TEST(KorvaloTag, BatchIntoAFolder)
{
    TempDir dir;
    std::filesystem::create_directory(dir.File("in"));
    std::filesystem::create_directory(dir.File("again"));
    std::filesystem::create_directory(dir.File("out"));
    const Bytes photo = photo::Build(photo::CameraPhoto());
    std::vector<std::string> argv = {kTool, "--gga", kFix};
    // Counting from 1000 keeps the names at four digits, IMG_1000 to IMG_1299.
    const std::size_t count = 300;
    for (std::size_t i = 0; i < count; ++i)
        argv.push_back(Write(dir, "in/IMG_" + std::to_string(1000 + i) + ".JPG", photo));
    // It has the name of the first photo but lies in another folder, so both would become
    // out/IMG_1000.JPG.
    const std::string twin = Write(dir, "again/IMG_1000.JPG", photo::Build(photo::CameraPhoto()));
    argv.push_back(twin);
    argv.push_back(dir.File("out"));
    const RunResult r = RunProgram(argv);
    EXPECT_EQ(1, r.exitCode);
    EXPECT_EQ("fail to write gps info to " + dir.File("out/IMG_1000.JPG") + ": destination exists (--force replaces it)\n",
              r.err);
    // Exactly 300 files means that neither the twin nor a temporary file was added.
    EXPECT_EQ(count, FilesIn(dir.File("out")));
    // A sample spread over the batch: 0, 37 and so on up to 296, which is nine copies.
    for (std::size_t i = 0; i < count; i += 37)
        ExpectTagged(photo, dir.File("out/IMG_" + std::to_string(1000 + i) + ".JPG"));
}

TEST(KorvaloTag, RefusalsAndUsageErrors)
{
    TempDir dir;
    const std::string source = Write(dir, "IMG_0001.JPG", photo::Build(photo::CameraPhoto()));
    // The lambda is called at once, so the path can be const and the description stays out of the
    // test's scope.
    const std::string located = [&] {
        photo::Description d = photo::CameraPhoto();
        d.gpsIfd = true;
        d.gpsPosition = true;
        return Write(dir, "located.jpg", photo::Build(d));
    }();
    const std::string out = dir.File("out.jpg");
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int exitCode;
        std::string inErr;
    };
    // The bad checksum differs from kFix only in its last digit: the characters give 47, the
    // sentence says 48, and the message names both. The overlong sentence has 7 + 130 + 3 = 140
    // characters. The photo given as its own destination is refused although --force is set, so
    // that option allows replacing other files only.
    const Case cases[] = {
        {"no fix", {"--gga", "$GPGGA,101531.000,,,,,0,00,,,M,,M,,*7F", source, out}, 1, "not a checksummed GGA sentence with a fix"},
        {"bad checksum", {"--verbose", "--gga", "$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*48", source, out}, 1,
         "checksum failed,47,48"},
        {"another sentence", {"--gga", "$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A", source, out}, 1,
         "not a checksummed GGA sentence with a fix"},
        {"a sentence longer than a serial line", {"--gga", "$GPGGA," + std::string(130, '1') + "*00", source, out}, 1,
         "longer than 127 characters"},
        {"photo refused by the writer", {"--gga", kFix, located, dir.File("located-out.jpg")}, 1,
         "fail to write gps info to " + dir.File("located-out.jpg") + ": already has a GPS position: GPS IFD at "},
        {"the photo itself as destination", {"--force", "--gga", kFix, source, source}, 1, ": same file as the source\n"},
        {"no sentence", {source, out}, 2, "usage:"},
        {"no destination", {"--gga", kFix, source}, 2, "usage:"},
        {"unknown option", {"--gga", kFix, "--fast", source, out}, 2, "usage:"},
        {"several photos without a folder", {"--gga", kFix, source, source, out}, 2, "destination must be a folder"},
    };
    // The cases share one folder and one destination path, so a copy left by any of them would
    // still be there for the check behind the loop.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> argv = {kTool};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const RunResult r = RunProgram(argv);
        EXPECT_EQ(c.exitCode, r.exitCode);
        EXPECT_TRUE(Contains(r.err, c.inErr)) << r.err;
    }
    EXPECT_FALSE(Exists(out)) << "nothing refused before the writer creates a destination";
}

TEST(KorvaloTag, Help)
{
    const RunResult r = RunProgram({kTool, "--help"});
    // Asked for, the usage text goes to standard output with exit code 0. After a wrong command
    // line it goes to standard error with 2.
    EXPECT_EQ(0, r.exitCode);
    EXPECT_TRUE(Contains(r.out, "usage: korvalo-tag [--verbose] [--force] [--sidecar NAME] --gga SENTENCE [--rmc SENTENCE]\n"
                                "                   SOURCE DESTINATION\n"));
}

// The copy carries what the sentences give, as a live copy does: a GGA its time of day, satellites,
// DOP and 2D or 3D by its altitude; an RMC of the same time the date, speed and course. An RMC of
// another time or without a fix is refused and nothing is written.
TEST(KorvaloTag, TheCopyCarriesWhatTheSentencesGive)
{
    ASSERT_TRUE(HaveProgram("exiftool"));
    // Its altitude is empty, which makes it a 2D fix.
    const std::string twoD = "$GPGGA,123519,4807.038,N,01131.000,E,1,05,1.6,,M,,M,,*7F";
    const std::string rmc = "$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A";
    // This sentence is one second later and the next has status V in place of A. Both carry the
    // checksum that fits their changed characters (60 and 7D where the first has 6A), so they are
    // refused for their content and not for a damaged line.
    const std::string later = "$GPRMC,123520,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*60";
    const std::string warning = "$GPRMC,123519,V,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*7D";
    // With -f exiftool prints "-" for a tag that is missing, so each run gives ten lines in this
    // order. A value that is absent then cannot shift the ones behind it.
    const std::string tags = "-f -GPSTimeStamp -GPSSatellites -GPSDOP -GPSMeasureMode -GPSAltitude -GPSDateStamp "
                             "-GPSSpeed -GPSSpeedRef -GPSTrack -GPSTrackRef";
    struct Case {
        const char* name;
        std::vector<std::string> sentences;
        int exitCode;
        std::string read; // exiftool's lines of tags, or the refusal
    };
    // The RMC gives its speed in knots: 22.4 * 1.852 = 41.4848, stored in hundredths of km/h as
    // 41.48. Its date 230394 is day, month and year, hence 1994:03:23.
    const Case cases[] = {
        {"GGA", {"--gga", kFix}, 0, "12:35:19\n8\n0.9\n3\n545.4\n-\n-\n-\n-\n-\n"},
        {"2D GGA", {"--gga", twoD}, 0, "12:35:19\n5\n1.6\n2\n-\n-\n-\n-\n-\n-\n"},
        {"GGA and RMC", {"--rmc", rmc, "--gga", kFix}, 0, "12:35:19\n8\n0.9\n3\n545.4\n1994:03:23\n41.48\nK\n84.4\nT\n"},
        {"RMC of another time", {"--gga", kFix, "--rmc", later}, 1, "the RMC sentence is not of the GGA sentence's time"},
        {"RMC without a fix", {"--gga", kFix, "--rmc", warning}, 1, "not a checksummed RMC sentence with a fix"},
        {"a GGA as the RMC", {"--gga", kFix, "--rmc", kFix}, 1, "not a checksummed RMC sentence with a fix (another sentence type)"},
        {"RMC alone", {"--rmc", rmc}, 2, "usage:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh folder for each case, so no copy of an earlier case is in the way and a refusal
        // must leave just the source.
        TempDir dir;
        const std::string source = Write(dir, "IMG_0001.JPG", photo::Build(photo::CameraPhoto()));
        std::vector<std::string> argv = {kTool};
        argv.insert(argv.end(), c.sentences.begin(), c.sentences.end());
        argv.insert(argv.end(), {source, dir.File("out.jpg")});
        const RunResult r = RunProgram(argv);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        if (c.exitCode != 0) {
            EXPECT_TRUE(Contains(r.err, c.read)) << r.err;
            EXPECT_EQ(FilesIn(dir.Path()), 1u);
            continue;
        }
        // The tags are one string, which the shell splits into separate options. -s3 prints bare
        // values and -n keeps them as numbers.
        EXPECT_EQ(RunProgram({"sh", "-c", "exiftool -s3 -n " + tags + " '" + dir.File("out.jpg") + "'"}).out, c.read);
    }
    // A RAW photo's sidecar gets the same, with the RMC's date in its time stamp.
    TempDir dir;
    const std::string source = Write(dir, "IMG_0001.CR2", raw::Build({}));
    ASSERT_EQ(RunProgram({kTool, "--gga", kFix, "--rmc", rmc, source, dir.File("IMG_0002.CR2")}).exitCode, 0);
    EXPECT_EQ(RunProgram({"exiftool", "-s3", "-n", "-XMP:GPSDateTime", "-XMP:GPSSatellites", "-XMP:GPSDOP",
                          "-XMP:GPSMeasureMode", "-XMP:GPSSpeed", "-XMP:GPSTrack", dir.File("IMG_0002.CR2.xmp")})
                  .out,
              "1994:03:23 12:35:19Z\n8\n0.9\n3\n41.48\n84.4\n");
}

TEST(KorvaloTag, SentenceWithLineEndFromAFile)
{
    TempDir dir;
    const Bytes photo = photo::Build(photo::CameraPhoto());
    const std::string source = Write(dir, "a.jpg", photo);
    // A line read from a file or a receiver still has its CR and LF behind the checksum, and they
    // must not count as part of it.
    const RunResult r = RunProgram({kTool, "--gga", kFix + "\r\n", source, dir.File("b.jpg")});
    EXPECT_EQ(0, r.exitCode) << r.err;
    ExpectTagged(photo, dir.File("b.jpg"));
}

} // namespace

// A RAW photo from the command line: its copy and a sidecar, under either name; a sidecar there
// already needs --force as a copy does, and a RAW with a position of its own is refused.
TEST(KorvaloTag, RawPhotosGetACopyAndASidecar)
{
    TempDir dir;
    std::filesystem::create_directories(dir.File("out"));
    const Bytes photo = raw::Build({});
    const std::string source = Write(dir, "IMG_0001.CR2", photo);
    RunResult r = RunProgram({kTool, "--verbose", "--gga", kFix, source, dir.File("out")});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(Contains(r.out, "gps info written to " + dir.File("out/IMG_0001.CR2") + " (sidecar IMG_0001.CR2.xmp)"))
        << r.out;
    // The RAW file is copied byte for byte. The position goes into the sidecar alone.
    EXPECT_EQ(ReadBytes(dir.File("out/IMG_0001.CR2")), photo);
    // 48 degrees and 7.038 / 60 make 48.1173.
    EXPECT_EQ(RunProgram({"exiftool", "-s3", "-n", "-XMP:GPSLatitude", dir.File("out/IMG_0001.CR2.xmp")}).out, "48.1173\n");

    // Only the sidecar remains now. It must be refused before the copy appears, or a RAW file
    // would stand beside a sidecar that is not its own.
    std::filesystem::remove(dir.File("out/IMG_0001.CR2"));
    r = RunProgram({kTool, "--gga", kFix, source, dir.File("out")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(Contains(r.err, "out/IMG_0001.CR2.xmp: destination exists (--force replaces it)")) << r.err;
    EXPECT_FALSE(Exists(dir.File("out/IMG_0001.CR2")));
    EXPECT_EQ(RunProgram({kTool, "--force", "--gga", kFix, source, dir.File("out")}).exitCode, 0);

    // This naming replaces the photo's extension, giving IMG_0002.xmp, where the default appends
    // to it, as in IMG_0001.CR2.xmp.
    r = RunProgram({kTool, "--sidecar", "without-extension", "--gga", kFix, source, dir.File("out/IMG_0002.CR2")});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(Exists(dir.File("out/IMG_0002.xmp")));

    raw::Description located;
    located.gpsPosition = true;
    const std::string placed = Write(dir, "IMG_0003.NEF", raw::Build(located));
    r = RunProgram({kTool, "--gga", kFix, placed, dir.File("out")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(Contains(r.err, "IMG_0003.NEF: already has a GPS position")) << r.err;
    EXPECT_FALSE(Exists(dir.File("out/IMG_0003.NEF")));
    EXPECT_FALSE(Exists(dir.File("out/IMG_0003.NEF.xmp")));

    // An unknown name for the sidecar form is a usage error, so the exit code is 2 and not 1.
    EXPECT_EQ(RunProgram({kTool, "--sidecar", "short", "--gga", kFix, source, dir.File("out")}).exitCode, 2);
}
