// Fuzzes QAESEncryption::decode + removePadding with every level, mode and padding, and arbitrary
// key, IV and cipher text taken from the input. Where key and IV are well formed, it also checks
// that decode + removePadding inverts encode for PKCS7.
#include "crypto/qaesencryption.h"
#include "fuzz_input.h"

#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    silenceQtMessages();
    return 0;
}

namespace {

const int keyLengths[] = {16, 24, 32};

void checkRoundTrip(int level, int mode, const QByteArray& key, const QByteArray& iv, const QByteArray& text)
{
    if (level > 2 || mode > 3 || key.size() != keyLengths[level] || (mode != 0 && iv.size() != 16)) {
        return;
    }
    QAESEncryption aes(level, mode, QAESEncryption::PKCS7);
    const QByteArray cipher = aes.encode(text, key, iv);
    if (cipher.size() % 16 != 0 || cipher.size() <= text.size()) {
        std::abort();
    }
    if (aes.removePadding(aes.decode(cipher, key, iv)) != text) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzInput in(data, size);
    const uint8_t select = in.byte();
    const int level = select % 4;      // 3 = out of range: AES_128 sizes
    const int mode = (select / 4) % 5; // 4 = out of range: empty result
    const int padding = (select / 20) % 3;
    const QByteArray key = in.bytes(in.byte() % 40);
    const QByteArray iv = in.bytes(in.byte() % 24);
    const QByteArray text = in.rest();

    QAESEncryption aes(level, mode, padding);
    const QByteArray plain = aes.decode(text, key, iv);
    const QByteArray stripped = aes.removePadding(plain);
    if (stripped.size() > plain.size()) {
        std::abort();
    }
    if (mode == 4 && !plain.isEmpty()) {
        std::abort();
    }
    checkRoundTrip(level, mode, key, iv, text);
    return 0;
}
