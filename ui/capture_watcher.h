// The capture's folder watch: each photo saved into the source folder becomes a geotagged copy in
// the destination folder and a line in the result list.
#pragma once

#include "platform/shell.h"
#include "ui/capture.h"

// Handles one WM_FILECHANGEINFO of capture's watch (lParam a FILECHANGENOTIFY, or 0) and gives it
// back; returns 0. A source folder that went stops capture.
LRESULT OnFileChangeInfo(Capture& capture, HWND window, LPARAM notification);
// Handles one WM_TIMER of capture's: photos kept from a refusing destination are tried again, or
// leftover temporary copies removed; returns 0.
LRESULT OnCaptureTimer(Capture& capture, WPARAM timer);
// Whether the watch takes the file at path for a photo: a JPEG, or a RAW photo when the settings take them.
[[nodiscard]] bool IsPhotoName(LPCWSTR path);
// Index of the file name in path: just after the last '/', or 0 when there is none.
[[nodiscard]] int FileNameIndex(LPCWSTR path);
// Fills destination (MAX_PATH units) with the destination folder and the source's file name;
// 0 when the path did not fit (destination then holds a cut, terminated text), 1 otherwise.
[[nodiscard]] int MakeDestinationPath(LPCWSTR sourcePath, LPWSTR destination);
