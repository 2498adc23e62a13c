// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/MainForm.h"

#include "app/NoticeSettings.h"
#include "app/RoundHistory.h"
#include "app/RoundReport.h"
#include "app/Statistics.h"
#include "app/TaskSettings.h"
#include "client/Qcdldrequest.h"
#include "game/Bag.h"
#include "game/Entity.h"
#include "history/History.h"
#include "platform/Text.h"
#include "routine/Round.h"
#include "session/PlayerPanel.h"
#include "ui/BusyGate.h"
#include "ui/FormFont.h"
#include "ui/LinkLabel.h"
#include "ui/QtText.h"
#include "ui/Startup.h"

#include <QCloseEvent>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLayout>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>

#include <algorithm>
#include <utility>

using namespace Qt::Literals::StringLiterals;

namespace {

// The client area below the menu, fixed.
constexpr int ClientWidth = 494;
constexpr int ClientHeight = 470;
// Where the player panel's captions "力量：", "敏捷：" and "速度：" begin.
constexpr int RightCaptionLeft = 156;

const QColor Black(0, 0, 0);
const QColor Grey(128, 128, 128);
const QColor Red(255, 0, 0);
const QColor Blue(0, 0, 255);
const QColor Purple(128, 0, 128);
const QColor Teal(0, 128, 128);

// A label sizes itself to its caption.
void SetCaption(QLabel* label, const QString& caption) {
    label->setText(caption);
    label->adjustSize();
}

void SetCaption(QLabel* label, std::u16string_view caption) {
    SetCaption(label, ToQString(caption));
}

void SetTextColour(QWidget* widget, const QColor& colour) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Active, QPalette::WindowText, colour);
    palette.setColor(QPalette::Inactive, QPalette::WindowText, colour);
    widget->setPalette(palette);
}

// The list the session's mode selects; null when it shows the other one or its reply is absent.
Entity::MemberInfoArray* MembersInView(UserData* session) {
    if (session == nullptr || !session->ShowMembers || !session->MemberList) {
        return nullptr;
    }
    return session->MemberList->GetMembers();
}

Entity::FriendInfoArray* FriendsInView(UserData* session) {
    if (session == nullptr || session->ShowMembers || !session->FriendList) {
        return nullptr;
    }
    return session->FriendList->GetFriends();
}

} // namespace

TMainDialog::TMainDialog(const KorvelSoft::Settings& settings, KorvelSoft::MessageSink& messages,
                         Hooks hooks, QWidget* parent)
    : QMainWindow(parent), settings_(settings), messages_(messages), hooks_(std::move(hooks)) {
    setObjectName(QStringLiteral("MainDialog"));
    // Closing frees the window, as the program's only window ends the program.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    setFont(FormFont());
    CreateControls();
    EnableSessionControls(false);
    busy_ = new TBusyGate(this);

    UserList = std::make_unique<UserDataList>(this);
    CurrentUser = nullptr;
    if (hooks_.UpdateCheck) {
        hooks_.UpdateCheck(*this);
    }
    FormCreate();
}

TMainDialog::~TMainDialog() = default;

