/*
 * Implements AES-128, -192 and -256 in ECB, CBC, CFB and OFB modes, with zero, PKCS#7 or ISO
 * padding. The constructor sets the key length and round count from the level and copies the
 * substitution and round-constant tables into members. encode() and decode() check the IV and
 * mode, expand the key with expandKey() and then run the mode's block loop. encode() pads before
 * it runs, while removePadding() is a separate call after decode(). Each block goes through
 * cipher() or invCipher(), which point m_state at a local 16-byte block so that the round steps
 * can edit it through at(). m_state is null between those calls, so an object works on one block
 * at a time.
 */
#include "crypto/qaesencryption.h"

#include <algorithm>
#include <cstring>

namespace {

// clang-format off
// FIPS-197 figure 7.
const quint8 sboxTable[256] = {
    0x63, 0x7c, 0x77, 0x7b, 0xf2, 0x6b, 0x6f, 0xc5, 0x30, 0x01, 0x67, 0x2b, 0xfe, 0xd7, 0xab, 0x76,
    0xca, 0x82, 0xc9, 0x7d, 0xfa, 0x59, 0x47, 0xf0, 0xad, 0xd4, 0xa2, 0xaf, 0x9c, 0xa4, 0x72, 0xc0,
    0xb7, 0xfd, 0x93, 0x26, 0x36, 0x3f, 0xf7, 0xcc, 0x34, 0xa5, 0xe5, 0xf1, 0x71, 0xd8, 0x31, 0x15,
    0x04, 0xc7, 0x23, 0xc3, 0x18, 0x96, 0x05, 0x9a, 0x07, 0x12, 0x80, 0xe2, 0xeb, 0x27, 0xb2, 0x75,
    0x09, 0x83, 0x2c, 0x1a, 0x1b, 0x6e, 0x5a, 0xa0, 0x52, 0x3b, 0xd6, 0xb3, 0x29, 0xe3, 0x2f, 0x84,
    0x53, 0xd1, 0x00, 0xed, 0x20, 0xfc, 0xb1, 0x5b, 0x6a, 0xcb, 0xbe, 0x39, 0x4a, 0x4c, 0x58, 0xcf,
    0xd0, 0xef, 0xaa, 0xfb, 0x43, 0x4d, 0x33, 0x85, 0x45, 0xf9, 0x02, 0x7f, 0x50, 0x3c, 0x9f, 0xa8,
    0x51, 0xa3, 0x40, 0x8f, 0x92, 0x9d, 0x38, 0xf5, 0xbc, 0xb6, 0xda, 0x21, 0x10, 0xff, 0xf3, 0xd2,
    0xcd, 0x0c, 0x13, 0xec, 0x5f, 0x97, 0x44, 0x17, 0xc4, 0xa7, 0x7e, 0x3d, 0x64, 0x5d, 0x19, 0x73,
    0x60, 0x81, 0x4f, 0xdc, 0x22, 0x2a, 0x90, 0x88, 0x46, 0xee, 0xb8, 0x14, 0xde, 0x5e, 0x0b, 0xdb,
    0xe0, 0x32, 0x3a, 0x0a, 0x49, 0x06, 0x24, 0x5c, 0xc2, 0xd3, 0xac, 0x62, 0x91, 0x95, 0xe4, 0x79,
    0xe7, 0xc8, 0x37, 0x6d, 0x8d, 0xd5, 0x4e, 0xa9, 0x6c, 0x56, 0xf4, 0xea, 0x65, 0x7a, 0xae, 0x08,
    0xba, 0x78, 0x25, 0x2e, 0x1c, 0xa6, 0xb4, 0xc6, 0xe8, 0xdd, 0x74, 0x1f, 0x4b, 0xbd, 0x8b, 0x8a,
    0x70, 0x3e, 0xb5, 0x66, 0x48, 0x03, 0xf6, 0x0e, 0x61, 0x35, 0x57, 0xb9, 0x86, 0xc1, 0x1d, 0x9e,
    0xe1, 0xf8, 0x98, 0x11, 0x69, 0xd9, 0x8e, 0x94, 0x9b, 0x1e, 0x87, 0xe9, 0xce, 0x55, 0x28, 0xdf,
    0x8c, 0xa1, 0x89, 0x0d, 0xbf, 0xe6, 0x42, 0x68, 0x41, 0x99, 0x2d, 0x0f, 0xb0, 0x54, 0xbb, 0x16,
};

// FIPS-197 figure 14.
const quint8 rsboxTable[256] = {
    0x52, 0x09, 0x6a, 0xd5, 0x30, 0x36, 0xa5, 0x38, 0xbf, 0x40, 0xa3, 0x9e, 0x81, 0xf3, 0xd7, 0xfb,
    0x7c, 0xe3, 0x39, 0x82, 0x9b, 0x2f, 0xff, 0x87, 0x34, 0x8e, 0x43, 0x44, 0xc4, 0xde, 0xe9, 0xcb,
    0x54, 0x7b, 0x94, 0x32, 0xa6, 0xc2, 0x23, 0x3d, 0xee, 0x4c, 0x95, 0x0b, 0x42, 0xfa, 0xc3, 0x4e,
    0x08, 0x2e, 0xa1, 0x66, 0x28, 0xd9, 0x24, 0xb2, 0x76, 0x5b, 0xa2, 0x49, 0x6d, 0x8b, 0xd1, 0x25,
    0x72, 0xf8, 0xf6, 0x64, 0x86, 0x68, 0x98, 0x16, 0xd4, 0xa4, 0x5c, 0xcc, 0x5d, 0x65, 0xb6, 0x92,
    0x6c, 0x70, 0x48, 0x50, 0xfd, 0xed, 0xb9, 0xda, 0x5e, 0x15, 0x46, 0x57, 0xa7, 0x8d, 0x9d, 0x84,
    0x90, 0xd8, 0xab, 0x00, 0x8c, 0xbc, 0xd3, 0x0a, 0xf7, 0xe4, 0x58, 0x05, 0xb8, 0xb3, 0x45, 0x06,
    0xd0, 0x2c, 0x1e, 0x8f, 0xca, 0x3f, 0x0f, 0x02, 0xc1, 0xaf, 0xbd, 0x03, 0x01, 0x13, 0x8a, 0x6b,
    0x3a, 0x91, 0x11, 0x41, 0x4f, 0x67, 0xdc, 0xea, 0x97, 0xf2, 0xcf, 0xce, 0xf0, 0xb4, 0xe6, 0x73,
    0x96, 0xac, 0x74, 0x22, 0xe7, 0xad, 0x35, 0x85, 0xe2, 0xf9, 0x37, 0xe8, 0x1c, 0x75, 0xdf, 0x6e,
    0x47, 0xf1, 0x1a, 0x71, 0x1d, 0x29, 0xc5, 0x89, 0x6f, 0xb7, 0x62, 0x0e, 0xaa, 0x18, 0xbe, 0x1b,
    0xfc, 0x56, 0x3e, 0x4b, 0xc6, 0xd2, 0x79, 0x20, 0x9a, 0xdb, 0xc0, 0xfe, 0x78, 0xcd, 0x5a, 0xf4,
    0x1f, 0xdd, 0xa8, 0x33, 0x88, 0x07, 0xc7, 0x31, 0xb1, 0x12, 0x10, 0x59, 0x27, 0x80, 0xec, 0x5f,
    0x60, 0x51, 0x7f, 0xa9, 0x19, 0xb5, 0x4a, 0x0d, 0x2d, 0xe5, 0x7a, 0x9f, 0x93, 0xc9, 0x9c, 0xef,
    0xa0, 0xe0, 0x3b, 0x4d, 0xae, 0x2a, 0xf5, 0xb0, 0xc8, 0xeb, 0xbb, 0x3c, 0x83, 0x53, 0x99, 0x61,
    0x17, 0x2b, 0x04, 0x7e, 0xba, 0x77, 0xd6, 0x26, 0xe1, 0x69, 0x14, 0x63, 0x55, 0x21, 0x0c, 0x7d,
};

// Entry 0 is never used: key expansion starts at word Nk, so i / Nk is at least 1.
const quint8 rconTable[14] = {0x8d, 0x01, 0x02, 0x04, 0x08, 0x10, 0x20,
                              0x40, 0x80, 0x1b, 0x36, 0x6c, 0xd8, 0xab};
// clang-format on

quint8 xtime(quint8 x)
{
    // Doubling in GF(2^8): shift left and, when the high bit falls off, XOR 0x1b. For example,
    // 0x80 becomes 0x100, which truncates to 0x00 and XORs to 0x1b.
    return static_cast<quint8>((x << 1) ^ ((x & 0x80) ? 0x1b : 0x00));
}

// Multiplication in GF(2^8) modulo the AES polynomial.
quint8 gmul(quint8 a, quint8 b)
{
    // Shift-and-add: for each set bit of b, starting at the lowest, the current doubling of a is
    // XORed in. For example, a·0x09 = a ^ xtime(xtime(xtime(a))).
    quint8 result = 0;
    while (b != 0) {
        if (b & 1) {
            result ^= a;
        }
        a = xtime(a);
        b >>= 1;
    }
    return result;
}

// at() gives a signed char; the cast keeps bytes 0x80..0xff as 128..255 for table indexes and
// arithmetic.
quint8 byteAt(const QByteArray& data, int index)
{
    return static_cast<quint8>(data.at(index));
}

} // namespace

