// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/Text.h"
#include "platform/Format.h"
#include "platform/Random.h"
#include "platform/Settings.h"

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <thread>
#include <vector>

using namespace KorvelSoft;

namespace {

// "乐斗" in GBK (code page 936) and in UTF-16.
constexpr char LeDouGbk[] = "\xC0\xD6\xB6\xB7";
constexpr char16_t LeDouWide[] = u"乐斗";

// Takes ownership of a result array and frees it with delete[] after copying its text; a null
// result could not be copied.
std::u16string Owned(char16_t* text) {
    std::unique_ptr<char16_t[]> holder(text);
    return holder.get();
}
std::string Owned(char* text) {
    std::unique_ptr<char[]> holder(text);
    return holder.get();
}

} // namespace

TEST(TextConversion, GbkTextRoundTripsThroughUtf16) {
    // GBK converts to UTF-16 and back byte for byte, and plain ASCII passes through unchanged.
    EXPECT_EQ(Owned(AnsiToWide(LeDouGbk)), LeDouWide);
    EXPECT_EQ(Owned(WideToAnsi(LeDouWide)), LeDouGbk);
    EXPECT_EQ(Owned(AnsiToWide("Lv35 abc")), u"Lv35 abc");
}

TEST(TextConversion, FailedConversionGivesNewEmptyText) {
    // Each failure still returns an array to free, holding empty text rather than null.
    EXPECT_EQ(Owned(AnsiToWide("\xC0")), u"");       // lead byte without its trail byte
    EXPECT_EQ(Owned(WideToAnsi(u"\U0001F600")), ""); // no GBK form
    EXPECT_EQ(Owned(AnsiToWide(nullptr)), u"");
    EXPECT_EQ(Owned(WideToAnsi(nullptr)), "");
}

// Four threads each make 2000 round trips; wrong is atomic because all of them may add to it.
TEST(TextConversion, ConversionsWorkOnSeveralThreadsAtOnce) {
    std::vector<std::thread> threads;
    std::atomic<int> wrong{0};
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) {
                if (AnsiToUtf16(LeDouGbk) != LeDouWide || Utf16ToAnsi(LeDouWide) != LeDouGbk) {
                    ++wrong;
                }
            }
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    EXPECT_EQ(wrong.load(), 0);
}

// StrUpper works byte by byte and returns a pointer to the terminating NUL.
TEST(StrUpper, UpperCasesAsciiLettersOnlyAndReturnsTheEnd) {
    struct Case {
        const char* input;
        const char* expected;
    } cases[] = {
        {"!xy1", "!XY1"},
        {"abcXYZ09", "ABCXYZ09"},
        {"", ""},
        // A GBK character whose trail byte is "a" (0x61) is changed too: bytes are bytes.
        {"\xB0\x61z", "\xB0\x41Z"},
        {"{`}~", "{`}~"},
    };
    // "{`}~" holds the bytes just outside a to z, showing that only that range is changed.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        std::string text = c.input;
        char* end = StrUpper(text.data());
        EXPECT_STREQ(text.c_str(), c.expected);
        EXPECT_EQ(end, text.data() + text.size());
    }
}

// A fixed seed repeats the same sequence; r × 32768 must be a whole number, so each result is a
// multiple of 1/32768 in [0, 1).
TEST(RandomBetween, StaysInRangeInStepsOf1Over32768) {
    std::srand(7);
    for (int i = 0; i < 1000; ++i) {
        const double r = RandomBetween(0, 1);
        ASSERT_GE(r, 0.0);
        ASSERT_LT(r, 1.0);
        const double steps = r * 32768;
        ASSERT_EQ(steps, std::floor(steps));
    }
    // The same steps are scaled into [10, 20).
    const double scaled = RandomBetween(10, 20);
    EXPECT_GE(scaled, 10.0);
    EXPECT_LT(scaled, 20.0);
}

TEST(Format, FillsPlaceholdersInOrder) {
    EXPECT_EQ(Format(u"%s (Lv%s)贡献%s", u"A", u"12", u"10"), u"A (Lv12)贡献10");
    EXPECT_EQ(Format(u"cmd=use&selfuin=%d&id=%d", 123456, 3003), u"cmd=use&selfuin=123456&id=3003");
    EXPECT_EQ(Format(u"%i/%d", -5, 2147483647), u"-5/2147483647");
    EXPECT_EQ(Format(u"100%% %s", u"done"), u"100% done");
    // Width 5 pads on the left, a minus sign pads on the right, and precision 2 cuts the text to
    // two characters.
    EXPECT_EQ(Format(u"[%5s|%-5s|%.2s]", u"ab", u"ab", u"abcd"), u"[   ab|ab   |ab]");
    EXPECT_EQ(Format(u"%03d|%+d", 7, 7), u"007|+7");
    EXPECT_EQ(Format(u"no placeholders"), u"no placeholders");
}

