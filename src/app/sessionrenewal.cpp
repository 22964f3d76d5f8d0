/*
 * Logs in again with the remembered account and hands the outcome to one pending callback. start
 * refuses while an attempt runs or when no account is remembered; otherwise it stores the
 * callback, raises the attempt number and sends the login. The reply comes back through finish,
 * which drops it unless its attempt number is still current, so cancel silences the attempt under
 * way. The callback is taken out before it runs, so it runs at most once.
 */
#include "sessionrenewal.h"

#include "net/loginrequest.h"
#include "net/protocol.h"

#include <QDebug>
#include <QPointer>

#include <utility>

SessionRenewal::SessionRenewal(QObject* parent) : QObject(parent) {}

SessionRenewal::~SessionRenewal() = default;

bool SessionRenewal::possible()
{
    const Protocol::RememberedAccount account = Protocol::RememberedAccount::read();
    return !account.username.isEmpty() && !account.password.isEmpty();
}

bool SessionRenewal::start(Done done)
{
    if (inFlight) {
        return false;
    }
    const Protocol::RememberedAccount account = Protocol::RememberedAccount::read();
    if (account.username.isEmpty() || account.password.isEmpty()) {
        return false;
    }
    inFlight = true;
    pending = std::move(done);
    // Each start and each cancel raises the counter, and the reply carries the value it was sent
    // with: start makes it 1, cancel makes it 2, and the reply of 1 is then dropped in finish.
    const quint64 sent = ++attempt;
    qInfo() << "session ended at the service: logging in again with the remembered account";
    // The account comes from conf.ini: nothing to write back.
    Protocol::sendLogin(account.username, account.password, Protocol::Credentials::Keep,
                        [self = QPointer<SessionRenewal>(this), sent](const Protocol::LoginResult& result) {
                            // A renewal object destroyed before the reply leaves the reply
                            // unanswered.
                            if (!self) {
                                return;
                            }
                            if (result.user) {
                                self->finish(sent, Outcome::Renewed, result.user, QString());
                            } else if (result.credentialsRefused) {
                                self->finish(sent, Outcome::Refused, nullptr, result.error);
                            } else {
                                self->finish(sent, Outcome::Failed, nullptr, result.error);
                            }
                        });
    return true;
}

void SessionRenewal::cancel()
{
    ++attempt;
    inFlight = false;
    pending = nullptr;
}

void SessionRenewal::finish(quint64 sent, Outcome outcome, std::shared_ptr<UserInfo> session,
                            const QString& message)
{
    if (sent != attempt) {
        return;
    }
    inFlight = false;
    // Cleared before the call, with inFlight already false, so a callback that starts a new
    // attempt stores its own callback and keeps it.
    Done done = std::move(pending);
    pending = nullptr;
    if (done) {
        done(outcome, std::move(session), message);
    }
}
