// SPDX-License-Identifier: GPL-3.0-or-later
// What a program that ends while photos wait in its queue says about them.
#pragma once

#include "platform/user.h"

// Takes the watch's notifications still queued for window without handling them and adds a line with
// the number of photos among them, when there are any: ending does not wait for a backlog.
void SayPhotosLeftUntagged(HWND window);
