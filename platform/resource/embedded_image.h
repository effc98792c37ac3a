// The compiled resource image linked into the program (library korvalo_resources).
#pragma once

#include <cstddef>

#include "platform/kernel.h"

extern const BYTE KorvaloResourceImage[];
extern const std::size_t KorvaloResourceImageSize;
