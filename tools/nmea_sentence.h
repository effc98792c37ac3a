// SPDX-License-Identifier: GPL-3.0-or-later
// A sentence as a receiver sends it, without the line end: "$BODY*HH", HH the XOR of the body's bytes.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

inline std::string NmeaSentence(std::string_view body, bool upperCaseChecksum = true)
{
    unsigned checksum = 0;
    for (char c : body)
        checksum ^= static_cast<unsigned char>(c);
    char digits[3];
    std::snprintf(digits, sizeof digits, upperCaseChecksum ? "%02X" : "%02x", checksum);
    std::string sentence(1, '$');
    sentence.append(body).append(1, '*').append(digits);
    return sentence;
}
