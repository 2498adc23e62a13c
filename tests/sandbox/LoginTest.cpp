// SPDX-License-Identifier: GPL-3.0-or-later
// The QQ login as the client sees it: check, captcha image, login, and the cookies it leaves.
#include "Captcha.h"
#include "SandboxFixture.h"

#include <csetjmp>
#include <jpeglib.h>
#include <regex>

namespace SandboxTesting {
namespace {

TEST(SandboxPassword, TestClientHashesMatchTheKnownVector) {
    // Fixed expected outputs; the third line shows the verify code's letter case does not change
    // the password parameter.
    EXPECT_EQ(StoredHash("abc123"), "FFEF6D39507DA4FFE0023D4AAD9CED80");
    EXPECT_EQ(PasswordParameter("abc123", "!xy1"), "5417C5F5CB1FAA136AAAF409573C1DF6");
    EXPECT_EQ(PasswordParameter("abc123", "!XY1"), PasswordParameter("abc123", "!xy1"));
}

using SandboxLogin = SandboxTest;

TEST_F(SandboxLogin, CheckAsksForACaptchaOnlyForTheCaptchaAccount) {
    const std::regex noCaptcha(R"(ptui_checkVC\('0','![A-Z]{3}'\);)");
    // Every number but 10003, unknown numbers and non-digits included, gets a '0' reply whose code
    // is "!" and three capitals.
    for (const char* uin : {"10001", "10002", "99999", "abc"}) {
        SCOPED_TRACE(uin);
        const std::string reply = CheckReply(uin);
        EXPECT_TRUE(std::regex_match(reply, noCaptcha)) << reply;
        EXPECT_EQ(CheckField(reply).size(), 4u);
    }
    const std::string reply = CheckReply("10003");
    // rfind from position 0 tests for a prefix.
    EXPECT_EQ(reply.rfind("ptui_checkVC('1','", 0), 0u) << reply;
    EXPECT_GT(CheckField(reply).size(), 4u);
    // A new check gives a new code.
    std::set<std::string> codes;
    for (int i = 0; i < 5; ++i) {
        codes.insert(CheckField(CheckReply("10001")));
    }
    EXPECT_GT(codes.size(), 1u);
}

TEST_F(SandboxLogin, ResultCodes) {
    struct Case {
        const char* name;
        std::string uin;
        std::string password;
        bool checkFirst;
        std::string (*code)(const std::string& checked);
        const char* expected;
    };
    // Unary plus turns each captureless lambda into a plain function pointer, the type the Case
    // field holds.
    const auto same = +[](const std::string& c) { return c; };
    const auto lower = +[](const std::string& c) {
        std::string out = c;
        for (char& ch : out) {
            ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        }
        return out;
    };
    const auto wrong = +[](const std::string&) { return std::string("!ZZZ9"); };
    const Case cases[] = {
        {"right password", "10001", "abc123", true, same, "0"},
        {"code typed in lower case", "10002", "letmein", true, lower, "0"},
        {"wrong password", "10001", "abc124", true, same, "3"},
        {"wrong verify code", "10001", "abc123", true, wrong, "4"},
        {"no check before the login", "10002", "letmein", false, same, "4"},
        {"number that does not exist", "99999", "abc123", true, same, "10"},
        {"not a number", "10001x", "abc123", true, same, "10"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // With no check made, no code has been issued, so the login is refused with 4 whatever
        // code is sent.
        const std::string checked = c.checkFirst ? CheckField(CheckReply(c.uin)) : "!AAA";
        const std::string code = c.code(checked);
        // p is computed with the code the client holds, as the client does.
        auto reply = LoginRequest(c.uin, PasswordParameter(c.password, code), code);
        ASSERT_TRUE(reply);
        EXPECT_EQ(LoginCode(reply->body), c.expected) << reply->body;
        // Cookies are set exactly when the result code is "0".
        EXPECT_EQ(reply->has_header("Set-Cookie"), std::string(c.expected) == "0");
    }
}

TEST_F(SandboxLogin, SuccessSetsCookiesInTheServiceStyle) {
    const std::string code = CheckField(CheckReply("10001"));
    auto reply = LoginRequest("10001", PasswordParameter("abc123", code), code);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->body, "ptuiCB('0','0','http://imgcache.example/qzone/v5/loginsucc.html?"
                           "para=izone','0','登录成功！', '乐斗小王');");
    // The uin cookie carries the number zero-padded to ten digits after "o", and skey is "@" plus
    // nine letters or digits.
    ASSERT_EQ(reply->get_header_value_count("Set-Cookie"), 2u);
    EXPECT_EQ(reply->get_header_value("Set-Cookie", 0), "uin=o0000010001; Path=/");
    EXPECT_TRUE(std::regex_match(reply->get_header_value("Set-Cookie", 1),
                                 std::regex("skey=@[A-Za-z0-9]{9}; Path=/")));
    EXPECT_TRUE(State(10001)["loggedIn"].asBool());
}

TEST_F(SandboxLogin, VerifyCodeServesOneLoginOnly) {
    const std::string code = CheckField(CheckReply("10001"));
    const std::string p = PasswordParameter("abc123", code);
    // The first login consumes the code, so the same p and code sent again get 4.
    ASSERT_TRUE(LoginRequest("10001", p, code));
    auto again = LoginRequest("10001", p, code);
    ASSERT_TRUE(again);
    EXPECT_EQ(LoginCode(again->body), "4");
    // Both requests count, the refused one too; other accounts received none.
    EXPECT_EQ(State(10001)["loginRequests"].asInt(), 2);
    EXPECT_EQ(State(10002)["loginRequests"].asInt(), 0);
    ASSERT_TRUE(client->Post("/sandbox/reset"));
    // A reset clears the request counters.
    EXPECT_EQ(State(10001)["loginRequests"].asInt(), 0);
}

// Decodes a JPEG; width and height 0 when it is not one. dark counts pixels a person would
// see as ink.
struct Decoded {
    unsigned width = 0;
    unsigned height = 0;
    int dark = 0;
};

struct JpegErrors {
    // base must stay the first member, since error_exit casts c->err back to JpegErrors to reach
    // jump.
    jpeg_error_mgr base;
    std::jmp_buf jump;
};

Decoded Decode(const std::string& bytes) {
    Decoded result;
    jpeg_decompress_struct info;
    JpegErrors errors;
    info.err = jpeg_std_error(&errors.base);
    // libjpeg's default error_exit ends the process; jumping back to setjmp lets a bad image
    // return instead.
    errors.base.error_exit = [](j_common_ptr c) {
        std::longjmp(reinterpret_cast<JpegErrors*>(c->err)->jump, 1);
    };
    std::vector<unsigned char> row;
    // setjmp returns nonzero only when error_exit jumps back here; the decoder is destroyed and a
    // zero-sized result reports that the bytes were not a JPEG.
    if (setjmp(errors.jump) != 0) {
        jpeg_destroy_decompress(&info);
        return Decoded{};
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    jpeg_read_header(&info, TRUE);
    // RGB output makes each pixel three bytes, the width the row buffer is sized for.
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    row.resize(info.output_width * 3u);
    while (info.output_scanline < info.output_height) {
        JSAMPROW p = row.data();
        jpeg_read_scanlines(&info, &p, 1);
        for (unsigned x = 0; x < info.output_width; ++x) {
            // A pixel counts as dark when its channel average is below 120; for example,
            // (100,110,130) sums to 340, under 360, so it counts.
            if (row[x * 3] + row[x * 3 + 1] + row[x * 3 + 2] < 3 * 120) {
                ++result.dark;
            }
        }
    }
    result.width = info.output_width;
    result.height = info.output_height;
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return result;
}

TEST_F(SandboxLogin, CaptchaIsAFreshReadableJpegEveryTime) {
    const std::string field = CheckField(CheckReply("10003"));
    const std::string target =
        "/getimage?aid=46000101&r=0.1000000000000000&uin=10003&vc_type=" + field;
    std::set<std::string> images;
    std::set<std::string> codes;
    for (int i = 0; i < 3; ++i) {
        auto reply = Get(target);
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->status, 200);
        EXPECT_EQ(reply->get_header_value("Content-Type"), "image/jpeg");
        const Decoded image = Decode(reply->body);
        EXPECT_EQ(image.width, 130u);
        EXPECT_EQ(image.height, 53u);
        // Four characters of about 60 ink cells of 4x4 pixels each, give or take.
        EXPECT_GT(image.dark, 300);
        // The upper bound is a third of 6890 pixels, or 2296.
        EXPECT_LT(image.dark, 130 * 53 / 3);
        images.insert(reply->body);
        // Each image fetch draws a new code, which the state endpoint reports.
        const std::string code = State(10003)["verifycode"].asString();
        EXPECT_EQ(code.size(), 4u);
        EXPECT_EQ(code.find_first_not_of(KorvelSoft::Sandbox::CaptchaAlphabet), std::string::npos);
        codes.insert(code);
    }
    // Every fetch returns different bytes.
    EXPECT_EQ(images.size(), 3u);
    EXPECT_GT(codes.size(), 1u);
}

// The code that counts is the one drawn by the last image fetch, and it may be typed in lower
// case.
TEST_F(SandboxLogin, CaptchaAccountLogsInWithTheCodeOfItsLastImage) {
    const std::string field = CheckField(CheckReply("10003"));
    ASSERT_TRUE(Get("/getimage?aid=46000101&r=0.1&uin=10003&vc_type=" + field));
    const std::string shown = State(10003)["verifycode"].asString();
    std::string typed = shown;
    for (char& c : typed) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    auto reply = LoginRequest("10003", PasswordParameter("captcha1", typed), typed);
    ASSERT_TRUE(reply);
    EXPECT_EQ(LoginCode(reply->body), "0") << reply->body;

    // Without an image fetched after the check there is no code to answer.
    CheckReply("10003");
    // The new check replaced the code, and no image was fetched since, so the previous code is
    // refused with 4.
    reply = LoginRequest("10003", PasswordParameter("captcha1", shown), shown);
    ASSERT_TRUE(reply);
    EXPECT_EQ(LoginCode(reply->body), "4");
}

} // namespace
} // namespace SandboxTesting
