// SPDX-License-Identifier: GPL-3.0-or-later
#include "accounts/LoginFlow.h"

#include "platform/Format.h"
#include "platform/Text.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace KorvelSoft::Login {
namespace {

// The folder exists, or has just been made, for the user alone: it holds the account file.
// A folder that is there already keeps its permissions.
bool MakeFolder(const std::string& folder) {
    // Returns true only when the path already is a folder, so a plain file with that name gives
    // false without mkdir being tried. Otherwise it creates a folder with mode 0700, still
    // narrowed by the process umask.
    struct stat info {};
    if (::stat(folder.c_str(), &info) == 0) {
        return S_ISDIR(info.st_mode);
    }
    return ::mkdir(folder.c_str(), 0700) == 0;
}

// Every refusal carries the LoginFailed title and the given text and field. The flag after the
// field is always true, select is false unless asked for, and the icon is none unless given.
LoginNotice Refusal(std::u16string_view text, LoginField field, bool select = false,
                    MessageIcon icon = MessageIcon::None) {
    return {
        std::u16string(LoginText::LoginFailed), std::u16string(text), icon, field, true, select};
}

} // namespace

// Ownership has three outcomes. When the host takes the client, the session owns it and the
// pointer is released. When the host declines, the caller still owns it. When AddUser throws, the
// pointer is released, leaking the client instead of risking a double delete, and the exception is
// rethrown.
bool HandOver(SessionHost& host, std::unique_ptr<VIDUZRequest>& client, int qq) {
    bool taken = false;
    try {
        taken = host.AddUser(client.get(), qq);
    } catch (...) {
        // Whether the host took the client is unknown: better lost than deleted twice.
        static_cast<void>(client.release());
        throw;
    }
    if (taken) {
        static_cast<void>(client.release()); // the new session owns it
    }
    return taken;
}

// Keeps the file's order and any repeated numbers; only numbers the host reports as logged in are
// left out.
std::vector<std::u16string> AccountsToOffer(const AccountFile& file, const SessionHost& host) {
    std::vector<std::u16string> offered;
    for (std::u16string& qq : file.AccountNumbers()) {
        if (!host.IsLoggedIn(qq)) {
            offered.push_back(std::move(qq));
        }
    }
    return offered;
}

// Numbers of four UTF-16 units or fewer are never checked. For example, "1234" sends nothing,
// while "12345" is checked.
bool NeedsCheck(std::u16string_view qq) {
    return qq.size() > 4;
}

bool NeedsCaptcha(std::u16string_view verifyCode) {
    return !QQ::IsVerifyCode(verifyCode);
}

// For a number too short to check, the default result is returned untouched: replied stays false,
// nothing is sent, and the verify code stays as constructed.
CheckResult CheckNumber(QQ::QQRequest& request, std::u16string_view qq) {
    CheckResult result;
    if (NeedsCheck(qq)) {
        result.replied = request.Check(qq, result.verifyCode, &result.failure);
    }
    return result;
}

CaptchaImage FetchCaptcha(QQ::QQRequest& request, std::u16string_view qq,
                          std::u16string_view vcType) {
    CaptchaImage captcha;
    // On a failed request, the captcha keeps the request's failure and has no image.
    if (!request.GetVerifyJpeg(qq, vcType, captcha.jpeg, &captcha.failure)) {
        return captcha;
    }
    captcha.image = QQ::DecodeJpeg(reinterpret_cast<const std::uint8_t*>(captcha.jpeg.data()),
                                   captcha.jpeg.size());
    // The received bytes stay in jpeg even when they do not decode; only the failure is set to
    // BadData.
    if (!captcha.image) {
        captcha.failure = {FailureKind::BadData, u"The captcha reply is not a JPEG image"};
    }
    return captcha;
}

// Each stored byte is widened as an unsigned char before comparing. A box holding exactly "ab12"
// with stored hash "ab12" sends "ab12" as it is, while "ab12x" is hashed as typed text. Hashing
// can yield none, which CheckInput refuses as not sendable.
std::optional<std::string> ChooseHash(std::u16string_view password, std::string_view storedHash) {
    // A password box filled from the file holds the stored hash itself, which goes out as it
    // is; anything typed is a password and is hashed.
    if (!storedHash.empty() && password.size() == storedHash.size() &&
        std::equal(password.begin(), password.end(), storedHash.begin(),
                   [](char16_t typed, char stored) {
                       return typed == static_cast<unsigned char>(stored);
                   })) {
        return std::string(storedHash);
    }
    return QQ::StoredPasswordHash(password);
}

