// pim-merchantd: the reference merchant service that the desktop program talks to.

#include "merchantd/app.h"
#include "merchantd/options.h"

#include <signal.h>

#include <cstdlib>
#include <iostream>

int main(int argc, char* argv[])
{
    signal(SIGPIPE, SIG_IGN);
    // Past a file-size limit a write fails (SQLite reports the disk full) instead of killing the
    // process in the middle of a transaction.
    signal(SIGXFSZ, SIG_IGN);
    // Without TZ, glibc stats /etc/localtime at every local-time conversion Qt makes, four per
    // poll: 8 % of the service's time under load. A time-zone change then needs a restart, as
    // for most services.
    setenv("TZ", ":/etc/localtime", 0);

    merchantd::Options options;
    std::string error;
    if (!merchantd::parseOptions(std::vector<std::string>(argv + 1, argv + argc),
                                 std::getenv(merchantd::kPassphraseEnv), options, error)) {
        std::cerr << "pim-merchantd: " << error << "\n\n" << merchantd::usage();
        return 2;
    }
    return merchantd::runCommand(options);
}
