// SPDX-License-Identifier: GPL-3.0-or-later
#include "track/capture_track.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "gps/gps_fix.h"
#include "platform/extensions.h"
#include "settings/app_config.h"
#include "track/camera_clock.h"
#include "track/gpx_writer.h"
#include "track/photo_time.h"
#include "report/log.h"

namespace {

// A fix that comes this much later than the last point follows a gap, as a stale fix would have
// made one.
constexpr UtcMillis kGapMillis = 10 * kMillisPerSecond;

GpxWriter Track;
CameraClocks Clocks;
bool Capturing = false;
bool Ended = false;
bool HasLastPoint = false;
UtcMillis LastPoint = 0;

int EndWithText(WCHAR* line, LPCWSTR text)
{
    StringCchCopyW(line, TrackLineCapacity, text);
    Log(u"%s\n", line);
    Track.Close();
    Ended = true;
    return 1;
}

// The track's file name (the folder when there is no file yet) and the system's text for its error.
int EndWithLine(WCHAR* line, const char* what)
{
    const char* path = Track.Path()[0] != 0 ? Track.Path() : what;
    const char* slash = std::strrchr(path, '/');
    WCHAR name[MAX_PATH];
    if (!platform::Utf8ToWide(Track.Path()[0] != 0 && slash != nullptr ? slash + 1 : path, name, MAX_PATH))
        StringCchCopyW(name, MAX_PATH, u"?");
    WCHAR text[TrackLineCapacity];
    StringCchPrintfW(text, TrackLineCapacity, u"track %s ended: %hs", name, std::strerror(Track.Error()));
    return EndWithText(line, text);
}

} // namespace

bool TracksFolder(char* folder, std::size_t capacity)
{
    WCHAR data[MAX_PATH];
    char narrow[4 * MAX_PATH];
    if (!SHGetSpecialFolderPathW(nullptr, data, CSIDL_LOCAL_APPDATA, FALSE) || !platform::WideToUtf8(data, narrow, sizeof narrow))
        return false;
    const int length = std::snprintf(folder, capacity, "%s/korvalo/tracks", narrow);
    return length > 0 && static_cast<std::size_t>(length) < capacity;
}

void StartTrack()
{
    Track.Close();
    Clocks.Clear();
    Capturing = true;
    Ended = false;
    HasLastPoint = false;
}

void EndTrack()
{
    Track.Close();
    Capturing = false;
}

int TrackCurrentFix(WCHAR* line)
{
    if (!Capturing || Ended)
        return 0;
    WaitForSingleObject(FixLock, INFINITE);
    const bool valid = FixValid;
    const GpsFix fix = CurrentFix;
    const UtcMillis time = CurrentFixTime;
    ReleaseMutex(FixLock);

    TrackPoint point{time, 0, 0, 0, fix.altitude[0] != 0, 0};
    if (!valid || time == 0 || !DegreesFromNmea(fix.latitude, fix.latitudeRef, false, &point.latitude) ||
        !DegreesFromNmea(fix.longitude, fix.longitudeRef, true, &point.longitude)) {
        Track.BreakSegment();
        return 0;
    }
    // At most one point a second, in the order of time; a receiver's clock that went back is skipped.
    if (HasLastPoint && time / kMillisPerSecond <= LastPoint / kMillisPerSecond)
        return 0;
    if (HasLastPoint && time - LastPoint > kGapMillis)
        Track.BreakSegment();
    point.elevation = point.hasElevation ? std::atof(fix.altitude) : 0.0;
    if (!Track.IsOpen()) {
        char folder[GpxWriter::kPathCapacity];
        if (!TracksFolder(folder, sizeof folder))
            return EndWithText(line, u"no track: there is no home folder");
        WCHAR wideFolder[GpxWriter::kPathCapacity];
        const int made = platform::Utf8ToWide(folder, wideFolder, GpxWriter::kPathCapacity)
                             ? SHCreateDirectoryExW(nullptr, wideFolder, nullptr)
                             : ERROR_INVALID_PARAMETER;
        if (made != ERROR_SUCCESS && made != ERROR_ALREADY_EXISTS) {
            WCHAR reason[100];
            FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, static_cast<DWORD>(made), 0, reason, 100, nullptr);
            WCHAR text[TrackLineCapacity];
            StringCchPrintfW(text, TrackLineCapacity, u"no track: the folder %s cannot be made: %s", wideFolder, reason);
            return EndWithText(line, text);
        }
        if (!Track.Open(folder, time))
            return EndWithLine(line, folder);
        Log(u"track started : %hs\n", Track.Path());
    }
    if (!Track.AddPoint(point))
        return EndWithLine(line, "");
    HasLastPoint = true;
    LastPoint = time;
    return 0;
}

int TrackPhoto(LPCWSTR path, LPCWSTR fileName, UtcMillis savedAt, WCHAR* line)
{
    if (!Capturing || Ended || !Track.IsOpen() || savedAt == 0)
        return 0;
    PhotoTime time{};
    if (const Reason failure = ReadPhotoTime(path, &time); failure.Failed()) {
        WCHAR reason[2 * Reason::kDetailCapacity];
        failure.Describe(reason, sizeof reason / sizeof reason[0]);
        Log(u"no camera time in %s : %s\n", fileName, static_cast<LPCWSTR>(reason));
        return 0;
    }
    PhotoOffset photo{};
    if (!platform::WideToUtf8(fileName, photo.fileName, sizeof photo.fileName))
        std::snprintf(photo.fileName, sizeof photo.fileName, "?");
    photo.cameraTime = time.cameraTime;
    photo.hasZone = time.hasZone;
    photo.zoneSeconds = time.zoneSeconds;
    photo.offset = savedAt - time.cameraTime;
    std::snprintf(photo.camera, sizeof photo.camera, "%s", time.camera);
    Log(u"camera clock offset of %s : %lld s\n", fileName, photo.offset / kMillisPerSecond);
    CameraClock* clock = Clocks.For(time.camera);
    if (clock != nullptr) {
        clock->Add(photo.offset);
        // Old photos copied in, or a clock set anew in between: no median the photos do not share.
        if (!clock->Consistent())
            Log(u"camera clock of \"%hs\" not learned yet: %d of %d photos within %lld s of their median\n",
                time.camera, clock->Agreeing(), clock->Count(), CameraClock::kAgreementMs / kMillisPerSecond);
    } else {
        Log(u"camera clock of \"%hs\" not learned: more than %d cameras\n", time.camera, CameraClocks::kCameras);
    }
    CameraMedian learned[CameraClocks::kCameras];
    if (!Track.AddPhoto(photo, learned, Clocks.Learned(learned)))
        return EndWithLine(line, "");
    return 0;
}
