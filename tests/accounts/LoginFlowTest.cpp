// SPDX-License-Identifier: GPL-3.0-or-later
// The login flow without a window: its input checks, hash choice and result codes as tables,
// the account book on real files, and the logins against the sandbox served on 127.0.0.1.
#include "accounts/LoginFlow.h"

#include "AccountsFixture.h"
#include "platform/Text.h"
#include "session/Userdata.h"
#include "support/GameServer.h"
#include "support/InProcessSandbox.h"

#include <gtest/gtest.h>
#include <json/value.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace KorvelSoft::Login;
using AccountsTesting::NoView;
using AccountsTesting::TempFolder;
using KorvelSoft::Failure;
using KorvelSoft::MessageIcon;

namespace {

// The stored hashes of the sandbox's passwords.
const std::string Abc123Hash = "FFEF6D39507DA4FFE0023D4AAD9CED80";

std::string Hash(std::u16string_view password) {
    return *KorvelSoft::QQ::StoredPasswordHash(password);
}

std::string Utf8(std::u16string_view text) {
    return KorvelSoft::Utf16ToUtf8(text);
}

// Reads the whole file as raw bytes, so tests can compare a file's exact content before and after
// a call or search it for text that must not appear.
std::string ReadAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Creates the parent folders first, so a test can plant a file under Config before any book opens
// the folder; the temporary stream is flushed and closed at the end of the statement.
void WriteAll(const fs::path& file, const std::string& bytes) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << bytes;
}

} // namespace

// ---- Input checks, hash choice, result codes ------------------------------------------------

TEST(LoginInput, ChecksInTheDialogsOrderWithItsTextsAndFields) {
    const std::string stored = Abc123Hash;
    // One row per refusal; a row with an empty text is the form that passes every check.
    struct Case {
        const char* name;
        LoginForm form;
        std::u16string_view text; // empty: the login goes out
        LoginField field;
        bool select;
        MessageIcon icon;
    };
    // Several rows leave more than one field wrong on purpose, so each row shows which check runs
    // first: an empty number is reported before the empty password, and a missing captcha before
    // an unsendable password. A check code of "!" plus three characters needs no typed code, so a
    // typed code of the wrong length is ignored.
    const Case cases[] = {
        {"no number (before a missing password)",
         {u"", u"", u"!ABC", u"", ""},
         LoginText::NoNumber,
         LoginField::Number,
         false,
         MessageIcon::None},
        {"letters in the number",
         {u"10a01", u"", u"!ABC", u"", ""},
         LoginText::BadNumber,
         LoginField::Number,
         true,
         MessageIcon::None},
        {"beyond 32 bits",
         {u"2147483648", u"abc123", u"!ABC", u"", ""},
         LoginText::BadNumber,
         LoginField::Number,
         true,
         MessageIcon::None},
        {"no password (before the captcha)",
         {u"10001", u"", u"vc01", u"k7", ""},
         LoginText::NoPassword,
         LoginField::Password,
         false,
         MessageIcon::None},
        {"captcha of 3",
         {u"10001", u"abc123", u"vc0123", u"k7v", ""},
         LoginText::BadCaptchaLength,
         LoginField::Captcha,
         true,
         MessageIcon::None},
        {"captcha missing (before an unsendable password)",
         {u"10001", u"한", u"", u"", ""},
         LoginText::BadCaptchaLength,
         LoginField::Captcha,
         true,
         MessageIcon::None},
        {"password without GBK form",
         {u"10001", u"abc\U0001F600", u"!ABC", u"", ""},
         LoginText::PasswordNotSendable,
         LoginField::Password,
         false,
         MessageIcon::Error},
        {"check's code wins over a typed one",
         {u"10001", u"abc123", u"!ABC", u"k7vq", ""},
         u"",
         LoginField::None,
         false,
         MessageIcon::None},
    };
    // A passing row stops after the boolean check. A refused row must match its text, field,
    // select flag and icon. For every input refusal the caption is the same and focus is always
    // set.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const InputCheck check = CheckInput(c.form);
        if (c.text.empty()) {
            // InputCheck converts to bool: true means an attempt was built; false means refused is
            // set and is dereferenced below.
            ASSERT_TRUE(check);
            continue;
        }
        ASSERT_FALSE(check);
        // Both sides go through Utf8 so a failing comparison prints readable text instead of
        // UTF-16 code units.
        EXPECT_EQ(Utf8(check.refused->text), Utf8(c.text));
        EXPECT_EQ(Utf8(check.refused->caption), "登陆失败");
        EXPECT_EQ(check.refused->icon, c.icon);
        EXPECT_EQ(check.refused->field, c.field);
        EXPECT_TRUE(check.refused->focus);
        EXPECT_EQ(check.refused->select, c.select);
    }
}

