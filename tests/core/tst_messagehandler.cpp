/*
 * Tests the application's Qt message handler, which stamps each message with a time from a
 * replaceable clock, prints debug and warning lines to standard output and appends info and
 * critical lines to a daily file under a relative log directory. Each test runs with a fresh
 * temporary directory as the current directory, so the relative paths land there. init sets
 * PIM_DEBUG to 1 so that console lines show up even when standard output is a file, and cleanup
 * clears the variable and the clock. The helpers capture output by pointing file descriptor 1 at a
 * file or a pseudo-terminal while the handler runs, then restoring it.
 */
#include "core/messagehandler.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace {

// Two instants two seconds apart on either side of midnight; the clocks injected through
// setMessageClock return them, so time stamps and file names are fixed.
const QDateTime beforeMidnight(QDate(2026, 12, 4), QTime(23, 59, 59));
const QDateTime afterMidnight(QDate(2026, 12, 5), QTime(0, 0, 1));

// An unopenable or missing file yields an empty array, so a log file that was never written
// compares equal to an expected empty QByteArray.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Runs the handler with standard output on a pseudo-terminal and returns what reached it.
QByteArray terminalOutputOf(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    // A pseudo-terminal makes the handler's standard output a terminal device rather than a file,
    // which is the case the console rule depends on.
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
        // A non-empty marker on failure makes any check that expects empty or exact output fail
        // instead of passing silently.
        return "no pseudo-terminal";
    }
    // O_NOCTTY keeps the slave side from becoming the controlling terminal of the test process.
    const int slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
    // Flushing before the descriptor swap keeps earlier buffered output from being written to the
    // pseudo-terminal.
    std::fflush(stdout);
    const int saved = ::dup(STDOUT_FILENO);
    ::dup2(slave, STDOUT_FILENO);
    // The handler runs while descriptor 1 is the slave, and the flush that follows pushes any
    // buffered text there before descriptor 1 is restored.
    messageHandler(type, context, message);
    std::fflush(stdout);
    ::dup2(saved, STDOUT_FILENO);
    ::close(saved);
    ::close(slave);
    // The slave is already closed here, and the master is switched to non-blocking so that the
    // loop ends when read finds no more data instead of waiting.
    QByteArray out;
    char buffer[512];
    ::fcntl(master, F_SETFL, O_NONBLOCK);
    // The loop stops at the first read that returns 0, or -1 once the master is drained.
    for (ssize_t n; (n = ::read(master, buffer, sizeof buffer)) > 0;) {
        out.append(buffer, static_cast<int>(n));
    }
    ::close(master);
    // The terminal turns line feeds into carriage return and line feed.
    return out.replace("\r\n", "\n");
}

// Runs the handler with standard output redirected to a file and returns what it printed.
QByteArray stdoutOf(QtMsgType type, const QMessageLogContext& context, const QString& message,
                    const QString& capturePath)
{
    // The same flush-swap-flush order as the terminal helper keeps other output out of the capture
    // file and keeps the handler's output in it.
    std::fflush(stdout);
    const int saved = ::dup(STDOUT_FILENO);
    FILE* capture = std::fopen(QFile::encodeName(capturePath).constData(), "w");
    // A failed dup or fopen returns a marker string, so the calling comparison fails visibly.
    if (saved < 0 || !capture) {
        return "capture failed";
    }
    ::dup2(::fileno(capture), STDOUT_FILENO);
    messageHandler(type, context, message);
    std::fflush(stdout);
    ::dup2(saved, STDOUT_FILENO);
    ::close(saved);
    // The stream is closed only after descriptor 1 has been restored; readAll then reads the file
    // back by path.
    std::fclose(capture);
    return readAll(capturePath);
}

} // namespace

class TestMessageHandler final : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void formatLogLine_buildsLinePerLevel_data();
    void formatLogLine_buildsLinePerLevel();
    void logFilePath_namesDailyFile();
    void handler_routesByLevel_data();
    void handler_routesByLevel();
    void handler_appendsToExistingFile();
    void handler_dateInFileNameFollowsMidnight();
    void handler_missingLogDirectory_writesNothing();
    void handler_consoleOnlyForTerminalOrPimDebug_data();
    void handler_consoleOnlyForTerminalOrPimDebug();

private:
    // Each test gets a new temporary directory that becomes the current directory, so every
    // relative log path is created inside it and removed with it.
    std::unique_ptr<QTemporaryDir> dir;
    QString previousDir;
};

