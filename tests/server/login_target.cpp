// Prints the login request target (source, user name and password enciphered as the desktop
// program does, with the built-in passphrase), so that scripted clients can log in.
// Usage: pim_login_target USER PASSWORD

#include "merchantd/credentials.h"
#include "merchantd/options.h"

#include "core/merchantapi.h"
#include "crypto/credentialkey.h"

#include <cstdio>

int main(int argc, char* argv[])
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s USER PASSWORD\n", argv[0]);
        return 2;
    }
    const QByteArray key = credentialKey(QString::fromLatin1(MerchantApi::defaultPassphrase)).toLatin1();
    const std::string target = "/api/login?source=" + merchantd::encipherParameter("wotu", key) +
                               "&username=" + merchantd::encipherParameter(argv[1], key) +
                               "&password=" + merchantd::encipherParameter(argv[2], key);
    std::printf("%s\n", target.c_str());
    return 0;
}
