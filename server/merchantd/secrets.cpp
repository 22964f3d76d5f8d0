/*
 * Stores passwords as a text of scheme, iteration count, salt and PBKDF2-HMAC-SHA256 hash
 * separated by "$", the last two in hex. A password is checked by parsing that text back and
 * deriving again with the stored salt and count. hashPassword and verifyPassword share derive, the
 * hex helpers and the same iteration bound, so every text hashPassword writes is one
 * verifyPassword accepts. randomHex and sha256Hex produce session tokens and the digests they are
 * stored under.
 */
#include "merchantd/secrets.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <vector>

namespace merchantd {

namespace {

constexpr int kSaltBytes = 16;
constexpr int kHashBytes = 32;
constexpr int kMaxIterations = 10000000;
const char kScheme[] = "pbkdf2-sha256";

// Two lowercase digits per byte, high nibble first: 0xA5 becomes "a5".
std::string toHex(const unsigned char* data, size_t n)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(n * 2);
    for (size_t i = 0; i < n; ++i) {
        out.push_back(digits[data[i] >> 4]);
        out.push_back(digits[data[i] & 0x0f]);
    }
    return out;
}

// Accepts lowercase only, as toHex writes. Odd length or any other character gives nullopt, and an
// empty text gives an empty vector.
std::optional<std::vector<unsigned char>> fromHex(const std::string& hex)
{
    if (hex.size() % 2 != 0)
        return std::nullopt;
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        return -1;
    };
    std::vector<unsigned char> out;
    for (size_t i = 0; i < hex.size(); i += 2) {
        const int hi = nibble(hex[i]);
        const int lo = nibble(hex[i + 1]);
        if (hi < 0 || lo < 0)
            return std::nullopt;
        out.push_back(static_cast<unsigned char>(hi << 4 | lo));
    }
    return out;
}

bool derive(const std::string& password, const std::vector<unsigned char>& salt, int iterations,
            unsigned char (&out)[kHashBytes])
{
    return PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt.data(),
                             static_cast<int>(salt.size()), iterations, EVP_sha256(), kHashBytes, out) == 1;
}

// Keeps empty parts, so "a$$b" gives three parts and an empty text gives one. This makes the count
// of four in verifyPassword exact.
std::vector<std::string> split(const std::string& text, char separator)
{
    std::vector<std::string> parts(1);
    for (char c : text) {
        if (c == separator)
            parts.emplace_back();
        else
            parts.back().push_back(c);
    }
    return parts;
}

} // namespace

std::string hashPassword(const std::string& password, int iterations)
{
    if (iterations < 1 || iterations > kMaxIterations)
        return {};
    std::vector<unsigned char> salt(kSaltBytes);
    if (RAND_bytes(salt.data(), kSaltBytes) != 1)
        return {};
    unsigned char hash[kHashBytes];
    if (!derive(password, salt, iterations, hash))
        return {};
    return std::string(kScheme) + "$" + std::to_string(iterations) + "$" + toHex(salt.data(), salt.size()) +
           "$" + toHex(hash, kHashBytes);
}

bool verifyPassword(const std::string& password, const std::string& stored)
{
    const std::vector<std::string> parts = split(stored, '$');
    // Eight digits at most keeps the parsed count below 100 000 000, which fits an int, before the
    // range check below.
    if (parts.size() != 4 || parts[0] != kScheme || parts[1].empty() || parts[1].size() > 8)
        return false;
    int iterations = 0;
    for (char c : parts[1]) {
        if (c < '0' || c > '9')
            return false;
        iterations = iterations * 10 + (c - '0');
    }
    const auto salt = fromHex(parts[2]);
    const auto expected = fromHex(parts[3]);
    if (iterations < 1 || iterations > kMaxIterations || !salt || !expected || expected->size() != kHashBytes)
        return false;
    unsigned char hash[kHashBytes];
    // CRYPTO_memcmp takes the same time wherever the first difference lies.
    return derive(password, *salt, iterations, hash) &&
           CRYPTO_memcmp(hash, expected->data(), kHashBytes) == 0;
}

// For example, 32 bytes give a 64-character token.
std::string randomHex(int bytes)
{
    std::vector<unsigned char> buffer(static_cast<size_t>(bytes));
    if (bytes <= 0 || RAND_bytes(buffer.data(), bytes) != 1)
        return {};
    return toHex(buffer.data(), buffer.size());
}

std::string sha256Hex(const std::string& data)
{
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest);
    return toHex(digest, sizeof digest);
}

} // namespace merchantd
