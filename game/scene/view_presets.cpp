// View presets: the view's level byte pushed to a preset value, held until cleared or ramped back
// to its rest value over game time; and the reset of three global floats.
#include "game/scene/scene.h"

using namespace gx;
using game::math::X87;

GX_DECL(00031360);  // view: set the level byte from a float, thiscall
GX_DECL(001A7540);  // game clock object
GX_DECL(001A8C30);  // word getter: the clock's time in milliseconds

namespace {
constexpr va kPresetTable = 0x2FA82C, kBase = 0x312A9C, kInForce = 0x312AA4, kTimed = 0x312AA5;
constexpr va kEnd = 0x312AA8, kStart = 0x312AAC;
constexpr va kRestValue = 0x2C87D4, kTwoTo32 = 0x2C87A0;
constexpr va kResetFloats = 0x2FA820;
constexpr u32 kPointThree = 0x3E99999A;

u32 game_time(Fn& f) { return f.thiscall<sub_001A8C30>(f.call<sub_001A7540>()); }
void set_view(Fn& f, float v) { f.thiscall<sub_00031360>(ld<u32>(scene::kViewPtr), v); }
void set_view_bits(Fn& f, u32 bits) { f.thiscall<sub_00031360>(ld<u32>(scene::kViewPtr), bits); }

// A 32-bit count as the console converts it: signed, then 2^32 added when negative.
double unsigned_value(const X87& x, u32 w) {
  double d = fild_i32(static_cast<i32>(w));
  if (static_cast<i32>(w) < 0) d = x.add(d, ldf(kTwoTo32));
  return d;
}
}  // namespace

// Apply (preset) unless one is in force.
GX_FN(00044BD0, 0) {
  if (ld<u8>(kInForce)) return;
  u32 v = ld<u32>(kPresetTable + 4 * f.arg(0));
  st<u32>(kBase, v);
  set_view_bits(f, v);
  st<u8>(kInForce, 1);
}

// Timed apply (preset, duration): EAX = the run's end.
GX_FN(00044C40, 0) {
  u32 t = game_time(f);
  st<u32>(kStart, t);
  st<u8>(kTimed, 1);
  u32 v = ld<u32>(kPresetTable + 4 * f.arg(0));
  st<u32>(kBase, v);
  set_view_bits(f, v);
  u32 end = t + f.arg(1);
  if (!ld<u8>(kInForce)) {
    st<u8>(kInForce, 1);
    st<u32>(kEnd, end);
  } else if (end > ld<u32>(kEnd)) {
    st<u32>(kEnd, end);
  }
  f.ret(end);
}

// End the preset in force.
GX_FN(00044C10, 0) {
  if (!ld<u8>(kInForce)) return;
  set_view_bits(f, scene::kOneBits);
  st<u8>(kInForce, 0);
}

// Update of a timed run. A run of no length gives the view its rest value.
GX_FN(00044CE0, 0) {
  X87 x;
  if (!ld<u8>(kInForce) || !ld<u8>(kTimed)) return;
  u32 now = game_time(f);
  u32 end = ld<u32>(kEnd), start = ld<u32>(kStart);
  if (end < now) {
    if (ld<u8>(kInForce)) {
      set_view_bits(f, scene::kOneBits);
      st<u8>(kInForce, 0);
    }
    st<u8>(kTimed, 0);
    return;
  }
  double base = ldf(kBase), target = ldf(kRestValue);
  u32 span = end - start;
  if (span == 0) return set_view(f, static_cast<float>(target));
  double q = x.div(unsigned_value(x, now - start), unsigned_value(x, span));
  set_view(f, static_cast<float>(x.add(base, x.mul(x.sub(target, base), q))));
}

// Reset of the three floats at 0x2FA820.
GX_FN(00043B50, 0) {
  for (u32 i = 0; i < 3; i++) st<u32>(kResetFloats + 4 * i, kPointThree);
}
