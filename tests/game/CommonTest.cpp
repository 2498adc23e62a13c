// SPDX-License-Identifier: GPL-3.0-or-later
#include "game/Common.h"

#include <gtest/gtest.h>
#include <stdexcept>
#include <vector>

using KorvelSoft::Collections::List;
using KorvelSoft::Common::TArrayPointer;
using KorvelSoft::Common::TPointer;

namespace {

// Records its id in a shared log when deleted.
struct Tracked {
    // The log is held by reference, so it must outlive every Tracked; each destructor appends its
    // id, and the order of ids in the log is the order of deletion.
    Tracked(std::vector<int>& log, int id) : log_(log), id_(id) {}
    ~Tracked() { log_.push_back(id_); }
    std::vector<int>& log_;
    int id_;
};

} // namespace

// Four entries with a null at index 1 give a deleted log of {0, 2, 3}: the null is passed over and
// the rest go in index order. at(4) is one past the last index of the four and throws.
TEST(List, DeletesEveryElementInIndexOrderAndSkipsNulls) {
    std::vector<int> deleted;
    {
        List<Tracked> list;
        list.push_back(new Tracked(deleted, 0));
        list.push_back(nullptr);
        list.push_back(new Tracked(deleted, 2));
        list.push_back(new Tracked(deleted, 3));
        EXPECT_THROW(list.at(4), std::out_of_range);
    }
    EXPECT_EQ(deleted, (std::vector<int>{0, 2, 3}));
}

// Giving the pointer the object it already holds must not delete it; otherwise p->id_ would read a
// deleted object and leaving the scope would delete it a second time.
TEST(TPointer, AssigningDeletesTheOldObjectAndDestroyingTheLast) {
    std::vector<int> deleted;
    {
        TPointer<Tracked> p;
        EXPECT_TRUE(p.IsEmpty());
        p = new Tracked(deleted, 1);
        Tracked* second = new Tracked(deleted, 2);
        p = second;
        EXPECT_EQ(deleted, (std::vector<int>{1}));
        p = second; // the same object again is kept, not deleted
        EXPECT_EQ(deleted, (std::vector<int>{1}));
        EXPECT_EQ(p->id_, 2);
    }
    EXPECT_EQ(deleted, (std::vector<int>{1, 2}));
}

// The holder converts implicitly to const char16_t*, so it reads as the buffer it was given.
TEST(TArrayPointer, ReadsAsThePointerItHolds) {
    TArrayPointer<char16_t> text;
    EXPECT_TRUE(text.IsEmpty());
    char16_t* buffer = new char16_t[3]{u'a', u'b', u'\0'};
    text = buffer;
    const char16_t* read = text;
    EXPECT_EQ(read, buffer);
    text = new char16_t[1]{u'\0'}; // the first buffer is released (LeakSanitizer checks)
    EXPECT_NE(static_cast<const char16_t*>(text), buffer);
}
