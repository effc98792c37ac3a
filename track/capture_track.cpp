#include "track/capture_track.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "gps/gps_fix.h"
#include "settings/app_config.h"
#include "track/camera_clock.h"
#include "track/gpx_writer.h"
#include "track/photo_time.h"

namespace {

// A fix that comes this much later than the last point follows a gap, as a stale fix would have
// made one.
constexpr UtcMillis kGapMillis = 10 * kMillisPerSecond;

GpxWriter Track;
CameraClock Clock;
bool Capturing = false;
bool Ended = false;
bool HasLastPoint = false;
UtcMillis LastPoint = 0;

int EndWithLine(WCHAR* line, const char* what)
{
    const char* path = Track.Path()[0] != 0 ? Track.Path() : what;
    const char* slash = std::strrchr(path, '/');
    WCHAR name[MAX_PATH];
    if (!Utf8ToWide(Track.Path()[0] != 0 && slash != nullptr ? slash + 1 : path, name, MAX_PATH))
        StringCchCopyW(name, MAX_PATH, u"?");
    StringCchPrintfW(line, TrackLineCapacity, u"track %s ended: %hs", name, std::strerror(Track.Error()));
    Config.Log(u"%s\n", line);
    Track.Close();
    Ended = true;
    return 1;
}

} // namespace

bool TracksFolder(char* folder, std::size_t capacity)
{
    const char* data = std::getenv("XDG_DATA_HOME");
    const char* home = std::getenv("HOME");
    int length = 0;
    // The base directory specification takes only an absolute path.
    if (data != nullptr && data[0] == '/')
        length = std::snprintf(folder, capacity, "%s/korvalo/tracks", data);
    else if (home != nullptr && home[0] == '/')
        length = std::snprintf(folder, capacity, "%s/.local/share/korvalo/tracks", home);
    else
        return false;
    return length > 0 && static_cast<std::size_t>(length) < capacity;
}

void StartTrack()
{
    Track.Close();
    Clock.Clear();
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
        if (!TracksFolder(folder, sizeof folder)) {
            StringCchCopyW(line, TrackLineCapacity, u"no track: neither XDG_DATA_HOME nor HOME is a folder");
            Ended = true;
            return 1;
        }
        if (!Track.Open(folder, time))
            return EndWithLine(line, folder);
        Config.Log(u"track started : %hs\n", Track.Path());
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
    const char* reason = ReadPhotoTime(path, &time);
    if (reason != nullptr) {
        Config.Log(u"no camera time in %s : %hs\n", fileName, reason);
        return 0;
    }
    PhotoOffset photo{};
    if (!WideToUtf8(fileName, photo.fileName, sizeof photo.fileName))
        std::snprintf(photo.fileName, sizeof photo.fileName, "?");
    photo.cameraTime = time.cameraTime;
    photo.hasZone = time.hasZone;
    photo.zoneSeconds = time.zoneSeconds;
    photo.offset = savedAt - time.cameraTime;
    Clock.Add(photo.offset);
    Config.Log(u"camera clock offset of %s : %ld s\n", fileName, static_cast<long>(photo.offset / kMillisPerSecond));
    if (!Track.AddPhoto(photo, Clock.Median(), Clock.Count()))
        return EndWithLine(line, "");
    return 0;
}
