// SPDX-License-Identifier: GPL-3.0-or-later
#include <malloc.h>

#include "platform/extensions.h"

namespace platform {

void GiveBackFreedMemory()
{
    malloc_trim(0);
}

} // namespace platform
