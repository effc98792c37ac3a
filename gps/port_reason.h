// SPDX-License-Identifier: GPL-3.0-or-later
// Why a receiver's port or address could not be used, as the user reads it.
#pragma once

#include "platform/kernel.h"
#include "report/reason.h"

// What the failed-device box says above the device's name.
constexpr LPCWSTR PortFailure = u"failed to open com port";

// The reason for the platform's error code of a failed open (atSetup: the device refused its
// settings at baudRate bit/s): our own text where we know the code, else the system's text.
Reason PortReason(DWORD code, bool atSetup, DWORD baudRate);
// The device failed or went away while it was read.
Reason DeviceLost();
// The network source ended the connection or it broke.
Reason ConnectionLost();
// Stop was pressed while the source was being opened; no box says so.
bool StoppedWhileOpening(const Reason& reason);
