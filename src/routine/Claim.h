// SPDX-License-Identifier: GPL-3.0-or-later
// One command of a task over one of the newer features, whose replies say in "result" whether
// the game did it (KindOf in Task.h): Ask gives the reply when it did, else what that means for
// the task; SendClaim sends a claim whose reply is only logged.
#pragma once

#include "routine/Task.h"

#include <memory>
#include <string_view>

template <class T>
struct Answer {
    // The reply, when the game did what the command asked ("result" "0"); none otherwise.
    std::unique_ptr<T> done;
    // When not done: Nothing for a feature not open now, Failed for a refusal or no reply.
    TaskOutcome outcome = TaskOutcome::Nothing;
    // When not done, the task ends here: the feature is not open now, the game is under
    // maintenance, or the login has expired. A refusal or a lost reply ends only the run of
    // commands it was part of.
    bool final = false;
};

namespace ClaimDetail {

// declined: whether a refusal with that text is the end of the run of commands, as it was meant
// to be; none for no such refusal.
template <class T, class... Args>
Answer<T> Send(TaskRun& run, bool (*declined)(std::u16string_view msg), std::u16string_view what,
               std::u16string_view command, Args... args) {
    Answer<T> answer;
    answer.done.reset(run.session.Request->template Query<T>(command, args...));
    if (!answer.done) {
        answer.outcome = TaskOutcome::Failed;
        answer.final = run.session.StopWhenExpired();
        return answer;
    }
    const ReplyKind kind = KindOf(*answer.done);
    if (kind == ReplyKind::Done) {
        return answer;
    }
    if (declined != nullptr && kind == ReplyKind::Refused && declined(answer.done->GetMsg())) {
        // The run of commands ends here, as it was meant to: said with the game's text.
        run.session.LogFormat(ltInfo, u"%s：%s", what, answer.done->GetMsg());
        answer.outcome = TaskOutcome::Nothing;
    } else {
        answer.outcome = Unclaimed(run, *answer.done, what);
    }
    answer.final = kind != ReplyKind::Refused;
    answer.done.reset();
    return answer;
}

} // namespace ClaimDetail

// Sends the command; a reply other than "0" is logged after what, the step (u"开启宝箱"), as
// Unclaimed logs it.
template <class T = Entity::Result, class... Args>
Answer<T> Ask(TaskRun& run, std::u16string_view what, std::u16string_view command, Args... args) {
    return ClaimDetail::Send<T>(run, nullptr, what, command, args...);
}

// The same, for a command repeated until the game declines it (a chest of a kind opened until
// the fragments run short, an item used until none is left or today's limit is reached): a
// refusal is that run's end, said as information, and no failure.
template <class T = Entity::Result, class... Args>
Answer<T> AskUntilDeclined(TaskRun& run, std::u16string_view what, std::u16string_view command,
                           Args... args) {
    return ClaimDetail::Send<T>(
        run, [](std::u16string_view) { return true; }, what, command, args...);
}

// The same, for a command whose refusal ends that run only when ends says so of its text (the
// game's word that today's allowance is spent); any other refusal is told as Ask tells it.
template <class T = Entity::Result, class... Args>
Answer<T> AskUntil(TaskRun& run, bool (*ends)(std::u16string_view msg), std::u16string_view what,
                   std::u16string_view command, Args... args) {
    return ClaimDetail::Send<T>(run, ends, what, command, args...);
}

// What one claim brought, and whether the task ends after it: the login expired, or the game is
// under maintenance (the round ends too).
struct ClaimResult {
    TaskOutcome outcome;
    bool stop;
};

// The reply to a claim (none when it brought none): a success is logged as "what：msg"; a reply
// that is not "0" is told as Unclaimed tells it.
inline ClaimResult ClaimReply(TaskRun& run, Entity::Result* reply, std::u16string_view what) {
    if (reply == nullptr) {
        return {TaskOutcome::Failed, run.session.StopWhenExpired()};
    }
    if (KindOf(*reply) == ReplyKind::Done) {
        run.session.LogFormat(ltInfo, u"%s：%s", what, reply->GetMsg());
        return {TaskOutcome::Claimed, false};
    }
    const TaskOutcome outcome = Unclaimed(run, *reply, what);
    return {outcome, KindOf(*reply) == ReplyKind::Maintenance};
}

// What a task's commands came to so far: something claimed, something failed, and whether the
// task ends here (maintenance, an expired login).
struct ClaimTally {
    bool claimed = false;
    bool failed = false;
    bool stop = false;

    void Add(TaskOutcome outcome) {
        claimed = claimed || outcome == TaskOutcome::Claimed;
        failed = failed || outcome == TaskOutcome::Failed;
    }
    void Add(const ClaimResult& result) {
        Add(result.outcome);
        stop = stop || result.stop;
    }
    // A command the game did not do (Answer::done none).
    template <class T>
    void Missed(const Answer<T>& answer) {
        Add(answer.outcome);
        stop = stop || answer.final;
    }
};

// Sends command, filled with args, as a claim (ClaimReply).
template <class... Args>
ClaimResult SendClaim(TaskRun& run, std::u16string_view what, std::u16string_view command,
                      Args... args) {
    const std::unique_ptr<Entity::Result> reply(
        run.session.Request->Query<Entity::Result>(command, args...));
    return ClaimReply(run, reply.get(), what);
}
