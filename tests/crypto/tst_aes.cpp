/*
 * Checks QAESEncryption against the published AES known-answer vectors for all three key sizes and
 * for ECB, CBC, CFB and OFB modes. It also covers how each padding kind is added and removed, and
 * shows that a bad IV, mode or key length gives empty output rather than an error. Truncated
 * ciphertext and damaged hex are tested too, along with a round trip under the key from
 * credentialKey. One instance is built per case from level, mode and padding integers, and encode,
 * decode, expandKey and removePadding are then called on it independently. decode does not strip
 * padding: removePadding is a separate step that callers apply to its result.
 */
#include "crypto/credentialkey.h"
#include "crypto/qaesencryption.h"

#include <QtTest>

namespace {

QByteArray hex(const char* text)
{
    return QByteArray::fromHex(text);
}

// Bytes 0, 1, 2 and so on, so a length of 16 gives 000102…0f, the key pattern used by the
// single-block vectors.
QByteArray sequentialKey(int length)
{
    QByteArray key(length, '\0');
    for (int i = 0; i < length; ++i) {
        key[i] = static_cast<char>(i);
    }
    return key;
}

// One 16-byte block, the plaintext shared by all three single-block vectors.
const QByteArray fipsPlain = hex("00112233445566778899aabbccddeeff");

// The IV for the chained and stream modes; the plaintext below is four 16-byte blocks, 64 bytes in
// all.
const QByteArray nistIv = hex("000102030405060708090a0b0c0d0e0f");
const QByteArray nistPlain = hex("6bc1bee22e409f96e93d7e117393172a"
                                 "ae2d8a571e03ac9c9eb76fac45af8e51"
                                 "30c81c46a35ce411e5fbc1191a0a52ef"
                                 "f69f2445df4f9b17ad2b417be66c3710");
const QByteArray nistKey128 = hex("2b7e151628aed2a6abf7158809cf4f3c");
const QByteArray nistKey192 = hex("8e73b0f7da0e6452c810f32b809079e562f8ead2522c6b7b");
const QByteArray nistKey256 = hex("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4");

// ECB takes no IV, so those rows pass an empty one; the other modes get the 16-byte vector IV.
QByteArray ivFor(int mode)
{
    return mode == QAESEncryption::ECB ? QByteArray() : nistIv;
}

} // namespace

class TestQAESEncryption : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir; // no conf.ini: the default passphrase

private slots:
    void initTestCase();
    void fipsAppendixC_data();
    void fipsAppendixC();
    void pkcs7GainsWholeBlock();
    void expandKey_data();
    void expandKey();
    void nistVectors_data();
    void nistVectors();
    void padding_data();
    void padding();
    void removePadding_data();
    void removePadding();
    void badIv_data();
    void badIv();
    void ecbIgnoresIv();
    void badMode_data();
    void badMode();
    void unknownLevelUsesAes128();
    void wrongKeyLength_data();
    void wrongKeyLength();
    void truncatedCipherText_data();
    void truncatedCipherText();
    void damagedHex_data();
    void damagedHex();
    void credentialRoundTrip_data();
    void credentialRoundTrip();
};

void TestQAESEncryption::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QVERIFY(QDir::setCurrent(m_dir.path()));
}

void TestQAESEncryption::fipsAppendixC_data()
{
    QTest::addColumn<int>("level");
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("cipher");
    QTest::newRow("C.1 AES-128") << int(QAESEncryption::AES_128) << sequentialKey(16)
                                 << hex("69c4e0d86a7b0430d8cdb78070b4c55a");
    QTest::newRow("C.2 AES-192") << int(QAESEncryption::AES_192) << sequentialKey(24)
                                 << hex("dda97ca4864cdfe06eaf70a0ec0d7191");
    QTest::newRow("C.3 AES-256") << int(QAESEncryption::AES_256) << sequentialKey(32)
                                 << hex("8ea2b7ca516745bfeafc49904b496089");
}

// With ZERO padding a 16-byte block gains nothing, so the ciphertext is exactly the single vector
// block, and decode returns the plaintext without needing removePadding.
void TestQAESEncryption::fipsAppendixC()
{
    QFETCH(int, level);
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, cipher);
    QAESEncryption aes(level, QAESEncryption::ECB, QAESEncryption::ZERO);
    QCOMPARE(aes.encode(fipsPlain, key).toHex(), cipher.toHex());
    QCOMPARE(aes.decode(cipher, key).toHex(), fipsPlain.toHex());
}

