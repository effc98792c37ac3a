// SPDX-License-Identifier: GPL-3.0-or-later
// The tests' locale for the resource calls: English, set by the test main, whatever the machine's
// locale; a test of the Chinese set sets LANGUAGE for its own time.
#pragma once

#include <cstdlib>
#include <string>

class ResourceLocale {
public:
    explicit ResourceLocale(const char* language) { setenv("LANGUAGE", language, 1); }
    ~ResourceLocale() { setenv("LANGUAGE", TestLanguage, 1); }
    ResourceLocale(const ResourceLocale&) = delete;
    ResourceLocale& operator=(const ResourceLocale&) = delete;

    static constexpr const char* TestLanguage = "en";
};
