#include "ui/main_window.h"

#include <cstdint>
#include <cstdio>

#include "platform/extensions.h"
#include "platform/resource_extensions.h"
#include "ui/capture.h"
#include "ui/capture_watcher.h"
#include "ui/result_list.h"
#include "gps/gps_fix.h"
#include "gps/gps_reader.h"
#include "platform/resource.h"
#include "platform/shell.h"
#include "ui/resource_ids.h"
#include "ui/about_dialog.h"
#include "settings/app_config.h"
#include "track/capture_track.h"
#include "ui/settings_dialog.h"
#include "ui/status_text.h"
#include "ui/untagged_at_end.h"
#include "report/log.h"

void (*CaptureEnded)(HWND mainWindow) = nullptr;

namespace {

HINSTANCE Instance = nullptr;
HWND MenuBar = nullptr;
HWND StartStopButton = nullptr;
SHACTIVATEINFO ActivationInfo{};
Capture TheCapture;

constexpr int TitleCapacity = 100;
constexpr int StatusCapacity = 60;

void SetCaption(HWND control, LPCWSTR text)
{
    SendMessageW(control, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text));
}

// The button as the capture stands: Start, Stop, or a greyed Stop while the reader is ending.
void ShowCaptureState()
{
    const CaptureState state = TheCapture.State();
    SetCaption(StartStopButton, state == CaptureState::Idle ? u"Start" : u"Stop");
    EnableWindow(StartStopButton, state == CaptureState::Stopping ? FALSE : TRUE);
}

// Why capturing did not start, and the folder it was to capture from.
void ShowStartFailure(HWND window, const Reason& reason)
{
    WCHAR why[kReasonTextCapacity];
    reason.Describe(why, kReasonTextCapacity);
    WCHAR text[kReasonTextCapacity + MAX_PATH];
    StringCchPrintfW(text, kReasonTextCapacity + MAX_PATH, u"%s\n%s", why, Config.GetSourceDir());
    MessageBoxW(window, text, u"ERROR", MB_OK | MB_ICONERROR);
}

void RunDialog(HWND owner, int templateId, DLGPROC procedure)
{
    DialogBoxIndirectParamW(Instance, platform::LoadDialogTemplate(Instance, MAKEINTRESOURCEW(templateId)), owner, procedure, 0);
}

void PaintNow(HWND window)
{
    PAINTSTRUCT paint;
    const HDC dc = BeginPaint(window, &paint);
    PaintStatusLine(window, dc);
    EndPaint(window, &paint);
}

LRESULT OnCreate(HWND window)
{
    SHMENUBARINFO menuBar{};
    menuBar.cbSize = 36;
    menuBar.hwndParent = window;
    menuBar.dwFlags = SHCMBF_HMENU;
    menuBar.nToolBarId = IDR_MAIN_MENU;
    menuBar.hInstRes = Instance;
    MenuBar = SHCreateMenuBar(&menuBar) ? menuBar.hwndMB : nullptr;

    ActivationInfo = SHACTIVATEINFO{};
    ActivationInfo.cbSize = 12;

    if (Config.Load() == 0)
        RunDialog(window, IDD_SETTINGS, SettingsDialogProc);

    RECT frame;
    GetWindowRect(window, &frame);
    StartStopButton = CreateWindowExW(0, u"button", u"Start", WS_CHILD | WS_VISIBLE, 80, 5, 60, 15, window,
                                      reinterpret_cast<HMENU>(static_cast<std::uintptr_t>(IDC_START_STOP)),
                                      Instance, nullptr);
    CreateResultList(window, Instance, frame);

    FixLock = CreateMutexW(nullptr, FALSE, nullptr);
    if (FixLock == nullptr) {
        Log(u"mutex creation failed");
        return 1;
    }
    return 0;
}

// The reader may still be inside a read: it is not waited for, and a wait it has begun on FixLock
// keeps the mutex alive after the handle is closed.
LRESULT OnDestroy(HWND window)
{
    SayPhotosLeftUntagged(window);
    TheCapture.End(window);
    CloseHandle(FixLock);
    const int exitCode = SaveSettings();
    if (MenuBar != nullptr)
        DestroyWindow(MenuBar);
    MenuBar = nullptr;
    PostQuitMessage(exitCode);
    return 0;
}