// Widens each byte to one char16_t, the same mapping ChooseHash compares with, so a hash shown in
// the password box is recognised and sent unchanged.
std::u16string HashText(std::string_view hash) {
    std::u16string text;
    for (const char byte : hash) {
        text.push_back(static_cast<unsigned char>(byte));
    }
    return text;
}

// Only EConvertError becomes none; any other exception from StrToInt propagates to the caller.
std::optional<int> SessionNumber(std::u16string_view qq) {
    try {
        return StrToInt(qq);
    } catch (const EConvertError&) {
        return std::nullopt;
    }
}

// The checks run in a fixed order and the first refusal wins: empty number, unparsable number,
// empty password, captcha length, then hash. An empty number with an empty password therefore
// reports only NoNumber.
InputCheck CheckInput(const LoginForm& form) {
    InputCheck check;
    if (form.qq.empty()) {
        check.refused = Refusal(LoginText::NoNumber, LoginField::Number);
        return check;
    }
    // A number that cannot become a session's QQ number is refused before anything is sent.
    const std::optional<int> number = SessionNumber(form.qq);
    if (!number) {
        check.refused = Refusal(LoginText::BadNumber, LoginField::Number, true);
        return check;
    }
    if (form.password.empty()) {
        check.refused = Refusal(LoginText::NoPassword, LoginField::Password);
        return check;
    }
    // The checked verify code is used when it is one. Otherwise the typed code must be exactly
    // four UTF-16 units, so "ab3" is refused with the captcha field selected.
    std::u16string verifyCode = form.verifyCode;
    if (NeedsCaptcha(verifyCode)) {
        verifyCode = form.typedCode;
        if (verifyCode.size() != 4) {
            check.refused = Refusal(LoginText::BadCaptchaLength, LoginField::Captcha, true);
            return check;
        }
    }
    std::optional<std::string> hash = ChooseHash(form.password, form.storedHash);
    if (!hash) {
        check.refused = Refusal(LoginText::PasswordNotSendable, LoginField::Password, false,
                                MessageIcon::Error);
        return check;
    }
    check.attempt = {form.qq, *number, std::move(*hash), std::move(verifyCode)};
    return check;
}

LoginReply SendLogin(QQ::QQRequest& request, const LoginAttempt& attempt) {
    LoginReply reply;
    reply.replied = request.Login(attempt.qq, attempt.hash, attempt.verifyCode, reply.resultCode,
                                  &reply.failure);
    return reply;
}

// Result code 3 focuses the password, 4 focuses the captcha and 10 selects the number. Any other
// code keeps LoginNotice's default field and flags.
LoginNotice ResultNotice(std::u16string_view resultCode) {
    LoginNotice notice{std::u16string(LoginText::LoginFailed),
                       std::u16string(QQ::LoginResultMessage(resultCode)), MessageIcon::Error};
    if (resultCode == u"3") {
        notice.field = LoginField::Password;
        notice.focus = true;
    } else if (resultCode == u"4") {
        notice.field = LoginField::Captcha;
        notice.focus = true;
    } else if (resultCode == u"10") {
        notice.field = LoginField::Number;
        notice.select = true;
    }
    return notice;
}

AccountBook::AccountBook(DataProtector protector) : AccountFile(std::move(protector)) {}

// Uses the current local time, which the other overload passes to MoveAside when an unreadable
// file is moved.
std::vector<MessageBox> AccountBook::Open(const std::string& folder) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return Open(folder, local);
}

std::vector<MessageBox> AccountBook::Open(const std::string& folder, const std::tm& localTime) {
    std::vector<MessageBox> said;
    const std::string configFolder = folder + "/" + std::string(FolderName);
    path_ = configFolder + "/" + std::string(FileName);
    saves_ = true;
    const LoadResult loaded = Load(path_);
    // The folder is made whenever the file did not load, unreadable included. A failure to make it
    // is reported, but Open carries on.
    if (loaded != LoadResult::Loaded && !MakeFolder(configFolder)) {
        said.push_back(
            {u"错误", std::u16string(LoginText::NoConfigFolder), MessageIcon::Error, nullptr});
    }
    if (loaded != LoadResult::Unreadable) {
        return said;
    }
    // Moved out of the way of the next save, so that the accounts in it are not lost.
    Failure failure;
    if (const auto aside = MoveAside(path_, localTime, failure)) {
        said.push_back({u"提示", Format(LoginText::UnreadableMovedAside, Utf8ToUtf16(*aside)),
                        MessageIcon::Information, nullptr});
        return said;
    }
    // With saving off, the Save* members below change only the memory copy and report success, so
    // the unreadable file that stayed in place is never overwritten.
    saves_ = false;
    said.push_back({u"错误", Format(LoginText::UnreadableKept, Utf8ToUtf16(path_), failure.text),
                    MessageIcon::Error, nullptr});
    return said;
}

