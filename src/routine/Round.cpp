// SPDX-License-Identifier: GPL-3.0-or-later
#include "routine/Round.h"

#include <algorithm>

namespace {

// The round over one session: its steps, its one re-login, and each task's kept outcome.
class Round final : public TaskRun {
public:
    Round(UserData& user, const DailyRoundOptions& options)
        : TaskRun(user, options.potions, options.choices), options_(options), before_(user.Done) {
        // A task the round never reaches (it stopped first) has failed.
        for (std::size_t i = 0; i < DailyTaskCount; ++i) {
            outcomes_[i] = options_.tasks[i] ? TaskOutcome::Failed : TaskOutcome::Off;
        }
    }

    DailyRoundResult Run() {
        if (options_.start && !RunStep([this] { session.Start(); }, false)) {
            return Finish();
        }
        const bool done = std::all_of(std::begin(RoundOrder), std::end(RoundOrder),
                                      [this](DailyTask task) { return Task(task); });
        if (done) {
            RunStep([this] { session.Visit(); }, false);
        }
        return Finish();
    }

    bool Step(const std::function<void()>& action) override { return RunStep(action, true); }

    bool Ended() const override { return ended_; }

    bool Also(DailyTask task) override { return Task(task, true); }

    void StopForMaintenance() override {
        maintenance_ = true;
        ended_ = true;
    }

private:
    // Runs an enabled task (or, asked by another task, any task) as one step, or a task that runs
    // its commands as steps of their own, and keeps the outcome of an enabled one; a task run
    // twice keeps the better one (a claim over a failure over nothing). False when the round
    // ends here.
    bool Task(DailyTask task, bool asked = false) {
        const auto index = static_cast<std::size_t>(task);
        const bool enabled = options_.tasks[index];
        if (!enabled && !asked) {
            return true;
        }
        const TaskRow& row = RowOf(task);
        TaskOutcome outcome = TaskOutcome::Failed;
        bool carryOn = true;
        if (row.ownSteps) {
            outcome = row.run(*this);
            carryOn = !ended_;
        } else {
            carryOn = RunStep([&] { outcome = row.run(*this); }, true) && !ended_;
        }
        if (!enabled) {
            return carryOn;
        }
        TaskOutcome& kept = outcomes_[index];
        const bool first = !ran_[index];
        ran_[index] = true;
        if (first || outcome == TaskOutcome::Claimed ||
            (outcome == TaskOutcome::Failed && kept == TaskOutcome::Nothing)) {
            kept = outcome;
        }
        if (!carryOn) {
            kept = kept == TaskOutcome::Claimed ? kept : TaskOutcome::Failed;
        }
        return carryOn;
    }

    // Runs a step. When the login expired during it, logs in again (once per round), reads the
    // player info again when refresh is set (the stamina and the flags the step goes by), and
    // runs the step once more. False when the login is lost for good or the session was stopped.
    bool RunStep(const std::function<void()>& action, bool refresh) {
        // A stopped session (its window is closing) ends the round before the next step.
        if (session.IsStopped()) {
            ended_ = true;
            return false;
        }
        action();
        if (!session.IsExpired()) {
            return true;
        }
        if (reloginUsed_ || !options_.relogin) {
            return Lost();
        }
        reloginUsed_ = true;
        if (!options_.relogin(session) || session.IsExpired()) {
            return Lost();
        }
        relogged_ = true;
        if (refresh) {
            session.Visit();
            if (session.IsExpired()) {
                return Lost();
            }
        }
        action();
        return !session.IsExpired() || Lost();
    }

    bool Lost() {
        expired_ = true;
        ended_ = true;
        return false;
    }

    DailyRoundResult Finish() const {
        const UserData::Tally& now = session.Done;
        DailyRoundResult result;
        result.fightsWon = now.fightsWon - before_.fightsWon;
        result.fightsLost = now.fightsLost - before_.fightsLost;
        result.experience = now.experience - before_.experience;
        result.giftClaimed = now.giftsClaimed > before_.giftsClaimed;
        result.experienceClaimed = now.experienceClaims > before_.experienceClaims;
        result.potionsUsed = now.itemsUsed - before_.itemsUsed;
        result.stamina = static_cast<int>(Stamina(session));
        result.level = session.UserInfo ? session.UserInfo->GetBaseInfo()->GetInt("lilian") : -1;
        result.relogged = relogged_;
        result.expired = expired_;
        result.maintenance = maintenance_;
        result.outcomes = outcomes_;
        return result;
    }

    const DailyRoundOptions& options_;
    const UserData::Tally before_;
    bool reloginUsed_ = false;
    bool relogged_ = false;
    bool expired_ = false;
    bool maintenance_ = false;
    bool ended_ = false; // a step has ended the round
    std::array<TaskOutcome, DailyTaskCount> outcomes_{};
    DailyTaskSet ran_;
};

// One task alone: each of its steps runs as it is, and an expired login ends it.
class SingleTask final : public TaskRun {
public:
    using TaskRun::TaskRun;

    bool Step(const std::function<void()>& action) override {
        if (session.IsStopped()) {
            ended_ = true;
            return false;
        }
        action();
        ended_ = session.IsExpired();
        return !ended_;
    }

    bool Ended() const override { return ended_; }

    bool Also(DailyTask task) override {
        return Step([this, task] { RowOf(task).run(*this); });
    }

    void StopForMaintenance() override { ended_ = true; }

private:
    bool ended_ = false;
};

} // namespace

DailyRoundResult RunDailyRound(UserData& session, const DailyRoundOptions& options) {
    return Round(session, options).Run();
}

TaskOutcome RunTask(DailyTask task, UserData& session, int potions, const TaskChoices& choices) {
    SingleTask run(session, potions, choices);
    return RowOf(task).run(run);
}
