// SPDX-License-Identifier: GPL-3.0-or-later
// The capture's folder watch: each photo saved into the source folder becomes a geotagged copy in
// the destination folder and a line in the result list.
#pragma once

#include <string>
#include <vector>

#include "gps/gps_fix.h"
#include "platform/shell.h"
#include "track/track_match.h"
#include "ui/capture.h"

// Handles one WM_FILECHANGEINFO of capture's watch (lParam a FILECHANGENOTIFY, or 0) and gives it
// back; returns 0. A source folder that went stops capture.
LRESULT OnFileChangeInfo(Capture& capture, HWND window, LPARAM notification);
// Handles one WM_TIMER of capture's: photos kept from a refusing destination are tried again, or
// leftover temporary copies removed; returns 0.
LRESULT OnCaptureTimer(Capture& capture, WPARAM timer);
// Whether the watch takes the file at path for a photo: a JPEG, or a RAW photo when the settings take them.
[[nodiscard]] bool IsPhotoName(LPCWSTR path);
// New fixes were read: each waiting photo whose moment they cover is tagged, or given its no-fix line.
void OnFixesChanged(Capture& capture);
// The capture ends: each waiting photo is settled with the fixes read.
void SettleWaitingPhotos(Capture& capture);
// At Start after a capture that did not end by Stop: each photo in folder written since since and
// without a tagged copy is tagged from the newest track where it covers the photo, else given its
// no-fix line; both lines say it was saved while Korvalo was not running.
void TagPhotosSavedWhileDown(Capture& capture, LPCWSTR folder, const struct timespec& since);
// A photo saved in a gap is placed from the fixes around it when both lie within maxGap of its
// moment (60 s unless set).
void SetLateTaggingLimits(const MatchLimits& limits);
// The photos given a no-fix line and not tagged since, oldest first (the newest 4096).
[[nodiscard]] std::vector<std::u16string> PhotosWithoutFix();
// Writes the tagged copy of the photo at path into the destination folder as the capture does (a RAW
// photo's unchanged copy and its sidecar, dated fixTime, 0 when not known) and adds its line, "gps info
// written to NAME HOW" or why it failed; true when written.
bool WriteTaggedCopy(LPCWSTR path, const GpsFix& fix, UtcMillis fixTime, LPCWSTR how);
// The name with each byte that is not UTF-8 (a unit U+DC80 to U+DCFF, see platform::PathToWide) as
// \xNN, into readable (kReadableNameCapacity units).
void ReadableName(LPCWSTR name, LPWSTR readable);
// Index of the file name in path: just after the last '/', or 0 when there is none.
[[nodiscard]] int FileNameIndex(LPCWSTR path);
// Fills destination (MAX_PATH units) with the destination folder and the source's file name;
// 0 when the path did not fit (destination then holds a cut, terminated text), 1 otherwise.
[[nodiscard]] int MakeDestinationPath(LPCWSTR sourcePath, LPWSTR destination);
