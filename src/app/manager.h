#pragma once

#include "common.h"

#include <QDate>
#include <QDateTime>
#include <QObject>
#include <QSet>
#include <QString>

#include <functional>
#include <list>
#include <memory>
#include <vector>

class FeedWatch;
class QSystemTrayIcon;
class QTimer;

// The controller: holds the session, its timers and the announcement queue. Windows never call
// each other; they call these operations and react to the signals below.
class Manager final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Manager)

public:
    static Manager* instance();
    ~Manager() override;

    void init();
    void loginEnter();
    void login(std::shared_ptr<UserInfo> user);
    void showTray();
    void logout();
    void quit();
    void fetch();
    void broad();
    void query(QDate day);
    void more();
    void confirm();
    void setting();
    void detail(int id, bool restore);

    // Seams for what a test cannot control: the wall clock (business hours, today's date) and
    // the process exit that follows the quit request.
    using Clock = std::function<QDateTime()>;
    using ExitFunction = std::function<void(int)>;
    void setClock(Clock clock);
    void setExitFunction(ExitFunction exit);
    QDateTime now() const;

    // Read-only views of the session state, for tests and diagnostics.
    const std::shared_ptr<UserInfo>& currentUser() const { return user; }
    const std::list<BroadInfo>& queue() const { return broads; }
    int currentPage() const { return pageNo; }
    QDate currentDate() const { return date; }
    QTimer* currentFetchTimer() const { return fetchTimer.get(); }
    QTimer* currentBroadTimer() const { return broadTimer.get(); }
    QSystemTrayIcon* currentTrayIcon() const { return trayIcon; }
    // The payment feed's outage watch: windows show its alarm, the tray and the voice say it.
    FeedWatch* feedWatch() const { return watch; }

    // The tray's tool tip for an outage alarm text and a speech problem text (either may be empty).
    static QString trayToolTip(const QString& alarm, const QString& speechProblem);

Q_SIGNALS:
    void onQuit();
    void onLogout();
    void onLoginEnter();
    void onLoginHide();
    void onToolEnter();
    void onToolShow();
    void onToolHide();
    void onMore(QString brand, double balance, bool lastPage, std::vector<BillInfo>& bills);
    void onQuery(QString brand, double balance, bool lastPage, std::vector<BillInfo>& bills);
    void onDetail(int id, bool restore);
    void onMessage(int id, QString text, QString time);
    void onSetting();
    void onConfirm();

private:
    explicit Manager(QObject* parent);

    void sendQuery(int page, bool next);
    void handleFeedReply(quint64 generation, int err, int status, const QByteArray& body);
    void enqueue(const std::vector<BroadInfo>& payments);
    void startBroadTimer();
    void stopTimers();
    void onTrayActivated(int reason);
    void showTrayMessage();
    void refreshTray();
    void watchFeed();

    std::unique_ptr<QTimer> fetchTimer;
    std::unique_ptr<QTimer> broadTimer;
    QSystemTrayIcon* trayIcon = nullptr;
    std::shared_ptr<UserInfo> user;
    std::list<BroadInfo> broads;
    int pageNo = 1;
    int pageSize = 10;
    QDate date;

    // A login or logout starts a new generation; replies of an older one are ignored.
    quint64 generation = 0;
    bool feedInFlight = false;
    // Payment ids queued or announced in this session: none is announced twice.
    QSet<int> seenPayments;
    Clock clock;
    ExitFunction exitFunction;
    FeedWatch* watch = nullptr;
};
