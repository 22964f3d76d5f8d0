#include "ui/billlist.h"

#include "ui/bill.h"

#include <QDebug>
#include <QLabel>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QStyledItemDelegate>

#include <optional>
#include <utility>

namespace {

// Places each row widget where the stock delegate would. The rows carry no text, icon or check
// mark, so the style's text rectangle is the row less the item margins of the style sheet, the
// same for every row: they are read once instead of at every layout pass for every row.
class RowWidgetDelegate final : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const override
    {
        if (!margins) {
            QStyledItemDelegate::updateEditorGeometry(editor, option, index);
            const QRect placed = editor->geometry();
            const QRect row = option.rect;
            margins = QMargins(placed.left() - row.left(), placed.top() - row.top(),
                               row.right() - placed.right(), row.bottom() - placed.bottom());
            return;
        }
        editor->setGeometry(option.rect.marginsRemoved(*margins));
    }

private:
    mutable std::optional<QMargins> margins;
};

} // namespace

BillList::BillList(QWidget* parent) : QListWidget(parent)
{
    setItemDelegate(new RowWidgetDelegate(this));
}

BillList::~BillList() = default;

BillMerge::Shown BillList::shown() const
{
    BillMerge::Shown rows;
    for (int row = 0; row < count(); ++row) {
        const auto* bill = qobject_cast<const Bill*>(itemWidget(item(row)));
        if (!bill) {
            rows.placeholder = true;
            continue;
        }
        const int id = item(row)->data(Qt::UserRole).toInt();
        rows.ids.push_back(id);
        if (!bill->isCollapsed()) {
            rows.open = id;
        }
    }
    return rows;
}

void BillList::showFirstPage(const std::vector<BillInfo>& page, bool lastPage, int pagesLoaded, int pageSize)
{
    apply(merge.firstPage(shown(), page, lastPage, pagesLoaded), pagesLoaded * pageSize);
}

void BillList::showNextPage(const std::vector<BillInfo>& page, bool lastPage)
{
    apply(merge.nextPage(shown(), page, lastPage), 0);
}

void BillList::startAfresh()
{
    merge.startAfresh();
}

void BillList::leaveDay()
{
    merge.leave();
    Q_EMIT moreToLoad(false);
}

void BillList::clearBills()
{
    clear();
    leaveDay();
}

void BillList::apply(const BillMerge::Change& change, int loadedRows)
{
    Q_EMIT moreToLoad(merge.moreToLoad());
    switch (change.step) {
    case BillMerge::Step::Keep:
        break;
    case BillMerge::Step::PutOnTop:
        insertOnTop(change.bills);
        dropRowsOutOfSight(loadedRows);
        qDebug() << "list refreshed:" << change.bills.size() << "new on top," << count() << "rows";
        break;
    case BillMerge::Step::Append:
        insertBills(count(), change.bills);
        break;
    case BillMerge::Step::Rebuild:
        rebuild(change);
        break;
    }
}

void BillList::rebuild(const BillMerge::Change& change)
{
    clear();
    if (change.restarted) {
        Q_EMIT restarted();
    }
    if (change.bills.empty()) {
        addPlaceholder();
        return;
    }
    insertBills(0, change.bills);
    if (change.open) {
        Q_EMIT openRequested(*change.open);
    }
}

// New rows go in above the first one; unless the list was at its top, it scrolls by as much as
// they take, so that the rows on screen stay where they were.
void BillList::insertOnTop(const std::vector<BillInfo>& bills)
{
    QScrollBar* bar = verticalScrollBar();
    const bool atTop = bar->value() == bar->minimum();
    QListWidgetItem* anchor = itemAt(0, 0);
    const int anchorTop = anchor ? visualItemRect(anchor).top() : 0;
    insertBills(0, bills);
    if (atTop || !anchor) {
        return;
    }
    doItemsLayout();
    if (verticalScrollMode() == QAbstractItemView::ScrollPerItem) {
        bar->setValue(bar->value() + static_cast<int>(bills.size()));
    } else {
        bar->setValue(bar->value() + visualItemRect(anchor).top() - anchorTop);
    }
}

// The pages "加载更多" has brought stay whole, and so do the rows in view.
void BillList::dropRowsOutOfSight(int loadedRows)
{
    const QRect view = viewport()->rect();
    const int keep = BillMerge::rowsToKeep(
        count(), loadedRows, [&](int row) { return visualItemRect(item(row)).intersects(view); });
    if (keep < count()) {
        model()->removeRows(keep, count() - keep);
    }
}

// One item per bill, each collapsed with its Bill widget, a page in one insertion.
void BillList::insertBills(int first, const std::vector<BillInfo>& bills)
{
    insertFilledRows(first, static_cast<int>(bills.size()), [&](QListWidgetItem* item, int offset) {
        const BillInfo& bill = bills[static_cast<size_t>(offset)];
        item->setSizeHint(QSize(200, 60));
        item->setData(Qt::UserRole, bill.id);
        // Made inside the viewport, where the item widget ends up anyway, and styled before it
        // is shown there: it is then polished once instead of on every move.
        auto* widget = new Bill(viewport(), item, bill);
        widget->setStyleSheet(rowStyleSheet);
        setItemWidget(item, widget);
        widget->fillDetails(bill.broadTakePays);
    });
}

void BillList::addPlaceholder()
{
    auto* item = new QListWidgetItem(this);
    item->setSizeHint(QSize(200, 100));
    item->setData(Qt::UserRole, 0);
    auto* widget = new QWidget(this);
    widget->setMinimumSize(1000, 100);
    auto* label = new QLabel(QStringLiteral("空空如也，换个日期试试"), widget);
    label->setObjectName(QStringLiteral("labelEmpty"));
    label->setMinimumSize(1000, 100);
    label->setAlignment(Qt::AlignCenter);
    setItemWidget(item, widget);
    widget->setStyleSheet(rowStyleSheet);
}

bool BillList::openBill(int id)
{
    std::vector<std::pair<QListWidgetItem*, Bill*>> bills;
    bills.reserve(static_cast<size_t>(count()));
    bool found = false;
    for (int row = 0; row < count(); ++row) {
        QListWidgetItem* each = item(row);
        if (auto* bill = qobject_cast<Bill*>(itemWidget(each))) {
            bills.emplace_back(each, bill);
            found = found || each->data(Qt::UserRole).toInt() == id;
        }
    }
    if (!found) {
        return false;
    }
    QListWidgetItem* target = nullptr;
    for (const auto& [each, bill] : bills) {
        if (each->data(Qt::UserRole).toInt() == id) {
            bill->showDetail();
            target = each;
        } else {
            bill->hideDetail();
        }
    }
    scrollToItem(target, QAbstractItemView::EnsureVisible);
    qDebug() << "bill shown:" << id;
    return true;
}

void BillList::insertFilledRows(int row, int count, const std::function<void(QListWidgetItem*, int)>& fill)
{
    if (count <= 0) {
        return;
    }
    {
        // The view would lay out every row at the insertion, and then again for the new widgets.
        const QScopedValueRollback<bool> quiet(inserting, true);
        model()->insertRows(row, count);
        for (int i = 0; i < count; ++i) {
            fill(item(row + i), i);
        }
    }
    if (isVisible()) {
        executeDelayedItemsLayout();
    }
}

void BillList::updateEditorGeometries()
{
    if (!inserting) {
        QListWidget::updateEditorGeometries();
    }
}