// Starts as AES-128 (Nk 4 words, 16-byte key, 10 rounds); any level other than AES_192 or AES_256
// stays at 128. The block is always 16 bytes, which is 4 words.
QAESEncryption::QAESEncryption(int level, int mode, int padding)
    : QObject(nullptr), m_nb(4), m_blocklen(16), m_level(level), m_mode(mode), m_nk(4), m_keyLen(16),
      m_nr(10), m_padding(padding), m_state(nullptr)
{
    if (level == AES_192) {
        m_nk = 6;
        m_keyLen = 24;
        m_nr = 12;
    } else if (level == AES_256) {
        m_nk = 8;
        m_keyLen = 32;
        m_nr = 14;
    }
    std::copy(std::begin(sboxTable), std::end(sboxTable), std::begin(m_sbox));
    std::copy(std::begin(rsboxTable), std::end(rsboxTable), std::begin(m_rsbox));
    std::copy(std::begin(rconTable), std::end(rconTable), std::begin(m_rcon));
}

QAESEncryption::~QAESEncryption() = default;

// Returns Nb·(Nr+1) words of 4 bytes: 176 bytes for AES-128, 208 for AES-192 and 240 for AES-256.
// The first Nk words are the key itself, and each later word is derived from the word before it
// and the word Nk back.
QByteArray QAESEncryption::expandKey(const QByteArray& key) const
{
    // A key of another length would make the schedule read past the key or ignore part of it.
    if (key.size() != m_keyLen) {
        return QByteArray();
    }
    const int words = m_nb * (m_nr + 1);
    QByteArray roundKey(key);
    roundKey.reserve(words * 4);
    for (int i = m_nk; i < words; ++i) {
        quint8 temp[4];
        for (int k = 0; k < 4; ++k) {
            temp[k] = byteAt(roundKey, 4 * (i - 1) + k);
        }
        // Every Nk-th word is rotated left by one byte, each byte goes through the S-box, and the
        // group's round constant is XORed into the first byte. For AES-128, word 4 uses rcon[1]
        // and word 40 uses rcon[10].
        if (i % m_nk == 0) {
            const quint8 first = temp[0];
            for (int k = 0; k < 3; ++k) {
                temp[k] = m_sbox[temp[k + 1]];
            }
            temp[3] = m_sbox[first];
            temp[0] ^= m_rcon[i / m_nk];
        } else if (m_level == AES_256 && i % m_nk == 4) {
            for (quint8& b : temp) {
                b = m_sbox[b];
            }
        }
        for (int k = 0; k < 4; ++k) {
            // Word i is temp XOR word i−Nk; both are already in roundKey, so every read index lies
            // below the current size and each pass adds exactly 4 bytes.
            roundKey.append(static_cast<char>(temp[k] ^ byteAt(roundKey, 4 * (i - m_nk) + k)));
        }
    }
    return roundKey;
}

