// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/result_list.h"

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <deque>
#include <string>

#include "platform/resource.h"
#include "platform/user_extensions.h"
#include "ui/resource_ids.h"
#include "ui/status_text.h"

// Shows the outcome of each photo as a scrolling list and keeps, for a table's rows, what each
// stands for. CreateResultList picks a plain list box or, on a desktop, a table with a totals
// line; Totals being set is what later calls test to tell the two apart. AddResult sends a line to
// AddRow or AddLine and then to the ResultLineAdded hook. AddRow keeps Targets in step with the
// table's rows, and TargetOfRow reads them back through the number stored in a row. The state is
// global to one list, so creating a list resets it.
HWND ResultList = nullptr;
void (*ResultLineAdded)(LPCWSTR line) = nullptr;
int KeptLines = kKeptLines;

namespace {

// On the handheld's screen: 50 pixels from the top, below the button and the status band; its
// bottom 50 pixels above the window's.
constexpr int kTop = 50;
constexpr int kBottomMargin = 50;
// On a desktop: below the top band, the totals under it.
constexpr int kDesktopTop = 64;
// Shared out in PlaceResultList as a gap of 4, a text line of 20 and 2 left over.
constexpr int kTotalsHeight = 26;
constexpr int kMargin = 8;
constexpr int kWordCapacity = 40;

// The outcome first: a row's icon stands in its first column, beside the word.
enum Column { OutcomeColumn, TimeColumn, PhotoColumn, WhereColumn };

// Null for the list box, so it has to be cleared before a new list is made.
HWND Totals = nullptr;
HIMAGELIST Icons = nullptr;
// What a kept row stands for: its copy's path held at its own length, since ten thousand of them are kept.
struct KeptTarget {
    Outcome outcome = Outcome::Note;
    std::u16string copy;
    // Read this before the coordinates: 0, 0 is also a real place.
    bool hasPosition = false;
    long long latitude = 0;
    long long longitude = 0;
};
// Row by row what the table's rows stand for, oldest first. A row's lParam is its number among all
// rows ever added, which stays its own while older rows go: Targets[lParam - FirstTarget].
std::deque<KeptTarget> Targets;
long long FirstTarget = 0;
// Counted since the list was made: a row that is dropped later stays in these totals.
int Tagged = 0;
int WithoutFix = 0;
int Failed = 0;

bool IsTable()
{
    return Totals != nullptr;
}

void LoadText(UINT id, WCHAR* text, int cch)
{
    // A missing string becomes an empty one, so callers can use the buffer without a check.
    if (LoadStringW(GetModuleHandleW(nullptr), id, text, cch) == 0)
        text[0] = 0;
}

void AddColumn(int index, UINT title, int width)
{
    WCHAR text[kWordCapacity];
    LoadText(title, text, kWordCapacity);
    LVCOLUMNW column{};
    column.mask = LVCF_TEXT | LVCF_WIDTH;
    column.cx = width;
    column.pszText = text;
    SendMessageW(ResultList, LVM_INSERTCOLUMNW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&column));
}

void SetCell(int row, int column, LPCWSTR text)
{
    LVITEMW item{};
    item.iSubItem = column;
    // The cast only satisfies the structure, which also serves for reading; setting a cell's text
    // does not write to it.
    item.pszText = const_cast<LPWSTR>(text);
    SendMessageW(ResultList, LVM_SETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
}

void ShowTotals()
{
    WCHAR tagged[kWordCapacity];
    WCHAR withoutFix[kWordCapacity];
    WCHAR failed[kWordCapacity];
    LoadText(IDS_TOTAL_TAGGED, tagged, kWordCapacity);
    LoadText(IDS_TOTAL_NO_FIX, withoutFix, kWordCapacity);
    LoadText(IDS_TOTAL_FAILED, failed, kWordCapacity);
    WCHAR text[3 * kWordCapacity + 32];
    StringCchPrintfW(text, sizeof text / sizeof text[0], u"%d %s, %d %s, %d %s", Tagged, static_cast<LPCWSTR>(tagged),
                     WithoutFix, static_cast<LPCWSTR>(withoutFix), Failed, static_cast<LPCWSTR>(failed));
    SendMessageW(Totals, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text));
}

// "48.11730° N  11.51667° E  545 m" for the fix written; its coordinates into target.
void PositionOf(const GpsFix& fix, KeptTarget* target, WCHAR* text, int cch)
{
    long long north = 0;
    long long east = 0;
    // Without a position text the cell stays empty and hasPosition stays false.
    if (!FixPositionText(fix, text, cch, &north, &east)) {
        text[0] = 0;
        return;
    }
    target->hasPosition = true;
    // The sign carries the hemisphere: 48117300 with 'S' is kept as -48117300.
    target->latitude = fix.GetLatitudeRef() == 'S' ? -north : north;
    target->longitude = fix.GetLongitudeRef() == 'W' ? -east : east;
}

