#pragma once

// write-conf: the desktop program's conf.ini for this service, so that a demo or a test set-up
// needs no second implementation of the credential cipher.

#include "merchantd/options.h"

#include <string>

namespace merchantd {

// Writes options.conf afresh (an existing file is replaced whole). False with a reason when the
// file cannot be written.
bool writeClientConf(const Options& options, std::string& message);

} // namespace merchantd
