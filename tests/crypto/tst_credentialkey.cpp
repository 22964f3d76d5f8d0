/*
 * Tests how credentialKey picks 16 characters from a passphrase, and where keyPassphrase finds
 * that passphrase. init makes a fresh temporary directory current for every test, so each test
 * starts without the configuration file, as defaultWithoutConf asserts. cleanup leaves that
 * directory before deleting it. The sequence rows pin the selection rule with worked keys.
 * keyChangesCipher ties a change of configured passphrase to a change in what a cipher decodes to.
 */
#include "core/config.h"
#include "crypto/credentialkey.h"
#include "crypto/qaesencryption.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// Expected fallback when no passphrase is configured; it is 29 characters long, as
// defaultWithoutConf asserts.
const QString defaultPassphrase = QStringLiteral("PimCollect#2026!DemoKey&Voice");

// QVERIFY and QCOMPARE return only from this helper on failure, so the calling test goes on to its
// own checks.
void writeConf(const QByteArray& content)
{
    QFile file(Config::fileName());
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(content), qint64(content.size()));
}

} // namespace

class TestCredentialKey : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;

private slots:
    void init();
    void cleanup();
    void sequence_data();
    void sequence();
    void defaultWithoutConf();
    void defaultWhenUnset_data();
    void defaultWhenUnset();
    void configuredPassphrase_data();
    void configuredPassphrase();
    void keyChangesCipher();
};

void TestCredentialKey::init()
{
    // A new directory each test, so no configuration file carries over between rows.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    QVERIFY(QDir::setCurrent(m_dir->path()));
}

void TestCredentialKey::cleanup()
{
    // Leaves the directory before it is removed, so the process never sits in a deleted current
    // directory.
    QDir::setCurrent(QDir::tempPath());
    m_dir.reset();
}

void TestCredentialKey::sequence_data()
{
    QTest::addColumn<QString>("passphrase");
    QTest::addColumn<QString>("key");
    // Positions 0, 7, 14, 21, 28, 6, 13, 20, 27, 5, 12, 19, 26, 4, 11, 18 for 29 characters.
    QTest::newRow("29 letters") << QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabc")
                                << QStringLiteral("AHOVcGNUbFMTaELS");
    QTest::newRow("default") << defaultPassphrase << QStringLiteral("Pe6ncc4Crv0loe3i");
    // Stepping by 7 modulo 3 visits 0, 1, 2, 0, … so the key repeats abc and ends on a.
    QTest::newRow("three") << QStringLiteral("abc") << QStringLiteral("abcabcabcabcabca");
    // 7 modulo 7 is 0, so every step lands on the first character.
    QTest::newRow("seven stays put") << QStringLiteral("xyzuvwq") << QString(16, QLatin1Char('x'));
    QTest::newRow("one") << QStringLiteral("k") << QString(16, QLatin1Char('k'));
    // An empty passphrase yields an empty key, not 16 characters.
    QTest::newRow("empty") << QString() << QString();
}

void TestCredentialKey::sequence()
{
    QFETCH(QString, passphrase);
    QFETCH(QString, key);
    QCOMPARE(credentialKey(passphrase), key);
}

void TestCredentialKey::defaultWithoutConf()
{
    QVERIFY(!QFile::exists(Config::fileName()));
    QCOMPARE(keyPassphrase(), defaultPassphrase);
    QCOMPARE(keyPassphrase().size(), 29);
    QCOMPARE(credentialKey(), credentialKey(defaultPassphrase));
    // 16 Latin-1 bytes, the size of an AES-128 key.
    QCOMPARE(credentialKey().toLatin1().size(), 16);
}

void TestCredentialKey::defaultWhenUnset_data()
{
    QTest::addColumn<QByteArray>("conf");
    QTest::newRow("empty file") << QByteArray();
    QTest::newRow("other keys") << QByteArray("[api]\r\nhost=http://127.0.0.1:8765\r\n");
    // An empty value counts as unset, the same as a missing key.
    QTest::newRow("empty value") << QByteArray("[api]\npassphrase=\n");
}

void TestCredentialKey::defaultWhenUnset()
{
    QFETCH(QByteArray, conf);
    writeConf(conf);
    QCOMPARE(keyPassphrase(), defaultPassphrase);
    QCOMPARE(credentialKey(), credentialKey(defaultPassphrase));
}

void TestCredentialKey::configuredPassphrase_data()
{
    QTest::addColumn<QString>("passphrase");
    QTest::newRow("letters") << QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabc");
    // Characters that mean something in INI syntax must survive Config::set and read back
    // unchanged.
    QTest::newRow("ini specials") << QStringLiteral("a;b=c#d,e\"f g");
    QTest::newRow("short") << QStringLiteral("xy");
}

void TestCredentialKey::configuredPassphrase()
{
    QFETCH(QString, passphrase);
    Config::set(QStringLiteral("api/passphrase"), passphrase);
    QCOMPARE(keyPassphrase(), passphrase);
    QCOMPARE(credentialKey(), credentialKey(passphrase));
}

void TestCredentialKey::keyChangesCipher()
{
    // A text enciphered under the default key is not readable under another passphrase.
    const QByteArray text("secret-password");
    // Level 0 is the 128-bit size, which the 16-byte key fits.
    QAESEncryption aes(0, 0, 1);
    const QByteArray cipher = aes.encode(text, credentialKey().toLatin1());
    // Also 29 characters, like the default, so only the content of the passphrase differs.
    Config::set(QStringLiteral("api/passphrase"), QStringLiteral("AnotherPassphrase-29-chars-ok"));
    const QByteArray otherKey = credentialKey().toLatin1();
    QCOMPARE(otherKey.size(), 16);
    QVERIFY(aes.removePadding(aes.decode(cipher, otherKey)) != text);
    // Clearing the value restores the default passphrase, so the original key reads the cipher
    // back.
    Config::set(QStringLiteral("api/passphrase"), QString());
    QCOMPARE(aes.removePadding(aes.decode(cipher, credentialKey().toLatin1())), text);
}

QTEST_GUILESS_MAIN(TestCredentialKey)
#include "tst_credentialkey.moc"
