#pragma once

#include <QByteArray>
#include <QObject>

// AES (FIPS-197) over byte arrays with four chaining modes and three padding schemes.
//
// Failures never raise: a missing or wrongly sized IV in CBC/CFB/OFB, an unknown mode, or a key
// whose length is not the level's key length all give an empty result. Damaged cipher texts are
// handled without touching memory outside the data: ECB and CBC decode ignore a trailing partial
// block, CFB and OFB decode a short last block into a short output block.
class QAESEncryption final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(QAESEncryption)

public:
    enum Aes
    {
        AES_128 = 0,
        AES_192 = 1,
        AES_256 = 2
    };
    enum Mode
    {
        ECB = 0,
        CBC = 1,
        CFB = 2,
        OFB = 3
    };
    enum Padding
    {
        ZERO = 0,
        PKCS7 = 1,
        ISO = 2
    };

    QAESEncryption(int level, int mode, int padding);
    ~QAESEncryption() override;

    QByteArray encode(const QByteArray& rawText, const QByteArray& key, const QByteArray& iv = QByteArray());
    QByteArray decode(const QByteArray& rawText, const QByteArray& key, const QByteArray& iv = QByteArray());
    QByteArray removePadding(const QByteArray& rawText) const;
    // Empty for a key whose length is not the level's key length.
    QByteArray expandKey(const QByteArray& key) const;

private:
    QByteArray getPadding(int currSize, int alignment) const;
    static QByteArray byteXor(const QByteArray& a, const QByteArray& b);
    QByteArray cipher(const QByteArray& expKey, const QByteArray& in);
    QByteArray invCipher(const QByteArray& expKey, const QByteArray& in);

    bool ivMissing(const QByteArray& iv) const;
    QByteArray blockAt(const QByteArray& data, int offset) const;
    QByteArray keyStream(const QByteArray& expKey, const QByteArray& iv, int length);

    QByteArray encodeCbc(const QByteArray& text, const QByteArray& expKey, const QByteArray& iv);
    QByteArray encodeCfb(const QByteArray& text, const QByteArray& expKey, const QByteArray& iv);
    QByteArray decodeCbc(const QByteArray& text, const QByteArray& expKey, const QByteArray& iv);
    QByteArray decodeCfb(const QByteArray& text, const QByteArray& expKey, const QByteArray& iv);
    QByteArray eachBlock(const QByteArray& text, const QByteArray& expKey, bool inverse);

    // Round steps over *state.
    quint8& at(int row, int column);
    void addRoundKey(int round, const QByteArray& expKey);
    void subBytes();
    void invSubBytes();
    void shiftRows();
    void invShiftRows();
    void mixColumns();
    void invMixColumns();

    QByteArray removeZeroPadding(const QByteArray& rawText) const;
    QByteArray removePkcs7Padding(const QByteArray& rawText) const;
    QByteArray removeIsoPadding(const QByteArray& rawText) const;

    int m_nb;
    int m_blocklen;
    int m_level;
    int m_mode;
    int m_nk;
    int m_keyLen;
    int m_nr;
    int m_padding;
    QByteArray* m_state;
    quint8 m_sbox[256];
    quint8 m_rsbox[256];
    quint8 m_rcon[14];
};
