// write-conf: the conf.ini the service writes for the desktop program is read back by the
// program's own configuration store and credential code, so the demo needs no cipher of its own.

#include "merchantd/clientconf.h"
#include "merchantd/options.h"

#include "core/confdefaults.h"
#include "core/config.h"
#include "net/protocol.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using merchantd::Options;

// Each test runs write-conf and then reads the result through the desktop program's Config and
// Protocol. Config reads conf.ini from the working directory, and these tests rely on that.
class TestMerchantdClientConf final : public QObject
{
    Q_OBJECT

private slots:
    // Gives each test a fresh temporary directory and makes it the working directory. A relative
    // "conf.ini" therefore never carries over between tests.
    void init();
    void cleanup();
    void rememberedAccount_readsBackAsTheProgramReadsIt_data();
    void rememberedAccount_readsBackAsTheProgramReadsIt();
    void settings_areWrittenUnderTheProgramsKeys();
    void settingsNotGiven_areTheProgramsDefaults();
    void existingFile_isReplacedWhole();
    void unwritablePath_failsAndSaysWhere();
    void commandLine_data();
    void commandLine();

private:
    // Parsed as the command line would be, so defaults (the passphrase) are the real ones.
    static Options parse(const std::vector<std::string>& args, const char* envPassphrase = nullptr);

    // Held by pointer so that init() can make a new directory for every test and cleanup() can
    // delete it.
    std::unique_ptr<QTemporaryDir> dir;
    QString previousDir;
};

// On refusal this only warns and still returns whatever Options were filled in. The test's later
// assertions are what fail.
Options TestMerchantdClientConf::parse(const std::vector<std::string>& args, const char* envPassphrase)
{
    Options options;
    std::string error;
    if (!merchantd::parseOptions(args, envPassphrase, options, error)) {
        qWarning("parse failed: %s", error.c_str());
    }
    return options;
}

void TestMerchantdClientConf::init()
{
    // The old working directory is saved before the switch so that cleanup() can put it back.
    previousDir = QDir::currentPath();
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
    QVERIFY(QDir::setCurrent(dir->path()));
}

void TestMerchantdClientConf::cleanup()
{
    // The working directory is restored before the temporary one is deleted, so the process is
    // never left inside a removed directory.
    QDir::setCurrent(previousDir);
    dir.reset();
}

// Columns: the password to remember; the environment passphrase, where an empty one means none is
// given; and the text the program decodes from the stored cipher.
void TestMerchantdClientConf::rememberedAccount_readsBackAsTheProgramReadsIt_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("envPassphrase");
    QTest::addColumn<QString>("programReads");

    QTest::newRow("demo password, built-in passphrase") << "demo123"
                                                        << ""
                                                        << "demo123";
    // Exactly 16 bytes, so the padding takes up a whole extra block.
    QTest::newRow("16 bytes: a whole padding block") << "0123456789abcdef"
                                                     << ""
                                                     << "0123456789abcdef";
    // é fits in Latin-1, so it comes back unchanged.
    QTest::newRow("Latin-1 accent") << "café1"
                                    << ""
                                    << "café1";
    // The program sends what Latin-1 cannot hold as "?", so that is what it remembers.
    QTest::newRow("outside Latin-1") << "密码1"
                                     << ""
                                     << "??1";
    // With a passphrase that is not the built-in one, the program can decode the password only if
    // that passphrase is written to the file as well.
    QTest::newRow("another passphrase") << "demo123"
                                        << "shop's own passphrase"
                                        << "demo123";
}

void TestMerchantdClientConf::rememberedAccount_readsBackAsTheProgramReadsIt()
{
    QFETCH(QString, password);
    QFETCH(QString, envPassphrase);
    QFETCH(QString, programReads);
    // An empty column becomes nullptr, the same as no passphrase in the environment.
    const QByteArray env = envPassphrase.toUtf8();
    const Options options = parse({"write-conf", "--conf", "conf.ini", "--domain", "http://127.0.0.1:8765",
                                   "--user", "收银员", "--password", password.toStdString()},
                                  env.isEmpty() ? nullptr : env.constData());
    std::string message;
    QVERIFY2(merchantd::writeClientConf(options, message), message.c_str());

    QCOMPARE(Config::get(QStringLiteral("user/remember")), QStringLiteral("1"));
    QCOMPARE(Config::get(QStringLiteral("user/username")), QStringLiteral("收银员"));
    // The remembered password is stored as hex cipher text. It must not hold the plain password,
    // and the program's own routine must decode it.
    const QString hex = Config::get(QStringLiteral("user/password"));
    QVERIFY(!hex.isEmpty());
    QVERIFY(!hex.contains(password));
    QCOMPARE(Protocol::rememberedPassword(hex), programReads);
    // The passphrase is written only when it is not the built-in one both sides share.
    QCOMPARE(Config::get(QStringLiteral("api/passphrase")), envPassphrase);
}