void TMainDialog::CreateControls() {
    auto* client = new QWidget(this);
    client->setObjectName(QStringLiteral("Client"));
    client->setFixedSize(ClientWidth, ClientHeight);
    setCentralWidget(client);

    auto group = [](QWidget* parent, const char* name, int x, int y, int w, int h,
                    const QString& caption) {
        auto* box = new QGroupBox(caption, parent);
        box->setObjectName(QLatin1String(name));
        box->setGeometry(x, y, w, h);
        return box;
    };
    auto label = [](QWidget* parent, const char* name, int x, int y, const QString& caption,
                    std::optional<QColor> colour = std::nullopt) {
        auto* l = new QLabel(caption, parent);
        l->setObjectName(QLatin1String(name));
        l->move(x, y);
        l->adjustSize();
        if (colour) {
            SetTextColour(l, *colour);
        }
        return l;
    };
    auto link = [](QWidget* parent, const char* name, int x, int y, const QString& caption,
                   const QColor& colour) {
        auto* l = new TLinkLabel(caption, parent);
        l->setObjectName(QLatin1String(name));
        l->move(x, y);
        l->adjustSize();
        SetTextColour(l, colour);
        return l;
    };
    auto button = [](QWidget* parent, const char* name, int x, int y, int w, int h,
                     const QString& caption) {
        auto* b = new QPushButton(caption, parent);
        b->setObjectName(QLatin1String(name));
        b->setGeometry(x, y, w, h);
        return b;
    };
    // A label on its group box's frame line hides the line behind it, as the box's own title
    // does.
    auto onFrame = [](QLabel* l) {
        l->setAutoFillBackground(true);
        l->setBackgroundRole(QPalette::Window);
    };

    GroupBox1 = group(client, "GroupBox1", 8, 8, 269, 85, u"玩家信息"_s);
    Label1 = label(GroupBox1, "Label1", 59, 0, u"等待登陆"_s, Red);
    QFont bold = Label1->font();
    bold.setBold(true);
    Label1->setFont(bold);
    Label1->adjustSize();
    onFrame(Label1);
    Label27 = link(GroupBox1, "Label27", 242, 0, u"刷新"_s, Blue);
    onFrame(Label27);
    Label2 = label(GroupBox1, "Label2", 16, 22, u"等级："_s, Blue);
    Label3 = label(GroupBox1, "Label3", 16, 41, u"体力："_s, Blue);
    Label4 = label(GroupBox1, "Label4", 16, 60, u"生命："_s, Blue);
    // The right column's captions stand at 156, not at the form's 149: a level with a 5-digit
    // experience, "Lv35 (12345/14656)", is 97 pixels wide in Tahoma and would run into them
    // there. Their values keep their place.
    Label5 = label(GroupBox1, "Label5", RightCaptionLeft, 22, u"力量："_s, Blue);
    Label6 = label(GroupBox1, "Label6", RightCaptionLeft, 41, u"敏捷："_s, Blue);
    Label7 = label(GroupBox1, "Label7", RightCaptionLeft, 60, u"速度："_s, Blue);
    Label8 = label(GroupBox1, "Label8", 58, 22, u"-"_s);
    Label9 = label(GroupBox1, "Label9", 58, 41, u"-"_s);
    Label10 = label(GroupBox1, "Label10", 58, 60, u"-"_s);
    Label11 = label(GroupBox1, "Label11", 191, 22, u"-"_s);
    Label12 = label(GroupBox1, "Label12", 191, 41, u"-"_s);
    Label13 = label(GroupBox1, "Label13", 191, 60, u"-"_s);

    GroupBox4 = group(client, "GroupBox4", 8, 99, 269, 106, u"其它信息"_s);
    Label16 = label(GroupBox4, "Label16", 16, 24, u"师傅："_s, Blue);
    Label15 = label(GroupBox4, "Label15", 16, 43, u"徒弟："_s, Blue);
    Label17 = label(GroupBox4, "Label17", 58, 24, u"-"_s);
    Label18 = label(GroupBox4, "Label18", 58, 43, u"-"_s);
    Label19 = label(GroupBox4, "Label19", 58, 62, u"-"_s);
    Label20 = label(GroupBox4, "Label20", 58, 81, u"-"_s);
    // No action is bound to these four; they stay disabled.
    Label21 = link(GroupBox4, "Label21", 201, 24, u"还我自由"_s, Purple);
    Label22 = link(GroupBox4, "Label22", 200, 43, u"逐出师门"_s, Teal);
    Label23 = link(GroupBox4, "Label23", 200, 62, u"逐出师门"_s, Teal);
    Label24 = link(GroupBox4, "Label24", 200, 81, u"逐出师门"_s, Teal);
    for (TLinkLabel* l : {Label21, Label22, Label23, Label24}) {
        l->setEnabled(false);
    }

    GroupBox2 = group(client, "GroupBox2", 8, 211, 269, 95, u"快捷操作"_s);
    Button2 = button(GroupBox2, "Button2", 16, 24, 75, 25, u"领取礼包"_s);
    Button3 = button(GroupBox2, "Button3", 97, 24, 75, 25, u"领取经验"_s);
    Button1 = button(GroupBox2, "Button1", 178, 24, 75, 25, u"一键乐斗"_s);
    Button4 = button(GroupBox2, "Button4", 16, 55, 115, 25, u"使用体力药水(大)"_s);
    Button5 = button(GroupBox2, "Button5", 138, 55, 115, 25, u"使用体力药水(小)"_s);

    GroupBox5 = group(client, "GroupBox5", 283, 8, 203, 298, u"好友列表"_s);
    Label25 = link(GroupBox5, "Label25", 59, 0, u"好友"_s, Blue);
    Label26 = link(GroupBox5, "Label26", 90, 0, u"公会"_s, Blue);
    onFrame(Label25);
    onFrame(Label26);
    ListView1 = new VirtualListView(GroupBox5);
    ListView1->setObjectName(QStringLiteral("ListView1"));
    ListView1->setGeometry(16, 24, 166, 257);
    friendModel_ = new VirtualListModel(
        {{u"SN"_s, 30, Qt::AlignLeft},
         {u"好友"_s, 76, Qt::AlignLeft},
         {u"等级"_s, 39, Qt::AlignHCenter}},
        [this](int row, ListItem& item) { ListView1Data(row, item); },
        [this](int row) { return ListView1CustomDrawItem(row); }, this);
    ListView1->SetModel(friendModel_);

    GroupBox3 = group(client, "GroupBox3", 8, 312, 478, 149, u"工作日志"_s);
    ListView2 = new VirtualListView(GroupBox3);
    ListView2->setObjectName(QStringLiteral("ListView2"));
    ListView2->setGeometry(19, 24, 438, 111);
    logModel_ = new VirtualListModel(
        {{u"Time"_s, 52, Qt::AlignLeft},
         {u"Type"_s, 44, Qt::AlignHCenter},
         {u"Msg"_s, 0, Qt::AlignLeft}},
        [this](int row, ListItem& item) { ListView2Data(row, item); }, nullptr, this);
    ListView2->SetModel(logModel_);
    ListView2->SetHeaderVisible(false);
    ListView2->SetNewRowsOnTop(true);

    connect(Button1, &QPushButton::clicked, this, &TMainDialog::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TMainDialog::Button2Click);
    connect(Button3, &QPushButton::clicked, this, &TMainDialog::Button3Click);
    connect(Button4, &QPushButton::clicked, this, &TMainDialog::Button4Click);
    connect(Button5, &QPushButton::clicked, this, &TMainDialog::Button5Click);
    connect(Label25, &TLinkLabel::clicked, this, &TMainDialog::Label25Click);
    connect(Label26, &TLinkLabel::clicked, this, &TMainDialog::Label26Click);
    connect(Label27, &TLinkLabel::clicked, this, &TMainDialog::Label27Click);

    QMenu* menu = menuBar()->addMenu(u"操作(&O)"_s);
    menu->setObjectName(QStringLiteral("N1"));
    Login = menu->addAction(u"登陆(&L)"_s);
    Login->setObjectName(QStringLiteral("Login"));
    // The exit stands apart from the items around it, so that it is not taken by a slip.
    menu->addSeparator();
    Exit = menu->addAction(u"退出(&E)"_s);
    Exit->setObjectName(QStringLiteral("Exit"));
    menu->addSeparator();
    connect(Login, &QAction::triggered, this, &TMainDialog::Action2Execute);
    connect(Exit, &QAction::triggered, this, &TMainDialog::Action1Execute);
    Daily = menu->addAction(u"每日任务(&D)"_s);
    Daily->setObjectName(QStringLiteral("Daily"));
    connect(Daily, &QAction::triggered, this, &TMainDialog::Action3Execute);
    Tasks = menu->addAction(u"任务设置(&S)"_s);
    Tasks->setObjectName(QStringLiteral("Tasks"));
    connect(Tasks, &QAction::triggered, this, &TMainDialog::Action4Execute);
    Statistics = menu->addAction(u"统计(&T)"_s);
    Statistics->setObjectName(QStringLiteral("Statistics"));
    connect(Statistics, &QAction::triggered, this, &TMainDialog::Action5Execute);
    Notices = menu->addAction(u"通知设置(&N)"_s);
    Notices->setObjectName(QStringLiteral("Notices"));
    connect(Notices, &QAction::triggered, this, [this] {
        auto* dialog = new TNoticeSettings(ChannelFilePath(), {}, this);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->open();
    });

    // Fixed size: the menu bar above a client area of exactly 494 x 470.
    layout()->setSizeConstraint(QLayout::SetFixedSize);
    adjustSize();
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect available = screen->availableGeometry();
        move(available.center() - QPoint(width() / 2, height() / 2));
    }
}

