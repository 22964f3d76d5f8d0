/*
 * Logs in with the remembered account and retries until it gets in or the credentials are refused.
 * start() sets running and calls attempt(). attempt() sends the login, and its reply goes to
 * finish(), which starts the session, stops, or schedules a retry on the single-shot timer. Each
 * send is numbered by tries, and cancel() bumps tries so a reply already in flight is dropped.
 * retryLater() reports the failure to the feed watch while openNow() holds, and otherwise resets
 * it.
 */
#include "autologin.h"

#include "app/feedwatch.h"
#include "core/config.h"
#include "net/connectioncheck.h"
#include "net/loginrequest.h"
#include "net/protocol.h"
#include "voice/voice.h"

#include <QDebug>
#include <QPointer>
#include <QTimer>

#include <utility>

AutoLogin::AutoLogin(FeedWatch* w, SessionStart start, OpenNow open, QObject* parent)
    : QObject(parent), watch(w), sessionStart(std::move(start)), openNow(std::move(open)),
      retryTimer(new QTimer(this))
{
    retryTimer->setSingleShot(true);
    connect(retryTimer, &QTimer::timeout, this, &AutoLogin::attempt);
}

AutoLogin::~AutoLogin() = default;

bool AutoLogin::wanted()
{
    if (!Config::autoLogin()) {
        return false;
    }
    const Protocol::RememberedAccount account = Protocol::RememberedAccount::read();
    return !account.username.isEmpty() && !account.password.isEmpty();
}

bool AutoLogin::start()
{
    if (running || !wanted()) {
        return false;
    }
    running = true;
    qInfo() << "logging in by itself with the remembered account (user/autologin)";
    attempt();
    return true;
}

void AutoLogin::cancel()
{
    if (running) {
        qInfo() << "automatic login stopped";
    }
    running = false;
    // Bumping tries makes any reply already sent fail the sent == tries check in attempt()'s
    // callback.
    ++tries;
    retryTimer->stop();
}

void AutoLogin::setRetryInterval(int ms)
{
    retryMs = ms;
}

void AutoLogin::attempt()
{
    const Protocol::RememberedAccount account = Protocol::RememberedAccount::read();
    // The remembered account is read again on every retry; once it is gone the retries stop.
    if (!running || account.username.isEmpty() || account.password.isEmpty()) {
        cancel();
        return;
    }
    const quint64 sent = ++tries;
    Q_EMIT trying();
    // The account comes from conf.ini: nothing to write back.
    const QString domain = Config::get(QStringLiteral("api/domain"));
    Protocol::sendLogin(
        account.username, account.password, Protocol::Credentials::Keep,
        [self = QPointer<AutoLogin>(this), sent, domain](const Protocol::LoginResult& result) {
            if (self && sent == self->tries && self->running) {
                self->finish(result, domain);
            }
        });
}

void AutoLogin::finish(const Protocol::LoginResult& result, const QString& domain)
{
    if (result.user) {
        running = false;
        // Whether an outage was alarmed is taken before sessionStart runs; the recovery sentence
        // is said only then.
        const bool outage = watch->alarmed();
        sessionStart(result.user);
        if (outage) {
            Voice::instance()->say(FeedWatch::recoverySentence());
        }
    } else if (result.credentialsRefused) {
        qInfo().noquote() << "automatic login refused:" << result.error;
        cancel();
        Q_EMIT refused(result.error);
    } else if (result.unreached()) {
        // The failure line uses the domain captured when the login was sent.
        retryLater(Protocol::failureLine(domain, result.err, result.status));
    } else {
        retryLater(result.error);
    }
}

void AutoLogin::retryLater(const QString& reason)
{
    // A negative retryMs falls back to Config::fetchMs().
    const int ms = retryMs >= 0 ? retryMs : Config::fetchMs();
    qInfo().noquote() << "automatic login failed, trying again in" << ms / 1000.0 << "s:" << reason;
    if (openNow()) {
        watch->failed(reason, Config::alarmSeconds());
    } else {
        watch->reset();
    }
    Q_EMIT waiting(reason);
    retryTimer->start(ms);
}
