/*
 * A Bill row shows the rich-text summary of one bill and a button that toggles a detail table.
 * Lines given to fillDetails() are queued and become table rows only while the bill is expanded:
 * on showDetail(), or at once if the bill is already open. detailTable() builds the table and its
 * form on first need. The button on a collapsed bill asks the manager to open it by the id stored
 * in the list item; on an open bill it collapses locally.
 */
#include "ui/bill.h"

#include "ui_bill.h"
#include "ui_billdetail.h"

#include "app/manager.h"

#include <QDebug>
#include <QListWidgetItem>
#include <QTableWidgetItem>

namespace {

// Row heights for the list item: 60 when collapsed, 310 when the table below the summary is shown.
constexpr QSize collapsedHint(200, 60);
constexpr QSize expandedHint(200, 310);

QString money(double amount)
{
    // Always two decimals: 12.5 becomes "12.50".
    return QString::asprintf("%.2f", amount);
}

// Server texts go into rich text; escaping keeps a stray "<" from turning into markup.
QString serverText(const std::string& utf8)
{
    return QString::fromStdString(utf8).toHtmlEscaped();
}

QTableWidgetItem* centredCell(const QString& text)
{
    auto* cell = new QTableWidgetItem(text);
    cell->setTextAlignment(Qt::AlignCenter);
    return cell;
}

} // namespace

Bill::Bill(QWidget* parent, QListWidgetItem* listItem, const BillInfo& bill)
    : QWidget(parent), ui(std::make_unique<Ui::Bill>()), item(listItem)
{
    ui->setupUi(this);
    collapsed = true;
    ui->labelTitle->setText(summaryText(bill));
    connect(ui->buttonDetail, &QPushButton::clicked, this, [this] { onButtonDetail(); });
}

Bill::~Bill() = default;

QString Bill::summaryText(const BillInfo& bill)
{
    const QString redNumber = QStringLiteral("<font style='font-size:14px;color:#F13232;'>%1</font>");
    // The nine pieces, one per placeholder, are filled in a single arg() call, so text taken from
    // the server is never scanned for further %n markers.
    return QStringLiteral("%1%2%3%4%5%6%7%8%9")
        .arg(
            QStringLiteral("%1&nbsp;&nbsp;&nbsp;&nbsp;").arg(serverText(bill.createdTime)),
            QStringLiteral("Kelo货款到账:"),
            QStringLiteral("<font style='font-size:14px;color:#F13232;'>￥%1</font>").arg(money(bill.amount)),
            QStringLiteral(",出货共 "), redNumber.arg(bill.broadItemNum), QStringLiteral(" 款 "),
            redNumber.arg(bill.broadQuantity), QStringLiteral(" 双,Kelo取货员:"),
            QStringLiteral("%1").arg(serverText(bill.broadClerkName)));
}

void Bill::fillDetails(const std::vector<TakePayInfo>& lines)
{
    pendingLines.insert(pendingLines.end(), lines.begin(), lines.end());
    // A collapsed bill keeps the lines queued; an open one shows them at once.
    if (!collapsed) {
        appendPendingRows();
    }
}

QTableWidget* Bill::detailTable()
{
    if (!table) {
        table = new QTableWidget(this);
        detailUi = std::make_unique<Ui::BillDetail>();
        detailUi->setupUi(table);
        // A form's own geometry gives only its size; the place is the one inside the bill.
        table->move(10, 50);
        table->hide();
        table->setSelectionBehavior(QAbstractItemView::SelectRows);
        table->setEditTriggers(QAbstractItemView::NoEditTriggers);
        table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    }
    return table;
}

void Bill::appendPendingRows()
{
    QTableWidget* detail = detailTable();
    for (const TakePayInfo& line : pendingLines) {
        const int row = detail->rowCount();
        detail->setRowCount(row + 1);
        detail->setItem(row, 0, centredCell(QString::fromStdString(line.artNo)));
        detail->setItem(row, 1, centredCell(QString::fromStdString(line.color)));
        detail->setItem(row, 2, centredCell(QString::fromStdString(line.size)));
        detail->setItem(row, 3, centredCell(QStringLiteral("￥%1").arg(money(line.price))));
        detail->setItem(row, 4, centredCell(QString::number(line.quantity)));
        detail->setItem(row, 5, centredCell(QStringLiteral("￥%1").arg(money(line.amount))));
    }
    pendingLines.clear();
    // The queue is emptied so that the next expansion does not append the same rows again.
    pendingLines.shrink_to_fit();
}

void Bill::showDetail()
{
    // Queued rows are appended before the table is shown, so it appears already filled.
    appendPendingRows();
    item->setSizeHint(expandedHint);
    item->setSelected(true);
    detailTable()->show();
    ui->buttonDetail->setText(QStringLiteral("收起明细"));
    collapsed = false;
}

void Bill::hideDetail()
{
    item->setSizeHint(collapsedHint);
    item->setSelected(false);
    if (table) {
        table->hide();
    }
    ui->buttonDetail->setText(QStringLiteral("查看明细"));
    collapsed = true;
}

void Bill::onButtonDetail()
{
    if (collapsed) {
        qDebug() << "bill opened by the cashier:" << item->data(Qt::UserRole).toInt();
        // Opening is left to the manager, with the bill's id taken from the list item; this widget
        // does not expand itself here.
        Manager::instance()->detail(item->data(Qt::UserRole).toInt(), false);
    } else {
        hideDetail();
    }
}
