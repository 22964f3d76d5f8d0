#include "manager.h"

#include "app/config.h"
#include "app/feedwatch.h"
#include "app/messagehandler.h"
#include "app/textfile.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDebug>
#include <QMutex>
#include <QMutexLocker>
#include <QTimer>

#include <atomic>
#include <cstdlib>

namespace {
constexpr int defaultFetchSeconds = 5;
} // namespace

Manager* Manager::instance()
{
    static std::atomic<Manager*> manager{nullptr};
    static QMutex mutex;
    if (Manager* existing = manager.load()) {
        return existing;
    }
    QMutexLocker lock(&mutex);
    if (!manager.load()) {
        manager.store(new Manager(QCoreApplication::instance()));
    }
    return manager.load();
}

Manager::Manager(QObject* parent) : QObject(parent), date(QDate::currentDate())
{
    watchFeed();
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
    qApp->setStyleSheet(QString::fromUtf8(loadTextFile(":/res/qss/app.qss").constData()));
    qInstallMessageHandler(messageHandler);
}

void Manager::loginEnter()
{
    Q_EMIT onLoginEnter();
}

void Manager::login(std::shared_ptr<UserInfo> session)
{
    Q_EMIT onLoginHide();
    user = std::move(session);
    ++generation;
    seenPayments.clear();
    feedInFlight = false;
    watch->reset();
    showTray();

    fetchTimer = std::make_unique<QTimer>();
    fetchTimer->setSingleShot(false);
    connect(fetchTimer.get(), &QTimer::timeout, this, [this] {
        qDebug() << "fetchTimer timeout!";
        fetch();
    });
    fetchTimer->start(Config::intervalMs(QStringLiteral("base/fetch"), defaultFetchSeconds));

    query(now().date());
    Q_EMIT onToolEnter();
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
