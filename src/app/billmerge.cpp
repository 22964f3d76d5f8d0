#include "app/billmerge.h"

#include <algorithm>

namespace {

bool holds(const std::vector<BillInfo>& bills, int id)
{
    return std::any_of(bills.begin(), bills.end(), [id](const BillInfo& bill) { return bill.id == id; });
}

} // namespace

BillMerge::Change BillMerge::firstPage(const Shown& shown, const std::vector<BillInfo>& page, bool lastPage,
                                       int pagesLoaded)
{
    // Below pages loaded with "加载更多", the last of them says whether more can come.
    const bool pagesBelow = pagesLoaded > 1;
    more = !lastPage && (!pagesBelow || fresh || more);
    if (!fresh) {
        if (const std::optional<size_t> added = addedOnTop(shown, page)) {
            if (*added == 0) {
                return {};
            }
            const auto firstKnown = page.begin() + static_cast<std::ptrdiff_t>(*added);
            return {Step::PutOnTop, std::vector<BillInfo>(page.begin(), firstKnown), std::nullopt, false};
        }
    }
    Change change{Step::Rebuild, page, billToOpen(shown, page), pagesBelow};
    fresh = false;
    more = !lastPage;
    return change;
}

// A refresh of the day on screen touches only what changed, so that nothing moves under the
// cashier's pointer: the same bills change nothing, new bills at the head of the page go in above
// the rows already there. Rows that the new bills pushed off the first page stay (the next page
// skips them). Anything else is no refresh of the same list: nothing, and the list is rebuilt.
std::optional<size_t> BillMerge::addedOnTop(const Shown& shown, const std::vector<BillInfo>& page)
{
    if (page.empty()) {
        if (shown.placeholder) {
            return 0;
        }
        return std::nullopt;
    }
    const std::vector<int>& rows = shown.ids;
    if (shown.placeholder || rows.empty()) {
        return std::nullopt;
    }
    const auto firstKnown = std::find_if(page.begin(), page.end(),
                                         [&rows](const BillInfo& bill) { return bill.id == rows.front(); });
    if (firstKnown == page.end()) {
        return std::nullopt;
    }
    const auto added = static_cast<size_t>(firstKnown - page.begin());
    if (page.size() - added > rows.size()) {
        return std::nullopt;
    }
    for (size_t i = added; i < page.size(); ++i) {
        if (page[i].id != rows[i - added]) {
            return std::nullopt;
        }
    }
    return added;
}

// Which bill the rebuilt list opens: the first one, the one the cashier had open (when a refresh
// of the same day still holds it), or none when the cashier had closed them all.
std::optional<int> BillMerge::billToOpen(const Shown& shown, const std::vector<BillInfo>& page) const
{
    if (page.empty()) {
        return std::nullopt;
    }
    const int first = page.front().id;
    if (fresh || shown.ids.empty()) {
        return first;
    }
    if (!shown.open) {
        return std::nullopt;
    }
    return holds(page, *shown.open) ? *shown.open : first;
}

BillMerge::Change BillMerge::nextPage(const Shown& shown, const std::vector<BillInfo>& page, bool lastPage)
{
    more = !lastPage;
    // Bills that new arrivals pushed off the first page are on screen already.
    std::vector<BillInfo> unseen;
    for (const BillInfo& bill : page) {
        if (bill.id == 0 || std::find(shown.ids.begin(), shown.ids.end(), bill.id) == shown.ids.end()) {
            unseen.push_back(bill);
        }
    }
    if (unseen.empty()) {
        return {};
    }
    // The first page was empty but not the last: its "空空如也" gives way.
    return {shown.placeholder ? Step::Rebuild : Step::Append, std::move(unseen), std::nullopt, false};
}

void BillMerge::startAfresh()
{
    fresh = true;
}

void BillMerge::leave()
{
    fresh = true;
    more = false;
}

// Beyond the kept rows, rows below the view go: on a busy day the list would otherwise keep a
// widget for every payment until midnight (about 40 kB each). The list is still the head of the
// day and "加载更多" brings the rest back.
int BillMerge::rowsToKeep(int rows, int loadedRows, const std::function<bool(int row)>& inView)
{
    int keep = std::max(keptRows, loadedRows);
    for (int row = keep; row < rows; ++row) {
        if (inView(row)) {
            keep = row + 1;
        }
    }
    return std::min(keep, rows);
}
