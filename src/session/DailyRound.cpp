#include "session/DailyRound.h"

#include "session/PlayerPanel.h"

namespace {

// One fight needs this much stamina.
constexpr long long FightStamina = 10;

long long Stamina(const UserData& session) {
    return session.UserInfo ? session.UserInfo->GetBaseInfo()->GetInt("sp") : -1;
}

class Round {
public:
    Round(UserData& session, const DailyRoundOptions& options)
        : session_(session), options_(options), before_(session.Done) {}

    DailyRoundResult Run() {
        const auto start = [this] { session_.Start(); };
        const auto gift = [this] {
            if (session_.UserInfo && GiftClaimable(*session_.UserInfo)) {
                session_.GetGift();
            }
        };
        const auto experience = [this] {
            if (session_.UserInfo && ExperienceClaimable(*session_.UserInfo)) {
                session_.GetExp();
            }
        };
        const auto fight = [this] { session_.OneClickFight(); };
        if ((!options_.start || Step(start, false)) && Step(gift) && Step(experience) &&
            Step(fight)) {
            UsePotions();
        }
        return Finish();
    }

private:
    // Runs a step. When the login expired during it, logs in again (once per round), reads the
    // player info again when refresh is set (the stamina and the flags the step goes by), and
    // runs the step once more. False when the login is lost for good or the session was stopped.
    template <class Action>
    bool Step(Action&& action, bool refresh = true) {
        // A stopped session (its window is closing) ends the round before the next step.
        if (session_.IsStopped()) {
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
        return false;
    }

    // Large potions first, a small one once the game refuses the large; each potion the game
    // accepts is followed by a fight. A potion is only worth using when the stamina allows no
    // fight: stamina left after a fight means nobody was left to fight.
    void UsePotions() {
        bool large = true;
        for (int used = 0; used < options_.potions;) {
            const long long stamina = Stamina(session_);
            if (stamina < 0 || stamina >= FightStamina) {
                return;
            }
            const int before = session_.Done.itemsUsed;
            const int id =
                large ? VIDUZRequest::LargeStaminaPotionId : VIDUZRequest::SmallStaminaPotionId;
            if (!Step([this, id] { session_.UseItem(id); })) {
                return;
            }
            if (session_.Done.itemsUsed == before) {
                if (!large) {
                    return; // none of either kind, or the game takes none now
                }
                large = false;
                continue;
            }
            ++used;
            if (!Step([this] { session_.OneClickFight(); })) {
                return;
            }
        }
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
        return result;
    }

    UserData& session_;
    const DailyRoundOptions& options_;
    const UserData::Tally before_;
    bool reloginUsed_ = false;
    bool relogged_ = false;
    bool expired_ = false;
};

} // namespace

DailyRoundResult RunDailyRound(UserData& session, const DailyRoundOptions& options) {
    return Round(session, options).Run();
}
