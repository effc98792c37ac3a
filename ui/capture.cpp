// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/capture.h"

#include "geotag/leftover_copies.h"
#include "gps/gps_reader.h"
#include "platform/extensions.h"
#include "platform/shell.h"
#include "report/log.h"
#include "settings/app_config.h"
#include "track/capture_track.h"
#include "ui/result_list.h"
#include "ui/capture_watcher.h"

#include <cstdio>
#include <cstring>

namespace {

// The source folder as watched (MAX_PATH units): one trailing slash less, the root as it is.
void WatchedFolder(LPWSTR folder)
{
    StringCchCopyW(folder, MAX_PATH, Config.GetSourceDir());
    const int length = lstrlenW(folder);
    if (length > 1 && folder[length - 1] == u'/')
        folder[length - 1] = 0;
}

// $XDG_DATA_HOME/korvalo/tracks/running, beside the tracks it may need.
bool RunningRecordPath(char* path, std::size_t capacity)
{
    char folder[platform::kBytePathCapacity];
    if (!TracksFolder(folder, sizeof folder))
        return false;
    const int length = std::snprintf(path, capacity, "%s/running", folder);
    // snprintf returns the length the whole text needs, so a length equal to capacity already
    // means a cut path.
    return length > 0 && static_cast<std::size_t>(length) < capacity;
}

// The record of the capture of folder, last seen at seen (the file system's clock); written whole
// or not at all.
void WriteRunningRecord(LPCWSTR folder, const timespec& seen)
{
    char path[platform::kBytePathCapacity];
    char partial[platform::kBytePathCapacity + 8];
    char narrowFolder[platform::kBytePathCapacity];
    WCHAR tracks[MAX_PATH];
    char tracksNarrow[platform::kBytePathCapacity];
    if (!RunningRecordPath(path, sizeof path) || !platform::WideToPath(folder, narrowFolder, sizeof narrowFolder) ||
        !TracksFolder(tracksNarrow, sizeof tracksNarrow) || !platform::Utf8ToWide(tracksNarrow, tracks, MAX_PATH))
        return;
    SHCreateDirectoryExW(nullptr, tracks, nullptr);
    // The text goes to a second file in the same folder, and the rename puts it in place of the
    // old record in one step. If writing fails, the old record stays.
    std::snprintf(partial, sizeof partial, "%s.new", path);
    FILE* record = std::fopen(partial, "w");
    if (record == nullptr)
        return;
    const bool written = std::fprintf(record, "%lld %ld\n%s\n", static_cast<long long>(seen.tv_sec), seen.tv_nsec,
                                      narrowFolder) > 0;
    // Buffered text may reach the disk only at fclose, so its result counts as much as that of
    // fprintf.
    if (std::fclose(record) == 0 && written)
        std::rename(partial, path);
}

// The record a capture that did not end left, when it was of folder: the last moment it saw.
bool ReadRunningRecord(LPCWSTR folder, timespec* seen)
{
    char path[platform::kBytePathCapacity];
    char narrowFolder[platform::kBytePathCapacity];
    if (!RunningRecordPath(path, sizeof path) || !platform::WideToPath(folder, narrowFolder, sizeof narrowFolder))
        return false;
    FILE* record = std::fopen(path, "r");
    if (record == nullptr)
        return false;
    long long seconds = 0;
    long nanoseconds = 0;
    char recorded[platform::kBytePathCapacity + 2];
    const bool read = std::fscanf(record, "%lld %ld\n", &seconds, &nanoseconds) == 2 &&
                      std::fgets(recorded, sizeof recorded, record) != nullptr;
    std::fclose(record);
    if (!read)
        return false;
    // fgets keeps the newline, which would make the comparison with the folder fail.
    recorded[std::strcspn(recorded, "\n")] = 0;
    seen->tv_sec = static_cast<time_t>(seconds);
    seen->tv_nsec = nanoseconds;
    // seen is filled even when the record names another folder, so it means something to the
    // caller only when this returns true.
    return std::strcmp(recorded, narrowFolder) == 0;
}

void RemoveRunningRecord()
{
    char path[platform::kBytePathCapacity];
    if (RunningRecordPath(path, sizeof path))
        std::remove(path);
}

} // namespace

