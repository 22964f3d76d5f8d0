#include "app/daytally.h"

#include "core/config.h"
#include "net/network.h"
#include "net/protocol.h"
#include "voice/announce.h"

#include <QDebug>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <utility>

namespace {

constexpr int pageSize = 10;
// A day of more pages than this is taken as a service that never says which page is the last.
constexpr int maxPages = 10000;

// The last page says so; a page shorter than a full one is the last as well, whatever it says.
bool endsDay(const Protocol::BillPage& page, int number)
{
    return page.lastPage || page.bills.size() < static_cast<size_t>(pageSize) || number >= maxPages;
}

} // namespace

DayTally::DayTally(TokenSource source, QObject* parent)
    : QObject(parent), token(std::move(source)), retry(new QTimer(this))
{
    retry->setSingleShot(true);
    connect(retry, &QTimer::timeout, this, [this] { pump(); });
}

DayTally::~DayTally() = default;

void DayTally::setRetryInterval(int ms)
{
    retryMs = ms;
}

void DayTally::start(QDate day)
{
    stop();
    shownDay = day;
    Q_EMIT changed();
}

void DayTally::stop()
{
    ++generation;
    retry->stop();
    shownDay = QDate();
    known.clear();
    fen = 0;
    haveFirst = false;
    cursor = 0;
    gapPage = 0;
    refreshWanted = false;
    inFlight = false;
    pages = 0;
    wasComplete = false;
}

void DayTally::takeFirstPage(QDate day, const Protocol::BillPage& page)
{
    if (!page.ok || !day.isValid() || day != shownDay) {
        return;
    }
    firstPageRead(page);
    report();
    pump();
}

void DayTally::refresh()
{
    if (!shownDay.isValid()) {
        return;
    }
    refreshWanted = true;
    pump();
}

void DayTally::firstPageRead(const Protocol::BillPage& page)
{
    ++pages;
    const bool hadBills = !known.isEmpty();
    const bool overlaps = merge(page.bills);
    if (!haveFirst) {
        haveFirst = true;
        cursor = endsDay(page, 1) ? 0 : 2;
        return;
    }
    // More bills arrived since the last first page than a page holds: the ones between are on
    // the pages after it.
    if (hadBills && !overlaps && !endsDay(page, 1) && gapPage == 0) {
        qDebug() << "day tally: a rush of arrivals, reading on from page 2 to the known bills";
        gapPage = 2;
    }
}

bool DayTally::merge(const std::vector<BillInfo>& list)
{
    bool overlaps = false;
    for (const BillInfo& bill : list) {
        if (bill.id == 0) {
            continue; // no id, no way to tell it from another: never counted
        }
        if (known.contains(bill.id)) {
            overlaps = true;
            continue;
        }
        known.insert(bill.id, bill);
        fen += amountInFen(bill.amount).value_or(0);
    }
    return overlaps;
}

void DayTally::pump()
{
    if (inFlight || !shownDay.isValid() || retry->isActive()) {
        return;
    }
    if (refreshWanted || !haveFirst) {
        refreshWanted = false;
        send(1, Pass::First);
    } else if (gapPage != 0) {
        send(gapPage, Pass::Gap);
    } else if (cursor != 0) {
        send(cursor, Pass::Down);
    }
}

void DayTally::send(int page, Pass pass)
{
    const std::string session = token ? token() : std::string();
    if (session.empty()) {
        return;
    }
    const QString url =
        Protocol::queryUrl(Config::get(QStringLiteral("api/domain")),
                           Config::get(QStringLiteral("api/query")), session, shownDay, page, pageSize);
    inFlight = true;
    flying = pass;
    Network::instance()->get(url, [self = QPointer<DayTally>(this), sent = generation, pass,
                                   page](int err, int status, const QByteArray& body) {
        if (self) {
            self->handleReply(sent, pass, page, Protocol::parseQueryReply(err, status, body));
        }
    });
}

void DayTally::handleReply(quint64 sent, Pass pass, int page, const Protocol::BillPage& reply)
{
    if (sent != generation) {
        return; // of a day left or a session ended
    }
    inFlight = false;
    if (!reply.ok) {
        // Kept as far as it got; the same page is asked for again after a while.
        qDebug().noquote() << "day tally: page" << page << "failed, asked again later:" << reply.log;
        if (pass == Pass::First) {
            refreshWanted = true;
        }
        // base/fetch as it stands now: an edit of conf.ini counts from the next failure on.
        retry->start(retryMs >= 0 ? retryMs : Config::fetchMs());
        return;
    }
    switch (pass) {
    case Pass::First:
        firstPageRead(reply);
        break;
    case Pass::Gap:
        ++pages;
        gapPage = merge(reply.bills) || endsDay(reply, page) ? 0 : page + 1;
        break;
    case Pass::Down:
        ++pages;
        merge(reply.bills);
        cursor = endsDay(reply, page) ? 0 : page + 1;
        break;
    }
    report();
    pump();
}

void DayTally::report()
{
    const bool done = complete();
    if (done && !wasComplete) {
        qDebug().noquote() << "day tally of" << shownDay.toString(Qt::ISODate) << "complete:" << count()
                           << "bills," << QString::number(total(), 'f', 2) << "yuan," << pages << "pages";
    }
    wasComplete = done;
    Q_EMIT changed();
}

std::vector<BillInfo> DayTally::bills() const
{
    std::vector<BillInfo> list(known.cbegin(), known.cend());
    std::sort(list.begin(), list.end(), [](const BillInfo& a, const BillInfo& b) {
        return a.createdTime != b.createdTime ? a.createdTime < b.createdTime : a.id < b.id;
    });
    return list;
}

QString DayTally::text(QDate today) const
{
    if (!haveFirst) {
        return QString();
    }
    const QString day =
        shownDay == today ? QStringLiteral("今日") : shownDay.toString(QStringLiteral("M月d日"));
    return QStringLiteral("%1 %2 笔 · 合计 ￥%3")
        .arg(day)
        .arg(count())
        .arg(QString::number(static_cast<double>(fen) / 100.0, 'f', 2));
}
