// Morph instances: per-node target weights, the once-a-frame change check and the blend that
// rebuilds the touched positions from the base positions and the weighted target deltas.
#include <cmath>

#include "game/materials/materials.h"

using namespace gx;
using namespace mat;

GX_DECL(0005C310);  // MorphSet: fit test against a container
GX_DECL(00054730);  // position copy object: take positions (count, source)
GX_DECL(00046310);  // StageSettingTable: prepare (usage)
GX_DECL(000464A0);  // StageSettingTable: seek track A group
GX_DECL(00046430);  // StageSettingTable: apply track A group (target)
GX_DECL(000463C0);  // StageSettingTable: finish
GX_DECL(0003C480);
GX_DECL(0003C500);
GX_DECL(0003BFE0);

namespace {
constexpr va kTouched = 0x3112D8, kSkip = 0x3113D8, kThreshold = 0x2CA77C, kViewPtr = 0x30F948;
constexpr u32 kMaxPositions = 2048, kBitWords = kMaxPositions / 32;
constexpr u32 iSet = 0, iWeights = 4, iLast = 260, iBase = 516, iPass = 520, iCopy = 524, iStamp = 528;
constexpr u32 tCount = 8, tDeltas = 40, tIndices = 84, tBits = 112;

u32 target_count(va inst) {
  u32 n = ld<u32>(ld<u32>(inst + iSet));
  return n > 64 ? 64 : n;
}
float weight(va inst, u32 k) { return ldf(inst + iWeights + 4 * k); }
float last_weight(va inst, u32 k) { return ldf(inst + iLast + 4 * k); }
// |last - now| against the threshold; a NaN difference counts as a move.
bool moved(va inst, u32 k, float theta) {
  float d = static_cast<float>(std::fabs(x87::sub(last_weight(inst, k), weight(inst, k))));
  return !(d < theta);
}
}  // namespace

GX_FN(0003C880, 12) {
  f.thiscall<sub_0003C480>(f.self(), f.arg(0), f.arg(1), f.arg(2));
  f.ret(f.self());
}

GX_FN(0003C8A0, 8) {
  va src = f.arg(0);
  f.thiscall<sub_0003C480>(f.self(), ld<u32>(src + iSet), ld<u32>(src + iBase), f.arg(1));
  f.ret(f.self());
}

// Shared init (set, container, object).
GX_FN(0003C480, 12) {
  va inst = f.self(), set = f.arg(0), base = f.arg(1), obj = f.arg(2);
  st<u32>(base + 4, ld<u32>(base + 4) + 1);
  st<u32>(inst + iBase, base);
  if (set != ld<u32>(inst + iSet)) {
    st<u32>(inst + iSet, set);
    f.thiscall<sub_0005C310>(set, base);
  }
  for (u32 k = 0; k < target_count(inst); k++) {
    stf(inst + iWeights + 4 * k, 0.0f);
    stf(inst + iLast + 4 * k, 0.0f);
  }
  st<u32>(inst + iPass, ld<u32>(obj + 108));
  st<u32>(inst + iCopy, ld<u32>(obj + 124));
  st<u32>(inst + iStamp, 0xFFFFFFFFu);
}

GX_FN(0003BFC0, 0) {
  va inst = f.self();
  if (va base = ld<u32>(inst + iBase)) {
    f.vcall(base, 0);
    st<u32>(inst + iBase, 0);
  }
}

// Check with the scratch buffer (instance).
GX_FN(0003C860, 4) {
  f.thiscall<sub_0003C500>(f.arg(0), ld<u32>(f.self()), 0x6000u);
}

// Check (buffer, size): rebuild when a weight moved by the threshold since the last build.
GX_FN(0003C500, 8) {
  va inst = f.self();
  if (ld<u8>(kSkip)) return;
  st<u32>(inst + iStamp, ld<u32>(ld<u32>(kViewPtr) + 228));
  float theta = ldf(kThreshold);
  bool changed = false;
  for (u32 k = 0; k < target_count(inst); k++)
    if (moved(inst, k, theta)) changed = true;
  if (!changed) return;
  f.thiscall<sub_0003BFE0>(inst, f.arg(0), f.arg(1));
  for (u32 k = 0; k < target_count(inst); k++) st<u32>(inst + iLast + 4 * k, ld<u32>(inst + iWeights + 4 * k));
}

// Blend (buffer, size). Positions at or above the container's count or 2048 are left alone.
GX_FN(0003BFE0, 8) {
  va inst = f.self(), pass = ld<u32>(inst + iPass);
  va aux = ld<u32>(ld<u32>(pass + 52) + 16);
  bool direct = aux && ld<u8>(aux);
  va dst = direct ? ld<u32>(ld<u32>(aux + 4) + 40) : f.arg(0);
  va base = ld<u32>(inst + iBase);
  u32 positions = ld<u32>(base + 8);
  u32 limit = positions < kMaxPositions ? positions : kMaxPositions;
  u32 words = (limit + 31) / 32;
  fill(kTouched, 0, 4 * words);
  float theta = ldf(kThreshold);
  bool selected[64];
  u32 n = target_count(inst);
  va set = ld<u32>(inst + iSet);
  for (u32 k = 0; k < n; k++) {
    selected[k] = std::fabs(weight(inst, k)) > theta || moved(inst, k, theta);
    if (!selected[k]) continue;
    va bits = ld<u32>(ld<u32>(set + 4 + 4 * k) + tBits);
    if (!bits) continue;
    for (u32 w = 0; w < words; w++) st<u32>(kTouched + 4 * w, ld<u32>(kTouched + 4 * w) | ld<u32>(bits + 4 * w));
  }
  va base_pos = ld<u32>(base + 40);
  auto each_touched = [&](auto&& fn) {
    for (u32 w = 0; w < words; w++) {
      u32 bits = ld<u32>(kTouched + 4 * w);
      for (u32 b = 0; b < 32 && bits; b++) {
        u32 v = 32 * w + b;
        if ((bits >> b) & 1 && v < limit) fn(v);
      }
    }
  };
  each_touched([&](u32 v) { copy(dst + 12 * v, base_pos + 12 * v, 12); });
  for (u32 k = 0; k < n; k++) {
    if (!selected[k]) continue;
    va t = ld<u32>(set + 4 + 4 * k);
    double wk = weight(inst, k);
    va deltas = ld<u32>(t + tDeltas), idx = ld<u32>(t + tIndices);
    for (u32 j = 0; j < ld<u32>(t + tCount); j++) {
      u32 v = ld<u16>(idx + 2 * j);
      if (v >= limit) continue;
      for (u32 c = 0; c < 3; c++) {
        va p = dst + 12 * v + 4 * c;
        float prod = static_cast<float>(x87::mul(wk, ldf(deltas + 12 * j + 4 * c)));
        stf(p, static_cast<float>(x87::add(ldf(p), prod)));
      }
    }
  }
  va table = ld<u32>(pass + 44);
  if (!direct && table) {
    f.thiscall<sub_00046310>(table, 2u);
    each_touched([&](u32 v) {
      if (v >= ld<u32>(table + 36)) return;  // no such group in the table
      f.thiscall<sub_000464A0>(table, v);
      f.thiscall<sub_00046430>(table, dst + 12 * v);
    });
    f.thiscall<sub_000463C0>(table);
  }
  if (va copy_obj = ld<u32>(inst + iCopy)) f.thiscall<sub_00054730>(copy_obj, positions, dst);
}
