// SPDX-License-Identifier: GPL-3.0-or-later
#include "track/capture_track.h"

#include <algorithm>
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

// Opened by the first usable fix rather than by StartTrack, so a capture without a fix leaves no
// file.
GpxWriter Track;
CameraClocks Clocks;
// What the list has been told of each camera's clock in this capture.
enum class ClockNote { None, NotLearned, LearnedAfter };
// Indexed by the place CameraClocks::For gives, so it has to be reset whenever Clocks is cleared.
ClockNote ClockNotes[CameraClocks::kCameras];
bool TooManyCamerasNoted = false;
bool LeftOutNoted = false;
bool Capturing = false;
// Set when the track ends on an error. From then on fixes and photos are ignored until StartTrack,
// so the list is told of it once.
bool Ended = false;
// LastPoint means nothing while this is false, which is why StartTrack resets only the flag.
bool HasLastPoint = false;
UtcMillis LastPoint = 0;

// The common end for each failure: the line is given and logged, the file closed and the track
// marked as ended. The 1 it returns is what TrackCurrentFix passes on to its caller.
int EndWithText(WCHAR* line, LPCWSTR text)
{
    StringCchCopyW(line, TrackLineCapacity, text);
    Log(u"%s\n", line);
    Track.Close();
    Ended = true;
    return 1;
}

// The track file's name without its folder, else what (the folder when there is no file yet).
void TrackName(const char* what, WCHAR* name)
{
    // With a file open, "tracks/a.gpx" gives "a.gpx"; without one, what is shown whole, slashes
    // included.
    const char* path = Track.Path()[0] != 0 ? Track.Path() : what;
    const char* slash = std::strrchr(path, '/');
    if (!platform::Utf8ToWide(Track.Path()[0] != 0 && slash != nullptr ? slash + 1 : path, name, MAX_PATH))
        StringCchCopyW(name, MAX_PATH, u"?");
}

// The track's file name (the folder when there is no file yet) and the system's text for its error.
int EndWithLine(WCHAR* line, const char* what)
{
    WCHAR name[MAX_PATH];
    TrackName(what, name);
    WCHAR text[TrackLineCapacity];
    // The name and the error are taken from Track here, before EndWithText closes it.
    StringCchPrintfW(text, TrackLineCapacity, u"track %s ended: %hs", name, std::strerror(Track.Error()));
    return EndWithText(line, text);
}

// Gives out the next free line and counts it at once, without a check against kCapacity.
// TrackPhoto keeps within the two lines: first either a clock note or the one about too many
// cameras, then either the end of the track or the one about photos left out.
WCHAR* NextLine(TrackLines* lines)
{
    return lines->line[lines->count++];
}

// The log keeps each line the list gets.
void LogNewest(const TrackLines& lines)
{
    Log(u"%s\n", lines.line[lines.count - 1]);
}

// Once a capture for each camera: why its clock is not learned, and that it was learned after all.
void NoteClock(const char* camera, const CameraClock& clock, ClockNote* note, TrackLines* lines)
{
    // Offsets of 0, 60 and 120 s have the median 60 s with one photo near it, which gives "not
    // learned". Two more at 60 s make three that agree, which gives "learned". A clock that agrees
    // from the start is not mentioned.
    const bool consistent = clock.Consistent();
    // Fewer than kAgreeing photos cannot agree yet, so they are no reason for a note. LearnedAfter
    // is final: neither branch leads out of it.
    const bool news = consistent ? *note == ClockNote::NotLearned
                                 : *note == ClockNote::None && clock.Sampled() >= CameraClock::kAgreeing;
    if (!news)
        return;
    *note = consistent ? ClockNote::LearnedAfter : ClockNote::NotLearned;
    WCHAR name[kCameraCapacity];
    if (!platform::Utf8ToWide(camera, name, kCameraCapacity))
        StringCchCopyW(name, kCameraCapacity, u"?");
    StringCchPrintfW(NextLine(lines), TrackLineCapacity, u"camera clock of %s %s: %d of %d photos within %lld s of their median",
                     name, consistent ? u"learned" : u"not learned", clock.Agreeing(), clock.Sampled(),
                     CameraClock::kAgreementMs / kMillisPerSecond);
    LogNewest(*lines);
}

} // namespace

bool TracksFolder(char* folder, std::size_t capacity)
{
    WCHAR data[MAX_PATH];
    char narrow[platform::kBytePathCapacity];
    if (!SHGetSpecialFolderPathW(nullptr, data, CSIDL_LOCAL_APPDATA, FALSE) || !platform::WideToUtf8(data, narrow, sizeof narrow))
        return false;
    // snprintf returns the length the whole path needs, so a result of capacity or more means that
    // the path was cut, and it is refused.
    const int length = std::snprintf(folder, capacity, "%s/korvalo/tracks", narrow);
    return length > 0 && static_cast<std::size_t>(length) < capacity;
}

