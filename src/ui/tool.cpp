#include "ui/tool.h"

#include "ui_tool.h"

#include "app/daytally.h"
#include "app/feedwatch.h"
#include "app/manager.h"
#include "app/shophours.h"
#include "ui/bill.h"
#include "ui/billlist.h"
#include "ui/chrome.h"
#include "ui/confirm.h"
#include "ui/exportflow.h"
#include "ui/screenfit.h"

#include <QCalendarWidget>
#include <QDateTime>
#include <QDebug>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QLocale>
#include <QScreen>
#include <QScrollBar>
#include <QShortcut>
#include <QSignalBlocker>
#include <QSystemTrayIcon>
#include <QTimer>

#include <algorithm>
#include <utility>

namespace {

constexpr int clockIntervalMs = 1000;
constexpr int noBill = -1;
constexpr int firstBill = -2;

// The cashier reads Chinese dates whatever the system's locale (C.UTF-8 on a fresh machine).
QLocale chineseLocale()
{
    return QLocale(QLocale::Chinese, QLocale::China);
}

// Two collapsed bills and a little: less is no list.
constexpr int minimumListHeight = 130;
constexpr int stripHeight = 24;
// Rows a refresh keeps (ten pages, about 4 MB of bill widgets): enough for the popup's
// "查看明细" to find its payment while announcements run behind a rush of arrivals.
constexpr int keptRows = 100;
// How long "已导出" stands where the tally is.
constexpr int exportedNoteMs = 5000;

} // namespace

Tool::Tool(QWidget* parent) : Draggable<QMainWindow>(parent), ui(std::make_unique<Ui::Tool>())
{
    setWindowFlags(Qt::FramelessWindowHint);
    ui->setupUi(this);
    fitToScreen();
    followPrimaryScreen(this, [this] { fitToScreen(); });
    ui->buttonMore->hide();
    ui->listWidgetTool->setResizeMode(QListView::Adjust);
    // Set before any connection exists, so that no query is sent.
    ui->dateEditTool->setDate(Manager::instance()->now().date());
    ui->dateEditTool->setLocale(chineseLocale());
    ui->dateEditTool->calendarWidget()->setLocale(chineseLocale());

    buildAlarmStrip();
    connectButtons();
    connectController();
    connectTally();

    clock = new QTimer(this);
    clock->setObjectName(QStringLiteral("clockTimer"));
    clock->setSingleShot(false);
    connect(clock, &QTimer::timeout, this, [this] { tick(); });
    clock->start(clockIntervalMs);

    applyStyleSheet(this, ":/res/qss/tool.qss");
}

Tool::~Tool() = default;

// On a screen whose free area is lower than the window, the window is placed inside it and the
// bill list gives up the height, so that "加载更多" stays in reach. Done again from the designed
// height whenever the screen changes: a screen that grows back gives the list its height again, and
// a window the cashier left where the smaller screen no longer reaches comes back inside.
void Tool::fitToScreen()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) {
        return;
    }
    const QRect available = screen->availableGeometry();
    setHeightLoss(0);
    const int fixedPart = height() - ui->listWidgetTool->height();
    const ScreenFit fit = fitWindow(available, size(), fixedPart + minimumListHeight);
    if (fit.changed) {
        setHeightLoss(height() - fit.height);
        move(fit.position);
        return;
    }
    moveInsideScreen(this);
}

// The list and "加载更多" below it give up `loss` pixels of the designed height.
void Tool::setHeightLoss(int loss)
{
    const int change = loss - heightLoss;
    if (change == 0) {
        return;
    }
    QListWidget* list = ui->listWidgetTool;
    list->resize(list->width(), list->height() - change);
    ui->buttonMore->move(ui->buttonMore->x(), ui->buttonMore->y() - change);
    setFixedSize(width(), height() - change);
    heightLoss = loss;
}

