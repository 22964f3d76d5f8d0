// The working folder: a conf.ini in the current folder wins; otherwise the per-user folder under
// $XDG_CONFIG_HOME, made on first start with the delivered template and log/, and entered.
#include "platform/workfolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// Makes any missing parent folders first, so a nested path such as share/conf.ini can be written
// in one call; any existing content is truncated.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QVERIFY(QDir().mkpath(QFileInfo(path).path()));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), qint64(bytes.size()));
}

// A file that cannot be opened reads as an empty array, so a missing file compares equal to empty
// content.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The CRLF line endings make the byte-for-byte comparisons show that the template is copied
// exactly, with no line-ending conversion.
const QByteArray templateBytes = "[api]\r\ndomain=http://127.0.0.1:8765\r\n";

} // namespace

class TestWorkFolder final : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void choose_confInCurrentFolderWins_data();
    void choose_confInCurrentFolderWins();
    void prepare_firstStart_copiesTemplateAndMakesLog();
    void prepare_existingConf_isNeverReplaced();
    void prepare_withoutTemplate_stillMakesFolderAndLog();
    void prepare_folderBlockedByFile_fails();
    void findTemplate_besideProgramThenDataFolders();
    void configHome_followsXdgConfigHome_data();
    void configHome_followsXdgConfigHome();
    void enter_withoutConf_entersUserFolder();
    void enter_withConf_staysPut();

private:
    // A fresh temporary tree is made for each test in init(), and reset() in cleanup() removes it.
    std::unique_ptr<QTemporaryDir> dir;
    // These hold the process state from before each test so that cleanup() can put it back.
    QString previousDir;
    QByteArray previousConfigHome;
    QByteArray previousDataDirs;
    QByteArray previousHome;
};

// Runs before every test. It points HOME, XDG_CONFIG_HOME and XDG_DATA_DIRS into the temporary
// folder, so every lookup WorkFolder makes lands there: the per-user folder becomes
// <tmp>/config/pim-collect and data lookups search <tmp>/data.
void TestWorkFolder::init()
{
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
    previousDir = QDir::currentPath();
    previousConfigHome = qgetenv("XDG_CONFIG_HOME");
    previousDataDirs = qgetenv("XDG_DATA_DIRS");
    previousHome = qgetenv("HOME");
    // Nothing of the real home may be read or written.
    qputenv("HOME", dir->filePath(QStringLiteral("home")).toUtf8());
    qputenv("XDG_CONFIG_HOME", dir->filePath(QStringLiteral("config")).toUtf8());
    qputenv("XDG_DATA_DIRS", dir->filePath(QStringLiteral("data")).toUtf8());
}

void TestWorkFolder::cleanup()
{
    // The current folder is restored before the tree is removed, because the enter tests move into
    // it.
    QDir::setCurrent(previousDir);
    qputenv("XDG_CONFIG_HOME", previousConfigHome);
    qputenv("XDG_DATA_DIRS", previousDataDirs);
    qputenv("HOME", previousHome);
    dir.reset();
}

void TestWorkFolder::choose_confInCurrentFolderWins_data()
{
    // "file" writes a conf.ini, "folder" makes a directory of that name, and an empty value leaves
    // nothing.
    QTest::addColumn<QString>("present"); // what the current folder holds under the name conf.ini
    QTest::addColumn<bool>("current");

    QTest::newRow("conf.ini file") << "file" << true;
    QTest::newRow("nothing") << "" << false;
    // A directory named conf.ini does not count, so only a regular file keeps the program in the
    // current folder.
    QTest::newRow("a folder named conf.ini") << "folder" << false;
}

void TestWorkFolder::choose_confInCurrentFolderWins()
{
    QFETCH(QString, present);
    QFETCH(bool, current);
    const QString here = dir->filePath(QStringLiteral("shop"));
    QVERIFY(QDir().mkpath(here));
    if (present == QLatin1String("file")) {
        writeFile(here + QStringLiteral("/conf.ini"), "[base]\n");
    } else if (present == QLatin1String("folder")) {
        QVERIFY(QDir().mkpath(here + QStringLiteral("/conf.ini")));
    }
    // The config home is passed in rather than read from the environment, and choose() adds
    // pim-collect to it.
    const QString home = dir->filePath(QStringLiteral("cfg"));

    // With no conf.ini file, choose("<tmp>/shop", "<tmp>/cfg") gives "<tmp>/cfg/pim-collect".
    QCOMPARE(WorkFolder::choose(here, home), current ? here : home + QStringLiteral("/pim-collect"));
}

