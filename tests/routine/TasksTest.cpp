// SPDX-License-Identifier: GPL-3.0-or-later
// The daily tasks beyond the buttons over a scripted game server: for each, what it sends and
// logs for a claim, nothing to claim, a refusal, an expired login and a malformed reply; and the
// client's allow-list refusing a command before it leaves.
#include "session/SessionFixture.h"

#include "routine/Round.h"
#include "support/RecordingServer.h"

#include <functional>

using Entries = std::vector<std::pair<int, std::string>>;
using Queries = std::vector<std::string>;

namespace {

// The game's reply to a login it no longer accepts. A case that answers with it must set expired,
// and RunCases then expects that case's last command twice in the queries.
const std::string Expired = R"({"result":"-5","msg":"登陆校验失败"})";
// The single error entry logged once the login counts as expired, whatever the task was doing;
// later entries of the same task never appear after it.
const std::string ExpiredEntry = "登陆已失效，请重新登陆（菜单“操作”→“登陆”）";
// A body that does not parse as JSON: every case here that answers with it expects Failed and no
// log entry at all.
const std::string NotJson = "<html>502 Bad Gateway</html>";

// Player info of 10001 with stamina sp, in the guild factionid ("" leaves it out).
std::string Info(int sp, const std::string& factionid) {
    // The factionid key is added only for a non-empty id, so Info(30, "5") carries
    // "sp":"30","factionid":"5" while Info(10, "") has no factionid key; sp goes out as text, as
    // the game sends it.
    const std::string faction = factionid.empty() ? "" : R"(,"factionid":")" + factionid + "\"";
    return R"({"result":"0","uin":10001,"baseinfo":{"name":"我","lilian":"40","sp":")" +
           std::to_string(sp) + "\"" + faction + R"(},"shifu":{},"tudi":[]})";
}

// A friend list that holds only the player, enough for LoadedSession to finish reading the
// account.
const std::string Friends = R"({"result":"0","info":[{"uin":"10001","name":"我","lilian":"40"}]})";

// One row of a task's table. queries is the exact, ordered list of commands the server must see,
// log the exact entries added, and expired whether the session must end with its login expired.
struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> replies; // whole query -> body
    Queries queries;
    Entries log;
    TaskOutcome outcome;
    bool expired = false;
};

// Runs on SessionTest's scripted server: LoadedSession, server.Reply, server.Queries and Log all
// come from that fixture.
class TaskTest : public SessionTest {
protected:
    // Runs the task once per case on a fresh session that has read the player info.
    void RunCases(DailyTask task, const Case* begin, const Case* end,
                  const std::string& info = Info(0, "0")) {
        for (const Case* c = begin; c != end; ++c) {
            SCOPED_TRACE(c->name);
            UserData& s = LoadedSession(info, Friends);
            for (const auto& [query, body] : c->replies) {
                // Each reply is bound to the whole query string, so a task sending its parameters
                // in another order or encoding misses the scripted reply.
                server.Reply(query, body);
            }
            EXPECT_EQ(RunTask(task, s), c->outcome);
            // A "-5" is sent once more before the login counts as expired: the expired case's
            // last command goes out twice.
            Queries sent = c->queries;
            // With expired set, the last command is doubled, e.g. "expired at the first draw"
            // expects list, drawLogin, drawLogin; an empty list stays empty.
            if (c->expired && !sent.empty()) {
                sent.push_back(sent.back());
            }
            // The whole recorded list is compared, so any extra, missing or reordered command
            // fails the case.
            EXPECT_EQ(server.Queries(), sent);
            EXPECT_EQ(Log(), c->log);
            EXPECT_EQ(s.IsExpired(), c->expired);
        }
    }
};

} // namespace

