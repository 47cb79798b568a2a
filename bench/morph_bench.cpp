// The morph blend over 2,048 positions and eight active targets (every target moves every
// position), against a plain C++ loop over the same guest arrays.
#include <benchmark/benchmark.h>

#include <cmath>

#include "guest/gx.h"
#include "runtime/xbox_memory_layout.h"

using namespace gx;

GX_DECL(0003BFE0);

namespace {
constexpr u32 kPositions = 2048, kTargets = 8;
constexpr va kInst = 0x01000000, kSet = 0x01001000, kBase = 0x01002000, kPass = 0x01002100;
constexpr va kBinding = 0x01002200, kAux = 0x01002300, kHolder = 0x01002400, kBasePos = 0x01010000;
constexpr va kDst = 0x01020000, kTargetsAt = 0x01100000, kTouched = 0x3112D8;
constexpr u32 kTargetStride = 0x10000;

struct Space {
  Space() {
    xbox_MemoryLayoutSetQuiet(true);
    xbox_MemoryLayoutInit(nullptr, 0);
    regs().esp = 0x00F7FFF0;
    stf(0x2CA77C, 0.001f);
    st<u32>(kBase + 8, kPositions);
    st<u32>(kBase + 40, kBasePos);
    for (u32 v = 0; v < 3 * kPositions; v++) stf(kBasePos + 4 * v, static_cast<float>(v));
    st<u32>(kSet, kTargets);
    for (u32 k = 0; k < kTargets; k++) {
      va t = kTargetsAt + kTargetStride * k, deltas = t + 0x200, idx = t + 0x6200, bits = t + 0x7300;
      st<u32>(t + 8, kPositions);
      st<u32>(t + 40, deltas);
      st<u32>(t + 84, idx);
      st<u32>(t + 112, bits);
      for (u32 j = 0; j < kPositions; j++) {
        st<u16>(idx + 2 * j, j);
        for (u32 c = 0; c < 3; c++) stf(deltas + 12 * j + 4 * c, 0.001f * static_cast<float>(k + c + 1));
      }
      for (u32 w = 0; w < kPositions / 32; w++) st<u32>(bits + 4 * w, 0xFFFFFFFFu);
      st<u32>(kSet + 4 + 4 * k, t);
      stf(kInst + 4 + 4 * k, 0.5f);
      stf(kInst + 260 + 4 * k, 0.5f);
    }
    st<u32>(kInst, kSet);
    st<u32>(kInst + 516, kBase);
    st<u32>(kInst + 520, kPass);
    st<u32>(kInst + 524, 0);
    st<u32>(kPass + 52, kBinding);
    st<u32>(kBinding + 16, kAux);
    st<u8>(kAux, 1);
    st<u32>(kAux + 4, kHolder);
    st<u32>(kHolder + 40, kDst);
  }
};
Space& space() {
  static Space s;
  return s;
}

// The same blend written as host code over the same guest words.
__attribute__((noinline)) void plain_blend() {
  float theta = ldf(0x2CA77C);
  u32 n = ld<u32>(kSet), words = (kPositions + 31) / 32;
  for (u32 w = 0; w < words; w++) st<u32>(kTouched + 4 * w, 0);
  bool sel[kTargets];
  for (u32 k = 0; k < n; k++) {
    float wk = ldf(kInst + 4 + 4 * k), lk = ldf(kInst + 260 + 4 * k);
    sel[k] = std::fabs(wk) > theta || !(std::fabs(lk - wk) < theta);
    if (!sel[k]) continue;
    va bits = ld<u32>(ld<u32>(kSet + 4 + 4 * k) + 112);
    for (u32 w = 0; w < words; w++) st<u32>(kTouched + 4 * w, ld<u32>(kTouched + 4 * w) | ld<u32>(bits + 4 * w));
  }
  for (u32 w = 0; w < words; w++) {
    u32 bits = ld<u32>(kTouched + 4 * w);
    for (u32 b = 0; b < 32; b++)
      if ((bits >> b) & 1) copy(kDst + 12 * (32 * w + b), kBasePos + 12 * (32 * w + b), 12);
  }
  for (u32 k = 0; k < n; k++) {
    if (!sel[k]) continue;
    va t = ld<u32>(kSet + 4 + 4 * k), deltas = ld<u32>(t + 40), idx = ld<u32>(t + 84);
    float wk = ldf(kInst + 4 + 4 * k);
    for (u32 j = 0; j < ld<u32>(t + 8); j++) {
      u32 v = ld<u16>(idx + 2 * j);
      for (u32 c = 0; c < 3; c++) {
        va p = kDst + 12 * v + 4 * c;
        stf(p, ldf(p) + wk * ldf(deltas + 12 * j + 4 * c));
      }
    }
  }
}

void BM_MorphBlend(benchmark::State& state) {
  space();
  for (auto _ : state) {
    push(0x6000);
    push(0);
    regs().ecx = kInst;
    push(0x0BADC0DE);
    sub_0003BFE0();
    benchmark::DoNotOptimize(ldf(kDst));
  }
  state.SetItemsProcessed(state.iterations() * kPositions * kTargets);
}
BENCHMARK(BM_MorphBlend);

void BM_MorphBlendPlainLoop(benchmark::State& state) {
  space();
  for (auto _ : state) {
    plain_blend();
    benchmark::DoNotOptimize(ldf(kDst));
  }
  state.SetItemsProcessed(state.iterations() * kPositions * kTargets);
}
BENCHMARK(BM_MorphBlendPlainLoop);
}  // namespace
