// SPDX-License-Identifier: GPL-3.0-or-later
#include "accounts/AccountFile.h"
#include "accounts/LoginFlow.h"

#include "platform/Text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using KorvelSoft::DataProtector;

namespace {

constexpr const char* Hash = "FFEF6D39507DA4FFE0023D4AAD9CED80";

DataProtector::Key TestKey() {
    DataProtector::Key key{};
    for (std::size_t i = 0; i < key.size(); ++i) {
        key[i] = static_cast<std::uint8_t>(i * 7 + 3);
    }
    return key;
}

AccountFile MakeFile() {
    return AccountFile(DataProtector::WithKey(TestKey()));
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> FolderEntries(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// A temporary folder for the account file.
class AccountFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/korvel-accounts-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        folder_ = pattern;
        path_ = folder_ + "/main.xml";
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    void Write(const std::string& text) { std::ofstream(path_, std::ios::binary) << text; }

    std::string folder_;
    std::string path_;
};

} // namespace

TEST_F(AccountFileTest, NewDocumentHasDeclarationRootAndLastLoginBeforeAccounts) {
    AccountFile file = MakeFile();
    EXPECT_EQ(file.Load(path_), AccountFile::LoadResult::Missing); // no file yet
    EXPECT_EQ(file.Text(), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                           "<Config>\n"
                           "\t<LLI QQ=\"\" PSD=\"\" />\n"
                           "\t<UPS />\n"
                           "</Config>\n");
}

TEST_F(AccountFileTest, UnreadableOrMalformedFileStartsANewDocument) {
    for (const std::string text : {"", "<Config><UPS>", "not xml", "<?xml version=\"1.0\"?>"}) {
        SCOPED_TRACE(text);
        Write(text);
        AccountFile file = MakeFile();
        EXPECT_EQ(file.Load(path_), AccountFile::LoadResult::Unreadable);
        EXPECT_STREQ(file.Document.document_element().name(), "Config");
        EXPECT_TRUE(file.LastLogin && file.Users);
        EXPECT_TRUE(file.AccountNumbers().empty());
    }
    // A folder where the file should be is unreadable too, and is left alone.
    std::filesystem::remove(path_);
    std::filesystem::create_directory(path_);
    AccountFile file = MakeFile();
    EXPECT_EQ(file.Load(path_), AccountFile::LoadResult::Unreadable);
    EXPECT_TRUE(std::filesystem::is_directory(path_));
    std::filesystem::remove(path_);
}

TEST_F(AccountFileTest, UnreadableFileIsMovedAsideUnderADatedNameNeverOverAnother) {
    const std::string broken = "<Config><UPS><User QQ=\"10001\" PSD=\"\"/>";
    Write(broken);
    std::tm when{};
    when.tm_year = 2024 - 1900;
    when.tm_mon = 2;
    when.tm_mday = 5;
    when.tm_hour = 14;
    when.tm_min = 9;
    when.tm_sec = 7;
    KorvelSoft::Failure failure;
    const auto aside = AccountFile::MoveAside(path_, when, failure);
    ASSERT_TRUE(aside) << KorvelSoft::Utf16ToUtf8(failure.text);
    EXPECT_EQ(*aside, path_ + ".unreadable-20240305-140907");
    EXPECT_EQ(FolderEntries(folder_),
              std::vector<std::string>{"main.xml.unreadable-20240305-140907"});
    EXPECT_EQ(ReadFile(*aside), broken);

    // Another broken file within the same second stays where it is, and the first is kept.
    Write("second");
    KorvelSoft::Failure failed;
    EXPECT_EQ(AccountFile::MoveAside(path_, when, failed), std::nullopt);
    EXPECT_EQ(failed.kind, KorvelSoft::FailureKind::Unwritable);
    EXPECT_NE(KorvelSoft::Utf16ToUtf8(failed.text).find("main.xml"), std::string::npos);
    EXPECT_EQ(ReadFile(path_), "second");
    EXPECT_EQ(ReadFile(*aside), broken);

    // A file that is gone by now.
    EXPECT_EQ(AccountFile::MoveAside(folder_ + "/gone.xml", when, failed), std::nullopt);
    EXPECT_EQ(failed.kind, KorvelSoft::FailureKind::NotFound);
}

TEST_F(AccountFileTest, ExistingRootIsUsedWhateverItsNameAndMissingPartsAreAdded) {
    Write("<Settings><UPS><User QQ=\"10001\" PSD=\"\"/></UPS></Settings>");
    AccountFile file = MakeFile();
    ASSERT_TRUE(file.LoadFile(path_));
    EXPECT_STREQ(file.Users.parent().name(), "Settings");
    EXPECT_STREQ(file.LastLogin.parent().name(), "Settings");
    // UPS was there; LLI is appended after it with both attributes.
    EXPECT_EQ(file.Users.next_sibling(), file.LastLogin);
    EXPECT_STREQ(file.LastLogin.attribute("QQ").value(), "");
    EXPECT_TRUE(file.LastLogin.attribute("PSD"));
    EXPECT_EQ(file.AccountNumbers(), std::vector<std::u16string>{u"10001"});
}

TEST_F(AccountFileTest, AccountListAndRecordLookup) {
    Write("<Config><LLI QQ=\"10002\" PSD=\"\"/><UPS>"
          "<User QQ=\"10001\" PSD=\"first\"/>"
          "<Other QQ=\"10005\"/>" // listed, but not an account record
          "<User PSD=\"x\"/>"     // no QQ: skipped
          "<User QQ=\"10001\" PSD=\"second\"/>"
          "<User QQ=\"1000' or '1'='1\" PSD=\"quote\"/>"
          "<User QQ=\"王\"/>"
          "</UPS><User QQ=\"10009\"/></Config>");
    AccountFile file = MakeFile();
    ASSERT_TRUE(file.LoadFile(path_));
    EXPECT_EQ(file.AccountNumbers(), (std::vector<std::u16string>{u"10001", u"10005", u"10001",
                                                                  u"1000' or '1'='1", u"王"}));

    EXPECT_STREQ(file.FindAccount(u"10001").attribute("PSD").value(), "first");
    EXPECT_FALSE(file.FindAccount(u"10005"));  // only "User" elements are records
    EXPECT_FALSE(file.FindAccount(u"10009"));  // only under "UPS"
    EXPECT_FALSE(file.FindAccount(u"1000"));   // exact text, not a prefix
    EXPECT_FALSE(file.FindAccount(u" 10001")); // nor a number
    EXPECT_FALSE(file.FindAccount(u""));
    // The text is a value in the query, never part of it.
    EXPECT_STREQ(file.FindAccount(u"1000' or '1'='1").attribute("PSD").value(), "quote");
    EXPECT_TRUE(file.FindAccount(u"王"));
}

// A file of tens of thousands of records is gone through as the window and the timer's run go
// through it: every number looked up, its hash, session and tasks read, then the number that
// appears most forgotten. Each look-up used to walk the whole file, which took minutes here; the
// test's time-out (tests/accounts/CMakeLists.txt) is what fails then.
TEST_F(AccountFileTest, EveryRecordOfALargeFileIsFoundAndForgottenInOnePass) {
    constexpr int Count = 20000;
    const auto hashOf = [](int i) {
        char hash[33];
        std::snprintf(hash, sizeof hash, "%032X", i);
        return std::string(hash);
    };
    std::string text = "<Config><LLI QQ=\"\" PSD=\"\"/><UPS>";
    for (int i = 0; i < Count; ++i) {
        text += "<User QQ=\"" + std::to_string(100000 + i) + "\" PSD=\"" + hashOf(i) + "\"/>";
        text += "<User QQ=\"10001\" PSD=\"\"/>"; // one number again and again
    }
    text += "</UPS></Config>";
    Write(text);

    KorvelSoft::Login::AccountBook book;
    ASSERT_EQ(book.Read(path_), AccountFile::LoadResult::Loaded);
    const std::vector<KorvelSoft::Login::SavedAccount> remembered = book.RememberedAccounts();
    ASSERT_EQ(remembered.size(), static_cast<std::size_t>(Count));
    int right = 0;
    for (int i = 0; i < Count; ++i) {
        const std::u16string qq = KorvelSoft::Utf8ToUtf16(std::to_string(100000 + i));
        right += remembered[static_cast<std::size_t>(i)].qq == qq &&
                 remembered[static_cast<std::size_t>(i)].hash == hashOf(i) &&
                 book.SavedSessionOf(qq).Empty() && book.Tasks(qq) == DefaultTasks();
    }
    EXPECT_EQ(right, Count);

    EXPECT_EQ(book.Forget(u"10001"), static_cast<std::size_t>(Count));
    EXPECT_FALSE(book.FindAccount(u"10001"));
    EXPECT_EQ(book.AccountNumbers().size(), static_cast<std::size_t>(Count));
    // The table follows the changes made since: a record added, one forgotten, all forgotten.
    book.Remember(u"10001", Hash);
    EXPECT_EQ(book.StoredHash(book.FindAccount(u"10001")), Hash);
    EXPECT_EQ(book.Forget(u"100000"), 1u);
    EXPECT_FALSE(book.FindAccount(u"100000"));
    EXPECT_TRUE(book.FindAccount(u"100001"));
    book.ForgetAll();
    EXPECT_FALSE(book.FindAccount(u"100001"));
    EXPECT_FALSE(book.FindAccount(u"10001"));
}

TEST_F(AccountFileTest, ForgettingAnAccountRemovesItsRecordsAndTheLastLoginNamingIt) {
    const std::string start = "<Config><LLI QQ=\"10002\" PSD=\"last\"/><UPS>"
                              "<User QQ=\"10001\" PSD=\"a\"/>"
                              "<User QQ=\"10002\" PSD=\"b\"/>"
                              "<Other QQ=\"10002\"/>"
                              "<User QQ=\"10002\" PSD=\"again\"/>"
                              "<User QQ=\"10003\" PSD=\"\"/>"
                              "</UPS></Config>";
    struct Case {
        std::u16string qq;
        std::size_t removed;
        std::vector<std::u16string> left;
        const char* lastLogin;
    };
    const Case cases[] = {
        {u"10002", 2, {u"10001", u"10002", u"10003"}, ""}, // "Other" is no record: it stays
        {u"10001", 1, {u"10002", u"10002", u"10002", u"10003"}, "10002"},
        {u"1000", 0, {u"10001", u"10002", u"10002", u"10002", u"10003"}, "10002"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(KorvelSoft::Utf16ToUtf8(c.qq));
        Write(start);
        AccountFile file = MakeFile();
        ASSERT_TRUE(file.LoadFile(path_));
        EXPECT_EQ(file.Forget(c.qq), c.removed);
        KorvelSoft::Failure failure;
        ASSERT_TRUE(file.SaveFile(path_, failure));

        // Read back: well formed, the others in their order with their hashes.
        AccountFile again = MakeFile();
        ASSERT_TRUE(again.LoadFile(path_)) << ReadFile(path_);
        EXPECT_EQ(again.AccountNumbers(), c.left);
        EXPECT_FALSE(again.FindAccount(c.qq) && c.removed > 0);
        EXPECT_STREQ(again.LastLogin.attribute("QQ").value(), c.lastLogin);
        EXPECT_STREQ(again.LastLogin.attribute("PSD").value(), *c.lastLogin ? "last" : "");
        EXPECT_STREQ(again.FindAccount(u"10003").attribute("PSD").value(), "");
    }

    // Everything: "UPS" empties, "LLI" stays with both attributes empty.
    Write(start);
    AccountFile file = MakeFile();
    ASSERT_TRUE(file.LoadFile(path_));
    EXPECT_EQ(file.ForgetAll(), 5u);
    EXPECT_TRUE(file.AccountNumbers().empty());
    EXPECT_FALSE(
        file.Users.find_child([](pugi::xml_node n) { return n.type() == pugi::node_element; }));
    EXPECT_STREQ(file.LastLogin.attribute("QQ").value(), "");
    EXPECT_TRUE(file.LastLogin.attribute("PSD"));
    EXPECT_STREQ(file.LastLogin.attribute("PSD").value(), "");
    EXPECT_EQ(file.ForgetAll(), 0u);
}

TEST_F(AccountFileTest, BookForgetsAndWritesWholeOnlyWhatItMayWrite) {
    using KorvelSoft::Login::AccountBook;
    KorvelSoft::Failure failure;
    {
        AccountBook book(DataProtector::WithKey(TestKey()));
        ASSERT_EQ(book.Read(path_), AccountFile::LoadResult::Missing);
        ASSERT_TRUE(book.SaveLogin(u"10001", Hash, true, failure));
        ASSERT_TRUE(book.SaveLogin(u"10002", Hash, true, failure));
        ASSERT_TRUE(book.SaveForgetting(u"10002", failure));
    }
    AccountBook book(DataProtector::WithKey(TestKey()));
    ASSERT_EQ(book.Read(path_), AccountFile::LoadResult::Loaded) << ReadFile(path_);
    EXPECT_EQ(book.AccountNumbers(), std::vector<std::u16string>{u"10001"});
    EXPECT_EQ(book.RememberedHash(u"10001"), std::optional<std::string>(Hash));
    EXPECT_STREQ(book.LastLogin.attribute("QQ").value(), "");
    EXPECT_EQ(std::filesystem::status(path_).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_EQ(FolderEntries(folder_), (std::vector<std::string>{".main.xml.lock", "main.xml"}));
    ASSERT_TRUE(book.SaveForgettingAll(failure));
    AccountBook empty(DataProtector::WithKey(TestKey()));
    ASSERT_EQ(empty.Read(path_), AccountFile::LoadResult::Loaded);
    EXPECT_TRUE(empty.AccountNumbers().empty());

    // A file that could not be read is never written over, not even to forget.
    Write("<Config><UPS>");
    AccountBook unreadable(DataProtector::WithKey(TestKey()));
    ASSERT_EQ(unreadable.Read(path_), AccountFile::LoadResult::Unreadable);
    EXPECT_TRUE(unreadable.SaveForgettingAll(failure));
    EXPECT_EQ(ReadFile(path_), "<Config><UPS>");

    // One that cannot be written says why.
    AccountBook lost(DataProtector::WithKey(TestKey()));
    lost.Read(folder_ + "/no-such-folder/main.xml");
    EXPECT_FALSE(lost.SaveForgetting(u"10001", failure));
    EXPECT_EQ(failure.kind, KorvelSoft::FailureKind::Unwritable);
}

TEST_F(AccountFileTest, StoredHashReadingRules) {
    AccountFile file = MakeFile();
    const std::string protectedHash = DataProtector::WithKey(TestKey()).Protect(Hash).value();
    DataProtector::Key other = TestKey();
    other[5] ^= 1;
    const std::string otherKeys = DataProtector::WithKey(other).Protect(Hash).value();
    struct Case {
        const char* note;
        std::string psd;
        std::string hash;
    };
    const Case cases[] = {
        {"written without protection", Hash, Hash},
        {"lower case hexadecimal", "ffef6d39507da4ffe0023d4aad9ced80",
         "ffef6d39507da4ffe0023d4aad9ced80"},
        {"protected", protectedHash, Hash},
        {"another user's key", otherKeys, ""},
        {"31 hexadecimal characters", std::string(Hash).substr(1), ""},
        {"32 characters, one not hexadecimal", std::string(Hash).substr(1) + "G", ""},
        {"garbage", "%%%", ""},
        {"empty", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.note);
        pugi::xml_node user = file.Users.append_child("User");
        user.append_attribute("PSD") = c.psd.c_str();
        EXPECT_EQ(file.StoredHash(user), c.hash);
    }
    EXPECT_EQ(file.StoredHash(file.Users.append_child("User")), ""); // no PSD at all
}

TEST_F(AccountFileTest, RememberKeepsOrderAndWritesOnlyProtectedHashes) {
    Write("<Config><LLI/><UPS>"
          "<User QQ=\"10001\" PSD=\"\"/>"
          "<User QQ=\"10002\"/>"
          "</UPS></Config>");
    AccountFile file = MakeFile();
    ASSERT_TRUE(file.LoadFile(path_));

    file.Remember(u"10001", Hash); // existing record with PSD: updated in place
    file.Remember(u"10002", Hash); // existing record without PSD: left alone
    file.Remember(u"10003", Hash); // new record, appended
    file.Remember(u"10004", "");   // new record, hash not remembered

    EXPECT_EQ(file.AccountNumbers(),
              (std::vector<std::u16string>{u"10001", u"10002", u"10003", u"10004"}));
    EXPECT_EQ(file.StoredHash(file.FindAccount(u"10001")), Hash);
    EXPECT_FALSE(file.FindAccount(u"10002").attribute("PSD"));
    EXPECT_EQ(file.StoredHash(file.FindAccount(u"10003")), Hash);
    EXPECT_STREQ(file.FindAccount(u"10004").attribute("PSD").value(), "");
    const pugi::xml_node added = file.FindAccount(u"10003");
    EXPECT_STREQ(added.first_attribute().name(), "QQ");
    EXPECT_STREQ(added.last_attribute().name(), "PSD");
    // The last login, attributes created as they were missing.
    EXPECT_STREQ(file.LastLogin.attribute("QQ").value(), "10004");
    EXPECT_STREQ(file.LastLogin.attribute("PSD").value(), "");

    file.Remember(u"10001", Hash);
    EXPECT_EQ(file.StoredHash(file.LastLogin), Hash);

    KorvelSoft::Failure failure;
    ASSERT_TRUE(file.SaveFile(path_, failure));
    const std::string written = ReadFile(path_);
    EXPECT_EQ(written.find(Hash), std::string::npos);
    AccountFile reread = MakeFile();
    ASSERT_TRUE(reread.LoadFile(path_));
    EXPECT_EQ(reread.StoredHash(reread.FindAccount(u"10003")), Hash);
    EXPECT_EQ(reread.StoredHash(reread.LastLogin), Hash);
}

TEST_F(AccountFileTest, SavedSessionsAreKeptProtectedBesideEverythingElseOfTheirNumber) {
    const KorvelSoft::QQ::SavedSession three{
        {{"openId", "0A1B2C"}, {"accessToken", "SECRETTOKEN99"}, {"newuin", "10001"}}};
    const KorvelSoft::QQ::SavedSession pair{{{"uin", "o0010002"}, {"skey", "@SkeyValue"}}};
    Write("<Config><LLI QQ=\"10001\" PSD=\"\"/><UPS>"
          "<User QQ=\"10001\" PSD=\"\"/>"
          "</UPS></Config>");
    AccountFile file = MakeFile();
    ASSERT_TRUE(file.LoadFile(path_));
    file.Remember(u"10001", Hash);
    ASSERT_TRUE(file.RememberSession(u"10001", three)); // beside the remembered hash
    ASSERT_TRUE(file.RememberSession(u"10002", pair));  // a number with only a session
    EXPECT_FALSE(file.RememberSession(u"10003", {}));
    EXPECT_EQ(file.AccountNumbers(), (std::vector<std::u16string>{u"10001", u"10002"}));

    KorvelSoft::Failure failure;
    ASSERT_TRUE(file.SaveFile(path_, failure));
    const std::string written = ReadFile(path_);
    for (const char* secret : {"SECRETTOKEN99", "0A1B2C", "@SkeyValue", "o0010002"}) {
        EXPECT_EQ(written.find(secret), std::string::npos) << secret;
    }

    AccountFile reread = MakeFile();
    ASSERT_TRUE(reread.LoadFile(path_));
    EXPECT_EQ(reread.SavedSessionOf(u"10001").cookies, three.cookies);
    EXPECT_EQ(reread.SavedSessionOf(u"10002").cookies, pair.cookies);
    EXPECT_EQ(reread.StoredHash(reread.FindAccount(u"10001")), Hash);
    EXPECT_EQ(reread.StoredHash(reread.LastLogin), Hash);
    // The hash and the session are kept apart: a new login keeps the session, a new session
    // keeps the hash.
    reread.Remember(u"10001", Hash);
    EXPECT_EQ(reread.SavedSessionOf(u"10001").cookies, three.cookies);
    const KorvelSoft::QQ::SavedSession newer{
        {{"openId", "FFFF"}, {"accessToken", "NEWTOKEN"}, {"newuin", "10001"}}};
    ASSERT_TRUE(reread.RememberSession(u"10001", newer));
    EXPECT_EQ(reread.SavedSessionOf(u"10001").cookies, newer.cookies);
    EXPECT_EQ(reread.StoredHash(reread.FindAccount(u"10001")), Hash);

    // Under another key, or changed, a session reads as none.
    AccountFile otherKey(DataProtector::WithKey(DataProtector::Key{}));
    ASSERT_TRUE(otherKey.LoadFile(path_));
    EXPECT_TRUE(otherKey.SavedSessionOf(u"10001").Empty());

    EXPECT_TRUE(reread.ForgetSession(u"10002"));
    EXPECT_FALSE(reread.ForgetSession(u"10002"));
    EXPECT_TRUE(reread.SavedSessionOf(u"10002").Empty());
    EXPECT_EQ(reread.AccountNumbers(), (std::vector<std::u16string>{u"10001", u"10002"}));
    reread.ForgetAll();
    EXPECT_TRUE(reread.SavedSessionOf(u"10001").Empty());
}

// A protected value belongs to its number and attribute: moved elsewhere it reads as none. A file
// saved before values were bound still reads, a session only under its own number, and is
// bound at its next save.
TEST_F(AccountFileTest, ProtectedValuesReadOnlyInTheRecordAndAttributeTheyWereSavedFor) {
    using KorvelSoft::QQ::SavedSession;
    const SavedSession first{{{"openId", "0A"}, {"accessToken", "FIRST"}, {"newuin", "10001"}}};
    const SavedSession second{{{"openId", "0B"}, {"accessToken", "SECOND"}, {"newuin", "10002"}}};
    const auto attribute = [](AccountFile& file, const char16_t* qq, const char* name) {
        return std::string(file.FindAccount(qq).attribute(name).value());
    };
    AccountFile file = MakeFile();
    file.Remember(u"10001", Hash);
    file.Remember(u"10002", "0123456789ABCDEF0123456789ABCDEF");
    ASSERT_TRUE(file.RememberSession(u"10001", first));
    ASSERT_TRUE(file.RememberSession(u"10002", second));
    EXPECT_FALSE(file.RememberSession(u"10003", first)); // never saved under another number
    const std::string firstSession = attribute(file, u"10001", "SES");
    const std::string secondSession = attribute(file, u"10002", "SES");
    const std::string firstHash = attribute(file, u"10001", "PSD");

    struct Case {
        const char* note;
        const char16_t* qq;
        const char* name;
        std::string value;
    } moved[] = {
        {"another account's session", u"10001", "SES", secondSession},
        {"another account's hash", u"10002", "PSD", firstHash},
        {"a hash as a session", u"10001", "SES", firstHash},
        {"a session as a hash", u"10001", "PSD", firstSession},
    };
    for (const Case& c : moved) {
        SCOPED_TRACE(c.note);
        AccountFile copy = MakeFile();
        ASSERT_TRUE(copy.LoadBytes(file.Text()));
        copy.FindAccount(c.qq).attribute(c.name) = c.value.c_str();
        if (std::string_view(c.name) == "SES") {
            EXPECT_TRUE(copy.SavedSessionOf(c.qq).Empty());
        } else {
            EXPECT_EQ(copy.StoredHash(copy.FindAccount(c.qq)), "");
        }
    }
    // The last login's hash is the record's, copied as it is stored.
    file.LastLogin.attribute("QQ") = "10001";
    file.LastLogin.attribute("PSD") = firstHash.c_str();
    EXPECT_EQ(file.StoredHash(file.LastLogin), Hash);

    // Saved before the binding: unbound values.
    DataProtector unbound = DataProtector::WithKey(TestKey());
    const std::string oldSession = unbound.Protect(KorvelSoft::QQ::SessionText(first)).value();
    const std::string oldHash = unbound.Protect(Hash).value();
    Write("<Config><LLI QQ=\"10001\" PSD=\"" + oldHash + "\"/><UPS>" + "<User QQ=\"10001\" PSD=\"" +
          oldHash + "\" SES=\"" + oldSession + "\"/>" + "<User QQ=\"10002\" PSD=\"\" SES=\"" +
          oldSession + "\"/></UPS></Config>");
    AccountFile old = MakeFile();
    ASSERT_TRUE(old.LoadFile(path_));
    EXPECT_EQ(old.SavedSessionOf(u"10001").cookies, first.cookies);
    EXPECT_TRUE(old.SavedSessionOf(u"10002").Empty()); // another number's
    EXPECT_EQ(old.StoredHash(old.FindAccount(u"10001")), Hash);
    EXPECT_EQ(old.StoredHash(old.LastLogin), Hash);
    // Saved again, bound.
    old.Remember(u"10001", Hash);
    ASSERT_TRUE(old.RememberSession(u"10001", first));
    for (const char* name : {"PSD", "SES"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(unbound.Unprotect(attribute(old, u"10001", name)));
    }
    EXPECT_EQ(old.SavedSessionOf(u"10001").cookies, first.cookies);
    EXPECT_EQ(old.StoredHash(old.FindAccount(u"10001")), Hash);
}

TEST_F(AccountFileTest, DeclarationOfAnotherEncodingIsWrittenAsUtf8) {
    Write("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><Config><UPS/></Config>");
    AccountFile file = MakeFile();
    ASSERT_TRUE(file.LoadFile(path_));
    file.Remember(u"王五", "");
    KorvelSoft::Failure failure;
    ASSERT_TRUE(file.SaveFile(path_, failure));
    AccountFile reread = MakeFile();
    ASSERT_TRUE(reread.LoadFile(path_));
    EXPECT_EQ(reread.AccountNumbers(), std::vector<std::u16string>{u"王五"});
}

TEST_F(AccountFileTest, FailedSaveReportsWhyAndLeavesNothingBehind) {
    AccountFile file = MakeFile();
    ASSERT_EQ(::mkdir((folder_ + "/taken").c_str(), 0700), 0);
    for (const char* name : {"missing/main.xml", "taken"}) {
        SCOPED_TRACE(name);
        const std::string path = folder_ + "/" + name;
        KorvelSoft::Failure failure;
        EXPECT_FALSE(file.SaveFile(path, failure));
        EXPECT_EQ(failure.kind, KorvelSoft::FailureKind::Unwritable);
        EXPECT_NE(failure.text.find(KorvelSoft::Utf8ToUtf16(path)), std::u16string::npos);
    }
    EXPECT_EQ(FolderEntries(folder_), (std::vector<std::string>{".taken.lock", "taken"}));
}

// A full disk, played by a file size limit in a child process: the save fails, the old file
// stays as it was and no temporary file is left.
TEST_F(AccountFileTest, SaveThatRunsOutOfSpaceKeepsTheOldFile) {
    const std::string old = "<Config><LLI QQ=\"10001\" PSD=\"\"/><UPS/></Config>";
    Write(old);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        AccountFile file = MakeFile();
        for (int i = 0; i < 1000; ++i) {
            file.Remember(KorvelSoft::Utf8ToUtf16(std::to_string(100000 + i)), Hash);
        }
        KorvelSoft::Failure failure;
        const bool saved = file.SaveFile(path_, failure);
        ::_exit(!saved && failure.kind == KorvelSoft::FailureKind::Unwritable ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(ReadFile(path_), old);
    EXPECT_EQ(FolderEntries(folder_), (std::vector<std::string>{".main.xml.lock", "main.xml"}));
}

// A child process saves a large document over and over and is killed at a random moment:
// whenever that is, the file reads back whole, as the old or as the new document.
TEST_F(AccountFileTest, SaveKilledAtAnyMomentLeavesAReadableFile) {
    {
        AccountFile first = MakeFile();
        first.Remember(u"10001", Hash);
        KorvelSoft::Failure failure;
        ASSERT_TRUE(first.SaveFile(path_, failure));
    }
    std::string large = "<Config><LLI QQ=\"10001\" PSD=\"" + std::string(Hash) + "\"/><UPS>";
    for (int i = 0; i < 20000; ++i) {
        large += "<User QQ=\"" + std::to_string(200000 + i) + "\" PSD=\"\"/>";
    }
    large += "</UPS></Config>";
    std::mt19937 random(12345);
    for (int round = 0; round < 25; ++round) {
        SCOPED_TRACE(round);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            AccountFile file = MakeFile();
            file.LoadBytes(large);
            for (;;) {
                KorvelSoft::Failure failure;
                file.SaveFile(path_, failure);
            }
        }
        std::this_thread::sleep_for(
            std::chrono::microseconds(std::uniform_int_distribution<int>(5000, 60000)(random)));
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);

        AccountFile loaded = MakeFile();
        ASSERT_TRUE(loaded.LoadFile(path_));
        const std::size_t count = loaded.AccountNumbers().size();
        EXPECT_TRUE(count == 1 || count == 20000) << count;
        EXPECT_EQ(loaded.StoredHash(loaded.LastLogin), Hash);
        // The temporary file of the save that was cut short went when the file was read.
        EXPECT_EQ(FolderEntries(folder_), (std::vector<std::string>{".main.xml.lock", "main.xml"}));
    }
}

// Two windows (or a window and a program) over one folder: each read the file when it opened,
// and each save applies its one change to the file as it is then, so that neither drops what
// the other saved.
TEST_F(AccountFileTest, BooksOverOneFileKeepWhatTheOtherSaved) {
    using KorvelSoft::Login::AccountBook;
    using Numbers = std::vector<std::u16string>;
    KorvelSoft::Failure failure;
    AccountBook first(DataProtector::WithKey(TestKey()));
    AccountBook second(DataProtector::WithKey(TestKey()));
    ASSERT_EQ(first.Read(path_), AccountFile::LoadResult::Missing);
    ASSERT_EQ(second.Read(path_), AccountFile::LoadResult::Missing);

    ASSERT_TRUE(first.SaveLogin(u"10001", Hash, true, failure));
    ASSERT_TRUE(second.SaveLogin(u"10002", Hash, false, failure));
    EXPECT_EQ(second.AccountNumbers(), (Numbers{u"10001", u"10002"}));
    ASSERT_TRUE(first.SaveLogin(u"10003", Hash, true, failure));
    // One forgotten by the other book stays forgotten when the first saves again.
    ASSERT_TRUE(second.SaveForgetting(u"10001", failure));
    ASSERT_TRUE(first.SaveLogin(u"10004", Hash, false, failure));
    {
        AccountBook reread(DataProtector::WithKey(TestKey()));
        ASSERT_EQ(reread.Read(path_), AccountFile::LoadResult::Loaded);
        EXPECT_EQ(reread.AccountNumbers(), (Numbers{u"10002", u"10003", u"10004"}));
        EXPECT_EQ(reread.RememberedHash(u"10003"), std::optional<std::string>(Hash));
        EXPECT_EQ(reread.RememberedHash(u"10002"), std::nullopt);
        EXPECT_STREQ(reread.LastLogin.attribute("QQ").value(), "10004");
    }
    ASSERT_TRUE(second.SaveForgettingAll(failure));
    ASSERT_TRUE(first.SaveLogin(u"10005", Hash, true, failure));
    AccountBook reread(DataProtector::WithKey(TestKey()));
    ASSERT_EQ(reread.Read(path_), AccountFile::LoadResult::Loaded);
    EXPECT_EQ(reread.AccountNumbers(), Numbers{u"10005"});
    // The file is written as it always was.
    EXPECT_EQ(ReadFile(path_), reread.Text());
}

// Processes that all read the file before any of them saves, then save at once: every
// account is in the file afterwards.
TEST_F(AccountFileTest, SavesOfProcessesAtOnceAllArrive) {
    using KorvelSoft::Login::AccountBook;
    constexpr int Writers = 6;
    int gate[2];
    ASSERT_EQ(::pipe(gate), 0);
    std::vector<pid_t> children;
    for (int i = 0; i < Writers; ++i) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(gate[1]);
            AccountBook book(DataProtector::WithKey(TestKey()));
            book.Read(path_);
            char byte = 0;
            // Blocks until the parent closes the gate: end of file, as nothing is written.
            if (::read(gate[0], &byte, 1) != 0) {
                ::_exit(2);
            }
            KorvelSoft::Failure failure;
            const bool saved = book.SaveLogin(KorvelSoft::Utf8ToUtf16(std::to_string(20001 + i)),
                                              Hash, true, failure);
            ::_exit(saved ? 0 : 1);
        }
        children.push_back(child);
    }
    ::close(gate[0]);
    ::close(gate[1]);
    for (const pid_t child : children) {
        int status = -1;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    AccountBook book(DataProtector::WithKey(TestKey()));
    ASSERT_EQ(book.Read(path_), AccountFile::LoadResult::Loaded);
    std::vector<std::u16string> numbers = book.AccountNumbers();
    std::sort(numbers.begin(), numbers.end());
    std::vector<std::u16string> expected;
    for (int i = 0; i < Writers; ++i) {
        expected.push_back(KorvelSoft::Utf8ToUtf16(std::to_string(20001 + i)));
    }
    EXPECT_EQ(numbers, expected);
}

// A save cut short leaves its temporary file beside the account file; the next reading of the
// file removes it, and nothing else.
TEST_F(AccountFileTest, ReadingRemovesOnlyTheTemporariesOfSavesCutShort) {
    Write("<Config><LLI QQ=\"10001\" PSD=\"\"/><UPS><User QQ=\"10001\" PSD=\"\"/></UPS></Config>");
    const std::vector<std::string> leftovers = {"main.xml.a1b2c3", "main.xml.zzzzzz"};
    std::vector<std::string> kept = {"main.xml",
                                     "main.xml.A1B2C3",
                                     "main.xml.a1b2c",
                                     "main.xml.a1b2c3d",
                                     "main.xml.unreadable-20240305-140907",
                                     "other.xml.a1b2c3",
                                     "target"};
    for (const std::string& name : leftovers) {
        std::ofstream(folder_ + "/" + name) << "<Config><UPS>";
    }
    for (const std::string& name : kept) {
        if (name != "main.xml") {
            std::ofstream(folder_ + "/" + name) << "x";
        }
    }
    // A link of that name is no temporary file of ours, and neither is another user's file.
    ASSERT_EQ(::symlink((folder_ + "/target").c_str(), (folder_ + "/main.xml.q1w2e3").c_str()), 0);
    kept.push_back("main.xml.q1w2e3");
    if (::geteuid() == 0) {
        std::ofstream(folder_ + "/main.xml.n0b0dy") << "x";
        ASSERT_EQ(::chown((folder_ + "/main.xml.n0b0dy").c_str(), 65534, 65534), 0);
        kept.push_back("main.xml.n0b0dy");
    }
    kept.push_back(".main.xml.lock");
    std::sort(kept.begin(), kept.end());

    KorvelSoft::Login::AccountBook book(DataProtector::WithKey(TestKey()));
    ASSERT_EQ(book.Read(path_), AccountFile::LoadResult::Loaded);
    EXPECT_EQ(FolderEntries(folder_), kept);
    EXPECT_EQ(ReadFile(folder_ + "/target"), "x");
    EXPECT_EQ(book.AccountNumbers(), std::vector<std::u16string>{u"10001"});

    // With nothing to remove, reading makes no lock file.
    std::filesystem::remove(folder_ + "/.main.xml.lock");
    ASSERT_EQ(book.Read(path_), AccountFile::LoadResult::Loaded);
    EXPECT_FALSE(std::filesystem::exists(folder_ + "/.main.xml.lock"));
}

// The account file's folder is made for the user alone; one that is there keeps its
// permissions.
TEST_F(AccountFileTest, ConfigFolderIsMadeForTheUserAlone) {
    namespace fs = std::filesystem;
    KorvelSoft::Login::AccountBook book(DataProtector::WithKey(TestKey()));
    EXPECT_TRUE(book.Open(folder_).empty());
    EXPECT_EQ(fs::status(folder_ + "/Config").permissions() & fs::perms::all, fs::perms::owner_all);

    const std::string chosen = folder_ + "/chosen";
    ASSERT_EQ(::mkdir(chosen.c_str(), 0700), 0);
    ASSERT_EQ(::mkdir((chosen + "/Config").c_str(), 0700), 0);
    ASSERT_EQ(::chmod((chosen + "/Config").c_str(), 0755), 0);
    KorvelSoft::Failure failure;
    KorvelSoft::Login::AccountBook other(DataProtector::WithKey(TestKey()));
    EXPECT_TRUE(other.Open(chosen).empty());
    ASSERT_TRUE(other.SaveLogin(u"10001", Hash, true, failure));
    EXPECT_EQ(fs::status(chosen + "/Config").permissions() & fs::perms::all,
              fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                  fs::perms::others_read | fs::perms::others_exec);
}

TEST_F(AccountFileTest, TaskSwitchesLiveBesideTheAccountAndLeaveTheRestAsItWas) {
    const std::string& path = path_;
    const std::string before = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Config>\n"
                               "\t<LLI QQ=\"10002\" PSD=\"\" />\n\t<UPS>\n"
                               "\t\t<User QQ=\"10001\" PSD=\"" +
                               std::string(Hash) +
                               "\" />\n\t\t<User QQ=\"10002\" PSD=\"\" Off=\"fight,,nosuch,gift,\" "
                               "/>\n\t</UPS>\n</Config>\n";
    Write(before);
    AccountFile file = MakeFile();
    ASSERT_TRUE(file.LoadFile(path));
    // None set: the defaults; names it does not know and empty ones are passed over.
    EXPECT_EQ(file.Tasks(u"10001"), DefaultTasks());
    EXPECT_EQ(file.Tasks(u"10003"), DefaultTasks());
    DailyTaskSet second = DefaultTasks();
    second.reset(static_cast<std::size_t>(DailyTask::Gift));
    second.reset(static_cast<std::size_t>(DailyTask::Fight));
    EXPECT_EQ(file.Tasks(u"10002"), second);

    // Set through a save of its own: written in the round's order, the record otherwise kept.
    DailyTaskSet first = DefaultTasks();
    first.reset(static_cast<std::size_t>(DailyTask::Potions));
    first.reset(static_cast<std::size_t>(DailyTask::Exp));
    KorvelSoft::Failure failure;
    bool known = false;
    ASSERT_TRUE(file.SaveChange(
        path, [&] { known = file.SetTasks(u"10001", first); }, failure));
    EXPECT_TRUE(known);
    std::string expected = before;
    expected.replace(expected.find(std::string(Hash) + "\" />") + 32, 4,
                     "\" Off=\"exp,potions\" />");
    const std::string saved = ReadFile(path);
    EXPECT_EQ(saved.substr(saved.find("<Config>")), expected.substr(expected.find("<Config>")));
    // The defaults again: the attribute goes; an account without a record is refused.
    EXPECT_FALSE(file.SetTasks(u"10003", first));
    ASSERT_TRUE(file.SetTasks(u"10002", DefaultTasks()));
    EXPECT_FALSE(file.FindAccount(u"10002").attribute("Off"));
    // A task off by default is named in "On" when switched on, and read back so.
    ASSERT_FALSE(DefaultTasks()[static_cast<std::size_t>(DailyTask::Feed)]);
    ASSERT_TRUE(file.SetTasks(u"10002", DailyTaskSet().set()));
    EXPECT_STREQ(file.FindAccount(u"10002").attribute("On").value(), "feed");
    EXPECT_FALSE(file.FindAccount(u"10002").attribute("Off"));
    EXPECT_EQ(file.Tasks(u"10002"), DailyTaskSet().set());
    ASSERT_TRUE(file.SetTasks(u"10002", DefaultTasks()));
    EXPECT_FALSE(file.FindAccount(u"10002").attribute("On"));

    // A login recorded later keeps the switches.
    AccountFile again = MakeFile();
    ASSERT_TRUE(again.LoadFile(path));
    again.Remember(u"10001", Hash);
    EXPECT_EQ(again.Tasks(u"10001"), first);
    EXPECT_EQ(again.StoredHash(again.FindAccount(u"10001")), Hash);
}

// A record edited by hand may repeat an attribute: switching every task on, or the potions off,
// leaves none of the repeats behind to bring an older setting back.
TEST_F(AccountFileTest, RepeatedSwitchesAreAllClearedWhenTheSettingGoes) {
    AccountFile file = MakeFile();
    ASSERT_TRUE(file.LoadBytes("<Config><UPS><User QQ=\"10002\" PSD=\"\" Off=\"fight\" "
                               "Potions=\"2\" Off=\"guild\" Potions=\"5\"/></UPS></Config>"));
    EXPECT_EQ(file.Potions(u"10002"), 2);
    ASSERT_TRUE(file.SetTasks(u"10002", DefaultTasks()));
    ASSERT_TRUE(file.SetPotions(u"10002", 0));
    EXPECT_EQ(file.Tasks(u"10002"), DefaultTasks());
    EXPECT_EQ(file.Potions(u"10002"), 0);
    EXPECT_EQ(file.Text().find("Off="), std::string::npos) << file.Text();
    EXPECT_EQ(file.Text().find("Potions="), std::string::npos) << file.Text();
}

// The choices inside tasks: lists kept beside the account, what cannot be read passed over.
TEST_F(AccountFileTest, ChoicesInsideTasksAreListsBesideTheAccount) {
    AccountFile file = MakeFile();
    ASSERT_TRUE(file.LoadBytes("<Config><UPS><User QQ=\"10002\" PSD=\"\" "
                               "BagOpen=\"3178,,x,-4,12abc,5001\" Feed=\"白菜,,萝卜\"/>"
                               "</UPS></Config>"));
    TaskChoices read = file.Choices(u"10002");
    EXPECT_EQ(read.bagOpen, (std::vector<int>{3178, 5001}));
    EXPECT_TRUE(read.bagKeep.empty());
    EXPECT_EQ(read.feed, (std::vector<std::u16string>{u"白菜", u"萝卜"}));
    EXPECT_TRUE(file.Choices(u"10003").feed.empty());

    TaskChoices set;
    set.bagKeep = {3001, 0, 42};
    set.feed = {u"青菜", u"a,b", u""};
    ASSERT_TRUE(file.SetChoices(u"10002", set));
    EXPECT_FALSE(file.SetChoices(u"10003", set));
    const pugi::xml_node user = file.FindAccount(u"10002");
    EXPECT_FALSE(user.attribute("BagOpen"));
    EXPECT_STREQ(user.attribute("BagKeep").value(), "3001,42");
    read = file.Choices(u"10002");
    EXPECT_EQ(read.bagKeep, (std::vector<int>{3001, 42}));
    EXPECT_EQ(read.feed, (std::vector<std::u16string>{u"青菜"}));
}

// A chosen scene or stage: a number beside the account; none, or one that cannot be read, is
// the game's default (0), and setting the default removes it.
TEST_F(AccountFileTest, AChosenSceneAndStageAreNumbersAndTheDefaultIsNone) {
    AccountFile file = MakeFile();
    file.Remember(u"10001", Hash);
    EXPECT_EQ(file.Choices(u"10001").zodiacScene, 0);
    EXPECT_EQ(file.Choices(u"10001").mistyStage, 0);
    TaskChoices set;
    set.zodiacScene = 7;
    set.mistyStage = 3;
    ASSERT_TRUE(file.SetChoices(u"10001", set));
    const pugi::xml_node user = file.FindAccount(u"10001");
    EXPECT_STREQ(user.attribute("ZodiacScene").value(), "7");
    EXPECT_STREQ(user.attribute("MistyStage").value(), "3");
    EXPECT_EQ(file.Choices(u"10001").zodiacScene, 7);
    EXPECT_EQ(file.Choices(u"10001").mistyStage, 3);
    for (const char* text : {"0", "-2", "1000", "3x", "", " 4"}) {
        SCOPED_TRACE(text);
        file.FindAccount(u"10001").attribute("ZodiacScene").set_value(text);
        EXPECT_EQ(file.Choices(u"10001").zodiacScene, 0);
    }
    ASSERT_TRUE(file.SetChoices(u"10001", TaskChoices{}));
    EXPECT_FALSE(user.attribute("ZodiacScene"));
    EXPECT_FALSE(user.attribute("MistyStage"));
}

// The mine's floor (1 to 5) and mode (1 to 3): a number out of range is the default, read or set.
TEST_F(AccountFileTest, TheMinesFloorAndModeAreNumbersInTheirRange) {
    AccountFile file = MakeFile();
    file.Remember(u"10001", Hash);
    EXPECT_EQ(file.Choices(u"10001").mineFloor, 0);
    EXPECT_EQ(file.Choices(u"10001").mineMode, 0);
    TaskChoices set;
    set.mineFloor = 5;
    set.mineMode = 3;
    ASSERT_TRUE(file.SetChoices(u"10001", set));
    const pugi::xml_node user = file.FindAccount(u"10001");
    EXPECT_STREQ(user.attribute("MineFloor").value(), "5");
    EXPECT_STREQ(user.attribute("MineMode").value(), "3");
    EXPECT_EQ(file.Choices(u"10001").mineFloor, 5);
    EXPECT_EQ(file.Choices(u"10001").mineMode, 3);
    const std::pair<const char*, const char*> unread[] = {
        {"6", "4"}, {"0", "0"}, {"-1", "-1"}, {"2x", ""}};
    for (const auto& [floor, mode] : unread) {
        SCOPED_TRACE(floor);
        file.FindAccount(u"10001").attribute("MineFloor").set_value(floor);
        file.FindAccount(u"10001").attribute("MineMode").set_value(mode);
        EXPECT_EQ(file.Choices(u"10001").mineFloor, 0);
        EXPECT_EQ(file.Choices(u"10001").mineMode, 0);
    }
    set.mineFloor = 6;
    set.mineMode = 4;
    ASSERT_TRUE(file.SetChoices(u"10001", set));
    EXPECT_FALSE(user.attribute("MineFloor"));
    EXPECT_FALSE(user.attribute("MineMode"));
}

// 历练's boss order: maps from 2 to 10 in the order chosen, each once; none is the game's order.
TEST_F(AccountFileTest, TheBossOrderKeepsMapsTwoToTenOnceEach) {
    AccountFile file = MakeFile();
    ASSERT_TRUE(file.LoadBytes("<Config><UPS><User QQ=\"10002\" PSD=\"\" "
                               "LilianBosses=\"7,1,x,,11,3,7,0,-2,10\"/></UPS></Config>"));
    EXPECT_EQ(file.Choices(u"10002").lilianBosses, (std::vector<int>{7, 3, 10}));
    TaskChoices set;
    set.lilianBosses = {5, 12, 2, 5};
    ASSERT_TRUE(file.SetChoices(u"10002", set));
    const pugi::xml_node user = file.FindAccount(u"10002");
    EXPECT_STREQ(user.attribute("LilianBosses").value(), "5,2");
    EXPECT_EQ(file.Choices(u"10002").lilianBosses, (std::vector<int>{5, 2}));
    set.lilianBosses = {1, 11};
    ASSERT_TRUE(file.SetChoices(u"10002", set));
    EXPECT_FALSE(user.attribute("LilianBosses"));
    EXPECT_TRUE(file.Choices(u"10002").lilianBosses.empty());
}

TEST_F(AccountFileTest, PotionsAreANumberBesideTheAccountAndNoneUnlessSet) {
    AccountFile file = MakeFile();
    file.Remember(u"10001", Hash);
    EXPECT_EQ(file.Potions(u"10001"), 0);
    EXPECT_TRUE(file.SetPotions(u"10001", 3));
    EXPECT_EQ(file.Potions(u"10001"), 3);
    EXPECT_FALSE(file.SetPotions(u"10001", 100));
    EXPECT_FALSE(file.SetPotions(u"10003", 1)); // no record
    // A hand-edited value outside the range, or no number at all, means none.
    for (const char* text : {"100", "-1", "2x", "", " 2"}) {
        SCOPED_TRACE(text);
        file.FindAccount(u"10001").attribute("Potions").set_value(text);
        EXPECT_EQ(file.Potions(u"10001"), 0);
    }
    EXPECT_TRUE(file.SetPotions(u"10001", 0));
    EXPECT_FALSE(file.FindAccount(u"10001").attribute("Potions"));
}
