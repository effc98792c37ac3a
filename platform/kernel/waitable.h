// SPDX-License-Identifier: GPL-3.0-or-later
// Kernel objects a thread can wait for, with the number of threads blocked on each right now.
#pragma once

#include <atomic>

#include "platform/kernel/handle_table.h"

namespace kernel {

class Waitable : public Object {
public:
    std::atomic<int> waiters{0};
};

} // namespace kernel
