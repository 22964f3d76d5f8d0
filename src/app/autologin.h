#pragma once

#include "core/common.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class FeedWatch;
class QTimer;

namespace Protocol {
struct LoginResult;
}

// The unattended morning: with user/autologin at 1 and an account remembered, the program logs
// in by itself at start, and keeps trying while the service cannot be reached, so that a till
// that reboots before the shop opens announces its first payment with nobody at it. Failed tries
// count as feed failures: the outage alarm covers the wait. A refused account ends the tries.
class AutoLogin final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AutoLogin)

public:
    using SessionStart = std::function<void(std::shared_ptr<UserInfo> session)>;
    // Whether the shop is open now: a till that cannot reach the service before opening is not
    // an outage, so failed tries count towards the alarm only while open.
    using OpenNow = std::function<bool()>;

    AutoLogin(FeedWatch* watch, SessionStart sessionStart, OpenNow openNow, QObject* parent = nullptr);
    ~AutoLogin() override;

    // Whether conf.ini asks for it: user/autologin above 0 with a remembered account.
    static bool wanted();

    // Sends the first try when wanted; false, and nothing sent, otherwise.
    bool start();
    // Stops trying (the cashier logs in by hand, or turns the box off); a try under way is
    // forgotten.
    void cancel();
    bool active() const { return running; }

    // Time between two tries; by default base/fetch seconds, the pace of the polls.
    void setRetryInterval(int ms);

Q_SIGNALS:
    // A try has gone out.
    void trying();
    // A try failed for a passing reason (`reason` names the address and why); another follows.
    void waiting(const QString& reason);
    // The service turned the account down: no more tries; `message` is the login dialog's text.
    void refused(const QString& message);

private:
    void attempt();
    void finish(const Protocol::LoginResult& result, const QString& domain);
    void retryLater(const QString& reason);

    FeedWatch* watch;
    SessionStart sessionStart;
    OpenNow openNow;
    QTimer* retryTimer;
    int retryMs = -1;
    bool running = false;
    // Bumped by every try and cancel: the answer of an older try is dropped.
    quint64 tries = 0;
};