TEST(LoginInput, AttemptCarriesTheNumberTheHashAndTheCodeAsTyped) {
    // The typed code "k7vQ" must come through with its case unchanged, and the number text "10001"
    // must be parsed to the int 10001 alongside the original text.
    const InputCheck typed = CheckInput({u"10001", u"abc123", u"vc0123", u"k7vQ", ""});
    ASSERT_TRUE(typed);
    EXPECT_EQ(typed.attempt.qq, u"10001");
    EXPECT_EQ(typed.attempt.number, 10001);
    EXPECT_EQ(typed.attempt.hash, Abc123Hash);
    EXPECT_EQ(typed.attempt.verifyCode, u"k7vQ");

    // When the check returned a "!" code and nothing was typed, the attempt carries the check's
    // code instead.
    const InputCheck checked = CheckInput({u"10002", u"letmein", u"!ABC", u"", ""});
    ASSERT_TRUE(checked);
    EXPECT_EQ(checked.attempt.verifyCode, u"!ABC");
    EXPECT_EQ(checked.attempt.hash, Hash(u"letmein"));
}

TEST(LoginInput, StoredHashGoesOutAsItIsAndAnythingElseIsHashed) {
    // Holds the saved hash as it would appear in the password box after an account is picked.
    const std::u16string stored = KorvelSoft::Utf8ToUtf16(Abc123Hash);
    std::u16string lower = stored;
    // Adds 32 only to A–F, the ASCII distance between upper and lower case; for example 'F' (0x46)
    // becomes 'f' (0x66). Digits stay as they are, so the result is the same hash written in lower
    // case.
    for (char16_t& c : lower) {
        c = (c >= u'A' && c <= u'F') ? static_cast<char16_t>(c + 32) : c;
    }
    struct Case {
        const char* name;
        std::u16string box;
        std::string stored;
        // std::nullopt means ChooseHash refuses to produce anything to send.
        std::optional<std::string> sent;
    };
    // The saved hash is sent unchanged only when the box holds exactly that saved value. A
    // lower-case copy of it, or the same text with no saved hash, is treated as a typed password
    // and hashed. The expected value for the Chinese password is built from a fixed byte string
    // passed to MD5TripleHex, not through the conversion under test.
    const Case cases[] = {
        {"box filled from the file", stored, Abc123Hash, Abc123Hash},
        {"password typed over it", u"other", Abc123Hash, Hash(u"other")},
        {"hash typed in another case is a password", lower, Abc123Hash, Hash(lower)},
        {"a hash typed without a saved one is a password", stored, "", Hash(stored)},
        {"Chinese is hashed from its GBK bytes", u"乐斗1", "",
         KorvelSoft::QQ::MD5TripleHex("\xc0\xd6\xb6\xb7"
                                      "1",
                                      false)},
        {"no GBK form: nothing to send", u"한국1", Abc123Hash, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ChooseHash(c.box, c.stored), c.sent);
    }
    // Through the input check too: the stored hash of the selected account, or a password typed
    // over it.
    const InputCheck fromFile = CheckInput({u"10001", stored, u"!ABC", u"", Abc123Hash});
    // With the box equal to the form's stored hash, the attempt must carry that hash rather than a
    // hash of it.
    ASSERT_TRUE(fromFile);
    EXPECT_EQ(fromFile.attempt.hash, Abc123Hash);
    const InputCheck typedOver = CheckInput({u"10001", u"other", u"!ABC", u"", Abc123Hash});
    ASSERT_TRUE(typedOver);
    EXPECT_EQ(typedOver.attempt.hash, Hash(u"other"));
}

// Each result code maps to a message, a field and focus/select flags. Only "3", "4", "7" and "10"
// have their own text. Any other code, including a negative one or an empty one, gets the
// unknown-code text.
TEST(LoginResultCodes, MessageAndFieldOfEachCode) {
    struct Case {
        std::u16string code;
        std::u16string_view message;
        LoginField field;
        bool focus;
        bool select;
    };
    // Password and captcha are focused without selecting. The number field is selected without
    // focus. Code 7 points at no field.
    const Case cases[] = {
        {u"3", u"密码错误，请重试！", LoginField::Password, true, false},
        {u"4", u"验证码错误，请重试！", LoginField::Captcha, true, false},
        {u"7", u"系统错误，请重试！", LoginField::None, false, false},
        {u"10", u"QQ号码错误，请重试！", LoginField::Number, false, true},
        {u"19", u"未知的错误号，请重试！", LoginField::None, false, false},
        {u"-1", u"未知的错误号，请重试！", LoginField::None, false, false},
        {u"", u"未知的错误号，请重试！", LoginField::None, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf8(c.code));
        const LoginNotice notice = ResultNotice(c.code);
        EXPECT_EQ(Utf8(notice.text), Utf8(c.message));
        EXPECT_EQ(Utf8(notice.caption), "登陆失败");
        // Unlike the input refusals, every result notice carries the error icon.
        EXPECT_EQ(notice.icon, MessageIcon::Error);
        EXPECT_EQ(notice.field, c.field);
        EXPECT_EQ(notice.focus, c.focus);
        EXPECT_EQ(notice.select, c.select);
    }
}

