// Light colour fades: a table of 16 fades of a light's colour over game-clock milliseconds, advanced
// by the game-wide update, ending by switching the light off, deleting it, or leaving it lit.
#include "game/objects/objects.h"

using namespace gx;
using namespace game::objects;

GX_DECL(00011000);  // runtime: vector constructor iterator (stdcall)
GX_DECL(00039A30);  // the empty vec3 constructor
GX_DECL(001A7540);  // the GameClock
GX_DECL(001A7520);  // GameClock: time in milliseconds
GX_DECL(00056870);  // LightNode: set the colour (rgb*)
GX_DECL(0003D5E0);  // light list: remove a node
GX_DECL(0003E100);  // delete an object through its slot 14: cdecl
GX_DECL(00211760);
GX_DECL(002116E0);
GX_DECL(00211920);
GX_DECL(00211670);

namespace {
constexpr u32 kSlots = 16, kSlotSize = 56;
constexpr va kColourScale = 0x2C8738;
constexpr va kLightList = 0x311598;
constexpr u32 kLight = 0, kStart = 8, kDuration = 12, kFrom = 24, kTo = 36;
constexpr u32 kActive = 48, kDelete = 49, kSwitchOff = 50, kRunning = 51, kSpare = 52;
constexpr u32 kLightFlags = 112, kLightColour = 120;

u32 now(Fn& f) { return f.thiscall<sub_001A7520>(f.call<sub_001A7540>()); }
va slot_at(va table, u32 i) { return table + kSlotSize * i; }
void clear_bytes(va s) {
  for (u32 o = kActive; o <= kSpare; o++) st<u8>(s + o, 0);
}
// An unsigned 32-bit value loaded onto the x87 stack.
double unsigned_value(u32 v) {
  double x = fild_i32(static_cast<i32>(v));
  return static_cast<i32>(v) < 0 ? x87::add(x, ldf(kUnsignedAddend)) : x;
}

// The three start routines (light, duration, delete, switchOff): find a slot, start it, mark it
// running; then `finish` sets up the colours. AL = 0 when no slot is free.
template <class Finish>
void start_fade(Fn& f, Finish finish) {
  va table = f.self();
  u32 light = f.arg(0);
  va del = f.arg_va(2);  // passed by address: a slot holding the light adds its pending delete
  i32 i = static_cast<i32>(f.thiscall<sub_00211760>(table, light, del));
  if (i == -1) {
    f.retb(0);
    return;
  }
  f.thiscall<sub_002116E0>(table, static_cast<u32>(i), light, f.arg(1), ld<u32>(del), f.arg(3));
  va s = slot_at(table, static_cast<u32>(i));
  st<u8>(s + kRunning, 1);
  finish(s);
  f.retb(1);
}
void scale_colour(va c) {
  for (u32 k = 0; k < 3; k++) stf(c + 4 * k, static_cast<float>(x87::mul(ldf(c + 4 * k), ldf(kColourScale))));
}
}  // namespace

// Table constructor.
GX_FN(00211A50, 0) {
  va table = f.self();
  for (u32 i = 0; i < kSlots; i++) {
    va s = slot_at(table, i);
    st<u32>(s + kLight, 0);
    f.stdcall<sub_00011000>(s + kFrom, 12u, 2u, 0x39A30u);
    clear_bytes(s);
  }
  f.ret(table);
}

// Find (light, flags*): the slot holding the light (its delete request ORed into *flags), else the
// first inactive one, else -1.
GX_FN(00211760, 8) {
  va table = f.self();
  u32 light = f.arg(0);
  va flags = f.arg(1);
  for (u32 i = 0; i < kSlots; i++) {
    va s = slot_at(table, i);
    if (ld<u32>(s + kLight) != light) continue;
    st<u8>(flags, ld<u8>(flags) | ld<u8>(s + kDelete));
    f.ret(i);
    return;
  }
  for (u32 i = 0; i < kSlots; i++) {
    if (ld<u8>(slot_at(table, i) + kActive) == 0) {
      f.ret(i);
      return;
    }
  }
  f.reti(-1);
}

