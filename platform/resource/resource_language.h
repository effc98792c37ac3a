// SPDX-License-Identifier: GPL-3.0-or-later
// Which of the program's resource languages the user reads, from the locale the environment names.
#pragma once

#include "platform/kernel.h"

constexpr WORD LanguageTraditionalChinese = 0x0404;
constexpr WORD LanguageEnglish = 0x0409;

// The language for one locale name as the environment gives it (zh_TW.UTF-8, zh-Hant, en_GB, C):
// Traditional Chinese for zh_TW, zh_HK, zh_MO and zh_Hant, English for every other name.
WORD ResourceLanguageOfLocale(const char* locale);
// The language of the user's locale: the first of LANGUAGE (its first entry), LC_ALL, LC_MESSAGES
// and LANG that is set and not empty; English when none is.
WORD UserResourceLanguage();