LRESULT OnSize(LPARAM lParam)
{
    PlaceResultList(LOWORD(lParam), HIWORD(lParam));
    return 0;
}

LRESULT OnPaint(HWND window)
{
    InvalidateRect(window, nullptr, FALSE);
    PaintNow(window);
    return 0;
}

void OnStartStop(HWND window)
{
    if (TheCapture.State() != CaptureState::Idle) {
        TheCapture.Stop(window);
    } else if (Config.GetSourceDir()[0] == 0 || Config.GetDestinationDir()[0] == 0) {
        // An empty folder is not set: the copies would go to "/" and nothing would be watched.
        RunDialog(window, IDD_SETTINGS, SettingsDialogProc);
    } else if (const Reason failed = TheCapture.Start(window); failed.Failed()) {
        ShowStartFailure(window, failed);
        if (CaptureEnded != nullptr)
            CaptureEnded(window);
    }
    ShowCaptureState();
}

LRESULT OnCommand(HWND window, WPARAM wParam, LPARAM lParam)
{
    switch (LOWORD(wParam)) {
    case IDC_START_STOP:
        OnStartStop(window);
        return 0;
    case IDM_SETTINGS:
        RunDialog(window, IDD_SETTINGS, SettingsDialogProc);
        return 0;
    case IDM_QUIT:
        SendMessageW(window, WM_CLOSE, 0, 0);
        return 0;
    case IDM_ABOUT:
        RunDialog(window, IDD_ABOUT, AboutDialogProc);
        return 0;
    default:
        return DefWindowProcW(window, WM_COMMAND, wParam, lParam);
    }
}

// The reader's word that the receiver went or came back, as a line of the list.
LRESULT OnReceiverNews(WPARAM news)
{
    WCHAR line[ReceiverLineCapacity];
    ReceiverLine(news, line, ReceiverLineCapacity);
    AddListLine(line);
    return 0;
}

// Only the band 25..45 is invalidated, although the status line fills 30..50.
LRESULT OnGpsUpdated(HWND window)
{
    Log(u"gps info updated\n");
    WCHAR trackLine[TrackLineCapacity];
    if (TrackCurrentFix(trackLine))
        AddListLine(trackLine);
    OnFixesChanged(TheCapture);
    RECT band;
    GetClientRect(window, &band);
    band.top = 25;
    band.bottom = 45;
    InvalidateRect(window, &band, FALSE);
    PaintNow(window);
    return 0;
}

// A source folder that went stops the capture.
LRESULT OnWatchedChange(HWND window, LPARAM notification)
{
    const CaptureState before = TheCapture.State();
    const LRESULT result = OnFileChangeInfo(TheCapture, window, notification);
    if (TheCapture.State() != before)
        ShowCaptureState();
    return result;
}

LRESULT OnGpsStopped(HWND window)
{
    TheCapture.End(window);
    ShowCaptureState();
    if (CaptureEnded != nullptr)
        CaptureEnded(window);
    return 0;
}

} // namespace

int SaveSettings()
{
    const Reason failure = Config.Save();
    if (!failure.Failed())
        return 0;
    WCHAR text[SaveFailureCapacity];
    SaveFailureText(failure, text, SaveFailureCapacity);
    char line[SaveFailureCapacity * 3];
    if (platform::WideToUtf8(text, line, sizeof line))
        std::fprintf(stderr, "korvalo: %s\n", line);
    return 1;
}

int WinMain(HINSTANCE instance, HINSTANCE, LPWSTR commandLine, int showCommand)
{
    if (!CreateMainWindow(instance, showCommand))
        return 0;
    if (commandLine != nullptr && lstrcmpW(commandLine, u"--start") == 0)
        PostMessageW(MainWindowHandle, WM_COMMAND, MAKEWPARAM(IDC_START_STOP, BN_CLICKED), 0);
    return RunMessageLoop();
}

