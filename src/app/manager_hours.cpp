// Opening hours: polling waits while the shop is closed, and the payments of the closed hours are
// told in one sentence at opening instead of one by one.
#include "manager.h"

#include "app/announcementqueue.h"
#include "app/feedwatch.h"
#include "app/shophours.h"
#include "voice/announce.h"
#include "voice/voice.h"

#include <QDebug>
#include <QTimer>

void Manager::watchHours()
{
    hours = new ShopHours([this] { return now(); }, this);
    // Nobody polls while closed, so nothing can be down: a failure run (or an alarm) from before
    // the closing ends with it and never fires in the night.
    connect(hours, &ShopHours::changed, this, [this](bool open) {
        if (!open) {
            watch->reset();
        }
    });
}

void Manager::hoursChanged()
{
    if (sessionOpen()) {
        hours->check();
    }
}

// An accepted reply while catching up: its payments count towards the closed hours' sentence and
// show in the list (today's first page was refreshed with this poll). A reply that brought some
// may not have brought all: the next poll follows at once, and the sentence comes with the first
// reply that brings none.
void Manager::catchUpClosedHours(const std::vector<BroadInfo>& payments)
{
    if (hours->tally(announcements->markSeen(payments))) {
        QTimer::singleShot(0, this, [this] { fetch(); });
        return;
    }
    const int count = hours->tallyCount();
    const double total = hours->tallyTotal();
    hours->finishCatchUp();
    qInfo().noquote() << "opening: payments of the closed hours:" << count << "together"
                      << formatAmount(total);
    if (count > 0) {
        Voice* voice = Voice::instance();
        voice->say(closedHoursSentence(count, total, voice->numerals()));
    }
}
