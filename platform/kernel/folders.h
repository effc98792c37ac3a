// SPDX-License-Identifier: GPL-3.0-or-later
// Folders as the registry store and the shell's folder calls both need them.
#pragma once

#include <sys/types.h>

#include <string>

#include "platform/kernel.h"

namespace kernel {

// $HOME, else the password database's home folder; false when neither is an absolute path.
bool HomeFolder(std::string* folder);
// A per-user base folder: the variable's value when it is an absolute path (relative ones are not
// taken), else the home folder and fallback ("/.config", "/.local/share").
bool UserBaseFolder(const char* variable, const char* fallback, std::string* folder);
// mkdir -p with this mode for the folders it makes; ERROR_SUCCESS when the folder exists afterwards.
LONG MakeFolders(const std::string& folder, mode_t mode);

} // namespace kernel
