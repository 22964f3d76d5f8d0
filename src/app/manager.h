#pragma once

#include "app/billpaging.h"
#include "core/common.h"
#include "net/protocol.h"

#include <QDate>
#include <QDateTime>
#include <QObject>
#include <QString>

#include <functional>
#include <list>
#include <memory>
#include <vector>

class AnnouncementQueue;
class AutoLogin;
class BillLookup;
class DaySummary;
class DayTally;
class FeedWatch;
class QSystemTrayIcon;
class QTimer;
class SessionRenewal;
class ShopHours;

// The tray icon as the controller sees it: ui/ draws it (Tray), the controller says when it
// shows and hides. Without one installed (no windows, as in the controller's own tests) the
// session runs without a tray, as on a system that has none.
class TrayView
{
public:
    TrayView() = default;
    virtual ~TrayView() = default;
    Q_DISABLE_COPY_MOVE(TrayView)

    // Sets the icon up at the first call (when the system has a tray), shows it again later.
    virtual void show() = 0;
    virtual void hide() = 0;
    // The icon, once made; null before the first login or without a tray.
    virtual QSystemTrayIcon* icon() const = 0;
};

// The controller: holds the session and its timers, and drives the announcement queue
// (AnnouncementQueue) and the bill list's paging (BillPaging). Windows never call each other;
// they call these operations and react to the signals below.
class Manager final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Manager)

public:
    static Manager* instance();
    ~Manager() override;

    void init();
    void loginEnter();
    // The cashier's login from the dialog: the account typed is sent (and remembered as conf.ini
    // says on success); an accepted answer starts the session, every answer comes back as
    // onLoginAnswered. An automatic login waiting to retry gives way to it.
    void submitLogin(const QString& username, const QString& password);
    void login(std::shared_ptr<UserInfo> user);
    // True while a session is logged in: from login to logout, to the session given up, or to
    // the way out.
    bool sessionOpen() const;
    // The tray or a second start asks for the main window: shown only during a session (while
    // the tray icon stays for its farewell balloon, the window it would bring back is empty).
    // True when it was shown.
    bool showTool();
    // The tray's "最小化".
    void hideTool();
    void showTray();
    void logout();
    void quit();
    // The event loop has ended without the cashier's quit (the desktop session ends, the process
    // is asked to stop): a session still open is closed at the service too, waiting for the
    // answer at most waitMs.
    void farewell(int waitMs);
    void fetch();
    // Announces the next queued payment when the speech engine is free (called on every accepted
    // feed reply, when the engine finishes a sentence, and by the announcement tick, which paces
    // the popups where nothing is spoken).
    void broad();
    // Says the last announced payment again in the full sentence and shows its popup again;
    // after the payments still waiting for their first announcement, never before them.
    // Nothing without an announced payment.
    void replay();
    bool canReplay() const;
    void query(QDate day);
    void more();
    // The main window rebuilt today's list from a refreshed first page: "加载更多" goes on from
    // page 2 again.
    void listRestarted();
    void confirm();
    void setting();
    void detail(int id, bool restore);
    // Says today's tally after any payment still waiting (the tray menu's "播报今日汇总").
    void sayDaySummary();
    // The settings dialog changed the opening hours: the windows and the tray show them at once.
    void hoursChanged();
    // The popup's payment is not in the list shown: its bill is looked for on the pages of its
    // day, which are then shown (onQuery, onMore) and the bill opened (onDetail).
    void findBill(int id);

    // Seams for what a test cannot control: the wall clock (business hours, today's date) and
    // the process exit that follows the quit request.
    using Clock = std::function<QDateTime()>;
    using ExitFunction = std::function<void(int)>;
    void setClock(Clock clock);
    // The monotonic clock of the outage alarm, in milliseconds (FeedWatch::Elapsed).
    void setElapsedClock(std::function<qint64()> elapsed);
    void setExitFunction(ExitFunction exit);
    QDateTime now() const;

    // The tray icon's drawing, installed once by the program (ui/tray.h).
    void setTray(std::unique_ptr<TrayView> view);

    // Read-only views of the session state, for tests and diagnostics.
    const std::shared_ptr<UserInfo>& currentUser() const { return user; }
    const std::list<BroadInfo>& queue() const;
    int currentPage() const { return paging.page(); }
    int currentPageSize() const { return paging.pageSize(); }
    QDate currentDate() const { return paging.day(); }
    QTimer* currentFetchTimer() const { return fetchTimer.get(); }
    QTimer* currentBroadTimer() const { return broadTimer.get(); }
    QSystemTrayIcon* currentTrayIcon() const { return tray ? tray->icon() : nullptr; }
    bool renewingSession() const;
    // The payment feed's outage watch: windows and the tray show its alarm, the voice says it.
    FeedWatch* feedWatch() const { return watch; }
    // The tally of a day: today's, or the other day the list shows; null for any other day.
    DayTally* tallyOf(QDate day) const;
    DayTally* todayTally() const { return today; }
    DayTally* shownTally() const { return shown; }
    // The opening hours as the polls see them: the windows and the tray show "休息中 …".
    ShopHours* shopHours() const { return hours; }
    // The merchant's brand from the last bill reply of this session; empty before the first.
    QString merchantBrand() const { return brand; }
    // The login at start without a hand (user/autologin); the login dialog shows its progress.
    AutoLogin* autoLogin() const { return unattended; }

