#pragma once

#include <QString>

// The AES-128 key that enciphers the login parameters and the remembered password. It is built
// anew at each use from the passphrase and never stored or logged.

// 16 characters: starting at position 0, each step takes the passphrase character at p and moves
// p on by 7 (wrapping at the passphrase's length). An empty passphrase gives an empty key, which
// the cipher refuses (empty result) rather than enciphering with a guessable key.
QString credentialKey(const QString& passphrase);

// credentialKey(keyPassphrase()) with the passphrase of conf.ini (see core/config.h); in pim_crypto
// only, not in the configuration-free pim_cipher.
QString credentialKey();
