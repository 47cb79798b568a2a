// The console kernel's cipher library (the Xc exports): SHA-1, HMAC-SHA1, RC4, DES and triple DES
// (ECB and CBC), modular exponentiation and RSA on the console's key blobs.
//
// The host operations take host pointers into guest memory (null for console address 0) and work
// on the contexts in the console's own layouts. The guest adapters are bridge_hooked_<Export>; each
// first consults the title's replacement table (XcUpdateCrypto).
#pragma once
#include <cstdint>

// Replacement table slots, in XcUpdateCrypto order.
enum XcHookSlot : uint32_t {
  kXcSHAInit = 0,
  kXcSHAUpdate,
  kXcSHAFinal,
  kXcRC4Key,
  kXcRC4Crypt,
  kXcHMAC,
  kXcPKEncPublic,
  kXcPKDecPrivate,
  kXcPKGetKeyLen,
  kXcVerifyPKCS1Signature,
  kXcModExp,
  kXcDESKeyParity,
  kXcKeyTable,
  kXcBlockCrypt,
  kXcBlockCryptCBC,
  kXcCryptService,
  kXcHookCount
};

// Console addresses of the title's replacements (0 = none).
extern uint32_t g_xc_hook[kXcHookCount];

// Key blob magics.
constexpr uint32_t kXcRsa1 = 0x31415352;  // "RSA1", public key
constexpr uint32_t kXcRsa2 = 0x32415352;  // "RSA2", private key

// SHA-1 context: chaining words (+0), bit count low (+20) and high (+24), block buffer (+28).
void xbox_XcSHAInit(uint8_t* ctx);
void xbox_XcSHAUpdate(uint8_t* ctx, const uint8_t* input, uint32_t length);
void xbox_XcSHAFinal(uint8_t* ctx, uint8_t* digest);

// RC4 state: 256-byte permutation, i (+256), j (+257).
void xbox_XcRC4Key(uint8_t* state, uint32_t key_length, const uint8_t* key);
void xbox_XcRC4Crypt(uint8_t* state, uint32_t length, uint8_t* data);

void xbox_XcHMAC(const uint8_t* key, uint32_t key_length, const uint8_t* in1, uint32_t len1, const uint8_t* in2,
                 uint32_t len2, uint8_t* digest);

uint32_t xbox_XcPKEncPublic(const uint8_t* pub, const uint8_t* input, uint8_t* output);
uint32_t xbox_XcPKDecPrivate(const uint8_t* prv, const uint8_t* input, uint8_t* output);
uint32_t xbox_XcPKGetKeyLen(const uint8_t* pub);
uint32_t xbox_XcVerifyPKCS1Signature(const uint8_t* digest, const uint8_t* pub, const uint8_t* sig);
// result = base ^ exponent mod modulus over `words` little-endian 32-bit words (1..512).
uint32_t xbox_XcModExp(uint32_t* result, const uint32_t* base, const uint32_t* exponent, const uint32_t* modulus,
                       uint32_t words);

void xbox_XcDESKeyParity(uint8_t* key, uint32_t length);
// cipher 0: DES (128-byte table from 8 key bytes); otherwise triple DES (384 bytes from 24).
void xbox_XcKeyTable(uint32_t cipher, uint8_t* table, const uint8_t* key);
// operation 1 encrypts, anything else decrypts.
void xbox_XcBlockCrypt(uint32_t cipher, uint8_t* output, const uint8_t* input, const uint8_t* table,
                       uint32_t operation);
void xbox_XcBlockCryptCBC(uint32_t cipher, uint32_t length, uint8_t* output, const uint8_t* input,
                          const uint8_t* table, uint32_t operation, uint8_t* feedback);
uint32_t xbox_XcCryptService(uint32_t operation, const void* parameters);
// The host twin of XcUpdateCrypto: does nothing (the guest adapter keeps the replacement table).
void xbox_XcUpdateCrypto(const void* new_table, void* old_table);