TEST(LoginNumberCheck, ShortNumbersAreNotSentAndFourCharactersMeanNoCaptcha) {
    // Nobody listens at this address: a check that were sent would fail.
    KorvelSoft::Settings settings;
    // Port 9 on the local host has no listener, so any check that really goes out fails, which
    // tells a skipped request apart from a sent one.
    settings.loginServer = "http://127.0.0.1:9";
    settings.connectTimeoutMs = 2000;
    settings.transferTimeoutMs = 2000;
    // A body cap of 1 << 20 = 1048576 bytes.
    settings.maxBodyBytes = 1 << 20;
    VIDUZRequest request(settings);
    // Numbers of zero, one and four characters are never sent. They come back unreplied, without
    // failure, and with a code that demands a captcha.
    for (const std::u16string_view qq : {u"", u"1", u"1234"}) {
        const CheckResult result = CheckNumber(request, qq);
        EXPECT_FALSE(result.replied);
        EXPECT_FALSE(result.failure) << Utf8(result.failure.text);
        EXPECT_TRUE(NeedsCaptcha(result.verifyCode));
    }
    // Five characters is enough to be sent, and it fails at the dead port with a non-empty failure
    // text.
    const CheckResult sent = CheckNumber(request, u"12345");
    EXPECT_FALSE(sent.replied);
    EXPECT_TRUE(sent.failure);
    EXPECT_FALSE(sent.failure.text.empty());

    // Only a four-character code starting with '!' skips the captcha. "!AB" is too short, and
    // "vc0123" lacks the '!', so both need one.
    EXPECT_FALSE(NeedsCaptcha(u"!ABC"));
    EXPECT_TRUE(NeedsCaptcha(u"!AB"));
    EXPECT_TRUE(NeedsCaptcha(u"vc0123"));
}

// ---- Handing over -------------------------------------------------------------------------

namespace {

// Fake session host. It reports only "10002" as already logged in, and its AddUser either takes
// the client, refuses it, or takes it and then throws, depending on the Answer given at
// construction.
class Host : public SessionHost {
public:
    enum class Answer { Take, Refuse, Throw };
    explicit Host(Answer answer) : answer_(answer) {}
    bool IsLoggedIn(std::u16string_view qqText) const override { return qqText == u"10002"; }
    bool AddUser(VIDUZRequest* request, int qq) override {
        // Records the number before any branch, so the test can see that every answer received
        // 10001.
        seen = qq;
        if (answer_ == Answer::Throw) {
            // Ownership moves into kept before the throw, so the test can check that HandOver had
            // already let go of its unique_ptr; otherwise the client would have two owners when
            // the exception unwinds.
            kept.reset(request); // it took the client, then failed
            throw std::runtime_error("start failed");
        }
        if (answer_ == Answer::Refuse) {
            return false;
        }
        kept.reset(request);
        return true;
    }
    std::unique_ptr<VIDUZRequest> kept;
    int seen = 0;

private:
    Answer answer_;
};

} // namespace

// HandOver must leave exactly one owner in each case: taken means the host holds it and the
// caller's pointer is null; refused means the caller keeps it; thrown means the host holds it and
// the caller's pointer is null.
TEST(LoginHandOver, TakenRefusedOrThrownTheClientHasOneOwner) {
    const KorvelSoft::Settings settings;
    for (const Host::Answer answer :
         {Host::Answer::Take, Host::Answer::Refuse, Host::Answer::Throw}) {
        Host host(answer);
        auto client = std::make_unique<VIDUZRequest>(settings);
        // The raw pointer is kept only to compare identities after ownership moves.
        VIDUZRequest* const raw = client.get();
        if (answer == Host::Answer::Throw) {
            EXPECT_THROW(HandOver(host, client, 10001), std::runtime_error);
            EXPECT_EQ(client, nullptr);
            EXPECT_EQ(host.kept.get(), raw);
            continue;
        }
        const bool taken = HandOver(host, client, 10001);
        EXPECT_EQ(host.seen, 10001);
        EXPECT_EQ(taken, answer == Host::Answer::Take);
        EXPECT_EQ(client.get(), taken ? nullptr : raw);
        EXPECT_EQ(host.kept.get(), taken ? raw : nullptr);
    }

    // Three numbers remembered with empty hashes. AccountsToOffer must drop the one the host
    // reports as logged in and keep the rest in their original order.
    AccountFile file{KorvelSoft::DataProtector()};
    for (const std::u16string_view qq : {u"10001", u"10002", u"10003"}) {
        file.Remember(qq, "");
    }
    EXPECT_EQ(AccountsToOffer(file, Host(Host::Answer::Take)),
              (std::vector<std::u16string>{u"10001", u"10003"}));
}

// ---- The account book -----------------------------------------------------------------------