// PKCS7 always adds padding, so an aligned block gains a whole block of 0x10 and grows to 32
// bytes. ECB enciphers blocks independently, so the first 16 bytes equal the ZERO-padded result.
// decode keeps the padding, which removePadding then strips.
void TestQAESEncryption::pkcs7GainsWholeBlock()
{
    QAESEncryption aes(QAESEncryption::AES_128, QAESEncryption::ECB, QAESEncryption::PKCS7);
    const QByteArray cipher = aes.encode(fipsPlain, sequentialKey(16));
    QCOMPARE(cipher.size(), 32);
    QCOMPARE(cipher.left(16).toHex(), QByteArray("69c4e0d86a7b0430d8cdb78070b4c55a"));
    const QByteArray plain = aes.decode(cipher, sequentialKey(16));
    QCOMPARE(plain.toHex(), (fipsPlain + QByteArray(16, '\x10')).toHex());
    QCOMPARE(aes.removePadding(plain).toHex(), fipsPlain.toHex());
}

// The expanded key holds one 16-byte round key per round plus one: 10 + 1 rounds × 16 = 176 for
// AES-128, 13 × 16 = 208 for AES-192 and 15 × 16 = 240 for AES-256.
void TestQAESEncryption::expandKey_data()
{
    QTest::addColumn<int>("level");
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<int>("size");
    QTest::addColumn<QByteArray>("lastWord");
    QTest::newRow("A.1 AES-128") << int(QAESEncryption::AES_128) << nistKey128 << 176 << hex("b6630ca6");
    QTest::newRow("A.2 AES-192") << int(QAESEncryption::AES_192) << nistKey192 << 208 << hex("01002202");
    QTest::newRow("A.3 AES-256") << int(QAESEncryption::AES_256) << nistKey256 << 240 << hex("706c631e");
}

void TestQAESEncryption::expandKey()
{
    QFETCH(int, level);
    QFETCH(QByteArray, key);
    QFETCH(int, size);
    QFETCH(QByteArray, lastWord);
    QAESEncryption aes(level, QAESEncryption::ECB, QAESEncryption::ZERO);
    const QByteArray expanded = aes.expandKey(key);
    QCOMPARE(expanded.size(), size);
    // The first round key is the cipher key itself, so the expansion must begin with it unchanged.
    QCOMPARE(expanded.left(key.size()).toHex(), key.toHex());
    QCOMPARE(expanded.right(4).toHex(), lastWord.toHex());
    if (level == QAESEncryption::AES_128) {
        // FIPS-197 A.1: round key 1 and the last round key in full.
        QCOMPARE(expanded.mid(16, 16).toHex(), QByteArray("a0fafe1788542cb123a339392a6c7605"));
        QCOMPARE(expanded.right(16).toHex(), QByteArray("d014f9a8c9ee2589e13f0cc8b6630ca6"));
    }
}

