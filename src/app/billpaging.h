#pragma once

#include <QDate>

// Where the bill list stands: the day it shows, how many pages "加载更多" has loaded, and whether
// it follows today across midnight. The controller asks the service; this holds only the
// arithmetic, so that a reply is put on the right page or dropped.
class BillPaging final
{
public:
    // What a poll does to the list.
    enum class Refresh
    {
        None,      // the list shows another day the cashier picked: it stays
        FirstPage, // today's list: its first page takes the new bills
        NewDay,    // the list showed today before midnight: it moves to the new day
    };

    static constexpr int firstPageSize = 10;

    explicit BillPaging(QDate day);

    // A session starts or ends: today's first page, following today, nothing to ask again.
    void reset(QDate today);
    // The list goes to `day`, from its first page; it follows today when `day` is today.
    void show(QDate day, QDate today);
    // The clock moved under a test: the list's day with it, the pages loaded stay.
    void setDay(QDate day) { date = day; }
    // The list was rebuilt from a refreshed first page: "加载更多" goes on from page 2 again.
    void restart() { pageNo = 1; }
    Refresh refreshAt(QDate today) const;

    // "加载更多" asks for this page; only its reply continues the list, a second click before the
    // reply asks for the same page again and the later reply is dropped.
    int nextPage() const { return pageNo + 1; }
    bool continues(int page) const { return page == pageNo + 1; }
    // A next page was shown.
    void advance() { ++pageNo; }

    // A first page refused because the session had ended is asked for again once renewed.
    void requeryWhenRenewed() { requery = true; }
    // True once after requeryWhenRenewed(); the pages start over then.
    bool takeRequery();
    void forgetRequery() { requery = false; }

    int page() const { return pageNo; }
    int pageSize() const { return size; }
    QDate day() const { return date; }
    bool followsToday() const { return following; }

private:
    int pageNo = 1;
    int size = firstPageSize;
    QDate date;
    // True while the list shows the day that was today when it was chosen: such a list moves on
    // to the new day at the first poll after midnight, a day the cashier picked stays.
    bool following = true;
    bool requery = false;
};