// The task reads the gift list once, then draws each gift whose status is "0", in the list's
// order, with that gift's own key.
TEST_F(TaskTest, DailyGiftsDrawEveryGiftOfferedWithItsKey) {
    const std::string list = "cmd=dailygift";
    // A key is sent byte for byte, percent-encoded: it cannot add a parameter.
    const std::string offered =
        R"({"result":"0","login":{"status":"0","key":"k1"},"meridian":{"status":"1","key":"k2"},)"
        R"("daren":{"status":"0","key":"a b&c"}})";
    const std::string drawLogin = "cmd=dailygift&op=draw&key=k1";
    // Percent-encoding keeps letters and digits and escapes the rest: "a b&c" becomes "a%20b%26c",
    // so the & cannot start a new parameter.
    const std::string drawDaren = "cmd=dailygift&op=draw&key=a%20b%26c";
    const std::string got = R"({"result":"0","msg":"领取成功，获得经脉丹×2"})";
    // A refused draw is logged as an error while the next gift is still drawn, and one success is
    // enough for Claimed. A list that is not JSON is Failed, but gifts of the wrong shape (a text,
    // an array, a numeric status) count as nothing offered.
    const Case cases[] = {
        {"two of four offered, one absent",
         {{list, offered}, {drawLogin, got}, {drawDaren, got}},
         {list, drawLogin, drawDaren},
         {{ltInfo, "领取每日礼包：领取成功，获得经脉丹×2"},
          {ltInfo, "领取每日礼包：领取成功，获得经脉丹×2"}},
         TaskOutcome::Claimed},
        {"all drawn today",
         {{list, R"({"result":"0","login":{"status":"1","key":"k1"},"daren":{"status":"1"}})"}},
         {list},
         {},
         TaskOutcome::Nothing},
        {"list refused",
         {{list, R"({"result":"-1","msg":"系统维护中"})"}},
         {list},
         {{ltError, "读取每日礼包失败：系统维护中"}},
         TaskOutcome::Failed},
        {"draw refused, the other drawn",
         {{list, offered},
          {drawLogin, R"({"result":"-1","msg":"今天已经领取过这个礼包了"})"},
          {drawDaren, got}},
         {list, drawLogin, drawDaren},
         {{ltError, "领取每日礼包失败：今天已经领取过这个礼包了"},
          {ltInfo, "领取每日礼包：领取成功，获得经脉丹×2"}},
         TaskOutcome::Claimed},
        {"expired at the list",
         {{list, Expired}},
         {list},
         {{ltError, ExpiredEntry}},
         TaskOutcome::Failed,
         true},
        {"expired at the first draw",
         {{list, offered}, {drawLogin, Expired}},
         {list, drawLogin},
         {{ltError, ExpiredEntry}},
         TaskOutcome::Failed,
         true},
        {"list not JSON", {{list, NotJson}}, {list}, {}, TaskOutcome::Failed},
        {"gifts of the wrong shape",
         {{list, R"({"result":"0","login":"0","daren":[{"status":"0"}],"meridian":{"status":0}})"}},
         {list},
         {},
         TaskOutcome::Nothing},
    };
    RunCases(DailyTask::DailyGift, std::begin(cases), std::end(cases));
}

TEST_F(TaskTest, SignInLogsTheGamesTwoTextsWhateverTheAnswer) {
    // Sign-in sends one fixed command and reads ret, whether it comes as a number or as a text.
    const std::string award = "cmd=award&op=1&type=0";
    // ret 0 joins ContinueLogin and DailyAward with a space and drops an empty DailyAward. ret -1
    // is logged as info with Nothing. Any other ret is Failed with DailyAward's text. A reply
    // without ret, or with "0x", falls back to msg.
    const Case cases[] = {
        {"signed in",
         {{award, R"({"ret":0,"ContinueLogin":"已连续签到3天","DailyAward":"经验+50"})"}},
         {award},
         {{ltInfo, "签到成功：已连续签到3天 经验+50"}},
         TaskOutcome::Claimed},
        {"ret as a text",
         {{award, R"({"ret":"0","ContinueLogin":"已连续签到1天","DailyAward":""})"}},
         {award},
         {{ltInfo, "签到成功：已连续签到1天"}},
         TaskOutcome::Claimed},
        {"signed in already",
         {{award, R"({"ret":-1,"ContinueLogin":"已连续签到3天","DailyAward":"明天再来"})"}},
         {award},
         {{ltInfo, "今天已经签到过了：已连续签到3天 明天再来"}},
         TaskOutcome::Nothing},
        {"refused",
         {{award, R"({"ret":"-3","ContinueLogin":"","DailyAward":"活动已结束"})"}},
         {award},
         {{ltError, "签到失败：活动已结束"}},
         TaskOutcome::Failed},
        {"expired",
         {{award, Expired}},
         {award},
         {{ltError, ExpiredEntry}},
         TaskOutcome::Failed,
         true},
        {"no ret",
         {{award, R"({"result":"-1","msg":"参数错误"})"}},
         {award},
         {{ltError, "签到失败：参数错误"}},
         TaskOutcome::Failed},
        {"ret not a number",
         {{award, R"({"ret":"0x","msg":"坏了"})"}},
         {award},
         {{ltError, "签到失败：坏了"}},
         TaskOutcome::Failed},
        {"not JSON", {{award, NotJson}}, {award}, {}, TaskOutcome::Failed},
    };
    RunCases(DailyTask::Award, std::begin(cases), std::end(cases));
}