void TestMessageHandler::init()
{
    // The routing tests read standard output through a file.
    qputenv("PIM_DEBUG", "1");
    // The previous directory is saved first, so cleanup can leave the temporary directory before
    // deleting it.
    previousDir = QDir::currentPath();
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
    QVERIFY(QDir::setCurrent(dir->path()));
}

void TestMessageHandler::cleanup()
{
    qunsetenv("PIM_DEBUG");
    // Clearing the injected clock keeps one test's fixed time from carrying over into the next.
    setMessageClock({});
    // The current directory is switched back before dir.reset(), so the directory is not deleted
    // while it is still current.
    QDir::setCurrent(previousDir);
    dir.reset();
}

// Rows show the formatting rules: debug and warning lines have no [file:line] part, while info,
// critical and fatal lines do. A null file prints as an empty name with the line, as in "[:0]".
// Text such as "%1 %2" comes out unchanged, so the message is not used as an arg() pattern. Type 9
// yields an empty string. Times are zero-padded, so 9:05:03 becomes "09:05:03".
void TestMessageHandler::formatLogLine_buildsLinePerLevel_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("line");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QTime>("time");
    QTest::addColumn<QString>("expected");

    const QTime morning(9, 5, 3);
    const QTime night(23, 59, 59);
    QTest::newRow("debug") << int(QtDebugMsg) << QByteArray("setting.cpp") << 40 << "id: 1" << morning
                           << "[09:05:03] Debug: id: 1";
    QTest::newRow("warning") << int(QtWarningMsg) << QByteArray("net") << 96 << "slow" << morning
                             << "[09:05:03] Warning: slow";
    QTest::newRow("critical") << int(QtCriticalMsg) << QByteArray("net") << 96 << "x" << night
                              << "[23:59:59] Critical: [net:96] x";
    QTest::newRow("info") << int(QtInfoMsg) << QByteArray("net") << 96 << "x" << night
                          << "[23:59:59] Info: [net:96] x";
    QTest::newRow("fatal") << int(QtFatalMsg) << QByteArray("main.cpp") << 7 << "bye" << morning
                           << "[09:05:03] Fatal: [main.cpp:7] bye";
    QTest::newRow("critical without file")
        << int(QtCriticalMsg) << QByteArray() << 0 << "text" << morning << "[09:05:03] Critical: [:0] text";
    QTest::newRow("midnight") << int(QtInfoMsg) << QByteArray("a") << 1 << "m" << QTime(0, 0, 0)
                              << "[00:00:00] Info: [a:1] m";
    QTest::newRow("placeholders in debug text") << int(QtDebugMsg) << QByteArray("f") << 1 << "50% %1 %2 %5"
                                                << morning << "[09:05:03] Debug: 50% %1 %2 %5";
    QTest::newRow("placeholders in info text") << int(QtInfoMsg) << QByteArray("f") << 3 << "%1%2 %3 %4"
                                               << morning << "[09:05:03] Info: [f:3] %1%2 %3 %4";
    QTest::newRow("empty message") << int(QtDebugMsg) << QByteArray("f") << 1 << "" << morning
                                   << "[09:05:03] Debug: ";
    QTest::newRow("unknown type") << 9 << QByteArray("f") << 1 << "m" << morning << "";
}

void TestMessageHandler::formatLogLine_buildsLinePerLevel()
{
    QFETCH(int, type);
    QFETCH(QByteArray, file);
    QFETCH(int, line);
    QFETCH(QString, message);
    QFETCH(QTime, time);
    QFETCH(QString, expected);

    // An empty file column turns into a null file pointer, which covers the "[:0]" case; the
    // function and category given here never appear in the expected text.
    const QMessageLogContext context(file.isEmpty() ? nullptr : file.constData(), line, "f()", "default");
    QCOMPARE(formatLogLine(QtMsgType(type), context, message, time), expected);
}

void TestMessageHandler::logFilePath_namesDailyFile()
{
    // The path is relative, with the date as yyyy-MM-dd, so 31 January 2027 gives "2027-01-31"
    // with zero-padded month.
    QCOMPARE(logFilePath(QDate(2026, 12, 4)), QStringLiteral("log/2026-12-04-kvr.log"));
    QCOMPARE(logFilePath(QDate(2027, 1, 31)), QStringLiteral("log/2027-01-31-kvr.log"));
}