QByteArray QAESEncryption::getPadding(int currSize, int alignment) const
{
    // Keeps the modulo below from dividing by zero.
    if (alignment <= 0 || currSize < 0) {
        return QByteArray();
    }
    // Counts the bytes needed to reach a multiple of alignment: 13 bytes with 16 gives 3, and 32
    // gives 0. PKCS7 then turns 0 into a whole block of sixteen 0x10 bytes, so removal always
    // finds a count. ISO adds 0x80 and zeros, and nothing at all when the size is already aligned.
    int size = (alignment - currSize % alignment) % alignment;
    switch (m_padding) {
    case PKCS7:
        if (size == 0) {
            size = alignment;
        }
        return QByteArray(size, static_cast<char>(size));
    case ISO:
        if (size == 0) {
            return QByteArray();
        }
        return QByteArray(1, static_cast<char>(0x80)) + QByteArray(size - 1, '\0');
    default:
        // ZERO, and an unknown kind, so that every mode still sees whole blocks.
        return QByteArray(size, '\0');
    }
}

// The result is as long as the shorter input; CFB and OFB rely on this to trim a short last block
// or an over-long key stream.
QByteArray QAESEncryption::byteXor(const QByteArray& a, const QByteArray& b)
{
    const int size = qMin(a.size(), b.size());
    QByteArray result(size, '\0');
    for (int i = 0; i < size; ++i) {
        result[i] = static_cast<char>(a.at(i) ^ b.at(i));
    }
    return result;
}

