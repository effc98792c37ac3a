// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/resource/resource_language.h"

#include <cstdlib>
#include <cstring>

namespace {

char Lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Whether the part of the name from `from` to the next separator is `word`, in any case.
bool PartIs(const char* from, const char* word)
{
    std::size_t i = 0;
    for (; word[i] != 0; ++i)
        if (Lower(from[i]) != word[i])
            return false;
    const char end = from[i];
    return end == 0 || end == '_' || end == '-' || end == '.' || end == '@' || end == ':';
}

}  // namespace

WORD ResourceLanguageOfLocale(const char* locale)
{
    if (locale == nullptr || !PartIs(locale, "zh"))
        return LanguageEnglish;
    // The parts after the language, up to the codeset or modifier: a script, a region or both.
    bool traditional = false;
    for (const char* p = locale + 2; *p == '_' || *p == '-';) {
        ++p;
        if (PartIs(p, "hans"))
            return LanguageEnglish;
        if (PartIs(p, "hant") || PartIs(p, "tw") || PartIs(p, "hk") || PartIs(p, "mo"))
            traditional = true;
        while (*p != 0 && *p != '_' && *p != '-' && *p != '.' && *p != '@' && *p != ':')
            ++p;
    }
    return traditional ? LanguageTraditionalChinese : LanguageEnglish;
}

WORD UserResourceLanguage()
{
    static const char* const names[] = {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"};
    for (const char* name : names) {
        const char* value = std::getenv(name);
        if (value != nullptr && value[0] != 0)
            return ResourceLanguageOfLocale(value);
    }
    return LanguageEnglish;
}
