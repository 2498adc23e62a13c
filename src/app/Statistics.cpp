// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/Statistics.h"

#include "routine/TaskTable.h"
#include "ui/FormFont.h"
#include "ui/QtText.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QStackedBarSeries>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QValueAxis>

#include <chrono>
#include <filesystem>
#include <map>

namespace History = KorvelSoft::History;

namespace {

// The columns before the tasks' in the list of rounds.
const char16_t* const RoundColumns[] = {u"时间", u"登陆", u"结果", u"经验",
                                        u"胜",   u"负",   u"体力", u"等级"};

// The explicit length means the view need not end in a null.
QString Text(std::u16string_view text) {
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

// How the login and the result read in the list.
QString LoginText(const std::string& login) {
    // Known login kinds get a caption; any other value is shown as stored.
    if (login == History::Login::Window) {
        return Text(u"窗口");
    }
    if (login == History::Login::Session) {
        return Text(u"会话");
    }
    if (login == History::Login::Password) {
        return Text(u"密码");
    }
    return QString::fromStdString(login);
}

// A result name not in the table is shown as stored.
QString ResultText(const std::string& result) {
    const std::pair<const char*, const char16_t*> texts[] = {
        {History::Result::Ran, u"完成"},
        {History::Result::Expired, u"登陆失效"},
        {History::Result::NoLogin, u"登陆失败"},
        {History::Result::Captcha, u"需要验证码"},
        {History::Result::Broken, u"中断"}};
    for (const auto& [name, text] : texts) {
        if (result == name) {
            return Text(text);
        }
    }
    return QString::fromStdString(result);
}

// A task's cell: its outcome, short so that every task's column fits ("无": nothing to do), with
// its count.
QString TaskText(const History::TaskRecord& task) {
    // Outcomes other than the three listed are shown as stored.
    QString text = task.outcome == "claimed"   ? Text(u"完成")
                   : task.outcome == "nothing" ? Text(u"无")
                   : task.outcome == "failed"  ? Text(u"失败")
                                               : QString::fromStdString(task.outcome);
    // The count is added only when it is present and positive; for example, a claimed task with
    // count 3 reads "完成 (3)".
    if (task.count && *task.count > 0) {
        text += QStringLiteral(" (%1)").arg(*task.count);
    }
    return text;
}

// A chart over the days with the form's font, its legend below it.
QChartView* ChartView(const QString& name, const QString& title, QAbstractBarSeries* series,
                      const QStringList& days, QWidget* parent) {
    // The chart takes over the series and both axes, and the view takes over the chart; the view
    // itself is parented to the dialog.
    auto* chart = new QChart;
    chart->setTitle(title);
    chart->setTitleFont(FormFont());
    chart->addSeries(series);
    chart->legend()->setAlignment(Qt::AlignBottom);
    chart->legend()->setFont(FormFont());
    chart->setMargins(QMargins(2, 2, 2, 2));
    chart->setAnimationOptions(QChart::NoAnimation);
    auto* x = new QBarCategoryAxis;
    x->append(days);
    x->setLabelsFont(FormFont());
    // At -90 degrees the labels run vertically, so every day's label fits under its bar.
    x->setLabelsAngle(-90);
    // Upright, the day fits in the height below the bars: never cut to "...".
    x->setTruncateLabels(false);
    auto* y = new QValueAxis;
    y->setLabelFormat(QStringLiteral("%d"));
    y->setLabelsFont(FormFont());
    chart->addAxis(x, Qt::AlignBottom);
    chart->addAxis(y, Qt::AlignLeft);
    // The series is attached only after both it and the axes have been added to the chart, which
    // attachAxis requires.
    series->attachAxis(x);
    series->attachAxis(y);
    auto* view = new QChartView(chart, parent);
    view->setObjectName(name);
    view->setRenderHint(QPainter::Antialiasing);
    return view;
}

std::int64_t Now() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The local days of the charts, oldest first, as the history names them (YYYY-MM-DD).
std::vector<QString> DayKeys(std::int64_t now) {
    std::vector<QString> days;
    // back runs from Days down to 1, so the keys come out oldest first, each formatted in local
    // time from DaysBack(now, back).
    for (int back = TStatistics::Days; back >= 1; --back) {
        days.push_back(QDateTime::fromSecsSinceEpoch(History::DaysBack(now, back))
                           .toString(QStringLiteral("yyyy-MM-dd")));
    }
    return days;
}

} // namespace

// Both charts share one set of day labels. The bar sets are kept as members so Reload can refill
// them without rebuilding the charts.
TStatistics::TStatistics(std::string history, int qq, QWidget* parent)
    : QDialog(parent), history_(std::move(history)), qq_(qq) {
    setObjectName(QStringLiteral("Statistics"));
    setWindowTitle(Text(u"统计 - ") + QString::number(qq));
    setFont(FormFont());
    auto* layout = new QVBoxLayout(this);
    QStringList labels;
    for (const QString& day : DayKeys(Now())) {
        // mid(5) drops the first five characters, the year and its dash, which leaves month and
        // day.
        labels.append(day.mid(5)); // MM-DD
    }
    Experience = new QBarSet(Text(u"经验"));
    auto* experience = new QBarSeries;
    experience->append(Experience);
    Won = new QBarSet(Text(u"胜"));
    Won->setColor(QColor(0x3c, 0x9a, 0x4a));
    Lost = new QBarSet(Text(u"负"));
    Lost->setColor(QColor(0xc8, 0x4b, 0x3c));
    auto* fights = new QStackedBarSeries;
    fights->append(Won);
    fights->append(Lost);
    // The stretch factors 3, 3 and 2 give each chart three parts of the height and the list of
    // rounds two.
    layout->addWidget(ChartView(QStringLiteral("ExperienceChart"),
                                Text(u"最近 30 天每天获得的经验"), experience, labels, this),
                      3);
    layout->addWidget(ChartView(QStringLiteral("FightChart"), Text(u"最近 30 天每天乐斗的胜负"),
                                fights, labels, this),
                      3);

    Problem = new QLabel(this);
    Problem->setObjectName(QStringLiteral("Problem"));
    Problem->setWordWrap(true);
    Problem->hide();
    layout->addWidget(Problem);

    Rounds = new QTreeWidget(this);
    Rounds->setObjectName(QStringLiteral("Rounds"));
    Rounds->setRootIsDecorated(false);
    Rounds->setUniformRowHeights(true);
    Rounds->setAlternatingRowColors(true);
    QStringList headers;
    for (const char16_t* column : RoundColumns) {
        headers.append(Text(column));
    }
    // The task columns follow the fixed columns in DailyTasks order, and Reload fills the cells in
    // that same order.
    for (const TaskRow& row : DailyTasks) {
        headers.append(Text(row.caption));
    }
    Rounds->setHeaderLabels(headers);
    Rounds->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    layout->addWidget(Rounds, 2);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    buttons->button(QDialogButtonBox::Close)->setText(Text(u"关闭"));
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    resize(700, 620);
    Reload();
}

// The view refreshes only when the kept round belongs to the account it shows.
void TStatistics::RoundKept(int qq) {
    if (qq == qq_) {
        Reload();
    }
}

void TStatistics::Reload() {
    const std::int64_t now = Now();
    const std::vector<QString> days = DayKeys(now);
    std::map<QString, const History::DaySummary*> byDay;
    std::vector<History::DaySummary> summaries;
    std::vector<History::RoundRecord> rounds;
    std::string notice;
    // Reading makes no history: without a file the charts stay empty.
    if (std::error_code error; std::filesystem::exists(history_, error)) {
        const std::unique_ptr<History::Store> store = History::Store::Open(history_, notice);
        if (store) {
            const std::string qq = std::to_string(qq_);
            // The history is queried with the account number as decimal text.
            summaries = store->Days(History::DaysBack(now, Days), qq);
            rounds = store->LastRounds(qq, ListedRounds);
        }
    }
    // The label shows the store's notice and is visible only when that notice is non-empty.
    Problem->setText(QString::fromStdString(notice));
    Problem->setVisible(!notice.empty());
    for (const History::DaySummary& summary : summaries) {
        // byDay points into summaries, which stays alive and unchanged until this function
        // returns.
        byDay[QString::fromStdString(summary.day)] = &summary;
    }
    // Every bar is removed before new values are appended, so each set ends up with exactly one
    // value per day key.
    Experience->remove(0, Experience->count());
    Won->remove(0, Won->count());
    Lost->remove(0, Lost->count());
    double most = 0;
    double mostFights = 0;
    for (const QString& day : days) {
        const auto found = byDay.find(day);
        const History::DaySummary* summary = found != byDay.end() ? found->second : nullptr;
        // A day without a summary is drawn as zero.
        const double gained = summary ? static_cast<double>(summary->experience) : 0;
        Experience->append(gained);
        Won->append(summary ? summary->won : 0);
        Lost->append(summary ? summary->lost : 0);
        most = std::max(most, gained);
        // The fight axis is sized by won plus lost, because those two bars stack.
        mostFights = std::max(mostFights, summary ? summary->won + summary->lost : 0.0);
    }
    // The value axes reach a little above the highest bar, at least to 10.
    for (const auto& [name, top] : {std::pair(QStringLiteral("ExperienceChart"), most),
                                    std::pair(QStringLiteral("FightChart"), mostFights)}) {
        if (auto* view = findChild<QChartView*>(name)) {
            for (QAbstractAxis* axis : view->chart()->axes(Qt::Vertical)) {
                if (auto* values = qobject_cast<QValueAxis*>(axis)) {
                    // For example, a highest bar of 250 gives a range up to 275 before
                    // applyNiceNumbers rounds it, and a top of 5 gives 10.
                    values->setRange(0, std::max(10.0, top * 1.1));
                    values->applyNiceNumbers();
                }
            }
        }
    }

    Rounds->clear();
    for (const History::RoundRecord& round : rounds) {
        // A negative stamina or level is shown as a dash.
        QStringList cells = {
            QDateTime::fromSecsSinceEpoch(round.started).toString(QStringLiteral("MM-dd hh:mm")),
            LoginText(round.login),
            ResultText(round.result),
            QString::number(round.experience),
            QString::number(round.won),
            QString::number(round.lost),
            round.stamina < 0 ? QStringLiteral("-") : QString::number(round.stamina),
            round.level < 0 ? QStringLiteral("-") : QString::number(round.level)};
        std::vector<int> failed;
        for (const TaskRow& row : DailyTasks) {
            QString cell;
            for (const History::TaskRecord& task : round.tasks) {
                // Each task column searches the round's tasks by name. If several match, the last
                // one's text wins, and a task with no record gets an empty cell.
                if (task.name == row.name) {
                    cell = TaskText(task);
                    if (task.outcome == "failed") {
                        // The size of cells before the append is the column index this cell will
                        // take.
                        failed.push_back(static_cast<int>(cells.size()));
                    }
                }
            }
            cells.append(cell);
        }
        auto* item = new QTreeWidgetItem(Rounds, cells);
        // Columns 3 to 7 hold the numbers: experience, won, lost, stamina and level.
        for (int column = 3; column < 8; ++column) {
            item->setTextAlignment(column, Qt::AlignRight | Qt::AlignVCenter);
        }
        for (const int column : failed) {
            // Each failed task's cell is drawn in red, by the column index recorded above.
            item->setForeground(column, QColor(0xc8, 0x1e, 0x1e));
        }
    }
}
