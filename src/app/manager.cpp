#include "manager.h"

#include "app/autologin.h"
#include "app/billlookup.h"
#include "app/feedwatch.h"
#include "app/sessionrenewal.h"
#include "app/shophours.h"
#include "core/config.h"
#include "core/messagehandler.h"
#include "core/singleton.h"
#include "core/textfile.h"

#include <QCoreApplication>
#include <QDebug>
#include <QMutex>
#include <QMutexLocker>
#include <QTimer>

#include <cstdlib>

Manager* Manager::instance()
{
    static LazySingleton<Manager> single;
    return single.get([] { return new Manager(QCoreApplication::instance()); });
}

Manager::Manager(QObject* parent)
    : QObject(parent), date(QDate::currentDate()), renewal(new SessionRenewal(this)),
      lookup(new BillLookup(this))
{
    watchFeed();
    buildTallies();
    watchHours();
    unattended = new AutoLogin(
        watch, [this](std::shared_ptr<UserInfo> session) { login(std::move(session)); },
        [this] { return BusinessHours::configured().isOpen(now().time()); }, this);
}

Manager::~Manager()
{
    broads.clear();
    user.reset();
}

void Manager::setClock(Clock c)
{
    clock = std::move(c);
    date = now().date();
}

void Manager::setElapsedClock(std::function<qint64()> elapsed)
{
    watch->setElapsedClock(std::move(elapsed));
}

void Manager::setTray(std::unique_ptr<TrayView> view)
{
    tray = std::move(view);
}

void Manager::showTray()
{
    if (tray) {
        tray->show();
    }
}

void Manager::setExitFunction(ExitFunction exit)
{
    exitFunction = std::move(exit);
}

QDateTime Manager::now() const
{
    return clock ? clock() : QDateTime::currentDateTime();
}

void Manager::init()
{
    static QMutex mutex;
    QMutexLocker lock(&mutex);
    // Through the application's property: the controller links no widgets, and a core
    // application (tests without windows) simply keeps the text.
    QCoreApplication::instance()->setProperty(
        "styleSheet", QString::fromUtf8(loadTextFile(":/res/qss/app.qss").constData()));
    qInstallMessageHandler(messageHandler);
}

void Manager::loginEnter()
{
    Q_EMIT onLoginEnter();
    unattended->start();
}

void Manager::login(std::shared_ptr<UserInfo> session)
{
    Q_EMIT onLoginHide();
    user = std::move(session);
    ++generation;
    seenPayments.clear();
    feedInFlight = false;
    ending = false;
    renewal->cancel();
    unattended->cancel();
    requeryAfterRenewal = false;
    watch->reset();
    hours->reset();
    brand.clear();
    resumeFeed();
    showTray();

    fetchTimer = std::make_unique<QTimer>();
    fetchTimer->setSingleShot(false);
    connect(fetchTimer.get(), &QTimer::timeout, this, [this] {
        qDebug() << "fetchTimer timeout!";
        fetch();
    });
    fetchTimer->start(Config::fetchMs());
    // The windows show at once whether the shop is open; a login in the closed hours tells their
    // payments at opening.
    hours->check();

    query(now().date());
    Q_EMIT onToolEnter();
    if (!broads.empty()) {
        startBroadTimer();
    }
}

// The session that ended without renewal belonged to this account: its feed goes on where it
// stopped, so the payments of the gap are announced once. Another account starts afresh.
void Manager::resumeFeed()
{
    std::unique_ptr<KeptFeed> feed = std::move(kept);
    broads.clear();
    if (!feed || feed->userId != user->id || feed->username != user->username) {
        return;
    }
    qInfo() << "logged in again: the feed continues after" << feed->serviceId << "with" << feed->queue.size()
            << "payments waiting";
    user->serviceId = feed->serviceId;
    broads = std::move(feed->queue);
    seenPayments = std::move(feed->seen);
}

void Manager::stopTimers()
{
    if (fetchTimer) {
        fetchTimer->stop();
        fetchTimer.reset();
    }
    if (broadTimer) {
        broadTimer->stop();
        broadTimer.reset();
    }
}

bool Manager::renewingSession() const
{
    return renewal->busy();
}

void Manager::confirm()
{
    Q_EMIT onConfirm();
}

void Manager::setting()
{
    Q_EMIT onSetting();
}

void Manager::detail(int id, bool restore)
{
    Q_EMIT onDetail(id, restore);
}
