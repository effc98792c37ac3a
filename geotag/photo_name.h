// SPDX-License-Identifier: GPL-3.0-or-later
// Which file names are photos: the watcher and korvalo-tag take the same files.
#pragma once

#include "platform/kernel.h"

enum class PhotoKind { None, Jpeg, Raw };

// By the name's ending, in any case: "JPG" is a JPEG; the RAW formats of current cameras and HEIF
// are RAW photos, copied unchanged with a sidecar beside them.
PhotoKind PhotoKindOf(LPCWSTR name);
