/*
 * Checks Config, the reader and writer of conf.ini: plain get and set of string keys, typed
 * accessors that turn a key into a range-checked number or flag, and how a damaged file is
 * handled. Every test runs in its own temporary directory, made current in init, so the file
 * Config uses is absent until a test writes it; cleanup goes back to the previous directory.
 * Fallbacks and ranges come from the ConfDefaults table, which the last test compares with the
 * conf.ini delivered with the sources. The damaged-file test collects log messages into a global
 * list through a message handler that cleanup removes.
 */
#include "core/config.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QStringList>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>
#include <limits>
#include <map>
#include <memory>

namespace {

QByteArray readAll(const QString& path)
{
    QFile file(path);
    // Gives an empty array when the file cannot be opened, for example when it does not exist.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeAll(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    // A failed QVERIFY ends only this helper; the calling test carries on and fails later, on the
    // file's contents.
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), qint64(bytes.size()));
}

// Global, because qInstallMessageHandler takes a plain function that cannot capture a list.
QStringList capturedMessages;

void captureMessage(QtMsgType, const QMessageLogContext&, const QString& message)
{
    capturedMessages << message;
}

// The accessor of each key, its answer as a whole number (a flag as 1 or 0).
std::function<int()> reader(const QString& key)
{
    // Built once; flags become 1 or 0, so every key compares as an int.
    static const std::map<QString, std::function<int()>> readers{
        {QStringLiteral("base/volume"), &Config::volume},
        {QStringLiteral("base/rate"), &Config::rate},
        {QStringLiteral("base/pitch"), &Config::pitch},
        {QStringLiteral("base/open"), &Config::openHour},
        {QStringLiteral("base/close"), &Config::closeHour},
        {QStringLiteral("base/fetch"), &Config::fetchMs},
        {QStringLiteral("base/broad"), &Config::broadMs},
        {QStringLiteral("base/alarm"), &Config::alarmSeconds},
        {QStringLiteral("api/timeout"), &Config::timeoutMs},
        {QStringLiteral("user/remember"), [] { return int(Config::remembersPassword()); }},
        {QStringLiteral("user/autologin"), [] { return int(Config::autoLogin()); }},
    };
    const auto found = readers.find(key);
    // An unknown key gives a reader that answers -1, a value no row expects, so a mistyped key
    // fails the comparison.
    return found != readers.end() ? found->second : [] { return -1; };
}

// The accessors of the intervals answer in milliseconds.
int scale(const QString& key)
{
    // The file holds these two intervals in seconds, so base/fetch=1 reads back as 1000;
    // api/timeout also answers in milliseconds but is checked on its own in
    // template_carriesTheTableDefaults.
    return key == QLatin1String("base/fetch") || key == QLatin1String("base/broad") ? 1000 : 1;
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
    void accessor_readsItsKeyOneWay_data();
    void accessor_readsItsKeyOneWay();
    void accessor_seesAnEditWithoutRestart();
    void set_damagedFile_isNeverRewritten_data();
    void set_damagedFile_isNeverRewritten();
    void number_setThenRead();
    void template_carriesTheTableDefaults();

private:
    std::unique_ptr<QTemporaryDir> dir;
    QString previousDir;
};

void TestConfig::init()
{
    // Remembered so that cleanup can return to it before the temporary directory is removed.
    previousDir = QDir::currentPath();
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
    QVERIFY(QDir::setCurrent(dir->path()));
}

void TestConfig::cleanup()
{
    // Drops the capturing handler even when a test failed between installing and removing it, then
    // empties the list for the next test.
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

    // Values go in as a QVariant holding an int or a string; get always answers with text, so 37
    // comes back as "37".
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
    // The fallback is ignored once the key exists, even when the key's value is empty text, as in
    // the last row.
    QCOMPARE(Config::get(key, QStringLiteral("fallback")), expected);
    // On disk too, for the next start of the program.
    QCOMPARE(QSettings(Config::fileName(), QSettings::IniFormat).value(key).toString(), expected);
}

