// SPDX-License-Identifier: GPL-3.0-or-later
// Kernel objects behind handles. The table holds one reference per open handle; a call that works
// on an object holds its own, so a handle closed meanwhile never frees the object under it.
#pragma once

#include <memory>

#include "platform/kernel.h"

namespace kernel {

class Object {
public:
    virtual ~Object() = default;
    // Objects that cannot be waited for fail the wait.
    virtual DWORD Wait(DWORD ms);
};

// A new handle for the object; values are never reused, so a stale handle cannot reach a newer object.
HANDLE Insert(std::shared_ptr<Object> object);
std::shared_ptr<Object> Lookup(HANDLE h);
// Drops the table's reference; false when the handle is not open.
bool Remove(HANDLE h);

template <typename T>
std::shared_ptr<T> LookupAs(HANDLE h)
{
    return std::dynamic_pointer_cast<T>(Lookup(h));
}

} // namespace kernel
