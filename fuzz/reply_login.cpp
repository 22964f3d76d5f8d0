// Fuzzes the login reply evaluation: transport outcome from the first two bytes, body after.
#include "fuzz_input.h"
#include "net/protocol.h"

#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    silenceQtMessages();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzInput in(data, size);
    const FuzzOutcome o = takeOutcome(in);
    const Protocol::LoginResult r = Protocol::evaluateLogin(o.err, o.status, in.rest());
    // Exactly one of the two outcomes: a session, or a text for the dialog.
    if ((r.user != nullptr) == !r.error.isEmpty()) {
        std::abort();
    }
    return 0;
}
