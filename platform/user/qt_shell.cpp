// SPDX-License-Identifier: GPL-3.0-or-later
// The desktop's own programs for a file or an address, its folder chooser, its clipboard, and tool tips.
#include <QClipboard>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>

#include "platform/user/qt_view.h"

#include "platform/shell.h"
#include "platform/user_extensions.h"

// Hands requests that reach beyond the program's own windows to Qt and the desktop: opening a file
// or address with xdg-open, tool tips, the clipboard, and the folder and file choosers. Incoming
// wide strings become QString through the view helpers, and chosen paths go back the same way with
// native separators. Both choosers hold a layer::CallbackScope while their modal dialog runs,
// because the event loop inside it can call back into the program.
HINSTANCE ShellExecuteW(HWND, LPCWSTR operation, LPCWSTR file, LPCWSTR, LPCWSTR, int)
{
    layer::EnsureReady();
    const auto fail = reinterpret_cast<HINSTANCE>(static_cast<std::uintptr_t>(SE_ERR_NOASSOC));
    if (file == nullptr || file[0] == 0 || (operation != nullptr && layer::Text(operation) != u"open"))
        return fail;
    // Detached: the viewer outlives nothing of ours and is never waited for.
    if (!QProcess::startDetached(QStringLiteral("xdg-open"), {view::ToQt(layer::Text(file))}))
        return fail;
    // ShellExecuteW reports success as a value above 32 and SE_ERR_NOASSOC lies below that, so
    // callers that test for "> 32" tell the two apart.
    return reinterpret_cast<HINSTANCE>(std::uintptr_t{33});
}

void platform::SetToolTip(HWND hwnd, LPCWSTR text)
{
    if (layer::Window* w = layer::Find(hwnd))
        view::ToolTip(*w, layer::Text(text));
}

BOOL platform::CopyTextToClipboard(LPCWSTR text)
{
    layer::EnsureReady();
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (clipboard == nullptr || text == nullptr)
        return FALSE;
    clipboard->setText(view::ToQt(layer::Text(text)));
    return TRUE;
}

BOOL platform::ChooseFolder(HWND owner, LPCWSTR title, LPCWSTR start, LPWSTR chosen, DWORD cch)
{
    layer::EnsureReady();
    if (chosen == nullptr || cch == 0)
        return FALSE;
    QString from = view::ToQt(layer::Text(start));
    if (from.isEmpty() || !QDir(from).exists())
        from = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    view::View* v = view::Of(owner);
    QWidget* parent = v != nullptr ? v->widget.data() : nullptr;
    QString folder;
    {
        layer::CallbackScope scope;
        folder = QFileDialog::getExistingDirectory(parent, view::ToQt(layer::Text(title)), from);
    }
    const std::u16string path = view::FromQt(QDir::toNativeSeparators(folder));
    // The size leaves out the closing zero, so with cch at 260 the longest path accepted has 259
    // characters. A cancelled dialog gives an empty path and ends here too, with the caller's
    // buffer untouched.
    if (path.empty() || path.size() >= cch)
        return FALSE;
    layer::CopyOut(path, chosen, cch);
    return TRUE;
}

BOOL platform::ChooseFiles(HWND owner, LPCWSTR title, LPCWSTR start, LPCWSTR filter, BOOL many,
                           std::vector<std::u16string>* chosen)
{
    layer::EnsureReady();
    QString from = view::ToQt(layer::Text(start));
    // Unlike ChooseFolder, this accepts an existing file as well as a folder for the start.
    if (from.isEmpty() || !QFileInfo::exists(from))
        from = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    view::View* v = view::Of(owner);
    QWidget* parent = v != nullptr ? v->widget.data() : nullptr;
    QStringList files;
    {
        layer::CallbackScope scope;
        const QString caption = view::ToQt(layer::Text(title));
        const QString shown = view::ToQt(layer::Text(filter));
        if (many) {
            files = QFileDialog::getOpenFileNames(parent, caption, from, shown);
        } else if (const QString file = QFileDialog::getOpenFileName(parent, caption, from, shown); !file.isEmpty()) {
            files.append(file);
        }
    }
    // Cleared after a cancel too, so FALSE goes with an empty list.
    chosen->clear();
    for (const QString& file : files)
        chosen->push_back(view::FromQt(QDir::toNativeSeparators(file)));
    return chosen->empty() ? FALSE : TRUE;
}