Q_SIGNALS:
    void onQuit();
    void onLogout();
    void onLoginEnter();
    void onLoginHide();
    // The answer to submitLogin. Accepted: the session starts right after. Else `error` is the
    // dialog's text, and `reason` names the address tried and why when the service could not be
    // reached (else empty).
    void onLoginAnswered(bool accepted, QString error, QString reason);
    void onToolEnter();
    void onToolShow();
    void onToolHide();
    void onMore(QString brand, double balance, bool lastPage, std::vector<BillInfo>& bills);
    void onQuery(QString brand, double balance, bool lastPage, std::vector<BillInfo>& bills);
    void onDetail(int id, bool restore);
    void onMessage(int id, QString text, QString time);
    void onSetting();
    void onConfirm();
    // The service ended the session and it could not be renewed: the controller is logged out
    // (onLogout came first) and `message` says why, for the login dialog and the tray.
    void onSessionEnded(QString message);
    // Whether replay() has a payment to say again: false until the session's first announcement.
    void onReplayable(bool available);

private:
    explicit Manager(QObject* parent);

    void loginAnswered(const Protocol::LoginResult& result, const QString& domain);
    void sendQuery(int page, bool next);
    void handleFeedReply(quint64 generation, const std::string& token, int err, int status,
                         const QByteArray& body);
    void showFoundPages(QDate day, int id, bool found, std::vector<Protocol::BillPage>& pages);
    void startBroadTimer();
    void announce(const BroadInfo& payment, bool full, int hurrySteps);
    void stopTimers();
    void clearSession();
    void startGeneration();
    void sessionEnded(const std::string& refusedToken);
    void renewed(std::shared_ptr<UserInfo> fresh);
    void endSession(const QString& message);
    void keepFeed();
    void resumeFeed();
    void watchFeed();
    void buildTallies();
    void followDay(QDate day);
    void refreshToday();
    bool saySummaryIfDue();
    void watchHours();
    void catchUpClosedHours(const std::vector<BroadInfo>& payments);

    std::unique_ptr<QTimer> fetchTimer;
    std::unique_ptr<QTimer> broadTimer;
    std::unique_ptr<TrayView> tray;
    std::shared_ptr<UserInfo> user;
    AnnouncementQueue* announcements = nullptr;
    BillPaging paging;

    // A login or logout starts a new generation; replies of an older one are ignored.
    quint64 generation = 0;
    bool feedInFlight = false;
    // The process is on its way out (quit or farewell): the session is closed at most once.
    bool ending = false;
    SessionRenewal* renewal = nullptr;
    BillLookup* lookup = nullptr;
    Clock clock;
    ExitFunction exitFunction;
    FeedWatch* watch = nullptr;
    // Today's tally runs all session long (tray tool tip, closing summary); `shown` gathers the
    // other day the list shows, if any.
    DayTally* today = nullptr;
    DayTally* shown = nullptr;
    DaySummary* summary = nullptr;
    ShopHours* hours = nullptr;
    QString brand;
    AutoLogin* unattended = nullptr;
};
