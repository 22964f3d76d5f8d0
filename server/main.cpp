// pim-merchantd: the reference merchant service that the desktop program talks to.

#include "merchantd/app.h"
#include "merchantd/options.h"

#include <signal.h>

#include <cstdlib>
#include <iostream>

int main(int argc, char* argv[])
{
    // Blocked before any thread starts, so that only the service's waiter thread receives them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    signal(SIGPIPE, SIG_IGN);

    merchantd::Options options;
    std::string error;
    if (!merchantd::parseOptions(std::vector<std::string>(argv + 1, argv + argc),
                                 std::getenv(merchantd::kPassphraseEnv), options, error)) {
        std::cerr << "pim-merchantd: " << error << "\n\n" << merchantd::usage();
        return 2;
    }
    return merchantd::runCommand(options);
}