void StartTrack()
{
    // Closes a track that may still be open before the state is reset. No file is made here;
    // TrackCurrentFix does that.
    Track.Close();
    Clocks.Clear();
    std::fill(std::begin(ClockNotes), std::end(ClockNotes), ClockNote::None);
    TooManyCamerasNoted = false;
    LeftOutNoted = false;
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
    // The three values belong to one fix and are copied under the lock. It is released before any
    // file work, so that a slow disk does not hold up whoever needs it next.
    WaitForSingleObject(FixLock, INFINITE);
    const bool valid = FixValid;
    const GpsFix fix = CurrentFix;
    const UtcMillis time = CurrentFixTime;
    ReleaseMutex(FixLock);

    TrackPoint point{time, 0, 0, 0, fix.altitude[0] != 0, 0};
    if (!valid || time == 0 || !DegreesFromNmea(fix.latitude, fix.latitudeRef, false, &point.latitude) ||
        !DegreesFromNmea(fix.longitude, fix.longitudeRef, true, &point.longitude)) {
        // A fix without a position or a time is a gap, so the next point starts a new segment.
        Track.BreakSegment();
        return 0;
    }
    // At most one point a second, in the order of time; a receiver's clock that went back is skipped.
    if (HasLastPoint && time / kMillisPerSecond <= LastPoint / kMillisPerSecond)
        return 0;
    // After a point at 12:00:00, one at 12:00:10 stays in the segment and one at 12:00:11 starts a
    // new one.
    if (HasLastPoint && time - LastPoint > kGapMillis)
        Track.BreakSegment();
    point.elevation = point.hasElevation ? std::atof(fix.altitude) : 0.0;
    if (!Track.IsOpen()) {
        char folder[GpxWriter::kPathCapacity];
        if (!TracksFolder(folder, sizeof folder))
            return EndWithText(line, u"no track: there is no home folder");
        WCHAR wideFolder[GpxWriter::kPathCapacity];
        // A folder name that cannot be converted is given an error code too, so that one branch
        // below reports both failures.
        const int made = platform::Utf8ToWide(folder, wideFolder, GpxWriter::kPathCapacity)
                             ? SHCreateDirectoryExW(nullptr, wideFolder, nullptr)
                             : ERROR_INVALID_PARAMETER;
        // A folder that exists already is the usual case from the second capture on, not a
        // failure.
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
    // Moved on only once the point is written, as the second and gap checks above measure from the
    // last point in the file.
    HasLastPoint = true;
    LastPoint = time;
    return 0;
}

void TrackPhoto(LPCWSTR path, LPCWSTR fileName, UtcMillis savedAt, TrackLines* lines)
{
    lines->count = 0;
    // An offset is recorded only in an open track, so a photo taken before the first point is
    // passed over, as is one saved when the receiver gave no time.
    if (!Capturing || Ended || !Track.IsOpen() || savedAt == 0)
        return;
    PhotoTime time{};
    if (const Reason failure = ReadPhotoTime(path, &time); failure.Failed()) {
        WCHAR reason[2 * Reason::kDetailCapacity];
        failure.Describe(reason, sizeof reason / sizeof reason[0]);
        Log(u"no camera time in %s : %s\n", fileName, static_cast<LPCWSTR>(reason));
        return;
    }
    PhotoOffset photo{};
    if (!platform::WideToUtf8(fileName, photo.fileName, sizeof photo.fileName))
        std::snprintf(photo.fileName, sizeof photo.fileName, "?");
    photo.cameraTime = time.cameraTime;
    photo.hasZone = time.hasZone;
    photo.zoneSeconds = time.zoneSeconds;
    // The camera time is counted as though it were UTC, so the offset holds both zone and clock
    // error: saved at 10:00:00 UTC with a camera time of 12:00:03 gives -7203 s.
    photo.offset = savedAt - time.cameraTime;
    std::snprintf(photo.camera, sizeof photo.camera, "%s", time.camera);
    Log(u"camera clock offset of %s : %lld s\n", fileName, photo.offset / kMillisPerSecond);
    int camera = 0;
    if (CameraClock* clock = Clocks.For(time.camera, &camera); clock != nullptr) {
        // Added first, so that the note and the medians written below already count this photo.
        clock->Add(photo.offset);
        // Old photos copied in, or a clock set anew in between: no median the photos do not share.
        NoteClock(time.camera, *clock, &ClockNotes[camera], lines);
    } else if (!TooManyCamerasNoted) {
        // Only the learning of a median is given up; the photo's own offset is still recorded
        // below.
        TooManyCamerasNoted = true;
        StringCchPrintfW(NextLine(lines), TrackLineCapacity, u"camera clocks past %d cameras are not learned",
                         CameraClocks::kCameras);
        LogNewest(*lines);
    }
    // Learned fills this array and returns how many entries count; AddPhoto gets both in one call.
    CameraMedian learned[CameraClocks::kCameras];
    if (!Track.AddPhoto(photo, learned, Clocks.Learned(learned))) {
        EndWithLine(NextLine(lines), "");
        return;
    }
    if (Track.PhotosLeftOut() > 0 && !LeftOutNoted) {
        LeftOutNoted = true;
        WCHAR name[MAX_PATH];
        TrackName("", name);
        StringCchPrintfW(NextLine(lines), TrackLineCapacity,
                         u"track %s: photos past %d on one track point are counted, not recorded", name,
                         Track.PhotosOnLastPoint());
        LogNewest(*lines);
    }
}
