// The day's books as the controller keeps them: today's tally all session long, the tally of another
// day the list shows, and the day's summary said after the payments waiting to be announced.
#include "manager.h"

#include "app/announcementqueue.h"
#include "app/daysummary.h"
#include "app/daytally.h"
#include "voice/voice.h"

#include <QDebug>
#include <QTimer>

void Manager::buildTallies()
{
    const DayTally::TokenSource token = [this] { return user ? user->token : std::string(); };
    today = new DayTally(token, this);
    shown = new DayTally(token, this);
    summary = new DaySummary(today, this);
    connect(summary, &DaySummary::due, this, [this] {
        if (!sessionOpen()) {
            return;
        }
        // Said at once when no payment waits; otherwise the announcement tick comes to it last.
        if (!announcements->paymentsWaiting() && saySummaryIfDue()) {
            return;
        }
        startBroadTimer();
    });
}

DayTally* Manager::tallyOf(QDate day) const
{
    if (!day.isValid()) {
        return nullptr;
    }
    if (today->day() == day) {
        return today;
    }
    return shown->day() == day ? shown : nullptr;
}

// The list goes to `day`: today's tally then takes its first pages from the list; the other tally
// gathers any other day.
void Manager::followDay(QDate day)
{
    const QDate current = now().date();
    if (day == current) {
        if (today->day() != current) {
            today->start(current);
        }
        shown->stop();
    } else if (shown->day() != day) {
        shown->start(day);
    }
}

// Today's tally asks for today's first page itself: payments came while the list shows another
// day or page, or the summary finds the tally still on a day gone by.
void Manager::refreshToday()
{
    const QDate current = now().date();
    if (today->day() != current) {
        today->start(current);
    }
    today->refresh();
}

void Manager::sayDaySummary()
{
    if (!sessionOpen()) {
        return;
    }
    // Kept current by the list's refreshes and by the payments: only a tally of a day gone by
    // (the list left on another day since midnight) asks the service, even after closing time.
    if (today->day() != now().date()) {
        refreshToday();
    }
    summary->request();
}

// True when the summary was said, or is due and waits for the engine to finish its sentence
// (then its popup shows with it, as a payment's does).
bool Manager::saySummaryIfDue()
{
    if (!summary->ready()) {
        return false;
    }
    Voice* voice = Voice::instance();
    connect(voice, &Voice::becameFree, this, &Manager::broad, Qt::UniqueConnection);
    if (!voice->isFree()) {
        return true;
    }
    QString popup;
    const QString sentence = summary->takeSentence(voice->numerals(), &popup);
    qInfo().noquote() << "day summary:" << popup;
    Q_EMIT onMessage(0, popup, now().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    voice->say(sentence);
    return true;
}
