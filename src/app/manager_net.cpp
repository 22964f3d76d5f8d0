// The controller's conversations with the merchant service: payment feed, bill query and paging,
// logout and quit. URLs and reply checks live in net/protocol; this file holds the session logic.
#include "manager.h"

#include "app/announcementqueue.h"
#include "app/billlookup.h"
#include "app/daysummary.h"
#include "app/daytally.h"
#include "app/feedwatch.h"
#include "app/sessionrenewal.h"
#include "app/shophours.h"
#include "core/config.h"
#include "net/network.h"
#include "net/protocol.h"
#include "voice/voice.h"

#include <QCoreApplication>
#include <QDebug>
#include <QEventLoop>
#include <QPointer>
#include <QTimer>

#include <utility>

namespace {

QString expiredText()
{
    return QStringLiteral("登录已过期,请重新登录");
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
    announcements->forgetKept();
    stopTimers();
    if (tray) {
        tray->hide();
    }
    clearSession();
    if (user) {
        Network::instance()->get(logoutUrl(user->token), [](int err, int status, const QByteArray& body) {
            qDebug().nospace().noquote() << "logout:{err:" << err << ",status:" << status
                                         << ",data:" << QString::fromUtf8(body) << "}";
        });
    }
    Voice::instance()->stop();
    Q_EMIT onLogout();
}

// Everything a session leaves behind except its timers, its tray icon and its record.
void Manager::clearSession()
{
    announcements->clear();
    // A backlog's faster rate ends with the session that had it.
    Voice::instance()->setHurry(0);
    paging.reset(now().date());
    today->stop();
    shown->stop();
    summary->cancel();
    lookup->cancel();
    startGeneration();
}

// What a login and a logout both begin afresh: replies still in flight belong to the session
// before, and the renewal, the outage alarm and the hours' failure run start over.
void Manager::startGeneration()
{
    ++generation;
    feedInFlight = false;
    renewal->cancel();
    watch->reset();
    hours->reset();
}

// The service no longer knows the token: log in again with the remembered account, or go back
// to the login dialog. Only a refusal of the current token counts; replies to requests sent with
// a token that has since been replaced say nothing about the session now held.
void Manager::sessionEnded(const std::string& refusedToken)
{
    if (!sessionOpen() || refusedToken != user->token || renewal->busy()) {
        return;
    }
    const bool started =
        renewal->start([this, sent = generation](SessionRenewal::Outcome outcome,
                                                 std::shared_ptr<UserInfo> fresh, const QString& message) {
            if (sent != generation) {
                return;
            }
            switch (outcome) {
            case SessionRenewal::Outcome::Renewed:
                renewed(std::move(fresh));
                break;
            case SessionRenewal::Outcome::Refused:
                qInfo().noquote() << "session refused at renewal:" << message;
                endSession(expiredText() + QLatin1Char('\n') + message);
                break;
            case SessionRenewal::Outcome::Failed:
                // The next poll meets the ended session again and tries once more. Until then
                // the feed is down as surely as in an outage, and the cashier is told alike.
                qInfo().noquote() << "session renewal failed, retried at the next poll:" << message;
                watch->failed(message, Config::alarmSeconds());
                break;
            }
        });
    if (!started) {
        endSession(expiredText());
    }
}

// The new session takes over the token; the payment cursor and the announcement queue stay, so
// that the payments of the gap are announced once, none lost and none twice.
void Manager::renewed(std::shared_ptr<UserInfo> fresh)
{
    fresh->serviceId = user->serviceId;
    user = std::move(fresh);
    qInfo() << "session renewed, feed continues after" << user->serviceId;
    if (paging.takeRequery()) {
        sendQuery(1, false);
    }
}

void Manager::endSession(const QString& message)
{
    qInfo().noquote() << "session given up, back to the login dialog:" << message;
    keepFeed();
    stopTimers();
    clearSession();
    Voice::instance()->stop();
    // The tray icon stays for its farewell balloon (ui/ answers onSessionEnded).
    Q_EMIT onLogout();
    Q_EMIT onSessionEnded(message);
}

// Kept until the next login (resumed there for the same account) or an explicit log-out.
void Manager::keepFeed()
{
    announcements->keep(user->id, user->username, user->serviceId);
}

void Manager::quit()
{
    // Leaving the event loop, not exit() from inside it: main then takes everything down in
    // order, the HTTP client's worker thread included, before the exit handlers run.
    ExitFunction finish =
        exitFunction ? exitFunction : ExitFunction([](int code) { QCoreApplication::exit(code); });
    ending = true;
    if (!user) {
        finish(0);
        return;
    }
    // Whatever the server answers (or the time-out), the process ends with status 0.
    Network::instance()->get(logoutUrl(user->token),
                             [finish = std::move(finish)](int, int, const QByteArray&) { finish(0); });
}

void Manager::farewell(int waitMs)
{
    // No session open (never logged in, logged out, given up), or the quit has said goodbye.
    if (ending || !sessionOpen()) {
        return;
    }
    ending = true;
    stopTimers();
    Voice::instance()->stop();
    QEventLoop wait;
    QPointer<QEventLoop> waiting(&wait);
    QTimer::singleShot(waitMs, &wait, &QEventLoop::quit);
    qDebug() << "on the way out: closing the session at the service";
    Network::instance()->get(logoutUrl(user->token), [waiting](int err, int status, const QByteArray&) {
        qDebug().nospace() << "logout on the way out:{err:" << err << ",status:" << status << "}";
        if (waiting) {
            waiting->quit();
        }
    });
    wait.exec();
}

void Manager::fetch()
{
    if (!sessionOpen()) {
        return;
    }
    const QDateTime current = now();
    // Polls outside business hours stop here, but the first after closing time brings the summary.
    if (summary->closingPassed(current, Config::closeHour())) {
        sayDaySummary();
    }
    if (!hours->check()) {
        return;
    }
    if (feedInFlight) {
        qDebug() << "fetch skipped: the previous feed request is still in flight";
        return;
    }
    if (renewal->busy()) {
        qDebug() << "fetch skipped: the session is being renewed";
        return;
    }
    // Refresh what the cashier is already looking at: today's list, whose first page takes the new
    // bills whatever "加载更多" has loaded below it (the pages stay counted). A list that showed
    // today before midnight moves on to the new day here.
    switch (paging.refreshAt(current.date())) {
    case BillPaging::Refresh::FirstPage:
        sendQuery(1, false);
        break;
    case BillPaging::Refresh::NewDay:
        qDebug() << "new day: the list moves from" << paging.day() << "to" << current.date();
        query(current.date());
        break;
    case BillPaging::Refresh::None:
        break;
    }
    feedInFlight = true;
    watch->sent(Config::alarmSeconds());
    const QString url =
        Protocol::feedUrl(domain(), Config::get(QStringLiteral("api/broad")), user->token, user->serviceId);
    Network::instance()->get(url, [self = QPointer<Manager>(this), sent = generation,
                                   token = user->token](int err, int status, const QByteArray& body) {
        if (self) {
            self->handleFeedReply(sent, token, err, status, body);
        }
    });
}

void Manager::handleFeedReply(quint64 sent, const std::string& token, int err, int status,
                              const QByteArray& body)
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
        if (reply.sessionEnded) {
            // The service answered: no outage, a session to renew.
            watch->answered();
            sessionEnded(token);
        } else if (hours->check()) {
            // A poll of the last open minute that fails after closing is no outage.
            watch->failed(reply.log, Config::alarmSeconds());
        }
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
    // New bills came with the payments; the list's refresh brings them to today's tally unless
    // the list shows another day.
    if (!reply.payments.empty() && paging.day() != now().date()) {
        refreshToday();
    }
    if (hours->catchingUp()) {
        catchUpClosedHours(reply.payments);
        return;
    }
    announcements->enqueue(reply.payments);
    startBroadTimer();
}