void TMainDialog::EnableSessionControls(bool enabled) {
    for (QWidget* control : {Button1, Button2, Button3, Button4, Button5}) {
        control->setEnabled(enabled);
    }
    Daily->setEnabled(enabled);
    Tasks->setEnabled(enabled);
    Statistics->setEnabled(enabled);
}

bool TMainDialog::HasLoggedInAccounts() const {
    if (!UserList) {
        return false;
    }
    return std::any_of(UserList->begin(), UserList->end(),
                       [](const UserData* session) { return !session->IsExpired(); });
}

void TMainDialog::FormCreate() {
    const std::u16string version = hooks_.ProgramVersion ? hooks_.ProgramVersion() : u"";
    setWindowTitle(ToQString(std::u16string(ApplicationTitle) + u" - v" + version + u" " +
                             KorvelSoft::Utf8ToUtf16(settings_.forumAddress)));
}

void TMainDialog::FormClose() {
    // The views ask the current session for rows; they get none from now on.
    friendModel_->SetRowCount(0);
    logModel_->SetRowCount(0);
    logShown_ = nullptr;
    UserList.reset();
    CurrentUser = nullptr;
}

void TMainDialog::closeEvent(QCloseEvent* event) {
    // Closing ends every session. Asked once: the gate closes the window again after a run.
    if (!closeConfirmed_ && HasLoggedInAccounts()) {
        if (!messages_.Ask({u"退出", std::u16string(ExitQuestionText),
                            KorvelSoft::MessageIcon::Question,
                            static_cast<const QWidget*>(this)})) {
            event->ignore();
            return;
        }
        closeConfirmed_ = true;
    }
    if (busy_->IsBusy()) {
        // A session's run is on the stack: it ends after the command in flight, and the gate
        // closes the window then.
        if (UserList) {
            for (UserData* session : *UserList) {
                session->Stop();
            }
        }
        busy_->CloseAfterRun();
        event->ignore();
        return;
    }
    FormClose();
    event->accept();
}