// The state is column-major as in FIPS-197 (byte column*4+row), so the input's first four bytes
// form column 0. This is only meaningful while cipher() or invCipher() has m_state set.
quint8& QAESEncryption::at(int row, int column)
{
    return reinterpret_cast<quint8*>(m_state->data())[column * 4 + row];
}

// Round r uses expanded-key bytes r*16 to r*16+15. With m_nb 4, (j/4)*m_nb + j%4 equals j, so
// state byte j is XORed with key byte r*16+j.
void QAESEncryption::addRoundKey(int round, const QByteArray& expKey)
{
    for (int j = 0; j < 16; ++j) {
        at(j % 4, j / 4) ^= byteAt(expKey, round * 16 + (j / 4) * m_nb + j % 4);
    }
}

void QAESEncryption::subBytes()
{
    for (int j = 0; j < 16; ++j) {
        at(j % 4, j / 4) = m_sbox[at(j % 4, j / 4)];
    }
}

void QAESEncryption::invSubBytes()
{
    for (int j = 0; j < 16; ++j) {
        at(j % 4, j / 4) = m_rsbox[at(j % 4, j / 4)];
    }
}

// Row r rotates left by r places: row 1 takes old columns 1, 2, 3, 0, and row 0 is untouched.
void QAESEncryption::shiftRows()
{
    for (int row = 1; row < 4; ++row) {
        quint8 old[4];
        for (int c = 0; c < 4; ++c) {
            old[c] = at(row, c);
        }
        for (int c = 0; c < 4; ++c) {
            at(row, c) = old[(c + row) % 4];
        }
    }
}

// Undoes shiftRows by writing each old byte r places to the right.
void QAESEncryption::invShiftRows()
{
    for (int row = 1; row < 4; ++row) {
        quint8 old[4];
        for (int c = 0; c < 4; ++c) {
            old[c] = at(row, c);
        }
        for (int c = 0; c < 4; ++c) {
            at(row, (c + row) % 4) = old[c];
        }
    }
}

// Multiplies each column by the matrix with rows (2 3 1 1) and its rotations, using xtime(a) for
// 2·a and xtime(a)^a for 3·a.
void QAESEncryption::mixColumns()
{
    for (int c = 0; c < 4; ++c) {
        const quint8 a0 = at(0, c), a1 = at(1, c), a2 = at(2, c), a3 = at(3, c);
        at(0, c) = static_cast<quint8>(xtime(a0) ^ xtime(a1) ^ a1 ^ a2 ^ a3);
        at(1, c) = static_cast<quint8>(a0 ^ xtime(a1) ^ xtime(a2) ^ a2 ^ a3);
        at(2, c) = static_cast<quint8>(a0 ^ a1 ^ xtime(a2) ^ xtime(a3) ^ a3);
        at(3, c) = static_cast<quint8>(xtime(a0) ^ a0 ^ a1 ^ a2 ^ xtime(a3));
    }
}

// The inverse matrix needs the factors 0x0e, 0x0b, 0x0d and 0x09, which a single xtime does not
// give, so gmul is used instead.
void QAESEncryption::invMixColumns()
{
    for (int c = 0; c < 4; ++c) {
        const quint8 a0 = at(0, c), a1 = at(1, c), a2 = at(2, c), a3 = at(3, c);
        at(0, c) = gmul(a0, 0x0e) ^ gmul(a1, 0x0b) ^ gmul(a2, 0x0d) ^ gmul(a3, 0x09);
        at(1, c) = gmul(a0, 0x09) ^ gmul(a1, 0x0e) ^ gmul(a2, 0x0b) ^ gmul(a3, 0x0d);
        at(2, c) = gmul(a0, 0x0d) ^ gmul(a1, 0x09) ^ gmul(a2, 0x0e) ^ gmul(a3, 0x0b);
        at(3, c) = gmul(a0, 0x0b) ^ gmul(a1, 0x0d) ^ gmul(a2, 0x09) ^ gmul(a3, 0x0e);
    }
}