void TestMerchantdClientConf::settings_areWrittenUnderTheProgramsKeys()
{
    const Options options = parse({"write-conf", "--conf",  "conf.ini", "--domain", "http://127.0.0.1:9001",
                                   "--engine",   "flite",   "--open",   "0",        "--close",
                                   "23",         "--fetch", "3",        "--broad",  "4",
                                   "--volume",   "50",      "--rate",   "10",       "--pitch",
                                   "20"});
    std::string message;
    QVERIFY2(merchantd::writeClientConf(options, message), message.c_str());

    // Each entry is "key=value". section(…, 1) takes everything after the first '=', so a value
    // that contains '=' would still be compared whole.
    const QStringList expected{"api/domain=http://127.0.0.1:9001",
                               "api/login=/api/login",
                               "api/broad=/api/broad",
                               "api/query=/api/query",
                               "api/out=/api/out",
                               "api/timeout=15",
                               "base/engine=flite",
                               "base/open=0",
                               "base/close=23",
                               "base/fetch=3",
                               "base/broad=4",
                               "base/volume=50",
                               "base/rate=10",
                               "base/pitch=20"};
    for (const QString& pair : expected) {
        const QString key = pair.section(QLatin1Char('='), 0, 0);
        QCOMPARE(Config::get(key), pair.section(QLatin1Char('='), 1));
    }
    // The interval is given in seconds and read back in milliseconds: 3 s becomes 3000 ms.
    QCOMPARE(Config::fetchMs(), 3000);
    // No account asked for: none remembered.
    QCOMPARE(Config::get(QStringLiteral("user/username")), QString());
    QCOMPARE(Config::get(QStringLiteral("user/remember")), QString());
}

// The same table the program falls back to and the template carries: a demo sounds like a new shop.
void TestMerchantdClientConf::settingsNotGiven_areTheProgramsDefaults()
{
    const Options options = parse({"write-conf", "--conf", "conf.ini", "--domain", "http://127.0.0.1:9001"});
    std::string message;
    QVERIFY2(merchantd::writeClientConf(options, message), message.c_str());

    // Each numeric default in the shared table must be written as its fallback number.
    for (const ConfDefaults::Number& entry : ConfDefaults::all) {
        QCOMPARE(Config::get(QLatin1String(entry.key)), QString::number(entry.fallback));
    }
    QCOMPARE(Config::volume(), ConfDefaults::volume.fallback);
    QCOMPARE(Config::get(QLatin1String(ConfDefaults::timeoutSeconds.key)),
             QString::number(ConfDefaults::timeoutSeconds.fallback));
    // The timeout is stored in seconds and read in milliseconds, so it is the fallback times 1000.
    QCOMPARE(Config::timeoutMs(), ConfDefaults::timeoutSeconds.fallback * 1000);
}

void TestMerchantdClientConf::existingFile_isReplacedWhole()
{
    {
        // The block scope destroys the QSettings, which writes the old file to disk before
        // write-conf runs.
        QSettings old(QStringLiteral("conf.ini"), QSettings::IniFormat);
        old.setValue(QStringLiteral("base/engine"), QStringLiteral("speechd"));
        old.setValue(QStringLiteral("api/domain"), QStringLiteral("http://old:1"));
        old.setValue(QStringLiteral("user/username"), QStringLiteral("old"));
    }
    const Options options = parse({"write-conf", "--conf", "conf.ini", "--domain", "http://127.0.0.1:8765"});
    std::string message;
    QVERIFY2(merchantd::writeClientConf(options, message), message.c_str());

    QSettings conf(QStringLiteral("conf.ini"), QSettings::IniFormat);
    QCOMPARE(conf.value(QStringLiteral("api/domain")).toString(), QStringLiteral("http://127.0.0.1:8765"));
    // Keys from the old file that write-conf does not set must be gone. This shows the file was
    // replaced rather than merged.
    QVERIFY(!conf.contains(QStringLiteral("base/engine")));
    QVERIFY(!conf.contains(QStringLiteral("user/username")));
}

