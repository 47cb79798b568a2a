// TimedTransition: a phase timer that owners advance once a frame, counting down from a duration
// or up to a limit, with pause, reset request, finished event and callback; and the countdown word.
#include "game/objects/objects.h"

using namespace gx;
using namespace game::objects;

GX_DECL(0013E9F8);  // runtime: float-to-integer truncation of the x87 top
GX_DECL(00212150);

namespace {
constexpr va kSecondsToTicks = 0x2CA5CC, kTicksToSeconds = 0x2CA77C;
constexpr u32 kState = 0, kFlags = 4, kCounter = 8, kLimit = 12, kCallback = 16, kUser = 20;
constexpr u8 kFinished = 1, kPaused = 2, kReset = 4;

// Seconds to ticks: the product rounded to a float, truncated by the runtime.
u32 ticks_of(Fn& f, float seconds) {
  x87::push(static_cast<float>(x87::mul(seconds, ldf(kSecondsToTicks))));
  return f.call<sub_0013E9F8>();
}
void set_state(va t, u32 state) { st<u32>(t + kState, (ld<u32>(t + kState) & ~7u) | state); }
void clear_flags(va t) { st<u8>(t + kFlags, ld<u8>(t + kFlags) & ~7u); }
void clear(va t) {
  set_state(t, 0);
  clear_flags(t);
  for (u32 o : {kCounter, kLimit, kCallback, kUser}) st<u32>(t + o, 0);
}
void start(va t, u32 state, u32 counter, u32 limit, u32 callback, u32 user) {
  st<u32>(t + kCounter, counter);
  st<u32>(t + kLimit, limit);
  st<u32>(t + kCallback, callback);
  st<u32>(t + kUser, user);
  set_state(t, state);
  clear_flags(t);
}
void set_flag(va t, u8 bit, bool on) {
  u8 fl = ld<u8>(t + kFlags);
  st<u8>(t + kFlags, on ? fl | bit : fl & ~bit);
}
}  // namespace

GX_FN(00211F50, 0) {
  clear(f.self());
  f.ret(f.self());
}
GX_FN(002120B0, 0) { clear(f.self()); }
GX_FN(002120A0, 0) { set_state(f.self(), 0); }

// Count down (ticks, callback, user).
GX_FN(00211FC0, 12) { start(f.self(), 2, f.arg(0), 0, f.arg(1), f.arg(2)); }

// Count down (seconds, callback, user).
GX_FN(00212000, 12) { start(f.self(), 2, ticks_of(f, f.argf(0)), 0, f.arg(1), f.arg(2)); }

// Count up to a limit (seconds, callback, user).
GX_FN(00212050, 12) { start(f.self(), 1, 0, ticks_of(f, f.argf(0)), f.arg(1), f.arg(2)); }

// Update (time step in seconds).
GX_FN(00212180, 4) {
  va t = f.self();
  u32 ticks = ticks_of(f, f.argf(0));
  u8 fl = ld<u8>(t + kFlags);
  if (fl & kPaused) return;
  if (fl & kReset) {
    clear(t);
    return;
  }
  i32 state = static_cast<i32>(ld<u32>(t + kState) << 29) >> 29;
  u32 counter = ld<u32>(t + kCounter);
  if (state == 1) {
    counter += ticks;
    st<u32>(t + kCounter, counter);
    u32 limit = ld<u32>(t + kLimit);
    if (limit != 0 && counter >= limit) f.thiscall<sub_00212150>(t);
  } else if (state == 2) {
    if (ticks >= counter) f.thiscall<sub_00212150>(t);
    else st<u32>(t + kCounter, counter - ticks);
  }
}

// Finish: the counter at its end, idle, finished, then the callback (record, user).
GX_FN(00212150, 0) {
  va t = f.self();
  st<u32>(t + kCounter, ld<u32>(t + kLimit));
  set_state(t, 0);
  set_flag(t, kFinished, true);
  if (va cb = ld<u32>(t + kCallback)) f.icall_cdecl(cb, t, ld<u32>(t + kUser));
}

GX_FN(00211FB0, 0) { f.ret((ld<u32>(f.self() + kState) & 7) != 0 ? 1 : 0); }

// Take the finished event: AL.
GX_FN(00211F90, 0) {
  va t = f.self();
  if (ld<u8>(t + kFlags) & kFinished) {
    set_flag(t, kFinished, false);
    f.retb(1);
  } else {
    f.retb(0);
  }
}

// The counter in seconds: x87 top.
GX_FN(00211F70, 0) {
  u32 c = ld<u32>(f.self() + kCounter);
  double x = fild_i32(static_cast<i32>(c));
  if (static_cast<i32>(c) < 0) x = x87::add(x, ldf(kUnsignedAddend));
  f.retf(x87::mul(x, ldf(kTicksToSeconds)));
}

GX_FN(002120D0, 0) { set_flag(f.self(), kPaused, true); }
GX_FN(002120E0, 0) { set_flag(f.self(), kPaused, false); }
GX_FN(002120F0, 0) { set_flag(f.self(), kReset, true); }
GX_FN(00212100, 0) { set_flag(f.self(), kReset, false); }

// ---- countdown word -------------------------------------------------------------------------------

GX_FN(00212110, 4) {
  u32 w = ld<u32>(f.self()), step = f.arg(0);
  st<u32>(f.self(), w > step ? w - step : 0);
}
GX_FN(00212130, 0) { f.ret(ld<u32>(f.self()) != 0 ? 1 : 0); }
GX_FN(00212140, 0) { st<u32>(f.self(), 0); }
