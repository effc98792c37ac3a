// SPDX-License-Identifier: GPL-3.0-or-later
// The GPX reader on arbitrary bytes, in a buffer exactly as long as the file: a refused file names a
// line inside it and says why; an accepted one gives only points on the globe, in segments counted
// from 0, and a median offset only from Korvalo's element.
#include <cstdint>
#include <cstring>
#include <memory>

#include "fuzz/fuzz_support.h"
#include "track/gpx_reader.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::QuietLog();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::unique_ptr<char[]> bytes(new char[size]);
    std::memcpy(bytes.get(), data, size);
    GpxTrack track;
    if (const Reason refused = ParseGpx(bytes.get(), size, &track); refused.Failed()) {
        int lines = 1;
        for (std::size_t i = 0; i < size; ++i)
            lines += data[i] == '\n' ? 1 : 0;
        // The detail is "LINE: what is wrong there".
        const LPCWSTR detail = refused.Detail();
        int line = 0;
        std::size_t at = 0;
        for (; detail[at] >= u'0' && detail[at] <= u'9' && line <= lines; ++at)
            line = line * 10 + (detail[at] - u'0');
        FUZZ_CHECK(refused.Category() == kNotGpx);
        FUZZ_CHECK(line >= 1 && line <= lines);
        FUZZ_CHECK(detail[at] == u':' && detail[at + 1] == u' ' && detail[at + 2] != 0);
        return 0;
    }
    int segment = 0;
    for (const TrackPoint& point : track.points) {
        FUZZ_CHECK(point.latitude >= -90.0 && point.latitude <= 90.0);
        FUZZ_CHECK(point.longitude >= -180.0 && point.longitude <= 180.0);
        FUZZ_CHECK(point.segment >= segment);
        segment = point.segment;
    }
    FUZZ_CHECK(!track.hasMedianOffset || memmem(data, size, "cameraClock", 11) != nullptr);
    return 0;
}
