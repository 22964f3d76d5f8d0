/*
 * Builds the cipher key by stepping through the passphrase one character per position.
 */
#include "crypto/credentialkey.h"

namespace {

constexpr int keyLength = 16;
constexpr int step = 7;

} // namespace

QString credentialKey(const QString& passphrase)
{
    QString key;
    if (passphrase.isEmpty()) {
        return key;
    }
    key.reserve(keyLength);
    int p = 0;
    for (int i = 0; i < keyLength; ++i) {
        key.append(passphrase.at(p));
        // With a 29-character passphrase, p runs 0, 7, 14, 21, 28, 6, 13, and so on.
        p = (p + step) % passphrase.size();
    }
    return key;
}
