#pragma once

#include <QDialog>
#include <QString>

#include <memory>

namespace Ui {
class Message;
}

// The payment popup in the bottom-right corner. Built once at start-up, then only shown and
// hidden in reaction to the controller; it answers through the controller, never to a window.
class Message final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Message)

public:
    explicit Message(QWidget* parent = nullptr);
    ~Message() override;

    // The id of the payment on show; 0 before the first one and after a logout.
    int shownId() const { return currentId; }

private:
    void placeAtCorner();
    void connectReactions();
    void showPayment(int id, const QString& text, const QString& time);
    void reset();
    void openDetail();

    std::unique_ptr<Ui::Message> ui;
    int currentId = 0;
};
