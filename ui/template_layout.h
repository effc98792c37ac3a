// SPDX-License-Identifier: GPL-3.0-or-later
// The relayout that moves a live dialog's controls to another template's positions, as the About
// dialog does when the screen turns.
#pragma once

#include "platform/resource/dialog_template.h"
#include "platform/user.h"

// Moves every control of the dialog to its place in the template (a dialog resource of instance)
// in one batch and re-applies its text, icon or selection; FALSE when any step failed or the
// template names the static id twice.
BOOL ApplyTemplateLayout(HINSTANCE instance, HWND dialog, LPCWSTR templateName);

// Re-applies what the template gives a button or static (text, icon, bitmap) and the current
// selection of a list box or combo box; string classes are left alone.
void RefreshControlFromTemplate(HINSTANCE instance, HWND dialog, const TemplateItem& item);
