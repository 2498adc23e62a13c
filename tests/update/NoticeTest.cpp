// SPDX-License-Identifier: GPL-3.0-or-later
// The parts of the update check that are decisions over text: the notice, the version
// comparison, the catalogue and the updater's argument vector.
#include "update/Updateexe.h"

#include "platform/Text.h"

#include <gtest/gtest.h>

using namespace KorvelSoft;
using namespace KorvelSoft::Update;

TEST(CompareVersion, AnswersOneWhenTheSameOrNewer) {
    struct Case {
        std::u16string a, b;
        int expected;
    };
    // An empty version on either side answers -1 unless both are empty, and identical texts, even
    // junk, answer 1. A negative component such as 1.-1 reads and is lower than 0, and
    // 1.2147483647, the largest 32-bit int, still reads.
    const Case cases[] = {
        {u"1.2.0.5", u"1.2.0.5", 1},  {u"1.2.0.6", u"1.2.0.5", 1},
        {u"1.2.0.4", u"1.2.0.5", -1}, {u"1.1.9.9", u"1.2.0.0", -1},
        {u"1.2", u"1.2.0", 1},        {u"", u"1.0", -1},
        {u"2", u"1.9.9", 1},          {u"1.10", u"1.9", 1},
        {u"1.02", u"1.2", 1},         {u"", u"", 1},
        {u"1.0.0", u"1.0.0.1", -1},   {u"1.0", u"1.0.0.1", -1},
        {u"1.0.0.01", u"1.0.0.1", 1}, {u"1.0.0.1", u"1.0.0.01", 1},
        {u"junk", u"junk", 1},        {u"1.0", u"", -1},
        {u"1.-1", u"1.0", -1},        {u"1.2147483647", u"1.0", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf16ToUtf8(c.a) + " vs " + Utf16ToUtf8(c.b));
        EXPECT_EQ(CompareVersion(c.a, c.b), c.expected);
    }
}

TEST(VersionOrder, ComparesFourNumbersAMissingPartCountingAsZero) {
    struct Case {
        std::u16string a, b;
        int order; // the sign of VersionOrder(a, b)
    };
    const Case cases[] = {
        {u"1.0.0.1", u"1.0.0.1", 0},
        {u"1.0", u"1.0.0.0", 0},
        {u"1", u"1.0.0.0", 0},
        {u"1.0.0.01", u"1.0.0.1", 0},
        {u"1.0.0", u"1.0.0.1", -1},
        {u"1.0", u"1.0.0.1", -1},
        {u"1.0.0.9", u"1.0.0.1", 1},
        {u"1.0.0.1", u"1.0.0.9", -1},
        {u"1.0.1", u"1.0.0.9", 1},
        {u"1.0.0.10", u"1.0.0.9", 1},
        {u"2", u"1.65535.65535.65535", 1},
        {u"1.0.0.0.1", u"1.0.0.0", 1},
        {u"", u"0.0.0.0", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf16ToUtf8(c.a) + " vs " + Utf16ToUtf8(c.b));
        const int order = VersionOrder(c.a, c.b);
        // Only the sign is checked, reduced to -1, 0 or 1 by two comparisons; the swapped call
        // must give the opposite sign.
        EXPECT_EQ((order > 0) - (order < 0), c.order);
        const int reverse = VersionOrder(c.b, c.a);
        EXPECT_EQ((reverse > 0) - (reverse < 0), -c.order);
    }
    EXPECT_THROW(VersionOrder(u"1.0.x", u"1.0"), EConvertError);
}

