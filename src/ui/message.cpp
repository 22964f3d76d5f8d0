#include "message.h"

#include "ui_message.h"

#include "app/manager.h"
#include "ui/chrome.h"
#include "ui/screenfit.h"

#include <QGuiApplication>
#include <QPushButton>
#include <QRect>
#include <QScreen>
#include <QToolButton>

Message::Message(QWidget* parent) : QDialog(parent), ui(std::make_unique<Ui::Message>())
{
    setWindowFlags(Qt::FramelessWindowHint);
    // A payment must not take the keyboard from what the cashier is typing in: an Enter meant
    // for the till would otherwise press "查看明细".
    setAttribute(Qt::WA_ShowWithoutActivating);
    ui->setupUi(this);
    currentId = 0;
    placeAtCorner();
    followPrimaryScreen(this, [this] { placeAtCorner(); });
    connectReactions();
    applyStyleSheet(this, ":/res/qss/message.qss");
}

Message::~Message() = default;

// Placed at start and again only when the screen's free area changes (a popup left at the corner
// of a larger screen would be out of sight); every show in between reuses the point. Only the
// available width and height count, so a taskbar at the left or top shifts the popup by its size
// rather than being stepped over.
// The primary screen's available area is what the desktop widget reports for screen -1.
void Message::placeAtCorner()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QRect available = screen ? screen->availableGeometry() : QRect();
    move(available.width() - rect().width() - 1, available.height() - rect().height() - 1);
}

void Message::connectReactions()
{
    Manager* manager = Manager::instance();
    connect(manager, &Manager::onMessage, this, &Message::showPayment);
    connect(manager, &Manager::onLogout, this, &Message::reset);
    connect(ui->buttonDetail, &QPushButton::clicked, this, &Message::openDetail);
    connect(ui->buttonClose, &QToolButton::clicked, this, &QWidget::hide);
}

void Message::showPayment(int id, const QString& text, const QString& time)
{
    currentId = id;
    ui->labelMsg->setText(text);
    ui->labelTime->setText(time);
    show();
}

void Message::reset()
{
    currentId = 0;
    hide();
}

void Message::openDetail()
{
    Manager::instance()->detail(currentId, true);
    hide();
}
