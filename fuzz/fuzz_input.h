#pragma once

// Splits one fuzzer input into the values a target needs: small selectors taken from the front,
// the rest left as the payload. Every read is bounded by the data, so a short input simply
// yields zeros and an empty payload.

#include <QByteArray>

#include <cstddef>
#include <cstdint>

class FuzzInput final
{
public:
    FuzzInput(const uint8_t* data, size_t size) : data(data), size(size) {}

    uint8_t byte() { return pos < size ? data[pos++] : 0; }

    // Up to n bytes (fewer when the data runs out).
    QByteArray bytes(size_t n)
    {
        const size_t take = n < size - pos ? n : size - pos;
        QByteArray out(reinterpret_cast<const char*>(data + pos), static_cast<int>(take));
        pos += take;
        return out;
    }

    QByteArray rest() { return bytes(size - pos); }

private:
    const uint8_t* data;
    size_t size;
    size_t pos = 0;
};

// The transport outcome a reply handler is given: mostly a clean 200, sometimes a transport
// error or another status, so the early checks are fuzzed too. Takes two selector bytes.
struct FuzzOutcome
{
    int err = 0;
    int status = 200;
};

inline FuzzOutcome takeOutcome(FuzzInput& in)
{
    FuzzOutcome o;
    const uint8_t e = in.byte();
    const uint8_t s = in.byte();
    if (e >= 0xf0) {
        o.err = e - 0xef; // 1..16
    }
    if (s >= 0xf0) {
        static const int statuses[] = {0,   201, 204, 301, 302, 400, 401, 403,
                                       404, 408, 500, 502, 503, 504, -1,  99999};
        o.status = statuses[s - 0xf0];
    }
    return o;
}

// Keeps the records' destructor debug lines out of the fuzzer's output (they cost more than the
// parsing itself).
void silenceQtMessages();
