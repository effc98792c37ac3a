// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/main_window.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "platform/extensions.h"
#include "platform/resource_extensions.h"
#include "platform/user_extensions.h"
#include "settings/window_place.h"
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
#include "ui/track_dialog.h"
#include "ui/untagged_at_end.h"
#include "report/log.h"

// Runs the main window: creates it, handles its messages, and ties the capture, the result list
// and the status display together. WinMain calls CreateMainWindow, whose WM_CREATE builds the
// controls, and then RunMessageLoop dispatches to MainWindow until WM_QUIT. Buttons, menus and
// accelerators meet in OnCommand, while the capture and the GPS side report through messages of
// their own. TheCapture is the shared state, and the handlers that start, stop or end it refresh
// the Start/Stop button afterwards. On WM_DESTROY the capture ends before FixLock is closed, and
// the result of saving the settings becomes the exit code.
void (*CaptureEnded)(HWND mainWindow) = nullptr;
// Called when validity flips, not on each update. Like CaptureEnded it is null until set, so a
// caller tests it first.
void (*FixChanged)(bool valid, LPCWSTR position) = nullptr;

namespace {

HINSTANCE Instance = nullptr;
HWND MenuBar = nullptr;
HWND StartStopButton = nullptr;
// Stays null off the desktop, where no such button is created; OnSize tests it for that reason.
HWND SettingsButton = nullptr;
// Whether the status band last showed a fix: a change is said once.
bool ShownFix = false;
// Kept between messages: OnCreate resets it, and WM_ACTIVATE and WM_SETTINGCHANGE hand the same
// record to the shell helpers.
SHACTIVATEINFO ActivationInfo{};
Capture TheCapture;

constexpr int TitleCapacity = 100;
constexpr int StatusCapacity = 60;

// The desktop's top band: Start/Stop at its left, Settings at its right, the status between them.
constexpr int BandHeight = 64;
constexpr int BandMargin = 8;
constexpr int ButtonWidth = 110;
constexpr int ButtonHeight = 40;
// Smaller than this a restored window would be lost: the default place is taken instead.
constexpr LONG SmallestPlace = 200;

HMENU ControlId(int id)
{
    // For a child window CreateWindowExW takes the control's id in the menu parameter, and the id
    // comes back in the low word of WM_COMMAND's wParam. The step through uintptr_t widens the int
    // to pointer size.
    return reinterpret_cast<HMENU>(static_cast<std::uintptr_t>(id));
}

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
    // Each capacity counts a terminator, so the sum has room for both full texts, the newline and
    // one terminator.
    WCHAR text[kReasonTextCapacity + MAX_PATH];
    StringCchPrintfW(text, kReasonTextCapacity + MAX_PATH, u"%s\n%s", why, Config.GetSourceDir());
    MessageBoxW(window, text, u"ERROR", MB_OK | MB_ICONERROR);
}

void RunDialog(HWND owner, int templateId, DLGPROC procedure)
{
    // Modal: the call returns when the dialog has ended, and its result is dropped. Messages for
    // the main window are still dispatched meanwhile.
    DialogBoxIndirectParamW(Instance, platform::LoadDialogTemplate(Instance, MAKEINTRESOURCEW(templateId)), owner, procedure, 0);
}

void PaintNow(HWND window)
{
    PAINTSTRUCT paint;
    // BeginPaint clips to the invalidated region and marks it valid, so callers invalidate what
    // they want drawn before they come here.
    const HDC dc = BeginPaint(window, &paint);
    PaintStatusLine(window, dc);
    EndPaint(window, &paint);
}

LRESULT OnSize(LPARAM lParam);