void TestQAESEncryption::nistVectors_data()
{
    QTest::addColumn<int>("level");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("cipher");
    const int ecb = QAESEncryption::ECB, cbc = QAESEncryption::CBC;
    const int cfb = QAESEncryption::CFB, ofb = QAESEncryption::OFB;
    const int l128 = QAESEncryption::AES_128, l192 = QAESEncryption::AES_192;
    const int l256 = QAESEncryption::AES_256;
    QTest::newRow("F.1.1 ECB-AES128")
        << l128 << ecb << nistKey128
        << hex("3ad77bb40d7a3660a89ecaf32466ef97f5d3d58503b9699de785895a96fdbaaf"
               "43b1cd7f598ece23881b00e3ed0306887b0c785e27e8ad3f8223207104725dd4");
    QTest::newRow("F.1.3 ECB-AES192")
        << l192 << ecb << nistKey192
        << hex("bd334f1d6e45f25ff712a214571fa5cc974104846d0ad3ad7734ecb3ecee4eef"
               "ef7afd2270e2e60adce0ba2face6444e9a4b41ba738d6c72fb16691603c18e0e");
    QTest::newRow("F.1.5 ECB-AES256")
        << l256 << ecb << nistKey256
        << hex("f3eed1bdb5d2a03c064b5a7e3db181f8591ccb10d410ed26dc5ba74a31362870"
               "b6ed21b99ca6f4f9f153e7b1beafed1d23304b7a39f9f3ff067d8d8f9e24ecc7");
    QTest::newRow("F.2.1 CBC-AES128")
        << l128 << cbc << nistKey128
        << hex("7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"
               "73bed6b8e3c1743b7116e69e222295163ff1caa1681fac09120eca307586e1a7");
    QTest::newRow("F.2.3 CBC-AES192")
        << l192 << cbc << nistKey192
        << hex("4f021db243bc633d7178183a9fa071e8b4d9ada9ad7dedf4e5e738763f69145a"
               "571b242012fb7ae07fa9baac3df102e008b0e27988598881d920a9e64f5615cd");
    QTest::newRow("F.2.5 CBC-AES256")
        << l256 << cbc << nistKey256
        << hex("f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7d"
               "39f23369a9d9bacfa530e26304231461b2eb05e2c39be9fcda6c19078c6a9d1b");
    QTest::newRow("F.3.13 CFB128-AES128")
        << l128 << cfb << nistKey128
        << hex("3b3fd92eb72dad20333449f8e83cfb4ac8a64537a0b3a93fcde3cdad9f1ce58b"
               "26751f67a3cbb140b1808cf187a4f4dfc04b05357c5d1c0eeac4c66f9ff7f2e6");
    QTest::newRow("F.3.15 CFB128-AES192")
        << l192 << cfb << nistKey192
        << hex("cdc80d6fddf18cab34c25909c99a417467ce7f7f81173621961a2b70171d3d7a"
               "2e1e8a1dd59b88b1c8e60fed1efac4c9c05f9f9ca9834fa042ae8fba584b09ff");
    QTest::newRow("F.3.17 CFB128-AES256")
        << l256 << cfb << nistKey256
        << hex("dc7e84bfda79164b7ecd8486985d386039ffed143b28b1c832113c6331e5407b"
               "df10132415e54b92a13ed0a8267ae2f975a385741ab9cef82031623d55b1e471");
    QTest::newRow("F.4.1 OFB-AES128")
        << l128 << ofb << nistKey128
        << hex("3b3fd92eb72dad20333449f8e83cfb4a7789508d16918f03f53c52dac54ed825"
               "9740051e9c5fecf64344f7a82260edcc304c6528f659c77866a510d9c1d6ae5e");
    QTest::newRow("F.4.3 OFB-AES192")
        << l192 << ofb << nistKey192
        << hex("cdc80d6fddf18cab34c25909c99a4174fcc28b8d4c63837c09e81700c1100401"
               "8d9a9aeac0f6596f559c6d4daf59a5f26d9f200857ca6c3e9cac524bd9acc92a");
    QTest::newRow("F.4.5 OFB-AES256")
        << l256 << ofb << nistKey256
        << hex("dc7e84bfda79164b7ecd8486985d38604febdc6740d20b3ac88f6ad82a4fb08d"
               "71ab47a086e86eedf39d1c5bba97c4080126141d67f37be8538f5a8be740e484");
}

void TestQAESEncryption::nistVectors()
{
    QFETCH(int, level);
    QFETCH(int, mode);
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, cipher);
    // The plaintext is four whole blocks, so neither ZERO nor ISO adds anything.
    for (int padding : {int(QAESEncryption::ZERO), int(QAESEncryption::ISO)}) {
        // Each vector is checked in both directions, with ivFor supplying an empty IV for ECB
        // rows.
        QAESEncryption aes(level, mode, padding);
        QCOMPARE(aes.encode(nistPlain, key, ivFor(mode)).toHex(), cipher.toHex());
        QCOMPARE(aes.decode(cipher, key, ivFor(mode)).toHex(), nistPlain.toHex());
    }
}

