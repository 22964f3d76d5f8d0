#pragma once

#include "merchantd/options.h"

namespace merchantd {

// Runs one parsed command line to its end; the process exit status.
// The service stops on SIGINT or SIGTERM, which the caller must have blocked in every thread.
int runCommand(const Options& options);

} // namespace merchantd
