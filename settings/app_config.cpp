// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/app_config.h"

#include "platform/extensions.h"
#include "report/log.h"
#include "settings/registry_values.h"

#include <algorithm>
#include <cstring>

// Keeps the settings record in memory and moves it to and from one registry key. Load lays the
// stored values that pass their checks over the defaults; Save writes the fields back through
// SetIfChanged and returns the first error as a Reason, which SaveFailureText turns into a
// message. The two share one flag per string field, so Load has to run before Save for an unusable
// stored string to be spared. The assertion keeps the string fields within the buffer SetIfChanged
// compares in; a larger value would be rewritten on every save.
static_assert(sizeof(WCHAR) * std::max(AppConfig::PortCapacity, AppConfig::FolderCapacity) <= kLargestSettingValue);

namespace {

const WCHAR kKeyPath[] = u"SOFTWARE\\Korvalo";
const WCHAR kNotSaved[] = u"settings not saved";

// A stored string is taken only when it is a terminated REG_SZ that fits the field; anything else
// leaves the field as it was. unusable says whether a value is there that the field cannot take.
void LoadString(HKEY key, LPCWSTR name, WCHAR* field, std::size_t capacity, bool* unusable)
{
    // The value lands here first, so the field stays untouched until type, terminator and length
    // have all passed. A value larger than this buffer comes back as ERROR_MORE_DATA.
    WCHAR buffer[std::max(AppConfig::PortCapacity, AppConfig::FolderCapacity)];
    DWORD size = sizeof buffer;
    DWORD type = REG_NONE;
    const LONG result = RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
    *unusable = result == ERROR_MORE_DATA || (result == ERROR_SUCCESS && type != REG_SZ);
    if (result != ERROR_SUCCESS || type != REG_SZ)
        return;
    const std::size_t units = size / sizeof(WCHAR);
    std::size_t length = 0;
    while (length < units && buffer[length] != 0)
        ++length;
    // Reaching units means no terminator was found: 6 bytes holding "abc" give units 3 and length
    // 3 and are refused, while 8 bytes with the terminator give units 4 and length 3.
    if (length == units || length >= capacity) {
        *unusable = true;
        return;
    }
    std::memcpy(field, buffer, (length + 1) * sizeof(WCHAR));
}

// An empty field over an unusable stored string counts as success without a write, which leaves
// that string in place. A non-empty value replaces it, and the flag is cleared only once that
// write succeeds.
LONG SaveString(HKEY key, LPCWSTR name, const WCHAR* value, bool* unusable)
{
    if (*unusable && value[0] == 0)
        return ERROR_SUCCESS;
    // The size is in bytes and includes the terminator, which LoadString insists on: "abc" is
    // stored as 8 bytes.
    const DWORD size = static_cast<DWORD>((lstrlenW(value) + 1) * sizeof(WCHAR));
    const LONG result = SetIfChanged(key, name, REG_SZ, reinterpret_cast<const BYTE*>(value), size);
    *unusable = *unusable && result != ERROR_SUCCESS;
    return result;
}

// A REG_DWORD 0 or 1 as a flag; anything else leaves it as it was.
void LoadFlag(HKEY key, LPCWSTR name, bool* flag)
{
    DWORD value = 0;
    if (LoadDword(key, name, &value) && value <= 1)
        *flag = value == 1;
}

LONG SaveFlag(HKEY key, LPCWSTR name, bool flag)
{
    const DWORD value = flag ? 1 : 0;
    return SetIfChanged(key, name, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
}

// Both arguments are evaluated before the call, so a save chained through this still attempts the
// later values after one has failed.
LONG FirstError(LONG first, LONG next)
{
    return first != ERROR_SUCCESS ? first : next;
}

// text into field when it fits with its terminator; the field is never cut.
bool CopyIfFits(WCHAR* field, std::size_t capacity, LPCWSTR text)
{
    const auto length = static_cast<std::size_t>(lstrlenW(text));
    // Equality is refused too, because the terminator needs a unit: a capacity of 5 takes at most
    // 4 units.
    if (length >= capacity)
        return false;
    std::memcpy(field, text, (length + 1) * sizeof(WCHAR));
    return true;
}

// The platform's text for a Win32 error ("permission denied"), into text of cch units.
void SystemText(DWORD error, LPWSTR text, std::size_t cch)
{
    FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, text,
                   static_cast<DWORD>(cch), nullptr);
}

Reason NotSaved(LONG error)
{
    WCHAR system[Reason::kDetailCapacity];
    SystemText(static_cast<DWORD>(error), system, Reason::kDetailCapacity);
    // The system's text is passed as an argument rather than as the format, so a percent sign in
    // it is not interpreted.
    return Reason::Detailed(kNotSaved, 0, u"%s", static_cast<LPCWSTR>(system));
}

} // namespace

