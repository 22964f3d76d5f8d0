#pragma once

#include "core/common.h"

#include <QDate>
#include <QString>

#include <vector>

// One day's bills as an Excel workbook: a header row (frozen), a row per bill (time, amount in
// yuan with the ￥ format, item count, quantity, clerk) with its detail lines under it (article
// number, colour, size, price, quantity, amount; an outline level, so they fold away), and a
// total row whose sums are formulas carrying their values.
namespace DayExport {

struct Result
{
    bool ok = false;
    QString error; // for the cashier, when not ok
};

// "收款明细-YYYY-MM-DD.xlsx"
QString fileName(QDate day);

// Writes the workbook to a temporary file beside `path` and renames it to `path` once complete,
// so that a failed export leaves no partial file and an older file of that name stays intact.
Result write(const QString& path, QDate day, const std::vector<BillInfo>& bills);

} // namespace DayExport
