// The start-up speech check with a working engine: nothing is asked.
#include "recorder.h"
#include "ui/startup.h"
#include "voice/voice.h"

#include <QDir>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QtTest>

class TestStartupEngine final : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir dir;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        QVERIFY(QDir::setCurrent(dir.path()));
        RecordingLog::useRecordingEngine();
    }

    void availableEngine_asksNothing()
    {
        int asked = 0;
        QVERIFY(passSpeechCheck([&asked] {
            ++asked;
            return int(QMessageBox::No);
        }));
        QCOMPARE(asked, 0);
        QVERIFY(Voice::instance()->isAvailable());
        QVERIFY(Voice::instance()->isOpened());
        // The engine in use is the one conf.ini names.
        QCOMPARE(RecordingLog::count(QStringLiteral("create")), 1);
    }
};

QTEST_MAIN(TestStartupEngine)
#include "tst_startup_engine.moc"
