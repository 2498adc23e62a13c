// SPDX-License-Identifier: GPL-3.0-or-later
// The channel file and the lapse state, on real files in a folder of their own.
#include "notify/ChannelFile.h"
#include "notify/LapseState.h"

#include "platform/Files.h"
#include "platform/Text.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <thread>

namespace {

using namespace KorvelSoft::Notify;
namespace fs = std::filesystem;

// Each test gets its own folder made by mkdtemp and removed afterwards; the removal takes an
// error_code so that a failure to delete cannot throw out of the destructor.
class NotifyFiles : public ::testing::Test {
protected:
    NotifyFiles() {
        // mkdtemp replaces the trailing six X characters in place, so the pattern must be a
        // writable buffer; std::string::data gives one, and pattern then holds the name of the
        // created folder.
        std::string pattern = (fs::temp_directory_path() / "korvel-notify-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("no temporary folder");
        }
        folder = pattern;
        // The Config folder is not created here: saving is expected to succeed without it, and
        // Load is expected to report Missing.
        path = (folder / "Config" / "notify.json").string();
    }
    ~NotifyFiles() override {
        std::error_code ec;
        fs::remove_all(folder, ec);
    }
    // The key file sits in the fixture folder, so every protector made in one test shares one key;
    // a second ChannelFile can therefore read the secrets the first one protected.
    KorvelSoft::DataProtector Protector() const {
        return KorvelSoft::DataProtector((folder / "account.key").string());
    }
    std::string Read(const std::string& file) const {
        std::ifstream in(file);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    fs::path folder;
    std::string path;
};

// Called afresh wherever a channel is compared, so each comparison gets an unchanged value with
// two secrets, two accounts and a proxy.
ChannelSetup Telegram() {
    return {ChannelKind::Telegram,
            "https://proxy.example",
            Level::Failure,
            {"10001", "10002"},
            {{"token", "123456:tg-very-secret"}, {"chat", "-100778899"}}};
}

TEST_F(NotifyFiles, ChannelsComeBackAsSavedWithSecretsProtectedInAFileOfThePlayerAlone) {
    ChannelFile file(Protector());
    KorvelSoft::Failure failure;
    const ChannelSetup ntfy{ChannelKind::Ntfy, "", Level::Lapse, {}, {{"topic", "my-topic-xyz"}}};
    // The lambda edits Channels inside the save; the next test shows the edit is applied on top of
    // what is on disk at that moment, not on top of what this object held before.
    ASSERT_TRUE(file.SaveChange(
        path,
        [&] {
            file.Channels = {Telegram(), ntfy};
        },
        failure))
        << KorvelSoft::Utf16ToUtf8(failure.text);
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    // Masking with 0777 drops the file type bits, leaving only permissions; 0600 means only the
    // owner can read or write.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    const std::string bytes = Read(path);
    // None of the three secret values may appear anywhere in the saved bytes, not even as part of
    // a longer string.
    for (const char* secret : {"tg-very-secret", "-100778899", "my-topic-xyz"}) {
        EXPECT_EQ(bytes.find(secret), std::string::npos) << secret;
    }
    ChannelFile again(Protector());
    ASSERT_EQ(again.Load(path), ChannelFile::LoadResult::Loaded);
    EXPECT_EQ(again.Channels, (std::vector<ChannelSetup>{Telegram(), ntfy}));
    // ReminderHours is never set here, so 6 is the value a file written without touching it reads
    // back as.
    EXPECT_EQ(again.ReminderHours, 6);
}

TEST_F(NotifyFiles, AChangeKeepsWhatAnotherProgramSavedMeanwhile) {
    ChannelFile first(Protector());
    ChannelFile second(Protector());
    KorvelSoft::Failure failure;
    // second loads before anything exists, so its Channels is empty; had SaveChange written only
    // that memory, the Telegram channel saved by first would be lost.
    ASSERT_EQ(second.Load(path), ChannelFile::LoadResult::Missing);
    ASSERT_TRUE(first.SaveChange(
        path, [&] { first.Channels.push_back(Telegram()); }, failure));
    ASSERT_TRUE(second.SaveChange(
        path,
        [&] {
            second.Channels.push_back({ChannelKind::Bark, "", Level::Lapse, {}, {{"key", "k1"}}});
        },
        failure));
    ChannelFile reread(Protector());
    ASSERT_EQ(reread.Load(path), ChannelFile::LoadResult::Loaded);
    ASSERT_EQ(reread.Channels.size(), 2u);
    // The channel already on disk keeps its place, and the new one comes after it.
    EXPECT_EQ(reread.Channels[0], Telegram());
}

TEST_F(NotifyFiles, AnUnreadableFileIsSetAsideAndNothingIsSentFromIt) {
    // The fields are seconds, minutes, hours, day, zero-based month and years since 1900; the
    // expected suffix in the loop is built from them as year, month and day, then hours 12,
    // minutes 30 and seconds 0 as 123000.
    const std::tm when{0, 30, 12, 18, 11, 126, 0, 0, 0, 0, nullptr};
    const struct {
        const char* name;
        std::string bytes;
    } damaged[] = {
        {"not json", "{\"channels\":[{\"kind\""},
        {"unknown kind", R"({"channels":[{"kind":"pager","level":"lapse"}]})"},
        {"unknown level", R"({"channels":[{"kind":"bark","level":"loud","secrets":{"key":"x"}}]})"},
        {"secret not protected",
         R"({"channels":[{"kind":"bark","level":"lapse","secrets":{"key":"plain"}}]})"},
    };
    // The Config folder is emptied before each case because every case moves its file to the same
    // time-stamped name.
    for (const auto& c : damaged) {
        SCOPED_TRACE(c.name);
        fs::remove_all(folder / "Config");
        fs::create_directories(folder / "Config");
        std::ofstream(path) << c.bytes;
        ChannelFile file(Protector());
        // Unlike Load, Open also moves an unreadable file aside, names the new file after when,
        // and reports where it went.
        const ChannelFile::Opened opened = file.Open(path, when);
        EXPECT_EQ(opened.result, ChannelFile::LoadResult::Unreadable);
        EXPECT_TRUE(file.Channels.empty());
        ASSERT_TRUE(opened.movedTo);
        EXPECT_EQ(*opened.movedTo, path + ".unreadable-20261218-123000");
        EXPECT_EQ(Read(*opened.movedTo), c.bytes);
        // The original name is gone, so the next run finds no file rather than failing again on
        // the same bytes.
        EXPECT_FALSE(fs::exists(path));
    }
}

TEST_F(NotifyFiles, ASecretCopiedToAnotherKindDoesNotRead) {
    ChannelFile file(Protector());
    KorvelSoft::Failure failure;
    ASSERT_TRUE(file.SaveChange(
        path,
        [&] {
            file.Channels = {{ChannelKind::Bark, "", Level::Lapse, {}, {{"key", "bark-key"}}}};
        },
        failure));
    std::string bytes = Read(path);
    // The search string is six characters, quotes included, and only its first occurrence is
    // replaced; the protected secret bytes are left unchanged, yet Load must still refuse the
    // file.
    bytes.replace(bytes.find("\"bark\""), 6, "\"wecom\"");
    std::ofstream(path) << bytes;
    EXPECT_EQ(ChannelFile(Protector()).Load(path), ChannelFile::LoadResult::Unreadable);
}

TEST(LapseSteps, SaidOnceRemindedAfterTheReminderTimeAndItsEndSaidOnce) {
    constexpr std::int64_t Hour = 3600;
    const LapseRecord none;
    // A lapse first seen at 1000 and last reported at 1000; the reminder case shows that the
    // second number stays and the third moves to the time of the latest report.
    const LapseRecord lapsed{true, 1000, 1000};
    const struct {
        const char* name;
        LapseRecord before;
        bool lapsedNow;
        std::int64_t now;
        LapseStep step;
        LapseRecord after;
    } cases[] = {
        {"working stays quiet", none, false, 5000, LapseStep::Quiet, none},
        {"first seen", none, true, 1000, LapseStep::Lapse, lapsed},
        {"within the reminder time", lapsed, true, 1000 + 6 * Hour - 1, LapseStep::Quiet, lapsed},
        {"reminder",
         lapsed,
         true,
         1000 + 6 * Hour,
         LapseStep::Reminder,
         {true, 1000, 1000 + 6 * Hour}},
        {"clock set back", lapsed, true, 10, LapseStep::Reminder, {true, 1000, 10}},
        {"recovered", lapsed, false, 2000, LapseStep::Recovered, none},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LapseRecord after;
        // after is a fresh default record on each pass, so every expected record comes entirely
        // from NextStep.
        EXPECT_EQ(NextStep(c.before, c.lapsedNow, c.now, 6 * Hour, after), c.step);
        EXPECT_EQ(after, c.after);
    }
}

// Two threads update one account folder at once; the 50 ms sleep keeps the first inside its
// callback long enough for the other to run into it, and only one of them may report the lapse.
TEST_F(NotifyFiles, TwoRunsAtOnceSayALapseOnce) {
    // The Logs folder does not exist yet; the stat at the end shows UpdateLapse creates the lapse
    // file inside it with mode 0600.
    const std::string account = (folder / "Logs" / "10001").string();
    std::atomic<int> said{0};
    const auto run = [&] {
        UpdateLapse(account, true, 1000, 6 * 3600, [&](LapseStep) {
            ++said;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            return true;
        });
    };
    std::thread other(run);
    run();
    other.join();
    EXPECT_EQ(said, 1);
    EXPECT_TRUE(ReadLapse(account).lapsed);
    struct stat info {};
    ASSERT_EQ(::stat((account + "/" + LapseFileName).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(NotifyFiles, ALapseNoChannelTookIsSaidAgainByTheNextRun) {
    const std::string account = (folder / "Logs" / "10001").string();
    // The callback returns false, meaning no channel took the message: the step comes back Quiet
    // and the lapse is not recorded, so the run at 1001, well inside the 60 s reminder time, still
    // reports it as new.
    EXPECT_EQ(UpdateLapse(account, true, 1000, 60, [](LapseStep) { return false; }),
              LapseStep::Quiet);
    LapseStep seen = LapseStep::Quiet;
    UpdateLapse(account, true, 1001, 60, [&](LapseStep step) {
        seen = step;
        return true;
    });
    EXPECT_EQ(seen, LapseStep::Lapse);
}

} // namespace
