// Fuzz target: animation bank images. The input is the block the loader is given. Whatever the
// bytes, the loader accepts only images whose name, entries and track data lie inside the block,
// hands the library only in-block records and names, and writes nothing past the block.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fuzz/fuzz_guest.h"

using namespace gx;

GX_DECL(0003FC10);  // the loader (cursor)

namespace {
constexpr va kObject = 0x01000000, kCursor = 0x01000100, kBlock = 0x01100000, kHeap = 0x01200000;
constexpr va kRegistry = 0x37E120;
constexpr u32 kMaxBlock = 1u << 16, kGuard = 64, kStackTop = 0x00F7FFF0;

va g_end = 0, g_next = kHeap;

bool in_block(va a, u32 n) { return a >= kBlock && a + n <= g_end; }

bool serve(uint32_t addr) {
  GuestRegisterFile& g = regs();
  auto ret = [&](u32 eax, u32 pops) {
    g.eax = eax;
    g.esp += 4 + pops;
    return true;
  };
  switch (addr) {
    case 0x00041530:
    case 0x0012C400:
      return ret(fz::arg(0), 0);
    case 0x0001A4F0: {
      va b = g_next;
      g_next += (fz::arg(0) + 15) & ~15u;
      std::memset(hp(b), 0, fz::arg(0));
      return ret(b, 0);
    }
    case 0x0012BE20:  // offsets stay offsets here: the name and records are read by offset below
      return ret(0, 0);
    case 0x0012A6B0:
      return ret(g.ecx, 20);
    case 0x0012B460: {
      va b = g_next;
      g_next += 72 * fz::arg(0) + 16;
      st<u32>(g.ecx + 20, b);
      return ret(0, 8);
    }
    case 0x00129810:
      return ret(0, 4);
    case 0x00129C80:
      return ret(0, 0);
    case 0x0012C300:
      fz::check(in_block(fz::arg(1), 48));
      return ret(0, 0);
    case 0x00129800: {
      va image = ld<u32>(g.ecx + 48);
      return ret(image + ld<u32>(image + 16), 0);
    }
    case 0x0012B680: {
      va name = fz::arg(0);
      u32 n = 0;
      while (in_block(name + n, 1) && ld<u8>(name + n)) n++;
      fz::check(in_block(name + n, 1) && n < 64);
      return ret(g.ecx, 12);
    }
    case 0x0012BBC0:
      return ret(kRegistry, 0);
    default:
      return false;
  }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxBlock) return 0;
  fz::map_once();
  static bool hooked = [] {
    recomp_dispatch_init();
    g_recomp_missing_hook = serve;
    g_recomp_override_hook = serve;
    return true;
  }();
  (void)hooked;
  fz::reset(kStackTop, {{kObject, 0x200}, {kRegistry, 8}});
  g_next = kHeap;
  g_end = kBlock + static_cast<u32>(size);
  std::memcpy(hp(kBlock), data, size);
  std::memset(hp(g_end), 0x5A, kGuard);
  st<u32>(kCursor, kBlock);
  st<u32>(kCursor + 4, g_end);
  u32 ok = fz::call(sub_0003FC10, kObject, kCursor) & 0xFF;
  fz::check(fz::g_popped == 4);
  if (ok) {
    fz::check(size >= 32 && ld<u32>(kBlock) == 0x1EE7F00D);
    fz::check(ld<u32>(kRegistry) != 0);
  }
  fz::check(std::memcmp(hp(kBlock), data, size) == 0);
  for (u32 i = 0; i < kGuard; i++) fz::check(ld<u8>(g_end + i) == 0x5A);
  return 0;
}
