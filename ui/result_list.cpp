#include "ui/result_list.h"

#include <algorithm>

HWND ResultList = nullptr;
void (*ResultLineAdded)(LPCWSTR line) = nullptr;

namespace {

// 50 pixels from the top, below the button and the status band; its bottom 50 pixels above the window's.
constexpr int kTop = 50;
constexpr int kBottomMargin = 50;

} // namespace

HWND CreateResultList(HWND window, HINSTANCE instance, const RECT& frame)
{
    ResultList = CreateWindowExW(0, u"listbox", nullptr,
                                 WS_CHILD | WS_VISIBLE | WS_BORDER | WS_VSCROLL | WS_HSCROLL | LBS_NOSEL, 0, kTop,
                                 frame.right, frame.bottom - kTop - kBottomMargin, window, nullptr, instance, nullptr);
    return ResultList;
}

void PlaceResultList(int width, int height)
{
    if (ResultList != nullptr)
        MoveWindow(ResultList, 0, kTop, width, std::max(0, height - kTop - kBottomMargin), TRUE);
}

void AddListLine(LPCWSTR line)
{
    const LRESULT index = SendMessageW(ResultList, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(line));
    if (index >= 0)
        SendMessageW(ResultList, LB_SETTOPINDEX, static_cast<WPARAM>(index), 0);
    if (ResultLineAdded != nullptr)
        ResultLineAdded(line);
}
