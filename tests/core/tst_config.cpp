#include "core/config.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QStringList>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeAll(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), qint64(bytes.size()));
}

QStringList capturedMessages;

void captureMessage(QtMsgType, const QMessageLogContext&, const QString& message)
{
    capturedMessages << message;
}

} // namespace

class TestConfig final : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void setThenGet_returnsValueWithoutRestart_data();
    void setThenGet_returnsValueWithoutRestart();
    void set_writesIntegerAsNumberAndTextAsText();
    void get_missingFileOrKey_givesFallback_data();
    void get_missingFileOrKey_givesFallback();
    void get_presentKey_ignoresFallback();
    void rememberFlag_storesOneOrZero();
    void intervalMs_fallsBackAndClamps_data();
    void intervalMs_fallsBackAndClamps();
    void set_damagedFile_isNeverRewritten_data();
    void set_damagedFile_isNeverRewritten();
    void number_usesTheTableOutsideItsRange_data();
    void number_usesTheTableOutsideItsRange();
    void number_setThenRead();
    void template_carriesTheTableDefaults();

private:
    std::unique_ptr<QTemporaryDir> dir;
    QString previousDir;
};

void TestConfig::init()
{
    previousDir = QDir::currentPath();
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
    QVERIFY(QDir::setCurrent(dir->path()));
}

void TestConfig::cleanup()
{
    qInstallMessageHandler(nullptr);
    capturedMessages.clear();
    QDir::setCurrent(previousDir);
    dir.reset();
}

void TestConfig::setThenGet_returnsValueWithoutRestart_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("expected");

    QTest::newRow("integer") << "base/volume" << QVariant(37) << "37";
    QTest::newRow("zero") << "base/pitch" << QVariant(0) << "0";
    QTest::newRow("text") << "user/username" << QVariant(QStringLiteral("cashier01")) << "cashier01";
    QTest::newRow("chinese text") << "user/username" << QVariant(QStringLiteral("收款员")) << "收款员";
    QTest::newRow("text with comma") << "user/username" << QVariant(QStringLiteral("a,b")) << "a,b";
    QTest::newRow("hex password") << "user/password" << QVariant(QStringLiteral("0a1b2c3d4e5f"))
                                  << "0a1b2c3d4e5f";
    QTest::newRow("empty text") << "user/password" << QVariant(QString()) << "";
}

void TestConfig::setThenGet_returnsValueWithoutRestart()
{
    QFETCH(QString, key);
    QFETCH(QVariant, value);
    QFETCH(QString, expected);

    Config::set(key, value);
    QCOMPARE(Config::get(key), expected);
    QCOMPARE(Config::get(key, QStringLiteral("fallback")), expected);
    // On disk too, for the next start of the program.
    QCOMPARE(QSettings(Config::fileName(), QSettings::IniFormat).value(key).toString(), expected);
}

void TestConfig::set_writesIntegerAsNumberAndTextAsText()
{
    Config::set(QStringLiteral("base/rate"), 42);
    Config::set(QStringLiteral("user/username"), QStringLiteral("42"));
    const QByteArray bytes = readAll(Config::fileName());
    QVERIFY2(bytes.contains("rate=42"), bytes.constData());
    QVERIFY2(bytes.contains("username=42"), bytes.constData());
    QCOMPARE(Config::get(QStringLiteral("base/rate")).toInt(), 42);
}

void TestConfig::get_missingFileOrKey_givesFallback_data()
{
    QTest::addColumn<QByteArray>("file"); // empty: no conf.ini at all
    QTest::addColumn<QString>("key");

    QTest::newRow("no file") << QByteArray() << "base/volume";
    QTest::newRow("empty file") << QByteArray("\n") << "base/volume";
    QTest::newRow("other key in section") << QByteArray("[base]\nrate=9\n") << "base/volume";
    QTest::newRow("same name in other section") << QByteArray("[user]\nvolume=9\n") << "base/volume";
    QTest::newRow("no api section") << QByteArray("[base]\nfetch=5\n") << "api/domain";
}

void TestConfig::get_missingFileOrKey_givesFallback()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, key);

    if (!file.isEmpty()) {
        writeAll(Config::fileName(), file);
    }
    QCOMPARE(Config::get(key), QString());
    QVERIFY(Config::get(key).isEmpty());
    QCOMPARE(Config::get(key, QStringLiteral("2")), QStringLiteral("2"));
    // Reading never creates or changes the file.
    QCOMPARE(QFile::exists(Config::fileName()), !file.isEmpty());
    if (!file.isEmpty()) {
        QCOMPARE(readAll(Config::fileName()), file);
    }
}

