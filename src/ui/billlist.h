#pragma once

#include "app/billmerge.h"
#include "core/common.h"

#include <QListWidget>
#include <QString>

#include <functional>
#include <vector>

// The main window's list of bills, one widget per row: the chosen day's first page, refreshed in
// place by the polls, and the pages of "加载更多" below it (what goes where is `BillMerge`'s).
// Rows go in a page at a time and the list lays itself out once per page, and the row widgets are
// placed without asking the style sheet again for each of them: both walks cover every row, so a
// long list would otherwise make each new page slower than the last.
class BillList final : public QListWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(BillList)

public:
    explicit BillList(QWidget* parent = nullptr);
    ~BillList() override;

    // The style sheet of every row widget.
    void setRowStyleSheet(const QString& sheet) { rowStyleSheet = sheet; }

    // The first page of the day shown, `pagesLoaded` pages of `pageSize` bills counted loaded.
    void showFirstPage(const std::vector<BillInfo>& page, bool lastPage, int pagesLoaded, int pageSize);
    // A page of "加载更多".
    void showNextPage(const std::vector<BillInfo>& page, bool lastPage);
    // The next first page rebuilds the list and opens its first bill.
    void startAfresh();
    // Another day was picked: the rows stay until its first page, "加载更多" goes at once.
    void leaveDay();
    // A log-out: every row goes too.
    void clearBills();
    // Opens the bills carrying `id` and closes the others; false, changing nothing, when no bill
    // carries it (the placeholder's 0, another day, a page not loaded).
    bool openBill(int id);

    // Inserts `count` rows before `row`; `fill` gives each new row (and its offset among them) its
    // data and widget. The rows are placed together, once, before this returns (while the list is
    // shown).
    void insertFilledRows(int row, int count, const std::function<void(QListWidgetItem*, int)>& fill);

Q_SIGNALS:
    // Whether "加载更多" has something to bring; after every page and when the day is left.
    void moreToLoad(bool more);
    // A rebuilt list dropped the pages loaded below the first.
    void restarted();
    // A rebuilt list opens this bill (through the controller, which tells every window).
    void openRequested(int id);

protected:
    void updateEditorGeometries() override;

private:
    BillMerge::Shown shown() const;
    void apply(const BillMerge::Change& change, int loadedRows);
    void rebuild(const BillMerge::Change& change);
    void insertOnTop(const std::vector<BillInfo>& bills);
    void dropRowsOutOfSight(int loadedRows);
    void insertBills(int first, const std::vector<BillInfo>& bills);
    void addPlaceholder();

    BillMerge merge;
    QString rowStyleSheet;
    bool inserting = false;
};
