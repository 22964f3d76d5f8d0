#pragma once

#include "net/protocol.h"

#include <QObject>
#include <QString>

#include <functional>
#include <vector>

// Finds the bill of one payment among its day's pages: asks for page 1, 2, ... until a page holds
// the id, the last page has come, or a reply fails. The pages come back in order, so that the
// list can show everything from the top of the day down to the bill. One search at a time.
class BillLookup final : public QObject
{
    Q_DISABLE_COPY_MOVE(BillLookup)

public:
    using UrlOf = std::function<QString(int page)>;
    // `found`: the last page holds the bill. `pages` may be empty (the first reply failed).
    using Done = std::function<void(bool found, std::vector<Protocol::BillPage>& pages)>;

    // A day holds at most this many pages for the search (a thousand bills at ten a page).
    static constexpr int maxPages = 100;

    explicit BillLookup(QObject* parent = nullptr);
    ~BillLookup() override;

    // Starts a search, dropping one under way; `done` runs once, from the event loop, unless
    // cancel() or another find() comes first.
    void find(int id, UrlOf urlOf, Done done);
    void cancel();
    bool busy() const { return static_cast<bool>(pending); }

private:
    void ask(quint64 sent, int page);
    void take(quint64 sent, int page, Protocol::BillPage reply);
    void finish(bool found);

    quint64 search = 0;
    int wanted = 0;
    UrlOf url;
    Done pending;
    std::vector<Protocol::BillPage> pages;
};
