// The matrix product and copy, the float floor, and a stage's texture matrix built from its
// texture-coordinate modifiers over the animation clock.
#include "game/immediate_draw/material.h"

using namespace gx;
using namespace material;
using game::math::X87;

GX_DECL(00053580);
GX_DECL(000538B0);
GX_DECL(00053980);
GX_DECL(00053A10);
GX_DECL(00053B70);
GX_DECL(00053C00);
GX_DECL(00053C60);
GX_DECL(00053CC0);
GX_DECL(00053D20);
GX_DECL(00053DC0);
GX_DECL(00053E40);
GX_DECL(00053EF0);
GX_DECL(000536C0);

namespace {
constexpr va kKindTable = 0x53FD0;
constexpr va kKindLabels[11] = {0x53F68, 0x53F71, 0x53F7A, 0x53F82, 0x53F8B, 0x53F94,
                                0x53F9D, 0x53FA5, 0x53FAE, 0x53FB5, 0x53FC6};

void identity(va m) {
  fill(m, 0, 64);
  for (u32 i = 0; i < 4; i++) st<u32>(m + 20 * i, scene::kOneBits);
}

// M(a, b, c, d, e, f) in a 64-byte local, then out = out x M.
void post_multiply(Fn& f, va out, float a, float b, float c, float d, float e, float g) {
  va m = f.local(64);
  identity(m);
  stf(m + 0, a);
  stf(m + 4, b);
  stf(m + 16, c);
  stf(m + 20, d);
  stf(m + 32, e);
  stf(m + 36, g);
  f.thiscall<sub_000538B0>(out, out, m);
}

// The affine words of an 88-byte temporary modifier, then the affine kind on it.
void post_multiply_affine(Fn& f, va out, float a, float b, float c, float d, float e, float g) {
  va tmp = f.local(kModifierSize);
  const float w[6] = {a, b, c, d, e, g};
  for (u32 i = 0; i < 6; i++) stf(tmp + kAffine + 4 * i, w[i]);
  f.thiscall<sub_00053B70>(tmp, out);
}

double wave(Fn& f, float t) {
  f.thiscall<sub_000536C0>(f.self() + kWave, t);
  return x87::pop();
}

// The stretch kinds: g = 1 / wave(t), h = H - H g.
void stretch(Fn& f, bool s_axis, bool t_axis) {
  X87 x;
  va out = f.arg(0);
  double g = x.div(ldf(kOneConst), wave(f, f.argf(1)));
  double H = ldf(kHalfConst);
  float gf = static_cast<float>(g), hf = static_cast<float>(x.sub(H, x.mul(H, g)));
  post_multiply_affine(f, out, s_axis ? gf : 1.0f, 0, 0, t_axis ? gf : 1.0f, s_axis ? hf : 0.0f, t_axis ? hf : 0.0f);
}

// The rotation kinds: a rotation by sine-table angle k about (H, H).
void rotate(Fn& f, i32 k) {
  X87 x;
  va waves = ld<u32>(tables(f) + kWaves);
  double sn = ldf(waves + kSine + 4 * (static_cast<u32>(k) & 511));
  double cs = ldf(waves + kSine + 4 * (static_cast<u32>(k + 128) & 511));
  double H = ldf(kHalfConst);
  float e = static_cast<float>(x.add(x.mul(H, sn), x.sub(H, x.mul(H, cs))));
  float g = static_cast<float>(x.sub(x.sub(H, x.mul(H, sn)), x.mul(H, cs)));
  post_multiply_affine(f, f.arg(0), static_cast<float>(cs), static_cast<float>(sn), static_cast<float>(-sn),
                       static_cast<float>(cs), e, g);
}
}  // namespace

// Matrix copy (source): the 16 words as integers; EAX = this.
GX_FN(00053580, 4) {
  copy(f.self(), f.arg(0), 64);
  f.ret(f.self());
}

// Float floor (x), cdecl: ST0 = floor(x).
GX_FN(00053560, 0) { f.retf(floor_rt(f, f.argf(0))); }

// Matrix product (a, b): this = a x b through a temporary; EAX = this.
GX_FN(000538B0, 8) {
  X87 x;
  va a = f.arg(0), b = f.arg(1);
  va tmp = f.local(64);
  for (u32 r = 0; r < 4; r++) {
    for (u32 c = 0; c < 4; c++) {
      double s = x.mul(ldf(a + 16 * r), ldf(b + c * 4));
      for (u32 k = 1; k < 4; k++) s = x.add(s, x.mul(ldf(a + 16 * r + 4 * k), ldf(b + 16 * k + 4 * c)));
      stf(tmp + 16 * r + 4 * c, static_cast<float>(s));
    }
  }
  f.thiscall<sub_00053580>(f.self(), tmp);
  f.ret(f.self());
}

