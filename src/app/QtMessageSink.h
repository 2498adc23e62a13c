// SPDX-License-Identifier: GPL-3.0-or-later
// The message seam shown with QMessageBox: one modal box per call, with the caption, text and
// icon asked for, over the owner window when one is given.
#pragma once

#include "platform/Messages.h"

class QtMessageSink : public KorvelSoft::MessageSink {
public:
    // A box's owner, when not null, must be a QWidget that is still alive.
    void Show(const KorvelSoft::MessageBox& box) override;
    // A box with the buttons Yes and No; No is the default and what Escape answers.
    bool Ask(const KorvelSoft::MessageBox& box) override;
};
