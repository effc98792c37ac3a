// SPDX-License-Identifier: GPL-3.0-or-later
// The dialog-template walk on arbitrary bytes: the header, then the items as the dialog builder and
// the relayout read them. Every field it hands out lies inside the template with its terminator,
// every item moves the walk forward, a refused item leaves the offset alone, and copying a text
// into buffers of any size stays inside them.
#include <cstdint>

#include "fuzz/dialog_walk.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::WalkTemplate(data, size);
    return 0;
}
