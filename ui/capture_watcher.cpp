#include "ui/capture_watcher.h"

#include <ctime>

#include <sys/stat.h>

#include "ui/main_window.h"
#include "geotag/exif_gps_writer.h"
#include "gps/gps_fix.h"
#include "gps/gps_reader.h"
#include "settings/app_config.h"
#include "track/capture_track.h"
#include "report/log.h"

// The newest line is the one in view.
void AddListLine(LPCWSTR line)
{
    const LRESULT index = SendMessageW(ResultList, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(line));
    if (index >= 0)
        SendMessageW(ResultList, LB_SETTOPINDEX, static_cast<WPARAM>(index), 0);
    if (ResultLineAdded != nullptr)
        ResultLineAdded(line);
}

namespace {

// A file name of 255 bytes none of which is UTF-8, shown as \xNN each.
constexpr int kReadableName = 4 * 255 + 1;
// A readable file name and the longest reason fit.
constexpr int kLineCapacity = kReadableName + 100;
// As large as the one the platform converts a path into.
constexpr std::size_t kNarrowPath = 4 * MAX_PATH;

// When capturing started, on the clock the file system stamps files with: a photo whose inode
// changed since (written, or moved in) belongs to this capture.
struct timespec CaptureStart = {};

bool NotBefore(const struct timespec& time, const struct timespec& start)
{
    return time.tv_sec > start.tv_sec || (time.tv_sec == start.tv_sec && time.tv_nsec >= start.tv_nsec);
}

// The name with each byte that is not UTF-8 (a unit U+DC80 to U+DCFF, see PathToWide) as \xNN.
void ReadableName(LPCWSTR name, LPWSTR readable)
{
    int at = 0;
    for (; *name != 0 && at + 4 < kReadableName; ++name) {
        if (*name >= 0xDC80 && *name <= 0xDCFF) {
            StringCchPrintfW(readable + at, static_cast<std::size_t>(kReadableName - at), u"\\x%02X", *name - 0xDC00);
            at += 4;
        } else {
            readable[at++] = *name;
        }
    }
    readable[at] = 0;
}

void AddResultLine(kernel::Format<LPCWSTR> format, LPCWSTR fileName)
{
    WCHAR name[kReadableName];
    ReadableName(fileName, name);
    WCHAR line[kLineCapacity];
    StringCchPrintfW(line, kLineCapacity, format, name);
    AddListLine(line);
}

void AddFailureLine(LPCWSTR fileName, LPCWSTR reason)
{
    WCHAR name[kReadableName];
    ReadableName(fileName, name);
    WCHAR line[kLineCapacity];
    StringCchPrintfW(line, kLineCapacity, u"fail to write gps info to %s: %s", name, reason);
    AddListLine(line);
}

bool IsPhotoName(LPCWSTR path)
{
    const int length = lstrlenW(path);
    return length >= 3 && _wcsicmp(path + length - 3, u"JPG") == 0;
}

// A destination folder that went is said once, not with every photo that then fails; a photo
// written again, the next Start or another destination lets it be said anew.
WCHAR DestinationGoneSaid[MAX_PATH] = {};

void SayIfDestinationGone()
{
    BY_HANDLE_FILE_INFORMATION info;
    if (lstrcmpW(DestinationGoneSaid, Config.GetDestinationDir()) == 0 ||
        (GetFileInformationByPathW(Config.GetDestinationDir(), &info) &&
         (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0))
        return;
    StringCchCopyW(DestinationGoneSaid, MAX_PATH, Config.GetDestinationDir());
    AddResultLine(u"destination dir %s does not exist", Config.GetDestinationDir());
}

// Writes the tagged copy of the photo at path with the fix of this moment and adds its line.
void TagPhoto(LPCWSTR path)
{
    const LPCWSTR fileName = path + FileNameIndex(path);
    WaitForSingleObject(FixLock, INFINITE);
    if (!FixValid) {
        ReleaseMutex(FixLock);
        AddResultLine(u"photo %s taken, but no gps fix available", fileName);
        return;
    }
    const GpsFix fix = CurrentFix;
    const UtcMillis savedAt = CurrentFixTime;
    ReleaseMutex(FixLock);

    WCHAR destination[MAX_PATH];
    if (!MakeDestinationPath(path, destination)) {
        Log(u"destination path too long : %s\n", destination);
        AddFailureLine(fileName, u"destination path too long");
        return;
    }
    Log(u"destination file name = %s\n", destination);
    // Two folder texts may name one folder; the writer refuses to overwrite the photo it reads.
    if (GeotagWriter.Write(path, destination, fix) == 1) {
        AddResultLine(u"gps info written to %s", fileName);
        DestinationGoneSaid[0] = 0;
        WCHAR trackLine[TrackLineCapacity];
        if (TrackPhoto(path, fileName, savedAt, trackLine))
            AddListLine(trackLine);
    } else {
        AddFailureLine(fileName, GeotagWriter.GetFailure().Category());
        SayIfDestinationGone();
    }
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
    char narrow[kNarrowPath];
    struct stat info;
    if (WideToPath(path, narrow, sizeof narrow) && stat(narrow, &info) == 0 && !S_ISREG(info.st_mode))
        AddFailureLine(path + FileNameIndex(path), refusal::kNotRegular);
}

// Each close after writing tags the photo again, so that the copy matches the source as it was at its
// last close; a photo that was there before capturing started and has not changed is left alone.
void OnFileUpdated(LPCWSTR path)
{
    Log(u"file update : %s\n", path);
    Log(u"source file name = %s", path + FileNameIndex(path));
    char narrow[kNarrowPath];
    struct stat info;
    if (!IsPhotoName(path) || !WideToPath(path, narrow, sizeof narrow))
        return;
    // A photo gone by now gets its failure line from the writer.
    const bool there = stat(narrow, &info) == 0;
    if (there && (!S_ISREG(info.st_mode) || !NotBefore(info.st_ctim, CaptureStart)))
        return;
    TagPhoto(path);
}

// The kernel dropped notifications: every photo of this capture in the source folder whose tagged copy
// is missing or older than the photo is tagged now.
void OnChangesLost(LPCWSTR folder)
{
    AddListLine(u"some changes were not reported, looking at the source folder again");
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
        char narrow[kNarrowPath];
        char narrowDestination[kNarrowPath];
        struct stat source;
        struct stat copy;
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ||
            StringCchPrintfW(path, MAX_PATH, u"%s/%s", folder, found.cFileName) < 0 || !IsPhotoName(path) ||
            !WideToPath(path, narrow, sizeof narrow) || stat(narrow, &source) != 0 ||
            !NotBefore(source.st_ctim, CaptureStart))
            continue;
        const bool tagged = MakeDestinationPath(path, destination) &&
                            WideToPath(destination, narrowDestination, sizeof narrowDestination) &&
                            lstat(narrowDestination, &copy) == 0 && NotBefore(copy.st_mtim, CaptureStart) &&
                            NotBefore(copy.st_mtim, source.st_mtim);
        if (!S_ISREG(source.st_mode))
            AddFailureLine(found.cFileName, refusal::kNotRegular);
        else if (!tagged)
            TagPhoto(path);
    } while (FindNextFileW(find, &found));
    FindClose(find);
}

