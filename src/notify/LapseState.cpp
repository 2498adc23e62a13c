// SPDX-License-Identifier: GPL-3.0-or-later
#include "notify/LapseState.h"

#include "net/Request.h"
#include "notify/ChannelUnits.h"
#include "platform/Files.h"

namespace KorvelSoft::Notify {

LapseStep NextStep(const LapseRecord& record, bool lapsedNow, std::int64_t now,
                   std::int64_t reminderSeconds, LapseRecord& after) {
    // Starting from a copy means Quiet leaves after equal to the record, and a reminder keeps
    // since while only lastSaid moves.
    after = record;
    if (!lapsedNow) {
        if (!record.lapsed) {
            return LapseStep::Quiet;
        }
        after = {};
        return LapseStep::Recovered;
    }
    if (!record.lapsed) {
        after = {true, now, now};
        return LapseStep::Lapse;
    }
    // A clock set back (now before the last time) counts as the time having run out, so that a
    // lapse is not kept quiet for as long as the clock was wrong.
    if (now - record.lastSaid >= reminderSeconds || now < record.lastSaid) {
        after.lastSaid = now;
        return LapseStep::Reminder;
    }
    return LapseStep::Quiet;
}

LapseRecord ReadLapse(const std::string& accountFolder) {
    // The read is capped at 4096 bytes; any read that yields nothing gives the not-lapsed record.
    const std::optional<std::string> bytes =
        ReadRegularFile(accountFolder + "/" + LapseFileName, 4096);
    return bytes ? ParseLapse(*bytes) : LapseRecord{};
}

LapseRecord ParseLapse(std::string_view bytes) {
    LapseRecord record;
    const auto document = Net::Request::ParseJson(bytes.data(), bytes.size());
    if (!document || !document->isObject() || !(*document)["lapsed"].isBool()) {
        return record;
    }
    record.lapsed = (*document)["lapsed"].asBool();
    // The two times are taken only together: a lapsed record missing either keeps both at 0, so
    // with lastSaid 0 the next lapsed run is due a reminder.
    if ((*document)["since"].isInt64() && (*document)["lastSaid"].isInt64()) {
        record.since = (*document)["since"].asInt64();
        record.lastSaid = (*document)["lastSaid"].asInt64();
    }
    return record;
}

LapseStep UpdateLapse(const std::string& accountFolder, bool lapsedNow, std::int64_t now,
                      std::int64_t reminderSeconds, const std::function<bool(LapseStep)>& say) {
    if (!MakeFolders(accountFolder)) {
        return LapseStep::Quiet;
    }
    // Deciding and saying both happen under this lock, so a second run waiting on it reads the
    // record already written and finds nothing more to say.
    const FileLock lock(accountFolder + "/.notify-state.lock");
    if (!lock.Held()) {
        return LapseStep::Quiet;
    }
    LapseRecord after;
    const LapseStep step =
        NextStep(ReadLapse(accountFolder), lapsedNow, now, reminderSeconds, after);
    if (step == LapseStep::Quiet) {
        return step;
    }
    if (!say(step)) {
        return LapseStep::Quiet; // nothing went: the next run says it
    }
    ::Json::Value document(::Json::objectValue);
    document["lapsed"] = after.lapsed;
    document["since"] = static_cast<::Json::Int64>(after.since);
    document["lastSaid"] = static_cast<::Json::Int64>(after.lastSaid);
    // Written only after say returned true, so a run that stops before this line leaves the old
    // record and the notice is said again next time.
    WriteFileAtomically(accountFolder + "/" + LapseFileName, JsonText(document) + "\n", 0600);
    return step;
}

} // namespace KorvelSoft::Notify
