// Material animation signals: the value-noise table and its sampling, the triangle function, the
// frame values, the five wave tables, waveform evaluation and stage visibility.
#include "game/immediate_draw/material.h"

using namespace gx;
using namespace material;
using game::math::X87;

GX_DECL(00053150);
GX_DECL(00053230);
GX_DECL(000536C0);

namespace {
constexpr va kFrameValueA = 0x36243C, kFrameValueB = 0x362440;
constexpr u32 kSeed = 0, kValues = 4, kIndices = 1028;
constexpr u32 kNoiseSeed = 0x13248675;

u32 draw(va table) {
  u32 s = ld<u32>(table + kSeed) * 69069u + 41u;
  st<u32>(table + kSeed, s);
  return s & 0xFFFF;
}

// Waveform case bodies, in table order of the image's labels.
constexpr va kWaveTable = 0x537C8;
constexpr va kWaveLabels[6] = {0x536F5, 0x53710, 0x53728, 0x53740, 0x53758, 0x53770};
}  // namespace

// Frame values: two setters and the getter.
GX_FN(000528F0, 0) {
  st<u32>(kFrameValueA, f.arg(0));
  f.ret(f.arg(0));
}
GX_FN(00052900, 0) {
  st<u32>(kFrameValueB, f.arg(0));
  f.ret(f.arg(0));
}
GX_FN(00052910, 0) { f.retf(ldf(kFrameValueB)); }

// Triangle function (n), stdcall: ST0 = tri(n); EDX is kept.
GX_FN(00053150, 4) {
  X87 x;
  i32 n = f.argi(0);
  double v;
  if (n >= 256) {
    f.stdcall<sub_00053150>(n - 256);
    v = -x87::pop();
  } else if (n >= 128) {
    f.stdcall<sub_00053150>(n - 128);
    v = x.sub(ldf(kOneConst), x87::pop());
  } else {
    v = x.mul(fild_i32(n), ldf(kTriStep));
  }
  f.retf(v);
}

// Noise table build.
GX_FN(000531A0, 0) {
  X87 x;
  va t = f.self();
  st<u32>(t + kSeed, kNoiseSeed);
  for (u32 i = 0; i < 256; i++) {
    double r = fild_i32(static_cast<i32>(draw(t)));
    double p = x.mul(r, ldf(kValueDraw));
    stf(t + kValues + 4 * i, static_cast<float>(x.sub(x.add(p, p), ldf(kOneConst))));
    r = fild_i32(static_cast<i32>(draw(t)));
    st<u32>(t + kIndices + 4 * i, static_cast<u32>(trunc_rt(f, x.mul(r, ldf(kIndexDraw)))) & 0xFF);
  }
  f.ret(t);
}

// Value noise (x, y, z, w): tri-linear in x, y, z between lattice values, linear between two w slices.
GX_FN(00053230, 16) {
  X87 x;
  va t = f.self();
  i32 ic[4];
  double fr[4];
  for (u32 k = 0; k < 4; k++) {
    double c = f.argf(k);
    ic[k] = trunc_rt(f, c);
    fr[k] = X87::f(x.sub(c, fild_i32(ic[k])));
  }
  double one = ldf(kOneConst);
  double g[3];
  for (u32 k = 0; k < 3; k++) g[k] = X87::f(x.sub(one, fr[k]));
  auto idx = [&](u32 j) { return ld<u32>(t + kIndices + 4 * (j & 255)); };
  double s[2];
  for (u32 k = 0; k < 2; k++) {
    u32 h1 = idx(static_cast<u32>(ic[3]) + k) + static_cast<u32>(ic[2]);
    double b[2];
    for (u32 z = 0; z < 2; z++) {
      u32 h2 = idx(h1 + z) + static_cast<u32>(ic[1]);
      double a[2];
      for (u32 y = 0; y < 2; y++) {
        u32 h3 = idx(h2 + y) + static_cast<u32>(ic[0]);
        double v0 = ldf(t + kValues + 4 * idx(h3)), v1 = ldf(t + kValues + 4 * idx(h3 + 1));
        a[y] = x.add(x.mul(g[0], v0), x.mul(fr[0], v1));
      }
      b[z] = x.add(x.mul(g[1], a[0]), x.mul(fr[1], a[1]));
    }
    s[k] = X87::f(x.add(x.mul(g[2], b[0]), x.mul(fr[2], b[1])));
  }
  f.retf(x.add(x.mul(x.sub(one, fr[3]), s[0]), x.mul(fr[3], s[1])));
}