TEST(Format, LoginRandomNumberPrintsAs18Characters) {
    struct Case {
        double value;
        const char16_t* expected;
    } cases[] = {
        {0.5, u"0.5000000000000000"},
        {0.0, u"0.0000000000000000"},
        {32767.0 / 32768, u"0.9999694824218750"},
        {1.0 / 32768, u"0.0000305175781250"},
    };
    for (const Case& c : cases) {
        // "0." plus 16 digits is already 18 characters, so the zero padding never adds anything
        // below 1; 32767/32768 is exactly 0.999969482421875, shown with a final 0.
        const std::u16string text = Format(u"%018.16f", c.value);
        EXPECT_EQ(text, c.expected);
        EXPECT_EQ(text.size(), 18u);
    }
}

TEST(Format, ArgumentTextIsNeverReadAsAFormat) {
    // Argument text is copied as it stands, even when it contains % signs.
    EXPECT_EQ(Format(u"u=%s&p=%s", u"%s%d%n", u"x"), u"u=%s%d%n&p=x");
}

TEST(Format, MissingOrMismatchedArgumentsFillNothingAndUnknownConversionsStay) {
    // With no arguments left, placeholders disappear; "%d" given text fills nothing; unknown
    // conversions, a trailing % and "%5" with no letter stay as written.
    EXPECT_EQ(Format(u"a%sb%dc"), u"abc");
    EXPECT_EQ(Format(u"%d|%s", u"text", 5), u"|");
    EXPECT_EQ(Format(u"%x %q %", 1), u"%x %q %");
    EXPECT_EQ(Format(u"%5"), u"%5");
}

TEST(StrToInt, AcceptsOnlyAWholeInteger) {
    EXPECT_EQ(StrToInt(u"12"), 12);
    EXPECT_EQ(StrToInt(u"-3"), -3);
    EXPECT_EQ(StrToInt(u"+1234"), 1234);
    // INT32_MIN is accepted, while 2147483648, one more than INT32_MAX, is refused.
    EXPECT_EQ(StrToInt(u"-2147483648"), INT32_MIN);
    for (const char16_t* bad : {u"", u"-", u" 1", u"1 ", u"1a", u"0x1A", u"$1A", u"2147483648",
                                u"99999999999999999999"}) {
        SCOPED_TRACE(Utf16ToUtf8(bad));
        // Every bad text throws EConvertError carrying that text, and what() quotes it in single
        // quotes.
        try {
            StrToInt(bad);
            ADD_FAILURE() << "no conversion error";
        } catch (const EConvertError& e) {
            EXPECT_EQ(e.Text(), bad);
            EXPECT_NE(std::string(e.what()).find("'" + Utf16ToUtf8(bad) + "'"), std::string::npos);
        }
    }
}

TEST(AnsiToLong, ReadsLikeAtol) {
    struct Case {
        const char* text;
        std::int32_t expected;
    } cases[] = {
        {"100", 100},
        {" 200", 200},
        {"300x", 300},
        {"\t-7", -7},
        {"+8", 8},
        {"", 0},
        {"x1", 0},
        {"- 1", 0},
        {"007", 7},
        {"99999999999", INT32_MAX},
        {"-99999999999", INT32_MIN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Leading whitespace is skipped, reading stops at the first non-digit, no digits give 0, a
        // sign must touch the digits, and values past the range are clamped to the int32 limits.
        EXPECT_EQ(AnsiToLong(c.text), c.expected);
    }
}

TEST(AnsiFind, MatchesOnlyAtCharacterBoundaries) {
    EXPECT_EQ(AnsiFind("a&Win:0;", "&Win:0"), 1u);
    // 0xB0 0x57 form one two-byte character, so the W inside it cannot start a match; in the next
    // case the second W, at index 2, does.
    EXPECT_EQ(AnsiFind("\xB0Win", "Win"), std::string::npos); // "W" is the trail byte of 0xB0 0x57
    EXPECT_EQ(AnsiFind("\xB0WWin", "Win"), 2u);
    EXPECT_EQ(AnsiFind("", "x"), std::string::npos);
    // An empty needle is found at 0.
    EXPECT_EQ(AnsiFind("abc", ""), 0u);
}

TEST(Settings, FromBuildCarriesEveryValue) {
    const Settings s = Settings::FromBuild();
    for (const std::string* value :
         {&s.gameServer, &s.loginServer, &s.captchaServer, &s.loginReturn, &s.forumAddress,
          &s.helpPageAddress, &s.updaterPublisher}) {
        EXPECT_FALSE(value->empty());
        // Every address must be non-empty and must not end in a slash.
        EXPECT_NE(value->back(), '/');
    }
    EXPECT_GT(s.connectTimeoutMs, 0);
    EXPECT_GT(s.transferTimeoutMs, 0);
    EXPECT_GT(s.maxBodyBytes, 0);
}
