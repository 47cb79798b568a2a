// The cipher library: published test vectors, the console's context layouts, key blobs and the
// title replacement table.
#include <cstring>
#include <string>
#include <vector>

#include "guest/testing.h"
#include "kcall_fixture.h"
#include "kernel/kernel_bridge.h"
#include "kernel/kernel_crypto.h"

using namespace gx;

extern "C" {
void bridge_hooked_XcSHAInit();
void bridge_hooked_XcSHAUpdate();
void bridge_hooked_XcSHAFinal();
void bridge_hooked_XcVerifyPKCS1Signature();
void bridge_hooked_XcModExp();
void bridge_XcUpdateCrypto();
}

namespace {

std::vector<uint8_t> hex(const char* s) {
  std::vector<uint8_t> out;
  for (size_t i = 0; s[i] && s[i + 1]; i += 2) out.push_back(uint8_t(std::stoul(std::string(s + i, 2), nullptr, 16)));
  return out;
}
std::string tohex(const uint8_t* p, size_t n) {
  static const char* d = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; i++) s += d[p[i] >> 4], s += d[p[i] & 15];
  return s;
}
std::string sha1_hex(const std::string& msg, size_t chunk) {
  uint8_t ctx[92], dig[20];
  xbox_XcSHAInit(ctx);
  for (size_t off = 0; off < msg.size(); off += chunk)
    xbox_XcSHAUpdate(ctx, reinterpret_cast<const uint8_t*>(msg.data()) + off,
                     uint32_t(std::min(chunk, msg.size() - off)));
  xbox_XcSHAFinal(ctx, dig);
  return tohex(dig, 20);
}

using kx_test::kcall;

}  // namespace

