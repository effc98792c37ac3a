#include "ui/capture.h"

#include "gps/gps_reader.h"
#include "platform/extensions.h"
#include "platform/shell.h"
#include "report/log.h"
#include "settings/app_config.h"
#include "track/capture_track.h"
#include "ui/capture_watcher.h"

namespace {

// The platform's text for a failure that has a Win32 code and no errno.
Reason Win32Reason(LPCWSTR category, DWORD code)
{
    WCHAR said[Reason::kDetailCapacity];
    FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, said,
                   Reason::kDetailCapacity, nullptr);
    return Reason::Detailed(category, 0, u"%s", said);
}

} // namespace

Reason Capture::Start(HWND window)
{
    // The watch comes first: a folder that cannot be watched must not look like capturing.
    WCHAR folder[MAX_PATH];
    StringCchCopyW(folder, MAX_PATH, Config.GetSourceDir());
    const int length = lstrlenW(folder);
    if (length > 1 && folder[length - 1] == u'/')
        folder[length - 1] = 0;
    clock_gettime(CLOCK_REALTIME_COARSE, &startedAt);
    SHCHANGENOTIFYENTRY entry{
        static_cast<DWORD>(SHCNE_CREATE | SHCNE_UPDATEITEM | SHCNE_UPDATEDIR | SHCNE_RMDIR), folder, FALSE};
    if (!SHChangeNotifyRegister(window, &entry)) {
        const DWORD code = GetLastError();
        Log(u"notification registration failed");
        // The platform's own refusals (a name it cannot convert, say) have no errno.
        const int error = platform::ErrnoOf(code);
        return error != 0 ? Reason(u"can't watch source dir", error) : Win32Reason(u"can't watch source dir", code);
    }
    Log(u"notification registered");
    destinationGoneSaid[0] = 0;

    StartTrack();
    ReaderRunning = true;
    const HANDLE reader = CreateThread(nullptr, 0, GpsReader, nullptr, 0, nullptr);
    if (reader == nullptr) {
        const DWORD error = GetLastError();
        Log(u"reader thread creation failed : %lu\n", error);
        EndWatchAndTrack(window);
        return Win32Reason(u"can't start the receiver's reader", error);
    }
    // Nobody waits for the reader: its handle is not needed.
    CloseHandle(reader);
    readerAlive = true;
    return Reason();
}

void Capture::Stop(HWND window)
{
    if (State() == CaptureState::Running)
        EndWatchAndTrack(window);
}

void Capture::End(HWND window)
{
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
    if (lstrcmpW(destinationGoneSaid, folder) == 0)
        return false;
    StringCchCopyW(destinationGoneSaid, MAX_PATH, folder);
    return true;
}

void Capture::EndWatchAndTrack(HWND window)
{
    SHChangeNotifyDeregister(window);
    ReaderRunning = false;
    SettleWaitingPhotos(*this);
    EndTrack();
}