Reason Capture::Start(HWND window)
{
    // The watch comes first: a folder that cannot be watched must not look like capturing.
    WatchedFolder(watched);
    const LPWSTR folder = watched;
    // Taken before the watch is registered, so that a photo closed right afterwards does not count
    // as older than the capture; OnFileUpdated leaves older ones alone.
    clock_gettime(CLOCK_REALTIME_COARSE, &startedAt);
    // These are the four events OnFileChangeInfo handles; FALSE keeps the watch to the folder
    // itself, without its subfolders.
    SHCHANGENOTIFYENTRY entry{
        static_cast<DWORD>(SHCNE_CREATE | SHCNE_UPDATEITEM | SHCNE_UPDATEDIR | SHCNE_RMDIR), folder, FALSE};
    if (!SHChangeNotifyRegister(window, &entry)) {
        // Read before Log runs, since calls made there could replace the last error.
        const DWORD code = GetLastError();
        Log(u"notification registration failed");
        // The platform's own refusals (a name it cannot convert, say) have no errno.
        const int error = platform::ErrnoOf(code);
        return error != 0 ? Reason(u"can't watch source dir", error) : Reason::FromSystemCode(u"can't watch source dir", code);
    }
    Log(u"notification registered");
    destinationGoneSaid[0] = 0;
    kept.Clear();
    RemoveLeftovers();
    SetTimer(window, kRetryTimer, kRetryMs, nullptr);
    SetTimer(window, kLeftoverTimer, kLeftoverMs, nullptr);
    timespec downSince{};
    // The old record has to be read before WriteRunningRecord puts this capture's in its place, or
    // the moment the last capture broke off would be lost.
    const bool wasDown = ReadRunningRecord(folder, &downSince);
    recordedAt = startedAt;
    WriteRunningRecord(folder, startedAt);

    StartTrack();
    // Set before any photo is matched: TagPhotosSavedWhileDown below and the waiting photos both
    // use these limits. A gap of 60 seconds becomes 60000.
    SetLateTaggingLimits(MatchLimits{static_cast<UtcMillis>(Config.GetMaxGapSeconds()) * kMillisPerSecond});
    // Set before the thread exists, because false is how the reader is asked to end and a thread
    // that ran first could find it so.
    ReaderRunning = true;
    const HANDLE reader = CreateThread(nullptr, 0, GpsReader, nullptr, 0, nullptr);
    if (reader == nullptr) {
        const DWORD error = GetLastError();
        Log(u"reader thread creation failed : %lu\n", error);
        // Undoes the watch, timers, track and record. readerAlive is still false, so State stays
        // Idle and no WM_GPS_STOPPED is waited for.
        EndWatchAndTrack(window);
        return Reason::FromSystemCode(u"can't start the receiver's reader", error);
    }
    // Nobody waits for the reader: its handle is not needed.
    CloseHandle(reader);
    readerAlive = true;
    // Comes last, as tagging these photos needs the limits and adds to the track begun above.
    if (wasDown)
        TagPhotosSavedWhileDown(*this, folder, downSince);
    return Reason();
}

void Capture::SeenNow()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME_COARSE, &now);
    // The nanosecond part may be negative and still adds up: from 10.9 s to 16.1 s is 6000 - 800 =
    // 5200 ms, enough for a new record.
    const long long sinceRecorded = (now.tv_sec - recordedAt.tv_sec) * 1000LL + (now.tv_nsec - recordedAt.tv_nsec) / 1000000;
    if (State() != CaptureState::Running || sinceRecorded < kSeenEveryMs)
        return;
    recordedAt = now;
    // The folder watched, though the settings may name another since.
    WriteRunningRecord(watched, now);
}

void Capture::Stop(HWND window)
{
    // A second Stop while the reader is still ending does nothing.
    if (State() == CaptureState::Running)
        EndWatchAndTrack(window);
}

void Capture::End(HWND window)
{
    // Runs whatever the state: a reader that ended by itself had no Stop before it, so the
    // teardown must happen here. After a Stop it goes through the same steps again.
    EndWatchAndTrack(window);
    readerAlive = false;
}

CaptureState Capture::State() const
{
    if (!readerAlive)
        return CaptureState::Idle;
    return ReaderRunning ? CaptureState::Running : CaptureState::Stopping;
}

bool Capture::FirstToSayDestinationGone(LPCWSTR folder)
{
    // Only the last folder said is remembered: for A, A, B, A the answers are true, false, true,
    // true.
    if (lstrcmpW(destinationGoneSaid, folder) == 0)
        return false;
    StringCchCopyW(destinationGoneSaid, MAX_PATH, folder);
    return true;
}

void Capture::RemoveLeftovers()
{
    const int removed = RemoveLeftoverCopies(Config.GetDestinationDir());
    if (removed == 0)
        return;
    WCHAR line[kListLineCapacity];
    StringCchPrintfW(line, kListLineCapacity, u"removed %d unfinished copies left in %s", removed,
                     Config.GetDestinationDir());
    AddListLine(line);
}

void Capture::EndWatchAndTrack(HWND window)
{
    SHChangeNotifyDeregister(window);
    KillTimer(window, kRetryTimer);
    KillTimer(window, kLeftoverTimer);
    ReaderRunning = false;
    // Must come before EndTrack: photos settled here may still be tagged, and WriteTagged hands
    // each one it writes to TrackPhoto.
    SettleWaitingPhotos(*this);
    EndTrack();
    // Removed last, so that a program killed while settling still leaves the record, and the next
    // Start looks for the photos not yet tagged.
    RemoveRunningRecord();
}