void Manager::watchFeed()
{
    watch = new FeedWatch([this] { return now(); }, this);
    // Said once per outage; the windows and the tray show the alarm themselves.
    connect(watch, &FeedWatch::alarmRaised, this, [] { Voice::instance()->say(FeedWatch::alarmSentence()); });
}

void Manager::startBroadTimer()
{
    // A running timer keeps its pace: restarting it on every poll would starve it whenever
    // polls come faster than announcements.
    if (broadTimer && broadTimer->isActive()) {
        // With speech the engine paces (broad() waits for it to be free): a payment after an
        // empty poll is not held until the tick. Without speech the tick paces the popups.
        const Voice* voice = Voice::instance();
        if (announcements->paymentsWaiting() && voice->isAvailable() && voice->isOpened()) {
            broad();
        }
        return;
    }
    broadTimer = std::make_unique<QTimer>();
    broadTimer->setSingleShot(false);
    connect(broadTimer.get(), &QTimer::timeout, this, [this] {
        qDebug() << "broadTimer timeout!";
        broad();
    });
    broadTimer->start(Config::broadMs());
    // A payment is said as soon as its reply is here and the engine is free: the tick paces only
    // what comes after it.
    if (announcements->hasWork()) {
        broad();
    }
}

void Manager::findBill(int id)
{
    if (!user || id == 0) {
        return;
    }
    const QDate known = announcements->dayOf(id);
    const QDate day = known.isValid() ? known : now().date();
    auto urlOf = [day, size = paging.pageSize(), token = user->token](int page) {
        return Protocol::queryUrl(domain(), Config::get(QStringLiteral("api/query")), token, day, page, size);
    };
    lookup->find(id, urlOf,
                 [this, id, day, sent = generation](bool found, std::vector<Protocol::BillPage>& pages) {
                     if (sent == generation && !pages.empty()) {
                         showFoundPages(day, id, found, pages);
                     }
                 });
}

