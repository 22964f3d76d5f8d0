#pragma once

#include <QDateTime>
#include <QElapsedTimer>
#include <QObject>
#include <QString>

#include <functional>

class QTimer;

// Watches the payment feed for an outage. Every failed poll (no connection, time-out, HTTP error,
// unreadable or refused reply) counts, and so does a poll still unanswered when the alarm time
// has passed since it went out; once the feed has failed without a break for the alarm time, the
// alarm is raised, and the next accepted reply clears it. A cashier who hears nothing must be able
// to tell "no payments" from "no connection".
//
// Durations run on the monotonic clock, so that a step of the system clock neither delays nor
// fakes the alarm; the wall clock only names the times shown and logged ("自 hh:mm").
class FeedWatch final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FeedWatch)

public:
    using Clock = std::function<QDateTime()>;
    // Milliseconds on a clock that never steps; tests move it by hand.
    using Elapsed = std::function<qint64()>;

    explicit FeedWatch(Clock clock, QObject* parent = nullptr);
    ~FeedWatch() override;

    void setElapsedClock(Elapsed elapsed);

    // A poll went out; unanswered for `alarmSeconds` it counts as failing from now.
    void sent(int alarmSeconds);
    // The poll was answered with neither payments nor a failure (the session had ended).
    void answered();
    // One failed poll; `alarmSeconds` is how long failures must last before the alarm.
    void failed(const QString& error, int alarmSeconds);
    // One accepted reply: ends the failure run, and the alarm if it was raised.
    void succeeded();
    // The session ended: forget everything without announcing a recovery.
    void reset();
    // Raises the alarm if the failure run has lasted long enough; the deadline timer calls it.
    void check();

    bool alarmed() const { return alarm; }
    bool failing() const { return runStart >= 0; }
    QDateTime failingSince() const { return since; }
    QString lastError() const { return error; }
    // Milliseconds until the alarm of the running failure run or of the unanswered poll; -1 when
    // neither is there.
    qint64 msUntilAlarm() const;

    // "收款连接中断 (自 hh:mm)": the tray tool tip and the main window's strip.
    static QString alarmText(const QDateTime& since);
    static QString alarmSentence();
    static QString recoverySentence();

Q_SIGNALS:
    void alarmRaised(const QDateTime& since, const QString& lastError);
    void alarmCleared(const QDateTime& since, const QString& lastError);

private:
    qint64 elapsedMs() const;
    void startRun(qint64 at, const QDateTime& wall);
    void armDeadline();
    // Ends the failure run, logged with `how` (nullptr: as a recovery), and clears a raised alarm.
    void endRun(const char* how);

    Clock clock;
    Elapsed elapsed;
    QElapsedTimer monotonic;
    // The failure run: its start on the monotonic clock (-1: none) and on the wall clock.
    qint64 runStart = -1;
    QDateTime since;
    // The poll out without an answer yet (-1: none).
    qint64 pendingStart = -1;
    QDateTime pendingSince;
    QString error;
    qint64 alarmAfterMs = 0;
    bool alarm = false;
    QTimer* deadlineTimer = nullptr;
};
