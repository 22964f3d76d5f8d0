// The autostart entry: written under $XDG_CONFIG_HOME/autostart with an Exec line that starts the
// program even from a path with blanks or quotes, removed again, and reported when it cannot be.
#include "platform/autostart.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Returns the value exactly as written in the file, escapes and all, from the first line that
// begins with key followed by '='. It returns an empty QString when no line does. Because the
// match is anchored at the line start, asking for "Exec" never picks up the "TryExec=" line.
QString keyLine(const QByteArray& entry, const QByteArray& key)
{
    for (const QByteArray& line : entry.split('\n')) {
        if (line.startsWith(key + '=')) {
            return QString::fromUtf8(line.mid(key.size() + 1));
        }
    }
    return QString();
}

QString execLine(const QByteArray& entry)
{
    return keyLine(entry, "Exec");
}

// The working folder that most cases pass as Path. It has no character that needs escaping, so it
// must come back unchanged.
const QString userFolder = QStringLiteral("/home/clerk/.config/pim-collect");

} // namespace

// Each private slot is a Qt Test case. A slot ending in _data fills the rows that QFETCH reads in
// the slot of the same name without that suffix.
class TestAutostart final : public QObject
{
    Q_OBJECT

private slots:
    void entryPath_underAutostart();
    void entryText_isADesktopEntry();
    void entryText_quotesExec_data();
    void entryText_quotesExec();
    void entryText_startsInTheWorkingFolder_data();
    void entryText_startsInTheWorkingFolder();
    void entryText_passesDesktopFileValidate_data();
    void entryText_passesDesktopFileValidate();
    void setEnabled_writesThenRemoves();
    void setEnabled_offWithoutEntry_succeeds();
    void setEnabled_unwritable_reportsAndLeavesNothing();
    void portable_enablesNothingAndSaysSo();
};

// The config folder is passed in rather than read from the environment. The entry goes into its
// autostart subfolder under a fixed file name.
void TestAutostart::entryPath_underAutostart()
{
    QCOMPARE(Autostart::entryPath(QStringLiteral("/home/clerk/.config")),
             QStringLiteral("/home/clerk/.config/autostart/pim-collect.desktop"));
}

void TestAutostart::entryText_isADesktopEntry()
{
    const QByteArray text = Autostart::entryText(QStringLiteral("/usr/bin/pim-collect"), userFolder);
    QVERIFY(text.startsWith("[Desktop Entry]\n"));
    QVERIFY(text.contains("\nType=Application\n"));
    QVERIFY(text.contains("\nName=Pim Payment Collector\n"));
    QVERIFY(text.contains("\nName[zh_CN]=Pim收款小工具\n"));
    QVERIFY(text.contains("\nIcon=pim-collect\n"));
    QVERIFY(text.contains("\nTerminal=false\n"));
    // A path with nothing special in it is written bare, without quotes.
    QCOMPARE(execLine(text), QStringLiteral("/usr/bin/pim-collect"));
    // A program removed since (the package, a deleted checkout) leaves the entry skipped, not a
    // failed start at every login.
    QCOMPARE(keyLine(text, "TryExec"), QStringLiteral("/usr/bin/pim-collect"));
    QCOMPARE(keyLine(text, "Path"), userFolder);
}

void TestAutostart::entryText_quotesExec_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("exec"); // as written in the file

    QTest::newRow("plain") << "/opt/pim/bin/pim-collect"
                           << "/opt/pim/bin/pim-collect";
    QTest::newRow("blank") << "/home/clerk/my tools/pim-collect"
                           << "\"/home/clerk/my tools/pim-collect\"";
    // Worked through: inside the Exec quotes, $ becomes \$ and " becomes \". The file's string
    // escaping then doubles each backslash, so a$b"c is stored as a\\$b\\"c inside the quotes.
    QTest::newRow("dollar and quote") << "/srv/a$b\"c/pim-collect"
                                      << "\"/srv/a\\\\$b\\\\\"c/pim-collect\"";
    // One backslash is first doubled by the Exec quoting and then doubled again by the string
    // escaping, so it takes four in the file.
    QTest::newRow("backslash") << "/srv/a\\b/pim-collect"
                               << "\"/srv/a\\\\\\\\b/pim-collect\"";
    // A percent sign would start a field code in Exec, so it is doubled. The path needs no quotes
    // for that.
    QTest::newRow("percent") << "/srv/100%/pim-collect"
                             << "/srv/100%%/pim-collect";
    // Non-ASCII characters need neither quotes nor escapes; they stay as UTF-8.
    QTest::newRow("Chinese folder") << "/home/收银/pim-collect"
                                    << "/home/收银/pim-collect";
}

