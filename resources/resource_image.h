// SPDX-License-Identifier: GPL-3.0-or-later
// The program's compiled resource image, which the program hands to the platform at start-up.
#pragma once

#include <cstddef>

#include "platform/kernel.h"

extern const BYTE KorvaloResourceImage[];
extern const std::size_t KorvaloResourceImageSize;
