// The day's books as the controller keeps them: today's tally all session long, the tally of another
// day the list shows, and the day's summary said after the payments waiting to be announced.
#include "manager.h"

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
        if (!fetchTimer) {
            return;
        }
        // Said at once when nothing waits; otherwise the announcement tick comes to it last.
        if (broads.empty() && !(broadTimer && broadTimer->isActive()) && saySummaryIfDue()) {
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

// The list goes to `day`: today's tally follows the calendar, the other one the list. Today's gets
// its first pages from the list when the list shows today, and asks for them itself otherwise.
void Manager::followDay(QDate day)
{
    const QDate current = now().date();
    if (today->day() != current) {
        today->start(current);
        if (day != current) {
            today->refresh();
        }
    }
    if (day == current) {
        shown->stop();
    } else if (shown->day() != day) {
        shown->start(day);
    }
}

void Manager::sayDaySummary()
{
    if (user && fetchTimer) {
        summary->request();
    }
}

// True when the summary was said, or is due and waits for room in the speech queue.
bool Manager::saySummaryIfDue()
{
    if (!summary->ready()) {
        return false;
    }
    Voice* voice = Voice::instance();
    if (!voice->hasRoom()) {
        return true;
    }
    QString popup;
    const QString sentence = summary->takeSentence(voice->numerals(), &popup);
    qInfo().noquote() << "day summary:" << popup;
    Q_EMIT onMessage(0, popup, now().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    voice->say(sentence);
    return true;
}