TEST_F(TaskTest, TaskRewardsAreClaimedForFinishedTasksOnly) {
    // Only status "3" is claimed: "1" (unfinished) and "4" (claimed already) are skipped, so of
    // four tasks two are claimed.
    const std::string list = "cmd=task&sub=1";
    const std::string tasks =
        R"({"result":"0","tasklist":[)"
        R"({"id":"101","title":"每日登陆","status":"3","gift":"经验+20","desc":"登陆"},)"
        R"({"id":"102","title":"小试身手","status":"1","gift":"经验+40","desc":"乐斗3次"},)"
        R"({"id":"7&8","title":"怪任务","status":"3","gift":"无","desc":""},)"
        R"({"id":"103","title":"领过了","status":"4","gift":"经验+9","desc":""}]})";
    const std::string claim101 = "cmd=task&sub=4&id=101";
    // The id "7&8" is percent-encoded into "7%268", the same rule as the gift keys.
    const std::string claimOdd = "cmd=task&sub=4&id=7%268";
    // The log names a task by its title. A refused claim is an error while the other success keeps
    // the outcome Claimed, and a tasklist that is an object rather than an array reads as nothing
    // to claim.
    const Case cases[] = {
        {"two finished, one refused",
         {{list, tasks},
          {claim101, R"({"result":"0","msg":"领取成功，获得经验+20"})"},
          {claimOdd, R"({"result":"-1","msg":"没有这个任务"})"}},
         {list, claim101, claimOdd},
         {{ltInfo, "领取任务奖励（每日登陆）：领取成功，获得经验+20"},
          {ltError, "领取任务奖励（怪任务）失败：没有这个任务"}},
         TaskOutcome::Claimed},
        {"nothing finished",
         {{list, R"({"result":"0","tasklist":[{"id":"102","status":"1","title":"x"}]})"}},
         {list},
         {},
         TaskOutcome::Nothing},
        {"list refused",
         {{list, R"({"result":"-1","msg":"任务系统维护中"})"}},
         {list},
         {{ltError, "读取任务列表失败：任务系统维护中"}},
         TaskOutcome::Failed},
        {"expired at a claim",
         {{list, tasks}, {claim101, Expired}},
         {list, claim101},
         {{ltError, ExpiredEntry}},
         TaskOutcome::Failed,
         true},
        {"list not JSON", {{list, NotJson}}, {list}, {}, TaskOutcome::Failed},
        {"task list not an array",
         {{list, R"({"result":"0","tasklist":{"id":"101","status":"3"}})"}},
         {list},
         {},
         TaskOutcome::Nothing},
    };
    RunCases(DailyTask::Tasks, std::begin(cases), std::end(cases));
}

