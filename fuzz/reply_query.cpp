// Fuzzes the bill-query reply parser: transport outcome from the first two bytes, body after.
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
    const Protocol::BillPage r = Protocol::parseQueryReply(o.err, o.status, in.rest());
    if (!r.ok && (r.log.isEmpty() || !r.bills.empty())) {
        std::abort();
    }
    if (o.status != 200 && r.ok) {
        std::abort();
    }
    return 0;
}
