/*
 * Cross-checks QAESEncryption against OpenSSL over the three key sizes, four modes and three
 * paddings that the data rows enumerate. Each row seeds a generator from its own parameters. For
 * text lengths 0 to 100 it then draws a fresh key, IV and text, encrypts with the class, and
 * encrypts again with OpenSSL fed the text after padded() has padded it. It requires equal ciphers
 * and a lossless round trip. decodeMatches gives random cipher texts of any length to both
 * decoders, trimming ECB/CBC input to whole blocks for OpenSSL only.
 */
#include "crypto/qaesencryption.h"

#include <QRandomGenerator>
#include <QtTest>

#include <openssl/evp.h>

#include <memory>

namespace {

// Inclusive upper bound on lengths: 0 through 100 covers the empty input and crosses the block
// boundaries at 16, 32, 48, 64, 80 and 96.
constexpr int maxTextLength = 100;

// Rows are indexed by level (0..2 for 128, 192 and 256-bit keys) and columns by mode (0..3 for
// ECB, CBC, CFB-128 and OFB). Callers must stay in those ranges. The tests pass the same ints to
// QAESEncryption.
const EVP_CIPHER* opensslCipher(int level, int mode)
{
    using Factory = const EVP_CIPHER* (*)();
    static const Factory table[3][4] = {
        {EVP_aes_128_ecb, EVP_aes_128_cbc, EVP_aes_128_cfb128, EVP_aes_128_ofb},
        {EVP_aes_192_ecb, EVP_aes_192_cbc, EVP_aes_192_cfb128, EVP_aes_192_ofb},
        {EVP_aes_256_ecb, EVP_aes_256_cbc, EVP_aes_256_cfb128, EVP_aes_256_ofb},
    };
    return table[level][mode]();
}

// OpenSSL without its own padding: ECB/CBC data must be whole blocks.
QByteArray openssl(int level, int mode, const QByteArray& key, const QByteArray& iv, const QByteArray& data,
                   bool encrypt)
{
    // The custom deleter frees the context on every return path, including the two early error
    // returns.
    std::unique_ptr<EVP_CIPHER_CTX, void (*)(EVP_CIPHER_CTX*)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    const auto* keyBytes = reinterpret_cast<const unsigned char*>(key.constData());
    // ECB takes no IV, so an empty array is passed as nullptr rather than as a zero-length buffer.
    const auto* ivBytes = iv.isEmpty() ? nullptr : reinterpret_cast<const unsigned char*>(iv.constData());
    if (!ctx || EVP_CipherInit_ex(ctx.get(), opensslCipher(level, mode), nullptr, keyBytes, ivBytes,
                                  encrypt ? 1 : 0) != 1) {
        // Returns a marker text instead of aborting, so the caller's equality check fails for that
        // length.
        return QByteArray("openssl init failed");
    }
    // With padding on, OpenSSL would append or strip a PKCS#7 block itself, but the tests supply
    // and compare padding on their own. With it off, Final also rejects ECB/CBC input that is not
    // whole blocks.
    EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
    // 32 spare bytes cover what Update and Final can emit beyond the input for a 16-byte block
    // cipher.
    QByteArray out(data.size() + 32, '\0');
    auto* outBytes = reinterpret_cast<unsigned char*>(out.data());
    int written = 0;
    int last = 0;
    if (EVP_CipherUpdate(ctx.get(), outBytes, &written,
                         reinterpret_cast<const unsigned char*>(data.constData()), data.size()) != 1 ||
        EVP_CipherFinal_ex(ctx.get(), outBytes + written, &last) != 1) {
        return QByteArray("openssl cipher failed");
    }
    // Trims to the bytes actually produced: for CFB and OFB this equals the input length.
    out.resize(written + last);
    return out;
}

// The padding rules restated independently of the class under test.
QByteArray padded(const QByteArray& text, int padding)
{
    // Bytes needed to reach the next 16-byte boundary, 0 when already aligned: 5 bytes give 11, 32
    // bytes give 0.
    int count = (16 - text.size() % 16) % 16;
    switch (padding) {
    case QAESEncryption::PKCS7:
        // PKCS7 always adds at least one byte, so an aligned text gains sixteen 0x10 bytes, and a
        // 5-byte text gains eleven 0x0b bytes.
        count = count == 0 ? 16 : count;
        return text + QByteArray(count, static_cast<char>(count));
    case QAESEncryption::ISO:
        // An aligned text gains nothing here; a 15-byte text gains just the single 0x80.
        return count == 0 ? text : text + QByteArray(1, '\x80') + QByteArray(count - 1, '\0');
    default:
        // Any other padding value appends zero bytes, and nothing when aligned.
        return text + QByteArray(count, '\0');
    }
}

// Uniform bytes 0..255 from the caller's generator, so a fixed seed yields the same keys and texts
// on every run.
QByteArray randomBytes(QRandomGenerator& random, int length)
{
    QByteArray bytes(length, '\0');
    for (char& b : bytes) {
        b = static_cast<char>(random.bounded(256));
    }
    return bytes;
}

// ZERO strips trailing zeros and ISO a trailing 0x80 run: texts ending in 0x01..0x7f survive both.
QByteArray randomText(QRandomGenerator& random, int length, int padding)
{
    QByteArray text = randomBytes(random, length);
    if (length > 0 && padding != QAESEncryption::PKCS7) {
        // bounded(0x7f) gives 0..126, and the plus one moves it to 1..127. PKCS7 texts stay fully
        // random because that padding records its own length.
        text[length - 1] = static_cast<char>(1 + random.bounded(0x7f));
    }
    return text;
}

// ECB and CBC work only on whole 16-byte blocks; CFB and OFB accept any length.
bool blockMode(int mode)
{
    return mode == QAESEncryption::ECB || mode == QAESEncryption::CBC;
}

} // namespace

