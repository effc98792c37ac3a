// SPDX-License-Identifier: GPL-3.0-or-later
// A window class of the tests' own that records every message it gets and can answer some.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/resource.h"
#include "platform/shell.h"
#include "platform/user.h"
#include "platform/testing.h"
#include "tests/support/temp_folder.h"
#include "tests/support/text.h"

namespace usertesting {

// Gives tests a window class whose procedure logs a message as a Seen, then offers it to the
// answer hook and otherwise passes it to DefWindowProcW. The static procedure finds its Recorder
// through one shared pointer, so a test keeps a single Recorder alive and builds it before any
// window of the class. Control adds child controls that report to such a window, and TextOf reads
// a window's text back.
struct Seen {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

class Recorder {
public:
    Recorder()
    {
        // Set first, since WM_CREATE arrives while CreateWindowExW is still running.
        Current() = this;
        WNDCLASSW wc{};
        wc.style = CS_HREDRAW | CS_VREDRAW;
        wc.lpfnWndProc = Proc;
        wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
        wc.lpszClassName = u"RecorderWindow";
        RegisterClassW(&wc);
    }
    ~Recorder()
    {
        // Destroying a parent takes its children along, so a later handle in the list may be dead
        // already. The windows go before the class is unregistered, which fails while one exists,
        // and before Current() is cleared.
        for (HWND hwnd : made)
            if (IsWindow(hwnd))
                DestroyWindow(hwnd);
        UnregisterClassW(u"RecorderWindow", nullptr);
        Current() = nullptr;
    }
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    HWND Create(DWORD style = WS_VISIBLE, HWND parent = nullptr, RECT r = RECT{0, 0, 200, 150}, LPCWSTR title = u"",
                LPVOID param = nullptr)
    {
        HWND hwnd = CreateWindowExW(0, u"RecorderWindow", title, style, r.left, r.top, r.right - r.left,
                                    r.bottom - r.top, parent, nullptr, nullptr, param);
        if (hwnd != nullptr)
            made.push_back(hwnd);
        return hwnd;
    }

    // A null hwnd counts the message for any window of the class.
    int Count(UINT message, HWND hwnd = nullptr) const
    {
        int n = 0;
        for (const Seen& s : seen)
            n += s.message == message && (hwnd == nullptr || s.hwnd == hwnd) ? 1 : 0;
        return n;
    }

    std::vector<Seen> Of(UINT message) const
    {
        std::vector<Seen> out;
        for (const Seen& s : seen)
            if (s.message == message)
                out.push_back(s);
        return out;
    }

    // Entries are in order of arrival: a message sent while another is being handled comes after
    // it.
    std::vector<Seen> seen;
    // Answers a message instead of DefWindowProcW when it returns a value.
    std::function<std::optional<LRESULT>(HWND, UINT, WPARAM, LPARAM)> answer;

private:
    static Recorder*& Current()
    {
        static Recorder* current = nullptr;
        return current;
    }

    static LRESULT Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
    {
        Recorder* r = Current();
        if (r != nullptr) {
            // lParam is stored as a bare value. What it points at may be gone after the message,
            // so a test that needs it copies it in answer.
            r->seen.push_back(Seen{hwnd, message, wParam, lParam});
            if (r->answer)
                if (auto result = r->answer(hwnd, message, wParam, lParam))
                    return *result;
        }
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }

    std::vector<HWND> made;
};

inline std::u16string TextOf(HWND hwnd)
{
    // Holds 511 units and the terminator; longer text is cut.
    WCHAR buffer[512];
    GetWindowTextW(hwnd, buffer, 512);
    return buffer;
}

// For a child window the menu argument carries the id, which comes back in the low word of
// WM_COMMAND.
inline HWND Control(LPCWSTR cls, DWORD style, HWND parent, int id, RECT r = RECT{10, 10, 110, 40}, LPCWSTR text = u"")
{
    return CreateWindowExW(0, cls, text, WS_CHILD | WS_VISIBLE | style, r.left, r.top, r.right - r.left,
                           r.bottom - r.top, parent, reinterpret_cast<HMENU>(static_cast<std::uintptr_t>(id)), nullptr,
                           nullptr);
}

}  // namespace usertesting
