// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/capture_watcher.h"

#include <sys/stat.h>

#include <dirent.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/extensions.h"
#include "ui/result_list.h"
#include "geotag/exif_gps_writer.h"
#include "geotag/photo_name.h"
#include "geotag/raw_copy.h"
#include "gps/fix_history.h"
#include "gps/gps_fix.h"
#include "settings/app_config.h"
#include "track/capture_track.h"
#include "track/gpx_reader.h"
#include "track/gpx_writer.h"
#include "track/track_match.h"
#include "track/track_tagging.h"
#include "ui/kept_photos.h"
#include "report/log.h"

namespace {


bool NotBefore(const struct timespec& time, const struct timespec& start)
{
    return time.tv_sec > start.tv_sec || (time.tv_sec == start.tv_sec && time.tv_nsec >= start.tv_nsec);
}

} // namespace

void ReadableName(LPCWSTR name, LPWSTR readable)
{
    std::size_t at = 0;
    for (; *name != 0 && at + 4 < kReadableNameCapacity; ++name) {
        if (*name >= 0xDC80 && *name <= 0xDCFF) {
            StringCchPrintfW(readable + at, kReadableNameCapacity - at, u"\\x%02X", *name - 0xDC00);
            at += 4;
        } else {
            readable[at++] = *name;
        }
    }
    readable[at] = 0;
}

