// SPDX-License-Identifier: GPL-3.0-or-later
// The virtual list view: it asks for the rows on screen only, whatever the row count, and keeps
// its columns when the row count changes.
#include "app/VirtualList.h"

#include <QHeaderView>
#include <QScrollBar>
#include <QtTest/QtTest>

#include <set>

using namespace Qt::Literals::StringLiterals;

class VirtualListTest : public QObject {
    Q_OBJECT

private slots:
    void onlyRowsOnScreenAreAskedFor();
    void columnsAndSelectionSurviveANewRowCount();
    void newRowsOnTopKeepWhatTheViewShows();
};

namespace {

struct CountingList {
    CountingList() {
        model = new VirtualListModel(
            {{u"A"_s, 40, Qt::AlignLeft}, {u"B"_s, 0, Qt::AlignLeft}},
            [this](int row, ListItem& item) {
                asked.insert(row);
                item.Caption = QString::number(row);
                item.SubItems = {u"row"_s};
            },
            nullptr, &view);
        view.SetModel(model);
        view.resize(200, 111);
        view.show();
    }
    QWidget parent;
    VirtualListView view{nullptr};
    VirtualListModel* model;
    std::set<int> asked;
};

} // namespace

void VirtualListTest::onlyRowsOnScreenAreAskedFor() {
    CountingList list;
    QVERIFY(QTest::qWaitForWindowExposed(&list.view));
    list.model->SetRowCount(1000000);
    list.asked.clear();
    list.view.grab();
    const int visible = list.view.VisibleRowCount();
    QVERIFY(visible > 1 && visible < 10);
    QVERIFY(!list.asked.empty());
    QVERIFY2(*list.asked.rbegin() < visible, qPrintable(QString::number(*list.asked.rbegin())));

    // Scrolled to the end, the last rows are asked for and nothing in between.
    list.view.verticalScrollBar()->setValue(list.view.verticalScrollBar()->maximum());
    list.asked.clear();
    list.view.grab();
    QCOMPARE(*list.asked.rbegin(), 999999);
    QVERIFY(*list.asked.begin() >= 999999 - visible);
}

void VirtualListTest::columnsAndSelectionSurviveANewRowCount() {
    CountingList list;
    QVERIFY(QTest::qWaitForWindowExposed(&list.view));
    list.model->SetRowCount(10);
    QTest::mouseClick(list.view.viewport(), Qt::LeftButton, {},
                      QPoint(5, list.view.RowHeight() * 2 + 1));
    QCOMPARE(list.view.SelectedRow(), 2);
    QTest::keyClick(&list.view, Qt::Key_Down);
    QCOMPARE(list.view.SelectedRow(), 3);

    list.model->SetRowCount(20);
    QCOMPARE(list.view.Header()->sectionSize(0), 40);
    QCOMPARE(list.view.Header()->sectionSize(1), list.view.viewport()->width() - 40);
    QCOMPARE(list.view.SelectedRow(), 3);
    // A row that is gone is no longer selected.
    list.model->SetRowCount(3);
    QCOMPARE(list.view.SelectedRow(), -1);
}

void VirtualListTest::newRowsOnTopKeepWhatTheViewShows() {
    CountingList list;
    list.view.SetNewRowsOnTop(true);
    QVERIFY(QTest::qWaitForWindowExposed(&list.view));
    QScrollBar* bar = list.view.verticalScrollBar();
    list.model->SetRowCount(30);

    // At the top, the view stays there as rows arrive: the newest is the one on screen.
    list.model->SetRowCount(35);
    QCOMPARE(list.view.TopRow(), 0);

    // Scrolled down, with a row selected: both stay with the rows they were on.
    bar->setValue(10);
    list.view.SelectRow(12);
    list.model->SetRowCount(38);
    QCOMPARE(list.view.TopRow(), 13);
    QCOMPARE(list.view.SelectedRow(), 15);

    // Fewer rows are no growth: nothing moves but what no longer fits.
    list.model->SetRowCount(14);
    QCOMPARE(list.view.SelectedRow(), -1);
    QCOMPARE(list.view.TopRow(), bar->maximum());
    list.model->SetRowCount(0);
    list.model->SetRowCount(5);
    QCOMPARE(list.view.TopRow(), 0);
}

QTEST_MAIN(VirtualListTest)
#include "VirtualListTest.moc"
