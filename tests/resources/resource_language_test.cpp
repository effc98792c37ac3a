// SPDX-License-Identifier: GPL-3.0-or-later
// The resource language chosen from the user's locale.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/resource/resource_language.h"

namespace {

// Checks the choice between Traditional Chinese (0x0404) and English (0x0409), first from a single
// locale name and then from the environment. The first test passes names straight to
// ResourceLanguageOfLocale. The second sets the locale variables through LocaleVariables, calls
// UserResourceLanguage, and has the old values restored before the next case.
TEST(ResourceLanguage, TraditionalChineseOnlyForItsRegionsAndScript)
{
    struct Case {
        const char* locale;
        WORD language;
    };
    // The script outranks the region, so zh_Hans_HK gives English although zh_HK gives Chinese. In
    // a list only the first name counts: zh_TW:en_US is Chinese, en:zh_TW is not.
    const Case cases[] = {
        {"zh_TW.UTF-8", 0x0404}, {"zh_TW", 0x0404}, {"zh_TW.Big5", 0x0404}, {"zh_HK.UTF-8", 0x0404},
        {"zh_MO", 0x0404}, {"zh_Hant", 0x0404}, {"zh_Hant_TW.UTF-8", 0x0404}, {"zh-Hant", 0x0404},
        {"zh-TW", 0x0404}, {"ZH_tw.utf8", 0x0404}, {"zh_TW@radical", 0x0404}, {"zh_TW:en_US", 0x0404},
        // Simplified Chinese, Chinese without a region, other languages and the C locale: English.
        {"zh_CN.UTF-8", 0x0409}, {"zh_SG", 0x0409}, {"zh_Hans_HK", 0x0409}, {"zh", 0x0409}, {"zh.UTF-8", 0x0409},
        {"en_US.UTF-8", 0x0409}, {"en_GB", 0x0409}, {"de_DE.UTF-8", 0x0409}, {"C", 0x0409}, {"C.UTF-8", 0x0409},
        {"POSIX", 0x0409}, {"", 0x0409},
        // Names that only begin like a Chinese one.
        {"zha_TW", 0x0409}, {"zh_TWN", 0x0409}, {"zh_HKX", 0x0409}, {"en_TW", 0x0409}, {"en:zh_TW", 0x0409},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locale);
        EXPECT_EQ(ResourceLanguageOfLocale(c.locale), c.language);
    }
}

// Sets or clears the four variables for one case; the tests' own values come back afterwards.
class LocaleVariables {
public:
    LocaleVariables(const char* language, const char* all, const char* messages, const char* lang)
    {
        for (int i = 0; i < 4; ++i) {
            const char* old = std::getenv(kNames[i]);
            // Copied into a string, because a later setenv or unsetenv may invalidate the pointer
            // from getenv.
            saved_[i] = old != nullptr ? old : "";
            // Kept apart from the value, so that a variable that was set but empty is not restored
            // as unset.
            wasSet_[i] = old != nullptr;
        }
        // Must stay in the order of kNames, since the two arrays are matched by index.
        const char* values[4] = {language, all, messages, lang};
        for (int i = 0; i < 4; ++i) {
            // A null pointer removes the variable, while "" sets it to an empty value; the cases
            // need both.
            if (values[i] != nullptr)
                setenv(kNames[i], values[i], 1);
            else
                unsetenv(kNames[i]);
        }
    }
    ~LocaleVariables()
    {
        for (int i = 0; i < 4; ++i) {
            if (wasSet_[i])
                setenv(kNames[i], saved_[i].c_str(), 1);
            else
                unsetenv(kNames[i]);
        }
    }

private:
    static constexpr const char* kNames[4] = {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"};
    std::string saved_[4];
    bool wasSet_[4];
};

TEST(ResourceLanguage, FirstOfLanguageLcAllLcMessagesAndLangThatIsSetDecides)
{
    struct Case {
        const char* what;
        const char* language;
        const char* all;
        const char* messages;
        const char* lang;
        WORD expected;
    };
    // Only an empty or unset variable passes the choice on. LC_ALL set to C is neither, so it
    // gives English even with LANG at zh_TW.UTF-8.
    const Case cases[] = {
        {"nothing set", nullptr, nullptr, nullptr, nullptr, 0x0409},
        {"LANG alone", nullptr, nullptr, nullptr, "zh_TW.UTF-8", 0x0404},
        {"LC_MESSAGES over LANG", nullptr, nullptr, "en_US.UTF-8", "zh_TW.UTF-8", 0x0409},
        {"LC_ALL over LC_MESSAGES", nullptr, "zh_HK.UTF-8", "en_US.UTF-8", "en_US.UTF-8", 0x0404},
        {"LANGUAGE over LC_ALL", "en_US", "zh_TW.UTF-8", nullptr, "zh_TW.UTF-8", 0x0409},
        {"the first entry of LANGUAGE", "zh_TW:en", nullptr, nullptr, "C", 0x0404},
        {"an empty variable counts as unset", "", "", nullptr, "zh_MO.UTF-8", 0x0404},
        {"the C locale", nullptr, "C", nullptr, "zh_TW.UTF-8", 0x0409},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The environment belongs to the whole process; the object's scope ends with the
        // iteration, which undoes the change even when an expectation fails.
        LocaleVariables variables(c.language, c.all, c.messages, c.lang);
        EXPECT_EQ(UserResourceLanguage(), c.expected);
    }
}

}  // namespace
