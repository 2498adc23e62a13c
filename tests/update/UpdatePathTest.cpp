// SPDX-License-Identifier: GPL-3.0-or-later
// The whole update path with real processes against the sandbox's update service: a stand-in
// of the program (an older version) runs its start-up update check, which downloads, verifies
// and starts the signed updater; the updater downloads the newer signed program, waits for the
// old one to end, replaces it and starts it. The sandbox is served in-process through the
// tests' recording server, so that the test sees which requests were made.
#include "CheckFixtures.h"
#include "Service.h"
#include "support/RecordingServer.h"

#include <chrono>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace UpdateTest;
namespace fs = std::filesystem;

extern char** environ;

namespace {

// Waits for a condition that another process brings about; false when it did not come.
bool WaitUntil(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

class UpdatePath : public ::testing::Test {
protected:
    void SetUp() override {
        KORVEL_NEED_NATIVE_FIXTURES();
        // The updater and the new program outlive the program that started them; they are
        // handed to this process, which collects them.
        prctl(PR_SET_CHILD_SUBREAPER, 1);
        folder_ = fs::path(::testing::TempDir()) /
                  ("korvel-path-" + std::to_string(getpid()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder_);
        fs::create_directories(folder_ / "app");
        fs::create_directories(folder_ / "run");
        fs::copy_file(KORVEL_OLD_PROGRAM, Program());
    }
    void TearDown() override {
        if (folder_.empty()) {
            return;
        }
        // Whatever still runs is told to end, and every process handed to us is collected.
        std::ofstream(folder_ / "run" / "quit");
        while (waitpid(-1, nullptr, 0) > 0) {
        }
        fs::remove_all(folder_);
    }

    fs::path Program() const { return folder_ / "app" / "korvel"; }
    fs::path Run(const std::string& name) const { return folder_ / "run" / name; }

    // The sandbox with a world that announces the newer program and serves the signed updater
    // and the given file as that program.
    void ServeSandbox(const fs::path& newProgram) {
        std::ifstream in(KORVEL_SANDBOX_WORLD_FILE);
        std::string world((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const std::size_t start = world.find("\"update\"");
        const std::size_t end = world.find('}', start);
        ASSERT_NE(start, std::string::npos);
        world.replace(start, end + 1 - start,
                      "\"update\": {\"program\": \"1.0.0.2\", \"updater\": \"1.0.0.2\", "
                      "\"updaterFile\": \"" +
                          Native("updater").string() + "\", \"programFile\": \"" +
                          newProgram.string() + "\"}");
        std::ofstream(folder_ / "world.json") << world;
        KorvelSoft::Sandbox::ServiceOptions options;
        options.worldFile = folder_ / "world.json";
        service_ = std::make_unique<KorvelSoft::Sandbox::Service>(options);
        service_->SetBaseUrl(server_.Address());
        for (const char* path :
             {"/update.txt", "/catalogue.xml", "/download/AutoUpdate.exe", "/download/korvel"}) {
            server_.On(path, [this](const httplib::Request& request, httplib::Response& response) {
                const auto reply = service_->Handle({request.method, request.target, ""});
                response.status = reply.status;
                response.set_content(reply.body, reply.contentType);
            });
        }
    }

    // Starts the old program in the run folder, as a player would, and returns its process.
    pid_t StartProgram() {
        const std::string program = Program().string();
        const std::string notice = "KORVEL_TEST_NOTICE=" + server_.Address() + "/update.txt";
        std::vector<char*> environment;
        for (char** variable = environ; *variable != nullptr; ++variable) {
            environment.push_back(*variable);
        }
        environment.push_back(const_cast<char*>(notice.c_str()));
        environment.push_back(nullptr);
        char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
        const std::string run = (folder_ / "run").string();
        const pid_t pid = fork();
        if (pid == 0) {
            if (chdir(run.c_str()) == 0) {
                execve(program.c_str(), argv, environment.data());
            }
            _exit(127);
        }
        return pid;
    }

    std::size_t Requests(const std::string& path) const {
        std::size_t count = 0;
        for (const auto& request : server_.Requests()) {
            count += request.path == path ? 1 : 0;
        }
        return count;
    }

    KorvelSoft::Testing::RecordingServer server_;
    std::unique_ptr<KorvelSoft::Sandbox::Service> service_;
    fs::path folder_;
};

} // namespace

TEST_F(UpdatePath, TheOldProgramIsReplacedByTheAnnouncedOneWhichThenStarts) {
    ServeSandbox(Native("program-new"));
    const pid_t old = StartProgram();
    ASSERT_GT(old, 0);
    // The updater asks for the new program once it knows which program started it; then the
    // player closes the old one.
    ASSERT_TRUE(WaitUntil([&] { return Requests("/download/korvel") == 1; }));
    // Nothing is replaced while the old program runs.
    const ByteVector before = ReadBytes(Program());
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(ReadBytes(Program()), before);
    EXPECT_FALSE(fs::exists(Program().string() + ".old"));
    // The player closes the old version; the new one stays until the test ends.
    std::ofstream(Run("quit-1.0.0.1"));
    int status = -1;
    ASSERT_EQ(waitpid(old, &status, 0), old);
    EXPECT_EQ(status, 0);

    ASSERT_TRUE(WaitUntil([&] { return !Lines(Run("Logs/update.log")).empty(); }));
    const auto log = Lines(Run("Logs/update.log"));
    ASSERT_EQ(log.size(), 1u);
    EXPECT_NE(log[0].find("updated " + Program().string() + " from 1.0.0.1 to 1.0.0.2"),
              std::string::npos)
        << log[0];
    EXPECT_EQ(ReadBytes(Program()), ReadBytes(Native("program-new")));
    EXPECT_EQ(ReadBytes(Run("Config/AutoUpdate.exe")), ReadBytes(Native("updater")));
    EXPECT_FALSE(fs::exists(Program().string() + ".old"));
    // Both versions started, in order, and the new one found nothing newer.
    ASSERT_TRUE(WaitUntil([&] { return Lines(Run("started.txt")).size() == 2; }));
    const auto started = Lines(Run("started.txt"));
    EXPECT_EQ(started[0], "1.0.0.1 " + std::to_string(old));
    // The process the updater says it started is the new version.
    const std::size_t process = log[0].find("(process ");
    ASSERT_NE(process, std::string::npos) << log[0];
    EXPECT_EQ(started[1], "1.0.0.2 " + log[0].substr(process + 9, log[0].size() - process - 10));
    ASSERT_TRUE(WaitUntil([&] { return Requests("/update.txt") == 2; }));
    EXPECT_EQ(Requests("/download/korvel"), 1u);
    EXPECT_EQ(Requests("/download/AutoUpdate.exe"), 1u);
}

TEST_F(UpdatePath, ATamperedDownloadLeavesTheOldProgramUntouched) {
    ByteVector tampered = ReadBytes(Native("program-new"));
    tampered[tampered.size() / 3] ^= 0x01;
    WriteBytes(folder_ / "tampered", tampered);
    ServeSandbox(folder_ / "tampered");
    const ByteVector before = ReadBytes(Program());

    const pid_t old = StartProgram();
    ASSERT_GT(old, 0);
    ASSERT_TRUE(WaitUntil([&] { return !Lines(Run("Logs/update.log")).empty(); }));
    // The player closes the old version; the new one stays until the test ends.
    std::ofstream(Run("quit-1.0.0.1"));
    int status = -1;
    ASSERT_EQ(waitpid(old, &status, 0), old);

    const auto log = Lines(Run("Logs/update.log"));
    ASSERT_EQ(log.size(), 1u);
    EXPECT_NE(log[0].find("update to 1.0.0.2 failed, the program is unchanged: the new "
                          "program's signature is refused: the signature does not verify"),
              std::string::npos)
        << log[0];
    EXPECT_EQ(ReadBytes(Program()), before);
    EXPECT_FALSE(fs::exists(Program().string() + ".old"));
    EXPECT_EQ(Lines(Run("started.txt")).size(), 1u);
}
