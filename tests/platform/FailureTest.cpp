// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/Failure.h"

#include <gtest/gtest.h>

using namespace KorvelSoft;

// During puts the activity and a colon in front of any non-empty text, uses the activity alone for
// empty text, and leaves a None failure untouched; the kind is never changed.
TEST(Failure, DuringPutsWhatWasBeingDoneInFrontOfTheTextOfARealFailureOnly) {
    struct Case {
        Failure failure;
        Failure expected;
    };
    const Case cases[] = {
        {{FailureKind::Timeout, u"Operation timed out"},
         {FailureKind::Timeout, u"检查帐号: Operation timed out"}},
        {{FailureKind::Transport, u""}, {FailureKind::Transport, u"检查帐号"}},
        {{FailureKind::None, u""}, {FailureKind::None, u""}},
    };
    for (const Case& c : cases) {
        const Failure got = During(u"检查帐号", c.failure);
        EXPECT_EQ(got.kind, c.expected.kind);
        EXPECT_EQ(got.text, c.expected.text);
    }
}