TEST_F(TaskTest, GuildSparringFightsTheGuildsOpponentsInOrderWhileTheStaminaAllows) {
    const std::string members = "cmd=viewmember";
    // After its fights the task reads the player info again; the cases that reach that point
    // expect this query last.
    const std::string visit = VisitQuery;
    // A player, an opponent, the guardian, an opponent who sits out, two more opponents (the
    // second "fight" "2"), and one the stamina of 30 does not reach.
    const std::string guild =
        R"({"result":"0","list":[)"
        R"({"uin":"20001","name":"会长","level":"50","pos":"1","fight":"1","value":"900"},)"
        R"({"uin":"31","name":"木桩","level":"30","pos":"10","fight":"1","value":"0"},)"
        R"({"uin":"39","name":"守护者","level":"60","pos":"11","fight":"1","value":"0"},)"
        R"({"uin":"32","name":"石头","level":"33","pos":"10","fight":"0","value":"0"},)"
        R"({"uin":"33","name":"铁甲","level":"36","pos":"10","fight":"2","value":"0"},)"
        R"({"uin":"34","name":"稻草","level":"18","pos":"10","fight":"1","value":"0"},)"
        R"({"uin":"35","name":"沙袋","level":"20","pos":"10","fight":"1","value":"0"}]})";
    // The parse counts "&Win:0" as a victory and "&Win:1" as a defeat, as the two expected log
    // texts show; Exp gives the experience.
    const std::string won = R"({"result":"0","msg":"","string":"&Win:0&Exp:12;"})";
    const std::string lost = R"({"result":"0","msg":"","string":"&Win:1&Exp:3;"})";
    const std::string refused = R"({"result":"-1","msg":"今天已经和对方切磋过了"})";
    // Guild fights name the opponent with uin.
    const auto fight = [](int uin) { return "cmd=fight&uin=" + std::to_string(uin); };
    // With 30 stamina and 10 per fight, 31, 33 and 34 are fought and 35 is never tried. A refusal
    // still counts toward that limit, and all refusals make the outcome Failed. The two
    // member-list refusals end differently: "not in a guild" is info with Nothing, "busy" an error
    // with Failed.
    const Case cases[] = {
        {"three fights for 30 stamina",
         {{members, guild},
          {fight(31), won},
          {fight(33), lost},
          {fight(34), refused},
          {visit, Info(0, "5")}},
         {members, fight(31), fight(33), fight(34), visit},
         {{ltInfo, "你成功的击败了木桩 (Lv30)，经验+12"},
          {ltInfo, "与铁甲 (Lv36)的乐斗，你输了，经验+3"},
          {ltError, "与稻草 (Lv18)的乐斗记请求失败：今天已经和对方切磋过了"}},
         TaskOutcome::Claimed},
        {"all refused",
         {{members, guild},
          {fight(31), refused},
          {fight(33), refused},
          {fight(34), refused},
          {visit, Info(30, "5")}},
         {members, fight(31), fight(33), fight(34), visit},
         {{ltError, "与木桩 (Lv30)的乐斗记请求失败：今天已经和对方切磋过了"},
          {ltError, "与铁甲 (Lv36)的乐斗记请求失败：今天已经和对方切磋过了"},
          {ltError, "与稻草 (Lv18)的乐斗记请求失败：今天已经和对方切磋过了"}},
         TaskOutcome::Failed},
        {"nobody to spar with",
         {{members, R"({"result":"0","list":[{"uin":"39","pos":"11","fight":"1"}]})"}},
         {members},
         {},
         TaskOutcome::Nothing},
        {"in no guild, as the member list says",
         {{members, R"({"result":"-1","msg":"很抱歉，你还没有加入公会","list":[]})"}},
         {members},
         {{ltInfo, "很抱歉，你还没有加入公会"}},
         TaskOutcome::Nothing},
        {"member list refused",
         {{members, R"({"result":"-1","msg":"系统繁忙"})"}},
         {members},
         {{ltError, "读取公会成员失败：系统繁忙"}},
         TaskOutcome::Failed},
        {"expired at the second fight",
         {{members, guild}, {fight(31), won}, {fight(33), Expired}},
         {members, fight(31), fight(33)},
         {{ltInfo, "你成功的击败了木桩 (Lv30)，经验+12"}, {ltError, ExpiredEntry}},
         TaskOutcome::Failed,
         true},
        {"member list not JSON", {{members, NotJson}}, {members}, {}, TaskOutcome::Failed},
    };
    // The guild cases start from 30 stamina in guild "5".
    RunCases(DailyTask::Guild, std::begin(cases), std::end(cases), Info(30, "5"));

    // Not in a guild by the player info, or no stamina for a fight: nothing is sent.
    const Case idle[] = {{"factionid 0", {}, {}, {}, TaskOutcome::Nothing}};
    // Guild id "0" reads as no guild, so nothing is sent even with 80 stamina.
    RunCases(DailyTask::Guild, std::begin(idle), std::end(idle), Info(80, "0"));
    // 9 stamina is less than one fight's 10, so nothing is sent although the account is in a
    // guild.
    RunCases(DailyTask::Guild, std::begin(idle), std::end(idle), Info(9, "5"));
}

