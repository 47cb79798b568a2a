// Fuzz target: the fix-up text of a resource package applied to the next entry's 64 data bytes.
// Names starting with 'A' find an item whose value is 0x11223344. Whatever the text, only the data's
// 64 bytes are written (whole words inside them), the text is changed only within itself, and it is
// freed once.
#include "fuzz/light_nodes_fuzz.h"

using namespace lnf;

GX_DECL(000570C0);  // apply the pending fix-up text (data, size)

namespace {
constexpr va kLoader = 0x01100000, kPatched = 0x01100100, kItem = 0x01100200, kRegistry = 0x01100300;
constexpr u32 kPatchedSize = 64;
u32 g_frees = 0;

bool serve_target(uint32_t addr) {
  switch (addr) {
    case 0x0003F880: return done(ld<u8>(arg(0)) == 'A' ? kItem : 0, 4);  // registry: find
    case 0x0001A510: g_frees++; return done(0, 0);
    default: return false;
  }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxData) return 0;
  setup(serve_target);
  g_frees = 0;
  const va end = place_data(data, size);
  place_u32s(0x2C8C04, {0x00006425});  // "%d"
  st<u32>(0x311844, kRegistry);
  place_u32s(kItem, {0, 0x11223344});
  place_u32s(kLoader, {0x2CC2F4, kData, static_cast<u32>(size)});
  std::memset(hp(kPatched), 0, kPatchedSize + kGuard);
  call(sub_000570C0, kLoader, kPatched, kPatchedSize);
  check(g_popped == 8);
  for (u32 i = 0; i < kPatchedSize; i++) {  // offsets need not be aligned: bytes of the value or 0
    const u8 b = ld<u8>(kPatched + i);
    check(b == 0 || b == 0x11 || b == 0x22 || b == 0x33 || b == 0x44);
  }
  for (u32 i = 0; i < kGuard; i++) check(ld<u8>(kPatched + kPatchedSize + i) == 0);
  check_guard(end);
  check(g_frees == (size ? 1u : 0u));
  check(ld<u32>(kLoader + 4) == (size ? 0u : kData));
  return 0;
}