// Each pair of slots is a QtTest data-driven test: the _data slot adds one row per combination,
// and the matching slot runs once per row.
class TestAesOpenSsl : public QObject
{
    Q_OBJECT

private slots:
    void encodeMatches_data();
    void encodeMatches();
    void decodeMatches_data();
    void decodeMatches();
};

void TestAesOpenSsl::encodeMatches_data()
{
    QTest::addColumn<int>("level");
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("padding");
    // 36 rows: 3 levels × 4 modes × 3 paddings.
    for (int level = 0; level < 3; ++level) {
        for (int mode = 0; mode < 4; ++mode) {
            for (int padding = 0; padding < 3; ++padding) {
                QTest::addRow("level %d mode %d padding %d", level, mode, padding)
                    << level << mode << padding;
            }
        }
    }
}

void TestAesOpenSsl::encodeMatches()
{
    QFETCH(int, level);
    QFETCH(int, mode);
    QFETCH(int, padding);
    // The seed depends on the row's parameters, so each row draws its own repeatable sequence and
    // a failing length reproduces on rerun.
    QRandomGenerator random(quint32(0x5eed0000 + level * 100 + mode * 10 + padding));
    // 16, 24 or 32 bytes for levels 0, 1 and 2.
    const int keyLength = 16 + 8 * level;
    for (int length = 0; length <= maxTextLength; ++length) {
        const QByteArray key = randomBytes(random, keyLength);
        // The IV is drawn only for chaining modes, which also fixes the order of draws per mode.
        const QByteArray iv = mode == QAESEncryption::ECB ? QByteArray() : randomBytes(random, 16);
        const QByteArray text = randomText(random, length, padding);
        QAESEncryption aes(level, mode, padding);
        const QByteArray cipher = aes.encode(text, key, iv);
        // OpenSSL receives the text already padded, with its own padding off, so agreement checks
        // the class's cipher and its padding together.
        const QByteArray expected = openssl(level, mode, key, iv, padded(text, padding), true);
        QVERIFY2(cipher == expected, qPrintable(QStringLiteral("length %1").arg(length)));
        // Decoding and then removing padding must restore the exact text, which randomText makes
        // unambiguous for each padding.
        QVERIFY2(aes.removePadding(aes.decode(cipher, key, iv)) == text,
                 qPrintable(QStringLiteral("round trip, length %1").arg(length)));
    }
}

void TestAesOpenSsl::decodeMatches_data()
{
    QTest::addColumn<int>("level");
    QTest::addColumn<int>("mode");
    for (int level = 0; level < 3; ++level) {
        for (int mode = 0; mode < 4; ++mode) {
            QTest::addRow("level %d mode %d", level, mode) << level << mode;
        }
    }
}

void TestAesOpenSsl::decodeMatches()
{
    // Arbitrary cipher texts, including lengths that are not whole blocks.
    QFETCH(int, level);
    QFETCH(int, mode);
    // Per-row seed, as in encodeMatches, so a failing length can be reproduced.
    QRandomGenerator random(quint32(0xdec0de00 + level * 10 + mode));
    const int keyLength = 16 + 8 * level;
    for (int length = 0; length <= maxTextLength; ++length) {
        const QByteArray key = randomBytes(random, keyLength);
        const QByteArray iv = mode == QAESEncryption::ECB ? QByteArray() : randomBytes(random, 16);
        const QByteArray cipher = randomBytes(random, length);
        // For ECB/CBC OpenSSL gets only whole blocks: 37 bytes become 32, and 0..15 bytes become
        // empty. The class must therefore ignore a trailing partial block.
        const QByteArray whole = blockMode(mode) ? cipher.left(length - length % 16) : cipher;
        // The padding argument does not matter here, since decode is compared raw, before any
        // removePadding.
        QAESEncryption aes(level, mode, QAESEncryption::PKCS7);
        QVERIFY2(aes.decode(cipher, key, iv) == openssl(level, mode, key, iv, whole, false),
                 qPrintable(QStringLiteral("length %1").arg(length)));
    }
}

QTEST_GUILESS_MAIN(TestAesOpenSsl)
#include "tst_aes_openssl.moc"