QByteArray QAESEncryption::cipher(const QByteArray& expKey, const QByteArray& in)
{
    // The state is always a full block, even if a caller hands in fewer bytes.
    QByteArray state(16, '\0');
    std::memcpy(state.data(), in.constData(), static_cast<size_t>(qMin(in.size(), 16)));
    // m_state points at a local block, so it is reset to null before the block is returned.
    m_state = &state;
    addRoundKey(0, expKey);
    // Round 0 only adds a key; rounds 1 to Nr−1 run all four steps, and the last round leaves out
    // mixColumns. For AES-128 this reads round keys 0 to 10 of the 176-byte schedule.
    for (int round = 1; round < m_nr; ++round) {
        subBytes();
        shiftRows();
        mixColumns();
        addRoundKey(round, expKey);
    }
    subBytes();
    shiftRows();
    addRoundKey(m_nr, expKey);
    m_state = nullptr;
    return state;
}

// Runs the rounds backwards with round keys Nr down to 0. addRoundKey comes before invMixColumns,
// the exact reverse of cipher's order.
QByteArray QAESEncryption::invCipher(const QByteArray& expKey, const QByteArray& in)
{
    QByteArray state(16, '\0');
    std::memcpy(state.data(), in.constData(), static_cast<size_t>(qMin(in.size(), 16)));
    m_state = &state;
    addRoundKey(m_nr, expKey);
    for (int round = m_nr - 1; round > 0; --round) {
        invShiftRows();
        invSubBytes();
        addRoundKey(round, expKey);
        invMixColumns();
    }
    invShiftRows();
    invSubBytes();
    addRoundKey(0, expKey);
    m_state = nullptr;
    return state;
}

bool QAESEncryption::ivMissing(const QByteArray& iv) const
{
    // ECB ignores the IV; the other three modes need exactly one block, so a null or 15-byte IV
    // makes encode and decode return empty.
    const bool needsIv = m_mode == CBC || m_mode == CFB || m_mode == OFB;
    return needsIv && (iv.isNull() || iv.size() != m_blocklen);
}

QByteArray QAESEncryption::blockAt(const QByteArray& data, int offset) const
{
    return data.mid(offset, m_blocklen);
}

// OFB key stream: each block is the cipher of the previous one, starting from the IV, until at
// least length bytes exist. For 20 bytes it makes two blocks (32 bytes), and byteXor drops the
// extra 12.
QByteArray QAESEncryption::keyStream(const QByteArray& expKey, const QByteArray& iv, int length)
{
    QByteArray stream = cipher(expKey, iv);
    while (stream.size() < length) {
        stream.append(cipher(expKey, stream.right(m_blocklen)));
    }
    return stream;
}

QByteArray QAESEncryption::eachBlock(const QByteArray& text, const QByteArray& expKey, bool inverse)
{
    // Whole blocks only: a trailing partial block of a damaged text is dropped.
    QByteArray out;
    // ECB: every block is ciphered on its own with the same key.
    for (int i = 0; i + m_blocklen <= text.size(); i += m_blocklen) {
        const QByteArray block = blockAt(text, i);
        out.append(inverse ? invCipher(expKey, block) : cipher(expKey, block));
    }
    return out;
}

// Each plaintext block is XORed with the previous ciphertext block (the IV for the first) before
// ciphering; chain carries that ciphertext forward.
QByteArray QAESEncryption::encodeCbc(const QByteArray& text, const QByteArray& expKey, const QByteArray& iv)
{
    QByteArray out;
    QByteArray chain = iv;
    for (int i = 0; i + m_blocklen <= text.size(); i += m_blocklen) {
        chain = cipher(expKey, byteXor(blockAt(text, i), chain));
        out.append(chain);
    }
    return out;
}

QByteArray QAESEncryption::decodeCbc(const QByteArray& text, const QByteArray& expKey, const QByteArray& iv)
{
    QByteArray out;
    QByteArray chain = iv;
    for (int i = 0; i + m_blocklen <= text.size(); i += m_blocklen) {
        const QByteArray block = blockAt(text, i);
        out.append(byteXor(invCipher(expKey, block), chain));
        // chain takes the received ciphertext block, not the output, because the next plaintext is
        // recovered with the previous ciphertext.
        chain = block;
    }
    return out;
}