void TestConfig::get_presentKey_ignoresFallback()
{
    writeAll(Config::fileName(), "[base]\nvolume=0\n[api]\ndomain=http://127.0.0.1:8765\n");
    QCOMPARE(Config::get(QStringLiteral("base/volume"), QStringLiteral("2")), QStringLiteral("0"));
    QCOMPARE(Config::get(QStringLiteral("api/domain")), QStringLiteral("http://127.0.0.1:8765"));
}

void TestConfig::rememberFlag_storesOneOrZero()
{
    // The login dialog stores the flag as 1 or 0, never the check box's state value 2.
    Config::set(QStringLiteral("user/remember"), 1);
    QCOMPARE(Config::get(QStringLiteral("user/remember")), QStringLiteral("1"));
    Config::set(QStringLiteral("user/remember"), 0);
    QCOMPARE(Config::get(QStringLiteral("user/remember")), QStringLiteral("0"));
    QVERIFY(readAll(Config::fileName()).contains("remember=0"));
}

void TestConfig::intervalMs_fallsBackAndClamps_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QByteArray>("stored"); // empty: key absent
    QTest::addColumn<int>("fallbackSeconds");
    QTest::addColumn<int>("expectedMs");

    QTest::newRow("missing fetch") << "base/fetch" << QByteArray() << 5 << 5000;
    QTest::newRow("missing broad") << "base/broad" << QByteArray() << 3 << 3000;
    QTest::newRow("not a number") << "base/fetch" << QByteArray("abc") << 5 << 5000;
    QTest::newRow("trailing junk") << "base/fetch" << QByteArray("7s") << 5 << 5000;
    QTest::newRow("fraction") << "base/broad" << QByteArray("1.5") << 3 << 3000;
    QTest::newRow("zero") << "base/fetch" << QByteArray("0") << 5 << 5000;
    QTest::newRow("negative") << "base/broad" << QByteArray("-3") << 3 << 3000;
    QTest::newRow("five") << "base/broad" << QByteArray("5") << 3 << 5000;
    QTest::newRow("one") << "base/fetch" << QByteArray("1") << 5 << 1000;
    QTest::newRow("largest") << "base/fetch" << QByteArray("2147483") << 5 << 2147483000;
    QTest::newRow("one above largest") << "base/fetch" << QByteArray("2147484") << 5 << 2147483000;
    QTest::newRow("beyond 32 bits") << "base/broad" << QByteArray("99999999999") << 3 << 2147483000;
}

void TestConfig::intervalMs_fallsBackAndClamps()
{
    QFETCH(QString, key);
    QFETCH(QByteArray, stored);
    QFETCH(int, fallbackSeconds);
    QFETCH(int, expectedMs);

    const QByteArray name = key.section(QLatin1Char('/'), 1).toLatin1();
    QByteArray file = "[base]\nvolume=2\n";
    if (!stored.isEmpty()) {
        file += name + '=' + stored + '\n';
    }
    writeAll(Config::fileName(), file);
    QCOMPARE(Config::intervalMs(key, fallbackSeconds), expectedMs);
    QVERIFY(Config::intervalMs(key, fallbackSeconds) > 0);
}

void TestConfig::set_damagedFile_isNeverRewritten_data()
{
    QTest::addColumn<QByteArray>("damaged");

    // QSettings reports both as FormatError; a rewrite would drop the line it could not read.
    QTest::newRow("line without equals sign") << QByteArray("[base]\r\n"
                                                            "fetch=5\r\n"
                                                            "this line has no equals sign\r\n"
                                                            "[api]\r\n"
                                                            "domain=http://127.0.0.1:8765\r\n"
                                                            "login=/api/login\r\n");
    QTest::newRow("unclosed section header") << QByteArray("[base]\r\n"
                                                           "fetch=5\r\n"
                                                           "[user\r\n"
                                                           "username=old\r\n"
                                                           "[api]\r\n"
                                                           "domain=http://127.0.0.1:8765\r\n"
                                                           "login=/api/login\r\n");
}

