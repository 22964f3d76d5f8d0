#include "ui/tool.h"

#include "ui_tool.h"

#include "app/daytally.h"
#include "app/feedwatch.h"
#include "app/manager.h"
#include "app/shophours.h"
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
#include <QShortcut>
#include <QSignalBlocker>
#include <QSystemTrayIcon>
#include <QTimer>

namespace {

constexpr int clockIntervalMs = 1000;

// The cashier reads Chinese dates whatever the system's locale (C.UTF-8 on a fresh machine).
QLocale chineseLocale()
{
    return QLocale(QLocale::Chinese, QLocale::China);
}

// Two collapsed bills and a little: less is no list.
constexpr int minimumListHeight = 130;
constexpr int stripHeight = 24;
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
        ui->listWidgetTool->startAfresh();
        show();
    });
    connect(manager, &Manager::onToolHide, this, &QWidget::hide);
    connect(manager, &Manager::onToolShow, this, &QWidget::showNormal);
    connect(manager, &Manager::onConfirm, this, [this] { confirmQuit(); });
    connect(manager, &Manager::onDetail, this, [this](int id, bool restore) { expand(id, restore); });
    connect(manager, &Manager::onSessionEnded, this, [this] { clearAndHide(); });
    connect(manager, &Manager::onReplayable, ui->buttonReplay, &QWidget::setEnabled);

    BillList* list = ui->listWidgetTool;
    list->setRowStyleSheet(styleSheetText(":/res/qss/bill.qss"));
    connect(list, &BillList::moreToLoad, ui->buttonMore, &QWidget::setVisible);
    connect(list, &BillList::restarted, manager, &Manager::listRestarted);
    connect(list, &BillList::openRequested, manager, [manager](int id) { manager->detail(id, false); });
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
    ui->listWidgetTool->clearBills();
    hide();
}

void Tool::changeDate(const QDate& day)
{
    ui->listWidgetTool->leaveDay();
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

// The list decides what the page changes; the window keeps the header and the date picker.
void Tool::firstPage(const QString& brand, double balance, bool lastPage, std::vector<BillInfo>& bills)
{
    setHeader(brand, balance);
    followControllerDay();
    const Manager* manager = Manager::instance();
    ui->listWidgetTool->showFirstPage(bills, lastPage, manager->currentPage(), manager->currentPageSize());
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
    ui->listWidgetTool->startAfresh();
    showTally();
}

void Tool::nextPage(const QString& brand, double balance, bool lastPage, std::vector<BillInfo>& bills)
{
    setHeader(brand, balance);
    ui->listWidgetTool->showNextPage(bills, lastPage);
}

// Opens the bill carrying `id`. One not in the list shown (another day on screen, a page not
// loaded, or a burst that pushed it down) the controller looks for on the pages of its payment's
// day when the popup asked, and shows them.
void Tool::expand(int id, bool restore)
{
    if (!ui->listWidgetTool->openBill(id) && restore && id != 0) {
        Manager::instance()->findBill(id);
    }
    if (restore) {
        showNormal();
    }
}
