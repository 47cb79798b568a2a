// RingEffectSystem: up to ten short-lived ring effects, each a slot with its description, start
// time, radius and height envelopes and fade; adding, the per-frame envelope update, the reset and
// the eight animation-frame resources.
#include "game/numerics/ring_effects.h"

using namespace gx;
using namespace game::rings;

GX_DECL(0013F0CE);  // runtime eh vector constructor iterator (stdcall, pops 20)
GX_DECL(0013E998);  // runtime eh vector destructor iterator (stdcall, pops 16)
GX_DECL(0013D945);  // runtime atexit (function): cdecl
GX_DECL(0013E9F8);  // runtime float-to-integer truncation of ST0
GX_DECL(001AD2D0);  // the empty element destructor
GX_DECL(001A7540);  // the game clock
GX_DECL(001A8C30);  // clock: integer time (thiscall)
GX_DECL(0003D450);  // resource registry: resource of a name and kind (thiscall, name, kind)
GX_DECL(0011A3E0);
GX_DECL(0011A520);
GX_DECL(0011A340);
GX_DECL(0011A210);
GX_DECL(0011A2A0);
GX_DECL(0011A540);
GX_DECL(0011A310);

namespace {
constexpr va kGuard = 0x379668;
constexpr va kExit = 0x2646B0;
constexpr va kSignedFix = 0x2C87A0;     // added to a time that reads negative as signed
constexpr va kTicksToSeconds = 0x2CA77C;
constexpr va kAlphaScale = 0x2CA1D8;
constexpr va kRegistry = 0x3113E8;
constexpr va kFrameNames = 0x2DA6E8;     // frame j's name at kFrameNames − 20 j
constexpr u32 kResourceKind = 9;

inline void stf_(va a, double v) { stf(a, static_cast<float>(v)); }
va slot_at(va sys, u32 k) { return sys + kSlots + kSlotSize * k; }

// E(T): start a, peak b, rising to `rise`, falling after `fall` (fractions of the duration).
double envelope(double t, double a, double b, double rise, double fall) {
  double one = ldf(kOne);
  if (t > fall)
    return x87::add(a, x87::mul(x87::sub(b, a), x87::sub(one, x87::div(x87::sub(t, fall), x87::sub(one, fall)))));
  if (!(t > rise)) return x87::add(a, x87::mul(x87::sub(b, a), x87::div(t, rise)));
  return b;
}
}  // namespace

double game::rings::game_seconds(Fn& f) {
  va clock = f.call<sub_001A7540>();
  i32 ticks = static_cast<i32>(f.thiscall<sub_001A8C30>(clock));
  double v = fild_i32(ticks);
  if (ticks < 0) v = x87::add(v, ldf(kSignedFix));
  return x87::mul(v, ldf(kTicksToSeconds));
}

// The system, built on first use (cdecl); EAX = 0x377230.
GX_FN(0011A6F0, 0) {
  if (guard_once(kGuard)) {
    f.thiscall<sub_0011A3E0>(kSystem);
    f.call<sub_0013D945>(kExit);
  }
  f.ret(kSystem);
}

// Constructor; EAX = this.
GX_FN(0011A3E0, 0) {
  va s = f.self();
  f.stdcall<sub_0013F0CE>(s + kSlots, kSlotSize, kSlotCount, 0x11A340u, 0x1AD2D0u);
  fill(s + kPositions, 0, kVertexCapacity * 12);
  fill(s + kReserved12, 0, kVertexCapacity * 12);
  for (u32 row = 0; row < 4; row++) {
    fill(s + kMatrix + 16 * row, 0, 12);
    stf(s + kMatrix + 16 * row + 12, 1.0f);
  }
  st<u32>(s + kDefaultFrame, 0);
  for (u32 j = 0; j < kFrameCount; j++) st<u32>(s + kFrames + 4 * j, 0);
  for (u32 k = 0; k < kSlotCount; k++) st<u32>(slot_at(s, k) + kFrame, 0);
  st<u8>(s + 0, 0);
  st<u32>(s + kVertexCount, 0);
  st<u32>(s + 8, 0);
  st<u32>(s + kLive, 0);
  for (u32 k = 0; k < kSlotCount; k++) st<u8>(slot_at(s, k) + kInUse, 0);
  st<u8>(s + 12, 0);
  f.ret(s);
}

// Exit-time destruction of the ten slots.
GX_FN(0011A520, 0) { f.stdcall<sub_0013E998>(f.self() + kSlots, kSlotSize, kSlotCount, 0x1AD2D0u); }

// RingEffectSlot constructor; EAX = this.
GX_FN(0011A340, 0) {
  va s = f.self();
  f.thiscall<sub_0011A210>(s + kDesc);
  for (u32 k = 0; k < 12; k += 4) {
    st<u32>(s + kPos + k, 0);
    stf(s + kAxisScale + k, 1.0f);
  }
  st<u32>(s + kFrame, 0);
  stf(s + 4, 1.0f);
  stf(s + kFade, 0.5f);
  st<u8>(s + kInUse, 0);
  st<u8>(s + kDesc + kDLift, 0);
  st<u32>(s + kDesc + kDColour, 0xFF7F7F7Fu);
  f.ret(s);
}

