// SPDX-License-Identifier: GPL-3.0-or-later
#include "session/DailyRound.h"

#include "session/PlayerPanel.h"

namespace {

// One fight needs this much stamina.
constexpr long long FightStamina = 10;

long long Stamina(const UserData& session) {
    return session.UserInfo ? session.UserInfo->GetBaseInfo()->GetInt("sp") : -1;
}

// Errors logged since the entry count mark: a step that logged one did not go as it should.
bool ErrorsSince(const UserData& session, std::size_t mark) {
    for (std::size_t i = mark; i < session.Logs.size(); ++i) {
        if (session.Logs[i]->Type == ltError) {
            return true;
        }
    }
    return false;
}

class Round {
public:
    Round(UserData& session, const DailyRoundOptions& options)
        : session_(session), options_(options), before_(session.Done) {
        // A task the round never reaches (it stopped first) has failed.
        for (std::size_t i = 0; i < DailyTaskCount; ++i) {
            outcomes_[i] = options_.tasks[i] ? TaskOutcome::Failed : TaskOutcome::Off;
        }
    }

    DailyRoundResult Run() {
        const auto start = [this] { session_.Start(); };
        const auto gift = [this] {
            return Claim(GiftClaimable, &UserData::GetGift, &UserData::Tally::giftsClaimed);
        };
        const auto experience = [this] {
            return Claim(ExperienceClaimable, &UserData::GetExp,
                         &UserData::Tally::experienceClaims);
        };
        const auto dailyGifts = [this] { return ClaimDailyGifts(session_); };
        const auto signIn = [this] { return SignIn(session_); };
        const auto taskList = [this] { return ClaimTaskRewards(session_); };
        const auto guild = [this] { return SparInGuild(session_); };
        const auto fight = [this] { return Fight(); };
        const auto potions = [this] { return UsePotions(); };
        const bool done =
            (!options_.start || Step(start, false)) && Task(DailyTask::Gift, gift) &&
            Task(DailyTask::Exp, experience) && Task(DailyTask::DailyGift, dailyGifts) &&
            Task(DailyTask::Award, signIn) && Task(DailyTask::Tasks, taskList) &&
            Task(DailyTask::Guild, guild) && Task(DailyTask::Fight, fight) &&
            Task(DailyTask::Potions, potions, OwnSteps) && Task(DailyTask::Tasks, taskList);
        if (done) {
            Step([this] { session_.Visit(); }, false);
        }
        return Finish();
    }

private:
    // For a task that runs its commands as steps of their own.
    static constexpr bool OwnSteps = true;