TEST(AccountBookTest, FirstOpenMakesTheFolderAndSavesLoginsRememberedOrNot) {
    TempFolder folder;
    AccountBook book;
    // Open returns the message boxes it needs shown; an empty list means nothing went wrong.
    EXPECT_TRUE(book.Open(folder.path.string()).empty());
    const fs::path file = folder.path / "Config" / "main.xml";
    EXPECT_EQ(book.Path(), file.string());
    EXPECT_TRUE(fs::is_directory(folder.path / "Config"));
    EXPECT_FALSE(fs::exists(file)); // nothing written before a login
    EXPECT_TRUE(book.RememberedAccounts().empty());

    Failure failure;
    // SaveLogin's bool carries success, and failure holds the reason; on a failed assertion the
    // text is printed.
    ASSERT_TRUE(book.SaveLogin(u"10001", Abc123Hash, true, failure)) << Utf8(failure.text);
    ASSERT_TRUE(book.SaveLogin(u"10002", Hash(u"letmein"), false, failure));
    ASSERT_TRUE(book.SaveLogin(u"10003", Hash(u"captcha1"), true, failure));
    // Masking with perms::all drops any special bits, so this checks that the saved file is owner
    // read/write only.
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    // Protected on the disk, never in the clear.
    EXPECT_EQ(ReadAll(file).find(Abc123Hash), std::string::npos);

    // A second book opening the same folder must read back only the accounts saved with remember
    // set, in saving order. 10002 was saved without it, so it has no hash, yet it is still listed
    // among all numbers. LastLogin names the most recent save.
    AccountBook again;
    EXPECT_TRUE(again.Open(folder.path.string()).empty());
    const std::vector<SavedAccount> remembered = again.RememberedAccounts();
    ASSERT_EQ(remembered.size(), 2u);
    EXPECT_EQ(remembered[0].qq, u"10001");
    EXPECT_EQ(remembered[0].hash, Abc123Hash);
    EXPECT_EQ(remembered[1].qq, u"10003");
    EXPECT_EQ(remembered[1].hash, Hash(u"captcha1"));
    EXPECT_EQ(again.RememberedHash(u"10002"), std::nullopt);
    EXPECT_EQ(again.RememberedHash(u"10009"), std::nullopt);
    EXPECT_EQ(again.AccountNumbers(), (std::vector<std::u16string>{u"10001", u"10002", u"10003"}));
    EXPECT_STREQ(again.LastLogin.attribute("QQ").value(), "10003");

    // A later login without remembering clears the saved hash.
    ASSERT_TRUE(again.SaveLogin(u"10001", Abc123Hash, false, failure));
    AccountBook third;
    // Read loads the given path directly without the folder setup that Open does, and reports how
    // the load went.
    ASSERT_EQ(third.Read(file.string()), AccountFile::LoadResult::Loaded);
    EXPECT_EQ(third.RememberedHash(u"10001"), std::nullopt);
    // The PSD attribute is emptied rather than removed: the account stays listed with an empty
    // value.
    EXPECT_STREQ(third.FindAccount(u"10001").attribute("PSD").value(), "");
}

TEST(AccountBookTest, FolderThatCannotBeMadeIsToldAndTheSaveFails) {
    TempFolder folder;
    // A regular file at the Config path makes creating the folder impossible.
    WriteAll(folder.path / "Config", "a file where the folder should be");
    AccountBook book;
    const std::vector<KorvelSoft::MessageBox> said = book.Open(folder.path.string());
    // Exactly one error box with no owner window. The book stays usable enough for SaveLogin to
    // report the failure as Unwritable, naming the file path.
    ASSERT_EQ(said.size(), 1u);
    EXPECT_EQ(Utf8(said[0].caption), "错误");
    EXPECT_EQ(Utf8(said[0].text), "创建配置目录失败");
    EXPECT_EQ(said[0].icon, MessageIcon::Error);
    EXPECT_EQ(said[0].owner, nullptr);
    Failure failure;
    EXPECT_FALSE(book.SaveLogin(u"10001", Abc123Hash, true, failure));
    EXPECT_EQ(failure.kind, KorvelSoft::FailureKind::Unwritable);
    EXPECT_NE(Utf8(failure.text).find("Config/main.xml"), std::string::npos) << Utf8(failure.text);
}

