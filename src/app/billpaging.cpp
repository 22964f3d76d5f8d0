/*
 * Holds the bill list's day, page counter and follow-today flag. reset() and show() move them, and
 * refreshAt() and takeRequery() read them for the controller's next request.
 */
#include "billpaging.h"

BillPaging::BillPaging(QDate day) : date(day) {}

void BillPaging::reset(QDate today)
{
    pageNo = 1;
    size = firstPageSize;
    date = today;
    following = true;
    requery = false;
}

void BillPaging::show(QDate day, QDate today)
{
    date = day;
    following = day == today;
    pageNo = 1;
}

BillPaging::Refresh BillPaging::refreshAt(QDate today) const
{
    if (date == today) {
        return Refresh::FirstPage;
    }
    // Another day: a list that followed today moves on, while one the cashier picked stays.
    return following ? Refresh::NewDay : Refresh::None;
}

bool BillPaging::takeRequery()
{
    if (!requery) {
        return false;
    }
    requery = false;
    pageNo = 1;
    return true;
}
