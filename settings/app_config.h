// The process-wide settings record and its registry store.
#pragma once

#include <cstdio>

#include "platform/kernel.h"

class AppConfig {
public:
    AppConfig();
    AppConfig(const AppConfig&) = delete;
    AppConfig& operator=(const AppConfig&) = delete;

    int Load();
    // ERROR_SUCCESS, or the first error of the key or of a value (the other values are still written).
    LONG Save();

    LPCWSTR GetComPort() const { return ComPort; }
    DWORD GetBaudRate() const { return BaudRate; }
    LPCWSTR GetSourceDir() const { return SourceDir; }
    LPCWSTR GetDestinationDir() const { return DestinationDir; }

    WCHAR ComPort[260];
    DWORD BaudRate;
    WCHAR SourceDir[260];
    WCHAR DestinationDir[260];
};

// The one settings record, constructed before the main routine.
extern AppConfig Config;

// format (two %s: the subject, then the platform's text for error) into text of cch units.
void FailureText(LPWSTR text, std::size_t cch, kernel::Format<LPCWSTR, LPCWSTR> format, LPCWSTR subject, DWORD error);
// Room for a save failure's text: the store's file may lie deep in a long config home.
constexpr std::size_t SaveFailureCapacity = 1200;
// "settings not saved to FILE: REASON" for an error of AppConfig::Save, into text of cch units.
void SaveFailureText(LONG error, LPWSTR text, std::size_t cch);
