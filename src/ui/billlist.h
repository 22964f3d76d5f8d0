#pragma once

#include <QListWidget>

#include <functional>

// The main window's list of bills, one widget per row. Rows go in a page at a time and the list
// lays itself out once per page, and the row widgets are placed without asking the style sheet
// again for each of them: both walks cover every row, so a long list would otherwise make each
// new page slower than the last.
class BillList final : public QListWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(BillList)

public:
    explicit BillList(QWidget* parent = nullptr);
    ~BillList() override;

    // Inserts `count` rows before `row`; `fill` gives each new row (and its offset among them) its
    // data and widget. The rows are placed together, once, before this returns (while the list is
    // shown).
    void insertFilledRows(int row, int count, const std::function<void(QListWidgetItem*, int)>& fill);

protected:
    void updateEditorGeometries() override;

private:
    bool inserting = false;
};
