#include "manager.h"

#include "app/announcementqueue.h"
#include "app/autologin.h"
#include "app/billlookup.h"
#include "app/feedwatch.h"
#include "app/sessionrenewal.h"
#include "app/shophours.h"
#include "core/config.h"
#include "core/messagehandler.h"
#include "core/singleton.h"
#include "core/textfile.h"
#include "net/connectioncheck.h"
#include "net/loginrequest.h"

#include <QCoreApplication>
#include <QDebug>
#include <QMutex>
#include <QMutexLocker>
#include <QPointer>
#include <QTimer>

#include <cstdlib>

Manager* Manager::instance()
{
    static LazySingleton<Manager> single;
    return single.get([] { return new Manager(QCoreApplication::instance()); });
}

Manager::Manager(QObject* parent)
    : QObject(parent), announcements(new AnnouncementQueue(this)), paging(QDate::currentDate()),
      renewal(new SessionRenewal(this)), lookup(new BillLookup(this))
{
    connect(announcements, &AnnouncementQueue::replayableChanged, this, &Manager::onReplayable);
    watchFeed();
    buildTallies();
    watchHours();
    unattended = new AutoLogin(
        watch, [this](std::shared_ptr<UserInfo> session) { login(std::move(session)); },
        [this] { return BusinessHours::configured().isOpen(now().time()); }, this);
}

Manager::~Manager()
{
    user.reset();
}

void Manager::setClock(Clock c)
{
    clock = std::move(c);
    paging.setDay(now().date());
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

void Manager::submitLogin(const QString& username, const QString& password)
{
    // The cashier's own login replaces one the program was waiting to retry.
    unattended->cancel();
    // The address tried, named if it fails, whatever the connection panel stores meanwhile.
    const QString domain = Config::get(QStringLiteral("api/domain"));
    Protocol::sendLogin(username, password, Protocol::Credentials::Store,
                        [self = QPointer<Manager>(this), domain](const Protocol::LoginResult& result) {
                            if (self) {
                                self->loginAnswered(result, domain);
                            }
                        });
}

void Manager::loginAnswered(const Protocol::LoginResult& result, const QString& domain)
{
    if (result.user) {
        Q_EMIT onLoginAnswered(true, QString(), QString());
        login(result.user);
        return;
    }
    // The refusal shown to the cashier, also in the log for whoever looks into it later.
    qDebug().noquote() << "login refused:" << result.error;
    Q_EMIT onLoginAnswered(false, result.error,
                           result.unreached() ? Protocol::failureLine(domain, result.err, result.status)
                                              : QString());
}

void Manager::login(std::shared_ptr<UserInfo> session)
{
    Q_EMIT onLoginHide();
    user = std::move(session);
    startGeneration();
    ending = false;
    unattended->cancel();
    paging.forgetRequery();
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
    if (announcements->paymentsWaiting()) {
        startBroadTimer();
    }
}

bool Manager::sessionOpen() const
{
    // Polling belongs to a logged-in session, which is exactly while fetchTimer exists.
    return user && fetchTimer;
}

bool Manager::showTool()
{
    if (!sessionOpen()) {
        return false;
    }
    Q_EMIT onToolShow();
    return true;
}

void Manager::hideTool()
{
    Q_EMIT onToolHide();
}

const std::list<BroadInfo>& Manager::queue() const
{
    return announcements->payments();
}

// The session that ended without renewal belonged to this account: its feed goes on where it
// stopped, so the payments of the gap are announced once. Another account starts afresh.
void Manager::resumeFeed()
{
    const std::optional<int> cursor = announcements->resume(user->id, user->username);
    if (!cursor) {
        return;
    }
    qInfo() << "logged in again: the feed continues after" << *cursor << "with"
            << announcements->payments().size() << "payments waiting";
    user->serviceId = *cursor;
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
