/*
 * SHA-256 over a byte span, plus Base64 and lowercase hex encoders, which csp_hash_source chains
 * into a Content-Security-Policy hash source. sha256 runs compress once per whole 64-byte block of
 * the input. It then builds one or two padded blocks from the leftover bytes and the bit length,
 * and reads the eight state words out big-endian. compress updates the eight-word state array in
 * place, so blocks must be fed strictly in input order.
 */
#include "sha256.hpp"

#include <algorithm>

namespace velmo {

namespace {

// One constant per round, added at step i of compress's round loop.
constexpr std::array<std::uint32_t, 64> kRound{
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

// Rotates right; callers pass only fixed counts between 2 and 25.
constexpr std::uint32_t rotr(std::uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

// Folds one 64-byte block into h: the block's 16 words seed the schedule w and the other 48 are
// derived from earlier words. The 64 rounds then mix them into working copies that are added back
// into h.
void compress(std::array<std::uint32_t, 8>& h, std::span<const std::uint8_t, 64> block) {
    std::array<std::uint32_t, 64> w{};
    for (std::size_t i = 0; i < 16; ++i) {
        // Bytes are read big-endian: block bytes 01 02 03 04 give the word 0x01020304.
        w[i] = (std::uint32_t{block[i * 4]} << 24) | (std::uint32_t{block[i * 4 + 1]} << 16) |
               (std::uint32_t{block[i * 4 + 2]} << 8) | std::uint32_t{block[i * 4 + 3]};
    }
    for (std::size_t i = 16; i < 64; ++i) {
        std::uint32_t s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
        std::uint32_t s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
        w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    // Working copies of the state; the last is named hh because h is the array itself.
    auto [a, b, c, d, e, f, g, hh] = h;
    for (std::size_t i = 0; i < 64; ++i) {
        std::uint32_t t1 = hh + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + ((e & f) ^ (~e & g)) + kRound[i] + w[i];
        std::uint32_t t2 = (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
        hh = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }
    // Adding back with unsigned wrap-around makes the new state depend on the state before this
    // block as well as on the block.
    h[0] += a;
    h[1] += b;
    h[2] += c;
    h[3] += d;
    h[4] += e;
    h[5] += f;
    h[6] += g;
    h[7] += hh;
}

}  // namespace

Sha256Digest sha256(std::span<const std::uint8_t> data) {
    std::array<std::uint32_t, 8> h{0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                   0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    // Whole blocks are hashed straight from the input: 130 bytes give 2 blocks and leave 2 bytes
    // for the tail.
    std::size_t full = data.size() / 64;
    for (std::size_t i = 0; i < full; ++i) compress(h, data.subspan(i * 64).first<64>());

    // Padding: 0x80, zeros, then the bit length big-endian in the last 8 bytes.
    std::array<std::uint8_t, 128> tail{};
    std::size_t rest = data.size() - full * 64;
    std::ranges::copy(data.last(rest), tail.begin());
    // For "abc": rest is 3, 0x80 goes to index 3, tail_len is 64 and bits is 24, so tail[63]
    // becomes 0x18 and a single block is compressed.
    tail[rest] = 0x80;
    // With 56 or more bytes left, the 0x80 byte lands in 56..63 and leaves no room for the 8
    // length bytes, so a second block is needed: rest 55 fits in 64 bytes, rest 56 takes 128.
    std::size_t tail_len = rest < 56 ? 64 : 128;
    std::uint64_t bits = static_cast<std::uint64_t>(data.size()) * 8;
    // The low byte of the bit length goes into the last slot (i = 0 writes tail[tail_len - 1]),
    // which makes the length big-endian.
    for (std::size_t i = 0; i < 8; ++i) tail[tail_len - 1 - i] = static_cast<std::uint8_t>(bits >> (8 * i));
    for (std::size_t off = 0; off < tail_len; off += 64) compress(h, std::span(tail).subspan(off).first<64>());

    // Each state word becomes four bytes, most significant first.
    Sha256Digest digest{};
    for (std::size_t i = 0; i < 8; ++i) {
        for (std::size_t j = 0; j < 4; ++j) digest[i * 4 + j] = static_cast<std::uint8_t>(h[i] >> (24 - 8 * j));
    }
    return digest;
}

Sha256Digest sha256(std::string_view text) {
    // Hashes the string's bytes exactly as they are, with no terminator and no change of encoding.
    return sha256(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

std::string base64_encode(std::span<const std::uint8_t> data) {
    constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // Every 3 input bytes, or a partial group, become 4 characters: 4 bytes reserve (4 + 2) / 3 *
    // 4 = 8.
    out.reserve((data.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= data.size(); i += 3) {
        std::uint32_t n = (std::uint32_t{data[i]} << 16) | (std::uint32_t{data[i + 1]} << 8) | data[i + 2];
        out += kAlphabet[(n >> 18) & 63];
        out += kAlphabet[(n >> 12) & 63];
        out += kAlphabet[(n >> 6) & 63];
        out += kAlphabet[n & 63];
    }
    // One or two bytes remain and are padded to four characters. One byte 0x4d gives n = 0x4d0000
    // and indices 19 and 16, so the output is "TQ==".
    if (std::size_t left = data.size() - i; left > 0) {
        std::uint32_t n = std::uint32_t{data[i]} << 16;
        if (left == 2) n |= std::uint32_t{data[i + 1]} << 8;
        out += kAlphabet[(n >> 18) & 63];
        out += kAlphabet[(n >> 12) & 63];
        out += left == 2 ? kAlphabet[(n >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

std::string hex_encode(std::span<const std::uint8_t> data) {
    constexpr std::string_view kDigits = "0123456789abcdef";
    std::string out;
    out.reserve(data.size() * 2);
    for (std::uint8_t b : data) {
        // High nibble first, so byte 0xab becomes "ab" and the output is twice the input length.
        out += kDigits[b >> 4];
        out += kDigits[b & 15];
    }
    return out;
}

std::string csp_hash_source(std::string_view script_text) {
    // The whole script text is hashed, so any change to it, even whitespace, changes the source
    // value.
    return "'sha256-" + base64_encode(sha256(script_text)) + "'";
}

}  // namespace velmo
