#include "ui/status_text.h"

#include "gps/gps_fix.h"

void FixStatusText(WCHAR* text)
{
    WaitForSingleObject(FixLock, INFINITE);
    if (FixValid) {
        StringCchPrintfW(text, StatusTextCapacity, u"%hs,%c,%hs,%c,%hs", CurrentFix.GetLatitude(),
                         static_cast<WCHAR>(CurrentFix.GetLatitudeRef()), CurrentFix.GetLongitude(),
                         static_cast<WCHAR>(CurrentFix.GetLongitudeRef()), CurrentFix.GetAltitude());
    } else {
        StringCchCopyW(text, StatusTextCapacity, u"fix not available");
    }
    ReleaseMutex(FixLock);
}
