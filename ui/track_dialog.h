// SPDX-License-Identifier: GPL-3.0-or-later
// Tag from a track (template IDD_TRACK): photos (those without a fix in the list, or files or a folder
// chosen), a GPX file (the capture's own tracks first), the camera offset and the maximum gap, a
// preview of how many will be tagged, then the tagging in slices with a progress bar, each photo's
// line in the result list. What each photo gets is decided by track/track_tagging, as for
// korvalo-tag --track; the copies are written as the capture writes them.
#pragma once

#include "platform/user.h"

INT_PTR TrackDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