void TestWorkFolder::prepare_firstStart_copiesTemplateAndMakesLog()
{
    const QString templatePath = dir->filePath(QStringLiteral("share/conf.ini"));
    writeFile(templatePath, templateBytes);
    // The template is read-only for everyone, yet the copy must be writable by its owner, so
    // prepare() has to set the copy's permissions instead of keeping the template's.
    QFile::setPermissions(templatePath, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
    const QString folder = dir->filePath(QStringLiteral("config/pim-collect"));

    QString error;
    QVERIFY(WorkFolder::prepare(folder, templatePath, &error));
    QVERIFY(error.isEmpty());
    QCOMPARE(readFile(folder + QStringLiteral("/conf.ini")), templateBytes);
    QVERIFY(QFileInfo(folder + QStringLiteral("/log")).isDir());
    // The copy is the user's own and private: the store writes to it, and it may hold a password.
    const QFile::Permissions conf = QFileInfo(folder + QStringLiteral("/conf.ini")).permissions();
    QVERIFY(conf & QFile::WriteOwner);
    QVERIFY(!(conf & (QFile::ReadGroup | QFile::ReadOther)));
    const QFile::Permissions folderPerm = QFileInfo(folder).permissions();
    // The folder must also be closed to reading by group and others and to entry by others.
    QVERIFY(!(folderPerm & (QFile::ReadGroup | QFile::ReadOther | QFile::ExeOther)));
}

void TestWorkFolder::prepare_existingConf_isNeverReplaced()
{
    const QString templatePath = dir->filePath(QStringLiteral("share/conf.ini"));
    writeFile(templatePath, templateBytes);
    const QString folder = dir->filePath(QStringLiteral("config/pim-collect"));
    const QByteArray own = "[user]\r\nusername=clerk\r\n";
    writeFile(folder + QStringLiteral("/conf.ini"), own);

    // A null error pointer is accepted when the caller does not need the message.
    QVERIFY(WorkFolder::prepare(folder, templatePath, nullptr));
    QCOMPARE(readFile(folder + QStringLiteral("/conf.ini")), own);
    // A log/ removed by hand comes back, since the log handler never makes it.
    QVERIFY(QFileInfo(folder + QStringLiteral("/log")).isDir());
}

void TestWorkFolder::prepare_withoutTemplate_stillMakesFolderAndLog()
{
    const QString folder = dir->filePath(QStringLiteral("config/pim-collect"));
    // An empty template path means there is no template, which is not an error: the folder and
    // log/ are still made, and no conf.ini is.
    QVERIFY(WorkFolder::prepare(folder, QString(), nullptr));
    QVERIFY(QFileInfo(folder + QStringLiteral("/log")).isDir());
    QVERIFY(!QFileInfo::exists(folder + QStringLiteral("/conf.ini")));

    // A template that vanished is reported, not silently skipped.
    const QString other = dir->filePath(QStringLiteral("config2/pim-collect"));
    QString error;
    // A template path that does not exist makes prepare() fail, and the error names that path.
    QVERIFY(!WorkFolder::prepare(other, dir->filePath(QStringLiteral("nowhere/conf.ini")), &error));
    QVERIFY(error.contains(QStringLiteral("nowhere/conf.ini")));
}

void TestWorkFolder::prepare_folderBlockedByFile_fails()
{
    // A plain file at config stops the folder from being made beneath it, and prepare() must leave
    // that file untouched.
    const QString blocker = dir->filePath(QStringLiteral("config"));
    writeFile(blocker, "not a folder");
    QString error;
    QVERIFY(!WorkFolder::prepare(blocker + QStringLiteral("/pim-collect"), QString(), &error));
    QVERIFY(error.contains(QStringLiteral("pim-collect")));
    QCOMPARE(readFile(blocker), QByteArray("not a folder"));
}

void TestWorkFolder::findTemplate_besideProgramThenDataFolders()
{
    const QString bin = dir->filePath(QStringLiteral("prefix/bin"));
    QVERIFY(QDir().mkpath(bin));
    // With no template anywhere, the result is an empty string.
    QVERIFY(WorkFolder::findTemplate(bin).isEmpty());

    // This path sits under the data folder that init() placed in XDG_DATA_DIRS.
    const QString inData = dir->filePath(QStringLiteral("data/pim-collect/conf.ini"));
    writeFile(inData, templateBytes);
    QCOMPARE(WorkFolder::findTemplate(bin), inData);

    // This is bin/../share/pim-collect/conf.ini. Once both copies exist, this one is found ahead
    // of the data folder's.
    const QString beside = dir->filePath(QStringLiteral("prefix/share/pim-collect/conf.ini"));
    writeFile(beside, templateBytes);
    QCOMPARE(WorkFolder::findTemplate(bin), beside);
}

void TestWorkFolder::configHome_followsXdgConfigHome_data()
{
    // For example, "/config" becomes "<tmp>/config". An empty value leaves the variable empty, and
    // any fallback goes through HOME, which is <tmp>/home.
    QTest::addColumn<QString>("value"); // relative to the temporary folder when it starts with '/'
    QTest::addColumn<QString>("expected");

    QTest::newRow("set") << "/config"
                         << "/config";
    QTest::newRow("unset") << ""
                           << "/home/.config";
    // A relative value is treated as unset, so the result falls back to $HOME/.config.
    QTest::newRow("relative is ignored") << "config"
                                         << "/home/.config";
}

void TestWorkFolder::configHome_followsXdgConfigHome()
{
    QFETCH(QString, value);
    QFETCH(QString, expected);
    const QString base = dir->path();
#ifdef PIM_PLATFORM_PORTABLE
    if (!value.isEmpty() && !value.startsWith(QLatin1Char('/'))) {
        QSKIP("the portable build takes Qt's answer, which in Qt 5 keeps a relative value");
    }
#endif
    qputenv("XDG_CONFIG_HOME", (value.startsWith(QLatin1Char('/')) ? base + value : value).toUtf8());
    QCOMPARE(WorkFolder::configHome(), base + expected);
}

void TestWorkFolder::enter_withoutConf_entersUserFolder()
{
    // The template is placed at usr/share/pim-collect beside usr/bin, so enter() can find it from
    // the program's folder.
    const QString bin = dir->filePath(QStringLiteral("usr/bin"));
    QVERIFY(QDir().mkpath(bin));
    writeFile(dir->filePath(QStringLiteral("usr/share/pim-collect/conf.ini")), templateBytes);
    const QString elsewhere = dir->filePath(QStringLiteral("home"));
    QVERIFY(QDir().mkpath(elsewhere));
    QVERIFY(QDir::setCurrent(elsewhere));

    QString error;
    const QString folder = WorkFolder::enter(bin, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    // Both sides are canonical paths, because the current path is reported with symbolic links
    // resolved.
    const QString expected = QDir(dir->filePath(QStringLiteral("config/pim-collect"))).canonicalPath();
    QCOMPARE(folder, expected);
    QCOMPARE(QDir::currentPath(), expected);
    // This relative read works only because enter() changed the current folder to the user folder.
    QCOMPARE(readFile(QStringLiteral("conf.ini")), templateBytes);
    QVERIFY(QFileInfo(QStringLiteral("log")).isDir());
    QVERIFY(!QFileInfo::exists(elsewhere + QStringLiteral("/conf.ini")));
}

void TestWorkFolder::enter_withConf_staysPut()
{
    const QString checkout = dir->filePath(QStringLiteral("checkout"));
    writeFile(checkout + QStringLiteral("/conf.ini"), "[base]\n");
    QVERIFY(QDir::setCurrent(checkout));

    QString error;
    // The program folder given here does not exist and is never consulted, since a conf.ini in the
    // current folder decides the matter first.
    QCOMPARE(WorkFolder::enter(dir->filePath(QStringLiteral("usr/bin")), &error), QDir::currentPath());
    QVERIFY(error.isEmpty());
    QCOMPARE(QDir::currentPath(), QDir(checkout).canonicalPath());
    // No user folder is made and no log/ appears in the checkout, which shows that nothing was
    // prepared.
    QVERIFY(!QFileInfo::exists(dir->filePath(QStringLiteral("config/pim-collect"))));
    QVERIFY(!QFileInfo::exists(checkout + QStringLiteral("/log")));
}

QTEST_GUILESS_MAIN(TestWorkFolder)
#include "tst_workfolder.moc"
