// Fuzz target: resource data methods over arbitrary blocks. The first byte picks the method: the
// close of a scene object (a text), the material record (1824 bytes), registered resource data, or
// the open of a scene object with a name taken from the input. Whatever the bytes, nothing past the
// block's end is read or written by the methods, the cursor never passes the end except by a
// text's padding, and a refused block leaves the globals as they were.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fuzz/fuzz_guest.h"

using namespace gx;

GX_DECL(0003EA70);  // type 14: close (cursor)
GX_DECL(0003EC00);  // type 13: record (cursor)
GX_DECL(0003E5F0);  // types 8-12: registered data (cursor)
GX_DECL(0003E850);  // type 0: open (cursor)

namespace {
constexpr va kObject = 0x01000000, kResource = 0x01000100, kVtable = 0x01000200, kCursor = 0x01000300;
constexpr va kScene = 0x01000400, kName = 0x01000800, kBlock = 0x01100000;
constexpr va kOpen = 0x31004C, kPending = 0x310050;
constexpr u32 kMaxBlock = 1u << 16, kGuard = 64, kStackTop = 0x00F7FFF0;
// The registered resource's load slot: a function this program defines, served in its place.
constexpr va kLoadSlot = 0x0003EA50;

va g_end = 0;

bool serve(uint32_t addr) {
  GuestRegisterFile& g = regs();
  switch (addr) {
    case 0x0005C260: {  // DataCursor text read (buffer, size)
      va cur = ld<u32>(g.ecx), buf = fz::arg(0);
      u32 n = 0;
      while (ld<u8>(cur + n)) n++;
      fz::check(cur + n < g_end && n < fz::arg(1));
      std::memcpy(hp(buf), hp(cur), n + 1);
      st<u32>(g.ecx, cur + ((n + 4) & ~3u));
      g.eax = 1;
      g.esp += 4 + 8;
      return true;
    }
    case kLoadSlot:  // load (data, size): must lie inside the block
      fz::check(fz::arg(0) >= kBlock && fz::arg(0) + fz::arg(1) <= g_end);
      g.eax = 1;
      g.esp += 4 + 8;
      return true;
    case 0x0003B480:  // material manager: take a record
      fz::check(fz::arg(0) >= kBlock && fz::arg(0) + 1824 <= g_end);
      g.esp += 4 + 4;
      return true;
    case 0x00028010:  // hand over to the pending owner
    case 0x000288A0:  // scene object reads its data
      g.esp += 4 + 4;
      return true;
    case 0x00041300:  // render list find: nothing found
      g.eax = 0;
      g.esp += 4 + 4;
      return true;
    case 0x0002BFF0:  // new scene object
      g.eax = kScene;
      g.esp += 4;
      return true;
    case 0x00036D50:  // render object for it (cdecl)
    case 0x0001A510:  // operator delete (cdecl)
      g.esp += 4;
      return true;
    case 0x001A75E0: {  // bounded string copy (source, destination, end)
      va s = fz::arg(0), d = fz::arg(1), e = fz::arg(2);
      while (d + 1 < e && ld<u8>(s)) st<u8>(d++, ld<u8>(s++));
      st<u8>(d, 0);
      g.eax = d;
      g.esp += 4;
      return true;
    }
    default:
      return false;
  }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > kMaxBlock) return 0;
  fz::map_once();
  static bool hooked = [] {
    recomp_dispatch_init();
    g_recomp_missing_hook = serve;
    g_recomp_override_hook = serve;  // also in place of the routines this program defines
    return true;
  }();
  (void)hooked;
  fz::reset(kStackTop, {{kObject, 0x1000}, {kOpen, 8}, {kPending, 4}});
  u8 pick = data[0];
  data++;
  size--;
  g_end = kBlock + static_cast<u32>(size);
  std::memcpy(hp(kBlock), data, size);
  std::memset(hp(g_end), 0x5A, kGuard);
  st<u32>(kCursor, kBlock);
  st<u32>(kCursor + 4, g_end);
  st<u32>(kVtable + 16, kLoadSlot);
  st<u32>(kResource, kVtable);
  u32 ok = 0;
  switch (pick % 4) {
    case 0:
      if (pick & 4) st<u32>(kOpen, kScene);
      ok = fz::call(sub_0003EA70, kObject, kCursor) & 0xFF;
      if (!ok) fz::check(ld<u32>(kOpen) == ((pick & 4) ? kScene : 0u));
      break;
    case 1:
      ok = fz::call(sub_0003EC00, kObject, kCursor) & 0xFF;
      fz::check(ok == (size >= 1824 ? 1u : 0u));
      break;
    case 2:
      st<u32>(kObject + 4, (pick & 4) ? kResource : 0u);
      ok = fz::call(sub_0003E5F0, kObject, kCursor) & 0xFF;
      fz::check(ok == 1);
      break;
    default: {
      // The name comes from the input, at most 300 characters.
      u32 n = size < 300 ? static_cast<u32>(size) : 300u;
      std::memcpy(hp(kName), data, n);
      st<u8>(kName + n, 0);
      st<u32>(kObject + 12, kName);
      ok = fz::call(sub_0003E850, kObject, kCursor) & 0xFF;
      u32 len = static_cast<u32>(strnlen(reinterpret_cast<const char*>(hp(kName)), 301));
      fz::check(ok == (len >= 4 && len <= 247 ? 1u : 0u));
      break;
    }
  }
  fz::check(fz::g_popped == 4);
  fz::check(ld<u32>(kCursor) <= g_end + 3);
  for (u32 i = 0; i < kGuard; i++) fz::check(ld<u8>(g_end + i) == 0x5A);
  return 0;
}
