// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/settings_dialog.h"

#include <iterator>

#include "gps/network_source.h"
#include "gps/serial_link.h"
#include "platform/extensions.h"
#include "platform/resource.h"
#include "platform/resource_extensions.h"
#include "platform/user_extensions.h"
#include "ui/resource_ids.h"
#include "settings/app_config.h"
#include "ui/folder_dialog.h"
#include "report/log.h"

namespace {

// The speeds at the baud list's first indexes; a stored speed that is none of them follows as its own entry.
constexpr int kSpeedTextCapacity = 12;

LRESULT SendItem(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam)
{
    return SendDlgItemMessageW(dialog, id, message, wParam, lParam);
}

// Speed means nothing to a network source.
void ShowSpeedForPort(HWND dialog)
{
    WCHAR port[AppConfig::PortCapacity];
    GetDlgItemTextW(dialog, IDC_COM_PORT, port, static_cast<int>(sizeof port / sizeof port[0]));
    EnableWindow(GetDlgItem(dialog, IDC_BAUD_RATE), KindOfSource(port) == SourceKind::SerialDevice);
}

void FillPortList(HWND dialog)
{
    // The gpsd that most Linux systems start for a receiver comes first when it answers.
    if (GpsdAnswers(u"localhost", u"2947"))
        SendItem(dialog, IDC_COM_PORT, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"gpsd://localhost"));
    WIN32_FIND_DATAW device;
    HANDLE find = FindFirstFileExW(u"COM*", FindExInfoStandard, &device, FindExSearchLimitToDevices, nullptr, 0);
    if (find == INVALID_HANDLE_VALUE) {
        Log(u"find device failed");
        return;
    }
    do {
        Log(u"com port : %s", device.cFileName);
        LRESULT index = SendItem(dialog, IDC_COM_PORT, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(device.cFileName));
        if (lstrcmpW(device.cFileName, Config.GetComPort()) == 0)
            SendItem(dialog, IDC_COM_PORT, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
    } while (FindNextFileW(find, &device));
    FindClose(find);
}

void AddSpeed(HWND dialog, DWORD speed)
{
    WCHAR text[kSpeedTextCapacity];
    StringCchPrintfW(text, kSpeedTextCapacity, u"%lu", speed);
    const LRESULT index = SendItem(dialog, IDC_BAUD_RATE, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
    if (Config.GetBaudRate() == speed)
        SendItem(dialog, IDC_BAUD_RATE, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
}

void FillSpeedList(HWND dialog)
{
    bool offered = false;
    for (const DWORD speed : ReceiverSpeeds) {
        AddSpeed(dialog, speed);
        offered = offered || Config.GetBaudRate() == speed;
    }
    if (!offered)
        AddSpeed(dialog, Config.GetBaudRate());
}

// A list of two choices, worded by the strings first and second, with the stored one selected.
void FillChoice(HWND dialog, int id, UINT first, UINT second, int stored)
{
    for (const UINT text : {first, second}) {
        WCHAR entry[MAX_PATH];
        if (LoadStringW(GetModuleHandleW(nullptr), text, entry, MAX_PATH) == 0)
            entry[0] = 0;
        SendItem(dialog, id, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(entry));
    }
    SendItem(dialog, id, CB_SETCURSEL, static_cast<WPARAM>(stored), 0);
}

// The choice of a two-entry list: 0 or 1, or -1 when neither is selected.
int ChoiceOf(HWND dialog, int id)
{
    const LRESULT chosen = SendItem(dialog, id, CB_GETCURSEL, 0, 0);
    return chosen == 0 || chosen == 1 ? static_cast<int>(chosen) : -1;
}

// Late tagging's limits on offer; a stored limit that is none of them follows as its own entry.
constexpr DWORD kGapChoices[] = {30, 60, 120, 300, 600, 1800, 3600};

void AddGap(HWND dialog, DWORD seconds)
{
    const bool minutes = seconds >= 60 && seconds % 60 == 0;
    WCHAR unit[16];
    if (LoadStringW(GetModuleHandleW(nullptr), minutes ? IDS_UNIT_MINUTES : IDS_UNIT_SECONDS, unit, 16) == 0)
        unit[0] = 0;
    WCHAR text[32];
    StringCchPrintfW(text, 32, u"%lu%s", minutes ? seconds / 60 : seconds, static_cast<LPCWSTR>(unit));
    const LRESULT index = SendItem(dialog, IDC_MAX_GAP, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
    if (Config.GetMaxGapSeconds() == seconds)
        SendItem(dialog, IDC_MAX_GAP, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
}

void FillGapList(HWND dialog)
{
    bool offered = false;
    for (const DWORD seconds : kGapChoices) {
        AddGap(dialog, seconds);
        offered = offered || Config.GetMaxGapSeconds() == seconds;
    }
    if (!offered)
        AddGap(dialog, Config.GetMaxGapSeconds());
}

// Which programs read a sidecar of the name chosen.
void ShowSidecarReaders(HWND dialog)
{
    const UINT readers = ChoiceOf(dialog, IDC_SIDECAR_NAME) == 1 ? IDS_SIDECAR_WITHOUT_EXTENSION_READERS
                                                                 : IDS_SIDECAR_WITH_EXTENSION_READERS;
    WCHAR text[MAX_PATH];
    if (LoadStringW(GetModuleHandleW(nullptr), readers, text, MAX_PATH) == 0)
        text[0] = 0;
    SendItem(dialog, IDC_SIDECAR_READERS, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text));
}

BOOL OnInitDialog(HWND dialog)
{
    Log(u"init dialog\n");
    WCHAR title[MAX_PATH];
    if (LoadStringW(GetModuleHandleW(nullptr), IDS_SETTINGS_TITLE, title, MAX_PATH) > 0)
        SendMessageW(dialog, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(title));
    CreateDialogMenuBar(dialog);
    FillPortList(dialog);
    // The port box holds the stored name even when no device of that name is present now.
    SendItem(dialog, IDC_COM_PORT, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(Config.GetComPort()));
    FillSpeedList(dialog);
    ShowSpeedForPort(dialog);
    SendItem(dialog, IDC_SOURCE_DIR, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(Config.GetSourceDir()));
    SendItem(dialog, IDC_DEST_DIR, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(Config.GetDestinationDir()));
    FillChoice(dialog, IDC_PHOTO_FILES, IDS_PHOTOS_JPEG, IDS_PHOTOS_JPEG_AND_RAW,
               Config.GetPhotoFiles() == PhotoFiles::JpegAndRaw ? 1 : 0);
    FillChoice(dialog, IDC_SIDECAR_NAME, IDS_SIDECAR_WITH_EXTENSION, IDS_SIDECAR_WITHOUT_EXTENSION,
               Config.GetSidecarKeepsExtension() ? 0 : 1);
    ShowSidecarReaders(dialog);
    FillGapList(dialog);
    return TRUE;
}

void Browse(HWND dialog, int edit)
{
    HINSTANCE instance = GetModuleHandleW(nullptr);
    // A desktop has a folder chooser of its own, which its users know; it starts at the edit's folder.
    if (platform::OnDesktop()) {
        WCHAR title[MAX_PATH];
        WCHAR start[MAX_PATH];
        WCHAR chosen[MAX_PATH];
        if (LoadStringW(instance, IDS_FOLDER_TITLE, title, MAX_PATH) == 0)
            title[0] = 0;
        GetDlgItemTextW(dialog, edit, start, MAX_PATH);
        if (platform::ChooseFolder(dialog, title, start, chosen, MAX_PATH))
            SendItem(dialog, edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(chosen));
        return;
    }
    const LPCDLGTEMPLATEW folderTemplate = platform::LoadDialogTemplate(instance, MAKEINTRESOURCEW(IDD_FOLDER));
    if (folderTemplate == nullptr) {
        Log(u"load folder dialog failed\n");
        return;
    }
    if (DialogBoxIndirectParamW(instance, folderTemplate, dialog, FolderDialogProc, 0) == IDOK)
        SendItem(dialog, edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(ChosenFolder));
}

void ErrorBox(HWND dialog, kernel::Format<LPCWSTR, LPCWSTR> format, LPCWSTR folder, DWORD error)
{
    WCHAR text[2 * MAX_PATH];
    FailureText(text, 2 * MAX_PATH, format, folder, error);
    MessageBoxW(dialog, text, u"ERROR", MB_OK | MB_ICONERROR);
}

// The folder as the user means it: a leading "~/" (or "~" alone) is the home folder. 0 when the
// result does not fit.
int ExpandFolder(LPCWSTR typed, LPWSTR folder)
{
    if (typed[0] != u'~' || (typed[1] != 0 && typed[1] != u'/'))
        return StringCchCopyW(folder, MAX_PATH, typed) == 0 ? 1 : 0;
    if (!SHGetSpecialFolderPathW(nullptr, folder, CSIDL_PROFILE, FALSE))
        return 0;
    return StringCchCatW(folder, MAX_PATH, typed + 1) == 0 ? 1 : 0;
}

// 1 when the text names an existing folder (info then says which); otherwise the box has said why.
int CheckSource(HWND dialog, LPCWSTR folder, BY_HANDLE_FILE_INFORMATION* info)
{
    if (folder[0] == 0) {
        MessageBoxW(dialog, u"source dir is not set", u"ERROR", MB_OK | MB_ICONERROR);
        return 0;
    }
    if (!platform::GetFileInformationByPath(folder, info)) {
        ErrorBox(dialog, u"source dir %s can't be used: %s", folder, GetLastError());
        return 0;
    }
    if ((info->dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        ErrorBox(dialog, u"source dir %s can't be used: %s", folder, ERROR_DIRECTORY);
        return 0;
    }
    return 1;
}

// As CheckSource, and the folder must take new files; a missing one is made when the user agrees.
int CheckDestination(HWND dialog, LPCWSTR folder, BY_HANDLE_FILE_INFORMATION* info)
{
    if (folder[0] == 0) {
        MessageBoxW(dialog, u"destination dir is not set", u"ERROR", MB_OK | MB_ICONERROR);
        return 0;
    }
    if (!platform::GetFileInformationByPath(folder, info) && GetLastError() == static_cast<DWORD>(ERROR_FILE_NOT_FOUND)) {
        WCHAR question[2 * MAX_PATH];
        StringCchPrintfW(question, 2 * MAX_PATH, u"destination dir %s does not exist. create it?", folder);
        if (MessageBoxW(dialog, question, u"Korvalo", MB_YESNO | MB_ICONQUESTION) != IDYES)
            return 0;
        if (const int error = SHCreateDirectoryExW(dialog, folder, nullptr); error != ERROR_SUCCESS) {
            ErrorBox(dialog, u"destination dir %s can't be created: %s", folder, static_cast<DWORD>(error));
            return 0;
        }
    }
    if (!platform::GetFileInformationByPath(folder, info)) {
        ErrorBox(dialog, u"destination dir %s can't be used: %s", folder, GetLastError());
        return 0;
    }
    if ((info->dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        ErrorBox(dialog, u"destination dir %s can't be used: %s", folder, ERROR_DIRECTORY);
        return 0;
    }
    if ((info->dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0) {
        ErrorBox(dialog, u"destination dir %s can't be used: %s", folder, ERROR_ACCESS_DENIED);
        return 0;
    }
    return 1;
}

// One folder under two names (a trailing "/", a link, another case on a card's file system).
bool SameFolder(const BY_HANDLE_FILE_INFORMATION& a, const BY_HANDLE_FILE_INFORMATION& b)
{
    return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
           a.nFileIndexLow == b.nFileIndexLow;
}

}  // namespace

int CheckFolders(HWND dialog, LPWSTR source, LPWSTR destination)
{
    WCHAR typed[MAX_PATH];
    StringCchCopyW(typed, MAX_PATH, source);
    if (!ExpandFolder(typed, source)) {
        ErrorBox(dialog, u"source dir %s can't be used: %s", typed, ERROR_INVALID_PARAMETER);
        return 0;
    }
    StringCchCopyW(typed, MAX_PATH, destination);
    if (!ExpandFolder(typed, destination)) {
        ErrorBox(dialog, u"destination dir %s can't be used: %s", typed, ERROR_INVALID_PARAMETER);
        return 0;
    }
    BY_HANDLE_FILE_INFORMATION sourceInfo;
    BY_HANDLE_FILE_INFORMATION destinationInfo;
    if (!CheckSource(dialog, source, &sourceInfo) || !CheckDestination(dialog, destination, &destinationInfo))
        return 0;
    if (SameFolder(sourceInfo, destinationInfo)) {
        MessageBoxW(nullptr, u"source dir & destination dir can't be the same", u"ERROR", MB_OK | MB_ICONERROR);
        return 0;
    }
    return 1;
}

namespace {

void OnOk(HWND dialog)
{
    WCHAR source[MAX_PATH];
    WCHAR destination[MAX_PATH];
    SendItem(dialog, IDC_SOURCE_DIR, WM_GETTEXT, MAX_PATH, reinterpret_cast<LPARAM>(source));
    SendItem(dialog, IDC_DEST_DIR, WM_GETTEXT, MAX_PATH, reinterpret_cast<LPARAM>(destination));
    if (!CheckFolders(dialog, source, destination))
        return;
    // CheckFolders gives folders of at most MAX_PATH units, which the record holds.
    static_assert(AppConfig::FolderCapacity >= MAX_PATH);
    static_cast<void>(Config.SetSourceDir(source));
    static_cast<void>(Config.SetDestinationDir(destination));

    // The entry chosen or the name typed, with one unit more than the record holds, so that a name
    // too long for it is refused rather than cut, and the stored port stays.
    WCHAR port[AppConfig::PortCapacity + 1];
    GetDlgItemTextW(dialog, IDC_COM_PORT, port, static_cast<int>(sizeof port / sizeof port[0]));
    if (!Config.SetComPort(port))
        Log(u"port name longer than %d characters, the stored one kept\n", static_cast<int>(AppConfig::PortCapacity - 1));

    LRESULT speed = SendItem(dialog, IDC_BAUD_RATE, CB_GETCURSEL, 0, 0);
    if (speed >= 0 && speed < ReceiverSpeedCount)
        Config.SetBaudRate(ReceiverSpeeds[speed]);
    if (const int photos = ChoiceOf(dialog, IDC_PHOTO_FILES); photos >= 0)
        Config.SetPhotoFiles(photos == 1 ? PhotoFiles::JpegAndRaw : PhotoFiles::Jpeg);
    if (const int sidecar = ChoiceOf(dialog, IDC_SIDECAR_NAME); sidecar >= 0)
        Config.SetSidecarKeepsExtension(sidecar == 0);
    // The entry past the choices is the stored limit, which stays.
    const LRESULT gap = SendItem(dialog, IDC_MAX_GAP, CB_GETCURSEL, 0, 0);
    if (gap >= 0 && static_cast<std::size_t>(gap) < std::size(kGapChoices))
        static_cast<void>(Config.SetMaxGapSeconds(kGapChoices[gap]));
    // Written now, so that a machine switched off later keeps them; the exit tries again.
    if (const Reason failure = Config.Save(); failure.Failed()) {
        WCHAR text[SaveFailureCapacity];
        SaveFailureText(failure, text, SaveFailureCapacity);
        MessageBoxW(dialog, text, u"ERROR", MB_OK | MB_ICONERROR);
    }
    EndDialog(dialog, 0);
}

void OnCommand(HWND dialog, WORD command)
{
    switch (command) {
    case IDC_BROWSE_SOURCE:
        Browse(dialog, IDC_SOURCE_DIR);
        break;
    case IDC_BROWSE_DEST:
        Browse(dialog, IDC_DEST_DIR);
        break;
    case IDM_DLG_CANCEL:
        EndDialog(dialog, 0);
        break;
    case IDM_DLG_OK:
        OnOk(dialog);
        break;
    }
}

}  // namespace

INT_PTR SettingsDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM)
{
    switch (message) {
    case WM_INITDIALOG:
        return OnInitDialog(dialog);
    case WM_COMMAND:
        if (LOWORD(wParam) == IDC_COM_PORT)
            ShowSpeedForPort(dialog);
        if (LOWORD(wParam) == IDC_SIDECAR_NAME)
            ShowSidecarReaders(dialog);
        OnCommand(dialog, LOWORD(wParam));
        return FALSE;
    }
    return FALSE;
}