// With PIM_DEBUG=1 from init, debug and warning lines go only to standard output and info and
// critical lines go only to the day's file, each ending in a line feed; type 9 goes to neither.
void TestMessageHandler::handler_routesByLevel_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QByteArray>("expectedStdout");
    QTest::addColumn<QByteArray>("expectedFile");

    QTest::newRow("debug to stdout") << int(QtDebugMsg) << "id: 1" << QByteArray("[23:59:59] Debug: id: 1\n")
                                     << QByteArray();
    QTest::newRow("warning to stdout")
        << int(QtWarningMsg) << "careful" << QByteArray("[23:59:59] Warning: careful\n") << QByteArray();
    QTest::newRow("info to file") << int(QtInfoMsg) << "x" << QByteArray()
                                  << QByteArray("[23:59:59] Info: [net:96] x\n");
    QTest::newRow("critical to file")
        << int(QtCriticalMsg) << "boom" << QByteArray() << QByteArray("[23:59:59] Critical: [net:96] boom\n");
    QTest::newRow("percent one in file")
        << int(QtInfoMsg) << "%1 of %2" << QByteArray() << QByteArray("[23:59:59] Info: [net:96] %1 of %2\n");
    QTest::newRow("percent one on stdout")
        << int(QtDebugMsg) << "%1 of %2" << QByteArray("[23:59:59] Debug: %1 of %2\n") << QByteArray();
    QTest::newRow("unknown type nowhere") << 9 << "lost" << QByteArray() << QByteArray();
}

void TestMessageHandler::handler_routesByLevel()
{
    QFETCH(int, type);
    QFETCH(QString, message);
    QFETCH(QByteArray, expectedStdout);
    QFETCH(QByteArray, expectedFile);

    // The directory is created here because, as handler_missingLogDirectory_writesNothing shows,
    // the handler does not create it.
    QVERIFY(QDir().mkdir(QStringLiteral("log")));
    // 23:59:59 on 2026-12-04 selects the file name read back below.
    setMessageClock([] { return beforeMidnight; });
    const QMessageLogContext context("net", 96, "fetch()", "default");

    // The capture file sits in the temporary root rather than under log, so it does not count in
    // the listing below.
    const QByteArray printed = stdoutOf(QtMsgType(type), context, message, dir->filePath("stdout.txt"));
    QCOMPARE(printed, expectedStdout);
    QCOMPARE(readAll(QStringLiteral("log/2026-12-04-kvr.log")), expectedFile);
    // Nothing but the day's file ever lands in the log directory.
    const QStringList logged = QDir(QStringLiteral("log")).entryList(QDir::Files);
    // For debug and warning rows this also shows that no empty day file is created.
    QCOMPARE(logged.size(), expectedFile.isEmpty() ? 0 : 1);
}

// A file that already holds a line keeps it; each call adds one line at the end, in call order,
// and an all-null context still produces "[:0]".
void TestMessageHandler::handler_appendsToExistingFile()
{
    QVERIFY(QDir().mkdir(QStringLiteral("log")));
    {
        QFile old(QStringLiteral("log/2026-12-04-kvr.log"));
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("earlier line\n");
    }
    setMessageClock([] { return beforeMidnight; });
    messageHandler(QtInfoMsg, QMessageLogContext("net", 96, "f", "c"), QStringLiteral("x"));
    messageHandler(QtCriticalMsg, QMessageLogContext(nullptr, 0, nullptr, nullptr), QStringLiteral("y"));
    QCOMPARE(readAll(QStringLiteral("log/2026-12-04-kvr.log")), QByteArray("earlier line\n"
                                                                           "[23:59:59] Info: [net:96] x\n"
                                                                           "[23:59:59] Critical: [:0] y\n"));
}

// The lambda captures now by reference, so changing now between calls moves the clock, and the
// second line goes to a new file. This shows the date in the file name is taken from the clock on
// each call.
void TestMessageHandler::handler_dateInFileNameFollowsMidnight()
{
    QVERIFY(QDir().mkdir(QStringLiteral("log")));
    QDateTime now = beforeMidnight;
    setMessageClock([&now] { return now; });
    const QMessageLogContext context("net", 96, "f", "c");

    messageHandler(QtInfoMsg, context, QStringLiteral("x"));
    now = afterMidnight;
    messageHandler(QtInfoMsg, context, QStringLiteral("x"));

    QCOMPARE(readAll(QStringLiteral("log/2026-12-04-kvr.log")), QByteArray("[23:59:59] Info: [net:96] x\n"));
    QCOMPARE(readAll(QStringLiteral("log/2026-12-05-kvr.log")), QByteArray("[00:00:01] Info: [net:96] x\n"));
}