// Start a slot (index, light, duration, delete, switchOff): both colours from the light's colour.
GX_FN(002116E0, 20) {
  va s = slot_at(f.self(), f.arg(0));
  u32 light = f.arg(1);
  st<u32>(s + kLight, 0);
  clear_bytes(s);
  st<u32>(s + kLight, light);
  st<u32>(s + kStart, now(f));
  st<u32>(s + kDuration, f.arg(2));
  st<u8>(s + kSwitchOff, f.arg(4));
  st<u8>(s + kDelete, f.arg(3));
  copy(s + kFrom, light + kLightColour, 12);
  copy(s + kTo, light + kLightColour, 12);
  st<u8>(s + kActive, 1);
}

// Fade to the scaled colour.
GX_FN(002117B0, 16) {
  start_fade(f, [](va s) { scale_colour(s + kTo); });
}

// Fade from the scaled colour.
GX_FN(00211830, 16) {
  start_fade(f, [](va s) { scale_colour(s + kFrom); });
}

// Fade to a given colour (light, colour*, duration, delete, switchOff).
GX_FN(002118B0, 20) {
  va table = f.self();
  u32 light = f.arg(0);
  va del = f.arg_va(3);
  i32 i = static_cast<i32>(f.thiscall<sub_00211760>(table, light, del));
  if (i == -1) {
    f.retb(0);
    return;
  }
  f.thiscall<sub_002116E0>(table, static_cast<u32>(i), light, f.arg(2), ld<u32>(del), f.arg(4));
  va s = slot_at(table, static_cast<u32>(i));
  st<u8>(s + kRunning, 1);
  copy(s + kTo, f.arg(1), 12);
  f.retb(1);
}

// Update: advances every active, running slot with a light, at one clock reading.
GX_FN(00211AA0, 0) {
  va table = f.self();
  u32 t = now(f);
  for (u32 i = 0; i < kSlots; i++) {
    va s = slot_at(table, i);
    if (ld<u8>(s + kActive) && ld<u32>(s + kLight) && ld<u8>(s + kRunning)) f.thiscall<sub_00211920>(s, t);
  }
}

// Linear advance (now): t = elapsed / duration; past the end the fade ends.
GX_FN(00211920, 4) {
  va s = f.self();
  u32 t_now = f.arg(0);
  u32 start = ld<u32>(s + kStart), duration = ld<u32>(s + kDuration);
  float t = static_cast<float>(x87::div(unsigned_value(t_now - start), unsigned_value(duration)));
  if (start + duration >= t_now) {
    f.thiscall<sub_00211670>(s, t);
    return;
  }
  f.thiscall<sub_00211670>(s, 1.0f);
  st<u8>(s + kActive, 0);
  va light = ld<u32>(s + kLight);
  if (ld<u8>(s + kSwitchOff)) {
    st<u32>(light + kLightFlags, ld<u32>(light + kLightFlags) & ~0x21u);
  } else if (ld<u8>(s + kDelete)) {
    f.thiscall<sub_0003D5E0>(ld<u32>(kLightList), light);
    f.call<sub_0003E100>(light);
    st<u32>(s + kLight, 0);
  }
}

// Apply (t): (end - start) * t + start into the light through its colour setter.
GX_FN(00211670, 4) {
  va s = f.self();
  double t = f.argf(0);
  va rgb = f.local(12);
  for (u32 k = 0; k < 3; k++) {
    double from = ldf(s + kFrom + 4 * k), to = ldf(s + kTo + 4 * k);
    stf(rgb + 4 * k, static_cast<float>(x87::add(x87::mul(x87::sub(to, from), t), from)));
  }
  f.thiscall<sub_00056870>(ld<u32>(s + kLight), rgb);
}
