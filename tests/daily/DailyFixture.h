// SPDX-License-Identifier: GPL-3.0-or-later
// korvel-daily against the sandbox served in-process on 127.0.0.1, in a folder of its own with
// real files: the accounts saved through the login flow into Config/main.xml, the key of their
// protected hashes under the folder, the logs written beside Config.
#pragma once

#include "accounts/LoginFlow.h"
#include "daily/DailyLog.h"
#include "daily/Program.h"
#include "platform/Text.h"
#include "qq/QrLogin.h"
#include "support/InProcessSandbox.h"

#include <gtest/gtest.h>
#include <json/value.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

// A session the sandbox's game takes for uin, won by a QR-code login scanned and confirmed at
// once.
inline KorvelSoft::QQ::SavedSession WinSession(InProcessSandbox& sandbox,
                                               const KorvelSoft::Settings& settings, int uin) {
    int polls = 0;
    KorvelSoft::QQ::QrLoginHooks hooks;
    hooks.sleep = [&](std::chrono::milliseconds) {
        ++polls;
        sandbox.Post(polls == 1 ? "/sandbox/qr?do=scan&uin=" + std::to_string(uin)
                                : "/sandbox/qr?do=confirm");
    };
    hooks.stopped = [&] { return polls > 5; };
    const KorvelSoft::QQ::QrOutcome won = KorvelSoft::QQ::QrLogin(settings, hooks).Run();
    EXPECT_EQ(won.state, KorvelSoft::QQ::QrState::Done) << KorvelSoft::Utf16ToUtf8(won.message);
    return won.session;
}

// Every file below folder, read whole, one after another.
inline std::string EveryFile(const std::filesystem::path& folder) {
    std::string all;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file()) {
            std::ifstream in(entry.path(), std::ios::binary);
            all += std::string(std::istreambuf_iterator<char>(in), {});
        }
    }
    return all;
}

// How often piece stands in text, occurrences not overlapping.
inline int Count(const std::string& text, const std::string& piece) {
    int count = 0;
    for (std::size_t at = text.find(piece); at != std::string::npos;
         at = text.find(piece, at + piece.size())) {
        ++count;
    }
    return count;
}

class DailyTest : public ::testing::Test {
protected:
    DailyTest() {
        std::string pattern = (std::filesystem::temp_directory_path() / "korvel-daily-XXXXXX");
        if (mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("no temporary folder");
        }
        folder = pattern;
        // The protected hashes' key goes under the folder, not the user's own.
        setenv("XDG_CONFIG_HOME", (folder / "xdg").c_str(), 1);
        settings = sandbox.Settings();
        settings.busyRetryDelaysMs = {5, 10};
        settings.expiredRetryDelayMs = 5;
        config = (folder / "Config" / "main.xml").string();
    }

    ~DailyTest() override {
        if (savedPath_) {
            setenv("PATH", savedPath_->c_str(), 1);
        }
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }

    // Logs an account in through the login flow, as the window does, and saves it with its
    // password remembered. The captcha, when asked, is read from the sandbox as a person reads
    // the picture.
    void SaveAccount(int qq, std::u16string_view password) {
        const std::u16string number = KorvelSoft::Utf8ToUtf16(std::to_string(qq));
        const std::string hash = *KorvelSoft::QQ::StoredPasswordHash(password);
        auto person = [this, qq](const KorvelSoft::Login::CaptchaImage&) {
            return std::optional<std::u16string>(
                KorvelSoft::Utf8ToUtf16(sandbox.State(qq)["verifycode"].asString()));
        };
        const KorvelSoft::Login::LoginResult login =
            KorvelSoft::Login::LoginWithSavedHash(settings, number, hash, person);
        ASSERT_EQ(login.status, KorvelSoft::Login::LoginStatus::LoggedIn)
            << KorvelSoft::Utf16ToUtf8(login.message);
        KorvelSoft::Login::AccountBook book;
        book.Open(folder.string());
        KorvelSoft::Failure failure;
        ASSERT_TRUE(book.SaveLogin(number, hash, true, failure))
            << KorvelSoft::Utf16ToUtf8(failure.text);
    }

    struct Run {
        int status = -1;
        std::string out;
        std::string err;
    };

    // korvel-daily with these arguments (--config of the folder's account file first).
    Run Daily(std::vector<std::string> arguments, int terminal = -1) {
        std::ostringstream out;
        Run run = DailyTo(out, std::move(arguments), terminal);
        run.out = out.str();
        return run;
    }

    // The same with its standard output going to out (run.out stays empty).
    Run DailyTo(std::ostream& out, std::vector<std::string> arguments, int terminal = -1) {
        arguments.insert(arguments.begin(), {"--config", config});
        std::ostringstream err;
        KorvelSoft::Daily::Console console{out, err, terminal};
        Run run;
        run.status = KorvelSoft::Daily::Main(arguments, settings, console);
        run.err = err.str();
        return run;
    }

    // Puts a notice program first on the search path, until the test ends, that records its
    // arguments, one a line, a blank line after each call; the file it records into.
    std::filesystem::path RecordNotices() {
        const std::filesystem::path bin = folder / "bin";
        const std::filesystem::path calls = folder / "notices.txt";
        std::filesystem::create_directories(bin);
        std::ofstream(bin / "notify-send")
            << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done >> '" << calls.string()
            << "'\necho >> '" << calls.string() << "'\n";
        std::filesystem::permissions(bin / "notify-send", std::filesystem::perms::owner_all);
        if (!savedPath_) {
            savedPath_ = std::getenv("PATH");
        }
        setenv("PATH", (bin.string() + ":" + *savedPath_).c_str(), 1);
        return calls;
    }

    static std::string Read(const std::filesystem::path& file) {
        std::ifstream in(file, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // Today's log file of an account.
    std::filesystem::path TodaysLog(int qq) const {
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        return folder / "Logs" / std::to_string(qq) / (KorvelSoft::DateText(local) + ".log");
    }

    std::filesystem::path folder;
    std::string config;
    KorvelSoft::Settings settings;
    InProcessSandbox sandbox;

private:
    std::optional<std::string> savedPath_;
};