void TestConfig::set_writesIntegerAsNumberAndTextAsText()
{
    Config::set(QStringLiteral("base/rate"), 42);
    Config::set(QStringLiteral("user/username"), QStringLiteral("42"));
    const QByteArray bytes = readAll(Config::fileName());
    // Both values appear bare on disk: the text "42" is written as 42, just like the number.
    QVERIFY2(bytes.contains("rate=42"), bytes.constData());
    QVERIFY2(bytes.contains("username=42"), bytes.constData());
    QCOMPARE(Config::get(QStringLiteral("base/rate")).toInt(), 42);
}

void TestConfig::get_missingFileOrKey_givesFallback_data()
{
    QTest::addColumn<QByteArray>("file"); // empty: no conf.ini at all
    QTest::addColumn<QString>("key");

    QTest::newRow("no file") << QByteArray() << "base/volume";
    // A single newline: the file exists but holds no key.
    QTest::newRow("empty file") << QByteArray("\n") << "base/volume";
    QTest::newRow("other key in section") << QByteArray("[base]\nrate=9\n") << "base/volume";
    // volume under [user] does not answer base/volume, because keys are looked up together with
    // their section.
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
    // A missing key with no fallback reads as empty text.
    QCOMPARE(Config::get(key), QString());
    QVERIFY(Config::get(key).isEmpty());
    QCOMPARE(Config::get(key, QStringLiteral("2")), QStringLiteral("2"));
    // Reading never creates or changes the file.
    QCOMPARE(QFile::exists(Config::fileName()), !file.isEmpty());
    if (!file.isEmpty()) {
        // The file's bytes are compared too, so reading must not even reformat it.
        QCOMPARE(readAll(Config::fileName()), file);
    }
}

