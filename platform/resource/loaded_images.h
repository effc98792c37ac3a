// SPDX-License-Identifier: GPL-3.0-or-later
// What the window layer asks of the loaded resource images beyond the resource calls.
#pragma once

#include <cstddef>

// How many bytes of its resource lie from at to the resource's end, when at points into a resource
// of a loaded image; 0 otherwise.
std::size_t ResourceBytesFrom(const void* at);
