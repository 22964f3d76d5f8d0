#include "ui/billlist.h"

#include <QScopedValueRollback>
#include <QStyledItemDelegate>

#include <optional>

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
