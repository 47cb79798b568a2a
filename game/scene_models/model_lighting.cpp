// Lighting of a model before it is drawn: the light sets filled from the lights around it, its
// smoothed dominant light direction, and the update gate that reselects static lights on movement.
#include <cmath>

#include "game/scene_models/scene_models.h"

using namespace gx;
using namespace sm;
using namespace sm::mdl;

GX_DECL(0003DA50);  // LightRegistry: light selection (8 arguments)
GX_DECL(0003DC90);  // LightRegistry: weighted light query (8 arguments)
GX_DECL(00042A00);  // SceneNode: world matrix (out)
GX_DECL(000426B0);  // SceneNode: box corners (min, max)
GX_DECL(00042EC0);  // SceneNode: transform refresh
GX_DECL(00027090);  // look rotation (out, direction, up)
GX_DECL(00027230);  // interpolation (out, A, B, t, spins)
GX_DECL(00027180);  // rotated z axis (out)
GX_DECL(00026E40);
GX_DECL(00026EA0);
GX_DECL(0002BBF0);
GX_DECL(0002B940);
GX_DECL(0002A3F0);
GX_DECL(0002C5A0);

namespace {
constexpr va kRegistry = 0x311598, kShared = 0x30F530, kColourA = 0x30F700, kColourB = 0x2FA590;
constexpr va kIdx = 0x30F8FC, kScore = 0x30F900, kLights = 0x30F90C;
constexpr va kKeptModel = 0x310044, kFillB = 0x31391D, kConvert = 0x30F6C4, kSmooth = 0x30F6FC;
constexpr u32 kRegCount = 516;
using x87::add;
using x87::div;
using x87::mul;
using x87::sub;
float sf(double v) { return static_cast<float>(v); }
}  // namespace

GX_FN(0002BBF0, 28) {  // fill a light set (set, min, max, P, mode, colour, own light)
  va m = f.self(), set = f.arg(0), mn = f.arg(1), mx = f.arg(2), P = f.arg(3), colour = f.arg(5),
     own = f.arg(6);
  bool mode1 = (f.arg(4) & 0xFF) != 0;
  u32 n = 0, sel = 0;
  if (ld<u32>(m + kFlags) & 0x40) {
    f.vcall(set, 4, m + kBaseColour);
  } else {
    u32 max = 3;
    if (own && (ld<u32>(own + 112) & 0x20)) {
      st<u32>(kLights, own);
      max = 2;
      n = 1;
    }
    u32 flags = (ld<u32>(m + kPose) || (ld<u32>(m + kFlags) & 0x20000000)) ? 0x40 : 0;
    if (!mode1) {
      u32 k = ld<u8>(m + kSelCount);
      if (k > max) k = max;
      for (u32 i = 0; i < k; i++) {
        st<u8>(kIdx + n + i, ld<u8>(m + kIndices + i));
        st<u32>(kScore + 4 * (n + i), ld<u32>(m + kScores + 4 * i));
      }
      flags |= 0x11;
    }
    va reg = ld<u32>(kRegistry);
    sel = f.thiscall<sub_0003DA50>(reg, mn, mx, P, max, kIdx + n, kScore + 4 * n, flags,
                                   static_cast<u32>(ld<u8>(m + kSelCount))) & 0xFF;
    for (u32 s = n; s < n + sel; s++) {
      u32 idx = ld<u8>(kIdx + s);
      st<u32>(kLights + 4 * s, idx < ld<u32>(reg + kRegCount) ? ld<u32>(reg + 4 + 4 * idx) : 0u);
    }
    if (mode1 && sel == 0) {
      va t = 0x2CA5D0;
      if (ldf(colour) < ldf(t) && ldf(colour + 4) < ldf(t) && ldf(colour + 8) < ldf(t)) {
        st<u16>(set + 6, ld<u16>(set + 6) | 1);
        return;
      }
    }
    f.vcall(set, 4, colour);
  }
  va mat = f.local(64), lc = f.local(12), ldir = f.local(12), Q = f.local(12);
  for (u32 i = 0; i < n + sel; i++) {
    va L = ld<u32>(kLights + 4 * i);
    if (!L) continue;
    u32 kind = ld<u32>(L + 108);
    if (kind == 1) {
      if (ld<u32>(L + node::kParent)) {
        f.thiscall<sub_00042A00>(L, mat);
        copy3(Q, mat + 48);
      } else {
        copy3(Q, L + node::kTrans);
      }
      bool small = false;
      if (ld<u8>(kConvert) && ld<u32>(L + 116) != 2) {
        va root = ld<u32>(m + kRoot);
        va B = (ld<u8>(root + node::kFlags) & 8) ? ld<u32>(root + node::kBoxRec) : 0;
        if (B) {  // a root without a box counts as large
          double size = mul(ldf(0x2C87F8), add(sub(ldf(B + 16), ldf(B)), sub(ldf(B + 24), ldf(B + 8))));
          small = size < ldf(0x2CA5CC);
        }
      }
      if (small) {
        double dx = sub(ldf(P), ldf(Q)), dz = sub(ldf(P + 8), ldf(Q + 8));
        double dy = sf(sub(ldf(P + 4), ldf(Q + 4)));
        double d2 = add(add(mul(dx, dx), mul(dy, dy)), mul(dz, dz));
        double range = ldf(L + 140);
        double r2 = mul(range, range);
        if (d2 < r2) {
          double att = sub(ldf(kOne), div(d2, r2));
          for (u32 c = 0; c < 3; c++) stf(lc + 4 * c, sf(mul(ldf(L + 120 + 4 * c), att)));
          double inv = div(ldf(kOne), x87::sqrt(d2));
          stf(ldir, sf(mul(dx, inv)));
          stf(ldir + 4, sf(mul(dy, inv)));
          stf(ldir + 8, sf(mul(dz, inv)));
          f.vcall(set, 8, lc, ldir);
        }
        continue;
      }
      f.vcall(set, 12, L + 120, Q, ldf(L + 140));
    } else if (kind == 0) {
      f.thiscall<sub_00042A00>(L, mat);
      f.vcall(set, 8, L + 120, mat + 32);
    }
  }
  f.vcall(set, 20, m + kColour);
  f.vcall(set, 16);
}

