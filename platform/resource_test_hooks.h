// Hooks through which tests give the resource calls an image of their own.
#pragma once

#include <cstddef>

#include "platform/kernel.h"

// An instance whose resources come from the .res image given (copied); alive until process exit.
HINSTANCE LoadResourceImageForTest(const BYTE* image, std::size_t size);
