// Start of capturing and the watcher that turns each photo saved into the source folder into a
// geotagged copy in the destination folder.
#pragma once

#include "platform/shell.h"

// Adds a line to ResultList, scrolled into view (and hands it to ResultLineAdded when that is set).
void AddListLine(LPCWSTR line);
// Starts the source-folder watch and the reader thread for the main window; 0 (nothing started, the
// platform's error set) when the folder cannot be watched.
int StartCapture(HWND window);
// Handles one WM_FILECHANGEINFO (lParam a FILECHANGENOTIFY, or 0) and gives it back; returns 0.
LRESULT OnFileChangeInfo(HWND window, LPARAM notification);
// Index of the file name in path: just after the last '/', or 0 when there is none.
int FileNameIndex(LPCWSTR path);
// Fills destination (MAX_PATH units) with the destination folder and the source's file name;
// 0 when the path did not fit (destination then holds a cut, terminated text), 1 otherwise.
int MakeDestinationPath(LPCWSTR sourcePath, LPWSTR destination);
