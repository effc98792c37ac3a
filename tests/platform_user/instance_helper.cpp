// SPDX-License-Identifier: GPL-3.0-or-later
// A first copy for the single-instance tests: shows the main window, then a second window that
// takes the activation, and reports when the main window is brought forward again.
#include <cstdio>
#include <thread>

#include "platform/user.h"
#include "platform/testing.h"

namespace {

HWND MainWindow = nullptr;
bool Listening = false;

LRESULT Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_ACTIVATE && hwnd == MainWindow && Listening && LOWORD(wParam) != WA_INACTIVE) {
        std::puts("activated");
        std::fflush(stdout);
        DestroyWindow(hwnd);
        return 0;
    }
    if (message == WM_DESTROY && hwnd == MainWindow)
        PostQuitMessage(0);
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

}  // namespace

int main()
{
    WNDCLASSW wc{};
    wc.lpfnWndProc = Proc;
    wc.lpszClassName = u"KORVALO_MULTI";
    RegisterClassW(&wc);
    MainWindow = CreateWindowExW(0, u"KORVALO_MULTI", u"Korvalo_Multi", WS_VISIBLE, CW_USEDEFAULT, CW_USEDEFAULT,
                                 CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, nullptr, nullptr);
    CreateWindowExW(0, u"KORVALO_MULTI", u"", WS_VISIBLE, 0, 0, 100, 100, nullptr, nullptr, nullptr, nullptr);
    // Activations from showing the windows are over before the test may bring the main one forward.
    usertest::PumpUntil([] { return false; }, 200);
    Listening = true;
    std::puts("ready");
    std::fflush(stdout);
    const HWND main = MainWindow;
    std::thread([main] {
        std::this_thread::sleep_for(std::chrono::seconds(20));
        PostMessageW(main, WM_CLOSE, 0, 0);
    }).detach();
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0)
        DispatchMessageW(&msg);
    return 0;
}
