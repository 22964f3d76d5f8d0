#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>

#include <functional>

class QTimer;

// Watches the payment feed for an outage. Every failed poll (no connection, time-out, HTTP error,
// unreadable or refused reply) counts; once polls have failed without a break for the alarm
// time, the alarm is raised, and the next accepted reply clears it. A cashier who hears nothing
// must be able to tell "no payments" from "no connection".
class FeedWatch final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FeedWatch)

public:
    using Clock = std::function<QDateTime()>;

    explicit FeedWatch(Clock clock, QObject* parent = nullptr);
    ~FeedWatch() override;

    // One failed poll; `alarmSeconds` is how long failures must last before the alarm.
    void failed(const QString& error, int alarmSeconds);
    // One accepted reply: ends the failure run, and the alarm if it was raised.
    void succeeded();
    // The session ended: forget everything without announcing a recovery.
    void reset();
    // Raises the alarm if the failure run has lasted long enough; the deadline timer calls it.
    void check();

    bool alarmed() const { return alarm; }
    bool failing() const { return since.isValid(); }
    QDateTime failingSince() const { return since; }
    QString lastError() const { return error; }
    // When the running failure run raises the alarm (invalid when nothing fails).
    QDateTime deadline() const;

    // "收款连接中断 (自 hh:mm)": the tray tool tip and the main window's strip.
    static QString alarmText(const QDateTime& since);
    static QString alarmSentence();
    static QString recoverySentence();
    // The alarm time in seconds from base/alarm; a missing or non-positive value gives 30.
    static int alarmSeconds();

Q_SIGNALS:
    void alarmRaised(const QDateTime& since, const QString& lastError);
    void alarmCleared(const QDateTime& since, const QString& lastError);

private:
    void armDeadline();
    // Ends the failure run, logged with `how` (nullptr: as a recovery), and clears a raised alarm.
    void endRun(const char* how);

    Clock clock;
    QDateTime since;
    QString error;
    int alarmAfterSeconds = 0;
    bool alarm = false;
    QTimer* deadlineTimer = nullptr;
};
