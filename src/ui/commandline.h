#pragma once

#include <optional>

// --help and --version, answered before any window system is touched: a terminal without a
// display gets its text and exit status 0. Any other command line (Qt's own options included)
// gives nothing, and the program starts as usual.
std::optional<int> answerCommandLine(int argc, char* argv[]);
