#pragma once

// Password hashes, session tokens and their digests, all from OpenSSL's libcrypto.

#include <optional>
#include <string>

namespace merchantd {

constexpr int kDefaultPbkdf2Iterations = 100000;

// "pbkdf2-sha256$<iterations>$<salt hex>$<hash hex>", with a fresh 16-byte salt; empty when the
// random generator fails.
std::string hashPassword(const std::string& password, int iterations = kDefaultPbkdf2Iterations);

// Compares in constant time; false for a malformed stored text.
bool verifyPassword(const std::string& password, const std::string& stored);

// `bytes` bytes from the CSPRNG as lowercase hex; empty when it fails.
std::string randomHex(int bytes);

// Lowercase hex SHA-256 digest; sessions are stored by the digest of their token, so that a copy
// of the database does not hand out live tokens.
std::string sha256Hex(const std::string& data);

} // namespace merchantd
