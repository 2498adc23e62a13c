// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/RoundHistory.h"

#include "history/History.h"
#include "platform/Text.h"

#include <chrono>

namespace History = KorvelSoft::History;

std::int64_t HistoryNow() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::u16string KeepWindowRound(const std::string& accountFile, int qq, std::int64_t started,
                               const DailyRoundResult* round) {
    // A broken round (null) is recorded from a default DailyRoundResult. The lines below then set
    // the account, times, login and result.
    History::RoundRecord record = History::RecordOf(round ? *round : DailyRoundResult{});
    record.qq = std::to_string(qq);
    record.started = started;
    record.ended = HistoryNow();
    record.login = History::Login::Window;
    // Null means broken; otherwise an expired login takes precedence over a normal run.
    record.result = !round           ? History::Result::Broken
                    : round->expired ? History::Result::Expired
                                     : History::Result::Ran;
    std::string notice;
    const std::unique_ptr<History::Store> store =
        History::Store::Open(History::HistoryPathFor(accountFile), notice);
    std::string why;
    // When the store cannot be opened, nothing is written and only notice comes back.
    if (store) {
        store->Add(record, why, record.ended);
    }
    // "; " joins the two texts only when both are non-empty: "a" and "b" give "a; b", while "" and
    // "b" give "b".
    const std::string said = notice + (!notice.empty() && !why.empty() ? "; " : "") + why;
    return KorvelSoft::Utf8ToUtf16(said);
}