LRESULT OnCreate(HWND window)
{
    SHMENUBARINFO menuBar{};
    menuBar.cbSize = 36;
    menuBar.hwndParent = window;
    menuBar.dwFlags = SHCMBF_HMENU;
    menuBar.nToolBarId = platform::OnDesktop() ? IDR_DESKTOP_MENU : IDR_MAIN_MENU;
    menuBar.hInstRes = Instance;
    MenuBar = SHCreateMenuBar(&menuBar) ? menuBar.hwndMB : nullptr;

    ActivationInfo = SHACTIVATEINFO{};
    ActivationInfo.cbSize = 12;

    // Runs before the buttons and the result list are created, so nothing reached from this dialog
    // may count on them.
    if (Config.Load() == 0)
        RunDialog(window, IDD_SETTINGS, SettingsDialogProc);

    RECT frame;
    GetWindowRect(window, &frame);
    if (platform::OnDesktop()) {
        // Created in reading order, which is the order Tab goes.
        StartStopButton = CreateWindowExW(0, u"button", u"Start", WS_CHILD | WS_VISIBLE | WS_TABSTOP, BandMargin,
                                          (BandHeight - ButtonHeight) / 2, ButtonWidth, ButtonHeight, window,
                                          ControlId(IDC_START_STOP), Instance, nullptr);
        WCHAR settings[TitleCapacity];
        LoadStringW(Instance, IDS_SETTINGS_BUTTON, settings, TitleCapacity);
        // Created at x 0; the OnSize call below moves it to the right edge.
        SettingsButton = CreateWindowExW(0, u"button", settings, WS_CHILD | WS_VISIBLE | WS_TABSTOP, 0,
                                         (BandHeight - ButtonHeight) / 2, ButtonWidth, ButtonHeight, window,
                                         ControlId(IDC_SETTINGS_BUTTON), Instance, nullptr);
    } else {
        StartStopButton = CreateWindowExW(0, u"button", u"Start", WS_CHILD | WS_VISIBLE, 80, 5, 60, 15, window,
                                          ControlId(IDC_START_STOP), Instance, nullptr);
    }
    CreateResultList(window, Instance, frame);
    if (platform::OnDesktop()) {
        RECT client;
        GetClientRect(window, &client);
        // Lays out the new controls at once, with the client size packed the way WM_SIZE packs it.
        OnSize(MAKELPARAM(client.right, client.bottom));
    }

    FixLock = CreateMutexW(nullptr, FALSE, nullptr);
    if (FixLock == nullptr) {
        Log(u"mutex creation failed");
        return 1;
    }
    return 0;
}

// The reader may still be inside a read: it is not waited for, and a wait it has begun on FixLock
// keeps the mutex alive after the handle is closed.
// Where the window is, for the next start; only a desktop's window has a place of its own.
void KeepPlace(HWND window)
{
    WINDOWPLACEMENT placement{};
    // GetWindowPlacement fails unless length is set first.
    placement.length = sizeof placement;
    if (!platform::OnDesktop() || !GetWindowPlacement(window, &placement))
        return;
    // This is the restored rectangle even while the window is maximized, so the next start can set
    // it and then maximize over it. The place holds sizes, not edges: left 100 and right 900 are
    // kept as left 100 and width 800.
    const RECT& r = placement.rcNormalPosition;
    if (!SaveWindowPlace(WindowPlace{r.left, r.top, r.right - r.left, r.bottom - r.top,
                                     placement.showCmd == SW_SHOWMAXIMIZED}))
        Log(u"window place not saved\n");
}

LRESULT OnDestroy(HWND window)
{
    SayPhotosLeftUntagged(window);
    KeepPlace(window);
    TheCapture.End(window);
    CloseHandle(FixLock);
    // 0 when saved and 1 when not. PostQuitMessage carries it into WM_QUIT, from where
    // RunMessageLoop returns it and WinMain makes it the exit code.
    const int exitCode = SaveSettings();
    if (MenuBar != nullptr)
        DestroyWindow(MenuBar);
    MenuBar = nullptr;
    PostQuitMessage(exitCode);
    return 0;
}

