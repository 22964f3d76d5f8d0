#pragma once

// The login parameters travel as hex text of AES-128-ECB cipher text with PKCS7 padding, enciphered
// with the key both sides build from the shared passphrase.

#include <QByteArray>

#include <optional>
#include <string>

namespace merchantd {

// Longest hex text accepted for one parameter: 256 bytes of cipher text.
constexpr size_t kMaxCipherHex = 512;

// The plain bytes, or nothing when the text is not hex, not whole blocks, too long, or its padding
// is not valid PKCS7 (a wrong key almost always shows up here).
std::optional<QByteArray> decipherParameter(const std::string& hex, const QByteArray& key);

// The inverse, for tests, benchmarks and tools that play the client.
std::string encipherParameter(const QByteArray& plain, const QByteArray& key);

} // namespace merchantd
