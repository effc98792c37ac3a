// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's list of per-photo results, the newest in view: on the handheld's screen a list of
// lines; on a desktop a table (time, photo, outcome, position or reason) with the totals below it.
#pragma once

#include <cstddef>

#include "gps/gps_fix.h"
#include "platform/user.h"
#include "report/reason.h"

// The list and the table keep this many of the newest lines, the oldest going as a new one comes; the
// headless output has every line.
constexpr int kKeptLines = 10000;
// How many lines the list keeps: kKeptLines, or none in a run without a display, whose window nobody
// sees and whose output has every line.
extern int KeptLines;

// The list box or table, made with the main window.
extern HWND ResultList;
// When set, called with every line added to ResultList (a run without a display also prints them).
extern void (*ResultLineAdded)(LPCWSTR line);

// A file name of 255 bytes none of which is UTF-8, shown as \xNN each.
constexpr std::size_t kReadableNameCapacity = 4 * 255 + 1;
// Reason::Describe's text: the category, its separator and the detail or the system's text.
constexpr std::size_t kReasonTextCapacity = 64 + Reason::kDetailCapacity;
// Room for the words around a name, such as "photo %s taken, but no gps fix available".
constexpr std::size_t kLineWordsCapacity = 64;
constexpr std::size_t kListLineCapacity = kReadableNameCapacity + kLineWordsCapacity + kReasonTextCapacity;

enum class Outcome { Note, Tagged, NoFix, Failed };

// One line of the list; everything but the line may be left out.
struct ResultLine {
    Outcome outcome = Outcome::Note;
    LPCWSTR line = nullptr;  // as the handheld's list and the headless output show it
    LPCWSTR photo = nullptr;  // the photo's readable name
    LPCWSTR copy = nullptr;  // the tagged copy's path
    const GpsFix* fix = nullptr;  // the position written into it
};

// The list below the button and the status band; a table on a desktop.
HWND CreateResultList(HWND window, HINSTANCE instance, const RECT& frame);
// Keeps the list (and the totals) in place in a client area of width by height.
void PlaceResultList(int width, int height);
// Adds a line, scrolled into view (and hands it to ResultLineAdded when that is set).
void AddResult(const ResultLine& result);
void AddListLine(LPCWSTR line);

// What the table's row at index stands for; false for a row without a tagged copy (whose outcome is
// still read) or past the rows kept.
struct RowTarget {
    Outcome outcome;
    WCHAR copy[MAX_PATH];
    bool hasPosition;
    long long latitude;  // millionths of a degree, north and east positive
    long long longitude;
};
bool TargetOfRow(int row, RowTarget* target);
