#pragma once

#include "ui/draggable.h"

#include <QDialog>

#include <memory>

namespace Ui {
class Confirm;
}

// Asks before quitting, since announcements stop with the program. Run modally with exec():
// Accepted by "确认", Rejected by "取消" or the close button.
class Confirm final : public Draggable<QDialog>
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Confirm)

public:
    explicit Confirm(QWidget* parent = nullptr);
    ~Confirm() override;

private:
    std::unique_ptr<Ui::Confirm> ui;
};
