// SPDX-License-Identifier: GPL-3.0-or-later
// The one process-wide queue behind PostMessageW, for the window system's message loop and for tests.
#pragma once

#include "platform/kernel.h"

// Takes the oldest posted message for hwnd (any window when null) whose number lies in
// filterMin..filterMax (every message when both are 0), waiting up to ms milliseconds or INFINITE;
// FALSE when none came in time.
BOOL WaitPostedMessage(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax, DWORD ms);

// Called on the posting thread after each message is queued, so that a loop blocked elsewhere (Qt's
// event loop) can wake and drain the queue; null removes it.
void SetPostedMessageWake(void (*wake)());
