// SPDX-License-Identifier: GPL-3.0-or-later
// A RAW photo's copy from arbitrary bytes: the source is only read, and the copy, when written, is
// the source byte for byte beside its sidecar; when refused, nothing is left in the destination.
#include <cstdint>
#include <filesystem>
#include <string>

#include "fuzz/fuzz_support.h"
#include "geotag/raw_copy.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::QuietLog();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const std::string source = fuzz::TempFolder() + "/IMG_0001.CR3";
    static const std::string folder = fuzz::TempFolder() + "/raw-copies";
    static const std::string copy = folder + "/IMG_0001.CR3";
    static const std::u16string wideSource = fuzz::Wide(source);
    static const std::u16string wideCopy = fuzz::Wide(copy);
    std::filesystem::remove_all(folder);
    std::filesystem::create_directory(folder);
    FUZZ_CHECK(fuzz::WriteBytes(source, data, size));
    GpsFix fix{};
    fix.latitudeRef = 'S';
    fix.longitudeRef = 'W';
    std::snprintf(fix.latitude, sizeof fix.latitude, "3351.500");
    std::snprintf(fix.longitude, sizeof fix.longitude, "15112.250");
    const Reason result = WriteRawCopy(reinterpret_cast<LPCWSTR>(wideSource.c_str()),
                                       reinterpret_cast<LPCWSTR>(wideCopy.c_str()), fix, 0, SidecarName::WithExtension);
    fuzz::Bytes after;
    FUZZ_CHECK(fuzz::ReadBytes(source, &after) && after == fuzz::Bytes(data, data + size));
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        static_cast<void>(entry);
        ++files;
    }
    if (result.Failed()) {
        FUZZ_CHECK(files == 0);
        return 0;
    }
    fuzz::Bytes copied;
    FUZZ_CHECK(files == 2 && fuzz::ReadBytes(copy, &copied) && copied == after);
    return 0;
}
