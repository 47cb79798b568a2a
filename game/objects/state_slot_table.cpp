// State slot tables: state objects filed by their 16-bit id; running the table runs the current
// state until it settles, at most 100 times a call.
#include "game/objects/objects.h"

using namespace gx;
using namespace game::objects;

GX_DECL(0001A510);  // operator delete: cdecl (block)

namespace {
constexpr u32 kPrevious = 0, kCurrent = 2, kExtra = 4, kCapacity = 6, kSlots = 8;
constexpr u32 kStateRun = 0, kStateId = 16;
constexpr u32 kMaxRuns = 100;

// The state filed under `id`, or 0 when the id is outside the table or its slot is empty.
va filed(va table, u32 id) {
  va slots = ld<u32>(table + kSlots);
  if (!slots || id >= ld<u16>(table + kCapacity)) return 0;
  return ld<u32>(slots + 4 * id);
}
}  // namespace

GX_FN(00213850, 0) {
  va self = f.self();
  for (u32 o : {kPrevious, kCurrent, kExtra, kCapacity}) st<u16>(self + o, 0);
  st<u32>(self + kSlots, 0);
  f.ret(self);
}

// File (state object): under its id, when that slot exists and is empty.
GX_FN(00213870, 4) {
  va self = f.self(), o = f.arg(0);
  u32 id = f.vcall(o, kStateId) & 0xFFFF;
  va slots = ld<u32>(self + kSlots);
  if (slots && id < ld<u16>(self + kCapacity) && ld<u32>(slots + 4 * id) == 0) st<u32>(slots + 4 * id, o);
}

// Empty: frees the filed states (never slot 0's default) and the array.
GX_FN(002138A0, 0) {
  va self = f.self();
  if (va slots = ld<u32>(self + kSlots)) {
    for (u32 i = 1; i < ld<u16>(self + kCapacity); i++) {
      if (va s = ld<u32>(slots + 4 * i)) {
        f.call<sub_0001A510>(s);
        st<u32>(slots + 4 * i, 0);
      }
    }
    f.call<sub_0001A510>(slots);
    st<u32>(self + kSlots, 0);
  }
  for (u32 o : {kCapacity, kPrevious, kCurrent, kExtra}) st<u16>(self + o, 0);
}

// Run: the current state again while it asks to, at most 100 times. A state that sets the current id
// outside the table or to an empty slot stops the run.
GX_FN(00213910, 0) {
  va self = f.self();
  u32 c = ld<u16>(self + kCurrent);
  if (c == 0 || !filed(self, c)) return;
  for (u32 run = 0; run < kMaxRuns; run++) {
    va s = filed(self, ld<u16>(self + kCurrent));
    if (!s) return;
    if (f.vcall(s, kStateRun) == 0) return;
  }
}