void Tool::connectButtons()
{
    connect(ui->buttonOut, &QToolButton::clicked, this, [this] { logout(); });
    connect(ui->buttonSetting, &QToolButton::clicked, this, [] { Manager::instance()->setting(); });
    connect(ui->buttonMin, &QToolButton::clicked, this, [this] { putAway(); });
    connect(ui->buttonClose, &QToolButton::clicked, this, [] { Manager::instance()->confirm(); });
    connect(ui->buttonMore, &QPushButton::clicked, this, [] { Manager::instance()->more(); });
    // The button's Ctrl+R works while this window is active, and not while it is disabled.
    connect(ui->buttonReplay, &QToolButton::clicked, this, [] { Manager::instance()->replay(); });
    connect(ui->dateEditTool, &QDateEdit::dateChanged, this, [this](const QDate& day) { changeDate(day); });
}

void Tool::connectController()
{
    Manager* manager = Manager::instance();
    connect(manager, &Manager::onToolEnter, this, [this] {
        freshList = true;
        show();
    });
    connect(manager, &Manager::onToolHide, this, &QWidget::hide);
    connect(manager, &Manager::onToolShow, this, &QWidget::showNormal);
    connect(manager, &Manager::onConfirm, this, [this] { confirmQuit(); });
    connect(manager, &Manager::onDetail, this, [this](int id, bool restore) { expand(id, restore); });
    connect(manager, &Manager::onSessionEnded, this, [this] { clearAndHide(); });
    connect(manager, &Manager::onReplayable, ui->buttonReplay, &QWidget::setEnabled);

    billStyleSheet = styleSheetText(":/res/qss/bill.qss");
    connect(manager, &Manager::onQuery, this,
            [this](QString brand, double balance, bool lastPage, std::vector<BillInfo>& bills) {
                firstPage(brand, balance, lastPage, bills);
            });
    connect(manager, &Manager::onMore, this,
            [this](QString brand, double balance, bool lastPage, std::vector<BillInfo>& bills) {
                nextPage(brand, balance, lastPage, bills);
            });
}

// The tally beside the date follows the day shown; "导出" and Ctrl+E save that day as a workbook.
void Tool::connectTally()
{
    Manager* manager = Manager::instance();
    for (const DayTally* tally : {manager->todayTally(), manager->shownTally()}) {
        connect(tally, &DayTally::changed, this, [this] { showTally(); });
    }
    exporter = new ExportFlow(this);
    const auto exportDay = [this] { exporter->run(ui->dateEditTool->date()); };
    connect(ui->buttonExport, &QPushButton::clicked, this, exportDay);
    connect(new QShortcut(QKeySequence(QStringLiteral("Ctrl+E")), this), &QShortcut::activated, this,
            exportDay);
    connect(exporter, &ExportFlow::exported, this, [this](const QString& path) {
        ui->labelTally->setText(QStringLiteral("已导出 %1").arg(QFileInfo(path).fileName()));
        QTimer::singleShot(exportedNoteMs, this, [this] { showTally(); });
    });
}

void Tool::showTally()
{
    const DayTally* tally = Manager::instance()->tallyOf(ui->dateEditTool->date());
    QString text = tally ? tally->text(Manager::instance()->now().date()) : QString();
    if (!text.isEmpty() && !tally->complete()) {
        text += QStringLiteral(" …");
    }
    ui->labelTally->setText(text);
}

// Directly under the title, over the top margin of the header, so nothing moves while it shows.
void Tool::buildAlarmStrip()
{
    alarmStrip = new QLabel(ui->centralwidget);
    alarmStrip->setObjectName(QStringLiteral("labelAlarm"));
    alarmStrip->setGeometry(0, ui->widgetTitle->geometry().bottom() + 1, width(), stripHeight);
    alarmStrip->setAlignment(Qt::AlignCenter);
    alarmStrip->setStyleSheet(
        QStringLiteral("#labelAlarm{background-color:#D93025;color:white;"
                       "font-family:Microsoft YaHei;font-size:15px;font-weight:bold;}"));
    alarmStrip->hide();
    FeedWatch* watch = Manager::instance()->feedWatch();
    connect(watch, &FeedWatch::alarmRaised, this, [this](const QDateTime& since) { showAlarm(since); });
    connect(watch, &FeedWatch::alarmCleared, alarmStrip, &QWidget::hide);

    hoursStrip = new QLabel(ui->centralwidget);
    hoursStrip->setObjectName(QStringLiteral("labelClosed"));
    hoursStrip->setGeometry(alarmStrip->geometry());
    hoursStrip->setAlignment(Qt::AlignCenter);
    hoursStrip->setStyleSheet(QStringLiteral("#labelClosed{background-color:#5F6B7A;color:white;"
                                             "font-family:Microsoft YaHei;font-size:15px;}"));
    hoursStrip->hide();
    connect(Manager::instance()->shopHours(), &ShopHours::changed, this,
            [this](bool open, const QString& notice) { showHours(open, notice); });
}

