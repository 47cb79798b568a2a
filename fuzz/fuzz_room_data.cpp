// Fuzz target: a room data entry read by the room data loader into a room set that starts with one
// room. Room and doorway names starting with 'N' name nodes of the world object. Whatever the bytes,
// the chunk is not changed and nothing past it is read or written, every record made has a box and
// volume arrays of the sizes it says, doorways join only records made, and the buffer is freed once.
#include "fuzz/light_nodes_fuzz.h"

using namespace lnf;

GX_DECL(000573A0);  // finish (entry, buffer)

namespace {
constexpr va kLoader = 0x01100000, kSet = 0x01100010, kWorld = 0x01100100, kEntry = 0x01100400;
constexpr va kBuffer = 0x01100410;
constexpr u32 kNodeSize = 0x100, kRecSize = 84;
va g_end = 0;
u32 g_frees = 0;

bool in_chunk(va p) { return p >= kData && p < g_end; }

bool serve_target(uint32_t addr) {
  switch (addr) {
    case 0x00028670: {  // world: named node (name, node out, index out)
      check(in_chunk(arg(0)) && terminated_within(arg(0), g_end - arg(0)));
      va n = 0;
      if (ld<u8>(arg(0)) == 'N' && (n = allocate(kNodeSize)) != 0) std::memset(hp(n), 0, kNodeSize);
      if (arg(1)) st<u32>(arg(1), n);
      return done(n ? 1 : 0, 12);
    }
    case 0x00045EC0: {  // set: new record (node, parent, label) at the front
      const va r = allocate(kRecSize);
      std::memset(hp(r), 0, kRecSize);
      st<u32>(r, arg(0));
      st<u32>(r + 0x44, 0x01100500);
      st<u32>(r + 4, ld<u32>(regs().ecx + 8));
      st<u32>(regs().ecx + 8, r);
      return done(r, 12);
    }
    case 0x00045D80: {  // set: remove record
      va prev = 0;
      for (va r = ld<u32>(regs().ecx + 8); r; prev = r, r = ld<u32>(r + 4))
        if (r == arg(0)) {
          st<u32>(prev ? prev + 4 : regs().ecx + 8, ld<u32>(r + 4));
          break;
        }
      return done(0, 4);
    }
    case 0x00045CA0: return done(0, 4);
    case 0x00045D10: return done(0, 0);
    case 0x000352F0: return done(0, 0);
    case 0x0001A510: if (arg(0) == kData) g_frees++; return done(0, 0);
    default: return false;
  }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxData) return 0;
  setup(serve_target);
  g_frees = 0;
  g_end = place_data(data, size);
  std::memset(hp(kWorld), 0, 0x200);
  std::memcpy(hp(0x01100500), "HALL", 5);
  const va first = allocate(kRecSize);
  std::memset(hp(first), 0, kRecSize);
  st<u32>(first + 0x44, 0x01100500);
  place_u32s(kSet, {0, kWorld, first, 0});
  place_u32s(kLoader, {0x2CD4E0, kSet});
  place_u32s(kEntry, {0x4D4F4F52, 0, static_cast<u32>(size)});
  place_u32s(kBuffer, {kData, 0});
  call(sub_000573A0, kLoader, kEntry, kBuffer);
  check(g_popped == 8);
  check(std::memcmp(hp(kData), data, size) == 0);
  check_guard(g_end);
  check(g_frees == 1);
  u32 n = 0;
  for (va r = ld<u32>(kSet + 8); r && n < 100000; r = ld<u32>(r + 4), n++) {
    check(r >= kHeapBase && r < kHeapEnd);
    const va vols = ld<u32>(r + 0x34);
    for (u32 v = 0; vols && v < ld<u32>(r + 0x30); v++) {
      const va planes = ld<u32>(vols + 8 * v + 4);
      check(planes == 0 || (planes >= kHeapBase && planes + 16ull * ld<u32>(vols + 8 * v) <= g_next));
    }
    for (va d = ld<u32>(r + 8); d; d = ld<u32>(d + 0x78)) check(ld<u32>(d + 0x7C) == r);
  }
  return 0;
}
