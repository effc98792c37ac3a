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
    GpxError error{};
    if (!ParseGpx(bytes.get(), size, &track, &error)) {
        int lines = 1;
        for (std::size_t i = 0; i < size; ++i)
            lines += data[i] == '\n' ? 1 : 0;
        FUZZ_CHECK(error.line >= 1 && error.line <= lines);
        FUZZ_CHECK(std::strlen(error.text) > 0 && std::memchr(error.text, 0, sizeof error.text) != nullptr);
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