// Closed is no outage: the alarm ends with the opening hours (the controller stops watching).
void Tool::showHours(bool open, const QString& notice)
{
    if (!open) {
        alarmStrip->hide();
        hoursStrip->setText(notice);
        hoursStrip->raise();
    }
    hoursStrip->setVisible(!open);
}

void Tool::showAlarm(const QDateTime& since)
{
    alarmStrip->setText(FeedWatch::alarmText(since));
    alarmStrip->raise();
    alarmStrip->show();
}

void Tool::logout()
{
    clearAndHide();
    Manager::instance()->logout();
}

// Hidden, the window comes back from the tray icon. Where the desktop has no tray (GNOME as
// installed) nothing could bring it back before the next payment's popup, so it is minimised to
// the task bar instead.
void Tool::putAway()
{
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        hide();
    } else {
        showMinimized();
    }
}

void Tool::clearAndHide()
{
    ui->labelHead->setText(QString());
    ui->labelTally->setText(QString());
    ui->listWidgetTool->clear();
    ui->buttonMore->hide();
    hide();
    freshList = true;
}

void Tool::changeDate(const QDate& day)
{
    ui->buttonMore->hide();
    freshList = true;
    Manager::instance()->query(day);
    showTally();
}

void Tool::confirmQuit()
{
    Confirm dialog(this);
    if (dialog.exec() == QDialog::Accepted) {
        Manager::instance()->quit();
    }
}

void Tool::tick()
{
    ui->labelTime->setText(
        chineseLocale().toString(Manager::instance()->now(), QStringLiteral("yyyy-MM-dd hh:mm:ss dddd")));
}

void Tool::setHeader(const QString& brand, double balance)
{
    ui->labelHead->setText(
        QStringLiteral("<font style='font-size:20px;'><b>%1</b></font>&nbsp;&nbsp;&nbsp;&nbsp;"
                       "<font style='font-size:14px;'>账户余额:</font>"
                       "<font style='font-size:14px;color:#F13232;'>￥%2</font>")
            .arg(brand.toHtmlEscaped(), QString::asprintf("%.2f", balance)));
}

// Which bill the new first page opens: the first one, the one the cashier had open (when a
// refresh of the same day still holds it), or none when the cashier had closed them all.
int Tool::billToKeepOpen(const std::vector<BillInfo>& bills) const
{
    if (freshList) {
        return firstBill;
    }
    bool anyBill = false;
    int open = noBill;
    const QListWidget* list = ui->listWidgetTool;
    for (int row = 0; row < list->count(); ++row) {
        const auto* bill = qobject_cast<const Bill*>(list->itemWidget(list->item(row)));
        if (!bill) {
            continue;
        }
        anyBill = true;
        if (!bill->isCollapsed()) {
            open = list->item(row)->data(Qt::UserRole).toInt();
        }
    }
    if (!anyBill) {
        return firstBill;
    }
    if (open == noBill) {
        return noBill;
    }
    const bool stillThere =
        std::any_of(bills.begin(), bills.end(), [open](const BillInfo& bill) { return bill.id == open; });
    return stillThere ? open : firstBill;
}

void Tool::firstPage(const QString& brand, double balance, bool lastPage, std::vector<BillInfo>& bills)
{
    // Below pages loaded with "加载更多", the last of them says whether more can come.
    const bool pagesBelow = Manager::instance()->currentPage() > 1;
    ui->buttonMore->setVisible(!lastPage && (!pagesBelow || freshList || ui->buttonMore->isVisible()));
    setHeader(brand, balance);
    followControllerDay();
    if (!freshList && refreshInPlace(bills)) {
        return;
    }
    const int keepOpen = billToKeepOpen(bills);
    freshList = false;
    ui->listWidgetTool->clear();
    ui->buttonMore->setVisible(!lastPage);
    if (pagesBelow) {
        Manager::instance()->listRestarted();
    }
    if (bills.empty()) {
        addPlaceholder();
        return;
    }
    addBills(bills);
    if (keepOpen == firstBill) {
        Manager::instance()->detail(bills.front().id, false);
    } else if (keepOpen != noBill) {
        Manager::instance()->detail(keepOpen, false);
    }
}

