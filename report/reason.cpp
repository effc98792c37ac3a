#include "report/reason.h"
#include "platform/extensions.h"

#include <cstring>

void ErrnoText(int error, LPWSTR text, std::size_t cch)
{
    char narrow[128];
    // The GNU strerror_r returns its text, which need not be in the buffer.
    const char* said = strerror_r(error, narrow, sizeof narrow);
    if (!platform::Utf8ToWide(said, text, cch))
        StringCchPrintfW(text, cch, u"error %d", error);
}

void Reason::Describe(LPWSTR text, std::size_t cch) const
{
    if (detail[0] != 0) {
        StringCchPrintfW(text, cch, u"%s: %s", Category(), detail);
    } else if (error != 0) {
        WCHAR system[128];
        ErrnoText(error, system, sizeof system / sizeof system[0]);
        StringCchPrintfW(text, cch, u"%s: %s", Category(), system);
    } else {
        StringCchCopyW(text, cch, Category());
    }
}
