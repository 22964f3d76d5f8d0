#include "platform/instanceguard.h"
#include "platform/workfolder.h"
#include "ui/commandline.h"
#include "ui/program.h"

#include <QApplication>
#include <QDebug>

namespace {

constexpr int forwardTimeoutMs = 5000;

// Another copy already runs in this folder: bring its window forward instead of starting a second
// announcer that would repeat every payment.
int handOver(const QString& folder)
{
    QString error;
    if (InstanceGuard::forward(folder, forwardTimeoutMs, &error)) {
        qWarning().noquote() << "Pim收款小工具 already runs in" << folder
                             << "- its window is brought forward";
        return 0;
    }
    qWarning().noquote() << "Pim收款小工具 already runs in" << folder << "but does not answer:" << error;
    return 1;
}

} // namespace

int main(int argc, char* argv[])
{
    if (const std::optional<int> answered = answerCommandLine(argc, argv)) {
        return *answered;
    }
    // The program draws widgets only. Left to itself, Qt's X11 platform loads a GL integration and
    // through it the machine's GL driver (about 50 MB resident with Mesa's libLLVM) for nothing.
    // A user who sets the variable keeps their choice.
    if (!qEnvironmentVariableIsSet("QT_XCB_GL_INTEGRATION")) {
        qputenv("QT_XCB_GL_INTEGRATION", "none");
    }
    QApplication app(argc, argv);
    QString error;
    const QString folder = WorkFolder::enter(QCoreApplication::applicationDirPath(), &error);
    if (!error.isEmpty()) {
        qWarning().noquote() << "working folder:" << error;
    }
    InstanceGuard guard;
    error.clear();
    switch (guard.claim(folder, &error)) {
    case InstanceGuard::Claim::Running:
        return handOver(folder);
    case InstanceGuard::Claim::Unguarded:
        qWarning().noquote() << "a second start cannot be told apart:" << error;
        break;
    case InstanceGuard::Claim::First:
        break;
    }
    return runProgram(app, {}, &guard);
}
