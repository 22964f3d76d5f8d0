#include "app/workfolder.h"
#include "ui/program.h"

#include <QApplication>
#include <QDebug>

int main(int argc, char* argv[])
{
    // The program draws widgets only. Left to itself, Qt's X11 platform loads a GL integration and
    // through it the machine's GL driver (about 50 MB resident with Mesa's libLLVM) for nothing.
    // A user who sets the variable keeps their choice.
    if (!qEnvironmentVariableIsSet("QT_XCB_GL_INTEGRATION")) {
        qputenv("QT_XCB_GL_INTEGRATION", "none");
    }
    QApplication app(argc, argv);
    QString error;
    WorkFolder::enter(QCoreApplication::applicationDirPath(), &error);
    if (!error.isEmpty()) {
        qWarning().noquote() << "working folder:" << error;
    }
    return runProgram(app);
}