void TMainDialog::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (!shown_) {
        shown_ = true;
        Button1->setFocus();
    }
}

void TMainDialog::StartupLogin() {
    if (hooks_.StartupLogin && !IsBusy()) {
        Guarded([this] { hooks_.StartupLogin(*this); });
    }
}

template <class Handler>
void TMainDialog::Guarded(Handler&& handler) {
    RunHandler(messages_, static_cast<const QWidget*>(this), std::forward<Handler>(handler));
}

void TMainDialog::RunAction(const std::function<void(UserData&)>& action) {
    UserData* session = CurrentUser;
    if (session == nullptr) {
        return;
    }
    busy_->Run([this, session, &action] { Guarded([session, &action] { action(*session); }); });
}

bool TMainDialog::IsBusy() const {
    return busy_->IsBusy();
}

bool TMainDialog::IsLoggedIn(std::u16string_view qqText) const {
    if (!UserList) {
        return false;
    }
    // An account whose login has expired is offered again, so that it can log in anew.
    const UserData* session =
        UserList->Find(KorvelSoft::AnsiToLong(KorvelSoft::Utf16ToUtf8(qqText)));
    return session != nullptr && !session->IsExpired();
}

bool TMainDialog::AddUser(VIDUZRequest* request, int qq) {
    if (!UserList || IsBusy()) {
        return false;
    }
    // A new login of an account that has a session replaces that session's client: the session
    // keeps its log and starts again with the new login's cookies.
    if (CurrentUser == nullptr) {
        EnableSessionControls(true);
        // The first focus belongs to Button1, which could not take it while disabled.
        Button1->setFocus();
    }
    UserData* session = UserList->Find(qq);
    if (session != nullptr) {
        session->ReplaceRequest(request);
    } else {
        session = UserList->Add(request, qq);
    }
    CurrentUser = session;
    // The start's first entry shows the log; the list is shown now, since a start that stops at
    // an expired login never reads the friends again.
    ShowList(session);
    // The session owns the client from here on, whatever the start sequence lets out: the caller
    // must not keep it, so a failure there is shown and the hand-over still succeeds.
    RunAction([](UserData& started) { started.Start(); });
    return true;
}