// The source folder went while capturing: said once, and capturing stops as with Stop, since no
// photo can arrive any more.
void OnSourceGone(HWND window, LPCWSTR folder)
{
    AddResultLine(u"source dir %s removed, capturing stopped", folder);
    SHChangeNotifyDeregister(window);
    ReaderRunning = false;
}

} // namespace

int StartCapture(HWND window)
{
    // The watch comes first: a folder that cannot be watched must not look like capturing.
    WCHAR folder[MAX_PATH];
    StringCchCopyW(folder, MAX_PATH, Config.GetSourceDir());
    const int length = lstrlenW(folder);
    if (length > 1 && folder[length - 1] == u'/')
        folder[length - 1] = 0;
    clock_gettime(CLOCK_REALTIME_COARSE, &CaptureStart);
    SHCHANGENOTIFYENTRY entry{
        static_cast<DWORD>(SHCNE_CREATE | SHCNE_UPDATEITEM | SHCNE_UPDATEDIR | SHCNE_RMDIR), folder, FALSE};
    if (!SHChangeNotifyRegister(window, &entry)) {
        Log(u"notification registration failed");
        return 0;
    }
    Log(u"notification registered");
    DestinationGoneSaid[0] = 0;

    StartTrack();
    ReaderRunning = true;
    const HANDLE reader = CreateThread(nullptr, 0, GpsReader, nullptr, 0, nullptr);
    if (reader == nullptr) {
        Log(u"reader thread creation failed : %lu\n", GetLastError());
        ReaderRunning = false;
        // The window goes back to Start the way it does when a reader ends.
        PostMessageW(window, WM_GPS_STOPPED, 0, 0);
        return 1;
    }
    // Nobody waits for the reader: its handle is not needed.
    CloseHandle(reader);
    return 1;
}

LRESULT OnFileChangeInfo(HWND window, LPARAM notification)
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
        OnFileUpdated(path);
    else if (change->fci.wEventId == SHCNE_UPDATEDIR)
        OnChangesLost(path);
    else if (change->fci.wEventId == SHCNE_RMDIR)
        OnSourceGone(window, path);
    SHChangeNotifyFree(change);
    return 0;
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
