#include "ui/capture_watcher.h"

#include "ui/main_window.h"
#include "geotag/exif_gps_writer.h"
#include "gps/gps_fix.h"
#include "gps/gps_reader.h"
#include "settings/app_config.h"
#include "track/capture_track.h"

WCHAR PendingPhoto[PendingPhotoCapacity] = {};

void AddListLine(LPCWSTR line)
{
    SendMessageW(ResultList, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(line));
    if (ResultLineAdded != nullptr)
        ResultLineAdded(line);
}

namespace {

void AddResultLine(LPCWSTR format, LPCWSTR fileName)
{
    WCHAR line[300];
    StringCchPrintfW(line, 300, format, fileName);
    AddListLine(line);
}

// 1 when the tagged copy was written.
int WritePhoto(LPCWSTR sourcePath, const GpsFix& fix)
{
    WCHAR destination[MAX_PATH];
    if (!MakeDestinationPath(sourcePath, destination)) {
        Config.Log(u"destination path too long : %s\n", destination);
        return 0;
    }
    Config.Log(u"destination file name = %s\n", destination);
    // Two folder texts may name one folder; the writer refuses to overwrite the photo it reads.
    return GeotagWriter.Write(sourcePath, destination, fix);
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

void OnFileCreated(LPCWSTR path)
{
    Config.Log(u"new file created : %s\n", path);
    StringCchCopyW(PendingPhoto, PendingPhotoCapacity, path);
    const int length = lstrlenW(PendingPhoto);
    if (length < 3 || _wcsicmp(PendingPhoto + length - 3, u"JPG") != 0) {
        PendingPhoto[0] = 0;
        Config.Log(u"file extension is not jpg, ignore this file");
    }
}

void OnFileUpdated(LPCWSTR path)
{
    const LPCWSTR fileName = path + FileNameIndex(path);
    Config.Log(u"file update : %s\n", path);
    Config.Log(u"source file name = %s", fileName);
    if (PendingPhoto[0] == 0 || lstrcmpW(path, PendingPhoto) != 0)
        return;

    WaitForSingleObject(FixLock, INFINITE);
    if (!FixValid) {
        ReleaseMutex(FixLock);
        AddResultLine(u"photo %s taken, but no gps fix available", fileName);
        return;
    }
    const GpsFix fix = CurrentFix;
    const UtcMillis savedAt = CurrentFixTime;
    ReleaseMutex(FixLock);

    const int written = WritePhoto(path, fix);
    AddResultLine(written == 1 ? u"gps info written to %s" : u"fail to write gps info to %s", fileName);
    PendingPhoto[0] = 0;
    if (written == 1)
        DestinationGoneSaid[0] = 0;
    else
        SayIfDestinationGone();
    WCHAR trackLine[TrackLineCapacity];
    if (written == 1 && TrackPhoto(path, fileName, savedAt, trackLine))
        AddListLine(trackLine);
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
    SHCHANGENOTIFYENTRY entry{static_cast<DWORD>(SHCNE_CREATE | SHCNE_UPDATEITEM | SHCNE_RMDIR), folder, FALSE};
    if (!SHChangeNotifyRegister(window, &entry)) {
        Config.Log(u"notification registration failed");
        return 0;
    }
    Config.Log(u"notification registered");
    DestinationGoneSaid[0] = 0;

    StartTrack();
    ReaderRunning = true;
    const HANDLE reader = CreateThread(nullptr, 0, GpsReader, nullptr, 0, nullptr);
    if (reader == nullptr) {
        Config.Log(u"reader thread creation failed : %lu\n", GetLastError());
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
    Config.Log(u"file change detected\n");
    auto* change = reinterpret_cast<FILECHANGENOTIFY*>(notification);
    if (change == nullptr) {
        Config.Log(u"get an empty notification\n");
        SHChangeNotifyFree(nullptr);
        return 0;
    }
    const LPCWSTR path = reinterpret_cast<LPCWSTR>(change->fci.dwItem1);
    if (change->fci.wEventId == SHCNE_CREATE)
        OnFileCreated(path);
    else if (change->fci.wEventId == SHCNE_UPDATEITEM)
        OnFileUpdated(path);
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
