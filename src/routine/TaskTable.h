// SPDX-License-Identifier: GPL-3.0-or-later
// The daily tasks as one table, a row per task, and the round's order over it. Everything that
// names the tasks reads them from here: the switches and their defaults in the account file,
// korvel-daily's --tasks, its help and its bash completion, the "任务设置" dialog's check boxes
// and the summaries.
//
// To add a task:
//   1. write its run function in a file of its own, tasks/<Name>.cpp (see Task.h for what it
//      gets and returns; tasks/DailyGift.cpp is a small example);
//   2. add its id to DailyTask (Task.h), its declaration and its row below, in the same place
//      among the others (the static_assert checks the rows follow the ids);
//   3. add its id to RoundOrder where the round is to run it;
//   4. add its help line's translation to po/zh_CN.po.
#pragma once

#include "platform/Translate.h"
#include "routine/Task.h"

#include <array>
#include <optional>
#include <string_view>

// The run functions, one file each under tasks/.
TaskOutcome ClaimGift(TaskRun& run);
TaskOutcome ClaimApprenticeExperience(TaskRun& run);
TaskOutcome ClaimDailyGifts(TaskRun& run);
TaskOutcome SignIn(TaskRun& run);
TaskOutcome ClaimTaskRewards(TaskRun& run);
TaskOutcome SparInGuild(TaskRun& run);
TaskOutcome FightAll(TaskRun& run);
TaskOutcome UseStaminaPotions(TaskRun& run);
TaskOutcome OpenBagItems(TaskRun& run);
TaskOutcome OpenDailyChests(TaskRun& run);
TaskOutcome ClaimWish(TaskRun& run);
TaskOutcome ClaimCalendar(TaskRun& run);
TaskOutcome GrabFreeClaw(TaskRun& run);
TaskOutcome TurnFreeWheel(TaskRun& run);
TaskOutcome ClaimLoginGifts(TaskRun& run);
TaskOutcome DoGuildTasks(TaskRun& run);
TaskOutcome FeedGuardian(TaskRun& run);
TaskOutcome ClimbTower(TaskRun& run);
TaskOutcome TrainLilian(TaskRun& run);
TaskOutcome SweepZodiac(TaskRun& run);
TaskOutcome ClimbMisty(TaskRun& run);
TaskOutcome EscortCargo(TaskRun& run);
TaskOutcome FightInMine(TaskRun& run);
TaskOutcome ClaimLivenessGifts(TaskRun& run);

struct TaskRow {
    DailyTask id;
    // Its switch: --tasks, the account file, the completion; lower-case ASCII.
    std::string_view name;
    // Its caption in the "任务设置" dialog.
    std::u16string_view caption;
    // Its line in korvel-daily --help, English, translated where it is shown.
    const char* help;
    TaskFunction run;
    // The task runs its commands as steps of their own (TaskRun::Step) rather than as one step.
    bool ownSteps = false;
    // It is switched on for an account whose switches say nothing of it.
    bool onByDefault = true;
};