// A first page is always of the controller's day; when that is not the picker's (the list moved
// on to a new day after midnight), the picker follows without asking for the day again, and the
// list starts afresh.
void Tool::followControllerDay()
{
    const QDate day = Manager::instance()->currentDate();
    if (!day.isValid() || day == ui->dateEditTool->date()) {
        return;
    }
    const QSignalBlocker quiet(ui->dateEditTool);
    ui->dateEditTool->setDate(day);
    freshList = true;
    showTally();
}

// The ids of the bill rows, in order; false when the list holds anything else (the placeholder).
bool Tool::billRows(std::vector<int>& ids) const
{
    const QListWidget* list = ui->listWidgetTool;
    ids.clear();
    for (int row = 0; row < list->count(); ++row) {
        if (!qobject_cast<const Bill*>(list->itemWidget(list->item(row)))) {
            return false;
        }
        ids.push_back(list->item(row)->data(Qt::UserRole).toInt());
    }
    return true;
}

// A refresh of the day on screen touches only what changed, so that nothing moves under the
// cashier's pointer: the same bills change nothing, new bills at the head of the page are put
// in above the rows already there. Rows that the new bills pushed off the first page stay, up to
// a bound (the next page skips them). Anything else is not a refresh of the same list: false,
// and the caller rebuilds it.
bool Tool::refreshInPlace(const std::vector<BillInfo>& bills)
{
    std::vector<int> rows;
    const bool onlyBills = billRows(rows);
    if (bills.empty()) {
        return !onlyBills && ui->listWidgetTool->count() == 1; // the placeholder, already there
    }
    if (!onlyBills || rows.empty()) {
        return false;
    }
    const auto firstKnown = std::find_if(bills.begin(), bills.end(),
                                         [&rows](const BillInfo& bill) { return bill.id == rows.front(); });
    if (firstKnown == bills.end()) {
        return false;
    }
    const auto added = static_cast<size_t>(firstKnown - bills.begin());
    if (bills.size() - added > rows.size()) {
        return false;
    }
    for (size_t i = added; i < bills.size(); ++i) {
        if (bills[i].id != rows[i - added]) {
            return false;
        }
    }
    if (added > 0) {
        insertOnTop(std::vector<BillInfo>(bills.begin(), firstKnown));
        dropRowsOutOfSight();
        qDebug() << "list refreshed:" << added << "new on top," << ui->listWidgetTool->count() << "rows";
    }
    return true;
}

// Beyond the kept rows, rows below the view go: on a busy day the list would otherwise keep a
// widget for every payment until midnight (about 40 kB each). Only a tail is cut, so nothing in
// view moves, the list is still the head of the day and "加载更多" brings the rest back.
void Tool::dropRowsOutOfSight()
{
    QListWidget* list = ui->listWidgetTool;
    const QRect view = list->viewport()->rect();
    // The pages "加载更多" has brought stay whole, so that the next page follows on from them.
    const Manager* manager = Manager::instance();
    int keep = std::max(keptRows, manager->currentPage() * manager->currentPageSize());
    for (int row = keep; row < list->count(); ++row) {
        if (list->visualItemRect(list->item(row)).intersects(view)) {
            keep = row + 1;
        }
    }
    if (keep < list->count()) {
        list->model()->removeRows(keep, list->count() - keep);
    }
}

