// The announcements: a payment is said as soon as the engine is free, in full when it is alone and
// in the short form, faster for a growing backlog, while others wait (voice/pacing.h).
#include "manager.h"

#include "app/announcementqueue.h"
#include "voice/announce.h"
#include "voice/pacing.h"
#include "voice/voice.h"

#include <QDebug>
#include <QTimer>

void Manager::broad()
{
    if (!announcements->hasWork()) {
        // The day's summary comes after every waiting payment.
        if (saySummaryIfDue()) {
            return;
        }
        if (broadTimer) {
            broadTimer->stop();
            // The tick runs inside this timer's own timeout: delete it once that has returned.
            broadTimer.release()->deleteLater();
        }
        return;
    }
    Voice* voice = Voice::instance();
    // The engine's end of a sentence brings the next at once; the tick stays for popups where
    // nothing is spoken (announcements off, no engine, an engine that fails every sentence).
    connect(voice, &Voice::becameFree, this, &Manager::broad, Qt::UniqueConnection);
    // A sentence handed over while the engine speaks would wait with its form already chosen
    // (and its popup shown too early): it is chosen when the engine is free instead.
    if (!voice->isFree()) {
        return;
    }
    const std::optional<AnnouncementQueue::Next> next = announcements->takeNext();
    if (next->replay) {
        announce(next->payment, true, 0);
        return;
    }
    const Pace pace = pacing(next->waitingBehind);
    announce(next->payment, pace.form == Form::Full, pace.hurrySteps);
    announcements->announced(next->payment);
}

void Manager::announce(const BroadInfo& payment, bool full, int hurrySteps)
{
    Voice* voice = Voice::instance();
    Q_EMIT onMessage(payment.id, popupNotice(payment.amount, brand),
                     QString::fromStdString(payment.createdTime));
    voice->setHurry(hurrySteps);
    voice->say(full ? spokenSentence(payment.amount, voice->numerals(), brand)
                    : shortSentence(payment.amount, voice->numerals(), brand));
}

bool Manager::canReplay() const
{
    return announcements->canReplay();
}

void Manager::replay()
{
    if (!announcements->requestReplay()) {
        return;
    }
    // While payments wait or a sentence is being said, the replay goes after them, brought by
    // the engine's end of a sentence or the tick.
    if (!broadTimer || !broadTimer->isActive()) {
        startBroadTimer();
    }
}