// Wave-table fill (a 10,240-byte block): EAX = the block.
GX_FN(000534A0, 0) {
  X87 x;
  va w = f.self();
  for (u32 i = 0; i < 512; i++) {
    double di = fild_i32(static_cast<i32>(i));
    double step = x.mul(di, ldf(kRampStep));
    stf(w + kDescending + 4 * i, static_cast<float>(x.sub(ldf(kOneConst), step)));
    stf(w + kAscending + 4 * i, static_cast<float>(step));
    double arg = x.mul(x.mul(x.mul(di, ldf(kSineC)), ldf(kSineB)), ldf(kSineA));
    stf(w + kSine + 4 * i, static_cast<float>(std::sin(arg)));
    st<u32>(w + kSquare + 4 * i, ld<u32>(i < 256 ? kOneConst : kMinusOneConst));
    double tri;
    if (i < 128) {
      tri = x.mul(di, ldf(kTriStep));
    } else if (i < 256) {
      f.stdcall<sub_00053150>(i - 128);
      tri = x.sub(ldf(kOneConst), x87::pop());
    } else {
      f.stdcall<sub_00053150>(i - 256);
      tri = -x87::pop();
    }
    stf(w + kTriangle + 4 * i, static_cast<float>(tri));
  }
  f.ret(w);
}

// Waveform evaluation (t): ST0 = base + amplitude * shape(phase + frequency * t), clamped.
GX_FN(000536C0, 4) {
  X87 x;
  va W = f.self();
  double t = f.argf(0);
  i32 index = trunc_rt(f, x.mul(ldf(kIndexScale), x.add(ldf(W + kPhase), x.mul(ldf(W + kFrequency), t))));
  va mt = tables(f);
  i32 shape = ld<i32>(W + kShape);
  double value;
  if (static_cast<u32>(shape - 1) > 5) {
    value = ldf(kZeroConst);
  } else {
    int c = f.switch_label(kWaveTable, static_cast<u32>(shape), kWaveLabels, 6);
    if (c < 0) return;
    va waves = ld<u32>(mt + kWaves);
    u32 e = 4 * (static_cast<u32>(index) & 511);
    double v = 0;
    switch (c) {
      case 0: v = ldf(waves + kSine + e); break;
      case 1: v = ldf(waves + kTriangle + e); break;
      case 2: v = ldf(waves + kSquare + e); break;
      case 3: v = ldf(waves + kAscending + e); break;
      case 4: v = ldf(waves + kAscending + e); break;  // as the shipped materials expect
      default: {
        float w4 = static_cast<float>(x.mul(ldf(W + kFrequency), x.add(ldf(W + kPhase), t)));
        f.thiscall<sub_00053230>(ld<u32>(mt + kNoise), 0.0f, 0.0f, 0.0f, w4);
        v = x87::pop();
      }
    }
    value = x.add(ldf(W + kBase), x.mul(ldf(W + kAmplitude), v));
  }
  double mx = ldf(W + kMaximum), mn = ldf(W + kMinimum);
  if (mx < value) value = mx;
  if (mn > value) value = mn;
  f.retf(value);
}

// Stage visibility: EAX = 1 when the stage's visibility waveform is above the zero constant now.
GX_FN(000537F0, 0) {
  va s = f.self();
  if (ld<i32>(s + kVisibility + kShape) == 0) return f.ret(1);
  va mt = tables(f);
  f.thiscall<sub_000536C0>(s + kVisibility, ldf(mt + kClock));
  double w = x87::pop();
  f.ret(w > ldf(kZeroConst) ? 1 : 0);
}
