// The floor of the start-up benchmark: the least a Qt Widgets program does to show one dialog.
// It prints its marker where pim-collect prints its own (just before the first window is shown),
// then shows the dialog and runs the event loop until the benchmark ends it.
#include <QApplication>
#include <QDialog>

#include <cstdio>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QDialog dialog;
    dialog.setWindowTitle(QStringLiteral("floor"));
    dialog.resize(480, 500);
    std::printf("shown\n");
    std::fflush(stdout);
    dialog.show();
    return app.exec();
}
