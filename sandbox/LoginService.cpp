// SPDX-License-Identifier: GPL-3.0-or-later
// The sandbox's QQ login: the check, the captcha image and the login with its cookies.
#include "Service.h"

#include "Captcha.h"
#include "ServiceReplies.h"
#include "platform/Text.h"

#include <algorithm>
#include <openssl/evp.h>

namespace KorvelSoft::Sandbox {
namespace {

// Verify codes kept for QQ numbers that were checked but not logged in with. A client that
// checks numbers without end must not make the sandbox grow without end.
constexpr std::size_t MaxPendingCodes = 10000;
constexpr std::size_t MaxUinTextLength = 16;
// Logins kept per account; an older one is ended by a newer one beyond this.
constexpr std::size_t MaxSessionsPerAccount = 16;

std::string Upper(std::string text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return text;
}

// MD5 of the bytes as 32 upper-case hexadecimal digits, or with hex false the 16 raw bytes.
std::string Md5(std::string_view bytes, bool hex = true) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_md5(), nullptr);
    if (!hex) {
        return std::string(reinterpret_cast<const char*>(digest), length);
    }
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text;
    for (unsigned int i = 0; i < length; ++i) {
        text.push_back(digits[digest[i] >> 4]);
        text.push_back(digits[digest[i] & 15]);
    }
    return text;
}

// The password parameter a login must carry: MD5 applied three times to the password's
// code-page bytes, in upper-case hex, then MD5 of that text followed by the upper-cased code.
std::string ExpectedPasswordParameter(const std::string& passwordUtf8,
                                      const std::string& verifyCode) {
    const std::string bytes = Utf16ToAnsi(Utf8ToUtf16(passwordUtf8));
    const std::string stored = Md5(Md5(Md5(bytes, false), false), true);
    return Md5(stored + Upper(verifyCode));
}

// Nine characters of an skey, from the system's random source: the skey is what proves a
// login to the game commands.
std::string NewSkey() {
    static constexpr char alphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device device;
    std::uniform_int_distribution<int> pick(0, static_cast<int>(sizeof(alphabet)) - 2);
    std::string skey = "@";
    for (int i = 0; i < 9; ++i) {
        skey.push_back(alphabet[pick(device)]);
    }
    return skey;
}

} // namespace

std::string Service::NewVerifyCode(const std::string& uinText, bool captcha) {
    std::string code;
    if (captcha) {
        code = RandomCaptchaCode(random_);
    } else {
        code = "!";
        for (int i = 0; i < 3; ++i) {
            code.push_back(static_cast<char>('A' + Between(random_, 0, 25)));
        }
    }
    if (uinText.size() <= MaxUinTextLength) {
        if (verifyCodes_.size() >= MaxPendingCodes) {
            verifyCodes_.clear();
        }
        verifyCodes_[uinText] = code;
    }
    return code;
}

HttpReply Service::Check(const Target& target) {
    const std::string uinText = target.Param("uin").value_or("");
    const std::lock_guard lock(mutex_);
    const std::optional<std::int32_t> uin = ParseUin(uinText);
    const auto account = uin ? world_.accounts.find(*uin) : world_.accounts.end();
    const char* type = "application/x-javascript; charset=utf-8";
    if (account != world_.accounts.end() && account->second.captcha) {
        // The field is the vc_type of the captcha request; any length but 4 asks for a captcha.
        // The code itself is chosen when the image is fetched.
        verifyCodes_.erase(uinText);
        std::string vcType;
        for (int i = 0; i < 32; ++i) {
            vcType.push_back("0123456789abcdef"[Between(random_, 0, 15)]);
        }
        return Text(200, "ptui_checkVC('1','" + vcType + "');", type);
    }
    // An unknown number gets a code like any other: the login says it is wrong.
    return Text(200, "ptui_checkVC('0','" + NewVerifyCode(uinText, false) + "');", type);
}

HttpReply Service::Captcha(const Target& target) {
    const std::string uinText = target.Param("uin").value_or("");
    std::string code;
    unsigned seed = 0;
    {
        const std::lock_guard lock(mutex_);
        code = NewVerifyCode(uinText, true);
        seed = static_cast<unsigned>(random_());
    }
    std::mt19937 random(seed);
    std::string jpeg = RenderCaptcha(code, random);
    if (jpeg.empty()) {
        return Text(500, "Cannot draw the captcha\n");
    }
    return Text(200, std::move(jpeg), "image/jpeg");
}

HttpReply Service::Login(const Target& target) {
    const std::string uinText = target.Param("u").value_or("");
    const std::string p = target.Param("p").value_or("");
    const std::string verifyCode = target.Param("verifycode").value_or("");
    // The login reply is read as UTF-8; its fields are single-quoted.
    const auto reply = [](const char* code, const char* message, const std::string& address,
                          const std::string& nickname) {
        return Text(200,
                    std::string("ptuiCB('") + code + "','0','" + address + "','0','" + message +
                        "', '" + nickname + "');",
                    "application/x-javascript; charset=utf-8");
    };

    const std::lock_guard lock(mutex_);
    std::optional<std::string> expected;
    if (const auto pending = verifyCodes_.find(uinText); pending != verifyCodes_.end()) {
        expected = pending->second;
        verifyCodes_.erase(pending); // one login per code: a failed login checks again
    }
    const std::optional<std::int32_t> uin = ParseUin(uinText);
    const auto account = uin ? world_.accounts.find(*uin) : world_.accounts.end();
    if (account == world_.accounts.end()) {
        return reply("10", "您输入的帐号有误，请重试。", "", "");
    }
    ++loginRequests_[*uin];
    if (!expected || Upper(verifyCode) != Upper(*expected)) {
        return reply("4", "您输入的验证码不正确，请重新输入。", "", "");
    }
    if (p != ExpectedPasswordParameter(account->second.password, *expected)) {
        return reply("3", "您输入的帐号或密码不正确，请重新输入。", "", "");
    }

    // The address to go on to, echoed as the real service does; only a plain http(s) address
    // without quotes or backslashes, so it cannot break out of its field.
    std::string address = target.Param("u1").value_or("");
    const bool plain = (address.rfind("http://", 0) == 0 || address.rfind("https://", 0) == 0) &&
                       std::all_of(address.begin(), address.end(), [](char c) {
                           return c > 0x20 && c < 0x7f && c != '\'' && c != '"' && c != '\\';
                       });
    if (!plain) {
        address.clear();
    }

    const std::string skey = NewSkey();
    std::deque<std::string>& logins = sessions_[*uin];
    logins.push_back(skey);
    while (logins.size() > MaxSessionsPerAccount) {
        logins.pop_front();
    }
    char uinCookie[32];
    std::snprintf(uinCookie, sizeof uinCookie, "uin=o%010d; Path=/", *uin);
    HttpReply result = reply("0", "登录成功！", address, account->second.nickname);
    result.setCookies = {uinCookie, "skey=" + skey + "; Path=/"};
    return result;
}

} // namespace KorvelSoft::Sandbox
