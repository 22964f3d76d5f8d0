#pragma once

#include "core/common.h"

#include <functional>
#include <optional>
#include <vector>

// How a page of bills joins the main window's list: a first page refreshes it, a page of
// "加载更多" is appended. The list holds the rows and describes them at each page (`Shown`);
// this answers what to change (`Change`) and remembers what the rows cannot tell: whether the
// next first page starts afresh and whether more pages can be loaded. No widgets, so that a
// test drives it with ids.
class BillMerge
{
public:
    // The rows on screen, top down.
    struct Shown
    {
        // The bill rows.
        std::vector<int> ids;
        // "空空如也" stands alone in place of bills.
        bool placeholder = false;
        // The bill the cashier has open (the last one when several are).
        std::optional<int> open;
    };

    enum class Step
    {
        Keep,     // nothing changes
        PutOnTop, // `bills` go in above the first row
        Append,   // `bills` go in below the last row
        Rebuild   // `bills` take the place of every row; none: the placeholder
    };

    struct Change
    {
        Step step = Step::Keep;
        std::vector<BillInfo> bills;
        // After a rebuild: the bill to open.
        std::optional<int> open;
        // A rebuild dropped the pages loaded below the first: paging starts over.
        bool restarted = false;
    };

    // Rows a refresh keeps at least (ten pages, about 4 MB of bill widgets): enough for the popup's
    // "查看明细" to find its payment while announcements run behind a rush of arrivals.
    static constexpr int keptRows = 100;

    // The first page of the day shown, while `pagesLoaded` pages are counted loaded (1 before any
    // "加载更多"; pages below the first stay counted across refreshes).
    Change firstPage(const Shown& shown, const std::vector<BillInfo>& page, bool lastPage, int pagesLoaded);
    // A page of "加载更多".
    Change nextPage(const Shown& shown, const std::vector<BillInfo>& page, bool lastPage);

    // The next first page rebuilds the list and opens its first bill (a log-in, a new day).
    void startAfresh();
    // As startAfresh, and no more pages until a page says so (another day picked, a log-out).
    void leave();
    // "加载更多" has something to bring.
    bool moreToLoad() const { return more; }

    // How many of `rows` rows stay after bills went in on top: the kept rows, the rows the loaded
    // pages hold (`loadedRows`, so that the next page follows on from them), and every row down to
    // the last one `inView`. Only a tail goes, so nothing in view moves.
    static int rowsToKeep(int rows, int loadedRows, const std::function<bool(int row)>& inView);

private:
    static std::optional<size_t> addedOnTop(const Shown& shown, const std::vector<BillInfo>& page);
    std::optional<int> billToOpen(const Shown& shown, const std::vector<BillInfo>& page) const;

    // True until the first page after a log-in, a log-out or a change of day: that page rebuilds
    // the list and opens its first bill. A refresh of the same day keeps the cashier's choice.
    bool fresh = true;
    bool more = false;
};
