// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/untagged_at_end.h"

#include <set>
#include <string>

#include "platform/shell.h"
#include "ui/capture_watcher.h"
#include "ui/result_list.h"

// Empties the window's queue of file change messages without blocking, gathers the distinct photo
// paths in a set, and reports its size in one list line.
void SayPhotosLeftUntagged(HWND window)
{
    // A photo is closed more than once or created and then closed: each counts once.
    std::set<std::u16string> photos;
    bool changesLost = false;
    MSG message;
    while (PeekMessageW(&message, window, WM_FILECHANGEINFO, WM_FILECHANGEINFO, PM_REMOVE)) {
        auto* change = reinterpret_cast<FILECHANGENOTIFY*>(message.lParam);
        if (change == nullptr)
            continue;
        const auto path = reinterpret_cast<LPCWSTR>(change->fci.dwItem1);
        if ((change->fci.wEventId == SHCNE_CREATE || change->fci.wEventId == SHCNE_UPDATEITEM) && IsPhotoName(path))
            photos.insert(path);
        // A folder update names no single photo, so it can't be counted; once set, the flag stays
        // set.
        changesLost = changesLost || change->fci.wEventId == SHCNE_UPDATEDIR;
        // Freed only after the set has copied the path, which points into this notification.
        SHChangeNotifyFree(change);
    }
    // A folder update alone still gives a line, with a count of 0.
    if (photos.empty() && !changesLost)
        return;
    WCHAR line[kListLineCapacity];
    StringCchPrintfW(line, kListLineCapacity, u"ending: %d photos left untagged%s", static_cast<int>(photos.size()),
                     changesLost ? u", and more that were not reported" : u"");
    AddListLine(line);
}
