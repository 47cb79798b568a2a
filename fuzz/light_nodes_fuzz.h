// Shared pieces of the fuzz targets of the scene data readers (light file, layer script, mesh
// batches, room data, fix-up text, release lists, material records): a bump heap behind the game's
// new and delete, routines served by small stand-ins, and the data placed with a guard after it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fuzz/fuzz_guest.h"

namespace lnf {
using namespace fz;

constexpr va kData = 0x01200000, kHeapBase = 0x01400000, kHeapEnd = 0x01C00000;
constexpr u32 kMaxData = 1u << 16, kGuard = 64, kStackTop = 0x00F7FFF0;
constexpr u8 kGuardByte = 0x5A;

inline va g_next = kHeapBase;
// The target's own served routines, asked first.
inline bool (*g_target_serve)(uint32_t) = nullptr;
inline recomp_fn (*g_target_lookup)(uint32_t) = nullptr;

inline va allocate(u32 size) {
  const u32 rounded = (size + 15) & ~15u;
  if (size > kHeapEnd - g_next || rounded > kHeapEnd - g_next) return 0;
  const va b = g_next;
  g_next += rounded ? rounded : 16;
  std::memset(hp(b), 0xCD, rounded);
  return b;
}
// Returns from a served routine: EAX, then the return address and `pops` bytes.
inline bool done(u32 eax, u32 pops) {
  regs().eax = eax;
  regs().esp += 4 + pops;
  return true;
}

inline bool serve(uint32_t addr) {
  if (g_target_serve && g_target_serve(addr)) return true;
  GuestRegisterFile& g = regs();
  switch (addr) {
    case 0x0001A4F0: return done(allocate(arg(0)), 0);   // new (size, heap ref)
    case 0x0001A510: return done(0, 0);                  // delete
    case 0x00041530:                                     // scene heap reference (out, tag)
    case 0x0005D290:                                     // heap 49 reference (out, tag)
      st<u32>(arg(0), 0x0030F000);
      st<u32>(arg(0) + 4, arg(1));
      return done(arg(0), 0);
    case 0x001A6A90: return done(g.ecx, 20);             // GameHeap constructor
    case 0x0013D945: return done(0, 0);                  // atexit
    case 0x0013DEA6: return done(0, 0);                  // sprintf: the texts are dropped
    case 0x00129780: st<u32>(g.ecx, 0); return done(0, 0);  // owning pointer release
    default: return false;
  }
}
inline recomp_fn lookup(uint32_t addr) { return g_target_lookup ? g_target_lookup(addr) : nullptr; }

// Maps the guest space once, installs the hooks and resets registers and the heap.
inline void setup(bool (*target_serve)(uint32_t), recomp_fn (*target_lookup)(uint32_t) = nullptr) {
  static bool mapped = [] {
    map_once();
    recomp_dispatch_init();
    g_recomp_missing_hook = serve;
    g_recomp_override_hook = serve;  // also where the program defines the routine
    g_recomp_lookup_hook = lookup;
    return true;
  }();
  (void)mapped;
  g_target_serve = target_serve;
  g_target_lookup = target_lookup;
  reset(kStackTop, {});
  regs().fp_control_word = 0x007F;
  g_next = kHeapBase;
}

// The input at kData with the guard bytes after it; returns its end.
inline va place_data(const uint8_t* data, size_t size) {
  std::memcpy(hp(kData), data, size);
  std::memset(hp(kData + static_cast<u32>(size)), kGuardByte, kGuard);
  return kData + static_cast<u32>(size);
}
inline void check_guard(va end) {
  for (u32 i = 0; i < kGuard; i++) check(ld<u8>(end + i) == kGuardByte);
}
// A NUL within `max` bytes from `text`.
inline bool terminated_within(va text, u32 max) {
  for (u32 i = 0; i < max; i++)
    if (!ld<u8>(text + i)) return true;
  return false;
}
// A keyword table {count, entries} of upper-case words at `at`, the texts placed at `texts`.
inline va keyword_table(va at, va texts, std::initializer_list<std::pair<const char*, u32>> entries) {
  const va e = texts;
  va t = texts + 8 * static_cast<u32>(entries.size());
  u32 i = 0;
  for (const auto& [name, id] : entries) {
    st<u32>(e + 8 * i, id);
    st<u32>(e + 8 * i + 4, t);
    const u32 n = static_cast<u32>(std::strlen(name)) + 1;
    std::memcpy(hp(t), name, n);
    t += n;
    i++;
  }
  st<u32>(at, i);
  st<u32>(at + 4, e);
  return (t + 15) & ~15u;
}
// The keyword lookup: exact compare, the first equal entry's id, else 0.
inline bool serve_lookup() {
  const va table = regs().ecx, w = arg(0);
  const u32 n = ld<u32>(table), entries = ld<u32>(table + 4);
  for (u32 i = 0; i < n; i++) {
    const va k = ld<u32>(entries + 8 * i + 4);
    u32 j = 0;
    while (ld<u8>(k + j) && ld<u8>(k + j) == ld<u8>(w + j)) j++;
    if (ld<u8>(k + j) == ld<u8>(w + j)) return done(ld<u32>(entries + 8 * i), 4);
  }
  return done(0, 4);
}
}  // namespace lnf
