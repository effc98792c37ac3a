// SPDX-License-Identifier: GPL-3.0-or-later
// Why something failed, in one form from where it happened to where the user reads it: the category
// the user reads ("disk full", "structure not supported"), the system's errno where there is one,
// and a detail that says what exactly ("TIFF header lacks 42").
#pragma once

#include <cstddef>

#include "platform/kernel.h"

class [[nodiscard]] Reason {
public:
    // No failure.
    constexpr Reason() = default;
    explicit Reason(LPCWSTR category, int error = 0) : category(category), error(error) {}

    template <typename... Args>
    static Reason Detailed(LPCWSTR category, int error, kernel::Format<Args...> detail, Args... args)
    {
        Reason reason(category, error);
        StringCchPrintfW(reason.detail, kDetailCapacity, detail, args...);
        return reason;
    }

    // The system's text for a Win32 code that has no errno, as the detail ("error N" where it has none).
    static Reason FromSystemCode(LPCWSTR category, DWORD code);

    bool Failed() const { return category != nullptr; }
    // "" when nothing failed.
    LPCWSTR Category() const { return category == nullptr ? u"" : category; }
    int Error() const { return error; }
    LPCWSTR Detail() const { return detail; }

    // "category: detail", else "category: the system's text for errno", else "category".
    void Describe(LPWSTR text, std::size_t cch) const;

    static constexpr std::size_t kDetailCapacity = 160;

private:
    LPCWSTR category = nullptr;
    int error = 0;
    WCHAR detail[kDetailCapacity] = {};
};
