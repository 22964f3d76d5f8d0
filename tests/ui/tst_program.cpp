// The program's start-up as main runs it: the speech check, the four windows, the controller's
// set-up and the event loop, observed from inside the running loop.
#include "app/manager.h"
#include "core/messagehandler.h"
#include "core/textfile.h"
#include "recorder.h"
#include "ui/program.h"

#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>
#include <QtTest>

namespace {

struct Seen
{
    bool ran = false;
    QStringList visible;
    QStringList hidden;
    bool controllerOwnedByApp = false;
    bool styleSheetFromBundle = false;
    bool handlerInstalled = false;
};

// The program's four long-lived windows among the top-level widgets.
QList<QWidget*> windows()
{
    const QStringList names{"Login", "Tool", "Message", "Setting"};
    QList<QWidget*> found;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (names.contains(widget->objectName())) {
            found << widget;
        }
    }
    return found;
}

// Runs once the event loop has started, records what start-up left behind and ends the loop.
void inspectThenExit(Seen& seen, int code)
{
    QTimer::singleShot(0, qApp, [&seen, code] {
        seen.ran = true;
        for (QWidget* widget : windows()) {
            (widget->isVisible() ? seen.visible : seen.hidden) << widget->objectName();
        }
        seen.controllerOwnedByApp = Manager::instance()->parent() == qApp;
        seen.styleSheetFromBundle =
            qApp->styleSheet() == QString::fromUtf8(loadTextFile(":/res/qss/app.qss").constData());
        const QtMessageHandler previous = qInstallMessageHandler(nullptr);
        seen.handlerInstalled = previous == messageHandler;
        qInstallMessageHandler(previous);
        qApp->exit(code);
    });
}

} // namespace

class TestProgram : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        QVERIFY(QDir::setCurrent(dir.path()));
        RecordingLog::useRecordingEngine();
        // No service answers here: the program must come up all the same.
        QSettings conf(QStringLiteral("conf.ini"), QSettings::IniFormat);
        conf.setValue(QStringLiteral("api/domain"), QStringLiteral("http://127.0.0.1:9"));
        conf.setValue(QStringLiteral("user/username"), QStringLiteral("cashier"));
    }

    void startUp_showsOnlyTheLoginDialog()
    {
        Seen seen;
        inspectThenExit(seen, 7);
        int asked = 0;
        const int status = runProgram(*qApp, [&asked] {
            ++asked;
            return int(QMessageBox::No);
        });

        QVERIFY(seen.ran);
        QCOMPARE(status, 7); // the event loop's result is the exit status
        QCOMPARE(asked, 0);  // an engine is there: nothing is asked
        QCOMPARE(seen.visible, QStringList{"Login"});
        QStringList hidden = seen.hidden;
        hidden.sort();
        QCOMPARE(hidden, (QStringList{"Message", "Setting", "Tool"}));
        QVERIFY(seen.controllerOwnedByApp);
        QVERIFY(seen.styleSheetFromBundle);
        QVERIFY(seen.handlerInstalled);
        // The windows lived on the start-up's stack: none is left once it returns.
        QVERIFY(windows().isEmpty());
    }

private:
    QTemporaryDir dir;
};

QTEST_MAIN(TestProgram)
#include "tst_program.moc"
