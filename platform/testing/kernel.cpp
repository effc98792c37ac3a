// SPDX-License-Identifier: GPL-3.0-or-later
// The kernel's side: its waits and the folders its device enumeration reads.
#include "platform/testing.h"

#include "platform/kernel/serial_devices.h"
#include "platform/kernel/waitable.h"

namespace usertest {

int KernelWaitersOn(HANDLE h)
{
    const auto waitable = kernel::LookupAs<kernel::Waitable>(h);
    return waitable == nullptr ? -1 : waitable->waiters.load();
}

void SetSerialDeviceFolders(const char* sysClassTty, const char* devFolder)
{
    const kernel::SerialDeviceFolders real;
    kernel::SerialFolders.sysClassTty = sysClassTty != nullptr ? sysClassTty : real.sysClassTty;
    kernel::SerialFolders.dev = devFolder != nullptr ? devFolder : real.dev;
}

}  // namespace usertest