// New rows go in above the first one; unless the list was at its top, it scrolls by as much as
// they take, so that the rows on screen stay where they were.
void Tool::insertOnTop(const std::vector<BillInfo>& bills)
{
    QListWidget* list = ui->listWidgetTool;
    QScrollBar* bar = list->verticalScrollBar();
    const bool atTop = bar->value() == bar->minimum();
    QListWidgetItem* anchor = list->itemAt(0, 0);
    const int anchorTop = anchor ? list->visualItemRect(anchor).top() : 0;
    insertBills(0, bills);
    if (atTop || !anchor) {
        return;
    }
    list->doItemsLayout();
    if (list->verticalScrollMode() == QAbstractItemView::ScrollPerItem) {
        bar->setValue(bar->value() + static_cast<int>(bills.size()));
    } else {
        bar->setValue(bar->value() + list->visualItemRect(anchor).top() - anchorTop);
    }
}

void Tool::nextPage(const QString& brand, double balance, bool lastPage, std::vector<BillInfo>& bills)
{
    ui->buttonMore->setVisible(!lastPage);
    setHeader(brand, balance);
    // Bills that new arrivals pushed off the first page are on screen already.
    std::vector<int> rows;
    billRows(rows);
    std::vector<BillInfo> fresh;
    for (const BillInfo& bill : bills) {
        if (bill.id == 0 || std::find(rows.begin(), rows.end(), bill.id) == rows.end()) {
            fresh.push_back(bill);
        }
    }
    addBills(fresh);
}

// Appends one item per bill, each collapsed with its Bill widget, a page in one insertion.
void Tool::addBills(const std::vector<BillInfo>& bills)
{
    insertBills(ui->listWidgetTool->count(), bills);
}

void Tool::insertBills(int first, const std::vector<BillInfo>& bills)
{
    BillList* list = ui->listWidgetTool;
    list->insertFilledRows(first, static_cast<int>(bills.size()), [&](QListWidgetItem* item, int offset) {
        const BillInfo& bill = bills[static_cast<size_t>(offset)];
        item->setSizeHint(QSize(200, 60));
        item->setData(Qt::UserRole, bill.id);
        // Made inside the viewport, where the item widget ends up anyway, and styled before it
        // is shown there: it is then polished once instead of on every move.
        auto* widget = new Bill(list->viewport(), item, bill);
        widget->setStyleSheet(billStyleSheet);
        list->setItemWidget(item, widget);
        widget->fillDetails(bill.broadTakePays);
    });
}

void Tool::addPlaceholder()
{
    auto* item = new QListWidgetItem(ui->listWidgetTool);
    item->setSizeHint(QSize(200, 100));
    item->setData(Qt::UserRole, 0);
    auto* widget = new QWidget(ui->listWidgetTool);
    widget->setMinimumSize(1000, 100);
    auto* label = new QLabel(QStringLiteral("空空如也，换个日期试试"), widget);
    label->setObjectName(QStringLiteral("labelEmpty"));
    label->setMinimumSize(1000, 100);
    label->setAlignment(Qt::AlignCenter);
    ui->listWidgetTool->setItemWidget(item, widget);
    widget->setStyleSheet(billStyleSheet);
}

// Opens the bills carrying `id` and closes the others. The placeholder has no bill widget, and
// an id that no bill carries leaves every bill as it is: from the popup, the controller then looks
// for the bill on the pages of its payment's day and shows them.
void Tool::expand(int id, bool restore)
{
    QListWidget* list = ui->listWidgetTool;
    std::vector<std::pair<QListWidgetItem*, Bill*>> bills;
    bills.reserve(static_cast<size_t>(list->count()));
    bool found = false;
    for (int row = 0; row < list->count(); ++row) {
        QListWidgetItem* item = list->item(row);
        if (auto* bill = qobject_cast<Bill*>(list->itemWidget(item))) {
            bills.emplace_back(item, bill);
            found = found || item->data(Qt::UserRole).toInt() == id;
        }
    }
    if (!found) {
        bills.clear();
        // Another day on screen, a page not loaded, or a burst that pushed the bill down.
        if (restore && id != 0) {
            Manager::instance()->findBill(id);
        }
    }
    QListWidgetItem* target = nullptr;
    for (const auto& [item, bill] : bills) {
        if (item->data(Qt::UserRole).toInt() == id) {
            bill->showDetail();
            target = item;
        } else {
            bill->hideDetail();
        }
    }
    if (target) {
        list->scrollToItem(target, QAbstractItemView::EnsureVisible);
        qDebug() << "bill shown:" << id;
    }
    if (restore) {
        showNormal();
    }
}
