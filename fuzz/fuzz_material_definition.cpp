// Fuzz target: material definition records. The input is the block; the reader runs over it as
// often as it accepts a record. Whatever the bytes, the reader reads and writes nothing past the
// block's end, the cursor never moves past the end by more than a name's padding, and the
// Material's set-up is reached exactly once per accepted record with in-block addresses.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fuzz/fuzz_guest.h"

using namespace gx;

GX_DECL(00040250);  // material definition reader (cursor)

namespace {
constexpr va kMaterial = 0x01000000, kVtable = 0x01000100, kCursor = 0x01000200, kBlock = 0x01100000;
// The Material's slot 3 points at a function this program defines, served in its place.
constexpr va kSetUp = 0x0003EA50;
constexpr u32 kMaxBlock = 1u << 16, kGuard = 64, kStackTop = 0x00F7FFF0;

u32 g_setups = 0;
va g_end = 0;

bool serve(uint32_t addr) {
  GuestRegisterFile& g = regs();
  if (addr == 0x0005C260) {  // DataCursor text read (buffer, size)
    va cur = ld<u32>(g.ecx), buf = fz::arg(0);
    u32 n = 0;
    while (ld<u8>(cur + n)) n++;
    fz::check(cur + n < g_end && n < fz::arg(1));
    std::memcpy(hp(buf), hp(cur), n + 1);
    st<u32>(g.ecx, cur + ((n + 1 + 3) & ~3u));
    g.eax = 1;
    g.esp += 4 + 8;
    return true;
  }
  if (addr == kSetUp) {  // slot 3 (header, layers, names, extension)
    va header = fz::arg(0), layers = fz::arg(1), ext = fz::arg(3);
    fz::check(header >= kBlock && header + 72 <= g_end);
    for (u32 i = 0; i < 4; i++) {
      va l = ld<u32>(layers + 4 * i);
      fz::check(l == 0 || (l >= kBlock && l + 12 <= g_end));
    }
    fz::check(ext == 0 || (ext >= kBlock && ext + 68 <= g_end));
    g_setups++;
    g.esp += 4 + 16;
    return true;
  }
  return false;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxBlock) return 0;
  fz::map_once();
  static bool hooked = [] {
    recomp_dispatch_init();
    g_recomp_missing_hook = serve;
    g_recomp_override_hook = [](uint32_t addr) { return addr == kSetUp && serve(addr); };
    return true;
  }();
  (void)hooked;
  fz::reset(kStackTop, {{kMaterial, 0x300}});
  g_end = kBlock + static_cast<u32>(size);
  std::memcpy(hp(kBlock), data, size);
  std::memset(hp(g_end), 0x5A, kGuard);
  st<u32>(kMaterial, kVtable);
  st<u32>(kVtable + 12, kSetUp);
  st<u32>(kCursor, kBlock);
  st<u32>(kCursor + 4, g_end);
  for (u32 n = 0;; n++) {
    va before = ld<u32>(kCursor);
    if (before >= g_end) break;
    u32 setups = g_setups;
    u32 ok = fz::call(sub_00040250, kMaterial, kCursor) & 0xFF;
    fz::check(fz::g_popped == 4);
    va after = ld<u32>(kCursor);
    fz::check(after >= before && after <= g_end + 3);
    fz::check(g_setups == setups + (ok ? 1u : 0u));
    if (!ok || after == before) break;
    fz::check(n < kMaxBlock);
  }
  for (u32 i = 0; i < kGuard; i++) fz::check(ld<u8>(g_end + i) == 0x5A);
  return 0;
}
