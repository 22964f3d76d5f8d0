#pragma once

#include "voice/announce.h"

#include <QDate>
#include <QObject>
#include <QString>

class DayTally;
class QDateTime;

// The day's summary said aloud: once a day at the first poll after closing time, and whenever the
// cashier asks for it. It waits until today's tally has read every page, and the controller says
// it only when no payment waits to be announced.
class DaySummary final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DaySummary)

public:
    DaySummary(const DayTally* today, QObject* parent);

    // Called at every poll, in business hours or not: true at the first poll in an hour after
    // `closeHour`, once a day, when the summary is to be asked for.
    bool closingPassed(const QDateTime& now, int closeHour);
    // The cashier asks for it (the tray menu).
    void request();
    // Forgets a request not yet said (logout).
    void cancel();
    // Asked for, and today's tally is complete: the controller may say it now.
    bool ready() const;
    // The sentence and the popup text of the tally as it stands; clears the request.
    QString takeSentence(Numerals numerals, QString* popup);

    // "今日收款N笔,合计X元": the count and the amount written as the announcements write amounts.
    static QString sentence(int count, double total, Numerals numerals);

Q_SIGNALS:
    // A request can be said now (see ready()).
    void due();

private:
    void check();

    const DayTally* tally;
    bool pending = false;
    // The day whose closing summary has been asked for.
    QDate closedDay;
};