TEST_F(TaskTest, GuildSparringCountsItsFightsAndGreysTheOpponentsFought) {
    // The player info has no factionid key at all, yet the fight is still sent: only the "0" id
    // stops the task, and 10 stamina allows exactly one fight.
    UserData& s = LoadedSession(Info(10, ""), Friends);
    server.Reply("cmd=viewmember",
                 R"({"result":"0","list":[{"uin":"31","name":"木桩","level":"30","pos":"10",)"
                 R"("fight":"1"}]})");
    server.Reply("cmd=fight&uin=31", R"({"result":"0","string":"&Win:0&Exp:12;"})");
    EXPECT_EQ(RunTask(DailyTask::Guild, s), TaskOutcome::Claimed);
    // The session's Done counters add up the task's wins and the Exp parsed from "&Win:0&Exp:12;".
    EXPECT_EQ(s.Done.fightsWon, 1);
    EXPECT_EQ(s.Done.experience, 12);
    ASSERT_TRUE(s.MemberList);
    // The member list the task read is kept on the session, and the opponent just fought is marked
    // as unable to fight.
    EXPECT_FALSE((*s.MemberList->GetMembers())[0]->CanFight());
}

TEST_F(SessionTest, CommandOutsideTheAllowListIsRefusedBeforeItLeaves) {
    UserData& s = NewSession();
    server.Reply("use", R"({"result":"0","msg":"使用成功"})");
    s.UseItem(3037); // resets the level
    // The refused command never reaches the server, and the refusal is logged with its full path
    // and query.
    EXPECT_TRUE(server.Queries().empty());
    EXPECT_EQ(Log(), (Entries{{ltError, "命令不在允许的范围内，没有发送：/cgi-bin/petpk?cmd=use&"
                                        "selfuin=10001&id=3037"}}));
    // A refusal by the allow-list does not end the login.
    EXPECT_FALSE(s.IsExpired());

    // The same session sends what the list allows.
    s.UseItem(VIDUZRequest::SmallStaminaPotionId);
    // The allowed potion goes out and the player info is read again after it.
    EXPECT_EQ(server.Queries(), (Queries{"cmd=use&selfuin=10001&id=3001", VisitQuery}));
}

TEST_F(SessionTest, AGameServersRedirectIsNotFollowedAndIsLogged) {
    // A game server that answers the daily gifts with a redirect into the shop.
    KorvelSoft::Testing::RecordingServer shop;
    shop.On("/cgi-bin/petpk", [](const httplib::Request& request, httplib::Response& response) {
        if (request.get_param_value("cmd") == "dailygift") {
            // The gift list is answered with a redirect to a purchase command; any other command
            // gets a plain success.
            response.set_redirect("/cgi-bin/petpk?cmd=buy&id=3003&num=99", 302);
        } else {
            response.set_content(R"({"result":"0","msg":"ok"})", "text/plain");
        }
    });
    // The build's settings with the game server pointed at the local shop server, so the client
    // talks only to it.
    KorvelSoft::Settings settings = KorvelSoft::Settings::FromBuild();
    settings.gameServer = shop.Address();
    // The fixture's session is replaced by one whose client uses the shop's address.
    session = std::make_unique<UserData>(new VIDUZRequest(settings), OwnQQ, &view);

    EXPECT_EQ(RunTask(DailyTask::DailyGift, *session), TaskOutcome::Failed);
    const auto requests = shop.Requests();
    // Only the gift-list request reached the server: the redirect was not followed.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].target, "/cgi-bin/petpk?cmd=dailygift");
    // The redirect's target is checked against the allow-list like a command of the client's own,
    // and its refusal is logged.
    EXPECT_EQ(Log(), (Entries{{ltError, "命令不在允许的范围内，没有发送：/cgi-bin/petpk?cmd=buy&"
                                        "id=3003&num=99"}}));
}
