// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/ProgramHooks.h"

#include "app/ProgramVersion.h"
#include "app/TaskSettings.h"
#include "app/UiQueue.h"
#include "login/QQLogin.h"
#include "update/Updateexe.h"

#include <QCoreApplication>

#include <chrono>
#include <memory>

namespace {

// Keeps the start-up update check for the window's lifetime: when the window goes, a check still
// running is stopped (its thread joined) before the holder stops taking its queued step.
class StartupUpdateHolder : public UiQueue {
public:
    explicit StartupUpdateHolder(QObject* window) : UiQueue(window) {}
    ~StartupUpdateHolder() override { check.reset(); }

    std::unique_ptr<KorvelSoft::Update::StartupUpdateCheck> check;
};

} // namespace

TMainDialog::Hooks ProgramHooks(const KorvelSoft::Settings& settings,
                                KorvelSoft::MessageSink& messages) {
    TMainDialog::Hooks hooks;
    hooks.ProgramVersion = ProgramFileVersion;
    // The work log goes to the day files korvel-daily writes, beside the account file.
    hooks.LogsFolder = KorvelSoft::LogsFolderFor(AccountFilePath());
    // The start-up login offers the account used last; the menu's login does not.
    hooks.StartupLogin = [&settings, &messages](TMainDialog& w) {
        RunLoginDialog(w, settings, messages, true);
    };
    hooks.Login = [&settings, &messages](TMainDialog& w) {
        RunLoginDialog(w, settings, messages, false);
    };
    // Once per start, before the window is shown: product 0, group 3, our own executable. The
    // window waits for it at most the start-up budget; a check still running then goes on
    // beside the window and ends with it.
    hooks.UpdateCheck = [&settings](TMainDialog& w) {
        KorvelSoft::Update::UpdateEnvironment environment;
        environment.settings = settings;
        auto* holder = new StartupUpdateHolder(&w);
        // The step is queued to the holder, so it runs on the UI thread, and is dropped with it.
        holder->check = std::make_unique<KorvelSoft::Update::StartupUpdateCheck>(
            0, 3, QCoreApplication::applicationFilePath().toStdU16String(),
            settings.updateNoticeAddresses, std::move(environment),
            [holder](std::function<void()> step) { holder->Post(std::move(step)); });
        holder->check->Run(std::chrono::milliseconds(settings.startupUpdateBudgetMs));
    };
    return hooks;
}