// The pages of the search take the place of the list, as if the cashier had picked the day and
// pressed "加载更多" until the bill came.
void Manager::showFoundPages(QDate day, int id, bool found, std::vector<Protocol::BillPage>& pages)
{
    followDay(day);
    paging.show(day, now().date());
    Protocol::BillPage& first = pages.front();
    if (DayTally* tally = tallyOf(day)) {
        tally->takeFirstPage(day, first);
    }
    Q_EMIT onQuery(first.brand, first.balance, first.lastPage, first.bills);
    for (size_t i = 1; i < pages.size(); ++i) {
        paging.advance();
        Q_EMIT onMore(pages[i].brand, pages[i].balance, pages[i].lastPage, pages[i].bills);
    }
    if (found) {
        Q_EMIT onDetail(id, false);
    }
}

void Manager::query(QDate day)
{
    followDay(day);
    lookup->cancel();
    paging.show(day, now().date());
    sendQuery(1, false);
}

void Manager::listRestarted()
{
    paging.restart();
}

void Manager::more()
{
    sendQuery(paging.nextPage(), true);
}

void Manager::sendQuery(int page, bool next)
{
    if (!user) {
        return;
    }
    const QString url = Protocol::queryUrl(domain(), Config::get(QStringLiteral("api/query")), user->token,
                                           paging.day(), page, paging.pageSize());
    qDebug().noquote() << "url:" << Protocol::redactUrl(url);
    Network::instance()->get(url, [self = QPointer<Manager>(this), sent = generation, day = paging.day(),
                                   page, next,
                                   token = user->token](int err, int status, const QByteArray& body) {
        if (!self) {
            return;
        }
        if (sent != self->generation) {
            qDebug() << "query reply of an ended session ignored";
            return;
        }
        // A next page of a day the cashier has since left would be appended to the new day's list.
        // So would a first page of a day the cashier has since left replace the new day's list.
        if (day != self->paging.day()) {
            qDebug() << (next ? "more reply of another day ignored" : "query reply of another day ignored");
            return;
        }
        // Only the page after the last one shown continues the list: a second click on "加载更多"
        // before the first reply asks for the same page again, and counting both replies would
        // skip the page after it.
        if (next && !self->paging.continues(page)) {
            qDebug() << "more reply of page" << page << "ignored: the list stands at page"
                     << self->paging.page();
            return;
        }
        Protocol::BillPage reply = Protocol::parseQueryReply(err, status, body);
        if (!reply.ok) {
            qDebug().noquote() << reply.log;
            if (reply.sessionEnded) {
                if (!next && self->user && token == self->user->token) {
                    self->paging.requeryWhenRenewed();
                }
                self->sessionEnded(token);
            }
            return;
        }
        if (DayTally* tally = self->tallyOf(day); tally && !next) {
            tally->takeFirstPage(day, reply);
        }
        self->brand = reply.brand;
        if (next) {
            self->paging.advance();
            Q_EMIT self->onMore(reply.brand, reply.balance, reply.lastPage, reply.bills);
        } else {
            Q_EMIT self->onQuery(reply.brand, reply.balance, reply.lastPage, reply.bills);
        }
    });
}
