// The bill item: its summary rich text, its detail rows, and expanding and collapsing across
// two bills of the main window's list.

#include "windowfixture.h"

#include "app/manager.h"
#include "ui/bill.h"
#include "ui/tool.h"

#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QtTest>

#include <memory>

namespace {

// The opening tag the summary puts around each highlighted figure; the expected strings are built
// from it.
const QString red = QStringLiteral("<font style='font-size:14px;color:#F13232;'>");

// Puts one Bill into its own list as an item widget, so that expanding and collapsing can change
// the item's size hint and selection. list must stay declared first: item and bill are built from
// &list, and members are built in declaration order.
struct LoneBill
{
    explicit LoneBill(const BillInfo& info)
        : item(new QListWidgetItem(&list)), bill(new Bill(&list, item, info))
    {
        item->setData(Qt::UserRole, info.id);
        list.setItemWidget(item, bill);
    }
    // Null until the first expansion builds the table.
    QTableWidget* table() const { return child<QTableWidget>(bill, "tableDetail"); }

    QListWidget list;
    QListWidgetItem* item;
    Bill* bill;
};

} // namespace

class TestBill final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void summary_concatenatesNinePieces_data();
    void summary_concatenatesNinePieces();
    void construction_startsCollapsedWithSixHeaders();
    void details_showServerAmountsCentred();
    void details_appendOnEveryFill();
    void showAndHide_setHintSelectionTableAndButton();
    void buttons_expandThroughControllerAndCollapseLocally();
};

void TestBill::summary_concatenatesNinePieces_data()
{
    QTest::addColumn<QString>("createdTime");
    QTest::addColumn<double>("amount");
    QTest::addColumn<QString>("clerk");
    QTest::addColumn<QString>("expected");
    // The fixed middle of the summary for amount 1280.0, 3 items and quantity 12: the amount shows
    // two decimals after ￥.
    const QString tail = QStringLiteral("Kelo货款到账:") + red + QStringLiteral("￥1280.00</font>,出货共 ") +
                         red + QStringLiteral("3</font> 款 ") + red +
                         QStringLiteral("12</font> 双,Kelo取货员:");
    QTest::newRow("example") << QStringLiteral("2018-05-03 10:20:30") << 1280.0 << QStringLiteral("张三")
                             << QStringLiteral("2018-05-03 10:20:30&nbsp;&nbsp;&nbsp;&nbsp;") + tail +
                                    QStringLiteral("张三");
    QTest::newRow("no time") << QString() << 1280.0 << QStringLiteral("张三")
                             << QStringLiteral("&nbsp;&nbsp;&nbsp;&nbsp;") + tail + QStringLiteral("张三");
    // A time of "%1" must come out unchanged, so the pieces are not joined by placeholder
    // substitution, while the clerk's markup is escaped.
    QTest::newRow("markup in a name stays text")
        << QStringLiteral("%1") << 1280.0 << QStringLiteral("<b>x</b>")
        << QStringLiteral("%1&nbsp;&nbsp;&nbsp;&nbsp;") + tail + QStringLiteral("&lt;b&gt;x&lt;/b&gt;");
}

void TestBill::summary_concatenatesNinePieces()
{
    QFETCH(QString, createdTime);
    QFETCH(double, amount);
    QFETCH(QString, clerk);
    QFETCH(QString, expected);
    BillInfo info;
    info.createdTime = createdTime.toStdString();
    info.amount = amount;
    info.broadItemNum = 3;
    info.broadQuantity = 12;
    info.broadClerkName = clerk.toStdString();

    LoneBill lone(info);
    // The label and the static summaryText must agree.
    QCOMPARE(child<QLabel>(lone.bill, "labelTitle")->text(), expected);
    QCOMPARE(Bill::summaryText(info), expected);
}

void TestBill::construction_startsCollapsedWithSixHeaders()
{
    LoneBill lone(makeBill(1));
    QVERIFY(lone.bill->isCollapsed());
    QCOMPARE(child<QPushButton>(lone.bill, "buttonDetail")->text(), QStringLiteral("查看明细"));
    QCOMPARE(lone.bill->size(), QSize(960, 300));
    QCOMPARE(child<QLabel>(lone.bill, "labelTitle")->geometry(), QRect(10, 10, 851, 30));
    QCOMPARE(child<QPushButton>(lone.bill, "buttonDetail")->geometry(), QRect(870, 10, 91, 31));
    // No table is shown while collapsed (it is built on the first expansion).
    QVERIFY(!lone.table() || lone.table()->isHidden());

    // A bill without lines expands to an empty table with its six headers.
    lone.bill->fillDetails({});
    // Expanding after filling nothing still builds the table, which is empty but has its headers.
    lone.bill->showDetail();
    QVERIFY(lone.table());
    QCOMPARE(lone.table()->rowCount(), 0);
    QVERIFY(!lone.table()->isHidden());
    QCOMPARE(lone.table()->geometry(), QRect(10, 50, 951, 241));
    QStringList headers;
    for (int column = 0; column < lone.table()->columnCount(); ++column) {
        headers.append(lone.table()->horizontalHeaderItem(column)->text());
    }
    QCOMPARE(headers, (QStringList{"货号", "颜色", "尺码", "单价", "数量", "金额"}));
    QVERIFY(lone.table()->horizontalHeader()->isVisibleTo(lone.table()));
    QVERIFY(!lone.table()->verticalHeader()->isVisibleTo(lone.table()));
    QCOMPARE(lone.table()->editTriggers(), QAbstractItemView::NoEditTriggers);
    QCOMPARE(lone.table()->selectionBehavior(), QAbstractItemView::SelectRows);
    QCOMPARE(lone.table()->horizontalHeader()->sectionResizeMode(0), QHeaderView::Stretch);
}