inline constexpr std::array<TaskRow, DailyTaskCount> DailyTasks{{
    {DailyTask::Gift, "gift", u"领取礼包",
     KorvelSoft::TrLater("the daily gift, when the player info offers it"), &ClaimGift},
    {DailyTask::Exp, "exp", u"收取徒弟经验",
     KorvelSoft::TrLater("the apprentices' experience, when the player info offers it"),
     &ClaimApprenticeExperience},
    {DailyTask::DailyGift, "dailygift", u"每日礼包",
     KorvelSoft::TrLater("the daily gifts that can be drawn"), &ClaimDailyGifts},
    {DailyTask::Award, "award", u"签到", KorvelSoft::TrLater("the sign-in"), &SignIn},
    {DailyTask::Tasks, "tasks", u"领取任务奖励",
     KorvelSoft::TrLater("the task list's rewards, claimed again after the fights"),
     &ClaimTaskRewards},
    {DailyTask::Guild, "guild", u"公会切磋",
     KorvelSoft::TrLater("guild sparring, one fight per 10 stamina"), &SparInGuild},
    {DailyTask::Fight, "fight", u"一键乐斗",
     KorvelSoft::TrLater("the one-click fight, until the stamina is spent"), &FightAll},
    {DailyTask::Potions, "potions", u"使用体力药水",
     KorvelSoft::TrLater("up to --potions N stamina potions, large ones first, each followed by "
                         "a fight"),
     &UseStaminaPotions, true},
    {DailyTask::Bag, "bag", u"开启背包物品",
     KorvelSoft::TrLater("free items in the bag: pouches, chests, food boxes, experience slips"),
     &OpenBagItems},
    {DailyTask::Chest, "chest", u"每日宝箱",
     KorvelSoft::TrLater("the daily chests the key fragments open"), &OpenDailyChests},
    {DailyTask::Wish, "wish", u"许愿", KorvelSoft::TrLater("the wish: make it, claim its reward"),
     &ClaimWish},
    {DailyTask::Calendar, "calendar", u"乐斗黄历",
     KorvelSoft::TrLater("the calendar's reward and its free divination"), &ClaimCalendar},
    {DailyTask::Claw, "claw", u"娃娃机",
     KorvelSoft::TrLater("the claw machine's free grab, never a paid one"), &GrabFreeClaw},
    {DailyTask::Wheel, "wheel", u"神魔转盘",
     KorvelSoft::TrLater("the wheel's free turn, never a paid one"), &TurnFreeWheel},
    {DailyTask::LoginGift, "logingift", u"登录有礼",
     KorvelSoft::TrLater("the login gifts, free and already paid for"), &ClaimLoginGifts},
    {DailyTask::Faction, "faction", u"帮派任务",
     KorvelSoft::TrLater("the guild's daily tasks: the views they ask for, then their rewards"),
     &DoGuildTasks},
    {DailyTask::Feed, "feed", u"供奉守护神",
     KorvelSoft::TrLater("feeds the guild's guardian the items of the account's list (uses "
                         "them up; off unless switched on)"),
     &FeedGuardian, false, false},
    {DailyTask::Tower, "tower", u"斗神塔",
     KorvelSoft::TrLater("the tower on today's free attempt, never a revive; its shares"),
     &ClimbTower},
    {DailyTask::Lilian, "lilian", u"历练",
     KorvelSoft::TrLater(
         "the training on full energy, never a potion: the scenes left, then the "
         "boss maps in the account's order (default: 2 to 10); five fights at most"),
     &TrainLilian},
    {DailyTask::Zodiac, "zodiac", u"十二宫",
     KorvelSoft::TrLater("the zodiac's free sweep, of the account's scene (default: the highest)"),
     &SweepZodiac},
    {DailyTask::Misty, "misty", u"幻境",
     KorvelSoft::TrLater("the misty stage's daily attempt, of the account's stage (default: the "
                         "last open), and its boxes"),
     &ClimbMisty},
    {DailyTask::Cargo, "cargo", u"镖行天下",
     KorvelSoft::TrLater("the escort: an arrived cart's reward, the free escort after free "
                         "refreshes, three interceptions"),
     &EscortCargo},
    {DailyTask::Mine, "mine", u"矿洞",
     KorvelSoft::TrLater("the guild's mine: its reward, the account's floor and mode (default: 1, "
                         "1), three fights"),
     &FightInMine},
    {DailyTask::Liveness, "liveness", u"活跃度礼包",
     KorvelSoft::TrLater("the day's liveness gifts, last of all"), &ClaimLivenessGifts},
}};

// Each row sits at its id's place, so that a DailyTask indexes the table.
constexpr bool RowsInIdOrder() {
    for (std::size_t i = 0; i < DailyTasks.size(); ++i) {
        if (static_cast<std::size_t>(DailyTasks[i].id) != i) {
            return false;
        }
    }
    return true;
}
static_assert(RowsInIdOrder(), "the task table's rows follow DailyTask's order");

// The round's order: the task list's rewards are claimed before the fights and again after
// them and the other claims, since those finish tasks; the liveness gifts come last, as every
// other task raises the day's liveness.
inline constexpr DailyTask RoundOrder[] = {
    DailyTask::Gift,     DailyTask::Exp,   DailyTask::DailyGift, DailyTask::Award,
    DailyTask::Tasks,    DailyTask::Guild, DailyTask::Fight,     DailyTask::Potions,
    DailyTask::Bag,      DailyTask::Chest, DailyTask::Wish,      DailyTask::Calendar,
    DailyTask::Claw,     DailyTask::Wheel, DailyTask::LoginGift, DailyTask::Faction,
    DailyTask::Feed,     DailyTask::Tower, DailyTask::Lilian,    DailyTask::Zodiac,
    DailyTask::Misty,    DailyTask::Cargo, DailyTask::Mine,      DailyTask::Tasks,
    DailyTask::Liveness,
};

constexpr const TaskRow& RowOf(DailyTask task) {
    return DailyTasks[static_cast<std::size_t>(task)];
}

// The task of that switch name; none for an unknown name.
std::optional<DailyTask> DailyTaskByName(std::string_view name);

// The tasks switched on for an account whose switches say nothing.
DailyTaskSet DefaultTasks();

// The switch names in the table's order, separated by sep.
std::string TaskNameList(std::string_view sep = ", ");