void TestConfig::get_presentKey_ignoresFallback()
{
    writeAll(Config::fileName(), "[base]\nvolume=0\n[api]\ndomain=http://127.0.0.1:8765\n");
    // A stored 0 is a present value and beats the fallback 2.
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

// Every number of conf.ini, each through its one accessor: the table's value when the entry is
// missing, a valid value as written, and what a damaged or out-of-range value gives.
void TestConfig::accessor_readsItsKeyOneWay_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QByteArray>("stored"); // null: no conf.ini at all
    QTest::addColumn<int>("expected");

    // A null array marks a row with no conf.ini; the rows written as "" are empty but not null,
    // and write the key with nothing after '='.
    const QByteArray absent;
    // 2147483 seconds times 1000 is 2147483000 ms, the largest whole-second count that fits in an
    // int (at most 2147483647); 2147484 would give 2147484000, past that limit, so those rows
    // expect this cap.
    const int longest = 2147483000;
    const int intMax = std::numeric_limits<int>::max();
    struct Row
    {
        const char* key;
        const char* name;
        QByteArray stored;
        int expected;
    };
    // Unparsable and out-of-range values fall back to the table default, except where the rows
    // expect a cap at the top (fetch 2147484 and broad 99999999999 give longest, alarm 1e12 gives
    // 86400, timeout 1e12 gives intMax). Only alarm and timeout accept fractions (alarm 2.6 gives
    // 3, and tiny values round up to 1). A flag is on for any positive number, so "2" gives 1.
    const Row rows[] = {
        {"base/volume", "missing", absent, 80},
        {"base/volume", "valid", "37", 37},
        {"base/volume", "blanks around", " 37 ", 37},
        {"base/volume", "lowest", "0", 0},
        {"base/volume", "highest", "99", 99},
        {"base/volume", "above the range", "100", 80},
        {"base/volume", "below the range", "-1", 80},
        {"base/volume", "blank", "", 80},
        {"base/volume", "words", "loud", 80},
        {"base/volume", "fraction", "1.5", 80},
        {"base/volume", "huge", "99999999999", 80},
        {"base/rate", "missing", absent, 10},
        {"base/rate", "valid", "42", 42},
        {"base/rate", "above the range", "100", 10},
        {"base/rate", "words", "fast", 10},
        {"base/pitch", "missing", absent, 0},
        {"base/pitch", "valid", "50", 50},
        {"base/pitch", "below the range", "-1", 0},
        {"base/pitch", "words", "high", 0},
        {"base/open", "missing", absent, 9},
        {"base/open", "valid", "7", 7},
        {"base/open", "quoted with blanks", "\" 7\"", 7},
        {"base/open", "lowest", "0", 0},
        {"base/open", "highest", "23", 23},
        {"base/open", "above the range", "24", 9},
        {"base/open", "below the range", "-1", 9},
        {"base/open", "blank", "", 9},
        {"base/open", "words", "nine", 9},
        {"base/open", "fraction", "9.5", 9},
        {"base/open", "exponent", "1e3", 9},
        {"base/close", "missing", absent, 18},
        {"base/close", "valid", "21", 21},
        {"base/close", "above the range", "24", 18},
        {"base/close", "words", "late", 18},
        {"base/fetch", "missing", absent, 3000},
        {"base/fetch", "words", "abc", 3000},
        {"base/fetch", "trailing junk", "7s", 3000},
        {"base/fetch", "zero", "0", 3000},
        {"base/fetch", "one", "1", 1000},
        {"base/fetch", "largest", "2147483", longest},
        {"base/fetch", "one above largest", "2147484", longest},
        {"base/broad", "missing", absent, 3000},
        {"base/broad", "valid", "5", 5000},
        {"base/broad", "fraction", "1.5", 3000},
        {"base/broad", "negative", "-3", 3000},
        {"base/broad", "beyond 32 bits", "99999999999", longest},
        {"base/alarm", "missing", absent, 30},
        {"base/alarm", "valid", "12", 12},
        {"base/alarm", "fraction rounds", "2.6", 3},
        {"base/alarm", "tiny is one second", "0.1", 1},
        {"base/alarm", "a day", "86400", 86400},
        {"base/alarm", "huge is capped at a day", "1e12", 86400},
        {"base/alarm", "zero", "0", 30},
        {"base/alarm", "negative", "-5", 30},
        {"base/alarm", "words", "soon", 30},
        {"base/alarm", "infinite", "inf", 30},
        {"base/alarm", "not a number", "nan", 30},
        {"api/timeout", "missing", absent, 15000},
        {"api/timeout", "valid", "1", 1000},
        {"api/timeout", "fraction", "2.5", 2500},
        {"api/timeout", "tiny is rounded up", "0.0001", 1},
        {"api/timeout", "huge is the longest a timer holds", "1e12", intMax},
        {"api/timeout", "zero", "0", 15000},
        {"api/timeout", "negative", "-3", 15000},
        {"api/timeout", "words", "soon", 15000},
        {"api/timeout", "infinite", "inf", 15000},
        {"user/remember", "missing", absent, 0},
        {"user/remember", "on", "1", 1},
        {"user/remember", "on as 2", "2", 1},
        {"user/remember", "blanks around", " 1 ", 1},
        {"user/remember", "off", "0", 0},
        {"user/remember", "negative", "-1", 0},
        {"user/remember", "words", "yes", 0},
        {"user/autologin", "missing", absent, 0},
        {"user/autologin", "on", "1", 1},
        {"user/autologin", "off", "0", 0},
        {"user/autologin", "negative", "-1", 0},
        {"user/autologin", "words", "on", 0},
    };
    for (const Row& row : rows) {
        // Row names read like "base/open: quoted with blanks".
        QTest::addRow("%s: %s", row.key, row.name)
            << QString::fromLatin1(row.key) << row.stored << row.expected;
    }
}

void TestConfig::accessor_readsItsKeyOneWay()
{
    QFETCH(QString, key);
    QFETCH(QByteArray, stored);
    QFETCH(int, expected);

    if (!stored.isNull()) {
        // Splits the key at its first '/' into section and name, so key base/open with stored 7
        // writes the two lines [base] and open=7.
        const QByteArray section = key.section(QLatin1Char('/'), 0, 0).toLatin1();
        const QByteArray name = key.section(QLatin1Char('/'), 1).toLatin1();
        writeAll(Config::fileName(), '[' + section + "]\n" + name + '=' + stored + '\n');
    }
    QCOMPARE(reader(key)(), expected);
    // Reading never creates the file.
    QCOMPARE(QFile::exists(Config::fileName()), !stored.isNull());
}

