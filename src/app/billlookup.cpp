/*
 * Pages through one day's bills looking for one id. find() resets the state and asks for page 1,
 * and each reply comes back through take(). take() either asks for the next page under the same
 * search number or hands the pages gathered so far to finish(). The search counter is shared by
 * cancel(), take() and finish(), so a reply carrying an older number is ignored.
 */
#include "billlookup.h"

#include "net/network.h"

#include <QDebug>
#include <QPointer>

#include <algorithm>
#include <utility>

BillLookup::BillLookup(QObject* parent) : QObject(parent) {}

BillLookup::~BillLookup() = default;

void BillLookup::find(int id, UrlOf urlOf, Done done)
{
    // Bumping the counter first means a reply still travelling for an earlier search no longer
    // matches in take() and is dropped.
    cancel();
    wanted = id;
    url = std::move(urlOf);
    pending = std::move(done);
    ask(search, 1);
}

void BillLookup::cancel()
{
    ++search;
    pending = nullptr;
    pages.clear();
}

void BillLookup::ask(quint64 sent, int page)
{
    const QString target = url(page);
    qDebug().noquote() << "bill" << wanted << "looked for on page" << page
                       << "url:" << Protocol::redactUrl(target);
    Network::instance()->get(
        target, [self = QPointer<BillLookup>(this), sent, page](int err, int status, const QByteArray& body) {
            // The lookup may be destroyed before the reply arrives; the guard then drops the reply
            // instead of touching freed state.
            if (self) {
                self->take(sent, page, Protocol::parseQueryReply(err, status, body));
            }
        });
}

void BillLookup::take(quint64 sent, int page, Protocol::BillPage reply)
{
    if (sent != search) {
        return;
    }
    if (!reply.ok) {
        qDebug().noquote() << "bill lookup stopped:" << reply.log;
        finish(false);
        return;
    }
    const bool holds = std::any_of(reply.bills.begin(), reply.bills.end(),
                                   [this](const BillInfo& bill) { return bill.id == wanted; });
    // An empty page also ends the search, whatever lastPage says; otherwise maxPages stops it,
    // e.g. after page 100.
    const bool last = reply.lastPage || reply.bills.empty();
    pages.push_back(std::move(reply));
    if (holds) {
        finish(true);
    } else if (last || page >= maxPages) {
        qDebug() << "bill" << wanted << "not found in" << page << "pages";
        finish(false);
    } else {
        ask(sent, page + 1);
    }
}

void BillLookup::finish(bool found)
{
    // pending and pages are taken out and the counter bumped before done runs, so a callback that
    // calls find() again starts from empty state and any late reply of this search is ignored.
    Done done = std::exchange(pending, nullptr);
    std::vector<Protocol::BillPage> result = std::exchange(pages, {});
    ++search;
    if (done) {
        done(found, result);
    }
}