// Each output block is the plaintext XOR the cipher of the previous ciphertext block, read back
// from out. The loop runs while another block starts inside text, and an empty text gives empty
// output.
QByteArray QAESEncryption::encodeCfb(const QByteArray& text, const QByteArray& expKey, const QByteArray& iv)
{
    QByteArray out = byteXor(blockAt(text, 0), cipher(expKey, iv));
    for (int i = 0; i + m_blocklen < text.size(); i += m_blocklen) {
        out.append(byteXor(blockAt(text, i + m_blocklen), cipher(expKey, blockAt(out, i))));
    }
    return out;
}

QByteArray QAESEncryption::decodeCfb(const QByteArray& text, const QByteArray& expKey, const QByteArray& iv)
{
    // A short last block gives a short last output block (byteXor stops at the shorter input).
    QByteArray out = byteXor(blockAt(text, 0), cipher(expKey, iv));
    for (int i = 0; i + m_blocklen < text.size(); i += m_blocklen) {
        // Feeds back the received ciphertext block, where encodeCfb feeds back its own output;
        // these are the same bytes, so both sides compute the same key stream.
        out.append(byteXor(blockAt(text, i + m_blocklen), cipher(expKey, blockAt(text, i))));
    }
    return out;
}

QByteArray QAESEncryption::encode(const QByteArray& rawText, const QByteArray& key, const QByteArray& iv)
{
    // Returns empty for a missing IV, a mode outside ECB..OFB, or a key whose length does not
    // match the level (expandKey gives empty).
    if (ivMissing(iv) || m_mode < ECB || m_mode > OFB) {
        return QByteArray();
    }
    const QByteArray expKey = expandKey(key);
    if (expKey.isEmpty()) {
        return QByteArray();
    }
    // Padding comes before every mode, OFB included, so 13 bytes under PKCS7 always come out as 16
    // bytes.
    const QByteArray aligned = rawText + getPadding(rawText.size(), m_blocklen);
    switch (m_mode) {
    case ECB:
        return eachBlock(aligned, expKey, false);
    case CBC:
        return encodeCbc(aligned, expKey, iv);
    case CFB:
        return encodeCfb(aligned, expKey, iv);
    default:
        return byteXor(aligned, keyStream(expKey, iv, aligned.size()));
    }
}

// Runs the same checks as encode but removes no padding; the caller follows with removePadding().
// ECB and CBC drop a trailing partial block, while CFB and OFB return as many bytes as they are
// given.
QByteArray QAESEncryption::decode(const QByteArray& rawText, const QByteArray& key, const QByteArray& iv)
{
    if (ivMissing(iv) || m_mode < ECB || m_mode > OFB) {
        return QByteArray();
    }
    const QByteArray expKey = expandKey(key);
    if (expKey.isEmpty()) {
        return QByteArray();
    }
    switch (m_mode) {
    case ECB:
        return eachBlock(rawText, expKey, true);
    case CBC:
        return decodeCbc(rawText, expKey, iv);
    case CFB:
        return decodeCfb(rawText, expKey, iv);
    default:
        return byteXor(rawText, keyStream(expKey, iv, rawText.size()));
    }
}

QByteArray QAESEncryption::removeZeroPadding(const QByteArray& rawText) const
{
    int size = rawText.size();
    // Strips every trailing zero byte, whether it came from padding or from the text.
    while (size > 0 && rawText.at(size - 1) == '\0') {
        --size;
    }
    return rawText.left(size);
}

QByteArray QAESEncryption::removePkcs7Padding(const QByteArray& rawText) const
{
    // Read as signed: 0x80..0xff count as negative and leave the text alone.
    const int count = static_cast<qint8>(rawText.at(rawText.size() - 1));
    if (count < 1 || count > rawText.size()) {
        return rawText;
    }
    return rawText.left(rawText.size() - count);
}

QByteArray QAESEncryption::removeIsoPadding(const QByteArray& rawText) const
{
    // Skips trailing zeros back to the last non-zero byte; only a 0x80 there is cut off, together
    // with the zeros after it.
    int last = rawText.size() - 1;
    while (last >= 0 && rawText.at(last) == '\0') {
        --last;
    }
    if (last < 0 || byteAt(rawText, last) != 0x80) {
        return rawText;
    }
    return rawText.left(last);
}

QByteArray QAESEncryption::removePadding(const QByteArray& rawText) const
{
    // Returning here keeps removePkcs7Padding from reading index −1 on an empty text.
    if (rawText.isEmpty()) {
        return rawText;
    }
    switch (m_padding) {
    case ZERO:
        return removeZeroPadding(rawText);
    case PKCS7:
        return removePkcs7Padding(rawText);
    case ISO:
        return removeIsoPadding(rawText);
    default:
        return rawText;
    }
}