// Empty components, a trailing dot, a leading blank, a letter suffix and a value too large for an
// int each throw.
TEST(CompareVersion, RaisesTheConversionErrorForAComponentThatIsNoInteger) {
    for (const auto& [a, b] : {std::pair<std::u16string, std::u16string>{u"1.x", u"1.2"},
                               {u"1.2", u"1.2b"},
                               {u"1..2", u"1.2.3"},
                               {u"1.2.", u"1.2.0"},
                               {u" 1", u"1"},
                               {u"1.99999999999", u"1.0"}}) {
        SCOPED_TRACE(Utf16ToUtf8(a) + " vs " + Utf16ToUtf8(b));
        EXPECT_THROW(CompareVersion(a, b), EConvertError);
    }
    // Components after the first difference are never read.
    EXPECT_EQ(CompareVersion(u"1.2.x", u"1.3.y"), -1);
}

// Tabs, line breaks and control characters such as 0x01 and 0x1f separate tokens like blanks, and
// any run of them counts as one separator.
TEST(NoticeTokens, SplitAtRunsOfBlanksAndControlsWithQuotedTokens) {
    using Tokens = std::vector<std::u16string>;
    EXPECT_EQ(SplitNoticeTokens(u"  a\tb\r\n\r\nc \x01\x1f d  "), (Tokens{u"a", u"b", u"c", u"d"}));
    // Inside quotes a doubled quote stands for one quote mark, and an empty pair of quotes still
    // gives an empty token.
    EXPECT_EQ(SplitNoticeTokens(u"\"two words\" \"say \"\"hi\"\"\" \"\""),
              (Tokens{u"two words", u"say \"hi\"", u""}));
    // A closing quote ends the token; what follows it starts the next one.
    EXPECT_EQ(SplitNoticeTokens(u"\"ab\"cd e\"f"), (Tokens{u"ab", u"cd", u"e\"f"}));
    // An unterminated quote runs to the end.
    EXPECT_EQ(SplitNoticeTokens(u"x \"open to\r\nthe end"), (Tokens{u"x", u"open to\r\nthe end"}));
    // Text made only of separators gives no tokens at all.
    EXPECT_EQ(SplitNoticeTokens(u" \r\n\t "), Tokens{});
    // Non-ASCII characters and the '|' of a version key are ordinary token text.
    EXPECT_EQ(SplitNoticeTokens(u"乐斗 0|3|1.2"), (Tokens{u"乐斗", u"0|3|1.2"}));
}

TEST(UpdateNotice, ReadsTheCatalogueAndBothVersionsFromTheSection) {
    const auto notice = ReadUpdateNotice(u"<html><p>news</p>[update]\r\n"
                                         u"http://cat.example/catalog.xml\r\n"
                                         u"0|3|1.2.0.5|new\r\n0|0|1.0.0.2\r\n"
                                         u"[/update]<p>0|3|9.9.9.9</p></html>",
                                         0, 3);
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->catalogueAddress, u"http://cat.example/catalog.xml");
    EXPECT_EQ(notice->latestProgram, u"1.2.0.5");
    EXPECT_EQ(notice->latestUpdater, u"1.0.0.2");
}

TEST(UpdateNotice, BrTagsInAnyCaseSplitLikeLineBreaks) {
    // The same section written with line breaks serves as the expected reading, so <br>, <BR>,
    // <Br>, <br/> and <bR/> must split tokens exactly where \r\n does.
    const std::u16string lines = u"[update]http://c/x.xml\r\n0|0|1.0.0.2\r\n0|3|1.2.0.5[/update]";
    for (const std::u16string text :
         {u"[update]http://c/x.xml<BR>0|0|1.0.0.2<br/>0|3|1.2.0.5[/update]",
          u"[update]http://c/x.xml<Br>0|0|1.0.0.2<bR/>0|3|1.2.0.5[/update]"}) {
        SCOPED_TRACE(Utf16ToUtf8(text));
        const auto expected = ReadUpdateNotice(lines, 0, 3);
        const auto notice = ReadUpdateNotice(text, 0, 3);
        ASSERT_TRUE(expected && notice);
        EXPECT_EQ(notice->catalogueAddress, expected->catalogueAddress);
        EXPECT_EQ(notice->latestProgram, expected->latestProgram);
        EXPECT_EQ(notice->latestUpdater, expected->latestUpdater);
    }
}

