// SPDX-License-Identifier: GPL-3.0-or-later
// Draws the main window filled with a session from the scripted game server and saves it as a
// PNG: app_screenshot <window.png> [<panel.png>]; the second picture is the player panel alone,
// with its 5-digit experience. app_screenshot --task-settings <dialog.png> draws the "任务设置"
// dialog of an account with its bag's lists and the guardian's food set. Runs on the offscreen
// platform unless another one is set.
#include "AppTestSupport.h"
#include "accounts/AccountFile.h"
#include "app/TaskSettings.h"

#include <QApplication>
#include <QGroupBox>
#include <QTemporaryDir>

#include <cstdio>
#include <string_view>

using namespace Qt::Literals::StringLiterals;

namespace {

// Renders screenshots of the application's windows as PNG files, in one of two modes. In the
// dialog mode, DrawTaskSettings writes an account file into a temporary folder, opens the task
// dialog on that file, offers it item names and grabs it. In the window mode, main scripts the
// harness server's visit and friend-list replies, logs one session in and adds log lines. It then
// grabs the whole window and, if a second path is given, the player group box alone. The platform
// variable has to be set before the QApplication is constructed, and every widget is created after
// that.
int DrawTaskSettings(const char* png) {
    QTemporaryDir folder;
    const std::string path = (folder.path() + u"/main.xml"_s).toStdString();
    AccountFile file{KorvelSoft::DataProtector()};
    file.Reset();
    file.Remember(u"10001", "");
    DailyTaskSet tasks = DefaultTasks();
    // The set is indexed by the enum's value. Guild is switched off and Feed on, so the dialog
    // shows a set that differs from the defaults and includes the guardian's food.
    tasks.reset(static_cast<std::size_t>(DailyTask::Guild));
    tasks.set(static_cast<std::size_t>(DailyTask::Feed));
    file.SetTasks(u"10001", tasks);
    file.SetPotions(u"10001", 2);
    TaskChoices choices;
    choices.bagOpen = {3180};
    choices.bagKeep = {3004, 3010};
    choices.feed = {u"强化石", u"黄金卷轴"};
    // The choices are saved with the account, so the dialog reads them back from the file rather
    // than receiving them directly.
    file.SetChoices(u"10001", choices);
    KorvelSoft::Failure failure;
    // The folder's validity is checked in the same condition, because an invalid temporary folder
    // would make the path meaningless.
    if (!folder.isValid() || !file.SaveFile(path, failure)) {
        std::fprintf(stderr, "cannot write the account file\n");
        return 1;
    }
    TTaskSettings dialog(path, u"10001");
    // The third name is offered but is not among the saved food choices, so the picture shows
    // chosen and unchosen entries side by side.
    dialog.OfferItems({u"强化石"_s, u"黄金卷轴"_s, u"经验木简"_s});
    dialog.show();
    // Pending layout and paint events are run once so that the grab captures the laid-out dialog.
    QApplication::processEvents();
    if (!dialog.grab().save(QString::fromLocal8Bit(png), "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", png);
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    // This is decided before the count check. With three arguments and any first argument other
    // than the flag, the run is treated as window plus panel.
    const bool settings = argc == 3 && std::string_view(argv[1]) == "--task-settings";
    if (argc != 2 && argc != 3) {
        std::fprintf(
            stderr,
            "usage: %s <window.png> [<panel.png>]\n       %s --task-settings <dialog.png>\n",
            argv[0], argv[0]);
        return 2;
    }
    // Offscreen is used only when no platform was given. It must be set before the QApplication
    // below reads it.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication application(argc, argv);
    if (settings) {
        return DrawTaskSettings(argv[2]);
    }
    TMainDialog::Hooks hooks;
    hooks.ProgramVersion = [] { return std::u16string(u"1.0.0.1"); };
    AppTest::Harness h(std::move(hooks));
    // The experience is shown as exp minus beginexp over that amount plus maxexp: 24345−12000 =
    // 12345 and 12345+2311 = 14656, giving the five-digit "Lv35 (12345/14656)".
    h.server.Reply(
        "visit",
        AppTest::VisitReply(
            R"({"name":"乐斗小企鹅","lilian":"35","exp":"24345","beginexp":"12000","maxexp":"2311",)"
            R"("sp":"47","hp":"1350","basehp":"1200","strong":"126","basestrong":"110",)"
            R"("minjie":"98","baseminjie":"95","speed":"87","basespeed":"90",)"
            R"("giftflag":"1","expflag":"1"})",
            "10001",
            R"(,"shifu":{"name":"武林盟主","level":"62"},"tudi":[)"
            R"({"name":"小石头","level":"18","flag":"0"},{"name":"阿花","level":"12","flag":"0"},)"
            R"({"name":"豆豆","level":"9","flag":"0"}])"));
    const char* names[] = {"大魔王",   "风清扬",   "小龙女",   "乐斗达人", "乐斗小企鹅",
                           "蓝色天空", "江湖小虾", "快乐星球", "糖果",     "西瓜太郎",
                           "夜猫子",   "土豆",     "阿呆",     "小七",     "月亮"};
    const int levels[] = {60, 52, 45, 38, 35, 35, 34, 31, 30, 27, 22, 18, 15, 12, 8};
    std::string friends = R"({"result":"0","info":[)";
    for (int i = 0; i < 15; ++i) {
        friends += (i ? "," : "");
        // Each friend gets the uin 20000 plus its index, with names and levels taken pairwise from
        // the two arrays above.
        friends += R"({"uin":")" + std::to_string(20000 + i) + R"(","name":")" + names[i] +
                   R"(","lilian":")" + std::to_string(levels[i]) + R"(","enable":")" +
                   (i == 4 || i == 3 || i == 6 ? "0" : "1") + R"("})";
    }
    h.server.Reply("view", friends + "]}");

    UserData* session = h.Login(10001);
    if (session == nullptr) {
        std::fprintf(stderr, "the login failed\n");
        return 1;
    }
    session->LogFormat(ltInfo, u"成功领取今日奖励：%s", u"体力药水(小)x1");
    session->LogFormat(ltInfo, u"成功领取今日经验+%d (%s)", 30,
                       u"小石头 (Lv18)贡献10; 阿花 (Lv12)贡献20; ");
    session->LogFormat(ltInfo, u"你成功的击败了%s (Lv%d)，经验+%d", u"乐斗达人", 38, 24);
    session->LogFormat(ltInfo, u"与%s (Lv%d)的乐斗，你输了，经验+%d", u"江湖小虾", 34, 6);
    session->LogFormat(ltError, u"使用道具的请求失败：%s", u"你的背包里没有这个物品");
    // Runs the events queued by the log calls so the log view is filled before the grab.
    QApplication::processEvents();

    const QPixmap picture = h.Window().grab();
    if (!picture.save(QString::fromLocal8Bit(argv[1]), "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    // The panel picture is written only when a second path was given; a failure there still
    // returns 1.
    if (argc == 3 && !h.Window().GroupBox1->grab().save(QString::fromLocal8Bit(argv[2]), "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