void TMainDialog::NoteLogin(int qq, std::u16string_view text) {
    if (UserData* session = UserList ? UserList->Find(qq) : nullptr) {
        session->Log(ltInfo, text);
    }
}

void TMainDialog::ShowUserInfo(UserData* session) {
    if (session == nullptr || session != CurrentUser || !session->UserInfo) {
        return;
    }
    // Made whole first: a "uin" that is not a number raises, and then no label has changed.
    const PlayerPanel panel = PanelOf(*session->UserInfo);
    SetCaption(Label1, panel.name);
    SetCaption(Label8, panel.level);
    SetCaption(Label9, panel.stamina);
    SetCaption(Label10, panel.health);
    SetCaption(Label11, panel.strength);
    SetCaption(Label12, panel.agility);
    SetCaption(Label13, panel.speed);
    SetCaption(Label17, panel.master);
    SetCaption(Label18, panel.apprentices[0]);
    SetCaption(Label19, panel.apprentices[1]);
    SetCaption(Label20, panel.apprentices[2]);
    Button3->setEnabled(panel.experienceClaimable);
    Button2->setEnabled(panel.giftClaimable);
}

void TMainDialog::ShowList(UserData* session) {
    if (session == nullptr || session != CurrentUser) {
        return;
    }
    int rows = 0;
    if (const Entity::MemberInfoArray* members = MembersInView(session)) {
        rows = static_cast<int>(members->size());
    } else if (const Entity::FriendInfoArray* friends = FriendsInView(session)) {
        rows = static_cast<int>(friends->size());
    }
    friendModel_->SetRowCount(rows);
}

void TMainDialog::FileLog(UserData& session) {
    if (hooks_.LogsFolder.empty()) {
        return;
    }
    std::unique_ptr<KorvelSoft::DayLogFile>& file = dayFiles_[session.QQ];
    const std::u16string qq = KorvelSoft::Utf8ToUtf16(std::to_string(session.QQ));
    if (!file) {
        file = std::make_unique<KorvelSoft::DayLogFile>(hooks_.LogsFolder, qq);
    }
    const LogList& logs = session.Logs;
    const bool failedBefore = !file->Problem().empty();
    bool failed = false;
    for (; session.LogsFiled < logs.size(); ++session.LogsFiled) {
        const LogInfo& entry = *logs[session.LogsFiled];
        failed = !file->Append(KorvelSoft::LogLine(entry.GetTimeText(), qq, entry.GetTypeName(),
                                                   entry.Msg)) ||
                 failed;
    }
    if (failed && !failedBefore) {
        // Said once, in the log itself: that entry is not filed either, and is not said again
        // while the file stays out of reach.
        ++session.LogsFiled;
        session.Logs.Add(ltError)->Msg =
            u"无法写入日志文件：" + KorvelSoft::Utf8ToUtf16(file->Problem());
    }
}

