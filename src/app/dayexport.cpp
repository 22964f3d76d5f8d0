/*
 * Writes a day's bills as an xlsx sheet through libxlsxwriter. writeBook() adds the header row,
 * one block per bill from writeBill() and a closing total from writeTotal(), all sharing one set
 * of formats. DayExport::write() points writeBook() at a temporary file in the target folder and
 * renames it into place only after the workbook closed without error.
 */
#include "app/dayexport.h"

#include "voice/announce.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <xlsxwriter.h>

#include <cerrno>
#include <cstdio>

namespace {

// The order of the enumerators is the column order: it indexes headers and widths, and colAmount,
// colItems and colQuantity must stay the sheet's columns B, C and D used in the total formulas.
enum Column : lxw_col_t
{
    colTime,
    colAmount,
    colItems,
    colQuantity,
    colClerk,
    colArtNo,
    colColour,
    colSize,
    colPrice,
    colLineQuantity,
    colLineAmount,
    columnCount,
};

const char* const headers[columnCount] = {"时间", "金额", "件数", "数量", "店员", "货号",
                                          "颜色", "尺码", "单价", "数量", "金额"};
const double widths[columnCount] = {20, 12, 8, 8, 12, 12, 10, 8, 12, 8, 12};

struct Formats
{
    lxw_format* header;
    lxw_format* time;
    lxw_format* money;
    lxw_format* total;
    lxw_format* totalMoney;
};

Formats makeFormats(lxw_workbook* book)
{
    // The formats are added to the workbook, which keeps and frees them when it is closed.
    Formats f{};
    f.header = workbook_add_format(book);
    format_set_bold(f.header);
    format_set_bottom(f.header, LXW_BORDER_THIN);
    f.time = workbook_add_format(book);
    format_set_num_format(f.time, "yyyy-mm-dd hh:mm:ss");
    f.money = workbook_add_format(book);
    format_set_num_format(f.money, "\xEF\xBF\xA5#,##0.00"); // ￥#,##0.00
    f.total = workbook_add_format(book);
    format_set_bold(f.total);
    format_set_top(f.total, LXW_BORDER_THIN);
    f.totalMoney = workbook_add_format(book);
    format_set_bold(f.totalMoney);
    format_set_top(f.totalMoney, LXW_BORDER_THIN);
    format_set_num_format(f.totalMoney, "\xEF\xBF\xA5#,##0.00");
    return f;
}

// The service's time text as a spreadsheet date; the text itself when it is no time.
void writeTime(lxw_worksheet* sheet, lxw_row_t row, const std::string& text, lxw_format* format)
{
    // Text that does not match this exact pattern is written as a plain string instead of a date.
    const QDateTime at =
        QDateTime::fromString(QString::fromStdString(text), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (!at.isValid()) {
        worksheet_write_string(sheet, row, colTime, text.c_str(), nullptr);
        return;
    }
    lxw_datetime when{at.date().year(), at.date().month(),  at.date().day(),
                      at.time().hour(), at.time().minute(), static_cast<double>(at.time().second())};
    worksheet_write_datetime(sheet, row, colTime, &when, format);
}

// Amounts go in as whole fen over 100, so that the sheet's sums match the bills' to the fen.
double yuan(double amount)
{
    // An amount amountInFen cannot convert counts as 0 here and in the total alike.
    return static_cast<double>(amountInFen(amount).value_or(0)) / 100.0;
}

lxw_row_t writeBill(lxw_worksheet* sheet, lxw_row_t row, const BillInfo& bill, const Formats& f)
{
    writeTime(sheet, row, bill.createdTime, f.time);
    worksheet_write_number(sheet, row, colAmount, yuan(bill.amount), f.money);
    worksheet_write_number(sheet, row, colItems, bill.broadItemNum, nullptr);
    worksheet_write_number(sheet, row, colQuantity, bill.broadQuantity, nullptr);
    worksheet_write_string(sheet, row, colClerk, bill.broadClerkName.c_str(), nullptr);
    // Detail lines sit at outline level 1 under their bill row, so the spreadsheet can fold them
    // away.
    lxw_row_col_options detail{};
    detail.level = 1;
    for (const TakePayInfo& line : bill.broadTakePays) {
        ++row;
        worksheet_set_row_opt(sheet, row, LXW_DEF_ROW_HEIGHT, nullptr, &detail);
        worksheet_write_string(sheet, row, colArtNo, line.artNo.c_str(), nullptr);
        worksheet_write_string(sheet, row, colColour, line.color.c_str(), nullptr);
        worksheet_write_string(sheet, row, colSize, line.size.c_str(), nullptr);
        worksheet_write_number(sheet, row, colPrice, yuan(line.price), f.money);
        worksheet_write_number(sheet, row, colLineQuantity, line.quantity, nullptr);
        worksheet_write_number(sheet, row, colLineAmount, yuan(line.amount), f.money);
    }
    // Returns the next free row: a bill with two lines written at row 5 fills rows 5 to 7 and
    // returns 8.
    return row + 1;
}

void writeTotal(lxw_worksheet* sheet, lxw_row_t row, const std::vector<BillInfo>& bills, const Formats& f)
{
    // The amount is summed in whole fen, so the cached total equals the sum of the rounded cells.
    qint64 fen = 0;
    double items = 0;
    double quantity = 0;
    for (const BillInfo& bill : bills) {
        fen += amountInFen(bill.amount).value_or(0);
        items += bill.broadItemNum;
        quantity += bill.broadQuantity;
    }
    const QByteArray label = QStringLiteral("合计 %1 笔").arg(bills.size()).toUtf8();
    worksheet_write_string(sheet, row, colTime, label.constData(), f.total);
    // Row numbers in formulas count from 1: the bills stand in rows 2 to `row`.
    const auto sum = [row](char column) {
        // row is the 0-based total row, so bills occupy 1-based rows 2 to row: two bills without
        // lines fill 0-based rows 1 and 2, the total lands on row 3 and reads =SUM(B2:B3). Detail
        // rows leave B to D blank, which SUM skips.
        return QStringLiteral("=SUM(%1%2:%1%3)").arg(QLatin1Char(column)).arg(2).arg(row).toLatin1();
    };
    // The computed value is stored with the formula, so a viewer that does not recalculate still
    // shows the total.
    worksheet_write_formula_num(sheet, row, colAmount, sum('B').constData(), f.totalMoney,
                                static_cast<double>(fen) / 100.0);
    worksheet_write_formula_num(sheet, row, colItems, sum('C').constData(), f.total, items);
    worksheet_write_formula_num(sheet, row, colQuantity, sum('D').constData(), f.total, quantity);
    // Blank cells carry the total format so the top border runs across every column.
    for (lxw_col_t c = colClerk; c < columnCount; ++c) {
        worksheet_write_blank(sheet, row, c, f.total);
    }
}

lxw_error writeBook(const QByteArray& file, QDate day, const std::vector<BillInfo>& bills)
{
    lxw_workbook* book = workbook_new(file.constData());
    // workbook_new gives no workbook when it cannot be created, and this is reported as a file
    // creation error.
    if (!book) {
        return LXW_ERROR_CREATING_XLSX_FILE;
    }
    const QByteArray title = day.toString(QStringLiteral("yyyy-MM-dd")).toUtf8();
    // An invalid day leaves the sheet its default name.
    lxw_worksheet* sheet = workbook_add_worksheet(book, day.isValid() ? title.constData() : nullptr);
    const Formats f = makeFormats(book);
    for (lxw_col_t c = 0; c < columnCount; ++c) {
        worksheet_write_string(sheet, 0, c, headers[c], f.header);
        worksheet_set_column(sheet, c, c, widths[c], nullptr);
    }
    worksheet_freeze_panes(sheet, 1, 0);
    lxw_row_t row = 1;
    for (const BillInfo& bill : bills) {
        row = writeBill(sheet, row, bill, f);
    }
    writeTotal(sheet, row, bills, f);
    // workbook_close writes the file and frees the workbook; its result is the only write error
    // reported.
    return workbook_close(book);
}

} // namespace

namespace DayExport {

QString fileName(QDate day)
{
    return QStringLiteral("收款明细-%1.xlsx").arg(day.toString(QStringLiteral("yyyy-MM-dd")));
}

Result write(const QString& path, QDate day, const std::vector<BillInfo>& bills)
{
    const QFileInfo target(path);
    // The temporary file is made in the target's own folder, so the later rename stays on one file
    // system.
    QTemporaryFile part(
        target.absoluteDir().filePath(QStringLiteral(".%1.XXXXXX.part").arg(target.fileName())));
    if (!part.open()) {
        return {false, QStringLiteral("无法写入文件夹 %1:%2")
                           .arg(QDir::toNativeSeparators(target.absolutePath()), part.errorString())};
    }
    // Opening only creates the file under a unique name; it is closed so libxlsxwriter can write
    // that name itself.
    part.close();
    const lxw_error error = writeBook(QFile::encodeName(part.fileName()), day, bills);
    // On this return and the rename failure below, the temporary file object still removes the
    // partial file.
    if (error != LXW_NO_ERROR) {
        return {false, QStringLiteral("无法写入 %1:%2")
                           .arg(QDir::toNativeSeparators(path), QString::fromUtf8(lxw_strerror(error)))};
    }
    // The temporary file is private to its owner; the workbook is a document like any other.
    part.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                        QFileDevice::ReadOther);
    // rename(2) replaces an older file of the name in one step, which QFile::rename does not.
    if (std::rename(QFile::encodeName(part.fileName()).constData(), QFile::encodeName(path).constData()) !=
        0) {
        return {false,
                QStringLiteral("无法保存 %1:%2").arg(QDir::toNativeSeparators(path), qt_error_string(errno))};
    }
    // The file now lives under path, so the object must not remove anything under its old name.
    part.setAutoRemove(false);
    return {true, QString()};
}

} // namespace DayExport
