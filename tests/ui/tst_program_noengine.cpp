// Start-up without a speech engine: the cashier is asked, and only Yes goes on to the windows.
#include "recorder.h"
#include "ui/program.h"

#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

class TestProgramNoEngine : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        QVERIFY(QDir::setCurrent(dir.path()));
        RecordingLog::useRecordingEngine(); // its engine reports no locale (PIM_TTS_LOCALES=none)
    }

    void answer_data()
    {
        QTest::addColumn<int>("button");
        QTest::addColumn<bool>("goesOn");
        QTest::newRow("No") << int(QMessageBox::No) << false;
        QTest::newRow("box closed") << int(QMessageBox::Escape) << false;
        QTest::newRow("Yes") << int(QMessageBox::Yes) << true;
    }

    void answer()
    {
        QFETCH(int, button);
        QFETCH(bool, goesOn);
        bool loopRan = false;
        int windows = -1;
        QTimer::singleShot(0, qApp, [&] {
            loopRan = true;
            windows = QApplication::topLevelWidgets().size();
            qApp->exit(3);
        });
        int asked = 0;
        const int status = runProgram(*qApp, [&asked, button] {
            ++asked;
            return button;
        });
        QCOMPARE(asked, 1);
        if (goesOn) {
            QCOMPARE(status, 3);
            QVERIFY(windows >= 4);
        } else {
            // Ends with status 0 before any window exists or the event loop runs.
            QCOMPARE(status, 0);
            QVERIFY(!loopRan);
            QCoreApplication::processEvents(); // let the pending check run without a loop
        }
    }

private:
    QTemporaryDir dir;
};

QTEST_MAIN(TestProgramNoEngine)
#include "tst_program_noengine.moc"