BOOL CreateMainWindow(HINSTANCE instance, int showCommand)
{
    Instance = instance;
    SHInitExtraControls();

    WCHAR title[TitleCapacity];
    WCHAR className[TitleCapacity];
    LoadStringW(instance, IDS_APP_TITLE, title, TitleCapacity);
    LoadStringW(instance, IDS_APP_CLASS, className, TitleCapacity);

    if (const HWND running = FindWindowW(className, title)) {
        // The lowest bit brings the running copy's owned windows forward with it.
        SetForegroundWindow(reinterpret_cast<HWND>(reinterpret_cast<std::uintptr_t>(running) | 1));
        std::fputs("Korvalo is already running; its window was brought to the front.\n", stderr);
        return FALSE;
    }
    if (RegisterMainWindowClass(instance, className) == 0)
        return FALSE;

    const HWND window = CreateWindowExW(0, className, title, WS_VISIBLE, CW_USEDEFAULT, CW_USEDEFAULT,
                                        CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, instance, nullptr);
    if (window == nullptr)
        return FALSE;
    MainWindowHandle = window;

    if (MenuBar != nullptr) {
        RECT frame;
        RECT bar;
        GetWindowRect(window, &frame);
        GetWindowRect(MenuBar, &bar);
        MoveWindow(window, frame.left, frame.top, frame.right - frame.left,
                   frame.bottom - (bar.bottom - bar.top) - frame.top, FALSE);
    }
    ShowWindow(window, showCommand);
    UpdateWindow(window);
    return TRUE;
}

int RunMessageLoop()
{
    const HACCEL accelerators = LoadAcceleratorsW(Instance, MAKEINTRESOURCEW(IDR_MAIN_ACCEL));
    MSG message{};
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        // For the main window, not the message's target: with the focus on the button a Ctrl+Q
        // translated for the button would never reach the main window.
        if (!TranslateAcceleratorW(MainWindowHandle, accelerators, &message)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
    return static_cast<int>(message.wParam);
}

ATOM RegisterMainWindowClass(HINSTANCE instance, LPCWSTR className)
{
    WNDCLASSW windowClass{};
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = MainWindow;
    windowClass.hInstance = instance;
    windowClass.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(IDI_APP_ICON));
    windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    windowClass.lpszClassName = className;
    return RegisterClassW(&windowClass);
}

LRESULT MainWindow(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_CREATE:
        return OnCreate(window);
    case WM_DESTROY:
        return OnDestroy(window);
    case WM_ACTIVATE:
        SHHandleWMActivate(window, wParam, lParam, &ActivationInfo, 0);
        return 0;
    case WM_SIZE:
        return OnSize(lParam);
    case WM_PAINT:
        return OnPaint(window);
    case WM_SETTINGCHANGE:
        SHHandleWMSettingChange(window, wParam, lParam, &ActivationInfo);
        return 0;
    case WM_COMMAND:
        return OnCommand(window, wParam, lParam);
    case WM_GPS_UPDATED:
        return OnGpsUpdated(window);
    case WM_GPS_STOPPED:
        return OnGpsStopped(window);
    case WM_GPS_RECEIVER:
        return OnReceiverNews(wParam);
    case WM_FILECHANGEINFO:
        return OnWatchedChange(window, lParam);
    case WM_TIMER:
        return OnCaptureTimer(TheCapture, wParam);
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

void PaintStatusLine(HWND window, HDC dc)
{
    WCHAR text[StatusCapacity];
    FixStatusText(text);
    Log(u"gps str = %s\n", text);
    SetTextColor(dc, FixValid ? RGB(0, 255, 0) : RGB(255, 0, 0));
    RECT band;
    GetClientRect(window, &band);
    band.left = 0;
    band.top = 30;
    band.bottom = 50;
    if (!ExtTextOutW(dc, 0, 30, ETO_OPAQUE, &band, text, static_cast<UINT>(lstrlenW(text)), nullptr))
        Log(u"paint failed : %lu\n", GetLastError());
}
