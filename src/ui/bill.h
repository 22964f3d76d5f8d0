#pragma once

#include "core/common.h"

#include <QWidget>

#include <memory>
#include <vector>

class QListWidgetItem;

class QTableWidget;

namespace Ui {
class Bill;
class BillDetail;
} // namespace Ui

// One bill of the main window's list: a summary line and a detail table shown on expansion.
// Opening goes through the controller (Manager::detail) so that the list closes the others;
// closing is local.
class Bill final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Bill)

public:
    Bill(QWidget* parent, QListWidgetItem* item, const BillInfo& bill);
    ~Bill() override;

    void fillDetails(const std::vector<TakePayInfo>& lines);
    void showDetail();
    void hideDetail();
    bool isCollapsed() const { return collapsed; }

    // The summary rich text of one bill, as the label shows it.
    static QString summaryText(const BillInfo& bill);

private:
    void onButtonDetail();
    QTableWidget* detailTable();
    void appendPendingRows();

    std::unique_ptr<Ui::Bill> ui;
    // The detail table (tableDetail) is built on the first expansion: a long list of collapsed
    // bills then costs a label and a button each instead of a whole table.
    std::unique_ptr<Ui::BillDetail> detailUi;
    QTableWidget* table = nullptr;
    QListWidgetItem* item;
    bool collapsed = true;
    // Detail lines not yet in the table, appended on the next expansion.
    std::vector<TakePayInfo> pendingLines;
};
