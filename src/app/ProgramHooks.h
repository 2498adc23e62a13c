// SPDX-License-Identifier: GPL-3.0-or-later
// The program's own wiring of the main window: the version for its caption, the update check
// at construction, the start-up login and the menu's login. The program and the end-to-end
// tests build the window with the same hooks.
#pragma once

#include "app/MainForm.h"

// settings and messages must outlive the window.
TMainDialog::Hooks ProgramHooks(const KorvelSoft::Settings& settings,
                                KorvelSoft::MessageSink& messages);