namespace {

// The photos given a no-fix line and not tagged since, newest last, for tagging them from a track
// later; bounded as the waiting photos are. UI thread only.
constexpr std::size_t kNoFixCapacity = 4096;
std::vector<std::u16string> NoFixPaths;

void NoteNoFix(LPCWSTR path)
{
    std::erase(NoFixPaths, std::u16string(path));
    if (NoFixPaths.size() == kNoFixCapacity)
        NoFixPaths.erase(NoFixPaths.begin());
    NoFixPaths.emplace_back(path);
}

void ForgetNoFix(LPCWSTR path)
{
    std::erase(NoFixPaths, std::u16string(path));
}

// The photo's line; copy and fix say where a tagged one went.
void AddResultLine(kernel::Format<LPCWSTR> format, LPCWSTR fileName, Outcome outcome,
                   LPCWSTR copy = nullptr, const GpsFix* fix = nullptr)
{
    WCHAR name[kReadableNameCapacity];
    ReadableName(fileName, name);
    WCHAR line[kListLineCapacity];
    StringCchPrintfW(line, kListLineCapacity, format, name);
    AddResult(ResultLine{outcome, line, outcome == Outcome::Note ? nullptr : name, copy, fix});
}

void AddFailureLine(LPCWSTR fileName, const Reason& reason)
{
    WCHAR name[kReadableNameCapacity];
    ReadableName(fileName, name);
    WCHAR why[kReasonTextCapacity];
    reason.Describe(why, kReasonTextCapacity);
    WCHAR line[kListLineCapacity];
    StringCchPrintfW(line, kListLineCapacity, u"fail to write gps info to %s: %s", name, why);
    AddResult(ResultLine{Outcome::Failed, line, name, nullptr, nullptr});
}

PhotoKind KindOf(LPCWSTR path)
{
    const PhotoKind kind = PhotoKindOf(path);
    return kind == PhotoKind::Raw && Config.GetPhotoFiles() == PhotoFiles::Jpeg ? PhotoKind::None : kind;
}

SidecarName ConfiguredSidecarName()
{
    return Config.GetSidecarKeepsExtension() ? SidecarName::WithExtension : SidecarName::WithoutExtension;
}

// A JPEG gets its tagged copy, a RAW photo its unchanged copy and a sidecar.
Reason WriteCopy(LPCWSTR path, LPCWSTR destination, const GpsFix& fix, UtcMillis savedAt)
{
    if (KindOf(path) == PhotoKind::Raw)
        return WriteRawCopy(path, destination, fix, savedAt, ConfiguredSidecarName());
    return GeotagWriter.Write(path, destination, fix) == 1 ? Reason() : GeotagWriter.GetFailure();
}

// "gps info written to NAME", with the RAW photo's sidecar and how its position was found when not
// live; the table's row also gets the copy and the position.
void AddWrittenLine(LPCWSTR path, LPCWSTR fileName, LPCWSTR destination, const GpsFix& fix, LPCWSTR how)
{
    WCHAR name[kReadableNameCapacity];
    ReadableName(fileName, name);
    WCHAR line[kListLineCapacity];
    StringCchPrintfW(line, kListLineCapacity, u"gps info written to %s", static_cast<LPCWSTR>(name));
    WCHAR sidecar[MAX_PATH];
    if (KindOf(path) == PhotoKind::Raw && SidecarPathOf(fileName, ConfiguredSidecarName(), sidecar, MAX_PATH)) {
        WCHAR sidecarName[kReadableNameCapacity];
        ReadableName(sidecar, sidecarName);
        WCHAR part[kListLineCapacity];
        StringCchPrintfW(part, kListLineCapacity, u" (sidecar %s)", static_cast<LPCWSTR>(sidecarName));
        StringCchCatW(line, kListLineCapacity, part);
    }
    if (how != nullptr) {
        StringCchCatW(line, kListLineCapacity, u" ");
        StringCchCatW(line, kListLineCapacity, how);
    }
    AddResult(ResultLine{Outcome::Tagged, line, name, destination, &fix});
}

void SayIfDestinationGone(Capture& capture)
{
    BY_HANDLE_FILE_INFORMATION info;
    if (platform::GetFileInformationByPath(Config.GetDestinationDir(), &info) &&
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return;
    if (capture.FirstToSayDestinationGone(Config.GetDestinationDir()))
        AddResultLine(u"destination dir %s does not exist", Config.GetDestinationDir(), Outcome::Note);
}

// A photo closed, on its way to a tagged copy: its moment is its last write on the receiver's clock.
// The longest path the watch reports, terminator included.
constexpr std::size_t kReportedPathCapacity = 512;

struct WaitingPhoto {
    WCHAR path[kReportedPathCapacity];
    UtcMillis moment;
    bool noFixSaid; // its no-fix line is listed; it waits for the fixes after the gap
};

// Photos whose moment the reader has not read up to yet, or that lie in a gap that the next fix may
// close. UI thread only.
constexpr std::size_t kWaitingCapacity = 4096;
std::vector<WaitingPhoto> Waiting;
MatchLimits LateLimits;

UtcMillis MillisOf(const struct timespec& time)
{
    return static_cast<UtcMillis>(time.tv_sec) * kMillisPerSecond + time.tv_nsec / 1000000;
}

constexpr WCHAR kKeptHow[] = u"once the destination took files again";

enum class Written { Yes, Refused, Failed };

// The copy of path in the destination folder (its path into destination), tagged with fix; the
// moment, when the fixes had one, dates a RAW photo's sidecar. Two folder texts may name one folder:
// the writer refuses to overwrite the photo it reads.
Reason WriteCopyOf(LPCWSTR path, const GpsFix& fix, UtcMillis moment, WCHAR (&destination)[MAX_PATH])
{
    if (!MakeDestinationPath(path, destination)) {
        Log(u"destination path too long : %s\n", destination);
        return Reason(u"destination path too long");
    }
    Log(u"destination file name = %s\n", destination);
    return WriteCopy(path, destination, fix, moment);
}

// Writes the tagged copy of the photo at path with fix and adds its line; a fix of the receiver's
// clock (moment not 0) gives the track the camera's offset. how says where a position that was not
// the fix current at the photo's moment came from ("from the track (41 s without a fix)"). A photo
// the destination refuses for now is kept with its fix, to be written when it takes files again; a
// kept one (how kKeptHow) that is still refused gets no second line.
Written WriteTagged(Capture& capture, LPCWSTR path, const GpsFix& fix, UtcMillis moment, LPCWSTR how)
{
    const bool wasKept = how == kKeptHow;
    const LPCWSTR fileName = path + FileNameIndex(path);
    WCHAR destination[MAX_PATH];
    if (const Reason failure = WriteCopyOf(path, fix, moment, destination); failure.Failed()) {
        const bool passing = DestinationRefusalPasses(failure);
        if (wasKept && passing)
            return Written::Refused;
        AddFailureLine(fileName, failure);
        SayIfDestinationGone(capture);
        return passing && capture.Kept().Keep(path, fix, moment) ? Written::Refused : Written::Failed;
    }
    AddWrittenLine(path, fileName, destination, fix, how);
    ForgetNoFix(path);
    capture.DestinationWritten();
    // A kept one leaves the record in TagKeptPhotos.
    if (!wasKept)
        capture.Kept().Forget(path);
    TrackLines trackLines;
    TrackPhoto(path, fileName, moment, &trackLines);
    for (int i = 0; i < trackLines.count; ++i)
        AddListLine(trackLines.line[i]);
    return Written::Yes;
}

// Writes the kept photos, oldest first, until the destination refuses one again.
void TagKeptPhotos(Capture& capture)
{
    KeptPhotos& kept = capture.Kept();
    while (!kept.Empty()) {
        const KeptPhoto photo = kept.Oldest();
        if (WriteTagged(capture, photo.path.c_str(), photo.fix, photo.savedAt, kKeptHow) == Written::Refused)
            return;
        kept.DropOldest();
    }
}

// A track point of a recorded fix; false when its texts are no position.
bool PointOf(const FixEntry& entry, TrackPoint* point)
{
    *point = TrackPoint{entry.moment, 0, 0, 0, entry.fix.HasAltitude(), 0};
    point->elevation = point->hasElevation ? std::atof(entry.fix.GetAltitude()) : 0.0;
    return DegreesFromNmea(entry.fix.GetLatitude(), entry.fix.GetLatitudeRef(), false, &point->latitude) &&
           DegreesFromNmea(entry.fix.GetLongitude(), entry.fix.GetLongitudeRef(), true, &point->longitude);
}

// Tags the photo when the fixes read so far tell where it was; true when it needs to wait no
// longer. With final (the capture ends) no more fixes come.
bool Settle(Capture& capture, WaitingPhoto& photo, bool final)
{
    FixEntry before{};
    FixEntry after{};
    bool hasBefore = false;
    bool hasAfter = false;
    WaitForSingleObject(FixLock, INFINITE);
    const UtcMillis now = RecentFixes.ReceiverTime(FileClockNow());
    const FixAtMoment at = RecentFixes.FixAt(photo.moment, now, final);
    if (at.kind == MomentFix::NoFix)
        RecentFixes.FixesAround(photo.moment, &before, &hasBefore, &after, &hasAfter);
    ReleaseMutex(FixLock);

    if (at.kind == MomentFix::NotYet)
        return false;
    if (at.kind == MomentFix::Fix) {
        WriteTagged(capture, photo.path, at.entry.fix, at.entry.timed ? photo.moment : 0, nullptr);
        return true;
    }
    if (!photo.noFixSaid) {
        AddResultLine(u"photo %s taken, but no gps fix available", photo.path + FileNameIndex(photo.path), Outcome::NoFix);
        photo.noFixSaid = true;
        NoteNoFix(photo.path);
    }
    if (!hasBefore || photo.moment - before.moment > LateLimits.maxGap)
        return true;
    if (!hasAfter)
        return final || now - photo.moment > LateLimits.maxGap;
    TrackPoint points[2];
    if (!PointOf(before, &points[0]) || !PointOf(after, &points[1]))
        return true;
    const Match match = MatchMoment(points, 2, photo.moment, LateLimits);
    if (match.kind != MatchKind::Interpolated && match.kind != MatchKind::Nearest)
        return true;
    GpsFix fix{};
    FixFromPoint(match.position, &fix);
    Log(u"%s placed from the fixes around it\n", photo.path);
    WCHAR how[kListLineCapacity];
    StringCchPrintfW(how, kListLineCapacity, u"from the track (%lld s without a fix)",
                     (after.moment - before.moment) / kMillisPerSecond);
    WriteTagged(capture, photo.path, fix, before.timed && after.timed ? photo.moment : 0, how);
    return true;
}

// A photo closed at modified (the system clock): tagged at once when the fixes tell where it was then,
// else it waits.
void PhotoClosed(Capture& capture, LPCWSTR path, const struct timespec& modified)
{
    TagKeptPhotos(capture);
    WaitingPhoto photo{};
    StringCchCopyW(photo.path, kReportedPathCapacity, path);
    WaitForSingleObject(FixLock, INFINITE);
    photo.moment = RecentFixes.ReceiverTime(MillisOf(modified));
    ReleaseMutex(FixLock);
    // A later close of a photo still waiting replaces it: the copy is of the photo as last written.
    std::erase_if(Waiting, [path](const WaitingPhoto& waiting) { return lstrcmpW(waiting.path, path) == 0; });
    if (Settle(capture, photo, false))
        return;
    if (Waiting.size() == kWaitingCapacity) {
        Settle(capture, Waiting.front(), true);
        Waiting.erase(Waiting.begin());
    }
    Waiting.push_back(photo);
}

// Something named like a photo that is no regular file (a FIFO, a device, a folder, a link to one of
// these) is never read: it gets its line when it appears.
void OnFileCreated(LPCWSTR path)
{
    Log(u"new file created : %s\n", path);
    if (!IsPhotoName(path)) {
        Log(u"file extension is not jpg, ignore this file");
        return;
    }
    char narrow[platform::kBytePathCapacity];
    struct stat info;
    if (platform::WideToPath(path, narrow, sizeof narrow) && stat(narrow, &info) == 0 && !S_ISREG(info.st_mode))
        AddFailureLine(path + FileNameIndex(path), Reason(refusal::kNotRegular));
}

// Each close after writing tags the photo again, so that the copy matches the source as it was at its
// last close; a photo that was there before capturing started and has not changed is left alone.
void OnFileUpdated(Capture& capture, LPCWSTR path)
{
    Log(u"file update : %s\n", path);
    Log(u"source file name = %s", path + FileNameIndex(path));
    char narrow[platform::kBytePathCapacity];
    struct stat info;
    if (!IsPhotoName(path) || !platform::WideToPath(path, narrow, sizeof narrow))
        return;
    // A photo gone by now gets its failure line from the writer, at the moment it went.
    const bool there = stat(narrow, &info) == 0;
    if (there && (!S_ISREG(info.st_mode) || !NotBefore(info.st_ctim, capture.StartedAt())))
        return;
    struct timespec modified = info.st_mtim;
    if (!there)
        clock_gettime(CLOCK_REALTIME, &modified);
    PhotoClosed(capture, path, modified);
}

// Each photo in folder changed since since whose tagged copy is missing or older than the photo, as
// visit(path, name, stat); something named like a photo that is no regular file gets its line.
template <typename Visit>
void ForEachUntaggedPhoto(LPCWSTR folder, const struct timespec& since, Visit visit)
{
    WCHAR pattern[MAX_PATH];
    if (StringCchCopyW(pattern, MAX_PATH, folder) != 0 || StringCchCatW(pattern, MAX_PATH, u"/*") != 0)
        return;
    WIN32_FIND_DATAW found;
    const HANDLE find = FindFirstFileW(pattern, &found);
    if (find == INVALID_HANDLE_VALUE)
        return;
    do {
        WCHAR path[MAX_PATH];
        WCHAR destination[MAX_PATH];
        char narrow[platform::kBytePathCapacity];
        char narrowDestination[platform::kBytePathCapacity];
        struct stat source;
        struct stat copy;
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ||
            StringCchPrintfW(path, MAX_PATH, u"%s/%s", folder, found.cFileName) < 0 || !IsPhotoName(path) ||
            !platform::WideToPath(path, narrow, sizeof narrow) || stat(narrow, &source) != 0 ||
            !NotBefore(source.st_ctim, since))
            continue;
        const bool tagged = MakeDestinationPath(path, destination) &&
                            platform::WideToPath(destination, narrowDestination, sizeof narrowDestination) &&
                            lstat(narrowDestination, &copy) == 0 && NotBefore(copy.st_mtim, since) &&
                            NotBefore(copy.st_mtim, source.st_mtim);
        if (!S_ISREG(source.st_mode))
            AddFailureLine(found.cFileName, Reason(refusal::kNotRegular));
        else if (!tagged)
            visit(path, source);
    } while (FindNextFileW(find, &found));
    FindClose(find);
}

// The kernel dropped notifications: every photo of this capture in the source folder whose tagged copy
// is missing or older than the photo is tagged now.
void OnChangesLost(Capture& capture, LPCWSTR folder)
{
    AddListLine(u"some changes were not reported, looking at the source folder again");
    ForEachUntaggedPhoto(folder, capture.StartedAt(),
                         [&capture](LPCWSTR path, const struct stat& source) { PhotoClosed(capture, path, source.st_mtim); });
}

// The newest track in the tracks folder, the one of the capture that did not end; false when there
// is none that reads.
bool ReadNewestTrack(GpxTrack* track)
{
    char folder[GpxWriter::kPathCapacity];
    if (!TracksFolder(folder, sizeof folder))
        return false;
    DIR* tracks = opendir(folder);
    if (tracks == nullptr)
        return false;
    char newest[NAME_MAX + 1] = {};
    while (const dirent* entry = readdir(tracks)) {
        const std::size_t length = std::strlen(entry->d_name);
        if (length > 4 && std::strcmp(entry->d_name + length - 4, ".gpx") == 0 && std::strcmp(entry->d_name, newest) > 0)
            std::snprintf(newest, sizeof newest, "%s", entry->d_name);
    }
    closedir(tracks);
    char path[GpxWriter::kPathCapacity + NAME_MAX + 2];
    std::snprintf(path, sizeof path, "%s/%s", folder, newest);
    return newest[0] != 0 && !ReadTaggingTrack(path, track).Failed();
}

// The source folder went while capturing: said once, and capturing stops as with Stop, since no
// photo can arrive any more.
void OnSourceGone(Capture& capture, HWND window, LPCWSTR folder)
{
    AddResultLine(u"source dir %s removed, capturing stopped", folder, Outcome::Note);
    capture.Stop(window);
}

} // namespace

