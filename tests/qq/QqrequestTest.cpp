// SPDX-License-Identifier: GPL-3.0-or-later
#include "qq/Qqrequest.h"

#include "JpegSample.h"
#include "platform/Text.h"
#include "support/RecordingServer.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <regex>
#include <string>

namespace {

using KorvelSoft::QQ::QQRequest;
using KorvelSoft::Testing::RecordingServer;

// The password abc123 and the verify code !xy1, worked out with another MD5 implementation.
constexpr const char* Abc123Hash = "FFEF6D39507DA4FFE0023D4AAD9CED80";
// The value EncodePassword is expected to return for Abc123Hash and the code !xy1. It is UTF-16
// because EncodePassword returns UTF-16, while the login test turns it into UTF-8 to build the
// request target it expects.
constexpr const char16_t* Abc123WithXy1 = u"5416D0B56BAE1D38F3561CF37CD2C548";

// SCOPED_TRACE and the server's recorded targets take narrow text, so UTF-16 replies, codes and
// URLs pass through here before they are traced or compared.
std::string Utf8(std::u16string_view text) {
    return KorvelSoft::Utf16ToUtf8(text);
}

// The whole process under a locale that writes a decimal comma, as a German desktop session
// is; back to "C" when it goes.
class CommaLocale {
public:
    // setlocale returns null when the named locale is not installed. set_ is then false, and the
    // comma test stops at its ASSERT with the install hint instead of passing under "C".
    CommaLocale() : set_(std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr) {}
    // Resets LC_ALL to "C" even when the constructor's setlocale failed. Tests that run after this
    // in the same process then see "C" whatever was in effect before.
    ~CommaLocale() { std::setlocale(LC_ALL, "C"); }
    // Copying is deleted because each copy's destructor would reset the process-wide locale again.
    CommaLocale(const CommaLocale&) = delete;
    CommaLocale& operator=(const CommaLocale&) = delete;
    // localeconv reflects the global LC_NUMERIC, so this checks that the numeric category really
    // writes a comma, not only that setlocale accepted the name.
    bool Active() const { return set_ && std::strcmp(std::localeconv()->decimal_point, ",") == 0; }

private:
    bool set_;
};

// Each expected hash is a fixed constant, so any change in byte encoding, repetition count or hex
// case shows up as a mismatch.
TEST(LoginHashes, MatchIndependentVectors) {
    EXPECT_EQ(KorvelSoft::QQ::StoredPasswordHash(u"abc123"), Abc123Hash);
    // A password is hashed from its GBK bytes; one with a character outside GBK has no hash.
    EXPECT_EQ(KorvelSoft::QQ::StoredPasswordHash(u"乐斗"),
              KorvelSoft::QQ::MD5TripleHex("\xc0\xd6\xb6\xb7", false));
    // U+1F600 has no GBK form, so the whole password has no hash, not a hash of the remaining
    // characters.
    EXPECT_EQ(KorvelSoft::QQ::StoredPasswordHash(u"abc\U0001F600"), std::nullopt);
    // The stored hash is MD5 applied three times, with nothing random in it.
    EXPECT_EQ(KorvelSoft::QQ::MD5TripleHex("abc123", false), Abc123Hash);
    // The bool picks the letter case of the hex digits only: false gives upper case, true gives
    // lower case, over the same 32 digits.
    EXPECT_EQ(KorvelSoft::QQ::MD5TripleHex("abc123", true), "ffef6d39507da4ffe0023d4aad9ced80");
    // RFC 1321's own vectors.
    EXPECT_EQ(KorvelSoft::QQ::MD5Hex("", true), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(KorvelSoft::QQ::MD5Hex("message digest", false), "F96B697D7CB7938D525A2F31AAF161D0");

    // The bytes include 0x00 and 0x01, which must still print as two digits each. Six leading
    // bytes, nine zeros and 0x7e make 16 bytes, so the result has exactly 32 characters.
    const std::uint8_t digest[16] = {0x00, 0x01, 0xAB, 0xFF, 0x10, 0x9c, 0, 0,
                                     0,    0,    0,    0,    0,    0,    0, 0x7e};
    EXPECT_EQ(KorvelSoft::QQ::DigestToHex(digest, false), "0001ABFF109C000000000000000000"
                                                          "7E");
    EXPECT_EQ(KorvelSoft::QQ::DigestToHex(digest, true), "0001abff109c000000000000000000"
                                                         "7e");
}

// The hashed password sent with a login must not depend on how the user typed the letters of the
// verify code.
TEST(LoginHashes, PasswordParameterIgnoresTheLetterCaseOfTheVerifyCode) {
    for (const char16_t* code : {u"!xy1", u"!XY1", u"!xY1"}) {
        SCOPED_TRACE(Utf8(code));
        EXPECT_EQ(QQRequest::EncodePassword(Abc123Hash, code), Abc123WithXy1);
    }
    // A different character must change the result. Without this, the loop above would also pass
    // if the code were ignored altogether.
    EXPECT_NE(QQRequest::EncodePassword(Abc123Hash, u"!xy2"), Abc123WithXy1);
}

// Each case runs against a caller variable that starts as "keep". It shows both the return value
// and whether the second quoted field overwrote the variable.
TEST(ParseCheckReply, TakesTheSecondQuotedField) {
    struct Case {
        std::u16string reply;
        bool found;
        std::u16string field; // what the caller's "keep" becomes
    };
    // The cases cover a trailing CRLF, a third field that is ignored, a missing ")", and a ",'"
    // with no closing quote, which still counts as found with an empty field. Replies without the
    // pattern, including an empty one, return false and leave "keep" in place.
    const Case cases[] = {
        {u"ptui_checkVC('0','!LOB');", true, u"!LOB"},
        {u"ptui_checkVC('1','a1b2c');\r\n", true, u"a1b2c"}, // five characters: captcha
        {u"ptui_checkVC('1','');", true, u""},
        {u"ptui_checkVC('1','a1b2c','\\x00\\x01');", true, u"a1b2c"},
        {u"ptui_checkVC('0','!LOB')", true, u"!LOB"},
        {u"x,'ABCD", true, u""}, // no closing quote: the field is empty
        {u"x,'", true, u""},
        {u"<html><body>502 Bad Gateway</body></html>", false, u"keep"},
        {u"", false, u"keep"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf8(c.reply));
        std::u16string field = u"keep";
        EXPECT_EQ(KorvelSoft::QQ::ParseCheckReply(c.reply, field), c.found);
        EXPECT_EQ(field, c.field);
    }
}

// A reply with no ptuiCB at all gives "-1", while one cut short inside the first field gives an
// empty string. For example, "ptuiCB('3" has no closing quote.
TEST(ParseLoginReply, TakesTheFirstFieldOfPtuiCB) {
    const std::pair<std::u16string, std::u16string> cases[] = {
        {u"ptuiCB('0','0','http://qzone.qq.com','1','登录成功！', 'pet');", u"0"},
        {u"ptuiCB('4','0','','0','您输入的验证码不正确，请重新输入。', '');", u"4"},
        {u"ptuiCB('10','0','','0','号码错误', '');\n", u"10"},
        {u"<html><body>error</body></html>", u"-1"},
        {u"", u"-1"},
        {u"ptuiCB('", u""},
        {u"ptuiCB('3", u""}, // no quote before the last two characters
    };
    for (const auto& [reply, code] : cases) {
        SCOPED_TRACE(Utf8(reply));
        EXPECT_EQ(KorvelSoft::QQ::ParseLoginReply(reply), code);
    }
}

// Codes are matched as exact text: "03" is not "3" and falls to the unknown-code message, and "0"
// maps to an empty message.
TEST(LoginResultMessage, NamesEachResultCode) {
    const std::pair<std::u16string, std::u16string> cases[] = {
        {u"0", u""},
        {u"3", u"密码错误，请重试！"},
        {u"4", u"验证码错误，请重试！"},
        {u"7", u"系统错误，请重试！"},
        {u"10", u"QQ号码错误，请重试！"},
        {u"-1", u"未知的错误号，请重试！"},
        {u"", u"未知的错误号，请重试！"},
        {u"03", u"未知的错误号，请重试！"},
    };
    for (const auto& [code, message] : cases) {
        SCOPED_TRACE(Utf8(code));
        EXPECT_EQ(KorvelSoft::QQ::LoginResultMessage(code), message);
    }
}

// An undecodable byte becomes one U+FFFD and decoding carries on, so the quoted fields after it
// can still be parsed.
TEST(ReplyText, OneBadByteDoesNotLoseTheReply) {
    EXPECT_EQ(KorvelSoft::QQ::AnsiReplyText("\xb2\xe2 ok"), u"测 ok");
    EXPECT_EQ(KorvelSoft::QQ::AnsiReplyText("\xff,'!LOB');"), u"\uFFFD,'!LOB');");
    EXPECT_EQ(KorvelSoft::QQ::Utf8ReplyText("ptuiCB('0','\xe6\xb5\x8b\xff');"),
              u"ptuiCB('0','测\uFFFD');");
    // A UTF-8 sequence cut after two of its bytes yields one U+FFFD per byte, as the expected
    // value shows.
    EXPECT_EQ(KorvelSoft::QQ::Utf8ReplyText("cut \xe6\xb5"), u"cut \uFFFD\uFFFD");
}

class QQRequestTest : public ::testing::Test {
protected:
    // client is built from Local(), which reads server.Address(). This works only because server
    // is declared before client, so it is constructed first.
    QQRequestTest() : client(Local()) {}

    // Both servers point at the recording server. Captcha requests go under the "/captcha" prefix,
    // so they are recorded as /captcha/getimage, and loginReturn reappears percent-encoded as u1
    // in the login test's tail.
    KorvelSoft::Settings Local() const {
        KorvelSoft::Settings settings;
        settings.loginServer = server.Address();
        settings.captchaServer = server.Address() + "/captcha";
        settings.loginReturn = "http://imgcache.qq.com/qzone/v5/loginsucc.html?para=izone";
        settings.connectTimeoutMs = 2000;
        settings.transferTimeoutMs = 2000;
        settings.maxBodyBytes = 65536;
        return settings;
    }

    // Returns the last request's target, path and query, or an empty string when nothing was
    // requested, so a missing request fails the comparison instead of reading past the end.
    std::string Target() const {
        const auto requests = server.Requests();
        return requests.empty() ? std::string() : requests.back().target;
    }

    RecordingServer server;
    QQRequest client;
};

// r is printed as "0." followed by 16 digits. For example, 32767/32768 is exactly
// 0.999969482421875, which has 15 decimals and is padded to 0.9999694824218750.
TEST_F(QQRequestTest, RandomNumberPrintsAsEighteenCharacters) {
    EXPECT_EQ(Utf8(client.CheckUrl(u"1", 0.5)),
              server.Address() + "/check?uin=1&appid=46000101&r=0.5000000000000000");
    EXPECT_EQ(Utf8(client.CheckUrl(u"1", 0)),
              server.Address() + "/check?uin=1&appid=46000101&r=0.0000000000000000");
    EXPECT_EQ(Utf8(client.CheckUrl(u"1", 32767.0 / 32768)),
              server.Address() + "/check?uin=1&appid=46000101&r=0.9999694824218750");
}

// Under a comma locale the r parameter of both the check and the captcha request, and CheckUrl
// itself, must still use a dot.
TEST_F(QQRequestTest, RandomNumberKeepsItsDecimalPointUnderACommaLocale) {
    const CommaLocale comma;
    ASSERT_TRUE(comma.Active())
        << "the locale de_DE.UTF-8 is not available; scripts/install-deps.sh generates it";
    server.Reply("/check", "ptui_checkVC('1','a1b2c');", "text/html");
    server.Reply("/captcha/getimage", KorvelSoft::Testing::EncodeJpeg(130, 53), "image/jpeg");
    std::u16string code;
    ASSERT_TRUE(client.Check(u"123456", code));
    ASSERT_NE(client.GetVerifyImage(u"123456", code), nullptr);

    const auto requests = server.Requests();
    // Exactly two requests: the check, then the captcha fetch with the five-character field the
    // check returned.
    ASSERT_EQ(requests.size(), 2u);
    // r is random in real requests, so only its shape, 0 and 16 digits, is checked.
    EXPECT_TRUE(std::regex_match(requests[0].target,
                                 std::regex(R"(/check\?uin=123456&appid=46000101&r=0\.\d{16})")))
        << requests[0].target;
    EXPECT_TRUE(std::regex_match(
        requests[1].target,
        std::regex(R"(/captcha/getimage\?aid=46000101&r=0\.\d{16}&uin=123456&vc_type=a1b2c)")))
        << requests[1].target;
    EXPECT_EQ(Utf8(client.CheckUrl(u"1", 0.5)),
              server.Address() + "/check?uin=1&appid=46000101&r=0.5000000000000000");
}

TEST_F(QQRequestTest, CheckSendsTheNumberAndReadsTheVerifyCode) {
    server.Reply("/check", "ptui_checkVC('0','!LOB');", "text/html");
    std::u16string code;
    KorvelSoft::Failure failure;
    EXPECT_TRUE(client.Check(u"123456", code, &failure));
    EXPECT_EQ(code, u"!LOB");
    EXPECT_FALSE(failure);
    EXPECT_TRUE(
        std::regex_match(Target(), std::regex(R"(/check\?uin=123456&appid=46000101&r=0\.\d{16})")))
        << Target();
}

// The recording server has no handler yet, so the check gets 404. Check returns false, leaves code
// untouched and records an HttpStatus failure whose text names the status.
TEST_F(QQRequestTest, FailedCheckKeepsTheFieldAndHandsBackTheReason) {
    std::u16string code;
    KorvelSoft::Failure failure;
    EXPECT_FALSE(client.Check(u"123456", code, &failure)); // no handler: 404
    EXPECT_TRUE(code.empty());
    EXPECT_EQ(failure.kind, KorvelSoft::FailureKind::HttpStatus);
    EXPECT_NE(Utf8(failure.text).find("404"), std::string::npos) << Utf8(failure.text);

    server.Reply("/check", "<html>busy</html>", "text/html");
    // failure is reset before reuse, so the EXPECT_FALSE below tests this call and not what the
    // first call left behind.
    failure = {};
    // A reply without ptui_checkVC is still a completed request, so Check returns true while code
    // stays empty.
    EXPECT_TRUE(client.Check(u"123456", code, &failure));
    EXPECT_TRUE(code.empty());
    EXPECT_FALSE(failure);
}

TEST_F(QQRequestTest, CaptchaIsFetchedWithTheCheckFieldAndDecoded) {
    const std::string jpeg = KorvelSoft::Testing::EncodeJpeg(130, 53);
    server.Reply("/captcha/getimage", jpeg, "image/jpeg");
    KorvelSoft::Failure failed;
    const auto image = client.GetVerifyImage(u"123456", u"a1b2c", &failed);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->width, 130);
    EXPECT_EQ(image->height, 53);
    // Query parameters are expected in this order: aid, r, uin, then vc_type carrying the check's
    // field.
    EXPECT_TRUE(std::regex_match(
        Target(),
        std::regex(R"(/captcha/getimage\?aid=46000101&r=0\.\d{16}&uin=123456&vc_type=a1b2c)")))
        << Target();

    EXPECT_FALSE(failed);

    // A reply that is no image and a failed request are told apart by the failure's kind.
    server.Reply("/captcha/getimage", "<html>busy</html>", "text/html");
    // A body that does not decode as an image gives BadData. The 503 below gives HttpStatus, so
    // callers can tell the two apart.
    EXPECT_EQ(client.GetVerifyImage(u"123456", u"a1b2c", &failed), nullptr);
    EXPECT_EQ(failed.kind, KorvelSoft::FailureKind::BadData);

    server.Reply("/captcha/getimage", "", "text/html", 503);
    EXPECT_EQ(client.GetVerifyImage(u"123456", u"a1b2c", &failed), nullptr);
    EXPECT_EQ(failed.kind, KorvelSoft::FailureKind::HttpStatus);
    EXPECT_FALSE(failed.text.empty());
}

// The same p is expected for both spellings, because EncodePassword ignores case, while verifycode
// is sent exactly as typed.
TEST_F(QQRequestTest, LoginSendsTheHashedPasswordAndTheCodeAsTyped) {
    server.Reply("/login", "ptuiCB('4','0','','0','验证码错误', '');", "text/html");
    // The tail expected after verifycode includes a parameter with an empty name, and u1 is the
    // percent-encoded loginReturn from Local().
    const std::string tail =
        "&=on&aid=46000101&u1=http%3A%2F%2Fimgcache.qq.com%2Fqzone%2Fv5%2Floginsucc.html%3Fpara%"
        "3Dizone&ptredirect=1&h=1&from_ui=1&dumy=&fp=loginerroralert";
    for (const char16_t* typed : {u"!xy1", u"!XY1"}) {
        SCOPED_TRACE(Utf8(typed));
        std::u16string code;
        EXPECT_TRUE(client.Login(u"123456", Abc123Hash, typed, code));
        EXPECT_EQ(code, u"4");
        EXPECT_EQ(Target(),
                  "/login?u=123456&p=" + Utf8(Abc123WithXy1) + "&verifycode=" + Utf8(typed) + tail);
    }
}

// '&' in the number and '#' in the code must be percent-encoded. Otherwise the server would parse
// a second aid, or the '#' would end the query before fp.
TEST_F(QQRequestTest, TypedTextCannotAddAParameter) {
    server.Reply("/login", "ptuiCB('3','0','','0','', '');", "text/html");
    std::u16string code;
    EXPECT_TRUE(client.Login(u"1&aid=2", Abc123Hash, u"ab#c", code));
    EXPECT_EQ(code, u"3");
    const auto request = server.Requests().back();
    EXPECT_EQ(request.params.count("aid"), 1u);
    EXPECT_EQ(request.params.find("u")->second, "1&aid=2");
    EXPECT_EQ(request.params.find("verifycode")->second, "ab#c");
    EXPECT_EQ(request.params.find("fp")->second, "loginerroralert");
}

// On 404 Login returns false and code keeps "before". A reply without ptuiCB returns true with
// code "-1", the ParseLoginReply fallback.
TEST_F(QQRequestTest, FailedLoginLeavesTheCodeUnchanged) {
    std::u16string code = u"before";
    EXPECT_FALSE(client.Login(u"123456", Abc123Hash, u"!xy1", code)); // 404
    EXPECT_EQ(code, u"before");

    server.Reply("/login", "<html>maintenance</html>", "text/html");
    EXPECT_TRUE(client.Login(u"123456", Abc123Hash, u"!xy1", code));
    EXPECT_EQ(code, u"-1");
}

} // namespace