LRESULT OnSize(LPARAM lParam)
{
    // In a client area 800 wide the button goes to x 800 - 8 - 110 = 682 and y (64 - 40) / 2 = 12.
    // In a window too narrow for it, x stops at 0 instead of going negative.
    if (SettingsButton != nullptr)
        MoveWindow(SettingsButton, std::max(0, LOWORD(lParam) - BandMargin - ButtonWidth), (BandHeight - ButtonHeight) / 2,
                   ButtonWidth, ButtonHeight, TRUE);
    PlaceResultList(LOWORD(lParam), HIWORD(lParam));
    return 0;
}

void Open(HWND window, LPCWSTR what)
{
    // ShellExecuteW returns a number dressed as a handle: above 32 is success, the rest are error
    // codes.
    if (reinterpret_cast<std::uintptr_t>(ShellExecuteW(window, u"open", what, nullptr, nullptr, SW_SHOWNORMAL)) <= 32)
        MessageBoxW(window, what, u"Korvalo cannot open this", MB_OK | MB_ICONERROR);
}

// "48.117300" or "-0.500000", the way maps and the clipboard take a coordinate.
void SignedDegrees(long long micro, WCHAR* text, int cch)
{
    // The sign is split off first because the whole part cannot carry it: -500000 has whole
    // degrees 0 and would otherwise lose its minus. The six-digit padding keeps leading zeros, so
    // 48000123 becomes "48.000123".
    const long long magnitude = micro < 0 ? -micro : micro;
    StringCchPrintfW(text, static_cast<std::size_t>(cch), u"%hs%d.%06d", micro < 0 ? "-" : "",
                     static_cast<int>(magnitude / 1000000), static_cast<int>(magnitude % 1000000));
}