LRESULT OnFileChangeInfo(Capture& capture, HWND window, LPARAM notification)
{
    Log(u"file change detected\n");
    auto* change = reinterpret_cast<FILECHANGENOTIFY*>(notification);
    if (change == nullptr) {
        Log(u"get an empty notification\n");
        SHChangeNotifyFree(nullptr);
        return 0;
    }
    const LPCWSTR path = reinterpret_cast<LPCWSTR>(change->fci.dwItem1);
    if (change->fci.wEventId == SHCNE_CREATE)
        OnFileCreated(path);
    else if (change->fci.wEventId == SHCNE_UPDATEITEM)
        OnFileUpdated(capture, path);
    else if (change->fci.wEventId == SHCNE_UPDATEDIR)
        OnChangesLost(capture, path);
    else if (change->fci.wEventId == SHCNE_RMDIR)
        OnSourceGone(capture, window, path);
    SHChangeNotifyFree(change);
    return 0;
}

void OnFixesChanged(Capture& capture)
{
    capture.SeenNow();
    std::erase_if(Waiting, [&capture](WaitingPhoto& photo) { return Settle(capture, photo, false); });
}

void SettleWaitingPhotos(Capture& capture)
{
    for (WaitingPhoto& photo : Waiting)
        Settle(capture, photo, true);
    Waiting.clear();
}