// Scale (out).
GX_FN(00053980, 4) {
  va m = f.self();
  post_multiply(f, f.arg(0), ldf(m + kScale), 0, 0, ldf(m + kScale + 4), 0, 0);
}

// Stepped scroll (out, t).
GX_FN(00053A10, 8) {
  X87 x;
  va m = f.self();
  double t = f.argf(1);
  double uv[2];
  for (u32 k = 0; k < 2; k++) {
    double u = x.mul(t, ldf(m + kScrollSpeed + 4 * k));
    float step = ldf(m + kScrollStep + 4 * k);
    if (!(step == ldf(kZeroConst))) {
      double q = fild_i32(trunc_rt(f, x.div(u, step)));
      u = x.sub(u, x.sub(u, x.mul(step, q)));
    }
    uv[k] = u;
  }
  float e = static_cast<float>(x.sub(uv[0], floor_rt(f, uv[0])));
  float g = static_cast<float>(x.sub(uv[1], floor_rt(f, uv[1])));
  post_multiply(f, f.arg(0), 1, 0, 0, 1, e, g);
}

// Affine (out).
GX_FN(00053B70, 4) {
  va m = f.self() + kAffine;
  post_multiply(f, f.arg(0), ldf(m), ldf(m + 4), ldf(m + 8), ldf(m + 12), ldf(m + 16), ldf(m + 20));
}

GX_FN(00053C00, 8) { stretch(f, true, true); }
GX_FN(00053C60, 8) { stretch(f, true, false); }
GX_FN(00053CC0, 8) { stretch(f, false, true); }

// Rotation at the modifier's speed (out, t).
GX_FN(00053D20, 8) {
  X87 x;
  double a = -x.mul(f.argf(1), ldf(f.self() + kRotateSpeed));
  rotate(f, trunc_rt(f, x.mul(ldf(kRotateScale), a)));
}

// Rotation by the waveform (out, t).
GX_FN(00053E40, 8) {
  X87 x;
  double w = wave(f, f.argf(1));
  rotate(f, trunc_rt(f, x.mul(ldf(kRotateScale), w)));
}

// Translation by the waveform (out, t).
GX_FN(00053DC0, 8) {
  float w = static_cast<float>(wave(f, f.argf(1)));
  u32 axes = ld<u32>(f.self() + kTranslateAxes);
  post_multiply_affine(f, f.arg(0), 1, 0, 0, 1, (axes & 1) ? w : 0.0f, (axes & 2) ? w : 0.0f);
}

// The stage's texture matrix (out, start).
GX_FN(00053EF0, 8) {
  X87 x;
  va s = f.self(), out = f.arg(0);
  identity(out);
  stf(f.arg_va(1), static_cast<float>(x.sub(ldf(tables(f) + kClock), f.argf(1))));
  for (u16 i = 0; i < ld<u32>(s + kModifierCount); i++) {
    va m = s + kModifiers + kModifierSize * i;
    u32 k = ld<u32>(m + kKind);
    if (k > 10) continue;
    int c = f.switch_label(kKindTable, k, kKindLabels, 11);
    if (c < 0) return;
    float t = f.argf(1);
    switch (c) {
      case 0: f.thiscall<sub_00053DC0>(m, out, t); break;
      case 1: f.thiscall<sub_00053A10>(m, out, t); break;
      case 2: f.thiscall<sub_00053980>(m, out); break;
      case 3: f.thiscall<sub_00053C00>(m, out, t); break;
      case 4: f.thiscall<sub_00053C60>(m, out, t); break;
      case 5: f.thiscall<sub_00053CC0>(m, out, t); break;
      case 6: f.thiscall<sub_00053B70>(m, out); break;
      case 7: f.thiscall<sub_00053D20>(m, out, t); break;
      case 8: f.thiscall<sub_00053E40>(m, out, t); break;
      case 9: break;
      default: return;
    }
  }
}

// The stage's texture matrix, or the identity when it has no modifiers; EAX = out then.
GX_FN(00054000, 8) {
  if (ld<u32>(f.self() + kModifierCount) == 0) {
    identity(f.arg(0));
    return f.ret(f.arg(0));
  }
  f.jump<sub_00053EF0>();
}