TEST(AccountBookTest, UnreadableFileIsMovedAsideOrElseNeverWrittenOver) {
    // Truncated XML with no closing tags, so it cannot be parsed.
    const std::string broken = "<Config><UPS><User QQ=\"10001\" PSD=\"\"/>";
    // A fixed local time passed to Open makes the name of the moved-aside file predictable.
    // tm_year counts years from 1900 and tm_mon counts months from 0, which is why the stamp's
    // month digits are one higher than tm_mon.
    std::tm when{};
    when.tm_year = 2026 - 1900;
    when.tm_mon = 11;
    when.tm_mday = 16;
    when.tm_hour = 13;
    when.tm_min = 1;
    when.tm_sec = 5;
    const std::string stamp = "main.xml.unreadable-20261216-130105";

    // Two passes. When the name aside is free, the file is moved there, an information box is
    // shown, and later saves write a fresh file. When that name is taken, an error box is shown,
    // Saves turns false, and the broken file is never replaced.
    for (const bool nameTaken : {false, true}) {
        SCOPED_TRACE(nameTaken ? "the name aside is taken" : "moved aside");
        TempFolder folder;
        const fs::path file = folder.path / "Config" / "main.xml";
        WriteAll(file, broken);
        if (nameTaken) {
            // A directory sitting at the stamped name blocks the move.
            fs::create_directory(folder.path / "Config" / stamp);
        }
        AccountBook book;
        const auto said = book.Open(folder.path.string(), when);
        ASSERT_EQ(said.size(), 1u);
        Failure failure;
        if (!nameTaken) {
            EXPECT_EQ(Utf8(said[0].caption), "提示");
            EXPECT_EQ(said[0].icon, MessageIcon::Information);
            const std::string aside = (folder.path / "Config" / stamp).string();
            EXPECT_EQ(Utf8(said[0].text),
                      "账号文件无法读取，已原样保存为" + aside + "，将使用新的账号文件。");
            EXPECT_EQ(ReadAll(aside), broken);
            EXPECT_TRUE(book.Saves());
            ASSERT_TRUE(book.SaveLogin(u"10002", Abc123Hash, true, failure));
            AccountBook reread;
            ASSERT_EQ(reread.Read(file.string()), AccountFile::LoadResult::Loaded);
            // The fresh file holds only the account saved after the move; the broken file's 10001
            // is not carried over.
            EXPECT_EQ(reread.AccountNumbers(), std::vector<std::u16string>{u"10002"});
            EXPECT_EQ(ReadAll(aside), broken);
            continue;
        }
        EXPECT_EQ(Utf8(said[0].caption), "错误");
        EXPECT_EQ(said[0].icon, MessageIcon::Error);
        // rfind at position 0 is a prefix test; only the opening of the text is fixed, and the
        // reason inside the parentheses varies.
        EXPECT_EQ(
            Utf8(said[0].text).rfind("账号文件" + file.string() + "无法读取，也无法另存（", 0), 0u)
            << Utf8(said[0].text);
        EXPECT_FALSE(book.Saves());
        // The login still counts; the file stays as it was.
        EXPECT_TRUE(book.SaveLogin(u"10002", Abc123Hash, true, failure));
        EXPECT_EQ(ReadAll(file), broken);
    }

    // Opened as the dialog opens it, at the current time: the name aside carries it.
    const auto stampNow = [] {
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        char text[64];
        std::strftime(text, sizeof text, "main.xml.unreadable-%Y%m%d-%H%M%S", &local);
        return std::string(text);
    };
    TempFolder folder;
    WriteAll(folder.path / "Config" / "main.xml", broken);
    // The stamp is made of fixed-width, zero-padded digits, so string order matches time order and
    // the aside name must fall between the stamps taken before and after Open.
    const std::string before = stampNow();
    AccountBook book;
    const auto said = book.Open(folder.path.string());
    const std::string after = stampNow();
    ASSERT_EQ(said.size(), 1u);
    EXPECT_EQ(said[0].icon, MessageIcon::Information);
    std::vector<std::string> names;
    // Only names starting with main.xml are counted. The original was moved and nothing is written
    // before a login, so exactly one remains: the copy set aside.
    for (const fs::directory_entry& entry : fs::directory_iterator(folder.path / "Config")) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("main.xml", 0) == 0) {
            names.push_back(name);
        }
    }
    ASSERT_EQ(names.size(), 1u);
    EXPECT_GE(names[0], before);
    EXPECT_LE(names[0], after);
    EXPECT_EQ(ReadAll(folder.path / "Config" / names[0]), broken);
}

TEST(AccountBookTest, ReadChangesNothingOnTheDisk) {
    TempFolder folder;
    // The path lies outside Config, so Read is tested on an arbitrary file.
    const fs::path file = folder.path / "elsewhere.xml";
    AccountBook missing;
    // A missing file loads as Missing, still allows saving, and is not created by the read.
    EXPECT_EQ(missing.Read(file.string()), AccountFile::LoadResult::Missing);
    EXPECT_TRUE(missing.Saves());
    EXPECT_FALSE(fs::exists(file));

    const std::string broken = "<Config><UPS>";
    WriteAll(file, broken);
    AccountBook unreadable;
    EXPECT_EQ(unreadable.Read(file.string()), AccountFile::LoadResult::Unreadable);
    EXPECT_FALSE(unreadable.Saves());
    Failure failure;
    // A book loaded from an unreadable file reports SaveLogin as done, but the bytes on disk stay
    // unchanged and no copy is set aside.
    EXPECT_TRUE(unreadable.SaveLogin(u"10001", Abc123Hash, true, failure));
    EXPECT_EQ(ReadAll(file), broken);
    for (const fs::directory_entry& entry : fs::directory_iterator(folder.path)) {
        // Besides the file itself, only an entry named xdg is accepted in the folder.
        EXPECT_TRUE(entry.path() == file || entry.path().filename() == "xdg") << entry.path();
    }
}