void TestMerchantdClientConf::unwritablePath_failsAndSaysWhere()
{
    // An existing conf.ini in the working directory. It must still hold its old value after the
    // failed write elsewhere.
    QFile keep(QStringLiteral("conf.ini"));
    QVERIFY(keep.open(QIODevice::WriteOnly));
    keep.write("[api]\ndomain=http://kept:1\n");
    keep.close();
    const Options options =
        parse({"write-conf", "--conf", "no-such-folder/conf.ini", "--domain", "http://127.0.0.1:8765"});
    std::string message;
    // The target folder does not exist. The write must fail, name the path in its message and
    // create nothing.
    QVERIFY(!merchantd::writeClientConf(options, message));
    QVERIFY2(QString::fromStdString(message).contains(QStringLiteral("no-such-folder/conf.ini")),
             message.c_str());
    QVERIFY(!QFile::exists(QStringLiteral("no-such-folder/conf.ini")));
    QCOMPARE(Config::get(QStringLiteral("api/domain")), QStringLiteral("http://kept:1"));
}

// Rows show the ranges that parseOptions enforces. An hour of 24 is refused, while 23 is accepted
// in an earlier test. Volume 100 is refused, while 99 is accepted for volume, rate and pitch. An
// interval of 0 is refused. --listen belongs to a different command.
void TestMerchantdClientConf::commandLine_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("accepted");

    QTest::newRow("conf and domain") << QStringList{"write-conf", "--conf", "c.ini", "--domain", "http://h:1"}
                                     << true;
    QTest::newRow("no domain") << QStringList{"write-conf", "--conf", "c.ini"} << false;
    QTest::newRow("no conf") << QStringList{"write-conf", "--domain", "http://h:1"} << false;
    // --user without --password is refused, because the account could not be remembered.
    QTest::newRow("user without password")
        << QStringList{"write-conf", "--conf", "c.ini", "--domain", "http://h:1", "--user", "u"} << false;
    QTest::newRow("hour out of range")
        << QStringList{"write-conf", "--conf", "c.ini", "--domain", "http://h:1", "--close", "24"} << false;
    QTest::newRow("volume beyond the slider")
        << QStringList{"write-conf", "--conf", "c.ini", "--domain", "http://h:1", "--volume", "100"} << false;
    QTest::newRow("highest slider positions")
        << QStringList{"write-conf", "--conf", "c.ini", "--domain", "http://h:1", "--volume",
                       "99",         "--rate", "99",    "--pitch",  "99"}
        << true;
    QTest::newRow("zero interval") << QStringList{"write-conf", "--conf",  "c.ini", "--domain",
                                                  "http://h:1", "--fetch", "0"}
                                   << false;
    QTest::newRow("a serve option") << QStringList{"write-conf", "--conf",   "c.ini",      "--domain",
                                                   "http://h:1", "--listen", "127.0.0.1:1"}
                                    << false;
}

// Parses with no environment passphrase. Error text must be set exactly when the line is refused,
// and an accepted line must select WriteConf.
void TestMerchantdClientConf::commandLine()
{
    QFETCH(QStringList, args);
    QFETCH(bool, accepted);
    // parseOptions takes std::string arguments, so the QStringList is converted first.
    std::vector<std::string> argv;
    for (const QString& arg : args) {
        argv.push_back(arg.toStdString());
    }
    Options options;
    std::string error;
    QCOMPARE(merchantd::parseOptions(argv, nullptr, options, error), accepted);
    QCOMPARE(error.empty(), accepted);
    if (accepted) {
        QCOMPARE(options.command, merchantd::Command::WriteConf);
    }
}

QTEST_GUILESS_MAIN(TestMerchantdClientConf)
#include "tst_merchantd_clientconf.moc"
