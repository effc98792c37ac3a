// SPDX-License-Identifier: GPL-3.0-or-later
// The process-wide settings record and its registry store.
#pragma once

#include <cstddef>

#include "platform/kernel.h"
#include "report/reason.h"

// Which photos are tagged: JPEGs alone, or RAW and HEIF photos too (copied with a sidecar).
enum class PhotoFiles { Jpeg, JpegAndRaw };

class AppConfig {
public:
    // A device path or a gpsd:// address, and the two folders, each with its terminator.
    static constexpr std::size_t PortCapacity = MAX_PATH;
    static constexpr std::size_t FolderCapacity = MAX_PATH;

    AppConfig();
    AppConfig(const AppConfig&) = delete;
    AppConfig& operator=(const AppConfig&) = delete;

    // 1 when the store holds the key (each usable value is taken), 0 when not: the record is unchanged.
    [[nodiscard]] int Load();
    // No failure, or "settings not saved" with the system's text for the first error of the key or of
    // a value (the other values are still written).
    [[nodiscard]] Reason Save();

    LPCWSTR GetComPort() const { return ComPort; }
    DWORD GetBaudRate() const { return BaudRate; }
    LPCWSTR GetSourceDir() const { return SourceDir; }
    LPCWSTR GetDestinationDir() const { return DestinationDir; }
    PhotoFiles GetPhotoFiles() const { return Photos; }
    // true: IMG_0001.CR2.xmp; false: IMG_0001.xmp.
    bool GetSidecarKeepsExtension() const { return SidecarKeepsExtension; }
    // How far from a photo saved without a fix the fixes around the gap may lie for it to be placed
    // between them, in seconds.
    DWORD GetMaxGapSeconds() const { return MaxGapSeconds; }

    // false, and the setting unchanged, when the text is longer than the record holds.
    [[nodiscard]] bool SetComPort(LPCWSTR port);
    void SetBaudRate(DWORD baudRate) { BaudRate = baudRate; }
    [[nodiscard]] bool SetSourceDir(LPCWSTR folder);
    [[nodiscard]] bool SetDestinationDir(LPCWSTR folder);
    void SetPhotoFiles(PhotoFiles photos) { Photos = photos; }
    void SetSidecarKeepsExtension(bool keeps) { SidecarKeepsExtension = keeps; }
    // false, and the setting unchanged, outside 1 to MaxGapLimitSeconds.
    [[nodiscard]] bool SetMaxGapSeconds(DWORD seconds);

    static constexpr DWORD MaxGapLimitSeconds = 3600;

private:
    WCHAR ComPort[PortCapacity];
    DWORD BaudRate;
    WCHAR SourceDir[FolderCapacity];
    WCHAR DestinationDir[FolderCapacity];
    PhotoFiles Photos;
    bool SidecarKeepsExtension;
    DWORD MaxGapSeconds;
    // A stored string that Load could not use (another type, not terminated, longer than its field)
    // stays in the store rather than being overwritten with the field's empty default, until the
    // field gets a value of its own: a hand-edited path is never lost to a save.
    bool PortUnusable = false;
    bool SourceUnusable = false;
    bool DestinationUnusable = false;
};

// The one settings record, constructed before the main routine.
extern AppConfig Config;

// format (two %s: the subject, then the platform's text for error) into text of cch units.
void FailureText(LPWSTR text, std::size_t cch, kernel::Format<LPCWSTR, LPCWSTR> format, LPCWSTR subject, DWORD error);
// Room for a save failure's text: the store's file may lie deep in a long config home.
constexpr std::size_t SaveFailureCapacity = 1200;
// "settings not saved to FILE: REASON" for a failure of AppConfig::Save, into text of cch units.
void SaveFailureText(const Reason& failure, LPWSTR text, std::size_t cch);
