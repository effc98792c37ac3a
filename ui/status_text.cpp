// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/status_text.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "gps/gps_fix.h"

namespace {

// When the window last heard of a fix; the UI thread's alone.
DWORD LastFixTick = 0;

} // namespace

// Both branches write at most StatusTextCapacity units, so text must have that room; a longer
// result is cut and still terminated.
void FixStatusText(WCHAR* text)
{
    // Held through the formatting, so that the five fields come from one fix and not from two
    // reports.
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

// "4723.4285" gives 47 whole degrees and 23.4285 minutes, which are 0.390475 of a degree, so
// *micro becomes 47390475.
bool NmeaToMicrodegrees(const char* text, long long* micro)
{
    double value = 0;
    const char* end = text + std::strlen(text);
    // from_chars, not strtod: the desktop's locale may write its decimals with a comma.
    const auto [at, error] = std::from_chars(text, end, value);
    // Empty text, trailing characters and a minus sign are refused, the hemisphere letter being
    // what carries the sign; *micro is then left as it was.
    if (error != std::errc() || at != end || value < 0)
        return false;
    const double degrees = std::floor(value / 100);
    *micro = std::llround((degrees + (value - degrees * 100) / 60) * 1e6);
    return true;
}

// 47390475 becomes 4739048 hundred-thousandths and reads 47.39048; micro must not be negative.
void DegreesText(long long micro, char hemisphere, WCHAR* text, int cch)
{
    // Five decimals are a metre; rounded from the millionths.
    const long long hundredThousandths = (micro + 5) / 10;
    // The padding keeps the zeros after the point: a remainder of 12 is written 00012.
    StringCchPrintfW(text, static_cast<std::size_t>(cch), u"%d.%05d\u00B0 %c", static_cast<int>(hundredThousandths / 100000),
                     static_cast<int>(hundredThousandths % 100000), static_cast<WCHAR>(hemisphere));
}

bool FixPositionText(const GpsFix& fix, WCHAR* text, int cch, long long* north, long long* east)
{
    if (!NmeaToMicrodegrees(fix.GetLatitude(), north) || !NmeaToMicrodegrees(fix.GetLongitude(), east))
        return false;
    WCHAR latitude[24];
    WCHAR longitude[24];
    DegreesText(*north, fix.GetLatitudeRef(), latitude, 24);
    DegreesText(*east, fix.GetLongitudeRef(), longitude, 24);
    double altitude = 0;
    const char* altitudeEnd = fix.GetAltitude() + std::strlen(fix.GetAltitude());
    // An altitude that is absent or does not parse is left out of the text; the position still
    // counts.
    if (fix.HasAltitude() && std::from_chars(fix.GetAltitude(), altitudeEnd, altitude).ec == std::errc())
        StringCchPrintfW(text, static_cast<std::size_t>(cch), u"%s  %s  %d m", static_cast<LPCWSTR>(latitude),
                         static_cast<LPCWSTR>(longitude), static_cast<int>(std::lround(altitude)));
    else
        StringCchPrintfW(text, static_cast<std::size_t>(cch), u"%s  %s", static_cast<LPCWSTR>(latitude),
                         static_cast<LPCWSTR>(longitude));
    return true;
}

void NoteFixUpdate()
{
    // A report without a valid fix leaves the tick alone.
    if (FixValid)
        LastFixTick = GetTickCount();
}

void ReadFixStatus(bool capturing, FixStatus* status)
{
    // The lock is held only for the copy; the formatting below works on the copy.
    WaitForSingleObject(FixLock, INFINITE);
    const GpsFix fix = CurrentFix;
    const bool valid = FixValid;
    ReleaseMutex(FixLock);

    long long latitude = 0;
    long long longitude = 0;
    // A valid fix whose coordinates do not parse is shown as no position too.
    status->valid = valid && FixPositionText(fix, status->position, PositionTextCapacity, &latitude, &longitude);
    if (!status->valid) {
        StringCchCopyW(status->position, PositionTextCapacity, u"No position");
        StringCchCopyW(status->fix, FixTextCapacity,
                       capturing ? u"no fix from the receiver yet" : u"not capturing: press Start");
        return;
    }
    // The unsigned difference stays right when the tick count wraps: from 0xFFFFFF00 to 0x300 is
    // 1024 ms, so 1 s.
    const DWORD age = (GetTickCount() - LastFixTick) / 1000;
    if (fix.details.satellites >= 0)
        StringCchPrintfW(status->fix, FixTextCapacity, u"%dD fix, %d satellites, %lu s ago", fix.Dimensions(),
                         fix.details.satellites, age);
    else
        StringCchPrintfW(status->fix, FixTextCapacity, u"%dD fix, %lu s ago", fix.Dimensions(), age);
}