GX_FN(0002B940, 16) {  // dominant light direction (out, min, max, position)
  va m = f.self(), out = f.arg(0);
  va D = f.local(12), R = f.local(12), addrs = f.local(40), weights = f.local(40);
  copy3(D, 0x2FA5C0);
  float q = 0.0f;
  u32 flags = 5;
  copy3(R, f.arg(3));
  if (ld<u32>(m + kFlags) & 0x800000) {
    copy3(R, m + kQueryPoint);
    q = ldf(m + kQueryWeight);
    flags = 13;
  }
  u32 maxn = ld<u32>(0x2FA580);
  if (maxn > 10) maxn = 10;  // the arrays hold ten
  u32 n = f.thiscall<sub_0003DC90>(ld<u32>(kRegistry), f.arg(1), f.arg(2), q, R, maxn, addrs, weights, flags);
  if (n > maxn) n = maxn;
  if (n == 0) {
    copy3(out, D);
    return;
  }
  double A[3] = {ldf(0x3770FC), ldf(0x3770FC + 4), ldf(0x3770FC + 8)};
  double sum = ldf(0x2C8738);
  for (u32 i = 0; i < n; i++) sum = add(sum, ldf(weights + 4 * i));
  double k1 = ldf(kOne), eps = ldf(0x2CA770);
  for (u32 i = 0; i < n; i++) {
    va L = ld<u32>(addrs + 4 * i);
    float V[3] = {0, 0, 0};
    u32 kind = ld<u32>(L + 108);
    if (kind == 1) {
      va root = ld<u32>(m + kRoot);
      double dx = sub(ldf(root + 64), ldf(L + 64)), dy = sub(ldf(root + 68), ldf(L + 68));
      double dz = sf(sub(ldf(root + 72), ldf(L + 72)));
      double s = div(k1, x87::sqrt(add(add(add(mul(dx, dx), mul(dy, dy)), mul(dz, dz)), eps)));
      V[0] = sf(mul(dx, s));
      V[1] = sf(mul(dy, s));
      V[2] = sf(mul(dz, s));
    } else if (kind == 0) {
      V[0] = ldf(L + 48);
      V[1] = ldf(L + 52);
      V[2] = ldf(L + 56);
    }
    double w = (sum == static_cast<double>(ldf(0x2C8738))) ? k1 : div(ldf(weights + 4 * i), sum);
    for (u32 c = 0; c < 3; c++) A[c] = add(A[c], mul(w, V[c]));
  }
  float d[3] = {sf(A[0]), sf(A[1]), sf(A[2])};
  double s = div(k1, x87::sqrt(add(add(add(mul(d[0], d[0]), mul(d[1], d[1])), mul(d[2], d[2])), eps)));
  for (u32 c = 0; c < 3; c++) d[c] = sf(mul(d[c], s));
  if (d[1] > ldf(0x2CA7E0)) {
    d[1] = bitsf(0xBE99A6B5u);
    double hl = x87::sqrt(add(mul(d[0], d[0]), mul(d[2], d[2])));
    if (hl > 0) {  // straight up has no horizontal part to rescale: it stays at x = z = 0
      double h = div(ldf(0x2CA7DC), hl);
      d[0] = sf(mul(d[0], h));
      d[2] = sf(mul(d[2], h));
    }
  }
  set3(out, d[0], d[1], d[2]);
}

GX_FN(0002A3F0, 4) {  // store the light direction, turning gradually when asked
  va m = f.self(), dir = f.arg(0);
  va pair = ld<u32>(m + kRotPair);
  if (!ld<u8>(kSmooth) || !pair) {
    copy3(m + kLightDir, dir);
    return;
  }
  va q = f.local(16), v = f.local(12);
  f.call<sub_00027090>(q, dir, 0x300EB8u);
  copy(pair, q, 16);
  f.call<sub_00027230>(q, pair + 16, pair, bitsf(0x3DCCCCCDu), 0u);
  copy(pair + 16, q, 16);
  f.thiscall<sub_00027180>(pair + 16, v);
  copy3(m + kLightDir, v);
}

