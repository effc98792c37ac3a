#include "ui/capture_watcher.h"

#include <sys/stat.h>

#include "platform/extensions.h"
#include "ui/result_list.h"
#include "geotag/exif_gps_writer.h"
#include "geotag/photo_name.h"
#include "geotag/raw_copy.h"
#include "gps/gps_fix.h"
#include "settings/app_config.h"
#include "track/capture_track.h"
#include "report/log.h"

namespace {

// As large as the one the platform converts a path into.
constexpr std::size_t kNarrowPath = 4 * MAX_PATH;

bool NotBefore(const struct timespec& time, const struct timespec& start)
{
    return time.tv_sec > start.tv_sec || (time.tv_sec == start.tv_sec && time.tv_nsec >= start.tv_nsec);
}

// The name with each byte that is not UTF-8 (a unit U+DC80 to U+DCFF, see platform::PathToWide) as \xNN.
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

void AddResultLine(kernel::Format<LPCWSTR> format, LPCWSTR fileName)
{
    WCHAR name[kReadableNameCapacity];
    ReadableName(fileName, name);
    WCHAR line[kListLineCapacity];
    StringCchPrintfW(line, kListLineCapacity, format, name);
    AddListLine(line);
}

void AddFailureLine(LPCWSTR fileName, const Reason& reason)
{
    WCHAR name[kReadableNameCapacity];
    ReadableName(fileName, name);
    WCHAR why[kReasonTextCapacity];
    reason.Describe(why, kReasonTextCapacity);
    WCHAR line[kListLineCapacity];
    StringCchPrintfW(line, kListLineCapacity, u"fail to write gps info to %s: %s", name, why);
    AddListLine(line);
}

PhotoKind KindOf(LPCWSTR path)
{
    const PhotoKind kind = PhotoKindOf(path);
    return kind == PhotoKind::Raw && Config.GetPhotoFiles() == PhotoFiles::Jpeg ? PhotoKind::None : kind;
}

bool IsPhotoName(LPCWSTR path)
{
    return KindOf(path) != PhotoKind::None;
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

void AddWrittenLine(LPCWSTR path, LPCWSTR fileName)
{
    WCHAR sidecar[MAX_PATH];
    if (KindOf(path) != PhotoKind::Raw || !SidecarPathOf(fileName, ConfiguredSidecarName(), sidecar, MAX_PATH)) {
        AddResultLine(u"gps info written to %s", fileName);
        return;
    }
    WCHAR name[kReadableNameCapacity];
    WCHAR sidecarName[kReadableNameCapacity];
    ReadableName(fileName, name);
    ReadableName(sidecar, sidecarName);
    WCHAR line[kListLineCapacity];
    StringCchPrintfW(line, kListLineCapacity, u"gps info written to %s (sidecar %s)", static_cast<LPCWSTR>(name),
                     static_cast<LPCWSTR>(sidecarName));
    AddListLine(line);
}

void SayIfDestinationGone(Capture& capture)
{
    BY_HANDLE_FILE_INFORMATION info;
    if (platform::GetFileInformationByPath(Config.GetDestinationDir(), &info) &&
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return;
    if (capture.FirstToSayDestinationGone(Config.GetDestinationDir()))
        AddResultLine(u"destination dir %s does not exist", Config.GetDestinationDir());
}

// Writes the tagged copy of the photo at path with the fix of this moment and adds its line.
void TagPhoto(Capture& capture, LPCWSTR path)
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
        AddFailureLine(fileName, Reason(u"destination path too long"));
        return;
    }
    Log(u"destination file name = %s\n", destination);
    // Two folder texts may name one folder; the writer refuses to overwrite the photo it reads.
    if (const Reason failure = WriteCopy(path, destination, fix, savedAt); !failure.Failed()) {
        AddWrittenLine(path, fileName);
        capture.DestinationWritten();
        WCHAR trackLine[TrackLineCapacity];
        if (TrackPhoto(path, fileName, savedAt, trackLine))
            AddListLine(trackLine);
    } else {
        AddFailureLine(fileName, failure);
        SayIfDestinationGone(capture);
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
    if (platform::WideToPath(path, narrow, sizeof narrow) && stat(narrow, &info) == 0 && !S_ISREG(info.st_mode))
        AddFailureLine(path + FileNameIndex(path), Reason(refusal::kNotRegular));
}

// Each close after writing tags the photo again, so that the copy matches the source as it was at its
// last close; a photo that was there before capturing started and has not changed is left alone.
void OnFileUpdated(Capture& capture, LPCWSTR path)
{
    Log(u"file update : %s\n", path);
    Log(u"source file name = %s", path + FileNameIndex(path));
    char narrow[kNarrowPath];
    struct stat info;
    if (!IsPhotoName(path) || !platform::WideToPath(path, narrow, sizeof narrow))
        return;
    // A photo gone by now gets its failure line from the writer.
    const bool there = stat(narrow, &info) == 0;
    if (there && (!S_ISREG(info.st_mode) || !NotBefore(info.st_ctim, capture.StartedAt())))
        return;
    TagPhoto(capture, path);
}

// The kernel dropped notifications: every photo of this capture in the source folder whose tagged copy
// is missing or older than the photo is tagged now.
void OnChangesLost(Capture& capture, LPCWSTR folder)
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
            !platform::WideToPath(path, narrow, sizeof narrow) || stat(narrow, &source) != 0 ||
            !NotBefore(source.st_ctim, capture.StartedAt()))
            continue;
        const bool tagged = MakeDestinationPath(path, destination) &&
                            platform::WideToPath(destination, narrowDestination, sizeof narrowDestination) &&
                            lstat(narrowDestination, &copy) == 0 && NotBefore(copy.st_mtim, capture.StartedAt()) &&
                            NotBefore(copy.st_mtim, source.st_mtim);
        if (!S_ISREG(source.st_mode))
            AddFailureLine(found.cFileName, Reason(refusal::kNotRegular));
        else if (!tagged)
            TagPhoto(capture, path);
    } while (FindNextFileW(find, &found));
    FindClose(find);
}

// The source folder went while capturing: said once, and capturing stops as with Stop, since no
// photo can arrive any more.
void OnSourceGone(Capture& capture, HWND window, LPCWSTR folder)
{
    AddResultLine(u"source dir %s removed, capturing stopped", folder);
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
