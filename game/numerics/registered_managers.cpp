// Two small registered managers: the slot table system (registry slot 8), an array of 96-byte slots
// with names, floats, words and flags read by the head-tracking and character code, and the
// stateless distance and heading service (registry slot 16).
#include <cmath>

#include "guest/gx.h"

using namespace gx;

GX_DECL(0001A4F0);  // the game's new: cdecl (size, HeapRef*)
GX_DECL(0001A510);  // the game's delete: cdecl (block)
GX_DECL(001A6CB0);  // HeapRef of the 100 KB game heap (id 11): cdecl (record, tag)
GX_DECL(001B36F0);  // RegisteredSystem constructor (thiscall, registry slot)
GX_DECL(001B36A0);  // RegisteredSystem destructor (thiscall)
GX_DECL(001B8C70);  // registry facade
GX_DECL(001B8940);  // registry facade: lookup by key (thiscall, key record, name, value)
GX_DECL(00026F70);  // Vec3 normalise in place (thiscall)
GX_DECL(0010BD60);  // named world effects: take down every active effect
GX_DECL(00107C80);  // named world effects: system initialisation
GX_DECL(00116F10);  // heading of (dx, dz): cdecl, ST0
GX_DECL(0011B1D0);
GX_DECL(0011B230);

namespace {
constexpr va kSlotTable = 0x379680;
constexpr u32 kSlotTableVtable = 0x2DA708, kSlotTableRegistrySlot = 8;
constexpr va kKeyRecord = 0x2DA718, kKeyName = 0x2C8650;
constexpr u32 kKeyValue = 0x2800;
constexpr u32 kSlotArray = 4, kSlotSize = 96;
constexpr u32 kName2 = 20, kName3 = 40, kFloat1 = 72, kFloat2 = 76, kWord1 = 80, kWord2 = 84;
constexpr u32 kNegate = 88, kSwirl = 89, kPairA = 90, kPairB = 91, kFlag5 = 92, kLast = 93;
constexpr va kPhase = 0x379684, kSwirlStrength = 0x3011BC, kSwirlRate = 0x3011B8;
constexpr va kUx = 0x300EB8, kUy = 0x300EBC, kUz = 0x300EC0;
constexpr va kZero = 0x2C8738;

constexpr va kDistance = 0x379688;
constexpr u32 kDistanceVtable = 0x2DA73C, kDistanceRegistrySlot = 16;
constexpr u32 kManagerTag = 2;

inline void stf_(va a, double v) { stf(a, static_cast<float>(v)); }

// Slot i of the table, or 0 when there is no slot array or i is negative (nothing is then read).
va slot(Fn& f, unsigned arg = 0) {
  va array = ld<u32>(f.self() + kSlotArray);
  i32 i = f.argi(arg);
  if (array == 0 || i < 0) return 0;
  return array + kSlotSize * static_cast<u32>(i);
}

// A HeapRef {game heap 11, tag 2} and a block of `size` from it.
va manager_alloc(Fn& f, u32 size) {
  va ref = f.local(8);
  f.call<sub_001A6CB0>(ref, kManagerTag);
  return f.call<sub_0001A4F0>(size, ref);
}
}  // namespace

// ---- slot table system ---------------------------------------------------------------------------

// Creates the system once (cdecl); EAX = it, or 0 when the heap had no room.
GX_FN(0011B560, 0) {
  va s = ld<u32>(kSlotTable);
  if (s == 0) {
    va block = manager_alloc(f, 8);
    s = block ? f.thiscall<sub_0011B1D0>(block) : 0;
    st<u32>(kSlotTable, s);
  }
  f.ret(s);
}

// Constructor: registered at slot 8, no slot array; EAX = this.
GX_FN(0011B1D0, 0) {
  va self = f.self();
  f.thiscall<sub_001B36F0>(self, kSlotTableRegistrySlot);
  st<u32>(self, kSlotTableVtable);
  st<u32>(self + kSlotArray, 0);
  va facade = f.call<sub_001B8C70>();
  f.thiscall<sub_001B8940>(facade, kKeyRecord, kKeyName, kKeyValue);
  f.ret(self);
}

// Destructor: frees the slot array and leaves the registry.
GX_FN(0011B230, 0) {
  va self = f.self();
  st<u32>(self, kSlotTableVtable);
  va array = ld<u32>(self + kSlotArray);
  if (array) f.call<sub_0001A510>(array);
  f.thiscall<sub_001B36A0>(self);
}

// Deleting destructor (thiscall: flags; pops 4); EAX = this.
GX_FN(0011B5E0, 4) {
  va self = f.self();
  f.thiscall<sub_0011B230>(self);
  if (f.arg(0) & 1) f.call<sub_0001A510>(self);
  f.ret(self);
}

// TableSlot constructor: empty names, floats 0, flags +88 to +92 clear; EAX = this.
GX_FN(0011B1A0, 0) {
  va s = f.self();
  st<u32>(s + kFloat1, 0);
  st<u32>(s + kFloat2, 0);
  for (u32 b = kNegate; b <= kFlag5; b++) st<u8>(s + b, 0);
  st<u8>(s + 0, 0);
  st<u8>(s + kName2, 0);
  st<u8>(s + kName3, 0);
  f.ret(s);
}

