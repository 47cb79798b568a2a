// The effect pass dispatcher on a pass whose states are all in force (every set finds its value in
// the view's cache and issues nothing), against a plain C++ compare of the same guest cache words.
#include <benchmark/benchmark.h>

#include "game/effects/effects.h"
#include "runtime/xbox_memory_layout.h"

using namespace gx;
using namespace fx;

GX_DECL(0004D000);

namespace {
constexpr va kViewAt = 0x01000000, kMat = 0x01010000, kEntry = 0x01010100, kGeometry = 0x01010200;
constexpr va kTex = 0x01010300, kLights = 0x01010400;
constexpr u32 kAlphaOnly = 0x2000000;

struct Space {
  Space() {
    xbox_MemoryLayoutSetQuiet(true);
    xbox_MemoryLayoutInit(nullptr, 0);
    st<u32>(rc::kViewPtr, kViewAt);
    st<u32>(kLightSetOfStage, kLights);
    st<u32>(kMat + mBase, kTex);
    st<u32>(kTex + 44, 0xB000);
    st<u32>(kEntry + eGeometry, kGeometry);
    st<u32>(kGeometry + 16, 0x100);
    regs().esp = 0x00F7FFF0;
    // The states an alpha-only pass 0 sets, already in force.
    auto rs = [](u32 n, u32 v) { st<u32>(kViewAt + rc::vRs(n), v); };
    auto ts = [](u32 s, u32 t, u32 v) { st<u32>(kViewAt + rc::vTss(s, t), v); };
    rs(kLighting, 1);
    ts(0, tAlphaArg1, 2);
    ts(0, tAlphaOp, 2);
    ts(0, tAddressU, 1);
    ts(0, tAddressV, 1);
    ts(1, tColourOp, 1);
    st<u32>(kViewAt + rc::vTex(0), 0xB000);
  }
};
Space& space() {
  static Space s;
  return s;
}

// The same checks written as host code over the same guest words.
__attribute__((noinline)) u32 plain_dispatch(u32 pass, u32 pflags) {
  va v = ld<u32>(rc::kViewPtr);
  u32 p = ld<u32>(kPrevEffect), mflags = ld<u32>(kMat + mFlags);
  u32 work = 0;
  if ((p & 8) && (pass == 0 || !(mflags & 8))) work++;
  if ((p & 0x10) && !(mflags & 0x10)) work++;
  if ((p & 4) && !(mflags & 4)) work++;
  auto same_rs = [&](u32 n, u32 val) { work += ld<u32>(v + rc::vRs(n)) != val; };
  auto same_ts = [&](u32 s, u32 t, u32 val) { work += ld<u32>(v + rc::vTss(s, t)) != val; };
  if (pass == 0) {
    same_rs(kLighting, (ld<u8>(ld<u32>(kLightSetOfStage) + 6) & 1) ? 0 : 1);
    same_rs(kColourVertex, ld<u8>(kNodeFlag));
    same_ts(0, tAlphaArg1, 2);
    same_ts(0, tAlphaOp, 2);
  }
  same_ts(0, tAddressU, 1);
  same_ts(0, tAddressV, 1);
  same_rs(kAlphaBlend, pass ? 1 : 0);
  same_rs(kAlphaTest, ((mflags & 0x400) && !(pflags & 0x4000)) ? 1 : 0);
  if (ld<u8>(kSpecularCurrent)) work++;
  va tex = ld<u32>(kMat + mBase);
  work += ld<u32>(v + rc::vTex(0)) != ld<u32>(tex + 44);
  work += ld<u32>(v + rc::vPal(0)) != ld<u32>(tex + 56);
  same_ts(0, tTexCoordIndex, 0);
  same_ts(0, tTransformFlags, 0);
  same_ts(1, tColourOp, 1);
  same_ts(0, tAddressU, 1);
  same_ts(0, tAddressV, 1);
  st<u32>(kPrevEffect, mflags);
  return work ? 0 : ld<u32>(kEntry + eGeometry);
}

void BM_DispatcherStatesInForce(benchmark::State& state) {
  space();
  for (auto _ : state) {
    push(0);
    push(kEntry);
    push(kAlphaOnly);
    push(0);
    push(0);
    regs().ecx = kMat;
    sub_0004D000();
    benchmark::DoNotOptimize(regs().eax);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DispatcherStatesInForce);

void BM_PlainCompareSameWords(benchmark::State& state) {
  space();
  for (auto _ : state) benchmark::DoNotOptimize(plain_dispatch(0, kAlphaOnly));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PlainCompareSameWords);
}  // namespace