// Unlike Open, this makes no folder, says nothing and moves nothing aside; an unreadable file just
// turns saving off.
AccountFile::LoadResult AccountBook::Read(const std::string& path) {
    path_ = path;
    const LoadResult loaded = Load(path_);
    saves_ = loaded != LoadResult::Unreadable;
    return loaded;
}

// Only the first occurrence of each number counts, and numbers with an empty hash are skipped. For
// numbers A, B, A whose hashes are h, empty, h, the result is just (A, h).
std::vector<SavedAccount> AccountBook::RememberedAccounts() {
    std::vector<SavedAccount> remembered;
    std::set<std::u16string> seen;
    for (std::u16string& qq : AccountNumbers()) {
        if (!seen.insert(qq).second) {
            continue;
        }
        if (std::optional<std::string> hash = RememberedHash(qq)) {
            remembered.push_back({std::move(qq), std::move(*hash)});
        }
    }
    return remembered;
}

std::optional<std::string> AccountBook::RememberedHash(std::u16string_view qq) {
    std::string hash = StoredHash(FindAccount(qq));
    if (hash.empty()) {
        return std::nullopt;
    }
    return hash;
}

// Each save applies its one change to the file as it is now (AccountFile::SaveChange), so that
// what another window or program saved meanwhile is kept.
bool AccountBook::SaveLogin(std::u16string_view qq, const std::string& hash, bool remember,
                            Failure& failure) {
    // Not remembering stores an empty hash, which RememberedHash later reports as none.
    const auto change = [&] { Remember(qq, remember ? hash : std::string()); };
    if (!saves_) {
        change();
        return true;
    }
    return SaveChange(path_, change, failure);
}

bool AccountBook::SaveForgetting(std::u16string_view qq, Failure& failure) {
    const auto change = [&] { Forget(qq); };
    if (!saves_) {
        change();
        return true;
    }
    return SaveChange(path_, change, failure);
}

bool AccountBook::SaveSession(std::u16string_view qq, const QQ::SavedSession& session,
                              Failure& failure) {
    // Refused before the file is touched: saved, it would read as no session at the next run.
    std::u16string problem = QQ::SessionSaveProblem(session);
    // A session whose own number, converted to UTF-16, differs from qq is refused too, before
    // anything is changed.
    if (problem.empty() && Utf8ToUtf16(QQ::SessionQq(session)) != qq) {
        problem = LoginText::SessionOfAnotherNumber;
    }
    if (!problem.empty()) {
        return Fail(&failure, FailureKind::Unexpected,
                    Format(LoginText::SessionUnsaveable, problem));
    }
    // RememberSession can decline the session inside a successful SaveChange; kept carries that
    // out, so the member still fails with SessionNotSaved.
    bool kept = false;
    const auto change = [&] {
        kept = RememberSession(qq, session);
        if (!kept) {
            return;
        }
        // Overwrites an existing attribute or appends a new one, so LastLogin never gets duplicate
        // attributes.
        const auto set = [](pugi::xml_node element, const char* name, const char* value) {
            pugi::xml_attribute attribute = element.attribute(name);
            (attribute ? attribute : element.append_attribute(name)) = value;
        };
        set(LastLogin, "QQ", Utf16ToUtf8(qq).c_str());
        set(LastLogin, "PSD", FindAccount(qq).attribute("PSD").value());
    };
    if (!saves_) {
        change();
    } else if (!SaveChange(path_, change, failure)) {
        return false;
    }
    if (!kept) {
        return Fail(&failure, FailureKind::Unexpected, std::u16string(LoginText::SessionNotSaved));
    }
    return true;
}

bool AccountBook::SaveForgettingAll(Failure& failure) {
    const auto change = [&] { ForgetAll(); };
    if (!saves_) {
        change();
        return true;
    }
    return SaveChange(path_, change, failure);
}

std::string WorkingFolder() {
    std::string folder(256, '\0');
    // Starts with 256 bytes and doubles on each ERANGE. Any other getcwd error gives "." instead.
    while (::getcwd(folder.data(), folder.size()) == nullptr) {
        if (errno != ERANGE) {
            return ".";
        }
        folder.resize(folder.size() * 2);
    }
    // Trims the buffer to the NUL-terminated path that getcwd wrote into it.
    folder.resize(std::strlen(folder.c_str()));
    return folder;
}

} // namespace KorvelSoft::Login