// Nothing is kept between two reads: an edit of conf.ini counts from the next use on. (QSettings
// knows a file changed by its size and time stamp, so the edit here changes the size: two writes
// of one size within a millisecond are not a hand's edit.)
void TestConfig::accessor_seesAnEditWithoutRestart()
{
    writeAll(Config::fileName(), "[base]\nvolume=37\nfetch=7\nalarm=12\n[api]\ntimeout=2\n");
    QCOMPARE(Config::volume(), 37);
    QCOMPARE(Config::fetchMs(), 7000);
    QCOMPARE(Config::alarmSeconds(), 12);
    QCOMPARE(Config::timeoutMs(), 2000);
    // Timeout 4.5 seconds reads back as 4500 ms, since this key accepts fractions.
    writeAll(Config::fileName(), "[base]\nvolume=5\nfetch=19\nalarm=120\n[api]\ntimeout=4.5\n");
    QCOMPARE(Config::volume(), 5);
    QCOMPARE(Config::fetchMs(), 19000);
    QCOMPARE(Config::alarmSeconds(), 120);
    QCOMPARE(Config::timeoutMs(), 4500);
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
        // Scoped so that this separate QSettings is gone before Config reads; allKeys forces the
        // parse that sets the status.
        QSettings check(Config::fileName(), QSettings::IniFormat);
        check.allKeys();
        QCOMPARE(check.status(), QSettings::FormatError);
    }

    // The program reads before it writes, which leaves the parsed file in QSettings' cache.
    QCOMPARE(Config::get(QStringLiteral("api/login")), QStringLiteral("/api/login"));

    // Collects every message the two refused writes produce.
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
    QCOMPARE(Config::fetchMs(), 5000);
    // The value from a refused set is not seen anywhere, not even through the reads that follow
    // it.
    QCOMPARE(Config::get(QStringLiteral("user/remember")), QString());
    QCOMPARE(Config::get(QStringLiteral("base/volume"), QStringLiteral("2")), QStringLiteral("2"));
    // Still the original bytes after all those reads.
    QCOMPARE(readAll(Config::fileName()), damaged);
}

void TestConfig::number_setThenRead()
{
    // Writes under the table entry's key, base/close, and leaves other keys alone, so fetch still
    // gives its table fallback in milliseconds.
    Config::setNumber(ConfDefaults::closeHour, 21);
    QCOMPARE(Config::get(QStringLiteral("base/close")), QStringLiteral("21"));
    QCOMPARE(Config::closeHour(), 21);
    QCOMPARE(Config::fetchMs(), ConfDefaults::fetchSeconds.fallback * 1000);
}

// The delivered file holds what the program falls back to: a new shop hears the same voice whether
// its conf.ini came from the package or lost a line.
void TestConfig::template_carriesTheTableDefaults()
{
    // PIM_SOURCE_DIR must name the source tree that holds conf/conf.ini; when it is unset, the
    // path becomes /conf/conf.ini and QVERIFY2 prints it.
    const QString path = qEnvironmentVariable("PIM_SOURCE_DIR") + QStringLiteral("/conf/conf.ini");
    QVERIFY2(QFile::exists(path), qPrintable(path));
    QSettings delivered(path, QSettings::IniFormat);
    for (const ConfDefaults::Number& entry : ConfDefaults::all) {
        const QString key = QLatin1String(entry.key);
        QVERIFY2(delivered.contains(key), entry.key);
        QCOMPARE(delivered.value(key).toString(), QString::number(entry.fallback));
        // Each table fallback must also lie inside its own range, since the accessors reject
        // out-of-range values.
        QVERIFY(entry.lowest <= entry.fallback && entry.fallback <= entry.highest);
    }
    // And the program, started in a copy of it, reads the same numbers.
    QVERIFY(QFile::copy(path, Config::fileName()));
    for (const ConfDefaults::Number& entry : ConfDefaults::all) {
        QCOMPARE(reader(QLatin1String(entry.key))(), entry.fallback * scale(QLatin1String(entry.key)));
    }
    // The timeout is checked outside the loop, with its own factor of 1000 instead of scale.
    QCOMPARE(delivered.value(QLatin1String(ConfDefaults::timeoutSeconds.key)).toString(),
             QString::number(ConfDefaults::timeoutSeconds.fallback));
    QCOMPARE(Config::timeoutMs(), ConfDefaults::timeoutSeconds.fallback * 1000);
    // The delivered file must leave the password unremembered.
    QVERIFY(!Config::remembersPassword());
}

// Test runner with a non-GUI application object.
QTEST_GUILESS_MAIN(TestConfig)
#include "tst_config.moc"
