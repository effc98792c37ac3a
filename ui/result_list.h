// The main window's list of per-photo lines, the newest in view.
#pragma once

#include <cstddef>

#include "platform/user.h"
#include "report/reason.h"

// The list box, made with the main window.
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

// The list below the button and the status band of the main window, as wide as frame.
HWND CreateResultList(HWND window, HINSTANCE instance, const RECT& frame);
// Keeps the list where CreateResultList put it in a client area of width by height.
void PlaceResultList(int width, int height);
// Adds a line to ResultList, scrolled into view (and hands it to ResultLineAdded when that is set).
void AddListLine(LPCWSTR line);