TEST(AccountBookTest, SessionThatWouldNotReadBackIsRefusedWithItsReason) {
    using KorvelSoft::QQ::SavedSession;
    // Builds a session whose cookies differ only in accessToken, so each row changes one thing.
    const auto with = [](std::string token) {
        return SavedSession{
            {{"openId", "0A"}, {"accessToken", std::move(token)}, {"newuin", "10001"}}};
    };
    struct Case {
        SavedSession session;
        // Each refusal must give its reason in the failure text. The reasons are a value with a
        // space or comma, a value of 4097 bytes (one over the limit), no accessToken at all, and a
        // newuin that differs from the account.
        const char16_t* why;
    } cases[] = {
        {with("FF EE"), u"accessToken 的值为空或含有空格、逗号、分号等不能保存的字符"},
        {with("FF,EE"), u"accessToken 的值为空或含有空格、逗号、分号等不能保存的字符"},
        {with(std::string(4097, 'F')), u"accessToken 的值超过4096字节"},
        {SavedSession{{{"openId", "0A"}, {"newuin", "10001"}}}, u"不是完整的登陆Cookie"},
        {SavedSession{{{"openId", "0A"}, {"accessToken", "FF"}, {"newuin", "10002"}}},
         u"Cookie中的QQ号码与账号不同"},
    };
    TempFolder folder;
    AccountBook book;
    ASSERT_TRUE(book.Open(folder.path.string()).empty());
    Failure failure;
    ASSERT_TRUE(book.SaveLogin(u"10001", Abc123Hash, true, failure));
    const std::string before = ReadAll(book.Path());
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf8(c.why));
        // Resets the failure so text left over from the previous row cannot satisfy the find
        // below.
        failure = {};
        EXPECT_FALSE(book.SaveSession(u"10001", c.session, failure));
        EXPECT_NE(failure.text.find(c.why), std::u16string::npos) << Utf8(failure.text);
        EXPECT_EQ(ReadAll(book.Path()), before); // nothing written
        // RememberSession must refuse the same sessions that SaveSession refuses.
        EXPECT_FALSE(book.RememberSession(u"10001", c.session));
    }
    // At the limit it is kept, and reads back.
    ASSERT_TRUE(book.SaveSession(u"10001", with(std::string(4096, 'F')), failure));
    AccountBook again;
    ASSERT_EQ(again.Read(book.Path()), AccountFile::LoadResult::Loaded);
    // A fresh book reading the file must return the 4096-byte token unchanged in its cookies.
    EXPECT_EQ(again.SavedSessionOf(u"10001").cookies, with(std::string(4096, 'F')).cookies);
}

// ---- Against the sandbox ----------------------------------------------------------------------

namespace {

// Runs each test against an in-process sandbox, with settings taken from it.
class SandboxLogin : public ::testing::Test {
protected:
    // Reads the code from the sandbox, as a person would from the picture.
    CaptchaReader Person(int uin, int* asked = nullptr) {
        // The reader counts its calls and checks the picture: the JPEG start-of-image marker FF D8
        // and a decoded 130 by 53 image. It then answers with the code from the sandbox's state,
        // so its answer is always right.
        return [this, uin, asked](const CaptchaImage& captcha) -> std::optional<std::u16string> {
            if (asked != nullptr) {
                ++*asked;
            }
            EXPECT_EQ(captcha.jpeg.substr(0, 2), "\xFF\xD8");
            EXPECT_TRUE(captcha.image);
            EXPECT_EQ(captcha.image->width, 130);
            EXPECT_EQ(captcha.image->height, 53);
            return KorvelSoft::Utf8ToUtf16(sandbox.State(uin)["verifycode"].asString());
        };
    }

    InProcessSandbox sandbox;
    // Members are initialised in declaration order, so sandbox already exists when this lambda
    // asks it for settings.
    KorvelSoft::Settings settings = [this] {
        KorvelSoft::Settings s = sandbox.Settings();
        s.expiredRetryDelayMs = 5; // a "-5" is sent once more after this pause
        return s;
    }();
};

} // namespace