// Makes room for one more row: past KeptLines the oldest goes, with what it stood for.
void DropOldestRow()
{
    // The deletion is tried only when the table is full. If it fails, Targets and FirstTarget stay
    // as they are, so that the rows' numbers still lead to their own entries.
    if (SendMessageW(ResultList, LVM_GETITEMCOUNT, 0, 0) < KeptLines ||
        SendMessageW(ResultList, LVM_DELETEITEM, 0, 0) == FALSE)
        return;
    Targets.pop_front();
    ++FirstTarget;
}

void AddRow(const ResultLine& result)
{
    KeptTarget target;
    target.outcome = result.outcome;
    WCHAR where[kListLineCapacity];
    StringCchCopyW(where, kListLineCapacity, result.line);
    // The last column starts out with the whole line, which serves as the reason; a photo tagged
    // with a known fix shows its position instead.
    if (result.outcome == Outcome::Tagged && result.fix != nullptr)
        PositionOf(*result.fix, &target, where, kListLineCapacity);
    if (result.copy != nullptr)
        target.copy = result.copy;

    WCHAR time[16];
    // The time the row is added, in local time, not the time the photo was taken.
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    StringCchPrintfW(time, 16, u"%02d:%02d:%02d", local.tm_hour, local.tm_min, local.tm_sec);

    // 0 means no word: a Note has an empty outcome cell and raises no total.
    UINT word = 0;
    int image = -1;
    switch (result.outcome) {
    case Outcome::Tagged:
        word = IDS_OUTCOME_TAGGED;
        image = 0;
        ++Tagged;
        break;
    case Outcome::NoFix:
        word = IDS_OUTCOME_NO_FIX;
        image = 1;
        ++WithoutFix;
        break;
    case Outcome::Failed:
        word = IDS_OUTCOME_FAILED;
        image = 2;
        ++Failed;
        break;
    case Outcome::Note:
        break;
    }
    WCHAR outcome[kWordCapacity] = u"";
    if (word != 0)
        LoadText(word, outcome, kWordCapacity);

    // Dropping comes first, as the insert position and the row's number below are both worked out
    // from what is left.
    DropOldestRow();
    Targets.push_back(std::move(target));
    LVITEMW item{};
    item.mask = LVIF_TEXT | LVIF_IMAGE | LVIF_PARAM;
    item.iItem = static_cast<int>(SendMessageW(ResultList, LVM_GETITEMCOUNT, 0, 0));
    item.pszText = outcome;
    item.iImage = image;
    // With 10000 rows kept, the 10001st finds FirstTarget at 1 and, once pushed, 10000 targets:
    // its number is 1 + 10000 - 1 = 10000, and TargetOfRow gets index 9999 from it.
    item.lParam = static_cast<LPARAM>(FirstTarget + static_cast<long long>(Targets.size()) - 1);
    const auto row = static_cast<int>(SendMessageW(ResultList, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)));
    if (row < 0)
        return;
    // The first column's text went in with the row; the others can be set only once the row
    // exists.
    SetCell(row, PhotoColumn, result.photo != nullptr ? result.photo : u"");
    SetCell(row, TimeColumn, time);
    SetCell(row, WhereColumn, where);
    SendMessageW(ResultList, LVM_ENSUREVISIBLE, static_cast<WPARAM>(row), FALSE);
    ShowTotals();
}

// The handheld's list: past KeptLines the oldest line goes.
void AddLine(LPCWSTR line)
{
    if (SendMessageW(ResultList, LB_GETCOUNT, 0, 0) >= KeptLines)
        SendMessageW(ResultList, LB_DELETESTRING, 0, 0);
    // The box has no sorting style, so a new line goes to the end and index 0 is the oldest.
    const LRESULT index = SendMessageW(ResultList, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(line));
    if (index >= 0)
        SendMessageW(ResultList, LB_SETTOPINDEX, static_cast<WPARAM>(index), 0);
}

} // namespace

