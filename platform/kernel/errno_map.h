// SPDX-License-Identifier: GPL-3.0-or-later
// The platform's error code for a failed POSIX call.
#pragma once

#include "platform/kernel.h"

namespace kernel {

// The Win32 code of the same meaning, else one of the application's codes that keeps the errno.
DWORD ErrorFromErrno(int e);

} // namespace kernel