void TMainDialog::RefreshLog(UserData* session) {
    if (session == nullptr) {
        return;
    }
    FileLog(*session);
    if (session != CurrentUser) {
        return;
    }
    if (session != logShown_) {
        // Another session's log is no growth of the one shown: the view starts at its top.
        logShown_ = session;
        logModel_->SetRowCount(0);
    }
    logModel_->SetRowCount(static_cast<int>(session->Logs.size()));
}

void TMainDialog::ShowMessage(const KorvelSoft::MessageBox& box) {
    // A session's boxes belong to this window; the sink takes the owner as a QWidget.
    KorvelSoft::MessageBox owned = box;
    owned.owner = static_cast<const QWidget*>(this);
    messages_.Show(owned);
}

void TMainDialog::ListView1Data(int row, ListItem& item) {
    if (row < 0) {
        return;
    }
    const auto index = static_cast<std::size_t>(row);
    if (Entity::MemberInfoArray* members = MembersInView(CurrentUser)) {
        if (index < members->size()) {
            Entity::MemberInfo& member = *(*members)[index];
            item.Caption = QString::number(row + 1);
            item.SubItems = {QString::fromUtf16(member.GetName()),
                             QString::number(member.GetInt("level"))};
        }
    } else if (Entity::FriendInfoArray* friends = FriendsInView(CurrentUser)) {
        if (index < friends->size()) {
            Entity::FriendInfo& info = *(*friends)[index];
            item.Caption = QString::number(row + 1);
            item.SubItems = {QString::fromUtf16(info.GetName()),
                             QString::number(info.GetInt("lilian"))};
        }
    }
}

std::optional<QColor> TMainDialog::ListView1CustomDrawItem(int row) {
    // Grey for whom the player cannot fight now (a guild member's "fight" or a friend's
    // "enable" is 0), black for the others.
    if (row < 0) {
        return std::nullopt;
    }
    const auto index = static_cast<std::size_t>(row);
    if (const Entity::MemberInfoArray* members = MembersInView(CurrentUser)) {
        if (index < members->size()) {
            return (*members)[index]->CanFight() ? Black : Grey;
        }
    } else if (const Entity::FriendInfoArray* friends = FriendsInView(CurrentUser)) {
        if (index < friends->size()) {
            return (*friends)[index]->IsUsable() ? Black : Grey;
        }
    }
    return std::nullopt;
}

void TMainDialog::ListView2Data(int row, ListItem& item) {
    if (CurrentUser == nullptr || row < 0) {
        return;
    }
    // Newest first: the top row is the last entry.
    const LogList& logs = CurrentUser->Logs;
    const auto index = static_cast<std::size_t>(row);
    if (index >= logs.size()) {
        return;
    }
    const LogInfo& entry = *logs[logs.size() - 1 - index];
    item.Caption = ToQString(entry.GetTimeText());
    item.SubItems = {QString::fromUtf16(entry.GetTypeName()), ToQString(entry.Msg)};
}

void TMainDialog::Action1Execute() {
    close();
}

void TMainDialog::Action2Execute() {
    // The dialog's login hands over to AddUser, which runs the session start; none during a run.
    if (hooks_.Login && !IsBusy()) {
        Guarded([this] { hooks_.Login(*this); });
    }
}

void TMainDialog::Action3Execute() {
    RunAction([this](UserData& session) {
        // The account's switches as saved now: the dialog saves every change at once.
        DailyRoundOptions options;
        const std::u16string qq = KorvelSoft::Utf8ToUtf16(std::to_string(session.QQ));
        options.tasks = SwitchedOnTasks(AccountFilePath(), qq);
        options.potions = SavedPotions(AccountFilePath(), qq);
        options.choices = SavedChoices(AccountFilePath(), qq);
        // The round says when it starts and, at its end, what each task came to, so that
        // what it skipped is seen as well as what it claimed.
        session.Log(ltInfo, RoundStartText);
        const std::int64_t started = HistoryNow();
        DailyRoundResult result;
        try {
            result = RunDailyRound(session, options);
        } catch (...) {
            session.Log(ltError, RoundBrokenText);
            KeepRound(session, started, nullptr);
            throw;
        }
        session.Log(RoundWentWrong(result) ? ltError : ltInfo, RoundEndText(result));
        KeepRound(session, started, &result);
        // As after their own clicks: a claim made leaves its button disabled.
        if (result.giftClaimed) {
            Button2->setEnabled(false);
        }
        if (result.experienceClaimed) {
            Button3->setEnabled(false);
        }
    });
}

