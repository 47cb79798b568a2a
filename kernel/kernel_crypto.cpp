// The console's cipher library on the host, on contexts kept in guest memory.
#include "kernel/kernel_crypto.h"

#include <cstring>
#include <vector>

#include "kernel/kernel_bridge.h"

uint32_t g_xc_hook[kXcHookCount] = {};

namespace {

inline uint32_t rd32(const uint8_t* p) {
  uint32_t v;
  memcpy(&v, p, 4);
  return v;
}
inline void wr32(uint8_t* p, uint32_t v) { memcpy(p, &v, 4); }
inline uint32_t rol(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// ---- SHA-1 ------------------------------------------------------------------------------------

constexpr uint32_t kShaH = 0, kShaCountLo = 20, kShaCountHi = 24, kShaBuf = 28;

void sha_block(uint8_t* ctx, const uint8_t* blk) {
  uint32_t w[80];
  for (int i = 0; i < 16; i++)
    w[i] = uint32_t(blk[4 * i]) << 24 | uint32_t(blk[4 * i + 1]) << 16 | uint32_t(blk[4 * i + 2]) << 8 | blk[4 * i + 3];
  for (int i = 16; i < 80; i++) w[i] = rol(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
  uint32_t h[5];
  for (int i = 0; i < 5; i++) h[i] = rd32(ctx + kShaH + 4 * i);
  uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
  for (int i = 0; i < 80; i++) {
    uint32_t f, k;
    if (i < 20) f = (b & c) | (~b & d), k = 0x5A827999;
    else if (i < 40) f = b ^ c ^ d, k = 0x6ED9EBA1;
    else if (i < 60) f = (b & c) | (b & d) | (c & d), k = 0x8F1BBCDC;
    else f = b ^ c ^ d, k = 0xCA62C1D6;
    uint32_t t = rol(a, 5) + f + e + k + w[i];
    e = d, d = c, c = rol(b, 30), b = a, a = t;
  }
  h[0] += a, h[1] += b, h[2] += c, h[3] += d, h[4] += e;
  for (int i = 0; i < 5; i++) wr32(ctx + kShaH + 4 * i, h[i]);
}

void sha_update(uint8_t* ctx, const uint8_t* in, uint32_t len) {
  uint32_t lo = rd32(ctx + kShaCountLo);
  uint32_t fill = (lo >> 3) & 63;
  uint32_t nlo = lo + (len << 3);
  uint32_t hi = rd32(ctx + kShaCountHi) + (len >> 29) + (nlo < lo ? 1 : 0);
  wr32(ctx + kShaCountLo, nlo);
  wr32(ctx + kShaCountHi, hi);
  while (len) {
    uint32_t n = 64 - fill < len ? 64 - fill : len;
    memcpy(ctx + kShaBuf + fill, in, n);
    fill += n, in += n, len -= n;
    if (fill == 64) {
      sha_block(ctx, ctx + kShaBuf);
      fill = 0;
    }
  }
}

void sha_final(uint8_t* ctx, uint8_t* digest) {
  uint32_t lo = rd32(ctx + kShaCountLo), hi = rd32(ctx + kShaCountHi);
  uint8_t len_be[8];
  for (int i = 0; i < 4; i++) len_be[i] = uint8_t(hi >> (24 - 8 * i)), len_be[4 + i] = uint8_t(lo >> (24 - 8 * i));
  static const uint8_t pad[64] = {0x80};
  uint32_t fill = (lo >> 3) & 63;
  sha_update(ctx, pad, fill < 56 ? 56 - fill : 120 - fill);
  sha_update(ctx, len_be, 8);
  for (int i = 0; i < 5; i++) {
    uint32_t h = rd32(ctx + kShaH + 4 * i);
    digest[4 * i] = uint8_t(h >> 24), digest[4 * i + 1] = uint8_t(h >> 16);
    digest[4 * i + 2] = uint8_t(h >> 8), digest[4 * i + 3] = uint8_t(h);
  }
}

// ---- DES ----------------------------------------------------------------------------------------

const uint8_t kIP[64] = {58, 50, 42, 34, 26, 18, 10, 2, 60, 52, 44, 36, 28, 20, 12, 4,
                         62, 54, 46, 38, 30, 22, 14, 6, 64, 56, 48, 40, 32, 24, 16, 8,
                         57, 49, 41, 33, 25, 17, 9,  1, 59, 51, 43, 35, 27, 19, 11, 3,
                         61, 53, 45, 37, 29, 21, 13, 5, 63, 55, 47, 39, 31, 23, 15, 7};
const uint8_t kFP[64] = {40, 8, 48, 16, 56, 24, 64, 32, 39, 7, 47, 15, 55, 23, 63, 31,
                         38, 6, 46, 14, 54, 22, 62, 30, 37, 5, 45, 13, 53, 21, 61, 29,
                         36, 4, 44, 12, 52, 20, 60, 28, 35, 3, 43, 11, 51, 19, 59, 27,
                         34, 2, 42, 10, 50, 18, 58, 26, 33, 1, 41, 9,  49, 17, 57, 25};
const uint8_t kE[48] = {32, 1,  2,  3,  4,  5,  4,  5,  6,  7,  8,  9,  8,  9,  10, 11,
                        12, 13, 12, 13, 14, 15, 16, 17, 16, 17, 18, 19, 20, 21, 20, 21,
                        22, 23, 24, 25, 24, 25, 26, 27, 28, 29, 28, 29, 30, 31, 32, 1};
const uint8_t kP[32] = {16, 7, 20, 21, 29, 12, 28, 17, 1,  15, 23, 26, 5,  18, 31, 10,
                        2,  8, 24, 14, 32, 27, 3,  9,  19, 13, 30, 6,  22, 11, 4,  25};
const uint8_t kPC1[56] = {57, 49, 41, 33, 25, 17, 9,  1,  58, 50, 42, 34, 26, 18, 10, 2,  59, 51, 43,
                          35, 27, 19, 11, 3,  60, 52, 44, 36, 63, 55, 47, 39, 31, 23, 15, 7,  62, 54,
                          46, 38, 30, 22, 14, 6,  61, 53, 45, 37, 29, 21, 13, 5,  28, 20, 12, 4};
const uint8_t kPC2[48] = {14, 17, 11, 24, 1,  5,  3,  28, 15, 6,  21, 10, 23, 19, 12, 4,
                          26, 8,  16, 7,  27, 20, 13, 2,  41, 52, 31, 37, 47, 55, 30, 40,
                          51, 45, 33, 48, 44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32};
const uint8_t kShifts[16] = {1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};
const uint8_t kS[8][64] = {
    {14, 4,  13, 1, 2,  15, 11, 8,  3,  10, 6,  12, 5,  9,  0, 7,  0, 15, 7,  4,  14, 2,
     13, 1,  10, 6, 12, 11, 9,  5,  3,  8,  4,  1,  14, 8,  13, 6, 2,  11, 15, 12, 9,  7,
     3,  10, 5,  0, 15, 12, 8,  2,  4,  9,  1,  7,  5,  11, 3,  14, 10, 0,  6,  13},
    {15, 1,  8,  14, 6,  11, 3, 4,  9,  7,  2,  13, 12, 0, 5,  10, 3,  13, 4,  7,  15, 2,
     8,  14, 12, 0,  1,  10, 6, 9,  11, 5,  0,  14, 7,  11, 10, 4, 13, 1,  5,  8,  12, 6,
     9,  3,  2,  15, 13, 8,  10, 1, 3,  15, 4,  2,  11, 6,  7,  12, 0,  5, 14, 9},
    {10, 0,  9,  14, 6,  3,  15, 5,  1,  13, 12, 7,  11, 4,  2,  8, 13, 7,  0,  9,  3,  4,
     6,  10, 2,  8,  5,  14, 12, 11, 15, 1,  13, 6,  4,  9,  8,  15, 3, 0,  11, 1,  2,  12,
     5,  10, 14, 7,  1,  10, 13, 0,  6,  9,  8,  7,  4,  15, 14, 3,  11, 5,  2,  12},
    {7,  13, 14, 3,  0,  6,  9,  10, 1,  2,  8, 5,  11, 12, 4,  15, 13, 8, 11, 5,  6,  15,
     0,  3,  4,  7,  2,  12, 1,  10, 14, 9,  10, 6, 9,  0,  12, 11, 7, 13, 15, 1,  3,  14,
     5,  2,  8,  4,  3,  15, 0,  6,  10, 1,  13, 8, 9,  4,  5,  11, 12, 7, 2,  14},
    {2,  12, 4,  1,  7,  10, 11, 6, 8,  5,  3,  15, 13, 0,  14, 9,  14, 11, 2,  12, 4,  7,
     13, 1,  5,  0,  15, 10, 3,  9, 8,  6,  4,  2,  1,  11, 10, 13, 7,  8,  15, 9,  12, 5,
     6,  3,  0,  14, 11, 8,  12, 7, 1,  14, 2,  13, 6,  15, 0,  9,  10, 4,  5,  3},
    {12, 1,  10, 15, 9, 2,  6,  8,  0,  13, 3,  4,  14, 7,  5, 11, 10, 15, 4,  2,  7,  12,
     9,  5,  6,  1,  13, 14, 0, 11, 3,  8,  9,  14, 15, 5,  2, 8,  12, 3,  7,  0,  4,  10,
     1,  13, 11, 6,  4,  3,  2, 12, 9,  5,  15, 10, 11, 14, 1, 7,  6,  0,  8,  13},
    {4,  11, 2,  14, 15, 0,  8, 13, 3,  12, 9,  7,  5,  10, 6,  1, 13, 0,  11, 7,  4,  9,
     1,  10, 14, 3,  5,  12, 2, 15, 8,  6,  1,  4,  11, 13, 12, 3, 7,  14, 10, 15, 6,  8,
     0,  5,  9,  2,  6,  11, 13, 8, 1,  4,  10, 7,  9,  5,  0,  15, 14, 2,  3,  12},
    {13, 2,  8,  4,  6,  15, 11, 1,  10, 9,  3, 14, 5,  0,  12, 7,  1,  15, 13, 8,  10, 3,
     7,  4,  12, 5,  6,  11, 0,  14, 9,  2,  7, 11, 4,  1,  9,  12, 14, 2,  0,  6,  10, 13,
     15, 3,  5,  8,  2,  1,  14, 7,  4,  10, 8, 13, 15, 12, 9,  0,  3,  5,  6,  11}};

uint64_t permute(uint64_t in, int in_bits, const uint8_t* table, int n) {
  uint64_t out = 0;
  for (int k = 0; k < n; k++) out = (out << 1) | ((in >> (in_bits - table[k])) & 1);
  return out;
}
uint64_t load_be64(const uint8_t* p) {
  uint64_t v = 0;
  for (int i = 0; i < 8; i++) v = (v << 8) | p[i];
  return v;
}
void store_be64(uint8_t* p, uint64_t v) {
  for (int i = 7; i >= 0; i--) p[i] = uint8_t(v), v >>= 8;
}

void des_key_schedule(uint8_t* table, const uint8_t* key) {
  uint64_t cd = permute(load_be64(key), 64, kPC1, 56);
  uint32_t c = uint32_t(cd >> 28) & 0x0FFFFFFF, d = uint32_t(cd) & 0x0FFFFFFF;
  for (int r = 0; r < 16; r++) {
    for (int s = 0; s < kShifts[r]; s++) {
      c = ((c << 1) | (c >> 27)) & 0x0FFFFFFF;
      d = ((d << 1) | (d >> 27)) & 0x0FFFFFFF;
    }
    uint64_t k = permute((uint64_t(c) << 28) | d, 56, kPC2, 48);
    memcpy(table + 8 * r, &k, 8);
  }
}

uint32_t des_f(uint32_t r, uint64_t k) {
  uint64_t e = permute(r, 32, kE, 48) ^ k;
  uint32_t s = 0;
  for (int j = 0; j < 8; j++) {
    uint32_t six = uint32_t(e >> (42 - 6 * j)) & 0x3F;
    uint32_t row = ((six & 0x20) >> 4) | (six & 1), col = (six >> 1) & 0xF;
    s = (s << 4) | kS[j][row * 16 + col];
  }
  return uint32_t(permute(s, 32, kP, 32));
}

uint64_t des_block(uint64_t in, const uint8_t* table, bool encrypt) {
  uint64_t x = permute(in, 64, kIP, 64);
  uint32_t l = uint32_t(x >> 32), r = uint32_t(x);
  for (int i = 0; i < 16; i++) {
    uint64_t k;
    memcpy(&k, table + 8 * (encrypt ? i : 15 - i), 8);
    uint32_t nr = l ^ des_f(r, k);
    l = r, r = nr;
  }
  return permute((uint64_t(r) << 32) | l, 64, kFP, 64);
}

uint64_t cipher_block(uint32_t cipher, uint64_t in, const uint8_t* table, bool encrypt) {
  if (cipher == 0) return des_block(in, table, encrypt);
  if (encrypt) return des_block(des_block(des_block(in, table, true), table + 128, false), table + 256, true);
  return des_block(des_block(des_block(in, table + 256, false), table + 128, true), table, false);
}

// ---- big numbers (little-endian 32-bit words) -------------------------------------------------------

using Num = std::vector<uint32_t>;

bool is_zero(const uint32_t* a, uint32_t n) {
  for (uint32_t i = 0; i < n; i++)
    if (a[i]) return false;
  return true;
}
// -1, 0, 1 comparing from the top word.
int cmp(const uint32_t* a, const uint32_t* b, uint32_t n) {
  for (uint32_t i = n; i-- > 0;)
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  return 0;
}
void sub_in(uint32_t* a, const uint32_t* b, uint32_t n) {
  uint64_t borrow = 0;
  for (uint32_t i = 0; i < n; i++) {
    uint64_t d = uint64_t(a[i]) - b[i] - borrow;
    a[i] = uint32_t(d);
    borrow = (d >> 32) & 1;
  }
}
// a = 2a + bit; returns the bit shifted out of the top.
uint32_t shl1_in(uint32_t* a, uint32_t n, uint32_t bit) {
  uint32_t carry = bit;
  for (uint32_t i = 0; i < n; i++) {
    uint32_t out = a[i] >> 31;
    a[i] = (a[i] << 1) | carry;
    carry = out;
  }
  return carry;
}
uint32_t add_in(uint32_t* a, const uint32_t* b, uint32_t n) {
  uint64_t carry = 0;
  for (uint32_t i = 0; i < n; i++) {
    uint64_t s = uint64_t(a[i]) + b[i] + carry;
    a[i] = uint32_t(s);
    carry = s >> 32;
  }
  return uint32_t(carry);
}
// r = a * b mod m, bit-serially (double, conditionally subtract; add, conditionally subtract).
// a and b below m.
void mulmod(uint32_t* r, const uint32_t* a, const uint32_t* b, const uint32_t* m, uint32_t n) {
  Num acc(n, 0);
  for (uint32_t i = n; i-- > 0;) {
    for (int bit = 31; bit >= 0; bit--) {
      if (shl1_in(acc.data(), n, 0) || cmp(acc.data(), m, n) >= 0) sub_in(acc.data(), m, n);
      if ((a[i] >> bit) & 1) {
        if (add_in(acc.data(), b, n) || cmp(acc.data(), m, n) >= 0) sub_in(acc.data(), m, n);
      }
    }
  }
  memcpy(r, acc.data(), n * 4);
}
// r = a mod m. The remainder of a by m, found by shifting a's bits in (the same remainder that
// repeated subtraction of m gives, without its unbounded loop).
void reduce(uint32_t* r, const uint32_t* a, const uint32_t* m, uint32_t n) {
  Num acc(n, 0);
  for (uint32_t i = n; i-- > 0;) {
    for (int bit = 31; bit >= 0; bit--) {
      if (shl1_in(acc.data(), n, (a[i] >> bit) & 1) || cmp(acc.data(), m, n) >= 0) sub_in(acc.data(), m, n);
    }
  }
  memcpy(r, acc.data(), n * 4);
}

bool modexp(uint32_t* result, const uint32_t* base, const uint32_t* exponent, const uint32_t* modulus, uint32_t n) {
  if (is_zero(modulus, n)) return false;
  Num b(n), acc(n, 0);
  reduce(b.data(), base, modulus, n);
  acc[0] = 1;
  for (uint32_t i = n; i-- > 0;) {
    for (int bit = 31; bit >= 0; bit--) {
      mulmod(acc.data(), acc.data(), acc.data(), modulus, n);
      if ((exponent[i] >> bit) & 1) mulmod(acc.data(), acc.data(), b.data(), modulus, n);
    }
  }
  memcpy(result, acc.data(), n * 4);
  return true;
}

Num load_words(const uint8_t* p, uint32_t n) {
  Num v(n);
  memcpy(v.data(), p, size_t(n) * 4);
  return v;
}

// Working size of a key in 64-bit words; false when above 256.
bool key_words64(const uint8_t* key, uint32_t* w) {
  uint32_t bits = rd32(key + 8);
  uint32_t v = bits / 64 + 2;
  if ((bits & 0x3E) == 0) v--;
  *w = v;
  return v <= 256;
}

}  // namespace

// ---- host operations --------------------------------------------------------------------------

void xbox_XcSHAInit(uint8_t* ctx) {
  if (!ctx) return;
  static const uint32_t h0[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
  for (int i = 0; i < 5; i++) wr32(ctx + kShaH + 4 * i, h0[i]);
  wr32(ctx + kShaCountLo, 0);
  wr32(ctx + kShaCountHi, 0);
  memset(ctx + kShaBuf, 0, 64);
}

void xbox_XcSHAUpdate(uint8_t* ctx, const uint8_t* input, uint32_t length) {
  if (!ctx || !input || !length) return;
  sha_update(ctx, input, length);
}

void xbox_XcSHAFinal(uint8_t* ctx, uint8_t* digest) {
  if (!ctx || !digest) return;
  sha_final(ctx, digest);
}

void xbox_XcRC4Key(uint8_t* state, uint32_t key_length, const uint8_t* key) {
  if (!state || !key || !key_length) return;
  for (int i = 0; i < 256; i++) state[i] = uint8_t(i);
  uint8_t j = 0;
  for (int i = 0; i < 256; i++) {
    j = uint8_t(j + state[i] + key[i % key_length]);
    uint8_t t = state[i];
    state[i] = state[j], state[j] = t;
  }
  state[256] = 0;
  state[257] = 0;
}

void xbox_XcRC4Crypt(uint8_t* state, uint32_t length, uint8_t* data) {
  if (!state || !data) return;
  uint8_t i = state[256], j = state[257];
  for (uint32_t n = 0; n < length; n++) {
    i = uint8_t(i + 1);
    j = uint8_t(j + state[i]);
    uint8_t t = state[i];
    state[i] = state[j], state[j] = t;
    data[n] ^= state[uint8_t(state[i] + state[j])];
  }
  state[256] = i;
  state[257] = j;
}

void xbox_XcHMAC(const uint8_t* key, uint32_t key_length, const uint8_t* in1, uint32_t len1, const uint8_t* in2,
                 uint32_t len2, uint8_t* digest) {
  if (!key || !digest) return;
  uint8_t ctx[92], kblock[64] = {}, pad[64], inner[20];
  if (key_length > 64) {
    xbox_XcSHAInit(ctx);
    sha_update(ctx, key, key_length);
    sha_final(ctx, kblock);
  } else {
    memcpy(kblock, key, key_length);
  }
  for (int i = 0; i < 64; i++) pad[i] = kblock[i] ^ 0x36;
  xbox_XcSHAInit(ctx);
  sha_update(ctx, pad, 64);
  if (in1 && len1) sha_update(ctx, in1, len1);
  if (in2 && len2) sha_update(ctx, in2, len2);
  sha_final(ctx, inner);
  for (int i = 0; i < 64; i++) pad[i] = kblock[i] ^ 0x5C;
  xbox_XcSHAInit(ctx);
  sha_update(ctx, pad, 64);
  sha_update(ctx, inner, 20);
  sha_final(ctx, digest);
  volatile uint8_t* wipe[3] = {kblock, pad, inner};
  const size_t sizes[3] = {sizeof kblock, sizeof pad, sizeof inner};
  for (int k = 0; k < 3; k++)
    for (size_t i = 0; i < sizes[k]; i++) wipe[k][i] = 0;
}

uint32_t xbox_XcModExp(uint32_t* result, const uint32_t* base, const uint32_t* exponent, const uint32_t* modulus,
                       uint32_t words) {
  if (!result || !base || !exponent || !modulus || words < 1 || words > 512) return 0;
  Num b(base, base + words), e(exponent, exponent + words), m(modulus, modulus + words), r(words);
  if (!modexp(r.data(), b.data(), e.data(), m.data(), words)) return 0;
  memcpy(result, r.data(), size_t(words) * 4);
  return 1;
}

uint32_t xbox_XcPKEncPublic(const uint8_t* pub, const uint8_t* input, uint8_t* output) {
  if (!pub || !input || !output || rd32(pub) != kXcRsa1) return 0;
  uint32_t w;
  if (!key_words64(pub, &w)) return 0;
  uint32_t n = 2 * w;
  uint32_t e = rd32(pub + 16);
  if (e == 1) {
    memmove(output, input, size_t(w) * 8);
    return 1;
  }
  Num m = load_words(pub + 20, n), in = load_words(input, n), ex(n, 0), out(n);
  if (is_zero(m.data(), n) || cmp(in.data(), m.data(), n) >= 0) return 0;
  ex[0] = e;
  if (!modexp(out.data(), in.data(), ex.data(), m.data(), n)) return 0;
  memcpy(output, out.data(), size_t(n) * 4);
  return 1;
}

uint32_t xbox_XcPKDecPrivate(const uint8_t* prv, const uint8_t* input, uint8_t* output) {
  if (!prv || !input || !output || rd32(prv) != kXcRsa2) return 0;
  uint32_t w;
  if (!key_words64(prv, &w)) return 0;
  uint32_t n = 2 * w;
  if (rd32(prv + 16) == 1) {
    memmove(output, input, size_t(w) * 8);
    return 1;
  }
  uint32_t key_len = rd32(prv + 4);
  Num m = load_words(prv + 20, n);
  if (is_zero(m.data(), n)) return 0;
  Num d = load_words(prv + 20 + key_len + 5 * (key_len / 2), n), in = load_words(input, n), out(n);
  if (!modexp(out.data(), in.data(), d.data(), m.data(), n)) return 0;
  memcpy(output, out.data(), size_t(n) * 4);
  return 1;
}

uint32_t xbox_XcPKGetKeyLen(const uint8_t* pub) { return pub ? rd32(pub + 4) : 0; }

uint32_t xbox_XcVerifyPKCS1Signature(const uint8_t* digest, const uint8_t* pub, const uint8_t* sig) {
  if (!digest || !pub || !sig) return 0;
  uint32_t key_len = rd32(pub + 4), bytes = (rd32(pub + 8) + 7) / 8;
  if (key_len > 2048 || key_len < bytes) return 0;
  static thread_local uint8_t in[2048], b[2048];
  memset(in, 0, sizeof in);
  memset(b, 0, sizeof b);
  memcpy(in, sig, bytes);
  if (!xbox_XcPKEncPublic(pub, in, b)) return 0;
  for (int i = 0; i < 20; i++)
    if (b[i] != digest[19 - i]) return 0;
  static const uint8_t kWithNull[15] = {0x14, 0x04, 0x00, 0x05, 0x1A, 0x02, 0x03, 0x0E,
                                        0x2B, 0x05, 0x06, 0x09, 0x30, 0x21, 0x30};
  static const uint8_t kNoNull[13] = {0x14, 0x04, 0x1A, 0x02, 0x03, 0x0E, 0x2B, 0x05, 0x06, 0x07, 0x30, 0x1F, 0x30};
  uint32_t end = 20;
  if (memcmp(b + 20, kWithNull, sizeof kWithNull) == 0) end = 35;
  else if (memcmp(b + 20, kNoNull, sizeof kNoNull) == 0) end = 33;
  uint32_t p = rd32(pub + 12);
  // p of 0 would read the byte below the block.
  if (b[end] != 0 || p > 2047 || p == 0 || b[p] != 0 || b[p - 1] != 1) return 0;
  for (uint32_t i = end + 1; i + 1 < p; i++)
    if (b[i] != 0xFF) return 0;
  return 1;
}

void xbox_XcDESKeyParity(uint8_t* key, uint32_t length) {
  if (!key) return;
  for (uint32_t i = 0; i < length; i++) {
    uint8_t v = key[i], ones = 0;
    for (int b = 0; b < 8; b++) ones ^= (v >> b) & 1;
    if (!ones) key[i] = v ^ 1;
  }
}

void xbox_XcKeyTable(uint32_t cipher, uint8_t* table, const uint8_t* key) {
  if (!table || !key) return;
  des_key_schedule(table, key);
  if (cipher != 0) {
    des_key_schedule(table + 128, key + 8);
    des_key_schedule(table + 256, key + 16);
  }
}

void xbox_XcBlockCrypt(uint32_t cipher, uint8_t* output, const uint8_t* input, const uint8_t* table,
                       uint32_t operation) {
  if (!output || !input || !table) return;
  store_be64(output, cipher_block(cipher, load_be64(input), table, operation == 1));
}

void xbox_XcBlockCryptCBC(uint32_t cipher, uint32_t length, uint8_t* output, const uint8_t* input,
                          const uint8_t* table, uint32_t operation, uint8_t* feedback) {
  if (!output || !input || !table || !feedback) return;
  uint64_t fb = load_be64(feedback);
  bool enc = operation == 1;
  // Whole blocks only; a trailing partial block is left alone.
  for (uint32_t off = 0; off + 8 <= length; off += 8) {
    uint64_t in = load_be64(input + off);
    if (enc) {
      fb = cipher_block(cipher, in ^ fb, table, true);
      store_be64(output + off, fb);
    } else {
      store_be64(output + off, cipher_block(cipher, in, table, false) ^ fb);
      fb = in;
    }
  }
  store_be64(feedback, fb);
}

uint32_t xbox_XcCryptService(uint32_t, const void*) { return 0; }
void xbox_XcUpdateCrypto(const void*, void*) {}

// ---- guest adapters -------------------------------------------------------------------------------

namespace {

inline uint8_t* gp(uint32_t a) { return a ? gx::hp(a) : nullptr; }

// Calls the title's replacement for the slot with the export's own arguments, when there is one.
bool call_replacement(XcHookSlot slot, uint32_t argc) {
  uint32_t target = g_xc_hook[slot];
  if (!target) return false;
  uint32_t args[8];
  for (uint32_t i = 0; i < argc; i++) args[i] = karg(i);
  kret(bridge_call_guest(target, argc, args));
  return true;
}

}  // namespace

KERNEL_BRIDGE(hooked_XcSHAInit) {
  if (call_replacement(kXcSHAInit, 1)) return;
  xbox_XcSHAInit(gp(karg(0)));
  kret(0);
}
KERNEL_BRIDGE(hooked_XcSHAUpdate) {
  if (call_replacement(kXcSHAUpdate, 3)) return;
  xbox_XcSHAUpdate(gp(karg(0)), gp(karg(1)), karg(2));
  kret(0);
}
KERNEL_BRIDGE(hooked_XcSHAFinal) {
  if (call_replacement(kXcSHAFinal, 2)) return;
  xbox_XcSHAFinal(gp(karg(0)), gp(karg(1)));
  kret(0);
}
KERNEL_BRIDGE(hooked_XcRC4Key) {
  if (call_replacement(kXcRC4Key, 3)) return;
  xbox_XcRC4Key(gp(karg(0)), karg(1), gp(karg(2)));
  kret(0);
}
KERNEL_BRIDGE(hooked_XcRC4Crypt) {
  if (call_replacement(kXcRC4Crypt, 3)) return;
  xbox_XcRC4Crypt(gp(karg(0)), karg(1), gp(karg(2)));
  kret(0);
}
KERNEL_BRIDGE(hooked_XcHMAC) {
  if (call_replacement(kXcHMAC, 7)) return;
  xbox_XcHMAC(gp(karg(0)), karg(1), gp(karg(2)), karg(3), gp(karg(4)), karg(5), gp(karg(6)));
  kret(0);
}
KERNEL_BRIDGE(hooked_XcPKEncPublic) {
  if (call_replacement(kXcPKEncPublic, 3)) return;
  kret(xbox_XcPKEncPublic(gp(karg(0)), gp(karg(1)), gp(karg(2))));
}
KERNEL_BRIDGE(hooked_XcPKDecPrivate) {
  if (call_replacement(kXcPKDecPrivate, 3)) return;
  kret(xbox_XcPKDecPrivate(gp(karg(0)), gp(karg(1)), gp(karg(2))));
}
KERNEL_BRIDGE(hooked_XcPKGetKeyLen) {
  if (call_replacement(kXcPKGetKeyLen, 1)) return;
  kret(xbox_XcPKGetKeyLen(gp(karg(0))));
}
KERNEL_BRIDGE(hooked_XcVerifyPKCS1Signature) {
  if (call_replacement(kXcVerifyPKCS1Signature, 3)) return;
  uint32_t key = karg(1);
  // A key that is not a public-key blob is accepted without any computation; the title's
  // platform library may depend on this answer, so it is kept.
  if (!key || gx::ld<uint32_t>(key) != kXcRsa1) {
    kret(1);
    return;
  }
  kret(xbox_XcVerifyPKCS1Signature(gp(karg(0)), gp(key), gp(karg(2))) & 0xFF);
}
KERNEL_BRIDGE(hooked_XcModExp) {
  if (call_replacement(kXcModExp, 5)) return;
  kret(xbox_XcModExp(reinterpret_cast<uint32_t*>(gp(karg(0))), reinterpret_cast<const uint32_t*>(gp(karg(1))),
                     reinterpret_cast<const uint32_t*>(gp(karg(2))), reinterpret_cast<const uint32_t*>(gp(karg(3))),
                     karg(4)));
}
KERNEL_BRIDGE(hooked_XcDESKeyParity) {
  if (call_replacement(kXcDESKeyParity, 2)) return;
  xbox_XcDESKeyParity(gp(karg(0)), karg(1));
  kret(0);
}
KERNEL_BRIDGE(hooked_XcKeyTable) {
  if (call_replacement(kXcKeyTable, 3)) return;
  xbox_XcKeyTable(karg(0), gp(karg(1)), gp(karg(2)));
  kret(0);
}
KERNEL_BRIDGE(hooked_XcBlockCrypt) {
  if (call_replacement(kXcBlockCrypt, 5)) return;
  xbox_XcBlockCrypt(karg(0), gp(karg(1)), gp(karg(2)), gp(karg(3)), karg(4));
  kret(0);
}
KERNEL_BRIDGE(hooked_XcBlockCryptCBC) {
  if (call_replacement(kXcBlockCryptCBC, 7)) return;
  xbox_XcBlockCryptCBC(karg(0), karg(1), gp(karg(2)), gp(karg(3)), gp(karg(4)), karg(5), gp(karg(6)));
  kret(0);
}
KERNEL_BRIDGE(hooked_XcCryptService) {
  if (call_replacement(kXcCryptService, 2)) return;
  kret(0);
}
KERNEL_BRIDGE(XcUpdateCrypto) {
  uint32_t new_table = karg(0), old_table = karg(1);
  if (new_table) {
    for (uint32_t i = 0; i < kXcHookCount; i++) {
      uint32_t v = gx::ld<uint32_t>(new_table + 4 * i);
      if (v) g_xc_hook[i] = v;
    }
  }
  if (old_table) gx::fill(old_table, 0, 4 * kXcHookCount);
  kret(0);
}
