/*
 * Deciphers the hex login parameters back into plain bytes, and enciphers them for tools that play
 * the client. The text's shape is checked before any decoding, AES-128-ECB runs under the caller's
 * key, and the padding is validated here, so a wrong key or damaged text yields nothing.
 */
#include "merchantd/credentials.h"

#include "crypto/qaesencryption.h"

namespace merchantd {

namespace {

constexpr int kBlock = 16;

bool isHex(const std::string& text)
{
    for (char c : text) {
        const bool digit = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!digit)
            return false;
    }
    return true;
}

// The last byte gives the pad length, from 1 to 16, and every one of those bytes must equal it.
// For example, 32 bytes ending in three 0x03 give 29.
std::optional<QByteArray> stripPkcs7(const QByteArray& data)
{
    if (data.isEmpty() || data.size() % kBlock != 0)
        return std::nullopt;
    const int count = static_cast<unsigned char>(data.back());
    if (count < 1 || count > kBlock)
        return std::nullopt;
    for (int i = data.size() - count; i < data.size(); ++i) {
        if (static_cast<unsigned char>(data.at(i)) != count)
            return std::nullopt;
    }
    return data.left(data.size() - count);
}

} // namespace

std::optional<QByteArray> decipherParameter(const std::string& hex, const QByteArray& key)
{
    // Only whole blocks pass: 32 hex characters make one 16-byte block, so 64 characters pass and
    // 48 do not.
    if (hex.empty() || hex.size() > kMaxCipherHex || hex.size() % (2 * kBlock) != 0 || !isHex(hex))
        return std::nullopt;
    const QByteArray cipherText = QByteArray::fromHex(QByteArray::fromStdString(hex));
    QAESEncryption aes(QAESEncryption::AES_128, QAESEncryption::ECB, QAESEncryption::PKCS7);
    return stripPkcs7(aes.decode(cipherText, key));
}

std::string encipherParameter(const QByteArray& plain, const QByteArray& key)
{
    QAESEncryption aes(QAESEncryption::AES_128, QAESEncryption::ECB, QAESEncryption::PKCS7);
    return aes.encode(plain, key).toHex().toStdString();
}

} // namespace merchantd