// PKCS7 always adds n bytes of value n, from 1 to 16: 5 bytes gain 11 bytes of 0x0b, 15 bytes gain
// one 0x01, and 16 bytes gain a full block of 0x10. ZERO and ISO add nothing to aligned or empty
// text. ISO writes 0x80 and then zeros. An unknown kind such as 9 pads like ZERO.
void TestQAESEncryption::padding_data()
{
    QTest::addColumn<int>("padding");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("padded");
    const int zero = QAESEncryption::ZERO, pkcs7 = QAESEncryption::PKCS7;
    const int iso = QAESEncryption::ISO;
    const QByteArray five("abcde");
    const QByteArray fifteen(15, 'x');
    const QByteArray sixteen(16, 'y');
    QTest::newRow("PKCS7 empty") << pkcs7 << QByteArray() << QByteArray(16, '\x10');
    QTest::newRow("PKCS7 5 bytes") << pkcs7 << five << five + QByteArray(11, '\x0b');
    QTest::newRow("PKCS7 15 bytes") << pkcs7 << fifteen << fifteen + QByteArray(1, '\x01');
    QTest::newRow("PKCS7 aligned") << pkcs7 << sixteen << sixteen + QByteArray(16, '\x10');
    QTest::newRow("ZERO empty") << zero << QByteArray() << QByteArray();
    QTest::newRow("ZERO 5 bytes") << zero << five << five + QByteArray(11, '\0');
    QTest::newRow("ZERO aligned") << zero << sixteen << sixteen;
    QTest::newRow("ISO empty") << iso << QByteArray() << QByteArray();
    QTest::newRow("ISO 15 bytes") << iso << fifteen << fifteen + QByteArray(1, '\x80');
    QTest::newRow("ISO 5 bytes") << iso << five << five + hex("80") + QByteArray(10, '\0');
    QTest::newRow("ISO aligned") << iso << sixteen << sixteen;
    QTest::newRow("unknown kind pads zeros") << 9 << five << five + QByteArray(11, '\0');
}

void TestQAESEncryption::padding()
{
    QFETCH(int, padding);
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, padded);
    const QByteArray key = sequentialKey(16);
    // ECB decode does not strip, so it shows the padded text that was enciphered.
    QAESEncryption aes(QAESEncryption::AES_128, QAESEncryption::ECB, padding);
    const QByteArray cipher = aes.encode(text, key);
    QCOMPARE(cipher.size(), padded.size());
    QCOMPARE(aes.decode(cipher, key).toHex(), padded.toHex());
    // Enciphering the expected padded text with ZERO, which adds nothing to aligned input, must
    // give the same bytes. This shows that padding is applied before encryption and is the only
    // difference.
    QAESEncryption plainEcb(QAESEncryption::AES_128, QAESEncryption::ECB, QAESEncryption::ZERO);
    QCOMPARE(cipher.toHex(), plainEcb.encode(padded, key).toHex());
}

