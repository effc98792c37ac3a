// SPDX-License-Identifier: GPL-3.0-or-later
// Message boxes: the window system's when it has plugged one in, else printed on standard error.
#include <atomic>
#include <cstdio>

#include "platform/extensions.h"
#include "platform/kernel/message_box.h"

namespace {

std::atomic<MessageBoxPresenter> Presenter{nullptr};
std::atomic<bool> BoxesPrinted{false};

} // namespace

MessageBoxPresenter SetMessageBoxPresenter(MessageBoxPresenter presenter)
{
    return Presenter.exchange(presenter);
}

void platform::PrintMessageBoxes()
{
    BoxesPrinted = true;
}

int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type)
{
    if (text == nullptr)
        text = u"";
    if (caption == nullptr)
        caption = u"Error";
    if (auto presenter = Presenter.load(); presenter != nullptr && !BoxesPrinted)
        return presenter(owner, text, caption, type);
    char narrowCaption[256];
    char narrowText[1024];
    if (!platform::WideToUtf8(caption, narrowCaption, sizeof narrowCaption))
        narrowCaption[0] = 0;
    if (!platform::WideToUtf8(text, narrowText, sizeof narrowText))
        narrowText[0] = 0;
    // A question nobody can see is answered with its first button, Yes, as Enter would answer it.
    const UINT buttons = type & 0x0Fu;
    const bool question = buttons == 0x03u || buttons == 0x04u;  // Yes/No/Cancel, Yes/No
    std::fprintf(stderr, question ? "%s: %s yes\n" : "%s: %s\n", narrowCaption, narrowText);
    return question ? 6 : IDOK;  // IDYES
}
