// SPDX-License-Identifier: GPL-3.0-or-later
// Little-endian words of the resource image, read byte by byte so that no alignment is assumed.
#pragma once

#include <vector>

#include "platform/kernel.h"

inline WORD LeWord(const BYTE* p)
{
    return static_cast<WORD>(p[0] | p[1] << 8);
}

inline DWORD LeDword(const BYTE* p)
{
    return static_cast<DWORD>(p[0]) | static_cast<DWORD>(p[1]) << 8 | static_cast<DWORD>(p[2]) << 16 |
           static_cast<DWORD>(p[3]) << 24;
}

inline void PutLeWord(std::vector<BYTE>& out, WORD w)
{
    out.push_back(static_cast<BYTE>(w));
    out.push_back(static_cast<BYTE>(w >> 8));
}

inline void PutLeDword(std::vector<BYTE>& out, DWORD d)
{
    PutLeWord(out, static_cast<WORD>(d));
    PutLeWord(out, static_cast<WORD>(d >> 16));
}
