// Fuzz target: a release list entry (a count and NUL-terminated names) finished by its loader.
// Names starting with 'R' are registered items (slot 6 answers by their second letter), the others
// loaded files. Whatever the bytes, every name handed on ends inside the entry, the entry's bytes are
// not changed, nothing is read or written past it, and the buffer is freed once.
#include "fuzz/light_nodes_fuzz.h"

using namespace lnf;

GX_DECL(00056B00);  // finish (entry, buffer)

namespace {
constexpr va kEntry = 0x01100000, kBuffer = 0x01100010, kItem = 0x01100100, kItemVt = 0x01100200;
constexpr va kHandOver = 0x00500000, kDestroy = 0x00500010;
va g_end = 0;
u32 g_frees = 0;

void name_inside(va name) { check(name >= kData && name < g_end && terminated_within(name, g_end - name)); }

bool serve_target(uint32_t addr) {
  switch (addr) {
    case 0x0003F880:  // registry: find (name)
      name_inside(arg(0));
      st<u32>(kItem + 4, ld<u8>(arg(0) + 1));
      return done(ld<u8>(arg(0)) == 'R' ? kItem : 0, 4);
    case 0x0003F8E0: name_inside(arg(0)); return done(1, 8);  // registry: remove (name, item)
    case 0x00035460: return done(0, 4);                         // renderer object: keep
    case 0x00139EC0: name_inside(arg(0)); return done(0, 0);    // loaded files: unload
    case 0x0001A510: g_frees++; return done(0, 0);
    default: return false;
  }
}
void hand_over() { done(ld<u32>(regs().ecx + 4) & 1, 0); }
void destroy() { done(0, 4); }
recomp_fn lookup_target(uint32_t addr) { return addr == kHandOver ? hand_over : addr == kDestroy ? destroy : nullptr; }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxData) return 0;
  setup(serve_target, lookup_target);
  g_frees = 0;
  g_end = place_data(data, size);
  st<u32>(0x311844, 0x01100300);
  place_u32s(kItemVt, {kDestroy, 0, 0, 0, 0, 0, kHandOver});
  st<u32>(kItem, kItemVt);
  place_u32s(kEntry, {0x4C534552, 0, static_cast<u32>(size)});
  place_u32s(kBuffer, {kData, 0});
  call(sub_00056B00, 0x01100400, kEntry, kBuffer);
  check(g_popped == 8);
  check(std::memcmp(hp(kData), data, size) == 0);
  check_guard(g_end);
  check(g_frees == 1);
  check(ld<u32>(kBuffer) == 0);
  return 0;
}
