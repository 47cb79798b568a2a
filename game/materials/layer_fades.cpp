// Stateless helpers over the material clock: a layer's fade level (which also ends finished fades),
// its texture matrix at a time, packed texture coordinates through a matrix, wave samples and a
// small code conversion.
#include "game/materials/materials.h"

using namespace gx;
using namespace mat;

GX_DECL(00054000);  // MaterialLayer: matrix at a time (out, t)
GX_DECL(00053230);  // random table sample (four floats)
GX_DECL(0013E9F8);  // console runtime: float to integer, truncating, of the x87 top
GX_DECL(00039A40);  // the MaterialClock

namespace {
constexpr va kFadeScale = 0x2CA5CC, kLevelScale = 0x2CA1D8, kUnit = 0x2C87D4, kTimeScale = 0x2CA77C;
constexpr va kSineScale = 0x2CBEA4, kTranslateScale = 0x2CBEA8;

// r times the level scale, truncated, limited to 0..255.
u8 level_of(double r) {
  i32 n = ftoi(x87::mul(r, ldf(kLevelScale)));
  return n < 1 ? 0 : n >= 255 ? 255 : static_cast<u8>(n);
}
i32 truncate(Fn& f, double v) {
  x87::push(v);
  return static_cast<i32>(f.call<sub_0013E9F8>());
}
}  // namespace

// Fade level (layer, entry, now, k): AL 0..255.
GX_FN(00039C90, 16) {
  va layer = f.arg(0), e = f.arg(1);
  i32 now = f.argi(2);
  u32 k = f.arg(3);
  va stamp = e + aStamp + 4 * k;
  i32 s = ld<i32>(stamp);
  if (s <= 0) {
    double d = x87::mul(ldf(layer + lFadeOut), ldf(kFadeScale));
    i32 start = static_cast<i32>(0u - static_cast<u32>(s));
    double r = x87::div(x87::sub(x87::add(fild_i32(start), d), fild_i32(now)), d);
    u8 level = level_of(r);
    if (r <= ldf(kFadeThreshold)) {
      st<u32>(e + aFlags, ld<u32>(e + aFlags) & ~(1u << k));
      st<i32>(stamp, 0);
      return f.retb(0);
    }
    return f.retb(level);
  }
  double d = x87::mul(ldf(layer + lFadeIn), ldf(kFadeScale));
  double r = x87::sub(ldf(kUnit), x87::div(x87::sub(x87::add(fild_i32(s), d), fild_i32(now)), d));
  u8 level = level_of(r);
  if (r >= ldf(kUnit)) {
    st<i32>(stamp, 0);
    return f.retb(255);
  }
  f.retb(level);
}

// Layer texture matrix (layer, out, ticks).
GX_FN(00039B10, 12) {
  va layer = f.arg(0), out = f.arg(1);
  float t = (ld<u8>(layer + 412) & 4) ? static_cast<float>(x87::mul(fild_i32(f.argi(2)), ldf(kTimeScale))) : 0.0f;
  va m = f.local(64);
  f.thiscall<sub_00054000>(layer, m, t);
  copy(out, m, 64);
}

// Transform coordinates (packed u and v, matrix).
GX_FN(00039C20, 8) {
  va p = f.arg(0), m = f.arg(1);
  double u = ld<i16>(p), v = ld<i16>(p + 2), s = ldf(kTranslateScale);
  double u2 = x87::add(x87::add(x87::mul(ldf(m), u), x87::mul(ldf(m + 16), v)), x87::mul(s, ldf(m + 32)));
  double v2 = x87::add(x87::add(x87::mul(ldf(m + 4), u), x87::mul(ldf(m + 20), v)), x87::mul(s, ldf(m + 36)));
  u32 lo = static_cast<u16>(truncate(f, u2)), hi = static_cast<u16>(truncate(f, v2));
  st<u32>(p, lo | (hi << 16));
}

// Sine sample (x, offset, scale, amplitude).
GX_FN(00039BB0, 16) {
  double idx = x87::mul(x87::add(x87::mul(f.argf(2), f.argf(0)), f.argf(1)), ldf(kSineScale));
  u32 i = static_cast<u32>(truncate(f, idx)) & 511;
  va clock = f.call<sub_00039A40>();
  va waves = ld<u32>(clock + 12);
  f.retf(x87::mul(f.argf(3), ldf(waves + 4096 + 4 * i)));
}

// Random-table sample (x, offset, scale, amplitude).
GX_FN(00039BF0, 16) {
  float t = static_cast<float>(x87::mul(x87::add(f.argf(0), f.argf(1)), f.argf(2)));
  va clock = f.call<sub_00039A40>();
  f.thiscall<sub_00053230>(ld<u32>(clock + 8), 0.0f, 0.0f, 0.0f, t);
  double sample = x87::pop();
  f.retf(x87::mul(f.argf(3), sample));
}

// Code conversion (byte): 1 gives 3, 3 gives 5, others 2.
GX_FN(0003A360, 4) {
  u8 c = static_cast<u8>(f.arg(0));
  f.ret(c == 1 ? 3 : c == 3 ? 5 : 2);
}