void TagPhotosSavedWhileDown(Capture& capture, LPCWSTR folder, const struct timespec& since)
{
    GpxTrack track;
    const bool hasTrack = ReadNewestTrack(&track);
    ForEachUntaggedPhoto(folder, since, [&](LPCWSTR path, const struct stat& source) {
        // Nothing read the receiver meanwhile: the system clock is the only one.
        const UtcMillis moment = MillisOf(source.st_mtim);
        const Match match = hasTrack ? MatchMoment(track.points.data(), track.points.size(), moment, LateLimits)
                                     : Match{MatchKind::NoPoints, {}, 0};
        if (Placed(match)) {
            GpsFix fix{};
            FixFromPoint(match.position, &fix);
            WriteTagged(capture, path, fix, 0, u"from the track (saved while Korvalo was not running)");
        } else {
            AddResultLine(u"photo %s taken while Korvalo was not running, but no gps fix available", path + FileNameIndex(path),
                          Outcome::NoFix);
            NoteNoFix(path);
        }
    });
}

std::vector<std::u16string> PhotosWithoutFix()
{
    return NoFixPaths;
}

bool WriteTaggedCopy(LPCWSTR path, const GpsFix& fix, UtcMillis fixTime, LPCWSTR how)
{
    const LPCWSTR fileName = path + FileNameIndex(path);
    WCHAR destination[MAX_PATH];
    if (const Reason failure = WriteCopyOf(path, fix, fixTime, destination); failure.Failed()) {
        AddFailureLine(fileName, failure);
        return false;
    }
    AddWrittenLine(path, fileName, destination, fix, how);
    ForgetNoFix(path);
    return true;
}

