#include "ui/program.h"

#include "app/manager.h"
#include "platform/instanceguard.h"
#include "platform/stopsignals.h"
#include "ui/login.h"
#include "ui/message.h"
#include "ui/setting.h"
#include "ui/startup.h"
#include "ui/tool.h"
#include "ui/tray.h"
#include "voice/voice.h"

#include <QApplication>
#include <QDebug>
#include <QDir>

namespace {

// A desktop that is shutting down waits a few seconds for its programs, not a whole request
// time-out.
constexpr int farewellWaitMs = 3000;

// A later start in this folder asked for the window: the main window during a session (back from
// the tray if it was there), else the login dialog; an open dialog stays in front of either.
void bringForward(QWidget& login, QWidget& tool)
{
    qInfo() << "a second start asked for the window";
    Manager* manager = Manager::instance();
    QWidget* target = QApplication::activeModalWidget();
    if (!target && manager->showTool()) {
        target = &tool;
    }
    if (!target) {
        target = &login;
    }
    if (target->isVisible()) {
        target->raise();
        target->activateWindow();
    }
}

} // namespace

int runProgram(QApplication& app, const std::function<int()>& ask, InstanceGuard* guard)
{
    // Closing the last visible window (the popup, a dialog while the main window sits in the
    // tray) must not end the process: announcements would stop without a word. Only closing the
    // login dialog and an accepted quit end it.
    app.setQuitOnLastWindowClosed(false);
    if (!passSpeechCheck(ask)) {
        return 0;
    }

    // Built in this order (the first creates the controller) and destroyed in reverse.
    Login login(nullptr);
    Tool tool(nullptr);
    Message message(nullptr);
    Setting setting(nullptr);

    if (guard) {
        QObject::connect(guard, &InstanceGuard::raiseRequested, &tool,
                         [&login, &tool] { bringForward(login, tool); });
    }
    Tray::install(Manager::instance());
    Manager::instance()->init();
    // Into the daily log, so that a maintainer finds which conf.ini this run used.
    qInfo().noquote() << "working folder:" << QDir::currentPath();
    // Found before the log file was open: what was wrong with speech and what was done.
    const QString speechReport = Voice::instance()->startReport();
    if (!speechReport.isEmpty()) {
        qInfo().noquote() << speechReport;
    }
    Manager::instance()->loginEnter();

    // Ended from outside: the desktop session's end reaches the loop through Qt's session
    // management, a signal through StopSignals. Either way the loop returns and the session is
    // closed at the service, as the cashier's own quit does.
    StopSignals stops;
    QObject::connect(&stops, &StopSignals::stopRequested, &app, [](int number) {
        qInfo() << "asked to stop by signal" << number;
        QCoreApplication::quit();
    });
    const int status = app.exec();
    Manager::instance()->farewell(farewellWaitMs);
    return status;
}
