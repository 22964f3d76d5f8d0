#include "ui/program.h"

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

int runProgram(QApplication& app, const std::function<int()>& ask)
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

    Tray::install(Manager::instance());
    Manager::instance()->init();
    // Into the daily log, so that a maintainer finds which conf.ini this run used.
    qInfo().noquote() << "working folder:" << QDir::currentPath();
    Manager::instance()->loginEnter();
    return app.exec();
}
