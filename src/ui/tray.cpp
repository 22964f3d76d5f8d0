#include "ui/tray.h"

#include "app/daytally.h"
#include "app/feedwatch.h"
#include "app/shophours.h"
#include "voice/voice.h"

#include <QAction>
#include <QApplication>
#include <QDebug>
#include <QDesktopWidget>
#include <QIcon>
#include <QMenu>
#include <QStringList>
#include <QSystemTrayIcon>
#include <QTimer>

namespace {

constexpr int balloonMs = 10000;

// The context menu lives on the desktop widget so that it outlasts every window.
QMenu* buildTrayMenu(QAction* minimise, QAction* restore, QAction* replay, QAction* summary, QAction* quit)
{
    auto* menu = new QMenu(QApplication::desktop());
    menu->addAction(minimise);
    menu->addAction(restore);
    menu->addAction(replay);
    menu->addSeparator();
    menu->addAction(summary);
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

// Only a session has a main window to show (Manager::showTool): while the icon stays up for its
// farewell balloon, the window it would bring back is empty and the login dialog is the one that
// counts.
void restoreMainWindow(Manager* manager)
{
    if (manager) {
        manager->showTool();
    }
}

} // namespace

Tray::Tray(Manager* m) : manager(m)
{
    farewellConnection = QObject::connect(m, &Manager::onSessionEnded, m,
                                          [this](const QString& message) { farewell(message); });
}

Tray::~Tray()
{
    QObject::disconnect(farewellConnection);
}

void Tray::install(Manager* manager)
{
    manager->setTray(std::make_unique<Tray>(manager));
}

QSystemTrayIcon* Tray::icon() const
{
    return trayIcon;
}

void Tray::show()
{
    if (!QSystemTrayIcon::isSystemTrayAvailable() || !manager) {
        return;
    }
    // A later login reuses everything: no second balloon, no second set of menu entries.
    if (trayIcon) {
        trayIcon->setVisible(true);
        return;
    }
    setUp();
}

void Tray::hide()
{
    if (trayIcon) {
        trayIcon->hide();
    }
}

void Tray::setUp()
{
    Manager* m = manager;
    auto* minimise = new QAction(QStringLiteral("最小化(&N)"), m);
    auto* restore = new QAction(QStringLiteral("还 原(&R)"), m);
    auto* replay = new QAction(QStringLiteral("重播(&P)"), m);
    auto* summary = new QAction(QStringLiteral("播报今日汇总"), m);
    auto* quit = new QAction(QStringLiteral("退出(&Q)"), m);
    replay->setEnabled(m->canReplay());
    QObject::connect(replay, &QAction::triggered, m, [m] { m->replay(); });
    QObject::connect(m, &Manager::onReplayable, replay, &QAction::setEnabled);
    QObject::connect(summary, &QAction::triggered, m, [m] { m->sayDaySummary(); });
    QObject::connect(minimise, &QAction::triggered, m, [m] { m->hideTool(); });
    QObject::connect(restore, &QAction::triggered, m, [m] { restoreMainWindow(m); });
    QObject::connect(quit, &QAction::triggered, m, [m] { m->confirm(); });
    QMenu* menu = buildTrayMenu(minimise, restore, replay, summary, quit);

    trayIcon = new QSystemTrayIcon(m);
    refresh();
    // The icon is the context: these reactions go with it.
    QObject::connect(m->feedWatch(), &FeedWatch::alarmRaised, trayIcon, [this] { refresh(); });
    QObject::connect(m->feedWatch(), &FeedWatch::alarmCleared, trayIcon, [this] { refresh(); });
    QObject::connect(Voice::instance(), &Voice::problemChanged, trayIcon, [this] { refresh(); });
    QObject::connect(m->todayTally(), &DayTally::changed, trayIcon, [this] { refresh(); });
    QObject::connect(m->shopHours(), &ShopHours::changed, trayIcon, [this] { refresh(); });
    trayIcon->setContextMenu(menu);
    trayIcon->setVisible(true);
    // After setVisible: the toolkit drops a balloon asked for while the icon is still hidden.
    showBalloon();
    // The icon is the context: the reaction goes with it, and this object outlives it.
    QObject::connect(
        trayIcon, &QSystemTrayIcon::activated, trayIcon,
        [this](QSystemTrayIcon::ActivationReason reason) { activated(static_cast<int>(reason)); });
    releaseWithDesktop(trayIcon, menu);
}

QString Tray::toolTip(const QString& alarm, const QString& speechProblem, const QString& closed)
{
    QStringList lines;
    for (const QString& line : {closed, alarm, speechProblem}) {
        if (!line.isEmpty()) {
            lines << line;
        }
    }
    return lines.isEmpty() ? QStringLiteral("Kelo收款小工具 V1.0") : lines.join(QLatin1Char('\n'));
}

// The icon turns to the warning sign for an outage; the tool tip names every trouble at once.
void Tray::refresh()
{
    if (!manager || !trayIcon) {
        return;
    }
    const FeedWatch* watch = manager->feedWatch();
    const QString alarm = watch->alarmed() ? FeedWatch::alarmText(watch->failingSince()) : QString();
    const QString speech = Voice::instance()->problem();
    QString tip = toolTip(alarm, speech.isEmpty() ? QString() : Voice::problemText(speech),
                          manager->shopHours()->closedNotice());
    const QString tally = manager->todayTally()->text(manager->now().date());
    if (!tally.isEmpty()) {
        tip += QLatin1Char('\n') + tally;
    }
    qDebug().noquote() << "tray:" << (watch->alarmed() ? "warning" : "normal") << "-"
                       << QString(tip).replace(QLatin1Char('\n'), QLatin1String(" | "));
    trayIcon->setIcon(QIcon(watch->alarmed() ? QStringLiteral(":/res/img/warning.png")
                                             : QStringLiteral(":/res/img/app.png")));
    trayIcon->setToolTip(tip);
}

void Tray::activated(int reason)
{
    switch (reason) {
    case QSystemTrayIcon::DoubleClick:
    case QSystemTrayIcon::Trigger:
        restoreMainWindow(manager);
        break;
    case QSystemTrayIcon::MiddleClick:
        showBalloon();
        break;
    default:
        // Unknown reasons and context requests: the toolkit opens the menu by itself.
        break;
    }
}

// The session ended while the cashier may be away from the window: say so in a balloon. The icon
// stays up for as long as the balloon shows, then goes as at any logout unless a new session
// has taken it over by then.
void Tray::farewell(const QString& message)
{
    if (!trayIcon) {
        return;
    }
    trayIcon->showMessage(QStringLiteral("Pim收款小工具"), message, QSystemTrayIcon::Warning, balloonMs);
    QTimer::singleShot(balloonMs, trayIcon, [icon = trayIcon, m = manager] {
        if (icon && (!m || !m->sessionOpen())) {
            icon->hide();
        }
    });
}

void Tray::showBalloon()
{
    if (trayIcon) {
        trayIcon->showMessage(QStringLiteral("SystemTrayIcon"), QStringLiteral("Hi,This is my trayIcon"),
                              QSystemTrayIcon::Information, balloonMs);
    }
}