// RingEffectDesc defaults; EAX = this.
GX_FN(0011A210, 0) {
  va d = f.self();
  for (u32 k = 0; k < kDPeakRadius; k += 4) st<u32>(d + k, 0);
  stf(d + kDPeakRadius, 400.0f);
  stf(d + kDPeakHeight, 50.0f);
  stf(d + kDDuration, 0.5f);
  stf(d + kDRise1, 1.0f);
  stf(d + kDFall1, 1.0f);
  st<u32>(d + kDRise2, 0x3DCCCCCDu);
  st<u32>(d + kDFall2, 0x3F333333u);
  st<u8>(d + kDLift, 0);
  st<u8>(d + kDLift + 1, 1);
  st<u32>(d + kDKind, 1);
  st<u32>(d + kDColour, 0xFF7F7F7Fu);
  f.ret(d);
}

// Description copy, field by field (thiscall: source; pops 4); bytes +50 and +51 stay. EAX = this.
GX_FN(0011A2A0, 4) {
  va d = f.self(), src = f.arg(0);
  for (u32 k = 0; k < kDLift; k += 4) st<u32>(d + k, ld<u32>(src + k));
  st<u8>(d + kDLift, ld<u8>(src + kDLift));
  st<u8>(d + kDLift + 1, ld<u8>(src + kDLift + 1));
  st<u32>(d + kDKind, ld<u32>(src + kDKind));
  st<u32>(d + kDColour, ld<u32>(src + kDColour));
  f.ret(d);
}

// Adds a ring of kind 1 (thiscall: description; pops 4); EAX as sub_0011A540.
GX_FN(0011A750, 4) {
  va self = f.self();
  f.frame();
  va local = f.local(60);
  f.thiscall<sub_0011A2A0>(local, f.arg(0));
  st<u32>(local + kDKind, 1);
  f.thiscall<sub_0011A540>(self, local);
}

// Adds a ring in the first free slot (thiscall: description; pops 4); EAX = the slot, or −1.
GX_FN(0011A540, 4) {
  va s = f.self(), src = f.arg(0);
  for (u32 k = 0; k < kSlotCount; k++) {
    va slot = slot_at(s, k);
    if (ld<u8>(slot + kInUse) != 0) continue;
    copy(slot + kDesc, src, 60);
    st<u8>(slot + kInUse, 1);
    stf_(slot + kStartTime, game_seconds(f));
    copy(slot + kPos, src, 12);
    st<u32>(slot + kFrame, ld<u32>(s + kDefaultFrame));
    st<u32>(s + kLive, ld<u32>(s + kLive) + 1);
    f.ret(k);
    return;
  }
  f.reti(-1);
}

// Per-frame update of one slot: radius and height envelopes, fade and alpha; a ring whose time is
// up is freed.
GX_FN(0011A9F0, 0) {
  va slot = f.self(), d = slot + kDesc;
  double t = static_cast<float>(
      x87::div(x87::sub(game_seconds(f), ldf(slot + kStartTime)), ldf(d + kDDuration)));
  if (t < ldf(kOne)) {
    stf_(slot + kRadius, envelope(t, ldf(d + kDStartRadius), ldf(d + kDPeakRadius), ldf(d + kDRise1), ldf(d + kDFall1)));
    stf_(slot + kHeight, envelope(t, ldf(d + kDStartHeight), ldf(d + kDPeakHeight), ldf(d + kDRise2), ldf(d + kDFall2)));
    if (ld<u32>(d + kDKind) == 1) {
      stf(slot + kFade, 1.0f);
      double fall = ldf(d + kDFall2);
      if (t > fall) {
        double one = ldf(kOne);
        stf_(slot + kFade, x87::sub(one, x87::div(x87::sub(t, fall), x87::sub(one, fall))));
      }
    }
    x87::push(x87::mul(ldf(slot + kFade), ldf(kAlphaScale)));
    u32 alpha = f.call<sub_0013E9F8>();
    st<u8>(d + kDColour + 3, static_cast<u8>(alpha));
  } else {
    st<u32>(slot + kFade, 0);
    st<u32>(slot + kHeight, 0);
    st<u32>(slot + kRadius, 0);
    st<u8>(slot + kInUse, 0);
    st<u32>(kSystem + kLive, ld<u32>(kSystem + kLive) - 1);
  }
}

// Reset: every slot freed; slot contents and frame resources stay.
GX_FN(0011A270, 0) {
  va s = f.self();
  st<u8>(s + 0, 0);
  st<u32>(s + kVertexCount, 0);
  st<u32>(s + 8, 0);
  st<u32>(s + kLive, 0);
  for (u32 k = 0; k < kSlotCount; k++) st<u8>(slot_at(s, k) + kInUse, 0);
  st<u8>(s + 12, 0);
}

// Releases the eight frame resources.
GX_FN(0011A310, 0) {
  va s = f.self();
  for (u32 j = 0; j < kFrameCount; j++) {
    va w = s + kFrames + 4 * j;
    va res = ld<u32>(w);
    if (res == 0) continue;
    f.vcall(res, 0);
    st<u32>(w, 0);
  }
}

// Releases, then loads the eight frame resources by name from the resource registry.
GX_FN(0011A600, 0) {
  va s = f.self();
  f.thiscall<sub_0011A310>(s);
  for (u32 j = 0; j < kFrameCount; j++) {
    va res = f.thiscall<sub_0003D450>(ld<u32>(kRegistry), kFrameNames - 20 * j, kResourceKind);
    st<u32>(s + kFrames + 4 * j, res);
  }
}