// What the table's context menu and a double click do with the selected row's photo.
void OnRowCommand(HWND window, UINT command)
{
    RowTarget target{};
    // The search starts before the first row and gives the first selected one, or -1 when none is
    // selected.
    const auto row = static_cast<int>(SendMessageW(ResultList, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
    if (!TargetOfRow(row, &target))
        return;
    WCHAR latitude[24];
    WCHAR longitude[24];
    // Both texts are made even when the target has no position; the cases that use them test
    // hasPosition first.
    SignedDegrees(target.latitude, latitude, 24);
    SignedDegrees(target.longitude, longitude, 24);
    switch (command) {
    case IDM_OPEN_COPY:
        Open(window, target.copy);
        break;
    case IDM_OPEN_FOLDER: {
        WCHAR folder[MAX_PATH];
        StringCchCopyW(folder, MAX_PATH, target.copy);
        // Cuts the name and keeps the slash: for "/a/b.jpg" the index is 3 and "/a/" is left.
        folder[FileNameIndex(folder)] = 0;
        Open(window, folder);
        break;
    }
    case IDM_SHOW_MAP: {
        if (!target.hasPosition)
            break;
        WCHAR address[200];
        // The position goes in twice: mlat and mlon set the marker, the part after the hash sets
        // zoom 17 and the map's centre.
        StringCchPrintfW(address, 200, u"https://www.openstreetmap.org/?mlat=%s&mlon=%s#map=17/%s/%s",
                         static_cast<LPCWSTR>(latitude), static_cast<LPCWSTR>(longitude), static_cast<LPCWSTR>(latitude),
                         static_cast<LPCWSTR>(longitude));
        Open(window, address);
        break;
    }
    case IDM_COPY_POSITION: {
        if (!target.hasPosition)
            break;
        WCHAR position[60];
        StringCchPrintfW(position, 60, u"%s, %s", static_cast<LPCWSTR>(latitude), static_cast<LPCWSTR>(longitude));
        platform::CopyTextToClipboard(position);
        break;
    }
    default:
        break;
    }
}

LRESULT OnContextMenu(HWND window, WPARAM source, LPARAM at)
{
    RowTarget target{};
    const auto row = static_cast<int>(SendMessageW(ResultList, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
    if (reinterpret_cast<HWND>(source) != ResultList)
        return 0;
    // A tagged copy's row gets the copy's menu, a no-fix line its photo's tagging from a track.
    const bool copy = TargetOfRow(row, &target);
    // The outcome is read although TargetOfRow returned false, so TargetOfRow has to fill it for a
    // no-fix row as well. Rows of another kind get no menu.
    if (!copy && target.outcome != Outcome::NoFix)
        return 0;
    const HMENU menu = LoadMenuW(Instance, MAKEINTRESOURCEW(IDR_RESULT_MENU));
    // Submenu 0 is for a copy, 1 for a no-fix line. TPM_RETURNCMD returns the chosen id instead of
    // sending WM_COMMAND; 0, when the menu is dismissed, falls through OnRowCommand's default. The
    // casts to short keep screen coordinates signed: on a monitor left of the primary one a low
    // word of 65526 means -10.
    const UINT command = static_cast<UINT>(TrackPopupMenu(GetSubMenu(menu, copy ? 0 : 1), TPM_RETURNCMD | TPM_RIGHTBUTTON,
                                                          static_cast<short>(LOWORD(at)), static_cast<short>(HIWORD(at)),
                                                          0, window, nullptr));
    DestroyMenu(menu);
    if (command == IDM_TAG_FROM_TRACK)
        RunDialog(window, IDD_TRACK, TrackDialogProc);
    else
        OnRowCommand(window, command);
    return 0;
}

LRESULT OnNotify(HWND window, LPARAM lParam)
{
    const auto* header = reinterpret_cast<const NMHDR*>(lParam);
    // Notification codes are negative numbers held in an unsigned field, hence the casts. Enter on
    // a row does the same as a double click.
    if (header->hwndFrom == ResultList && (static_cast<int>(header->code) == NM_DBLCLK ||
                                            static_cast<int>(header->code) == NM_RETURN))
        OnRowCommand(window, IDM_OPEN_COPY);
    return 0;
}

LRESULT OnPaint(HWND window)
{
    // Widens the update region to the whole client area, so BeginPaint does not clip the status
    // band to the part that was uncovered.
    InvalidateRect(window, nullptr, FALSE);
    PaintNow(window);
    return 0;
}

void OnStartStop(HWND window)
{
    // Stopping counts as not idle, so a command arriving in that state calls Stop again rather
    // than starting a second capture.
    if (TheCapture.State() != CaptureState::Idle) {
        TheCapture.Stop(window);
    } else if (Config.GetSourceDir()[0] == 0 || Config.GetDestinationDir()[0] == 0) {
        // An empty folder is not set: the copies would go to "/" and nothing would be watched.
        RunDialog(window, IDD_SETTINGS, SettingsDialogProc);
    } else if (const Reason failed = TheCapture.Start(window); failed.Failed()) {
        // Start has already run inside the condition above; this branch is its failure.
        // CaptureEnded is called here too, so a listener hears of a start that came to nothing as
        // it hears of an end. After the settings branch nothing is started: the user has to press
        // Start again.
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
    case IDC_SETTINGS_BUTTON:
        RunDialog(window, IDD_SETTINGS, SettingsDialogProc);
        return 0;
    case IDM_MANUAL:
        Open(window, u"man:korvalo");
        return 0;
    case IDM_TAG_FROM_TRACK:
        RunDialog(window, IDD_TRACK, TrackDialogProc);
        return 0;
    case IDM_OPEN_COPY:
    case IDM_OPEN_FOLDER:
    case IDM_SHOW_MAP:
    case IDM_COPY_POSITION:
        OnRowCommand(window, LOWORD(wParam));
        return 0;
    case IDM_QUIT:
        // Takes the same way as the window's own close button: WM_CLOSE reaches DefWindowProcW,
        // which destroys the window, and OnDestroy does the saving.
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
    NoteFixUpdate();
    // FixValid is reduced to a bool before comparing, so different nonzero values count as the
    // same state. The listener is given what ReadFixStatus reports, which also depends on whether
    // a capture is running, rather than ShownFix itself.
    if (static_cast<bool>(FixValid) != ShownFix) {
        ShownFix = FixValid;
        FixStatus status;
        ReadFixStatus(TheCapture.State() == CaptureState::Running, &status);
        if (FixChanged != nullptr)
            FixChanged(status.valid, status.position);
    }
    RECT band;
    GetClientRect(window, &band);
    band.top = platform::OnDesktop() ? 0 : 25;
    band.bottom = platform::OnDesktop() ? BandHeight : 45;
    // PaintNow draws at once instead of waiting for WM_PAINT. As BeginPaint clips to this band,
    // the area below is left alone on every fix.
    InvalidateRect(window, &band, FALSE);
    PaintNow(window);
    return 0;
}

// A source folder that went stops the capture.
LRESULT OnWatchedChange(HWND window, LPARAM notification)
{
    // Most notifications leave the state as it is; comparing before and after spares the button a
    // needless redraw.
    const CaptureState before = TheCapture.State();
    const LRESULT result = OnFileChangeInfo(TheCapture, window, notification);
    if (TheCapture.State() != before)
        ShowCaptureState();
    return result;
}

LRESULT OnGpsStopped(HWND window)
{
    // End comes first, so that both the button and the CaptureEnded listener find the state it
    // leaves behind.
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
    // A UTF-16 unit takes at most three bytes in UTF-8 (a surrogate pair is two units for four
    // bytes), so three per unit is enough, terminator included.
    char line[SaveFailureCapacity * 3];
    if (platform::WideToUtf8(text, line, sizeof line))
        std::fprintf(stderr, "korvalo: %s\n", line);
    return 1;
}

int WinMain(HINSTANCE instance, HINSTANCE, LPWSTR commandLine, int showCommand)
{
    if (!CreateMainWindow(instance, showCommand))
        return 0;
    // The whole command line has to equal the option. The click is posted, not sent, so it is
    // handled inside the message loop, through the same path as a press of the button.
    if (commandLine != nullptr && lstrcmpW(commandLine, u"--start") == 0)
        PostMessageW(MainWindowHandle, WM_COMMAND, MAKEWPARAM(IDC_START_STOP, BN_CLICKED), 0);
    return RunMessageLoop();
}

BOOL CreateMainWindow(HINSTANCE instance, int showCommand)
{
    // Has to be set before CreateWindowExW, because OnCreate runs inside that call and uses it for
    // the menu bar, dialogs and controls.
    Instance = instance;
    SHInitExtraControls();

    WCHAR title[TitleCapacity];
    WCHAR className[TitleCapacity];
    LoadStringW(instance, IDS_APP_TITLE, title, TitleCapacity);
    LoadStringW(instance, IDS_APP_CLASS, className, TitleCapacity);

    // Class and title must both match for a window to count as a running copy. The FALSE below
    // then makes WinMain return 0, as it does when creation fails.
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
    // Set after OnCreate has already run, so code reached from there cannot use it yet, while
    // MenuBar is known by now.
    MainWindowHandle = window;

    WindowPlace place;
    // place is filled only by LoadWindowPlace, which is skipped off the desktop; it may be read
    // only when restore is true.
    const bool restore = platform::OnDesktop() && LoadWindowPlace(&place, SmallestPlace);
    if (restore) {
        // Placed before it is maximized, so leaving the maximized state returns to this rectangle.
        MoveWindow(window, place.left, place.top, place.width, place.height, FALSE);
        if (place.maximized)
            showCommand = SW_SHOWMAXIMIZED;
    } else if (MenuBar != nullptr && !platform::OnDesktop()) {
        RECT frame;
        RECT bar;
        GetWindowRect(window, &frame);
        GetWindowRect(MenuBar, &bar);
        // Shortens the window by the menu bar's height: a frame from 0 to 320 with a bar 26 high
        // becomes 294 high.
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
    // GetMessageW gives 0 for WM_QUIT and -1 for an error; comparing with 0 ends the loop on both
    // instead of spinning on the error.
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
    // PaintStatusLine takes white as the background off the desktop when it picks the text colour,
    // so the two have to change together.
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
    case WM_NOTIFY:
        return OnNotify(window, lParam);
    case WM_CONTEXTMENU:
        return OnContextMenu(window, wParam, lParam);
    default:
        // WM_CLOSE ends up here as well; the default handling destroys the window, which brings
        // WM_DESTROY.
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

// Text colours that meet 4.5:1 against the background, light or dark.
COLORREF StatusColour(bool fix, COLORREF background)
{
    // The weights add up to 10000, so the result stays within 0 to 255. White gives 255 and takes
    // the dark pair, RGB(32, 32, 32) gives 32 and takes the light one; green counts most, so pure
    // green gives 182 and pure red 54.
    const int luminance = (2126 * GetRValue(background) + 7152 * GetGValue(background) + 722 * GetBValue(background)) / 10000;
    if (luminance >= 128)
        return fix ? RGB(0, 110, 40) : RGB(190, 0, 0);
    return fix ? RGB(90, 220, 130) : RGB(255, 130, 130);
}

void PaintStatusLine(HWND window, HDC dc)
{
    WCHAR text[StatusCapacity];
    FixStatusText(text);
    Log(u"gps str = %s\n", text);
    RECT band;
    GetClientRect(window, &band);
    if (!platform::OnDesktop()) {
        SetTextColor(dc, StatusColour(FixValid, RGB(255, 255, 255)));
        band.left = 0;
        band.top = 30;
        band.bottom = 50;
        // ETO_OPAQUE fills the whole rectangle along with the text, so a shorter text leaves
        // nothing of a longer one behind.
        if (!ExtTextOutW(dc, 0, 30, ETO_OPAQUE, &band, text, static_cast<UINT>(lstrlenW(text)), nullptr))
            Log(u"paint failed : %lu\n", GetLastError());
        return;
    }
    // On hover, the receiver's fields as they came.
    platform::SetToolTip(window, text);
    FixStatus status;
    ReadFixStatus(TheCapture.State() == CaptureState::Running, &status);
    const COLORREF background = GetSysColor(COLOR_WINDOW);
    SetBkColor(dc, background);
    band.bottom = BandHeight;
    const int left = BandMargin + ButtonWidth + 2 * BandMargin;
    // The text runs between the two buttons, from 8 + 110 + 16 = 134 to, in a client area 800
    // wide, 800 - 8 - 110 - 8 = 674. The max keeps the right edge from falling left of the left
    // one in a narrow window; the rectangle is then empty.
    RECT lines{left, 0, std::max<LONG>(left, band.right - BandMargin - ButtonWidth - BandMargin), BandHeight};
    // The band in the theme's background, the position in the fix's colour, the fix's quality below it.
    bool painted = ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &band, u"", 0, nullptr) != FALSE;
    SetTextColor(dc, StatusColour(status.valid, background));
    // The drawing call stands before && painted, so it is made even when an earlier one failed.
    // ETO_CLIPPED keeps a long text out of the Settings button's space.
    painted = ExtTextOutW(dc, left, 12, ETO_CLIPPED, &lines, status.position,
                          static_cast<UINT>(lstrlenW(status.position)), nullptr) != FALSE && painted;
    SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
    painted = ExtTextOutW(dc, left, 34, ETO_CLIPPED, &lines, status.fix, static_cast<UINT>(lstrlenW(status.fix)),
                          nullptr) != FALSE && painted;
    if (!painted)
        Log(u"paint failed : %lu\n", GetLastError());
}
