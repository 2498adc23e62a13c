// SPDX-License-Identifier: GPL-3.0-or-later
#include "Http.h"

#include <gtest/gtest.h>

namespace KorvelSoft::Sandbox {
namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// Decoding happens after splitting on "&" and "=", so the escaped "?" and "=" inside u1 stay in
// its value. An empty name before "=on" is kept, a name with no "=" gets an empty value, and the
// "#" fragment is dropped.
TEST(SandboxHttp, TargetSplitsPathAndDecodesParameters) {
    const Target target = ParseTarget(
        "/login?u=10001&p=AB%43&verifycode=%21xy1&=on&u1=http%3A%2F%2Fa%2Fb%3Fc%3Dd&dumy=&flag#x");
    EXPECT_EQ(target.path, "/login");
    EXPECT_EQ(target.query, (Pairs{{"u", "10001"},
                                   {"p", "ABC"},
                                   {"verifycode", "!xy1"},
                                   {"", "on"},
                                   {"u1", "http://a/b?c=d"},
                                   {"dumy", ""},
                                   {"flag", ""}}));
    EXPECT_EQ(target.Param("verifycode"), "!xy1");
    EXPECT_EQ(target.Param("missing"), std::nullopt);
}

TEST(SandboxHttp, MalformedEscapesAndEmptyPiecesAreKeptOrSkipped) {
    // Escapes cut short or not in hex stay as written, the path is decoded as well, the empty
    // piece between "&&" is skipped, and a bare "=" still yields an empty pair.
    const Target target = ParseTarget("/a%2Fb%?x=%4&&y=%zz%&=");
    EXPECT_EQ(target.path, "/a/b%");
    EXPECT_EQ(target.query, (Pairs{{"x", "%4"}, {"y", "%zz%"}, {"", ""}}));
    EXPECT_EQ(ParseTarget("").path, "");
    EXPECT_TRUE(ParseTarget("?").query.empty());
}

TEST(SandboxHttp, CookieHeaderAsTheClientSendsIt) {
    // Pieces split on ";" are trimmed of spaces, pieces without "=" or with an empty name are
    // dropped, and only the first "=" splits name from value.
    EXPECT_EQ(ParseCookies("uin=o0000010001; skey=@abcDEF123; "),
              (Pairs{{"uin", "o0000010001"}, {"skey", "@abcDEF123"}}));
    EXPECT_EQ(ParseCookies(" a = 1 ;novalue; =x; b=2=3"), (Pairs{{"a", "1"}, {"b", "2=3"}}));
    // The first match wins, and names must match whole.
    EXPECT_EQ(FindCookie("a=1; a=2", "a"), "1");
    EXPECT_EQ(FindCookie("ab=1", "a"), std::nullopt);
}

TEST(SandboxHttp, QqNumbers) {
    // Accepted values run from 1 to 2147483647 in digits only; leading zeros are allowed, but text
    // longer than ten characters is refused even when its value is small.
    const std::pair<const char*, std::optional<std::int32_t>> cases[] = {
        {"10001", 10001},      {"2147483647", 2147483647}, {"2147483648", std::nullopt},
        {"0", std::nullopt},   {"", std::nullopt},         {"-5", std::nullopt},
        {"12a", std::nullopt}, {" 12", std::nullopt},      {"00000000001", std::nullopt},
        {"0000010001", 10001}};
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(ParseUin(text), expected);
    }
}

} // namespace
} // namespace KorvelSoft::Sandbox
