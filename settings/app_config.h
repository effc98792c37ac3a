// The process-wide settings record, its registry store and the diagnostic log.
#pragma once

#include <cstdio>

#include "platform/kernel.h"

class AppConfig {
public:
    AppConfig();
    AppConfig(const AppConfig&) = delete;
    AppConfig& operator=(const AppConfig&) = delete;

    int Load();
    void Save();
    void Log(LPCWSTR format, ...);

    LPCWSTR GetComPort() const { return ComPort; }
    DWORD GetBaudRate() const { return BaudRate; }
    LPCWSTR GetSourceDir() const { return SourceDir; }
    LPCWSTR GetDestinationDir() const { return DestinationDir; }

    WCHAR ComPort[20];
    DWORD BaudRate;
    WCHAR SourceDir[260];
    WCHAR DestinationDir[260];
    bool LogEnabled;
    FILE* LogStream;
};

// The one settings record, constructed before the main routine.
extern AppConfig Config;