// These defaults remain wherever the store has no usable value, since the load helpers leave their
// target alone on failure.
AppConfig::AppConfig()
    : ComPort{}, BaudRate(4800), SourceDir{}, DestinationDir{}, Photos(PhotoFiles::JpegAndRaw),
      SidecarKeepsExtension(true), MaxGapSeconds(60)
{
}

bool AppConfig::SetMaxGapSeconds(DWORD seconds)
{
    if (seconds < 1 || seconds > MaxGapLimitSeconds)
        return false;
    MaxGapSeconds = seconds;
    return true;
}

bool AppConfig::SetComPort(LPCWSTR port)
{
    return CopyIfFits(ComPort, PortCapacity, port);
}

bool AppConfig::SetSourceDir(LPCWSTR folder)
{
    return CopyIfFits(SourceDir, FolderCapacity, folder);
}

bool AppConfig::SetDestinationDir(LPCWSTR folder)
{
    return CopyIfFits(DestinationDir, FolderCapacity, folder);
}

int AppConfig::Load()
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kKeyPath, 0, 0, &key) != ERROR_SUCCESS)
        return 0;
    LoadString(key, u"ComPort", ComPort, PortCapacity, &PortUnusable);
    static_cast<void>(LoadDword(key, u"BaudRate", &BaudRate));
    LoadString(key, u"SourceDir", SourceDir, FolderCapacity, &SourceUnusable);
    LoadString(key, u"DestinationDir", DestinationDir, FolderCapacity, &DestinationUnusable);
    // Seeded from the current choice, so a missing or out-of-range RawPhotos value converts back
    // to the same setting.
    bool raw = Photos == PhotoFiles::JpegAndRaw;
    LoadFlag(key, u"RawPhotos", &raw);
    Photos = raw ? PhotoFiles::JpegAndRaw : PhotoFiles::Jpeg;
    LoadFlag(key, u"SidecarKeepsExtension", &SidecarKeepsExtension);
    DWORD maxGap = 0;
    // Goes through the setter so that a stored 0 or 3601 is refused and the previous gap stays.
    if (LoadDword(key, u"MaxGap", &maxGap))
        static_cast<void>(SetMaxGapSeconds(maxGap));
    RegCloseKey(key);
    return 1;
}

Reason AppConfig::Save()
{
    HKEY key = nullptr;
    DWORD disposition = 0;
    WCHAR className[] = u"nn";
    // Creates the key when it does not exist yet, so a first save works where Load found nothing.
    const LONG opened = RegCreateKeyExW(HKEY_LOCAL_MACHINE, kKeyPath, 0, className, REG_OPTION_NON_VOLATILE, 0,
                                        nullptr, &key, &disposition);
    if (opened != ERROR_SUCCESS) {
        Log(u"open registry key for save failed\n");
        return NotSaved(opened);
    }
    LONG error = SaveString(key, u"ComPort", ComPort, &PortUnusable);
    error = FirstError(error, SetIfChanged(key, u"BaudRate", REG_DWORD, reinterpret_cast<const BYTE*>(&BaudRate),
                                           sizeof BaudRate));
    error = FirstError(error, SaveString(key, u"SourceDir", SourceDir, &SourceUnusable));
    error = FirstError(error, SaveString(key, u"DestinationDir", DestinationDir, &DestinationUnusable));
    error = FirstError(error, SaveFlag(key, u"RawPhotos", Photos == PhotoFiles::JpegAndRaw));
    error = FirstError(error, SaveFlag(key, u"SidecarKeepsExtension", SidecarKeepsExtension));
    error = FirstError(error, SetIfChanged(key, u"MaxGap", REG_DWORD, reinterpret_cast<const BYTE*>(&MaxGapSeconds),
                                           sizeof MaxGapSeconds));
    RegCloseKey(key);
    return error == ERROR_SUCCESS ? Reason() : NotSaved(error);
}

void SaveFailureText(const Reason& failure, LPWSTR text, std::size_t cch)
{
    WCHAR file[SaveFailureCapacity];
    // The message still names a file when the store's path cannot be obtained.
    if (!platform::GetRegistryFile(file, SaveFailureCapacity))
        StringCchCopyW(file, SaveFailureCapacity, u"registry.reg");
    StringCchPrintfW(text, cch, u"%s to %s: %s", failure.Category(), static_cast<LPCWSTR>(file), failure.Detail());
}

void FailureText(LPWSTR text, std::size_t cch, kernel::Format<LPCWSTR, LPCWSTR> format, LPCWSTR subject, DWORD error)
{
    WCHAR reason[100];
    SystemText(error, reason, sizeof reason / sizeof reason[0]);
    StringCchPrintfW(text, cch, format, subject, static_cast<LPCWSTR>(reason));
}
