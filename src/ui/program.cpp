#include "ui/program.h"

#include "app/instanceguard.h"
#include "app/manager.h"
#include "ui/login.h"
#include "ui/message.h"
#include "ui/setting.h"
#include "ui/startup.h"
#include "ui/tool.h"
#include "ui/tray.h"

#include <QApplication>
#include <QDebug>
#include <QDir>

namespace {

// A later start in this folder asked for the window: the main window during a session (back from
// the tray if it was there), else the login dialog; an open dialog stays in front of either.
void bringForward(QWidget& login, QWidget& tool)
{
    qInfo() << "a second start asked for the window";
    Manager* manager = Manager::instance();
    QWidget* target = QApplication::activeModalWidget();
    if (!target && manager->currentFetchTimer()) {
        Q_EMIT manager->onToolShow();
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
    Manager::instance()->loginEnter();
    return app.exec();
}
