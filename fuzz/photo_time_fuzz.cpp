// SPDX-License-Identifier: GPL-3.0-or-later
// A photo's camera time read from arbitrary files: the file is only read, and a time is given only
// with a date that exists and a zone within a day.
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "track/photo_time.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::QuietLog();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const std::string path = fuzz::TempFolder() + "/photo.jpg";
    static const std::u16string widePath = fuzz::Wide(path);
    FUZZ_CHECK(fuzz::WriteBytes(path, data, size));
    PhotoTime time{};
    const Reason reason = ReadPhotoTime(reinterpret_cast<LPCWSTR>(widePath.c_str()), &time);
    fuzz::Bytes after;
    FUZZ_CHECK(fuzz::ReadBytes(path, &after) && after == fuzz::Bytes(data, data + size));
    if (reason.Failed())
        return 0;
    // Years 0001 to 9999: the Exif text has four digits.
    FUZZ_CHECK(time.cameraTime >= DaysFromCivil(1, 1, 1) * kMillisPerDay);
    FUZZ_CHECK(time.cameraTime < DaysFromCivil(10000, 1, 1) * kMillisPerDay);
    FUZZ_CHECK(time.cameraTime % kMillisPerSecond == 0);
    FUZZ_CHECK(time.hasZone || time.zoneSeconds == 0);
    FUZZ_CHECK(time.zoneSeconds >= -(14 * 3600 + 59 * 60) && time.zoneSeconds <= 14 * 3600 + 59 * 60);
    return 0;
}
