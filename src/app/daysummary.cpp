/*
 * Tracks whether the day's summary is owed. closingPassed() tells the poller once a day when to
 * ask, request() sets the pending flag, and check() runs on every tally change and emits due()
 * once that flag meets a complete tally. takeSentence() builds the text and clears the flag.
 */
#include "app/daysummary.h"

#include "app/daytally.h"

#include <QDateTime>
#include <QDebug>

DaySummary::DaySummary(const DayTally* today, QObject* parent) : QObject(parent), tally(today)
{
    connect(tally, &DayTally::changed, this, [this] { check(); });
}

bool DaySummary::closingPassed(const QDateTime& now, int closeHour)
{
    // With closeHour 21, polls up to 21:59 return false and the first poll at 22:00 or later
    // returns true; closedDay then keeps later polls of that date from asking again.
    if (now.time().hour() <= closeHour || closedDay == now.date()) {
        return false;
    }
    closedDay = now.date();
    qDebug() << "closing time passed: the day's summary is asked for";
    return true;
}

void DaySummary::request()
{
    pending = true;
    check();
}

void DaySummary::cancel()
{
    pending = false;
}

bool DaySummary::ready() const
{
    return pending && tally->complete();
}

void DaySummary::check()
{
    if (ready()) {
        Q_EMIT due();
    }
}

QString DaySummary::takeSentence(Numerals numerals, QString* popup)
{
    pending = false;
    // The popup always gets digits, whatever numerals the spoken sentence uses.
    if (popup) {
        *popup = sentence(tally->count(), tally->total(), Numerals::Digits);
    }
    return sentence(tally->count(), tally->total(), numerals);
}

QString DaySummary::sentence(int count, double total, Numerals numerals)
{
    return QStringLiteral("今日收款%1笔,合计%2元")
        .arg(spokenAmount(static_cast<double>(count), numerals), spokenAmount(total, numerals));
}