void TMainDialog::KeepRound(UserData& session, std::int64_t started,
                            const DailyRoundResult* result) {
    // The history is a record beside the round: what it has to say goes into the work log.
    const std::u16string said = KeepWindowRound(AccountFilePath(), session.QQ, started, result);
    if (!said.empty()) {
        session.Log(ltError, said);
    }
    emit RoundKept(session.QQ);
}

void TMainDialog::Action4Execute() {
    if (CurrentUser == nullptr) {
        return;
    }
    // The bag's item names, offered for the guardian's food; none when the bag cannot be read.
    QStringList items;
    RunAction([&items](UserData& session) {
        const std::unique_ptr<Entity::Bag> bag(
            session.Request->Query<Entity::Bag>(VIDUZRequest::CmdBag, session.QQ));
        if (!bag || !bag->IsSuccess()) {
            return;
        }
        for (Entity::BagItem* item : *bag->GetItems()) {
            const QString name = QString::fromStdU16String(item->GetName());
            if (!name.isEmpty() && !items.contains(name)) {
                items << name;
            }
        }
    });
    auto* dialog = new TTaskSettings(
        AccountFilePath(), KorvelSoft::Utf8ToUtf16(std::to_string(CurrentUser->QQ)), this);
    dialog->OfferItems(items);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
}

void TMainDialog::Action5Execute() {
    if (CurrentUser == nullptr) {
        return;
    }
    auto* dialog = new TStatistics(KorvelSoft::History::HistoryPathFor(AccountFilePath()),
                                   CurrentUser->QQ, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // It follows the rounds kept while it is open.
    connect(this, &TMainDialog::RoundKept, dialog, &TStatistics::RoundKept);
    dialog->open();
}

void TMainDialog::Button1Click() {
    // A fight record whose experience cannot be read ends the run with the conversion error,
    // which RunAction shows.
    RunAction([this](UserData& session) {
        if (!session.OneClickFight()) {
            ShowMessage({u"提示", std::u16string(UserData::NoStaminaText),
                         KorvelSoft::MessageIcon::Information});
        }
    });
}

void TMainDialog::Button2Click() {
    RunAction([this](UserData& session) {
        Guarded([&session] { session.GetGift(); });
        Button2->setEnabled(false);
    });
}

void TMainDialog::Button3Click() {
    RunAction([this](UserData& session) {
        Guarded([&session] { session.GetExp(); });
        Button3->setEnabled(false);
    });
}

void TMainDialog::Button4Click() {
    RunAction([](UserData& session) { session.UseItem(VIDUZRequest::LargeStaminaPotionId); });
}

void TMainDialog::Button5Click() {
    RunAction([](UserData& session) { session.UseItem(VIDUZRequest::SmallStaminaPotionId); });
}

void TMainDialog::Label25Click() {
    RunAction([this](UserData& session) {
        // The friend list is read at the start only; when that failed, this reads it again.
        if (!session.FriendList) {
            session.ViewFriends();
        }
        session.ShowMembers = false;
        ShowList(&session);
    });
}

void TMainDialog::Label26Click() {
    RunAction([this](UserData& session) {
        // The guild list is fetched once; a failed fetch leaves none, so the next click tries
        // again.
        if (!session.MemberList) {
            session.ViewMember();
        }
        session.ShowMembers = true;
        ShowList(&session);
    });
}

void TMainDialog::Label27Click() {
    RunAction([](UserData& session) { session.Visit(); });
}
