// Value bindings: the update operations of axis, centred-axis and button bindings, and the copy of
// the shared three-float global.
#include "game/render_targets/render_targets.h"

using namespace gx;
using namespace rt;

namespace {
constexpr va kSharedVector = 0x3770FC;
constexpr va kRelease = 0x2EA044;  // input level below which a suppressed button is released
constexpr u32 kSlotValue = 0, kSlotSource = 4, kSlotUpdate = 8, kSlotFilter = 36;
constexpr u32 bValue = 4, bKey = 8, bDeadZone = 12;
constexpr u32 nInner = 8, nKey = 12, nSuppressed = 16, nThreshold = 20, nInterval = 24, nCountdown = 28;

// The source's value for a key (slot 1, float in ST0).
double source_value(Fn& f, va source, u32 key) {
  f.vcall(source, kSlotSource, key);
  return x87::pop();
}
}  // namespace

// Copy of the shared three-float global into ECX; EAX = ECX.
GX_FN(0020D560, 0) {
  va d = f.self();
  st<u32>(d, ld<u32>(kSharedVector));
  st<u32>(d + 4, ld<u32>(kSharedVector + 4));
  st<u32>(d + 8, ld<u32>(kSharedVector + 8));
  f.ret(d);
}

// The value as a vector (out): value, 0, 0.
GX_FN(0020F4A0, 4) {
  va out = f.arg(0);
  f.vcall(f.self(), kSlotValue);
  stf(out, static_cast<float>(x87::pop()));
  st<u32>(out + 4, 0);
  st<u32>(out + 8, 0);
  f.ret(out);
}

// Axis update (source, time).
GX_FN(0020F4C0, 8) {
  double v = source_value(f, f.arg(0), ld<u32>(f.self() + bKey));
  stf(f.self() + bValue, static_cast<float>(v));
  f.retf(v);
}

// Centred axis update (source, time): 0..1 to -1..1 with a dead zone.
GX_FN(0020F4E0, 8) {
  va b = f.self();
  double in = source_value(f, f.arg(0), ld<u32>(b + bKey));
  double v = x87::mul(x87::sub(in, ldf(kHalf)), 2.0);
  double t = ldf(b + bDeadZone);
  double out = v;
  if (t != static_cast<double>(ldf(kZero))) out = (v < -t || v > t) ? v : 0.0;
  stf(b + bValue, static_cast<float>(out));
  f.retf(out);
}

// Button update (source, time): fires when the value passes the threshold, with auto-repeat.
GX_FN(0020F590, 8) {
  va b = f.self();
  va source = f.arg(0);
  u32 time = f.arg(1);
  double v;
  if (va inner = ld<u32>(b + nInner)) {
    f.vcall(inner, kSlotUpdate, source, time);
    v = x87::pop();
  } else {
    v = source_value(f, source, ld<u32>(b + nKey));
  }
  float vf = static_cast<float>(v);
  f.vcall(b, kSlotFilter, vf);
  if (!(f.r.eax & 0xFF)) stf(b + bValue, vf);
  double x = ldf(b + bValue), t = ldf(b + nThreshold), zero = ldf(kZero);
  bool held = (t < zero) ? (x < -t) : (x > t);
  i32 countdown = ld<i32>(b + nCountdown);
  i32 interval = ld<i32>(b + nInterval);
  if (!held) {
    stf(b + bValue, 0.0f);
    st<i32>(b + nCountdown, -1);
  } else if (countdown > 0) {
    stf(b + bValue, 0.0f);
    if (interval >= 0) st<i32>(b + nCountdown, countdown - static_cast<i32>(time));
  } else {
    stf(b + bValue, 1.0f);
    st<i32>(b + nCountdown, interval >= 0 ? interval : 0);
  }
  f.retf(ldf(b + bValue));
}

// Button filter (value): AL = 1 while suppressed; an input below the release level ends it.
GX_FN(0020F550, 4) {
  va b = f.self();
  if (!ld<u8>(b + nSuppressed)) return f.retb(0);
  stf(b + bValue, 0.0f);
  if (static_cast<double>(f.argf(0)) < static_cast<double>(ldf(kRelease))) st<u8>(b + nSuppressed, 0);
  f.retb(1);
}

// Button suppress.
GX_FN(0020F580, 0) {
  stf(f.self() + bValue, 0.0f);
  st<u8>(f.self() + nSuppressed, 1);
}