TEST_F(SandboxLogin, SavedHashLogsInWithoutACaptchaAndTheClientSendsCommands) {
    // Both accounts log in from the hash alone. asked stays 0 because the reader is never called.
    for (const auto& [qq, password] : {std::pair{10001, u"abc123"}, std::pair{10002, u"letmein"}}) {
        SCOPED_TRACE(qq);
        int asked = 0;
        LoginResult result =
            LoginWithSavedHash(settings, KorvelSoft::Utf8ToUtf16(std::to_string(qq)),
                               Hash(password), Person(qq, &asked));
        ASSERT_EQ(result.status, LoginStatus::LoggedIn) << Utf8(result.message);
        EXPECT_EQ(asked, 0);
        EXPECT_EQ(result.number, qq);
        EXPECT_EQ(result.resultCode, u"0");
        ASSERT_NE(result.client, nullptr);
        EXPECT_TRUE(sandbox.State(qq)["loggedIn"].asBool());

        // The client carries the login's cookies to the game.
        NoView view;
        // release() gives up the unique_ptr's hold, so the raw client goes to the session alone.
        // The game visit must then succeed using the cookies from the login.
        UserData session(result.client.release(), qq, &view);
        session.Visit();
        EXPECT_FALSE(session.IsExpired());
        EXPECT_TRUE(session.UserInfo);
    }
}

TEST_F(SandboxLogin, CaptchaAccountNeedsAPersonAndLogsInWithTheTypedCode) {
    const std::string hash = Hash(u"captcha1");
    // Without a reader, an account that needs a captcha stops with NeedsCaptcha and no client.
    LoginResult nobody = LoginWithSavedHash(settings, u"10003", hash);
    EXPECT_EQ(nobody.status, LoginStatus::NeedsCaptcha);
    EXPECT_EQ(Utf8(nobody.message), "needs a captcha: log in once in the window");
    EXPECT_EQ(nobody.client, nullptr);

    // A reader that gives up also ends in NeedsCaptcha, and the sandbox still shows the account
    // logged out.
    LoginResult gaveUp = LoginWithSavedHash(
        settings, u"10003", hash,
        [](const CaptchaImage&) -> std::optional<std::u16string> { return std::nullopt; });
    EXPECT_EQ(gaveUp.status, LoginStatus::NeedsCaptcha);
    EXPECT_FALSE(sandbox.State(10003)["loggedIn"].asBool());

    LoginResult typed = LoginWithSavedHash(settings, u"10003", hash, Person(10003));
    ASSERT_EQ(typed.status, LoginStatus::LoggedIn) << Utf8(typed.message);
    EXPECT_TRUE(sandbox.State(10003)["loggedIn"].asBool());

    // A code misread is the service's "4".
    LoginResult misread = LoginWithSavedHash(
        settings, u"10003", hash,
        [](const CaptchaImage&) -> std::optional<std::u16string> { return u"0000"; });
    EXPECT_EQ(misread.status, LoginStatus::Failed);
    EXPECT_EQ(misread.resultCode, u"4");
    EXPECT_EQ(Utf8(misread.message), "验证码错误，请重试！");
}

TEST_F(SandboxLogin, RefusedLoginsSayWhy) {
    struct Case {
        std::u16string qq;
        std::string hash;
        std::u16string_view code;
        std::u16string_view message;
    };
    // Codes "3" and "10" come from the service. A malformed number or an empty hash is refused
    // before anything is sent, so the result code stays empty and the message is the input check's
    // text.
    const Case cases[] = {
        {u"10001", Hash(u"wrong"), u"3", u"密码错误，请重试！"},
        {u"10009", Hash(u"abc123"), u"10", u"QQ号码错误，请重试！"},
        {u"10a01", Hash(u"abc123"), u"", LoginText::BadNumber},
        {u"10001", "", u"", LoginText::NoPassword},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf8(c.qq));
        const LoginResult result = LoginWithSavedHash(settings, c.qq, c.hash);
        EXPECT_EQ(result.status, LoginStatus::Failed);
        EXPECT_EQ(result.resultCode, c.code);
        EXPECT_EQ(Utf8(result.message), Utf8(c.message));
        EXPECT_EQ(result.client, nullptr);
    }
    // None of the refused attempts may leave 10001 logged in at the sandbox.
    EXPECT_FALSE(sandbox.State(10001)["loggedIn"].asBool());

    // No service at all: the request's own failure.
    settings.loginServer = "http://127.0.0.1:9";
    const LoginResult unreachable = LoginWithSavedHash(settings, u"10001", Abc123Hash);
    EXPECT_EQ(unreachable.status, LoginStatus::Failed);
    EXPECT_FALSE(unreachable.message.empty());
}

