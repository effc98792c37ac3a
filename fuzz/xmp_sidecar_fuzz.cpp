// SPDX-License-Identifier: GPL-3.0-or-later
// A source sidecar's XML on arbitrary bytes: one that is taken keeps every byte around the position
// added, and what comes out is read again as a sidecar that now holds a position.
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "geotag/exif_block.h"
#include "geotag/xmp_sidecar.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::QuietLog();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string source(reinterpret_cast<const char*>(data), size);
    GpsFix fix{};
    fix.latitudeRef = 'N';
    fix.longitudeRef = 'E';
    std::snprintf(fix.latitude, sizeof fix.latitude, "4807.038");
    std::snprintf(fix.longitude, sizeof fix.longitude, "01131.000");
    std::string sidecar;
    if (AddToSidecar(source, fix, 1715940005250, &sidecar).Failed())
        return 0;
    FUZZ_CHECK(sidecar.size() > source.size());
    std::size_t same = 0;
    while (same < source.size() && source[same] == sidecar[same])
        ++same;
    const std::size_t rest = source.size() - same;
    FUZZ_CHECK(sidecar.compare(sidecar.size() - rest, rest, source, same, rest) == 0);
    std::string again;
    const Reason reread = AddToSidecar(sidecar, fix, 0, &again);
    FUZZ_CHECK(reread.Failed() && lstrcmpW(reread.Category(), refusal::kHasGps) == 0);
    return 0;
}
