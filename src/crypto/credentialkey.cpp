#include "crypto/credentialkey.h"

#include "app/config.h"

namespace {

// Shared with the merchant service; 29 printable ASCII characters.
constexpr char defaultPassphrase[] = "PimCollect#2026!DemoKey&Voice";
static_assert(sizeof(defaultPassphrase) - 1 == 29, "the passphrase has 29 characters");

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
        p = (p + step) % passphrase.size();
    }
    return key;
}

QString keyPassphrase()
{
    const QString configured = Config::get(QStringLiteral("api/passphrase"));
    if (!configured.isEmpty()) {
        return configured;
    }
    return QString::fromLatin1(defaultPassphrase);
}

QString credentialKey()
{
    return credentialKey(keyPassphrase());
}
