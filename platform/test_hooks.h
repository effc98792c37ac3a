// Hooks through which tests watch and answer the kernel half of the platform.
#pragma once

#include "platform/kernel.h"

// Threads currently blocked in WaitForSingleObject on the object behind h; -1 for a closed handle.
int KernelWaitersOn(HANDLE h);

// ---- Message boxes -----------------------------------------------------------------------------
struct MessageBoxSeen {
    HWND owner;
    WCHAR text[256];
    WCHAR caption[64];
    UINT type;
};

// While installed, MessageBoxW shows nothing: it records the box, runs whileUp (when given) on the
// calling thread as though the box were up, then returns answer. Takes precedence over a presenter.
void InstallMessageBoxHook(int answer, void (*whileUp)(const MessageBoxSeen& box) = nullptr);
// Stops recording and forgets the boxes seen.
void RemoveMessageBoxHook();
// Boxes recorded since the hook was installed, oldest first; the first 32 are kept.
int MessageBoxesSeen();
// The index-th box recorded; false when there is none.
bool GetMessageBoxSeen(int index, MessageBoxSeen* box);

// ---- Device enumeration ------------------------------------------------------------------------
// Lists serial devices from a made-up sysfs tty folder and device folder instead of /sys/class/tty
// and /dev; nulls go back to the real ones.
void SetSerialDeviceFolders(const char* sysClassTty, const char* devFolder);