// After the sandbox expires the session, Relogin must put a new client into the existing session.
// The session becomes its owner, the log entries already written are kept, and the result returns
// no client of its own.
TEST_F(SandboxLogin, ExpiredSessionLogsInAgainKeepingItsLog) {
    LoginResult first = LoginWithSavedHash(settings, u"10001", Abc123Hash);
    ASSERT_EQ(first.status, LoginStatus::LoggedIn) << Utf8(first.message);
    NoView view;
    UserData session(first.client.release(), 10001, &view);
    // The sandbox's quirk endpoint answers HTTP 200 when it accepts the change.
    ASSERT_EQ(sandbox.Post("/sandbox/quirks?uin=10001&expire=1"), 200);
    session.Visit();
    ASSERT_TRUE(session.IsExpired());
    const std::size_t logged = session.Logs.size();
    // The test requires at least one log entry at this point.
    ASSERT_GT(logged, 0u); // the entry that asks for a new login
    // Kept only to prove the request object was replaced.
    const VIDUZRequest* expired = session.Request.get();

    const LoginResult again = Relogin(session, settings, Abc123Hash);
    ASSERT_EQ(again.status, LoginStatus::LoggedIn) << Utf8(again.message);
    EXPECT_EQ(again.client, nullptr);
    EXPECT_NE(session.Request.get(), expired);
    EXPECT_EQ(session.Request->GetOwner(), &session);
    EXPECT_FALSE(session.IsExpired());
    // The log count must not grow during Relogin.
    EXPECT_EQ(session.Logs.size(), logged);
    session.Visit();
    EXPECT_TRUE(session.UserInfo);
    EXPECT_FALSE(session.IsExpired());

    // A refused new login leaves the session as it was.
    ASSERT_EQ(sandbox.Post("/sandbox/quirks?uin=10001&expire=1"), 200);
    session.Visit();
    const VIDUZRequest* current = session.Request.get();
    // A wrong hash fails, and the session keeps the same request and stays expired.
    const LoginResult refused = Relogin(session, settings, Hash(u"wrong"));
    EXPECT_EQ(refused.status, LoginStatus::Failed);
    EXPECT_EQ(session.Request.get(), current);
    EXPECT_TRUE(session.IsExpired());
}

// ---- A saved session without a window ---------------------------------------------------------

TEST(SavedSessionLogin, TheGamesCheckDecidesTheResultAndItsMessage) {
    // A fake game server whose answer to the "limit" command each case sets, either a reply or a
    // failed request.
    KorvelSoft::Testing::GameServer game;
    KorvelSoft::Settings settings;
    settings.gameServer = game.Address();
    settings.connectTimeoutMs = 2000;
    settings.transferTimeoutMs = 2000;
    settings.maxBodyBytes = 65536;
    const KorvelSoft::QQ::SavedSession session{
        {{"openId", "0A"}, {"accessToken", "FF"}, {"newuin", "10001"}}};
    // An 11-digit newuin is larger than 2147483647, the int maximum, so no number can be taken
    // from it.
    const KorvelSoft::QQ::SavedSession noNumber{
        {{"openId", "0A"}, {"accessToken", "FF"}, {"newuin", "12345678901"}}};
    struct Case {
        const char* name;
        KorvelSoft::QQ::SavedSession session;
        std::string reply; // the check's reply; empty: the request fails
        LoginStatus status;
        std::u16string_view message; // empty with a failed request: its own failure's text
        bool refused;
        std::size_t checks; // check requests sent
    };
    // A positive duration still logs in but with the play-time text. A ret of -1 fails with the
    // service's own message. A result of "-5" is the expired text. Both of those mark the session
    // refused. A failed request or an unusable number fails without blaming the session. The
    // unusable number is refused before any check is sent.
    const Case cases[] = {
        {"good", session, R"({"ret":0,"msg":"success","duration":0})", LoginStatus::LoggedIn, u"",
         false, 1},
        {"limited", session, R"({"ret":0,"msg":"success","duration":3600})", LoginStatus::LoggedIn,
         LoginText::PlayTimeLimited, false, 1},
        {"refused", session, R"({"ret":-1,"msg":"登陆校验失败"})", LoginStatus::Failed,
         u"登陆校验失败", true, 1},
        {"expired", session, R"({"ret":0,"result":"-5"})", LoginStatus::Failed, u"登陆已失效", true,
         1},
        {"unanswered", session, "", LoginStatus::Failed, u"", false, 1},
        {"no number", noNumber, R"({"ret":0,"msg":"success","duration":0})", LoginStatus::Failed,
         LoginText::NoSessionNumber, false, 0},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // Clears the record so each case counts only its own requests.
        game.ClearQueries();
        if (test.reply.empty()) {
            game.Fail("limit");
        } else {
            game.Reply("limit", test.reply);
        }
        LoginResult result = LoginWithSavedSession(settings, test.session);
        EXPECT_EQ(result.status, test.status);
        if (test.reply.empty()) {
            // With a failed request the text comes from the request itself, so only its presence
            // is checked.
            EXPECT_FALSE(result.message.empty());
        } else {
            EXPECT_EQ(Utf8(result.message), Utf8(test.message));
        }
        EXPECT_EQ(result.sessionRefused, test.refused);
        // A saved-session login never carries a login result code.
        EXPECT_EQ(result.resultCode, u"");
        // The vector holds zero or one copies of the expected query, matching the number of checks
        // the row expects.
        EXPECT_EQ(game.Queries(), std::vector<std::string>(test.checks, "cmd=limit&op=login"));
        if (test.status != LoginStatus::LoggedIn) {
            EXPECT_EQ(result.client, nullptr);
            continue;
        }
        EXPECT_EQ(result.number, 10001);
        EXPECT_NE(result.client, nullptr);
    }
}