    // Runs an enabled task as one step (or, with ownSteps, a task that runs its commands as steps
    // of their own) and keeps its outcome; the task list, run twice, keeps the better one (a
    // claim over a failure over nothing). False when the round ends here.
    template <class Run>
    bool Task(DailyTask task, Run&& run, bool ownSteps = false) {
        const auto index = static_cast<std::size_t>(task);
        if (!options_.tasks[index]) {
            return true;
        }
        TaskOutcome outcome = TaskOutcome::Failed;
        bool carryOn = true;
        if (ownSteps) {
            outcome = run();
            carryOn = !ended_;
        } else {
            carryOn = Step([&] { outcome = run(); });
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

    // The gift or the apprentices' experience: claimed when the player info offers it.
    TaskOutcome Claim(bool (*offered)(Entity::UserInfo&), void (UserData::*claim)(),
                      int UserData::Tally::*claims) {
        if (!session_.UserInfo) {
            return TaskOutcome::Failed;
        }
        if (!offered(*session_.UserInfo)) {
            return TaskOutcome::Nothing;
        }
        const int before = session_.Done.*claims;
        (session_.*claim)();
        return session_.Done.*claims > before ? TaskOutcome::Claimed : TaskOutcome::Failed;
    }

    // The one-click fight, judged by what it logged: fights fought, errors, or nothing to do.
    TaskOutcome Fight() {
        const int before = session_.Done.fightsWon + session_.Done.fightsLost;
        const std::size_t mark = session_.Logs.size();
        const int unanswered = session_.Request->Unanswered();
        if (!session_.OneClickFight()) {
            return TaskOutcome::Nothing; // no stamina
        }
        if (session_.Done.fightsWon + session_.Done.fightsLost > before) {
            return TaskOutcome::Claimed;
        }
        return ErrorsSince(session_, mark) || session_.Request->Unanswered() > unanswered
                   ? TaskOutcome::Failed
                   : TaskOutcome::Nothing;
    }

    // Runs a step. When the login expired during it, logs in again (once per round), reads the
    // player info again when refresh is set (the stamina and the flags the step goes by), and
    // runs the step once more. False when the login is lost for good or the session was stopped.
    template <class Action>
    bool Step(Action&& action, bool refresh = true) {
        // A stopped session (its window is closing) ends the round before the next step.
        if (session_.IsStopped()) {
            ended_ = true;
            return false;
        }
        action();
        if (!session_.IsExpired()) {
            return true;
        }
        if (reloginUsed_ || !options_.relogin) {
            return Lost();
        }
        reloginUsed_ = true;
        if (!options_.relogin(session_) || session_.IsExpired()) {
            return Lost();
        }
        relogged_ = true;
        if (refresh) {
            session_.Visit();
            if (session_.IsExpired()) {
                return Lost();
            }
        }
        action();
        return !session_.IsExpired() || Lost();
    }

    bool Lost() {
        expired_ = true;
        ended_ = true;
        return false;
    }

    // Large potions first, a small one once the game refuses the large; each potion the game
    // accepts is followed by a fight. A potion is only worth using when the stamina allows no
    // fight: stamina left after a fight means nobody was left to fight. Claimed when a potion
    // was used; a potion the game refuses (none left, full stamina) is nothing to claim.
    TaskOutcome UsePotions() {
        const int before = session_.Done.itemsUsed;
        const int unanswered = session_.Request->Unanswered();
        bool large = true;
        for (int used = 0; used < options_.potions;) {
            const long long stamina = Stamina(session_);
            if (stamina < 0 || stamina >= FightStamina) {
                break;
            }
            const int items = session_.Done.itemsUsed;
            const int id =
                large ? VIDUZRequest::LargeStaminaPotionId : VIDUZRequest::SmallStaminaPotionId;
            if (!Step([this, id] { session_.UseItem(id); })) {
                break;
            }
            if (session_.Done.itemsUsed == items) {
                if (!large) {
                    break; // none of either kind, or the game takes none now
                }
                large = false;
                continue;
            }
            ++used;
            if (!Step([this] { session_.OneClickFight(); })) {
                break;
            }
        }
        if (session_.Done.itemsUsed > before) {
            return TaskOutcome::Claimed;
        }
        return ended_ || session_.Request->Unanswered() > unanswered ? TaskOutcome::Failed
                                                                     : TaskOutcome::Nothing;
    }

    DailyRoundResult Finish() const {
        const UserData::Tally& now = session_.Done;
        DailyRoundResult result;
        result.fightsWon = now.fightsWon - before_.fightsWon;
        result.fightsLost = now.fightsLost - before_.fightsLost;
        result.experience = now.experience - before_.experience;
        result.giftClaimed = now.giftsClaimed > before_.giftsClaimed;
        result.experienceClaimed = now.experienceClaims > before_.experienceClaims;
        result.potionsUsed = now.itemsUsed - before_.itemsUsed;
        result.stamina = static_cast<int>(Stamina(session_));
        result.relogged = relogged_;
        result.expired = expired_;
        result.outcomes = outcomes_;
        return result;
    }

    UserData& session_;
    const DailyRoundOptions& options_;
    const UserData::Tally before_;
    bool reloginUsed_ = false;
    bool relogged_ = false;
    bool expired_ = false;
    bool ended_ = false; // a step has ended the round
    std::array<TaskOutcome, DailyTaskCount> outcomes_{};
    DailyTaskSet ran_;
};

} // namespace

std::optional<DailyTask> DailyTaskByName(std::string_view name) {
    for (std::size_t i = 0; i < DailyTaskCount; ++i) {
        if (DailyTaskNames[i] == name) {
            return static_cast<DailyTask>(i);
        }
    }
    return std::nullopt;
}

DailyRoundResult RunDailyRound(UserData& session, const DailyRoundOptions& options) {
    return Round(session, options).Run();
}