void TestConfig::set_damagedFile_isNeverRewritten()
{
    QFETCH(QByteArray, damaged);
    writeAll(Config::fileName(), damaged);
    {
        QSettings check(Config::fileName(), QSettings::IniFormat);
        check.allKeys();
        QCOMPARE(check.status(), QSettings::FormatError);
    }

    // The program reads before it writes, which leaves the parsed file in QSettings' cache.
    QCOMPARE(Config::get(QStringLiteral("api/login")), QStringLiteral("/api/login"));

    qInstallMessageHandler(captureMessage);
    Config::set(QStringLiteral("user/remember"), 1);
    Config::set(QStringLiteral("base/volume"), 50);
    qInstallMessageHandler(nullptr);

    QCOMPARE(readAll(Config::fileName()), damaged);
    // One debug line per refused write, saying why.
    QCOMPARE(capturedMessages.size(), 2);
    for (const QString& message : qAsConst(capturedMessages)) {
        QVERIFY2(message.contains(QStringLiteral("conf.ini")), qPrintable(message));
    }
    // What could be parsed is still read; the refused writes are not.
    QCOMPARE(Config::get(QStringLiteral("api/domain")), QStringLiteral("http://127.0.0.1:8765"));
    QCOMPARE(Config::get(QStringLiteral("api/login")), QStringLiteral("/api/login"));
    QCOMPARE(Config::get(QStringLiteral("base/fetch")), QStringLiteral("5"));
    QCOMPARE(Config::intervalMs(QStringLiteral("base/fetch"), 1), 5000);
    QCOMPARE(Config::get(QStringLiteral("user/remember")), QString());
    QCOMPARE(Config::get(QStringLiteral("base/volume"), QStringLiteral("2")), QStringLiteral("2"));
    QCOMPARE(readAll(Config::fileName()), damaged);
}

void TestConfig::number_usesTheTableOutsideItsRange_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("volume");
    QTest::addColumn<int>("open");

    const int volume = ConfDefaults::volume.fallback;
    const int open = ConfDefaults::openHour.fallback;
    QTest::newRow("no file") << QByteArray() << volume << open;
    QTest::newRow("stored values") << QByteArray("[base]\nvolume=37\nopen=7\n") << 37 << 7;
    QTest::newRow("blanks around") << QByteArray("[base]\nvolume= 37 \nopen=\" 7\"\n") << 37 << 7;
    QTest::newRow("lowest") << QByteArray("[base]\nvolume=0\nopen=0\n") << 0 << 0;
    QTest::newRow("highest") << QByteArray("[base]\nvolume=99\nopen=23\n") << 99 << 23;
    QTest::newRow("above the range") << QByteArray("[base]\nvolume=100\nopen=24\n") << volume << open;
    QTest::newRow("below the range") << QByteArray("[base]\nvolume=-1\nopen=-1\n") << volume << open;
    QTest::newRow("blank") << QByteArray("[base]\nvolume=\nopen=\n") << volume << open;
    QTest::newRow("words") << QByteArray("[base]\nvolume=loud\nopen=nine\n") << volume << open;
    QTest::newRow("fractions") << QByteArray("[base]\nvolume=1.5\nopen=9.5\n") << volume << open;
    QTest::newRow("huge") << QByteArray("[base]\nvolume=99999999999\nopen=1e3\n") << volume << open;
}

void TestConfig::number_usesTheTableOutsideItsRange()
{
    QFETCH(QByteArray, file);
    QFETCH(int, volume);
    QFETCH(int, open);

    if (!file.isEmpty()) {
        writeAll(Config::fileName(), file);
    }
    QCOMPARE(Config::number(ConfDefaults::volume), volume);
    QCOMPARE(Config::number(ConfDefaults::openHour), open);
    // Reading never creates or changes the file.
    QCOMPARE(QFile::exists(Config::fileName()), !file.isEmpty());
}

void TestConfig::number_setThenRead()
{
    Config::setNumber(ConfDefaults::closeHour, 21);
    QCOMPARE(Config::get(QStringLiteral("base/close")), QStringLiteral("21"));
    QCOMPARE(Config::number(ConfDefaults::closeHour), 21);
    QCOMPARE(Config::intervalMs(ConfDefaults::fetchSeconds), ConfDefaults::fetchSeconds.fallback * 1000);
}

// The delivered file holds what the program falls back to: a new shop hears the same voice whether
// its conf.ini came from the package or lost a line.
void TestConfig::template_carriesTheTableDefaults()
{
    const QString path = qEnvironmentVariable("PIM_SOURCE_DIR") + QStringLiteral("/conf/conf.ini");
    QVERIFY2(QFile::exists(path), qPrintable(path));
    QSettings delivered(path, QSettings::IniFormat);
    for (const ConfDefaults::Number& entry : ConfDefaults::all) {
        const QString key = QLatin1String(entry.key);
        QVERIFY2(delivered.contains(key), entry.key);
        QCOMPARE(delivered.value(key).toString(), QString::number(entry.fallback));
        QVERIFY(entry.lowest <= entry.fallback && entry.fallback <= entry.highest);
    }
    // And the program, started in a copy of it, reads the same numbers.
    QVERIFY(QFile::copy(path, Config::fileName()));
    for (const ConfDefaults::Number& entry : ConfDefaults::all) {
        QCOMPARE(Config::number(entry), entry.fallback);
    }
}

QTEST_GUILESS_MAIN(TestConfig)
#include "tst_config.moc"
