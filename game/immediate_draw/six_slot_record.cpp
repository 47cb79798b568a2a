// The six-slot record base class of the light and projected-texture code: construction, the two
// fills, slot marking and the load from a stream of 40-byte source records.
#include "game/scene/scene.h"

using namespace gx;

GX_DECL(0005C070);  // the derived class's factory
GX_DECL(000529A0);

namespace {
constexpr va kVtable = 0x2CD340;
constexpr u32 kRowA = 20, kValue = 26, kRowB = 28, kSourceSize = 40;
constexpr u32 kOwnerFlags = 184;
}  // namespace

// Constructor: EAX = this.
GX_FN(00052920, 0) {
  va r = f.self();
  st<u32>(r, kVtable);
  fill(r + 4, 0, 12);
  fill(r + kRowA, 0xFF, 6);
  fill(r + kRowB, 0, 6);
  st<u8>(r + 34, 0);
  f.ret(r);
}

// Destructor body.
GX_FN(00052950, 0) { st<u32>(f.self(), kVtable); }

// Scalar deleting destructor (flags): EAX = this.
GX_FN(00052A50, 4) {
  va r = f.self();
  st<u32>(r, kVtable);
  if (f.arg(0) & 1) scene::game_delete(f, r);
  f.ret(r);
}

// Factory: the derived class's.
GX_FN(00052960, 0) { f.jump<sub_0005C070>(); }

// Fill from three words (unused, words, value).
GX_FN(00052970, 12) {
  va r = f.self(), w = f.arg(1);
  st<u8>(r + kRowA, 0);
  copy(r + 4, w, 12);
  st<u16>(r + kValue, f.arg(2));
}

// Fill from a 40-byte source: EAX = source + 12.
GX_FN(000529A0, 4) {
  va r = f.self(), s = f.arg(0);
  for (u32 i = 0; i < 6; i++) {
    st<u8>(r + kRowA + i, ld<u8>(s + 28 + i));
    st<u8>(r + kRowB + i, ld<u8>(s + 34 + i));
  }
  copy(r + 4, s, 12);
  st<u16>(r + kValue, static_cast<u16>(ld<u16>(s + 24) - 2));
  st<u32>(r + 16, ld<u32>(s + 12));
  f.ret(s + 12);
}

// Slot marking (record with six words at +8): an absent slot whose word is set becomes 0.
GX_FN(00052A20, 4) {
  va r = f.self(), m = f.arg(0);
  for (u32 i = 0; i < 6; i++) {
    if (ld<u32>(m + 8 + 4 * i) && ld<u8>(r + kRowA + i) == 0xFF) st<u8>(r + kRowA + i, 0);
  }
}

// Stream load (cursor, owner): AL = 1.
GX_FN(00052A80, 8) {
  va c = f.arg(0), owner = f.arg(1);
  va s = ld<u32>(c);
  st<u32>(c, s + kSourceSize);
  f.thiscall<sub_000529A0>(f.self(), s);
  u32 bit = (ld<u32>(s + 16) & 4) ? 0x10u : 0x20u;
  st<u32>(owner + kOwnerFlags, ld<u32>(owner + kOwnerFlags) | bit);
  f.retb(1);
}