GX_FN(00026E40, 8) {  // component-wise minimum (out, B)
  va a = f.self(), out = f.arg(0), b = f.arg(1);
  float A[3] = {ldf(a), ldf(a + 4), ldf(a + 8)}, B[3] = {ldf(b), ldf(b + 4), ldf(b + 8)};
  for (u32 i = 0; i < 3; i++) stf(out + 4 * i, (B[i] < A[i]) ? B[i] : A[i]);
  f.ret(out);
}

GX_FN(00026EA0, 8) {  // component-wise maximum (out, B)
  va a = f.self(), out = f.arg(0), b = f.arg(1);
  float A[3] = {ldf(a), ldf(a + 4), ldf(a + 8)}, B[3] = {ldf(b), ldf(b + 4), ldf(b + 8)};
  for (u32 i = 0; i < 3; i++) stf(out + 4 * i, (A[i] < B[i]) ? B[i] : A[i]);
  f.ret(out);
}

GX_FN(0002C900, 0) {  // lighting gate
  va m = f.self();
  va view = ld<u32>(kViewPtr);
  if (ld<u8>(view + 220) & 1) return;
  f.thiscall<sub_0002C5A0>(m);
  va pose = ld<u32>(m + kPose);
  if (pose && !(ld<u32>(m + kFlags) & 0x1000000)) f.thiscall<sub_00042EC0>(ld<u32>(pose + 4));
  st<u32>(m + kStamp, ld<u32>(view + 228));
}

GX_FN(0002C5A0, 0) {  // lighting update
  va m = f.self();
  va P = f.local(12), L = f.local(12), H = f.local(12), V = f.local(12);
  fill(P, 0, 12);
  fill(L, 0, 12);
  fill(H, 0, 12);
  va root = ld<u32>(m + kRoot);
  copy3(P, root + node::kTrans);
  if (ld<u32>(kKeptModel) == m) {
    va bmin = f.local(12), bmax = f.local(12);
    st<u32>(L, 0x501502F9u);
    st<u32>(L + 4, 0x501502F9u);
    st<u32>(L + 8, 0x501502F9u);
    st<u32>(H, 0xD01502F9u);
    st<u32>(H + 4, 0xD01502F9u);
    st<u32>(H + 8, 0xD01502F9u);
    for (va b = ld<u32>(m + kBlocks); b; b = ld<u32>(b + blk::kNext)) {
      va n = ld<u32>(ld<u32>(b + blk::kSlots));
      if (!n || !(ld<u8>(n + node::kFlags) & 8)) continue;
      fill(bmin, 0, 12);
      fill(bmax, 0, 12);
      f.thiscall<sub_000426B0>(n, bmin, bmax);
      f.thiscall<sub_00026E40>(L, L, bmin);
      f.thiscall<sub_00026EA0>(H, H, bmax);
    }
  } else if (ld<u32>(m + kFlags) & 0x100000) {
    copy3(L, ld<u32>(m + kBox));
    copy3(H, ld<u32>(m + kBox) + 16);
  } else {
    f.thiscall<sub_000426B0>(root, L, H);
  }
  bool moved = (ld<u32>(m + kFlags) & 0x2000000) != 0;
  for (u32 c = 0; c < 3 && !moved; c++)
    if (!(ldf(P + 4 * c) == ldf(m + kLastPos + 4 * c))) moved = true;
  if (moved) {
    u32 k = f.thiscall<sub_0003DA50>(ld<u32>(kRegistry), L, H, P, 3u, m + kIndices, m + kScores, 0x61u, 0u);
    st<u8>(m + kSelCount, static_cast<u8>(k));
    st<u32>(m + kFlags, ld<u32>(m + kFlags) & ~0x2000000u);
  }
  copy3(m + kLastPos, P);
  u32 flags = ld<u32>(m + kFlags);
  if (flags & 0x80000000u) {
    va set = ld<u32>(kShared);
    copy3(V, kColourB);
    f.vcall(set, 4, V);
    f.vcall(set, 20, m + kColour);
    f.vcall(set, 16);
  } else {
    if (flags & 0x10) {
      copy3(V, kColourA);
      f.thiscall<sub_0002BBF0>(m, ld<u32>(m + kSetA), L, H, P, 1u, V, ld<u32>(m + kOwnLight));
    }
    if ((ld<u32>(m + kFlags) & 0x20) || ld<u8>(kFillB)) {
      copy3(V, kColourB);
      f.thiscall<sub_0002BBF0>(m, ld<u32>(m + kSetB), L, H, P, 0u, V, ld<u32>(m + kOwnLight));
    }
  }
  if (ld<u8>(m + kLoadFlags) & 4) {
    f.thiscall<sub_0002B940>(m, V, L, H, P);
    f.thiscall<sub_0002A3F0>(m, V);
  }
}
