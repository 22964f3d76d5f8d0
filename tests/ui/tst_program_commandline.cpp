// --help and --version of the real program answer on a terminal without any display: no window
// system is touched, nothing is written to the working folder, and the status is 0.
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

class TestProgramCommandLine final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void answersWithoutDisplay_data();
    void answersWithoutDisplay();
};

void TestProgramCommandLine::answersWithoutDisplay_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("starts"); // how the output begins

    const QString version = QStringLiteral("pim-collect 1.0\n");
    const QString usage = QStringLiteral("Usage: ");
    QTest::newRow("--help") << QStringList{"--help"} << usage;
    QTest::newRow("-h") << QStringList{"-h"} << usage;
    QTest::newRow("--version") << QStringList{"--version"} << version;
    QTest::newRow("-v") << QStringList{"-v"} << version;
    // Qt's own options beside it are not refused, nor taken for a run of letters (-reverse: -v).
    QTest::newRow("Qt option and --help") << QStringList{"-platform", "xcb", "-reverse", "--help"} << usage;
}

void TestProgramCommandLine::answersWithoutDisplay()
{
    QFETCH(QStringList, args);
    QFETCH(QString, starts);
    const QString program = qEnvironmentVariable("PIM_COLLECT");
    QVERIFY2(QFile::exists(program), qPrintable(program));
    QTemporaryDir folder;
    QVERIFY(folder.isValid());

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        env.remove(QLatin1String(name));
    }
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), folder.filePath(QStringLiteral("config")));
    QProcess run;
    run.setProcessEnvironment(env);
    run.setWorkingDirectory(folder.path());
    run.start(program, args);
    QVERIFY(run.waitForFinished(20000));
    const QString out = QString::fromUtf8(run.readAllStandardOutput());
    QCOMPARE(run.exitStatus(), QProcess::NormalExit);
    QCOMPARE(run.exitCode(), 0);
    QVERIFY2(out.startsWith(starts), qPrintable(out));
    if (starts.startsWith(QLatin1String("Usage"))) {
        QVERIFY(out.contains(QStringLiteral("--version")));
        QVERIFY(out.contains(QStringLiteral("Pim收款小工具")));
    }
    // No working folder was made: the program never started.
    QCOMPARE(QDir(folder.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
}

QTEST_GUILESS_MAIN(TestProgramCommandLine)
#include "tst_program_commandline.moc"
