// SPDX-License-Identifier: GPL-3.0-or-later
// The handle table.
#include <cstdint>
#include <mutex>
#include <unordered_map>

#include "platform/kernel/handle_table.h"

namespace {

struct Table {
    std::mutex lock;
    std::unordered_map<std::uintptr_t, std::shared_ptr<kernel::Object>> objects;
    // Starts far from null, INVALID_HANDLE_VALUE and the predefined registry keys.
    std::uintptr_t next = 0x10000;
};

Table& Handles()
{
    static Table* table = new Table; // never destroyed: detached threads may still close handles at exit
    return *table;
}

} // namespace

namespace kernel {

DWORD Object::Wait(DWORD)
{
    SetLastError(ERROR_INVALID_HANDLE);
    return WAIT_FAILED;
}

HANDLE Insert(std::shared_ptr<Object> object)
{
    Table& table = Handles();
    std::lock_guard guard(table.lock);
    const std::uintptr_t value = table.next;
    table.next += 4;
    table.objects.emplace(value, std::move(object));
    return reinterpret_cast<HANDLE>(value);
}

std::shared_ptr<Object> Lookup(HANDLE h)
{
    Table& table = Handles();
    std::lock_guard guard(table.lock);
    const auto it = table.objects.find(reinterpret_cast<std::uintptr_t>(h));
    return it == table.objects.end() ? nullptr : it->second;
}

bool Remove(HANDLE h)
{
    std::shared_ptr<Object> dropped;
    Table& table = Handles();
    {
        std::lock_guard guard(table.lock);
        const auto it = table.objects.find(reinterpret_cast<std::uintptr_t>(h));
        if (it == table.objects.end())
            return false;
        dropped = std::move(it->second);
        table.objects.erase(it);
    }
    // The object may be destroyed here, outside the table's lock: its destructor may close a device.
    return true;
}

} // namespace kernel

BOOL CloseHandle(HANDLE h)
{
    if (!kernel::Remove(h)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}
