#pragma once

#include "core/common.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

// Logs in again with the account remembered in conf.ini (user/remember above 0, user/username
// and user/password set) when the service has ended the session, so that a shop left running
// overnight keeps announcing. One attempt at a time.
class SessionRenewal final : public QObject
{
    Q_DISABLE_COPY_MOVE(SessionRenewal)

public:
    enum class Outcome
    {
        Renewed, // `session` holds the new session
        Refused, // the service turned the account down; `message` is the text for the login dialog
        Failed,  // no session this time (no connection, an HTTP error, a passing fault of the
                 // service, an unreadable reply): worth another try later; `message` says why
    };
    using Done =
        std::function<void(Outcome outcome, std::shared_ptr<UserInfo> session, const QString& message)>;

    explicit SessionRenewal(QObject* parent = nullptr);
    ~SessionRenewal() override;

    // Whether conf.ini holds an account to log in with.
    static bool possible();

    // Sends the login; `done` runs once, from the event loop, unless cancel() comes first.
    // False, and nothing sent, when no account is remembered or an attempt is under way.
    bool start(Done done);
    bool busy() const { return inFlight; }
    // Forgets the attempt under way: its answer is dropped.
    void cancel();

private:
    void finish(quint64 sent, Outcome outcome, std::shared_ptr<UserInfo> session, const QString& message);

    bool inFlight = false;
    quint64 attempt = 0;
    Done pending;
};
