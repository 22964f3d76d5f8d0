// The tray icon of the logged-in session: set up at the first login, shown again at later ones,
// hidden at logout (see Manager::logout). Every command becomes a controller signal; the tray
// never touches a window itself.
#include "manager.h"

#include "app/feedwatch.h"
#include "voice/voice.h"

#include <QAction>
#include <QApplication>
#include <QDebug>
#include <QDesktopWidget>
#include <QIcon>
#include <QMenu>
#include <QStringList>
#include <QSystemTrayIcon>

namespace {

constexpr int balloonMs = 10000;

// The context menu lives on the desktop widget so that it outlasts every window.
QMenu* buildTrayMenu(QAction* minimise, QAction* restore, QAction* quit)
{
    auto* menu = new QMenu(QApplication::desktop());
    menu->addAction(minimise);
    menu->addAction(restore);
    menu->addSeparator();
    menu->addAction(quit);
    return menu;
}

// The toolkit takes the desktop parent as a choice of screen only, so nothing owns the menu; and
// no widget may outlive the application object, whose children (the controller, hence the icon)
// go only after the window system is closed. The desktop widget is destroyed first thing in the
// application's teardown: the icon's window and the menu go with it, while widgets still can.
void releaseWithDesktop(QSystemTrayIcon* icon, QMenu* menu)
{
    QObject::connect(QApplication::desktop(), &QObject::destroyed, icon, [icon, menu] {
        icon->hide();
        delete menu;
    });
}

} // namespace

void Manager::showTray()
{
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        return;
    }
    // A later login reuses everything: no second balloon, no second set of menu entries.
    if (trayIcon) {
        trayIcon->setVisible(true);
        return;
    }

    auto* minimise = new QAction(QStringLiteral("最小化(&N)"), this);
    auto* restore = new QAction(QStringLiteral("还 原(&R)"), this);
    auto* quit = new QAction(QStringLiteral("退出(&Q)"), this);
    connect(minimise, &QAction::triggered, this, [this] { Q_EMIT onToolHide(); });
    connect(restore, &QAction::triggered, this, [this] { Q_EMIT onToolShow(); });
    connect(quit, &QAction::triggered, this, [this] { Q_EMIT onConfirm(); });
    QMenu* menu = buildTrayMenu(minimise, restore, quit);

    trayIcon = new QSystemTrayIcon(this);
    connect(Voice::instance(), &Voice::problemChanged, this, &Manager::refreshTray);
    refreshTray();
    trayIcon->setContextMenu(menu);
    trayIcon->setVisible(true);
    // After setVisible: the toolkit drops a balloon asked for while the icon is still hidden.
    showTrayMessage();
    connect(trayIcon, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) { onTrayActivated(static_cast<int>(reason)); });
    releaseWithDesktop(trayIcon, menu);
}

QString Manager::trayToolTip(const QString& alarm, const QString& speechProblem)
{
    QStringList lines;
    for (const QString& line : {alarm, speechProblem}) {
        if (!line.isEmpty()) {
            lines << line;
        }
    }
    return lines.isEmpty() ? QStringLiteral("Kelo收款小工具 V1.0") : lines.join(QLatin1Char('\n'));
}

// The icon turns to the warning sign for an outage; the tool tip names every trouble at once.
void Manager::refreshTray()
{
    const QString alarm = watch->alarmed() ? FeedWatch::alarmText(watch->failingSince()) : QString();
    const QString speech = Voice::instance()->problem();
    const QString tip = trayToolTip(alarm, speech.isEmpty() ? QString() : Voice::problemText(speech));
    qDebug().noquote() << "tray:" << (watch->alarmed() ? "warning" : "normal") << "-"
                       << QString(tip).replace(QLatin1Char('\n'), QLatin1String(" | "));
    if (!trayIcon) {
        return;
    }
    trayIcon->setIcon(QIcon(watch->alarmed() ? QStringLiteral(":/res/img/warning.png")
                                             : QStringLiteral(":/res/img/app.png")));
    trayIcon->setToolTip(tip);
}

void Manager::onTrayActivated(int reason)
{
    switch (reason) {
    case QSystemTrayIcon::DoubleClick:
    case QSystemTrayIcon::Trigger:
        Q_EMIT onToolShow();
        break;
    case QSystemTrayIcon::MiddleClick:
        showTrayMessage();
        break;
    default:
        // Unknown reasons and context requests: the toolkit opens the menu by itself.
        break;
    }
}

void Manager::showTrayMessage()
{
    if (trayIcon) {
        trayIcon->showMessage(QStringLiteral("SystemTrayIcon"), QStringLiteral("Hi,This is my trayIcon"),
                              QSystemTrayIcon::Information, balloonMs);
    }
}
