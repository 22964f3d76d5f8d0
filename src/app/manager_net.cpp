// The controller's conversations with the merchant service: payment feed, bill query and paging,
// logout and quit. URLs and reply checks live in net/protocol; this file holds the session logic.
#include "manager.h"

#include "app/feedwatch.h"
#include "core/config.h"
#include "net/network.h"
#include "net/protocol.h"
#include "voice/voice.h"

#include <QDebug>
#include <QPointer>
#include <QTimer>

#include <cstdlib>
#include <utility>

namespace {

constexpr int defaultBroadSeconds = 3;
constexpr int defaultOpenHour = 9;
constexpr int defaultCloseHour = 18;

int hourSetting(const QString& key, int fallback)
{
    bool ok = false;
    const int hour = Config::get(key).trimmed().toInt(&ok);
    return ok ? hour : fallback;
}

// Polling runs from base/open:00 to base/close:59; shops set their own hours.
bool withinBusinessHours(const QTime& time)
{
    const int hour = time.hour();
    return hourSetting(QStringLiteral("base/open"), defaultOpenHour) <= hour &&
           hour <= hourSetting(QStringLiteral("base/close"), defaultCloseHour);
}

QString domain()
{
    return Config::get(QStringLiteral("api/domain"));
}

QString logoutUrl(const std::string& token)
{
    return Protocol::logoutUrl(domain(), Config::get(QStringLiteral("api/out")), token);
}

} // namespace

void Manager::logout()
{
    stopTimers();
    if (tray) {
        tray->hide();
    }
    broads.clear();
    seenPayments.clear();
    pageNo = 1;
    pageSize = 10;
    date = now().date();
    // Replies still in flight belong to the session that ends here.
    ++generation;
    feedInFlight = false;
    watch->reset();
    if (user) {
        Network::instance()->get(logoutUrl(user->token), [](int err, int status, const QByteArray& body) {
            qDebug().nospace().noquote() << "logout:{err:" << err << ",status:" << status
                                         << ",data:" << QString::fromUtf8(body) << "}";
        });
    }
    Voice::instance()->stop();
    Q_EMIT onLogout();
}

void Manager::quit()
{
    ExitFunction finish = exitFunction ? exitFunction : ExitFunction([](int code) { std::exit(code); });
    if (!user) {
        finish(0);
        return;
    }
    // Whatever the server answers (or the time-out), the process ends with status 0.
    Network::instance()->get(logoutUrl(user->token),
                             [finish = std::move(finish)](int, int, const QByteArray&) { finish(0); });
}

void Manager::fetch()
{
    // Polling belongs to a logged-in session, which is exactly while fetchTimer exists.
    if (!user || !fetchTimer) {
        return;
    }
    const QDateTime current = now();
    if (!withinBusinessHours(current.time())) {
        return;
    }
    if (feedInFlight) {
        qDebug() << "fetch skipped: the previous feed request is still in flight";
        return;
    }
    // Refresh only what the cashier is already looking at: today's first page.
    if (date == current.date() && pageNo == 1) {
        query(current.date());
    }
    feedInFlight = true;
    const QString url =
        Protocol::feedUrl(domain(), Config::get(QStringLiteral("api/broad")), user->token, user->serviceId);
    Network::instance()->get(url, [self = QPointer<Manager>(this),
                                   sent = generation](int err, int status, const QByteArray& body) {
        if (self) {
            self->handleFeedReply(sent, err, status, body);
        }
    });
}

void Manager::handleFeedReply(quint64 sent, int err, int status, const QByteArray& body)
{
    if (sent != generation) {
        qDebug() << "fetch reply of an ended session ignored";
        return;
    }
    feedInFlight = false;
    const Protocol::FeedReply reply = Protocol::parseFeedReply(err, status, body);
    if (!reply.ok) {
        if (reply.malformed) {
            qWarning().noquote() << reply.log;
        } else {
            qDebug().noquote() << reply.log;
        }
        watch->failed(reply.log, FeedWatch::alarmSeconds());
        return;
    }
    for (const QString& line : reply.skipped) {
        qWarning().noquote() << line;
    }
    const bool recovered = watch->alarmed();
    watch->succeeded();
    if (recovered) {
        // Said before the outage's payments, which the announcement timer brings one by one.
        Voice::instance()->say(FeedWatch::recoverySentence());
    }
    user->serviceId = reply.serviceId;
    enqueue(reply.payments);
    startBroadTimer();
}

void Manager::watchFeed()
{
    watch = new FeedWatch([this] { return now(); }, this);
    // Said once per outage; the windows and the tray show the alarm themselves.
    connect(watch, &FeedWatch::alarmRaised, this, [] { Voice::instance()->say(FeedWatch::alarmSentence()); });
}

void Manager::enqueue(const std::vector<BroadInfo>& payments)
{
    std::list<BroadInfo> batch;
    for (const BroadInfo& payment : payments) {
        // A payment without an id cannot be recognised again, so it is never taken for a repeat.
        if (payment.id != 0 && seenPayments.contains(payment.id)) {
            qDebug() << "payment already queued or announced:" << payment.id;
            continue;
        }
        seenPayments.insert(payment.id);
        batch.push_back(payment);
    }
    // broad() takes from the back: a new batch goes in front so that earlier batches finish
    // first, and within the batch the last element is announced first.
    broads.splice(broads.begin(), batch);
}

void Manager::startBroadTimer()
{
    // A running timer keeps its pace: restarting it on every poll would starve it whenever
    // polls come faster than announcements.
    if (broadTimer && broadTimer->isActive()) {
        return;
    }
    broadTimer = std::make_unique<QTimer>();
    broadTimer->setSingleShot(false);
    connect(broadTimer.get(), &QTimer::timeout, this, [this] {
        qDebug() << "broadTimer timeout!";
        broad();
    });
    broadTimer->start(Config::intervalMs(QStringLiteral("base/broad"), defaultBroadSeconds));
}

void Manager::query(QDate day)
{
    date = day;
    pageNo = 1;
    sendQuery(1, false);
}

void Manager::more()
{
    sendQuery(pageNo + 1, true);
}

void Manager::sendQuery(int page, bool next)
{
    if (!user) {
        return;
    }
    const QString url = Protocol::queryUrl(domain(), Config::get(QStringLiteral("api/query")), user->token,
                                           date, page, pageSize);
    qDebug().noquote() << "url:" << Protocol::redactUrl(url);
    Network::instance()->get(url, [self = QPointer<Manager>(this), sent = generation, day = date,
                                   next](int err, int status, const QByteArray& body) {
        if (!self) {
            return;
        }
        if (sent != self->generation) {
            qDebug() << "query reply of an ended session ignored";
            return;
        }
        // A next page of a day the cashier has since left would be appended to the new day's list.
        if (next && day != self->date) {
            qDebug() << "more reply of another day ignored";
            return;
        }
        Protocol::BillPage reply = Protocol::parseQueryReply(err, status, body);
        if (!reply.ok) {
            qDebug().noquote() << reply.log;
            return;
        }
        if (next) {
            ++self->pageNo;
            Q_EMIT self->onMore(reply.brand, reply.balance, reply.lastPage, reply.bills);
        } else {
            Q_EMIT self->onQuery(reply.brand, reply.balance, reply.lastPage, reply.bills);
        }
    });
}