void TestBill::details_showServerAmountsCentred()
{
    LoneBill lone(makeBill(1));
    // The amount cell expects ￥100.00 while 59.9 × 2 would be 119.80, so the table must show the
    // given amount, not compute it.
    TakePayInfo line = detailLine("K-01", 59.9, 2, 100.0);
    line.color = "红";
    line.size = "XL";
    lone.bill->fillDetails({line, detailLine("K-02", 0.0, 0, 0.0)});
    lone.bill->showDetail();

    QCOMPARE(lone.table()->rowCount(), 2);
    const QStringList expected{"K-01", "红", "XL", "￥59.90", "2", "￥100.00"};
    for (int column = 0; column < 6; ++column) {
        QTableWidgetItem* cell = lone.table()->item(0, column);
        QCOMPARE(cell->text(), expected.at(column));
        QCOMPARE(cell->textAlignment(), int(Qt::AlignCenter));
    }
    // A zero price still gets the currency sign and two decimals.
    QCOMPARE(lone.table()->item(1, 3)->text(), QStringLiteral("￥0.00"));
}

void TestBill::details_appendOnEveryFill()
{
    LoneBill lone(makeBill(1));
    lone.bill->fillDetails({detailLine("A", 1, 1, 1)});
    lone.bill->showDetail();
    // Rows accumulate across fills before, during and after an expansion, and showing twice adds
    // nothing: A, then B and C, then D.
    lone.bill->fillDetails({detailLine("B", 1, 1, 1), detailLine("C", 1, 1, 1)});
    lone.bill->hideDetail();
    lone.bill->fillDetails({detailLine("D", 1, 1, 1)});
    lone.bill->showDetail();
    lone.bill->showDetail();
    QStringList articles;
    for (int row = 0; row < lone.table()->rowCount(); ++row) {
        articles.append(lone.table()->item(row, 0)->text());
    }
    QCOMPARE(articles, (QStringList{"A", "B", "C", "D"}));
}

void TestBill::showAndHide_setHintSelectionTableAndButton()
{
    LoneBill lone(makeBill(1));
    lone.bill->showDetail();
    // Expanded, the row is 310 high and selected; collapsed, it is 60 high and deselected.
    QCOMPARE(lone.item->sizeHint(), QSize(200, 310));
    QVERIFY(lone.item->isSelected());
    QVERIFY(!lone.table()->isHidden());
    QCOMPARE(child<QPushButton>(lone.bill, "buttonDetail")->text(), QStringLiteral("收起明细"));
    QVERIFY(!lone.bill->isCollapsed());

    lone.bill->hideDetail();
    QCOMPARE(lone.item->sizeHint(), QSize(200, 60));
    QVERIFY(lone.table()->isHidden());
    QVERIFY(!lone.item->isSelected());
    QCOMPARE(child<QPushButton>(lone.bill, "buttonDetail")->text(), QStringLiteral("查看明细"));
    QVERIFY(lone.bill->isCollapsed());
}

void TestBill::buttons_expandThroughControllerAndCollapseLocally()
{
    Tool tool(nullptr);
    tool.show();
    std::vector<BillInfo> bills = makeBills(11, 2, 1);
    Q_EMIT Manager::instance()->onQuery(QStringLiteral("b"), 0, true, bills);
    auto* list = child<QListWidget>(&tool, "listWidgetTool");
    auto billAt = [list](int row) { return qobject_cast<Bill*>(list->itemWidget(list->item(row))); };
    auto button = [&](int row) { return child<QPushButton>(billAt(row), "buttonDetail"); };
    QSignalSpy detail(Manager::instance(), &Manager::onDetail);
    // After the query the first bill starts expanded.
    QVERIFY(!billAt(0)->isCollapsed());

    QTest::mouseClick(button(1), Qt::LeftButton);
    QCOMPARE(detail.count(), 1);
    // Opening row 1 asks the controller once, with (12, false), and shuts row 0, so only one bill
    // is open at a time.
    QCOMPARE(detail.at(0), (QVariantList{12, false}));
    QVERIFY(billAt(0)->isCollapsed());
    QVERIFY(!billAt(1)->isCollapsed());

    // Closing is local: no request goes through the controller and the other bill stays shut.
    QTest::mouseClick(button(1), Qt::LeftButton);
    QCOMPARE(detail.count(), 1);
    QVERIFY(billAt(0)->isCollapsed());
    QVERIFY(billAt(1)->isCollapsed());

    QTest::mouseClick(button(0), Qt::LeftButton);
    // Reopening row 0 goes through the controller again, which makes a second request.
    QCOMPARE(detail.count(), 2);
    QVERIFY(!billAt(0)->isCollapsed());
    QVERIFY(billAt(1)->isCollapsed());
    QCOMPARE(child<QTableWidget>(billAt(0), "tableDetail")->rowCount(), 1);
}

// Creates the application object and runs each private slot in declaration order, each _data slot
// feeding its test.
QTEST_MAIN(TestBill)
#include "tst_bill.moc"