// Without a log directory, the info line is not printed either: the captured output is empty. The
// listing at the end shows that neither the directory nor any other file was created; the only
// entry is the capture file.
void TestMessageHandler::handler_missingLogDirectory_writesNothing()
{
    setMessageClock([] { return beforeMidnight; });
    const QMessageLogContext context("net", 96, "f", "c");
    const QByteArray printed = stdoutOf(QtInfoMsg, context, QStringLiteral("x"), dir->filePath("out.txt"));
    messageHandler(QtCriticalMsg, context, QStringLiteral("y"));

    QCOMPARE(printed, QByteArray());
    QVERIFY(!QFileInfo::exists(QStringLiteral("log")));
    QCOMPARE(QDir().entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"out.txt"});
}

void TestMessageHandler::handler_consoleOnlyForTerminalOrPimDebug_data()
{
    // A null QByteArray means "leave PIM_DEBUG unset", unlike QByteArray("") in the empty row,
    // which sets it to an empty value.
    QTest::addColumn<QByteArray>("pimDebug"); // null: unset
    QTest::addColumn<bool>("terminal");
    QTest::addColumn<bool>("printed");

    // In the file case, console lines appear only with PIM_DEBUG=1; on a terminal they appear when
    // the variable is unset, and PIM_DEBUG=0 silences them even there.
    QTest::newRow("file, unset: quiet") << QByteArray() << false << false;
    QTest::newRow("file, PIM_DEBUG=1") << QByteArray("1") << false << true;
    QTest::newRow("file, PIM_DEBUG=0") << QByteArray("0") << false << false;
    QTest::newRow("file, PIM_DEBUG empty") << QByteArray("") << false << false;
    QTest::newRow("terminal, unset") << QByteArray() << true << true;
    QTest::newRow("terminal, PIM_DEBUG=0: quiet") << QByteArray("0") << true << false;
}

// Started from the menu, standard output is the desktop session's log or the journal: a line per
// poll there would grow it all day. Info lines reach the day's file whatever the console.
void TestMessageHandler::handler_consoleOnlyForTerminalOrPimDebug()
{
    QFETCH(QByteArray, pimDebug);
    QFETCH(bool, terminal);
    QFETCH(bool, printed);

    // isNull rather than isEmpty, so the empty-value row sets the variable instead of removing it.
    if (pimDebug.isNull()) {
        qunsetenv("PIM_DEBUG");
    } else {
        qputenv("PIM_DEBUG", pimDebug);
    }
    QVERIFY(QDir().mkdir(QStringLiteral("log")));
    setMessageClock([] { return beforeMidnight; });
    const QMessageLogContext context("net", 96, "fetch()", "default");
    // Debug and warning are both checked in every row, because both are console levels.
    for (const QtMsgType type : {QtDebugMsg, QtWarningMsg}) {
        const QByteArray out = terminal
                                   ? terminalOutputOf(type, context, QStringLiteral("tick"))
                                   : stdoutOf(type, context, QStringLiteral("tick"), dir->filePath("o.txt"));
        QCOMPARE(out.isEmpty(), !printed);
        if (printed) {
            // Only the end is compared because the start holds the stamp and level; the terminal's
            // carriage returns were already folded by terminalOutputOf.
            QVERIFY2(out.endsWith(": tick\n"), out.constData());
        }
    }
    // An info line never reaches the console, not even on a terminal, and it is written to the
    // day's file in every row.
    const QByteArray info =
        terminal ? terminalOutputOf(QtInfoMsg, context, QStringLiteral("renewed"))
                 : stdoutOf(QtInfoMsg, context, QStringLiteral("renewed"), dir->filePath("o.txt"));
    QCOMPARE(info, QByteArray());
    QCOMPARE(readAll(QStringLiteral("log/2026-12-04-kvr.log")),
             QByteArray("[23:59:59] Info: [net:96] renewed\n"));
}

// The test runs without a GUI application object, since only files and descriptors are involved.
QTEST_GUILESS_MAIN(TestMessageHandler)
#include "tst_messagehandler.moc"
