// SPDX-License-Identifier: GPL-3.0-or-later
#include "HistoryFill.h"

#include "history/History.h"

#include <algorithm>
#include <ctime>
#include <random>
#include <set>

namespace KorvelSoft::Sandbox {
namespace {

namespace History = KorvelSoft::History;

// Formats a moment as its local calendar day, YYYY-MM-DD. FillHistory compares this string with
// the store's day summaries; the 16-byte buffer holds the 10 characters.
std::string DayText(std::int64_t moment) {
    const auto time = static_cast<std::time_t>(moment);
    std::tm local{};
    localtime_r(&time, &local);
    char text[16];
    std::strftime(text, sizeof text, "%Y-%m-%d", &local);
    return text;
}

// Looks up a pet number by key and falls back to otherwise when it is absent; FillHistory reads
// the level this way with a default of 30.
std::int64_t Number(const Account& account, const char* key, std::int64_t otherwise) {
    const auto found = account.pet.numbers.find(key);
    return found != account.pet.numbers.end() ? found->second : otherwise;
}

// One round: fights from the stamina there is, each won more often the higher the level, with
// the claims of the day's first round; now and then a task fails or the login lapses.
History::RoundRecord MakeRound(const Account& account, int level, bool first, std::mt19937& random,
                               std::int64_t started) {
    std::uniform_int_distribution<int> percent(1, 100);
    History::RoundRecord round;
    round.qq = std::to_string(account.uin);
    round.started = started;
    round.login = account.captcha ? History::Login::Window : History::Login::Password;
    round.level = level;
    // About 3 rounds in 100 expire at once, with no fights, no tasks and stamina -1.
    if (percent(random) <= 3) {
        // The session lapsed and no password won it back: the round stops at once.
        round.result = History::Result::Expired;
        round.ended = started + 4;
        round.stamina = -1;
        return round;
    }
    round.result = History::Result::Ran;
    // The first round of a day finds the night's stamina (80), the second what the
    // afternoon brought back.
    const int fights = first ? 8 : std::uniform_int_distribution<int>(1, 3)(random);
    // Worked example: level 30 wins 65% of fights. Level 3 gives 38, which is raised to 40; level
    // 60 gives 95, which is capped at 90.
    const int winPercent = std::clamp(35 + level, 40, 90);
    for (int i = 0; i < fights; ++i) {
        if (percent(random) <= winPercent) {
            ++round.won;
            round.experience += std::uniform_int_distribution<int>(20, 20 + level)(random);
        } else {
            ++round.lost;
            round.experience += std::uniform_int_distribution<int>(2, 8)(random);
        }
    }
    round.stamina = std::uniform_int_distribution<int>(0, 9)(random);
    // Each task fails 4% of the time. Otherwise it is claimed when there was something to claim,
    // or else reports nothing.
    const auto outcome = [&](bool something) -> std::string {
        if (percent(random) <= 4) {
            return "failed";
        }
        return something ? "claimed" : "nothing";
    };
    round.tasks = {{"gift", outcome(first), std::nullopt},
                   {"exp", outcome(first && !account.apprentices.empty()), std::nullopt},
                   {"dailygift", outcome(first), std::nullopt},
                   {"award", outcome(first), std::nullopt},
                   {"tasks", outcome(first || percent(random) <= 30), std::nullopt},
                   {"guild", outcome(first && !account.guild.empty()), std::nullopt},
                   {"fight", outcome(true), fights},
                   {"potions", "nothing", 0}};
    if (first) {
        round.experience += 50 + 75; // the sign-in and the apprentices' experience
    }
    // Example: a first round with 8 fights ends 20 + 24 = 44 seconds after it started.
    round.ended = started + 20 + fights * 3;
    return round;
}

} // namespace

// Returns the number of rounds written, or -1 with error set. Rounds added before a failure stay
// in the store. Days the store already holds for an account are skipped, so a rerun adds no
// duplicates.
int FillHistory(const World& world, const std::string& path, std::int64_t now, int days,
                std::string& error) {
    std::string notice;
    const std::unique_ptr<History::Store> store = History::Store::Open(path, notice);
    if (!store) {
        error = notice;
        return -1;
    }
    int written = 0;
    for (const auto& [uin, account] : world.accounts) {
        const std::string qq = std::to_string(uin);
        std::set<std::string> taken;
        for (const History::DaySummary& day : store->Days(History::DaysBack(now, days), qq)) {
            taken.insert(day.day);
        }
        const int level = static_cast<int>(Number(account, "lilian", 30));
        for (int back = days; back >= 1; --back) {
            const std::int64_t midnight = History::DaysBack(now, back);
            if (taken.count(DayText(midnight)) != 0) {
                continue;
            }
            // The seed comes from the account's number and the day's index, so the same account
            // and day always draw the same rounds.
            std::mt19937 random(static_cast<std::uint32_t>(uin) * 4099u +
                                static_cast<std::uint32_t>(midnight / 86400));
            // A level gained every ten days or so, up to today's.
            const int then = std::max(1, level - back / 10);
            // Two rounds a day, at 13:01 and 20:01 after the day's midnight. Only the earlier one,
            // before 14:00, counts as the day's first. Rounds that would start after now are
            // skipped.
            for (const int minutes : {13 * 60 + 1, 20 * 60 + 1}) {
                const std::int64_t started = midnight + minutes * 60;
                if (started > now) {
                    continue;
                }
                std::string why;
                if (!store->Add(MakeRound(account, then, minutes < 14 * 60, random, started), why,
                                now)) {
                    error = why;
                    return -1;
                }
                ++written;
            }
        }
    }
    return written;
}

} // namespace KorvelSoft::Sandbox