void SetLateTaggingLimits(const MatchLimits& limits)
{
    LateLimits = limits;
}

LRESULT OnCaptureTimer(Capture& capture, WPARAM timer)
{
    if (timer == Capture::kRetryTimer) {
        TagKeptPhotos(capture);
        // What a burst of photos took and freed goes back to the system, not kept for weeks.
        platform::GiveBackFreedMemory();
    }
    else if (timer == Capture::kLeftoverTimer)
        capture.RemoveLeftovers();
    return 0;
}

bool IsPhotoName(LPCWSTR path)
{
    return KindOf(path) != PhotoKind::None;
}

int FileNameIndex(LPCWSTR path)
{
    for (int i = lstrlenW(path) - 1; i >= 0; --i) {
        if (path[i] == u'/')
            return i + 1;
    }
    return 0;
}

int MakeDestinationPath(LPCWSTR sourcePath, LPWSTR destination)
{
    bool fits = StringCchCopyW(destination, MAX_PATH, Config.GetDestinationDir()) == 0;
    const int length = lstrlenW(destination);
    if (fits && (length == 0 || destination[length - 1] != u'/'))
        fits = StringCchCatW(destination, MAX_PATH, u"/") == 0;
    if (fits)
        fits = StringCchCatW(destination, MAX_PATH, sourcePath + FileNameIndex(sourcePath)) == 0;
    return fits ? 1 : 0;
}
