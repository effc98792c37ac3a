// SPDX-License-Identifier: GPL-3.0-or-later
#include "report/reason.h"

#include "platform/extensions.h"

// Puts a failure into words: Describe prefers the most exact text it has, and FromSystemCode
// stores the system's message as the detail, which therefore wins there.
void Reason::Describe(LPWSTR text, std::size_t cch) const
{
    if (detail[0] != 0) {
        StringCchPrintfW(text, cch, u"%s: %s", Category(), detail);
    } else if (error != 0) {
        WCHAR system[128];
        // With no system text for the errno, 5 reads "error 5".
        if (platform::ErrnoText(error, system, sizeof system / sizeof system[0]) == 0)
            StringCchPrintfW(system, sizeof system / sizeof system[0], u"error %d", error);
        StringCchPrintfW(text, cch, u"%s: %s", Category(), system);
    } else {
        StringCchCopyW(text, cch, Category());
    }
}

Reason Reason::FromSystemCode(LPCWSTR category, DWORD code)
{
    Reason reason(category);
    // No arguments are passed, so insert marks in the system's message must stay unexpanded.
    if (FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, reason.detail,
                       static_cast<DWORD>(kDetailCapacity), nullptr) == 0)
        StringCchPrintfW(reason.detail, kDetailCapacity, u"error %lu", code);
    return reason;
}