// PKCS7 removal reads the last byte as a signed count, so 0x80 to 0xff are negative and remove
// nothing, 0x00 removes nothing, a count larger than the data leaves it whole and a count equal to
// it empties it. The bytes before the last are not checked, so "61620102" loses two bytes. 0x7f
// removes 127 of 200 bytes and leaves 73. ZERO strips only trailing zeros. ISO skips trailing
// zeros and then needs 0x80, otherwise the input is returned unchanged. Unknown kinds change
// nothing.
void TestQAESEncryption::removePadding_data()
{
    QTest::addColumn<int>("padding");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("expected");
    const int zero = QAESEncryption::ZERO, pkcs7 = QAESEncryption::PKCS7;
    const int iso = QAESEncryption::ISO;
    const QByteArray zeros(16, '\0');
    for (int kind : {zero, pkcs7, iso}) {
        // Rows are named by the numeric padding kind through addRow's printf-style format.
        QTest::addRow("empty, kind %d", kind) << kind << QByteArray() << QByteArray();
    }
    QTest::newRow("PKCS7 last 0x00") << pkcs7 << hex("6162630000") << hex("6162630000");
    QTest::newRow("PKCS7 last 0x90") << pkcs7 << hex("616263646590") << hex("616263646590");
    QTest::newRow("PKCS7 last 0x80") << pkcs7 << hex("6180") << hex("6180");
    QTest::newRow("PKCS7 last 0xff") << pkcs7 << hex("61ff") << hex("61ff");
    // Long enough that an unsigned reading (144, 255) would fit inside the data.
    const QByteArray long90 = QByteArray(199, 'a') + hex("90");
    const QByteArray longFf = QByteArray(299, 'a') + hex("ff");
    QTest::newRow("PKCS7 last 0x90, 200 bytes") << pkcs7 << long90 << long90;
    QTest::newRow("PKCS7 last 0xff, 300 bytes") << pkcs7 << longFf << longFf;
    QTest::newRow("PKCS7 0x7f, 200 bytes")
        << pkcs7 << QByteArray(199, 'a') + hex("7f") << QByteArray(73, 'a');
    QTest::newRow("PKCS7 count beyond data") << pkcs7 << hex("616205") << hex("616205");
    QTest::newRow("PKCS7 count equals data") << pkcs7 << hex("626203") << QByteArray();
    QTest::newRow("PKCS7 three") << pkcs7 << hex("616263030303") << QByteArray("abc");
    QTest::newRow("PKCS7 bytes unchecked") << pkcs7 << hex("61620102") << QByteArray("ab");
    QTest::newRow("PKCS7 whole block") << pkcs7 << QByteArray(16, '\x10') << QByteArray();
    QTest::newRow("PKCS7 all zero") << pkcs7 << zeros << zeros;
    QTest::newRow("ZERO all zero") << zero << zeros << QByteArray();
    QTest::newRow("ZERO trailing") << zero << hex("61000000") << QByteArray("a");
    QTest::newRow("ZERO inner kept") << zero << hex("00610062") << hex("00610062");
    QTest::newRow("ZERO none") << zero << QByteArray("ab") << QByteArray("ab");
    QTest::newRow("ISO all zero") << iso << zeros << zeros;
    QTest::newRow("ISO marker and zeros") << iso << hex("6162800000") << QByteArray("ab");
    QTest::newRow("ISO marker last") << iso << hex("616280") << QByteArray("ab");
    QTest::newRow("ISO marker only") << iso << hex("80000000") << QByteArray();
    QTest::newRow("ISO inner zero kept") << iso << hex("61008000") << hex("6100");
    QTest::newRow("ISO other last byte") << iso << hex("61900000") << hex("61900000");
    QTest::newRow("ISO marker not last") << iso << hex("618001") << hex("618001");
    QTest::newRow("unknown kind") << 7 << hex("61000000") << hex("61000000");
}

void TestQAESEncryption::removePadding()
{
    QFETCH(int, padding);
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, expected);
    const QAESEncryption aes(QAESEncryption::AES_128, QAESEncryption::ECB, padding);
    QCOMPARE(aes.removePadding(input).toHex(), expected.toHex());
}

// Every non-ECB mode is tried with an IV that is null, empty, one byte short, one byte long, or
// two blocks long.
void TestQAESEncryption::badIv_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QByteArray>("iv");
    for (int mode : {int(QAESEncryption::CBC), int(QAESEncryption::CFB), int(QAESEncryption::OFB)}) {
        QTest::addRow("mode %d null", mode) << mode << QByteArray();
        QTest::addRow("mode %d empty", mode) << mode << QByteArray("");
        QTest::addRow("mode %d 15 bytes", mode) << mode << QByteArray(15, 'i');
        QTest::addRow("mode %d 17 bytes", mode) << mode << QByteArray(17, 'i');
        QTest::addRow("mode %d 32 bytes", mode) << mode << QByteArray(32, 'i');
    }
}

void TestQAESEncryption::badIv()
{
    QFETCH(int, mode);
    QFETCH(QByteArray, iv);
    for (int level : {0, 1, 2}) {
        QAESEncryption aes(level, mode, QAESEncryption::PKCS7);
        // Key lengths 16, 24 and 32 match levels 0, 1 and 2, and the non-empty expansion confirms
        // the key is accepted, so the empty results below come from the IV alone.
        const QByteArray key = sequentialKey(16 + 8 * level);
        QVERIFY(!aes.expandKey(key).isEmpty());
        QVERIFY(aes.encode(QByteArray("payload"), key, iv).isEmpty());
        QVERIFY(aes.decode(QByteArray(32, 'c'), key, iv).isEmpty());
        // The same call with a proper IV does produce output.
        QCOMPARE(aes.encode(QByteArray("payload"), key, nistIv).size(), 16);
    }
}

