/*
 * Starts the Qt application, enters the work folder beside the executable, logs any failure there,
 * then runs the program.
 */
#include "app/workfolder.h"
#include "ui/program.h"

#include <QApplication>
#include <QDebug>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QString error;
    WorkFolder::enter(QCoreApplication::applicationDirPath(), &error);
    if (!error.isEmpty()) {
        qWarning().noquote() << "working folder:" << error;
    }
    return runProgram(app);
}
