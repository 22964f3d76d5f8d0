#pragma once

#include "core/common.h"

#include <QDateTime>
#include <QObject>
#include <QString>

#include <functional>
#include <vector>

class QTimer;

// The shop's opening hours, base/open and base/close in whole hours: payments are polled from
// open:00 to close:59, so close=18 is shown as "营业时间 09:00–19:00". A close before the open
// hour runs past midnight (open=18, close=1: 18:00–02:00); close one hour before open keeps the
// shop open all day.
class BusinessHours
{
public:
    BusinessHours(int openHour, int closeHour);
    // As conf.ini sets them, the defaults table (core/confdefaults.h) for what is missing or wrong.
    static BusinessHours configured();

    int openHour() const { return open; }
    int closeHour() const { return close; }
    bool isOpen(const QTime& time) const;
    // "营业时间 09:00–19:00" and, outside them, "休息中 · 营业时间 09:00–19:00".
    QString text() const;
    QString closedText() const;
    // "09:00"; 24 gives "24:00", the end of a day that closes at midnight.
    static QString hourText(int hour);

private:
    int open;
    int close;
};

// The controller's look at the hours at each poll. It says when the shop opens and closes, and
// keeps the tally of the payments that came in while it was closed: those are not read out one by
// one as if new at opening, but in one sentence once the first polls of the open hours have
// fetched them all.
class ShopHours final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ShopHours)

public:
    using Clock = std::function<QDateTime()>;

    explicit ShopHours(Clock clock, QObject* parent = nullptr);
    ~ShopHours() override;

    // One look at the clock: true while polling runs. The first look of a session and every
    // change between open and closed (or of the hours while closed) emit changed(). Until the
    // session ends, the next opening or closing time brings another look by itself, so that the
    // windows change on time however far apart the polls are.
    bool check();
    // The session ended: no more looks until the next check(), which starts afresh.
    void reset();
    // When the hours next change from open to closed or back, seen from `now`.
    static QDateTime nextChange(const BusinessHours& hours, const QDateTime& now);

    bool isClosed() const { return known && !notice.isEmpty(); }
    // "休息中 · 营业时间 …" while closed, empty while open or before the first look.
    QString closedNotice() const { return notice; }

    // True from a look that found the shop closed until the closed hours' payments are told.
    bool catchingUp() const { return catchUp; }
    // Adds one reply's new payments to the tally. True when another poll should follow at once:
    // the reply was not empty, so the service may hold more of the night's payments than one
    // reply carries.
    bool tally(const std::vector<BroadInfo>& payments);
    // Ends the catch-up; the tally's count and sum (0 when nothing came in).
    int tallyCount() const { return count; }
    double tallyTotal() const { return total; }
    void finishCatchUp();

    // Polls one after the other in a catch-up at most: 20 replies of the reference service's 50.
    static constexpr int maxCatchUpPolls = 20;

Q_SIGNALS:
    // open: polling runs; notice: closedNotice().
    void changed(bool open, const QString& notice);

private:
    void armNextChange(const BusinessHours& hours, const QDateTime& now);

    Clock clock;
    QTimer* changeTimer = nullptr;
    bool known = false;
    QString notice;
    bool catchUp = false;
    int polls = 0;
    int count = 0;
    double total = 0;
};
