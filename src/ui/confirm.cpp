/*
 * Builds the frameless quit-confirmation dialog: the close button and 取消 both reject it, 确认
 * accepts it, and the style sheet is applied last, after setupUi has made every child.
 */
#include "ui/confirm.h"

#include "ui_confirm.h"

#include "ui/chrome.h"

Confirm::Confirm(QWidget* parent) : Draggable<QDialog>(parent), ui(std::make_unique<Ui::Confirm>())
{
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    ui->setupUi(this);

    connect(ui->buttonClose, &QToolButton::clicked, this, &QDialog::reject);
    connect(ui->buttonCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(ui->buttonConfirm, &QPushButton::clicked, this, &QDialog::accept);

    applyStyleSheet(this, ":/res/qss/confirm.qss");
}

Confirm::~Confirm() = default;
