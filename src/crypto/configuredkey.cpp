// The key of this installation: the one place where the cipher meets conf.ini. It lives in
// pim_crypto but not in pim_cipher, so that the merchant service links the cipher alone.
#include "core/config.h"
#include "crypto/credentialkey.h"

QString credentialKey()
{
    return credentialKey(keyPassphrase());
}