// Accessors (thiscall: slot number; pops 4). Without a slot array, or for a negative number, they
// read nothing and answer 0 (the float ones the image's zero).
GX_FN(0011B290, 4) { f.ret(slot(f)); }
GX_FN(0011B2B0, 4) {
  va s = slot(f);
  f.ret(s ? s + kName2 : 0);
}
GX_FN(0011B2D0, 4) {
  va s = slot(f);
  f.ret(s ? s + kName3 : 0);
}
GX_FN(0011B2F0, 4) {
  va s = slot(f);
  f.retf(s ? ldf(s + kFloat1) : ldf(kZero));
}
GX_FN(0011B320, 4) {
  va s = slot(f);
  f.retf(s ? ldf(s + kFloat2) : ldf(kZero));
}
GX_FN(0011B360, 4) {
  va s = slot(f);
  f.ret(s ? ld<u32>(s + kWord1) : 0);
}
GX_FN(0011B380, 4) {
  va s = slot(f);
  f.ret(s ? ld<u32>(s + kWord2) : 0);
}
GX_FN(0011B340, 4) {
  va s = slot(f);
  f.retb(s ? ld<u8>(s + kFlag5) : 0);
}
GX_FN(0011B3A0, 4) {
  va s = slot(f);
  f.retb(s ? ld<u8>(s + kLast) : 0);
}

// Direction transform (thiscall: i, v, elapsed; pops 12): negate v, or swirl it about U by the
// shared phase and advance the phase.
GX_FN(0011B3C0, 12) {
  va s = slot(f), v = f.arg(1);
  if (s == 0) return;
  if (ld<u8>(s + kNegate)) {
    for (u32 k = 0; k < 12; k += 4) stf(v + k, -ldf(v + k));
    return;
  }
  if (!ld<u8>(s + kSwirl)) return;
  double x = ldf(v), y = ldf(v + 4), z = ldf(v + 8);
  double ux = ldf(kUx), uy = ldf(kUy), uz = ldf(kUz);
  float c[3] = {static_cast<float>(x87::sub(x87::mul(y, uz), x87::mul(z, uy))),
                static_cast<float>(x87::sub(x87::mul(z, ux), x87::mul(x, uz))),
                static_cast<float>(x87::sub(x87::mul(x, uy), x87::mul(y, ux)))};
  double sn = static_cast<float>(std::sin(static_cast<double>(ldf(kPhase))));
  double k = ldf(kSwirlStrength);
  for (u32 i = 0; i < 3; i++) stf_(v + 4 * i, x87::add(ldf(v + 4 * i), x87::mul(k, x87::mul(sn, c[i]))));
  f.thiscall<sub_00026F70>(v);
  stf_(kPhase, x87::add(ldf(kPhase), x87::mul(f.argf(2), ldf(kSwirlRate))));
}

// Flag query (thiscall: i, p, q; pops 12): (4, 134) for flag +90, else (5, 135) for flag +91, each
// stored where given; EAX = 1 when either flag is set.
GX_FN(0011B4D0, 12) {
  va s = slot(f), p = f.arg(1), q = f.arg(2);
  if (s == 0) {
    f.ret(0);
    return;
  }
  bool a = ld<u8>(s + kPairA) != 0, b = ld<u8>(s + kPairB) != 0;
  if (p || q) {
    if (a || b) {
      if (p) st<u32>(p, a ? 4u : 5u);
      if (q) st<u32>(q, a ? 134u : 135u);
    }
  }
  f.ret(a || b ? 1 : 0);
}

// World-effect reset: every active named world effect taken down, then the system set up again.
GX_FN(0011B550, 0) {
  f.call<sub_0010BD60>();
  f.call<sub_00107C80>();
}

// ---- distance and heading service ----------------------------------------------------------------

// Creates the service once (cdecl); EAX = it, or 0 when the heap had no room.
GX_FN(0011B6E0, 0) {
  va s = ld<u32>(kDistance);
  if (s == 0) {
    s = manager_alloc(f, 4);
    if (s) {
      f.thiscall<sub_001B36F0>(s, kDistanceRegistrySlot);
      st<u32>(s, kDistanceVtable);
    }
    st<u32>(kDistance, s);
  }
  f.ret(s);
}

// The service, or 0 before its creation (cdecl).
GX_FN(0011B610, 0) { f.ret(ld<u32>(kDistance)); }

// Distance of (x, y, z) from v (thiscall: x, y, z, v; pops 16); ST0.
GX_FN(0011B620, 16) {
  va v = f.arg(3);
  double dx = x87::sub(f.argf(0), ldf(v)), dy = x87::sub(f.argf(1), ldf(v + 4)), dz = x87::sub(f.argf(2), ldf(v + 8));
  f.retf(x87::sqrt(x87::add(x87::add(x87::mul(dx, dx), x87::mul(dy, dy)), x87::mul(dz, dz))));
}

// The same in the x–z plane: v's height is taken from itself (thiscall: x, y, z, v; pops 16); ST0.
GX_FN(0011B660, 16) {
  va v = f.arg(3);
  double dx = x87::sub(f.argf(0), ldf(v)), dy = x87::sub(ldf(v + 4), ldf(v + 4)), dz = x87::sub(f.argf(2), ldf(v + 8));
  f.retf(x87::sqrt(x87::add(x87::add(x87::mul(dx, dx), x87::mul(dy, dy)), x87::mul(dz, dz))));
}

// Heading from p to q (thiscall: p, q; pops 8); ST0 from the heading routine.
GX_FN(0011B6A0, 8) {
  va p = f.arg(0), q = f.arg(1);
  float dz = static_cast<float>(x87::sub(ldf(q + 8), ldf(p + 8)));
  float dx = static_cast<float>(x87::sub(ldf(q + 0), ldf(p + 0)));
  f.call<sub_00116F10>(dx, dz);
}
