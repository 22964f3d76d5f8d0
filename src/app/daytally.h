#pragma once

#include "core/common.h"

#include <QDate>
#include <QHash>
#include <QObject>
#include <QString>
#include <QtGlobal>

#include <functional>
#include <string>
#include <vector>

class QTimer;

namespace Protocol {
struct BillPage;
}

// The count and sum of one day's bills, gathered from every page of the bill query. The first
// page comes from the list (or refresh()); the others are asked for in the background, one page
// at a time and never two requests at once. Bills are known by id, so a page that repeats bills
// (new arrivals shift the pages) counts nothing twice, and a later first page adds only what is
// new: when it holds no bill known yet and is not the last page, more bills came than a page
// holds and the pages after it are asked for until one reaches known bills.
class DayTally final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DayTally)

public:
    // The session's token at the moment of each request (a renewed session has a new one).
    using TokenSource = std::function<std::string()>;

    explicit DayTally(TokenSource token, QObject* parent = nullptr);
    ~DayTally() override;

    // Forgets everything and gathers `day` from its first page on; nothing in flight counts.
    void start(QDate day);
    // Forgets everything (logout); replies still in flight are ignored.
    void stop();
    // A first page of the bill query, fetched by someone else (the list).
    void takeFirstPage(QDate day, const Protocol::BillPage& page);
    // Asks for the first page itself (when the list shows something else).
    void refresh();
    // How long a failed page waits before it is asked for again; by default base/fetch.
    void setRetryInterval(int ms);

    QDate day() const { return shownDay; }
    int count() const { return static_cast<int>(known.size()); }
    qint64 totalFen() const { return fen; }
    double total() const { return static_cast<double>(fen) / 100.0; }
    // Every page down to the last one has been read, no gap after a rush is open and no fresh
    // first page is awaited.
    bool complete() const
    {
        return haveFirst && cursor == 0 && gapPage == 0 && !refreshWanted &&
               !(inFlight && flying == Pass::First);
    }
    // Pages read since start(), for a progress indication.
    int pagesRead() const { return pages; }
    bool busy() const { return inFlight; }
    // The day's bills, oldest first (by time, then id).
    std::vector<BillInfo> bills() const;

    // "今日 N 笔 · 合计 ￥X" for today, "12月10日 N 笔 · 合计 ￥X" for another day; empty before
    // the first page.
    QString text(QDate today) const;

Q_SIGNALS:
    // The count, the total or the completeness changed (also after each page read).
    void changed();

private:
    enum class Pass
    {
        First,
        Down,
        Gap,
    };

    void pump();
    void send(int page, Pass pass);
    void handleReply(quint64 sent, Pass pass, int page, const Protocol::BillPage& reply);
    // Adds the bills not known yet; true when the page held at least one known bill.
    bool merge(const std::vector<BillInfo>& list);
    void firstPageRead(const Protocol::BillPage& page);
    // Emits changed(), and logs the moment the day is complete.
    void report();

    TokenSource token;
    QTimer* retry;
    // Set by setRetryInterval; -1: base/fetch at each failure.
    int retryMs = -1;
    QDate shownDay;
    QHash<int, BillInfo> known;
    qint64 fen = 0;
    bool haveFirst = false;
    // The next page of the pass down to the last page; 0 once it has been read.
    int cursor = 0;
    // The next page of a gap left by a rush of arrivals; 0 when there is none.
    int gapPage = 0;
    bool refreshWanted = false;
    bool inFlight = false;
    Pass flying = Pass::First;
    int pages = 0;
    bool wasComplete = false;
    // start() and stop() begin a new generation; replies of an older one are ignored.
    quint64 generation = 0;
};