HWND CreateResultList(HWND window, HINSTANCE instance, const RECT& frame)
{
    // A new list starts empty, whatever an earlier window's showed.
    Totals = nullptr;
    // Row numbers start at 0 again together with the deque, which the lookup by difference relies
    // on.
    Targets.clear();
    FirstTarget = 0;
    Tagged = WithoutFix = Failed = 0;
    if (!platform::OnDesktop()) {
        ResultList = CreateWindowExW(0, u"listbox", nullptr,
                                     WS_CHILD | WS_VISIBLE | WS_BORDER | WS_VSCROLL | WS_HSCROLL | LBS_NOSEL, 0, kTop,
                                     frame.right, frame.bottom - kTop - kBottomMargin, window, nullptr, instance, nullptr);
        return ResultList;
    }
    // Made without a size, as is the totals line: PlaceResultList gives both their place.
    ResultList = CreateWindowExW(0, WC_LISTVIEWW, nullptr,
                                 WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP | LVS_REPORT | LVS_SINGLESEL |
                                     LVS_SHOWSELALWAYS,
                                 0, kDesktopTop, 0, 0, window,
                                 reinterpret_cast<HMENU>(static_cast<std::uintptr_t>(IDC_RESULT_TABLE)), instance, nullptr);
    Totals = CreateWindowExW(0, u"static", nullptr, WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX, 0, 0, 0, 0, window,
                             reinterpret_cast<HMENU>(static_cast<std::uintptr_t>(IDC_RESULT_TOTALS)), instance, nullptr);
    Icons = ImageList_Create(16, 16, ILC_COLOR32, 3, 0);
    // The order fixes the image numbers AddRow uses: 0 tagged, 1 no fix, 2 failed.
    for (LPCWSTR icon : {IDI_INFORMATION, IDI_WARNING, IDI_ERROR}) {
        const HICON loaded = LoadIconW(nullptr, icon);
        ImageList_AddIcon(Icons, loaded);
        DestroyIcon(loaded);
    }
    SendMessageW(ResultList, LVM_SETIMAGELIST, LVSIL_SMALL, reinterpret_cast<LPARAM>(Icons));
    // Inserted in the order of Column, whose values SetCell uses as column indexes.
    AddColumn(OutcomeColumn, IDS_COLUMN_OUTCOME, 110);
    AddColumn(TimeColumn, IDS_COLUMN_TIME, 90);
    AddColumn(PhotoColumn, IDS_COLUMN_PHOTO, 200);
    AddColumn(WhereColumn, IDS_COLUMN_WHERE, LVSCW_AUTOSIZE_USEHEADER);
    ShowTotals();
    return ResultList;
}

void PlaceResultList(int width, int height)
{
    if (ResultList == nullptr)
        return;
    if (!IsTable()) {
        MoveWindow(ResultList, 0, kTop, width, std::max(0, height - kTop - kBottomMargin), TRUE);
        return;
    }
    // In a height of 600 the table gets 600 - 64 - 26 = 510 and the totals run from 578 to 598.
    // The limits at 0 keep a very small window from giving negative sizes.
    const int tableHeight = std::max(0, height - kDesktopTop - kTotalsHeight);
    MoveWindow(ResultList, kMargin, kDesktopTop, std::max(0, width - 2 * kMargin), tableHeight, TRUE);
    MoveWindow(Totals, kMargin, kDesktopTop + tableHeight + 4, std::max(0, width - 2 * kMargin), kTotalsHeight - 6, TRUE);
}

void AddResult(const ResultLine& result)
{
    // With KeptLines at 0 neither rows nor totals change, but the hook below still gets the line.
    if (KeptLines > 0 && IsTable())
        AddRow(result);
    else if (KeptLines > 0)
        AddLine(result.line);
    if (ResultLineAdded != nullptr)
        ResultLineAdded(result.line);
}

void AddListLine(LPCWSTR line)
{
    // The outcome stays Note and there is no copy, so TargetOfRow returns false for such a row.
    ResultLine result;
    result.line = line;
    AddResult(result);
}

bool TargetOfRow(int row, RowTarget* target)
{
    // The row's index shifts when older rows go, so the lookup goes by its stored number: after
    // three drops row 0 holds 3, and 3 - FirstTarget is 0. When the row can't be read or its
    // number is out of range, target is left untouched.
    LVITEMW item{};
    item.mask = LVIF_PARAM;
    item.iItem = row;
    if (!IsTable() || SendMessageW(ResultList, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item)) == FALSE ||
        item.lParam < FirstTarget || item.lParam - FirstTarget >= static_cast<long long>(Targets.size()))
        return false;
    const KeptTarget& kept = Targets[static_cast<std::size_t>(item.lParam - FirstTarget)];
    *target = RowTarget{};
    target->outcome = kept.outcome;
    StringCchCopyW(target->copy, MAX_PATH, kept.copy.c_str());
    target->hasPosition = kept.hasPosition;
    target->latitude = kept.latitude;
    target->longitude = kept.longitude;
    // By now target is filled in, so a caller can read the outcome even when this is false.
    return target->copy[0] != 0;
}
