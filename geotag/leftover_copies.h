// SPDX-License-Identifier: GPL-3.0-or-later
// Temporary copies that a program ended by force (kill -9, a power cut) left in a destination folder.
#pragma once

#include "platform/kernel.h"

// Removes each temporary copy in folder that no process holds locked; the number removed.
int RemoveLeftoverCopies(LPCWSTR folder);
