// SPDX-License-Identifier: GPL-3.0-or-later
// Accelerator tables from the resources, and the keys they turn into commands.
#include <memory>
#include <vector>

#include "platform/kernel/handle_table.h"
#include "platform/resource.h"
#include "platform/resource/le_bytes.h"
#include "platform/resource_extensions.h"
#include "platform/user/layer.h"

namespace layer {
namespace {

// Accelerator entries are read from resource bytes into a vector of ACCEL, kept as a kernel object
// behind an HACCEL, and matched in order against key-down messages. Loading inserts the object
// into the handle table, translating looks it up and destroying removes it. The first match is
// sent to the window as WM_COMMAND before the call returns, and the result 1 tells the message
// loop that the key is used up.
struct AcceleratorTable : kernel::Object {
    explicit AcceleratorTable(std::vector<ACCEL> e) : entries(std::move(e)) {}
    std::vector<ACCEL> entries;
};

std::shared_ptr<AcceleratorTable> FindTable(HACCEL h)
{
    return kernel::LookupAs<AcceleratorTable>(reinterpret_cast<HANDLE>(h));
}

HACCEL Register(std::vector<ACCEL> entries)
{
    return reinterpret_cast<HACCEL>(kernel::Insert(std::make_shared<AcceleratorTable>(std::move(entries))));
}

}  // namespace
}  // namespace layer

using namespace layer;

HACCEL LoadAcceleratorsW(HINSTANCE instance, LPCWSTR name)
{
    const BYTE* bytes = nullptr;
    std::size_t size = 0;
    if (!platform::GetResourceBytes(instance, name, RT_ACCELERATOR, &bytes, &size))
        return nullptr;
    std::vector<ACCEL> entries;
    // Each entry is 8 bytes: flags, key, command and padding; 0x80 in the flags marks the last.
    for (std::size_t at = 0; at + 8 <= size; at += 8) {
        // The bytes 89 00 53 00 64 00 00 00 give flags 0x89, key 0x53 and command 100: the entry
        // is stored with fVirt 0x09 and ends the loop.
        const WORD flags = LeWord(bytes + at);
        const WORD key = LeWord(bytes + at + 2);
        const WORD command = LeWord(bytes + at + 4);
        entries.push_back(ACCEL{static_cast<BYTE>(flags & 0x7F), key, command});
        if ((flags & 0x80) != 0)
            break;
    }
    if (entries.empty()) {
        SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
        return nullptr;
    }
    return Register(std::move(entries));
}

BOOL DestroyAcceleratorTable(HACCEL table)
{
    // The typed lookup comes first, so a handle that yields no accelerator table is not removed.
    return FindTable(table) != nullptr && kernel::Remove(reinterpret_cast<HANDLE>(table)) ? TRUE : FALSE;
}

int TranslateAcceleratorW(HWND hwnd, HACCEL table, MSG* msg)
{
    const auto t = FindTable(table);
    if (t == nullptr) {
        SetLastError(ERROR_INVALID_ACCEL_HANDLE);
        return 0;
    }
    if (msg == nullptr || msg->message != WM_KEYDOWN || Find(hwnd) == nullptr)
        return 0;
    // The modifiers come from bits 16 to 23 of the message's lParam, not from the keyboard's state
    // at this moment.
    const LPARAM state = (msg->lParam >> 16) & 0xFF;
    const bool control = (state & KeyControl) != 0;
    const bool shift = (state & KeyShift) != 0;
    const bool alt = (state & KeyAlt) != 0;
    for (const ACCEL& a : t->entries) {
        // Only virtual-key entries: character entries would need WM_CHAR, which this queue never has.
        if ((a.fVirt & FVIRTKEY) == 0 || a.key != msg->wParam)
            continue;
        // Modifiers must match exactly: Ctrl+Shift+S does not set off an entry for Ctrl+S.
        if (control != ((a.fVirt & FCONTROL) != 0) || shift != ((a.fVirt & FSHIFT) != 0) ||
            alt != ((a.fVirt & FALT) != 0))
            continue;
        SendMessageW(hwnd, WM_COMMAND, MAKEWPARAM(a.cmd, 1), 0);
        return 1;
    }
    return 0;
}
