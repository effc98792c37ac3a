// SPDX-License-Identifier: GPL-3.0-or-later
// Where the device enumeration looks for serial ports: the tty class of sysfs, and the folder of
// the device files it names.
#pragma once

#include <string>

namespace kernel {

struct SerialDeviceFolders {
    std::string sysClassTty = "/sys/class/tty";
    std::string dev = "/dev";
};

extern SerialDeviceFolders SerialFolders;

} // namespace kernel