TEST(UpdateNotice, TakesVersionsTheWayTheKeysSay) {
    struct Case {
        std::u16string section;
        int product, group;
        std::u16string catalogue, program, updater;
    };
    // A worked trace of the cut: in x0|3|1.4|0|3|junk both 0|3| go, leaving x1.4|junk, and the
    // first '|' leaves x1.4. In 0|4|9.9 12|7|3.1 only 12|7| matches product 12 and group 7.
    const Case cases[] = {
        // Everything before the first "http://" is dropped; without one, nothing is.
        {u"Latest: http://c/a.xml 0|3|1.2", 0, 3, u"http://c/a.xml", u"1.2", u""},
        {u"https://c/a.xml 0|3|1.2", 0, 3, u"https://c/a.xml", u"1.2", u""},
        // A later matching token replaces an earlier one.
        {u"http://c 0|3|1.1 0|3|1.3 0|0|2.0 0|0|2.1", 0, 3, u"http://c", u"1.3", u"2.1"},
        // Every occurrence of the key goes, then the text is cut at the first "|".
        {u"http://c x0|3|1.4|0|3|junk", 0, 3, u"http://c", u"x1.4", u""},
        // Another product's key; the program key of other ids.
        {u"http://c 0|4|9.9 12|7|3.1", 12, 7, u"http://c", u"3.1", u""},
        // Token 0 is never read for a version.
        {u"http://c/0|3|1.0", 0, 3, u"http://c/0|3|1.0", u"", u""},
        // A token may name both.
        {u"http://c \"0|0|0|3|5\"", 0, 3, u"http://c", u"0", u"0"},
    };
    // Every section is wrapped in lowercase tags, so a reading is always found and only its values
    // are compared.
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf16ToUtf8(c.section));
        const auto notice =
            ReadUpdateNotice(u"[update]" + c.section + u"[/update]", c.product, c.group);
        ASSERT_TRUE(notice);
        EXPECT_EQ(notice->catalogueAddress, c.catalogue);
        EXPECT_EQ(notice->latestProgram, c.program);
        EXPECT_EQ(notice->latestUpdater, c.updater);
    }
}

TEST(UpdateNotice, NoneWithoutASectionOrWithoutTokens) {
    // None is given when either tag is missing, when a closing tag comes before the first opening
    // one even though a whole pair follows, when the tags are in capitals, or when the section
    // holds only blanks, <br> and line breaks.
    for (const std::u16string text :
         {u"", u"[update]http://c 0|3|1.0", u"http://c 0|3|1.0[/update]",
          u"[/update] [update]http://c 0|3|1.0[/update]", u"[update] <br> \r\n [/update]",
          u"[update][/update]", u"[UPDATE]http://c[/UPDATE]"}) {
        SCOPED_TRACE(Utf16ToUtf8(text));
        EXPECT_FALSE(ReadUpdateNotice(text, 0, 3));
    }
}

TEST(ReceivedText, DecodesTheCodePageAndKeepsReadingPastBadBytes) {
    // Each non-ASCII character here takes two bytes of code page 936.
    EXPECT_EQ(DecodeReceived("[update]\xc0\xd6\xb6\xb7"), u"[update]乐斗");
    // 0xff is no character of code page 936; a lead byte at the end is cut off.
    EXPECT_EQ(DecodeReceived("\xff[update]\xc0\xd6 x\xff[/update]\xc0"),
              u"\uFFFD[update]乐 x\uFFFD[/update]\uFFFD");
    EXPECT_EQ(DecodeReceived(""), u"");
}

