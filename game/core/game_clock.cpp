// GameClock: the game's one clock (frames, time, step in ms) advanced once per frame in real time,
// by a fixed step or not at all, and the raw performance-counter readings.
#include "console/crt.h"
#include "guest/gx.h"

using namespace gx;

namespace {
constexpr va kClock = 0x38BA6C, kGuard = 0x38BA88;
constexpr va kCounterBase = 0x38BA90, kCounterTaken = 0x38BA98;
constexpr u32 kFrames = 0, kTime = 4, kStep = 8, kDiv = 12, kOrigin = 16, kFixed = 20, kMin = 24;

// Elapsed time from an earlier to a later reading: the difference, one less when negative.
u32 elapsed(u32 earlier, u32 later) {
  u32 d = later - earlier;
  if (static_cast<i32>(d) < 0) d -= 1;
  return d;
}
}  // namespace

GX_DECL(001A7670);
GX_DECL(001A7610);
GX_DECL(0013D945);  // atexit

// Getter: builds the clock on first use.
GX_FN(001A7540, 0) {
  f.frame();
  f.seh_push(0x25484E, 0, 0);
  if (guard_once(kGuard)) {
    for (u32 o = 0; o < 28; o += 4) st<u32>(kClock + o, 0);
    st<u32>(kClock + kDiv, f.call<sub_001A7670>());
    f.call<sub_0013D945>(0x264950u);
  }
  f.seh_pop();
  f.ret(kClock);
}

// The main tick (the host's replacement runs this logic): EAX = frames.
GX_FN_GEN(001A7450, 0) {
  va c = f.self();
  u32 fixed = ld<u32>(c + kFixed);
  if (fixed > 10000) {
    st<u32>(c + kStep, 0);
  } else if (fixed != 0) {
    st<u32>(c + kStep, fixed);
    st<u32>(c + kTime, ld<u32>(c + kTime) + fixed);
  } else {
    f.call<sub_001A7610>();
    u64 ticks = (static_cast<u64>(f.r.edx) << 32) | f.r.eax;
    u32 now = static_cast<u32>(ticks / ld<u32>(c + kDiv));
    u32 time = ld<u32>(c + kTime);
    u32 min = ld<u32>(c + kMin);
    u32 new_time = now - ld<u32>(c + kOrigin);
    u32 el = elapsed(time, new_time);
    if (el < min) {
      el = min;
      new_time = time + min;
    }
    if (el > 100) {
      el = 100;
      if (time != 0) {
        new_time = time + 100;
        st<u32>(c + kOrigin, elapsed(new_time, now));
      }
    }
    st<u32>(c + kStep, el);
    st<u32>(c + kTime, new_time);
  }
  st<u32>(c + kFrames, ld<u32>(c + kFrames) + 1);
  f.ret(ld<u32>(c + kFrames));
}

// Timer read: EDX:EAX = ms since the counter base.
GX_FN(001A7520, 0) {
  va c = f.self();
  f.call<sub_001A7610>();
  u64 ticks = (static_cast<u64>(f.r.edx) << 32) | f.r.eax;
  f.ret64(ticks / ld<u32>(c + kDiv));
}

// Sets the clock from outside (new time, previous time): EAX = the elapsed time before the cap.
GX_FN(001A74F0, 8) {
  va c = f.self();
  u32 el = elapsed(f.arg(1), f.arg(0));
  st<u32>(c + kStep, el);
  st<u32>(c + kOrigin, 0);
  st<u32>(c + kTime, f.arg(0));
  if (ld<u32>(c + kStep) > 100) st<u32>(c + kStep, 100);
  f.ret(el);
}

// Counter ticks since the first successful reading: EDX:EAX.
GX_FN(001A7610, 0) {
  u64 v = 0;
  if (!ld<u8>(kCounterTaken) && crt::query_performance_counter(&v)) {
    st<u64>(kCounterBase, v);
    st<u8>(kCounterTaken, 1);
  }
  if (!crt::query_performance_counter(&v)) {
    f.ret64(0);
    return;
  }
  f.ret64(v - ld<u64>(kCounterBase));
}

// Counter ticks per ms.
GX_FN(001A7670, 0) {
  u64 freq = 0;
  if (!crt::query_performance_frequency(&freq)) {
    f.ret(0);
    return;
  }
  f.ret(static_cast<u32>(static_cast<i64>(freq) / 1000));
}

// Elapsed time (earlier, later): cdecl.
GX_FN(001A7440, 0) { f.ret(elapsed(f.arg(0), f.arg(1))); }

// The shared +24 setter (value): on the clock, the minimum step.
GX_FN_GEN(00096520, 4) {
  st<u32>(f.self() + kMin, f.arg(0));
  f.ret(f.arg(0));
}