void TestQAESEncryption::ecbIgnoresIv()
{
    QAESEncryption aes(QAESEncryption::AES_128, QAESEncryption::ECB, QAESEncryption::ZERO);
    const QByteArray key = sequentialKey(16);
    // A 5-byte IV, which non-ECB modes reject, is ignored by ECB: the result equals the first
    // single-block vector.
    QCOMPARE(aes.encode(fipsPlain, key, QByteArray(5, 'i')).toHex(),
             QByteArray("69c4e0d86a7b0430d8cdb78070b4c55a"));
}

// Values outside the ECB-to-OFB range that the other tests iterate; each one gives empty output
// for encode and decode, with or without an IV.
void TestQAESEncryption::badMode_data()
{
    QTest::addColumn<int>("mode");
    QTest::newRow("-1") << -1;
    QTest::newRow("4") << 4;
    QTest::newRow("100") << 100;
}

void TestQAESEncryption::badMode()
{
    QFETCH(int, mode);
    QAESEncryption aes(QAESEncryption::AES_128, mode, QAESEncryption::PKCS7);
    const QByteArray key = sequentialKey(16);
    QVERIFY(aes.encode(QByteArray("payload"), key, nistIv).isEmpty());
    QVERIFY(aes.encode(QByteArray("payload"), key).isEmpty());
    QVERIFY(aes.decode(QByteArray(32, 'c'), key, nistIv).isEmpty());
    QVERIFY(aes.decode(QByteArray(32, 'c'), key).isEmpty());
}

// Levels -1, 3 and 42 act as AES-128: a 16-byte key expands to 176 bytes, a 32-byte key is
// rejected, and encryption matches the AES-128 vector.
void TestQAESEncryption::unknownLevelUsesAes128()
{
    for (int level : {-1, 3, 42}) {
        QAESEncryption aes(level, QAESEncryption::ECB, QAESEncryption::ZERO);
        QCOMPARE(aes.expandKey(sequentialKey(16)).size(), 176);
        QVERIFY(aes.expandKey(sequentialKey(32)).isEmpty());
        QCOMPARE(aes.encode(fipsPlain, sequentialKey(16)).toHex(),
                 QByteArray("69c4e0d86a7b0430d8cdb78070b4c55a"));
    }
}

void TestQAESEncryption::wrongKeyLength_data()
{
    QTest::addColumn<int>("level");
    QTest::addColumn<int>("keyLength");
    // The lengths include sizes that are valid for other levels, such as 24 under AES-128, so the
    // key length never selects the level.
    const QVector<QPair<int, QVector<int>>> cases = {
        {QAESEncryption::AES_128, {0, 1, 15, 17, 24, 32}},
        {QAESEncryption::AES_192, {0, 16, 23, 25, 32}},
        {QAESEncryption::AES_256, {0, 16, 24, 31, 33, 64}},
    };
    for (const auto& levelCase : cases) {
        for (int length : levelCase.second) {
            QTest::addRow("level %d key %d", levelCase.first, length) << levelCase.first << length;
        }
    }
}

void TestQAESEncryption::wrongKeyLength()
{
    QFETCH(int, level);
    QFETCH(int, keyLength);
    const QByteArray key = sequentialKey(keyLength);
    // The loop walks the mode integers from ECB to OFB, taking them as consecutive, so all four
    // modes are covered.
    for (int mode = QAESEncryption::ECB; mode <= QAESEncryption::OFB; ++mode) {
        QAESEncryption aes(level, mode, QAESEncryption::PKCS7);
        QVERIFY(aes.expandKey(key).isEmpty());
        QVERIFY(aes.encode(QByteArray("payload"), key, nistIv).isEmpty());
        QVERIFY(aes.decode(QByteArray(32, 'c'), key, nistIv).isEmpty());
    }
}

void TestQAESEncryption::truncatedCipherText_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("length");
    for (int mode = QAESEncryption::ECB; mode <= QAESEncryption::OFB; ++mode) {
        for (int length : {0, 1, 15, 17, 31, 33, 47, 63}) {
            QTest::addRow("mode %d length %d", mode, length) << mode << length;
        }
    }
}

