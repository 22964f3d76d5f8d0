// Fuzzes the payment-feed reply parser: transport outcome from the first two bytes, body after.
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
    const Protocol::FeedReply r = Protocol::parseFeedReply(o.err, o.status, in.rest());
    // A rejected reply carries its log line and nothing to announce.
    if (!r.ok && (r.log.isEmpty() || !r.payments.empty())) {
        std::abort();
    }
    if (o.err != 0 && r.ok) {
        std::abort();
    }
    return 0;
}