TEST(Crypto, Sha1Fips180Vectors) {
  struct {
    std::string msg;
    const char* digest;
  } cases[] = {
      {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
      {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
  };
  for (auto& c : cases) {
    for (size_t chunk : {size_t(1), size_t(7), size_t(64), size_t(1000000)}) {
      if (chunk == 1 && c.msg.size() > 1000) continue;
      EXPECT_EQ(sha1_hex(c.msg, chunk), c.digest) << c.msg.size() << " bytes in chunks of " << chunk;
    }
  }
}

TEST(Crypto, Sha1ContextLayoutAndNulls) {
  uint8_t ctx[92];
  xbox_XcSHAInit(ctx);
  uint32_t h0, lo, hi;
  memcpy(&h0, ctx, 4);
  EXPECT_EQ(h0, 0x67452301u);
  xbox_XcSHAUpdate(ctx, reinterpret_cast<const uint8_t*>("abcde"), 5);
  xbox_XcSHAUpdate(ctx, nullptr, 5);  // ignored
  memcpy(&lo, ctx + 20, 4);
  memcpy(&hi, ctx + 24, 4);
  EXPECT_EQ(lo, 40u);
  EXPECT_EQ(hi, 0u);
  EXPECT_EQ(memcmp(ctx + 28, "abcde", 5), 0);
  xbox_XcSHAFinal(ctx, nullptr);  // does nothing
  memcpy(&lo, ctx + 20, 4);
  EXPECT_EQ(lo, 40u);
}

TEST(Crypto, HmacRfc2202Vectors) {
  struct {
    std::vector<uint8_t> key;
    std::string data;
    const char* mac;
  } cases[] = {
      {std::vector<uint8_t>(20, 0x0b), "Hi There", "b617318655057264e28bc0b6fb378c8ef146be00"},
      {{'J', 'e', 'f', 'e'}, "what do ya want for nothing?", "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
      {std::vector<uint8_t>(80, 0xaa), "Test Using Larger Than Block-Size Key - Hash Key First",
       "aa4ae5e15272d00e95705637ce8a3b55ed402112"},
  };
  for (auto& c : cases) {
    uint8_t mac[20];
    const uint8_t* d = reinterpret_cast<const uint8_t*>(c.data.data());
    uint32_t half = uint32_t(c.data.size() / 2);
    xbox_XcHMAC(c.key.data(), uint32_t(c.key.size()), d, half, d + half, uint32_t(c.data.size() - half), mac);
    EXPECT_EQ(tohex(mac, 20), c.mac);
    xbox_XcHMAC(c.key.data(), uint32_t(c.key.size()), d, uint32_t(c.data.size()), nullptr, 0, mac);
    EXPECT_EQ(tohex(mac, 20), c.mac);
  }
  // A key above 64 bytes is replaced by its digest.
  std::vector<uint8_t> key(100);
  for (int i = 0; i < 100; i++) key[i] = uint8_t(i * 7 + 1);
  uint8_t kd[20], ctx[92], a[20], b[20];
  xbox_XcSHAInit(ctx);
  xbox_XcSHAUpdate(ctx, key.data(), 100);
  xbox_XcSHAFinal(ctx, kd);
  xbox_XcHMAC(key.data(), 100, reinterpret_cast<const uint8_t*>("msg"), 3, nullptr, 0, a);
  xbox_XcHMAC(kd, 20, reinterpret_cast<const uint8_t*>("msg"), 3, nullptr, 0, b);
  EXPECT_EQ(tohex(a, 20), tohex(b, 20));
}

TEST(Crypto, Rc4VectorAndRoundTrip) {
  uint8_t state[258];
  uint8_t data[] = {'P', 'l', 'a', 'i', 'n', 't', 'e', 'x', 't'};
  xbox_XcRC4Key(state, 3, reinterpret_cast<const uint8_t*>("Key"));
  EXPECT_EQ(state[256], 0);
  xbox_XcRC4Crypt(state, sizeof data, data);
  EXPECT_EQ(tohex(data, sizeof data), "bbf316e8d940af0ad3");
  xbox_XcRC4Key(state, 3, reinterpret_cast<const uint8_t*>("Key"));
  xbox_XcRC4Crypt(state, sizeof data, data);
  EXPECT_EQ(memcmp(data, "Plaintext", 9), 0);
}

TEST(Crypto, DesAndTripleDesVectors) {
  uint8_t table[384], out[8], back[8];
  auto key = hex("133457799BBCDFF1"), pt = hex("0123456789ABCDEF");
  xbox_XcKeyTable(0, table, key.data());
  xbox_XcBlockCrypt(0, out, pt.data(), table, 1);
  EXPECT_EQ(tohex(out, 8), "85e813540f0ab405");
  xbox_XcBlockCrypt(0, back, out, table, 0);
  EXPECT_EQ(tohex(back, 8), "0123456789abcdef");

  // Triple DES (EDE), three independent keys.
  auto k3 = hex("0123456789ABCDEF23456789ABCDEF01456789ABCDEF0123");
  const char* text = "The qufck brown fox jump";
  const char* want[3] = {"a826fd8ce53b855f", "cce21c8112256fe6", "68d5c05dd9b6b900"};
  xbox_XcKeyTable(1, table, k3.data());
  for (int b = 0; b < 3; b++) {
    xbox_XcBlockCrypt(1, out, reinterpret_cast<const uint8_t*>(text) + 8 * b, table, 1);
    EXPECT_EQ(tohex(out, 8), want[b]);
    xbox_XcBlockCrypt(1, back, out, table, 2);
    EXPECT_EQ(memcmp(back, text + 8 * b, 8), 0);
  }
}

TEST(Crypto, DesKeyParity) {
  uint8_t k[] = {0x00, 0x01, 0x03, 0xFE, 0x80};
  xbox_XcDESKeyParity(k, sizeof k);
  EXPECT_EQ(tohex(k, sizeof k), "010102fe80");
}

TEST(Crypto, CbcChainsThroughFeedback) {
  uint8_t table[128], in[24], out[24], fb[8] = {}, back[24];
  auto key = hex("133457799BBCDFF1");
  for (int i = 0; i < 24; i++) in[i] = uint8_t(i * 11);
  xbox_XcKeyTable(0, table, key.data());
  xbox_XcBlockCryptCBC(0, 24, out, in, table, 1, fb);
  EXPECT_EQ(memcmp(fb, out + 16, 8), 0);
  // Each block is the ECB encryption of the block XOR the previous output.
  uint8_t prev[8] = {}, x[8], e[8];
  for (int b = 0; b < 3; b++) {
    for (int i = 0; i < 8; i++) x[i] = in[8 * b + i] ^ prev[i];
    xbox_XcBlockCrypt(0, e, x, table, 1);
    EXPECT_EQ(memcmp(e, out + 8 * b, 8), 0) << b;
    memcpy(prev, e, 8);
  }
  // Two calls chain like one; decryption restores the text.
  uint8_t out2[24], fb2[8] = {};
  xbox_XcBlockCryptCBC(0, 8, out2, in, table, 1, fb2);
  xbox_XcBlockCryptCBC(0, 16, out2 + 8, in + 8, table, 1, fb2);
  EXPECT_EQ(memcmp(out, out2, 24), 0);
  uint8_t dfb[8] = {};
  xbox_XcBlockCryptCBC(0, 24, back, out, table, 0, dfb);
  EXPECT_EQ(memcmp(back, in, 24), 0);
  EXPECT_EQ(memcmp(dfb, out + 16, 8), 0);
}

TEST(Crypto, ModExpCases) {
  uint32_t r[2] = {0xDEAD, 0xDEAD};
  uint32_t base[2] = {4, 0}, exp[2] = {13, 0}, mod[2] = {497, 0}, zero[2] = {0, 0};
  EXPECT_EQ(xbox_XcModExp(r, base, exp, mod, 2), 1u);
  EXPECT_EQ(r[0], 445u);
  EXPECT_EQ(r[1], 0u);
  EXPECT_EQ(xbox_XcModExp(r, base, zero, mod, 2), 1u);
  EXPECT_EQ(r[0], 1u);
  EXPECT_EQ(xbox_XcModExp(r, base, exp, zero, 2), 0u);
  EXPECT_EQ(xbox_XcModExp(r, base, exp, mod, 0), 0u);
  std::vector<uint32_t> big(513, 1);
  EXPECT_EQ(xbox_XcModExp(big.data(), big.data(), big.data(), big.data(), 513), 0u);
  // A base far above the modulus: (2^64 - 1) mod 7 = 1, squared stays 1.
  uint32_t b2[2] = {0xFFFFFFFF, 0xFFFFFFFF}, e2[2] = {2, 0}, m2[2] = {7, 0};
  EXPECT_EQ(xbox_XcModExp(r, b2, e2, m2, 2), 1u);
  EXPECT_EQ(r[0], 1u);
  // Multi-word modulus: 3^(2^32 + 1) mod (2^61 - 1) computed independently: 3^(2^32+1) = 3 * (3^(2^32)).
  uint64_t m61 = (1ull << 61) - 1, acc = 3;
  for (int i = 0; i < 32; i++) acc = uint64_t((unsigned __int128)acc * acc % m61);
  uint64_t want = uint64_t((unsigned __int128)acc * 3 % m61);
  uint32_t b3[2] = {3, 0}, e3[2] = {1, 1}, m3[2] = {uint32_t(m61), uint32_t(m61 >> 32)};
  EXPECT_EQ(xbox_XcModExp(r, b3, e3, m3, 2), 1u);
  EXPECT_EQ(r[0] | (uint64_t(r[1]) << 32), want);
}

namespace {
// A 512-bit key pair and a PKCS #1 v1.5 SHA-1 signature made with an independent tool.
const uint8_t kN[72] = {0x7D,0xC4,0x11,0xD3,0x2A,0x6A,0x08,0x00,0x00,0x00,0x00,0x00,0x00,0x00,0x00,0x00,0x00,0x00,0x00,0x00,0x00,0x00,0x00,0x00,0x00,0x00,0x00,0x00,0x00,0x00,0x00,0x60,0x57,0xD1,0x8A,0x06,0x00,0x00,0x00,0x00,0x00,0x00,0x00,0x00,0x00,0x00,0x00,0x00,0x00,0x00,0x00,0x00,0x00,0x00,0x00,0x00,0x00,0x00,0x00,0x00,0x00,0x00,0x00,0xA8,0x00,0x00,0x00,0x00,0x00,0x00,0x00,0x00};
const uint8_t kD[72] = {0xFD,0x41,0x85,0xF0,0xBB,0x7E,0xEE,0xC6,0x17,0x39,0xE8,0xC6,0x17,0x39,0xE8,0xC6,0x17,0x39,0xE8,0xC6,0x17,0x39,0xE8,0xC6,0x17,0x39,0xE8,0xC6,0x17,0x39,0xE8,0x86,0x99,0x04,0x19,0x5A,0xC7,0xAA,0x38,0x55,0xC7,0xAA,0x38,0x55,0xC7,0xAA,0x38,0x55,0xC7,0xAA,0x38,0x55,0xC7,0xAA,0x38,0x55,0xC7,0xAA,0x38,0x55,0xC7,0xAA,0x38,0x7D,0x00,0x00,0x00,0x00,0x00,0x00,0x00,0x00};
const uint8_t kSig[72] = {0x27,0xD2,0x4E,0x0E,0xCC,0x44,0xEA,0x34,0xFC,0x48,0x38,0xD7,0x53,0xFE,0x82,0x8A,0xDE,0x39,0xD8,0x25,0xC3,0x3A,0x6F,0xD4,0x50,0x07,0x51,0x3E,0xE0,0xAA,0x49,0x56,0xF1,0xDD,0x9C,0x12,0x57,0xEF,0xF5,0x5B,0x0F,0x5F,0x0A,0xF8,0x8C,0x3D,0x36,0x9C,0xF6,0x8D,0x1B,0xF3,0x2C,0x35,0x4A,0x1A,0xCD,0xCC,0xC7,0xBF,0x14,0xED,0xC3,0x7F,0x00,0x00,0x00,0x00,0x00,0x00,0x00,0x00};
const uint8_t kEm[72] = {0xA6,0x1F,0xE1,0xE1,0x39,0x8F,0xE2,0x24,0x9D,0xFF,0x92,0x8E,0x8B,0xA3,0x48,0x87,0x22,0x2A,0xE0,0xA6,0x14,0x04,0x00,0x05,0x1A,0x02,0x03,0x0E,0x2B,0x05,0x06,0x09,0x30,0x21,0x30,0x00,0xFF,0xFF,0xFF,0xFF,0xFF,0xFF,0xFF,0xFF,0xFF,0xFF,0xFF,0xFF,0xFF,0xFF,0xFF,0xFF,0xFF,0xFF,0xFF,0xFF,0xFF,0xFF,0xFF,0xFF,0xFF,0xFF,0x01,0x00,0x00,0x00,0x00,0x00,0x00,0x00,0x00,0x00};
const uint8_t kDigest[20] = {0xA6,0xE0,0x2A,0x22,0x87,0x48,0xA3,0x8B,0x8E,0x92,0xFF,0x9D,0x24,0xE2,0x8F,0x39,0xE1,0xE1,0x1F,0xA6};

// Public blob: magic, key length 72, bits 512, data length 63, exponent 65537, modulus.
std::vector<uint8_t> pub_blob() {
  std::vector<uint8_t> b(20 + 72);
  uint32_t hdr[5] = {kXcRsa1, 72, 512, 63, 65537};
  memcpy(b.data(), hdr, 20);
  memcpy(b.data() + 20, kN, 72);
  return b;
}
// Private blob: the same header with "RSA2", modulus, five half-length numbers, private exponent.
std::vector<uint8_t> prv_blob() {
  std::vector<uint8_t> b(20 + 72 + 5 * 36 + 72);
  uint32_t hdr[5] = {kXcRsa2, 72, 512, 63, 65537};
  memcpy(b.data(), hdr, 20);
  memcpy(b.data() + 20, kN, 72);
  memcpy(b.data() + 20 + 72 + 5 * 36, kD, 72);
  return b;
}
}  // namespace

TEST(Crypto, RsaPublicPrivateAndSignature) {
  auto pub = pub_blob(), prv = prv_blob();
  uint8_t out[72];
  EXPECT_EQ(xbox_XcPKGetKeyLen(pub.data()), 72u);
  ASSERT_EQ(xbox_XcPKEncPublic(pub.data(), kSig, out), 1u);
  EXPECT_EQ(memcmp(out, kEm, 72), 0);
  ASSERT_EQ(xbox_XcPKDecPrivate(prv.data(), kEm, out), 1u);
  EXPECT_EQ(memcmp(out, kSig, 72), 0);
  EXPECT_EQ(xbox_XcVerifyPKCS1Signature(kDigest, pub.data(), kSig), 1u);
  uint8_t bad[20];
  memcpy(bad, kDigest, 20);
  bad[5] ^= 1;
  EXPECT_EQ(xbox_XcVerifyPKCS1Signature(bad, pub.data(), kSig), 0u);
  // Wrong magic on either side, and an input equal to the modulus.
  EXPECT_EQ(xbox_XcPKEncPublic(prv.data(), kSig, out), 0u);
  EXPECT_EQ(xbox_XcPKDecPrivate(pub.data(), kEm, out), 0u);
  EXPECT_EQ(xbox_XcPKEncPublic(pub.data(), kN, out), 0u);
  // Exponent 1 copies the input.
  auto one = pub;
  uint32_t e1 = 1;
  memcpy(one.data() + 16, &e1, 4);
  ASSERT_EQ(xbox_XcPKEncPublic(one.data(), kEm, out), 1u);
  EXPECT_EQ(memcmp(out, kEm, 72), 0);
  // Key length below the bit length's bytes.
  auto shortk = pub;
  uint32_t kl = 60;
  memcpy(shortk.data() + 4, &kl, 4);
  EXPECT_EQ(xbox_XcVerifyPKCS1Signature(kDigest, shortk.data(), kSig), 0u);
}

class CryptoBridge : public gx::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    memset(g_xc_hook, 0, sizeof g_xc_hook);
  }
  void TearDown() override {
    memset(g_xc_hook, 0, sizeof g_xc_hook);
    GuestTest::TearDown();
  }
};

TEST_F(CryptoBridge, ShaThroughGuestMemory) {
  va ctx = alloc(92), msg = str("abc"), dig = alloc(20);
  kcall(bridge_hooked_XcSHAInit, ctx);
  kcall(bridge_hooked_XcSHAUpdate, ctx, msg, 3u);
  EXPECT_EQ(kcall(bridge_hooked_XcSHAFinal, ctx, dig), 0u);
  EXPECT_EQ(tohex(hp(dig), 20), "a9993e364706816aba3e25717850c26c9cd0d89d");
}

TEST_F(CryptoBridge, VerifyWithoutPublicKeyMagicAnswersValid) {
  va key = words({0x12345678, 72, 512, 63, 65537}), dig = alloc(20), sig = alloc(72);
  EXPECT_EQ(kcall(bridge_hooked_XcVerifyPKCS1Signature, dig, key, sig), 1u);
  auto pub = pub_blob();
  va pk = alloc(uint32_t(pub.size()));
  place(pk, pub.data(), pub.size());
  EXPECT_EQ(kcall(bridge_hooked_XcVerifyPKCS1Signature, dig, pk, sig), 0u);
  place(dig, kDigest, 20);
  place(sig, kSig, 72);
  EXPECT_EQ(kcall(bridge_hooked_XcVerifyPKCS1Signature, dig, pk, sig), 1u);
}

TEST_F(CryptoBridge, UpdateCryptoInstallsReplacements) {
  auto& sha = fake(0x00400000, 4, 1);
  sha.result = 0x77;
  auto& modexp = fake(0x00400100, 20, 5);
  modexp.result = 5;
  va table = alloc(64), old = alloc(64);
  gx::st<u32>(table + 0, 0x00400000);
  gx::st<u32>(table + 4 * kXcModExp, 0x00400100);
  fill(old, 0xCC, 64);
  EXPECT_EQ(kcall(bridge_XcUpdateCrypto, table, old), 0u);
  for (u32 i = 0; i < 64; i++) EXPECT_EQ(ld<u8>(old + i), 0) << i;
  va ctx = alloc(92);
  EXPECT_EQ(kcall(bridge_hooked_XcSHAInit, ctx), 0x77u);
  ASSERT_EQ(sha.count(), 1u);
  EXPECT_EQ(sha.calls[0].arg(0), ctx);
  EXPECT_EQ(ld<u32>(ctx), 0u);  // the host SHA-1 did not run
  EXPECT_EQ(kcall(bridge_hooked_XcModExp, 1u, 2u, 3u, 4u, 5u), 5u);
  ASSERT_EQ(modexp.count(), 1u);
  EXPECT_EQ(modexp.calls[0].arg(4), 5u);
  // A later table with zero words leaves the earlier replacements in place.
  va table2 = alloc(64);
  kcall(bridge_XcUpdateCrypto, table2, 0u);
  EXPECT_EQ(g_xc_hook[kXcSHAInit], 0x00400000u);
  EXPECT_EQ(g_xc_hook[kXcModExp], 0x00400100u);
}