void TestQAESEncryption::truncatedCipherText()
{
    QFETCH(int, mode);
    QFETCH(int, length);
    QAESEncryption aes(QAESEncryption::AES_128, mode, QAESEncryption::ZERO);
    // The 64-byte plaintext is aligned, so ZERO padding adds nothing, which the size check
    // confirms.
    const QByteArray cipher = aes.encode(nistPlain, nistKey128, ivFor(mode));
    QCOMPARE(cipher.size(), 64);
    const QByteArray damaged = cipher.left(length);
    const QByteArray plain = aes.decode(damaged, nistKey128, ivFor(mode));
    // Block modes drop a trailing partial block; stream-like modes decode every byte given.
    const bool blockMode = mode == QAESEncryption::ECB || mode == QAESEncryption::CBC;
    // For example, 33 bytes decode to 32 in ECB or CBC but to all 33 in CFB or OFB; 15 bytes give
    // 0 and 15.
    const int expectedSize = blockMode ? length - length % 16 : length;
    QCOMPARE(plain.size(), expectedSize);
    // The decoded bytes are a prefix of the original plaintext, so cutting the ciphertext does not
    // spoil the blocks before the cut.
    QCOMPARE(plain.toHex(), nistPlain.left(expectedSize).toHex());
}

void TestQAESEncryption::damagedHex_data()
{
    QTest::addColumn<QByteArray>("hexText");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("one digit") << QByteArray("a");
    QTest::newRow("odd 31 digits") << QByteArray(31, 'f');
    QTest::newRow("odd 33 digits") << QByteArray(33, '7');
    QTest::newRow("not hex") << QByteArray("zzzz-not-hex");
    QTest::newRow("48 digits") << QByteArray(48, '3');
    QTest::newRow("63 digits") << QByteArray(63, 'c');
}

void TestQAESEncryption::damagedHex()
{
    // A stored password from a damaged conf.ini goes through the normal deciphering path.
    QFETCH(QByteArray, hexText);
    const QByteArray key = credentialKey().toLatin1();
    QAESEncryption aes(QAESEncryption::AES_128, QAESEncryption::ECB, QAESEncryption::PKCS7);
    // Whatever bytes fromHex recovers are deciphered, and only whole blocks come back: 48 digits
    // give 24 bytes, which decode to 16, and empty text gives nothing.
    const QByteArray bytes = QByteArray::fromHex(hexText);
    const QByteArray plain = aes.decode(bytes, key);
    QCOMPARE(plain.size(), bytes.size() - bytes.size() % 16);
    // Removing padding from garbage never lengthens the result.
    QVERIFY(aes.removePadding(plain).size() <= plain.size());
}

void TestQAESEncryption::credentialRoundTrip_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("user name") << QByteArray("merchant001");
    QTest::newRow("16 bytes") << QByteArray("0123456789abcdef");
    QTest::newRow("chinese") << QStringLiteral("收款密码：Ab#12").toUtf8();
    QTest::newRow("ends in 0x10") << QByteArray("abc\x10", 4);
}

void TestQAESEncryption::credentialRoundTrip()
{
    QFETCH(QByteArray, text);
    // credentialKey returns text, and its Latin-1 bytes must make a 16-byte AES-128 key.
    const QByteArray key = credentialKey().toLatin1();
    QCOMPARE(key.size(), 16);
    // The constructor gets plain integers here. The length check below needs padding that always
    // adds 1 to 16 bytes, as PKCS7 does in padding_data.
    QAESEncryption aes(0, 0, 1);
    const QByteArray hexText = aes.encode(text, key).toHex();
    // For example, the 11-byte user name pads to 16 bytes, giving 32 hex digits, while 16 bytes
    // grow to 32 bytes, giving 64 digits, and empty text still gives 32.
    QCOMPARE(hexText.size(), (text.size() / 16 + 1) * 32);
    // toHex produces lowercase digits, so stored text is always lowercase.
    QCOMPARE(hexText, hexText.toLower());
    // One instance serves several calls alike.
    QCOMPARE(aes.encode(text, key).toHex(), hexText);
    // "abc\x10" is padded with twelve 0x0c bytes, so its own trailing 0x10 is not mistaken for
    // padding on the way back.
    const QByteArray plain = aes.removePadding(aes.decode(QByteArray::fromHex(hexText), key));
    QCOMPARE(plain, text);
}

QTEST_GUILESS_MAIN(TestQAESEncryption)
#include "tst_aes.moc"