void TestAutostart::entryText_quotesExec()
{
    QFETCH(QString, program);
    QFETCH(QString, exec);
    // Compares against the raw value, so the expected column holds the escaped text and not the
    // path the session will run.
    QCOMPARE(execLine(Autostart::entryText(program, userFolder)), exec);
}

void TestAutostart::entryText_startsInTheWorkingFolder_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("path"); // as written in the file

    QTest::newRow("per-user folder") << userFolder << userFolder;
    QTest::newRow("checkout with a blank") << "/home/clerk/my tools/pim"
                                           << "/home/clerk/my tools/pim";
    // Path is a plain string value, not Exec, so a backslash is doubled only once.
    QTest::newRow("backslash") << "/srv/a\\b"
                               << "/srv/a\\\\b";
    // String escaping turns the leading blank into \s, the tab into \t and the newline into \n.
    // This keeps the value on a single line of the file.
    QTest::newRow("leading blank, tab, newline") << " a\tb\nc"
                                                 << "\\sa\\tb\\nc";
    QTest::newRow("Chinese folder") << "/home/收银/演示"
                                    << "/home/收银/演示";
}

// A folder that holds its own conf.ini (a checkout, the demo) is the program's after a reboot too.
void TestAutostart::entryText_startsInTheWorkingFolder()
{
    QFETCH(QString, folder);
    QFETCH(QString, path);
    QCOMPARE(keyLine(Autostart::entryText(QStringLiteral("/usr/bin/pim-collect"), folder), "Path"), path);
}

void TestAutostart::entryText_passesDesktopFileValidate_data()
{
    // Reuses the program paths of entryText_quotesExec, so every awkward path is also checked by
    // the validator.
    entryText_quotesExec_data();
}

// The session reads the entry with the freedesktop rules: the validator holds it to them.
void TestAutostart::entryText_passesDesktopFileValidate()
{
    QFETCH(QString, program);
#ifdef PIM_PLATFORM_PORTABLE
    QSKIP("the portable build writes no entry (portable_enablesNothingAndSaysSo)");
#endif
    // Searched for on PATH. An empty result means the tool is absent, and the case is skipped
    // rather than failed.
    const QString validator = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
    if (validator.isEmpty()) {
        QSKIP("desktop-file-validate is not installed (scripts/deps.sh test)");
    }
    QTemporaryDir home;
    // The program's own folder as the working folder: the same awkward characters in Path.
    QVERIFY(Autostart::setEnabled(home.path(), true, program, QFileInfo(program).path(), nullptr));
    QProcess check;
    check.start(validator, {Autostart::entryPath(home.path())});
    // Allows the validator up to 30 seconds before the case fails.
    QVERIFY(check.waitForFinished(30000));
    // Both streams are gathered so that any complaint, warning or hint shows up as the failure
    // message.
    const QByteArray output = check.readAllStandardOutput() + check.readAllStandardError();
    QVERIFY2(check.exitStatus() == QProcess::NormalExit && check.exitCode() == 0, output.constData());
    QVERIFY2(output.isEmpty(), output.constData()); // no hints either
}

