#include "settings/app_config.h"

#include "platform/extensions.h"
#include "report/log.h"

#include <cstdlib>
#include <cstring>

namespace {

const WCHAR kKeyPath[] = u"SOFTWARE\\Korvalo";

// A stored string that Load could not use (another type, not terminated, longer than its field) is
// left in the store rather than overwritten with the field's empty default, until the field gets a
// value of its own: a hand-edited path is never lost to a save.
struct StoredString {
    LPCWSTR name;
    bool unusable;
};
StoredString PortValue{u"ComPort", false};
StoredString SourceValue{u"SourceDir", false};
StoredString DestinationValue{u"DestinationDir", false};

// A stored string is taken only when it is a terminated REG_SZ that fits the field; anything else
// leaves the field as it was.
void LoadString(HKEY key, StoredString* stored, WCHAR* field, std::size_t capacity)
{
    WCHAR buffer[260];
    DWORD size = sizeof buffer;
    DWORD type = REG_NONE;
    const LONG result = RegQueryValueExW(key, stored->name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
    stored->unusable = result == ERROR_MORE_DATA || (result == ERROR_SUCCESS && type != REG_SZ);
    if (result != ERROR_SUCCESS || type != REG_SZ)
        return;
    const std::size_t units = size / sizeof(WCHAR);
    std::size_t length = 0;
    while (length < units && buffer[length] != 0)
        ++length;
    if (length == units || length >= capacity) {
        stored->unusable = true;
        return;
    }
    std::memcpy(field, buffer, (length + 1) * sizeof(WCHAR));
}

LONG SaveString(HKEY key, StoredString* stored, const WCHAR* value)
{
    if (stored->unusable && value[0] == 0)
        return ERROR_SUCCESS;
    const DWORD size = static_cast<DWORD>((lstrlenW(value) + 1) * sizeof(WCHAR));
    const LONG result = RegSetValueExW(key, stored->name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value), size);
    stored->unusable = stored->unusable && result != ERROR_SUCCESS;
    return result;
}

LONG FirstError(LONG first, LONG next)
{
    return first != ERROR_SUCCESS ? first : next;
}

} // namespace

AppConfig::AppConfig()
    : ComPort{}, BaudRate(4800), SourceDir{}, DestinationDir{}
{
}

int AppConfig::Load()
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kKeyPath, 0, 0, &key) != ERROR_SUCCESS)
        return 0;
    LoadString(key, &PortValue, ComPort, sizeof ComPort / sizeof ComPort[0]);
    DWORD baud = 0;
    DWORD size = sizeof baud;
    DWORD type = REG_NONE;
    if (RegQueryValueExW(key, u"BaudRate", nullptr, &type, reinterpret_cast<BYTE*>(&baud), &size) == ERROR_SUCCESS &&
        type == REG_DWORD && size == sizeof baud)
        BaudRate = baud;
    LoadString(key, &SourceValue, SourceDir, sizeof SourceDir / sizeof SourceDir[0]);
    LoadString(key, &DestinationValue, DestinationDir, sizeof DestinationDir / sizeof DestinationDir[0]);
    RegCloseKey(key);
    return 1;
}

LONG AppConfig::Save()
{
    HKEY key = nullptr;
    DWORD disposition = 0;
    WCHAR className[] = u"nn";
    const LONG opened = RegCreateKeyExW(HKEY_LOCAL_MACHINE, kKeyPath, 0, className, REG_OPTION_NON_VOLATILE, 0,
                                        nullptr, &key, &disposition);
    if (opened != ERROR_SUCCESS) {
        Log(u"open registry key for save failed\n");
        return opened;
    }
    LONG error = SaveString(key, &PortValue, ComPort);
    error = FirstError(error, RegSetValueExW(key, u"BaudRate", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&BaudRate),
                                             sizeof BaudRate));
    error = FirstError(error, SaveString(key, &SourceValue, SourceDir));
    error = FirstError(error, SaveString(key, &DestinationValue, DestinationDir));
    RegCloseKey(key);
    return error;
}

void SaveFailureText(LONG error, LPWSTR text, std::size_t cch)
{
    WCHAR file[SaveFailureCapacity];
    if (!platform::GetRegistryFile(file, SaveFailureCapacity))
        StringCchCopyW(file, SaveFailureCapacity, u"registry.reg");
    FailureText(text, cch, u"settings not saved to %s: %s", file, static_cast<DWORD>(error));
}

void FailureText(LPWSTR text, std::size_t cch, kernel::Format<LPCWSTR, LPCWSTR> format, LPCWSTR subject, DWORD error)
{
    WCHAR reason[100];
    FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, reason, 100, nullptr);
    StringCchPrintfW(text, cch, format, subject, reason);
}