TEST(Catalogue, UpdaterSourceIsReadBelowTheRootAfterTheDeclaration) {
    struct Case {
        const char* name;
        std::string xml;
        std::u16string source;
        KorvelSoft::FailureKind kind = KorvelSoft::FailureKind::None;
    };
    const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
    // Product 3 also has a Group 0, and Product 0 a Group 3; only Product 0's Group 0 gives the
    // updater, and of its two Update elements only the first.
    const std::string products =
        "<Product Id='3'><Groups><Group Id='0'><Update Source='http://wrong'/></Group></Groups>"
        "</Product>"
        "<Product Id='0'><Groups><Group Id='3'><Update Source='http://program'/></Group>"
        "<Group Id='0'><Update Source='http://u.example/AutoUpdate.exe'/>"
        "<Update Source='http://second'/></Group></Groups></Product>";
    // A missing declaration or Products not directly below the root give empty text with no
    // failure, like a missing Source; only text that is not well-formed XML is BadData.
    const Case cases[] = {
        {"any root name", head + "<Catalog>" + products + "</Catalog>",
         u"http://u.example/AutoUpdate.exe"},
        {"no declaration", "<Catalog>" + products + "</Catalog>", u""},
        {"not below the root", head + "<Catalog><Inner>" + products + "</Inner></Catalog>", u""},
        {"no Source",
         head + "<C><Product Id='0'><Groups><Group Id='0'><Update/></Group>"
                "</Groups></Product></C>",
         u""},
        {"not XML", "[update]", u"", KorvelSoft::FailureKind::BadData},
        {"cut short", head + "<Catalog>" + products, u"", KorvelSoft::FailureKind::BadData},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Called once without a failure and once with one: empty text with kind None means a
        // readable catalogue without an updater, BadData one that could not be read.
        EXPECT_EQ(UpdaterSourceOfCatalogue(c.xml), c.source);
        KorvelSoft::Failure failure;
        UpdaterSourceOfCatalogue(c.xml, &failure);
        EXPECT_EQ(failure.kind, c.kind);
    }
}

TEST(UpdaterArguments, EightFieldsInTheCodePage) {
    const auto arguments = UpdaterArguments(0, 3, u"1.2.0.4", u"1.2.0.5", u"Korvel乐斗助手",
                                            u"korvel.exe", u"http://c/catalog.xml");
    ASSERT_TRUE(arguments);
    // The fields are the updater's path, product, group, the two versions as given, the name in
    // code page 936 bytes, the program file and the catalogue address.
    const std::vector<std::string> expected = {"Config/AutoUpdate.exe",
                                               "0",
                                               "3",
                                               "1.2.0.4",
                                               "1.2.0.5",
                                               "Korvel\xc0\xd6\xb6\xb7\xd6\xfa\xca\xd6",
                                               "korvel.exe",
                                               "http://c/catalog.xml"};
    EXPECT_EQ(*arguments, expected);
    // Texts that a shell would read are passed as they are; only the double quote is refused.
    const auto plain = UpdaterArguments(-1, 12, u"", u"", u"a b; $(x) `y` 'z'", u"x", u"");
    ASSERT_TRUE(plain);
    // A negative product is written with its sign.
    EXPECT_EQ((*plain)[1], "-1");
    EXPECT_EQ((*plain)[5], "a b; $(x) `y` 'z'");
}

TEST(UpdaterArguments, NoneWhenAQuotedTextHoldsAQuoteOrCannotBeConverted) {
    const std::u16string quote = u"a\"b";
    for (int field = 0; field < 5; ++field) {
        SCOPED_TRACE(field);
        // The five texts are rebuilt each pass, so only the field under test holds the quote.
        std::u16string texts[5] = {u"1", u"2", u"name", u"file", u"http://c"};
        texts[field] = quote;
        EXPECT_FALSE(UpdaterArguments(0, 3, texts[0], texts[1], texts[2], texts[3], texts[4]));
    }
    // U+FFFD, which stands for undecodable bytes, has no code page 936 form.
    EXPECT_FALSE(UpdaterArguments(0, 3, u"1", u"2", u"name", u"file", u"http://c/\uFFFD"));
}