void TestAutostart::setEnabled_writesThenRemoves()
{
#ifdef PIM_PLATFORM_PORTABLE
    QSKIP("the portable build writes no entry (portable_enablesNothingAndSaysSo)");
#endif
    QTemporaryDir home;
    QVERIFY(home.isValid());
    const QString path = home.filePath(QStringLiteral("autostart/pim-collect.desktop"));
    // A fresh temporary folder has no entry, so this is the state before anything has been
    // written.
    QVERIFY(!Autostart::isEnabled(home.path()));

    QString error;
    QVERIFY(
        Autostart::setEnabled(home.path(), true, QStringLiteral("/usr/bin/pim-collect"), userFolder, &error));
    QVERIFY(error.isEmpty());
    QVERIFY(Autostart::isEnabled(home.path()));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The written file must equal entryText byte for byte, which ties setEnabled to the text
    // checked in the cases above.
    QCOMPARE(file.readAll(), Autostart::entryText(QStringLiteral("/usr/bin/pim-collect"), userFolder));
    file.close();

    // Written twice is the same one entry.
    QVERIFY(
        Autostart::setEnabled(home.path(), true, QStringLiteral("/usr/bin/pim-collect"), userFolder, &error));
    // Exactly one file in the autostart folder shows the second write replaced the entry instead
    // of adding another.
    QCOMPARE(QDir(home.filePath(QStringLiteral("autostart"))).entryList(QDir::Files).size(), 1);

    // Turning off needs neither the program nor the working folder, so empty strings are passed.
    QVERIFY(Autostart::setEnabled(home.path(), false, QString(), QString(), &error));
    QVERIFY(!QFileInfo::exists(path));
    QVERIFY(!Autostart::isEnabled(home.path()));
}

void TestAutostart::setEnabled_offWithoutEntry_succeeds()
{
    QTemporaryDir home;
    QString error;
    // With nothing to remove, turning off still counts as success and leaves the error empty.
    QVERIFY(Autostart::setEnabled(home.path(), false, QString(), QString(), &error));
    QVERIFY(error.isEmpty());
}

void TestAutostart::setEnabled_unwritable_reportsAndLeavesNothing()
{
#ifdef PIM_PLATFORM_PORTABLE
    QSKIP("the portable build writes no entry (portable_enablesNothingAndSaysSo)");
#endif
    QTemporaryDir home;
    // A file where the autostart folder belongs: no permission trick, so it holds as root too.
    QFile blocker(home.filePath(QStringLiteral("autostart")));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    QString error;
    QVERIFY(!Autostart::setEnabled(home.path(), true, QStringLiteral("/usr/bin/pim-collect"), userFolder,
                                   &error));
    // The message must name the entry file the user would look for.
    QVERIFY(error.contains(QStringLiteral("pim-collect.desktop")));
    QVERIFY(!Autostart::isEnabled(home.path()));
    // The failed call must leave the blocking file in place as a file.
    QVERIFY(QFileInfo(blocker.fileName()).isFile());
}

void TestAutostart::portable_enablesNothingAndSaysSo()
{
#ifndef PIM_PLATFORM_PORTABLE
    // Exactly one of this case and setEnabled_writesThenRemoves does real work in any build; the
    // other skips.
    QSKIP("the Unix build writes the entry (setEnabled_writesThenRemoves)");
#else
    QTemporaryDir home;
    QString error;
    QVERIFY(!Autostart::setEnabled(home.path(), true, QStringLiteral("/usr/bin/pim-collect"), userFolder,
                                   &error));
    QVERIFY(!error.isEmpty());
    QVERIFY(!Autostart::isEnabled(home.path()));
    // Besides refusing, the portable build must create nothing at all in the folder, not even the
    // autostart subfolder.
    QVERIFY(QDir(home.path()).isEmpty());
    error.clear();
    // Turning off still succeeds in the portable build, since there is nothing to remove.
    QVERIFY(Autostart::setEnabled(home.path(), false, QString(), QString(), &error));
    QVERIFY(error.isEmpty());
#endif
}

// Gives the test a main built on QCoreApplication, with no GUI. The moc include follows because
// the Q_OBJECT class is declared in this .cpp.
QTEST_GUILESS_MAIN(TestAutostart)
#include "tst_autostart.moc"
