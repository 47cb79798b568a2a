// The renderer's cached SetRenderState against a plain compare-and-store of the same guest words:
// a value already held (the common case), and a changed deferred state (cache, block, dirty mask).
#include <benchmark/benchmark.h>

#include "game/renderer_core/renderer_core.h"
#include "runtime/xbox_memory_layout.h"

using namespace gx;

GX_DECL(0002D200);

namespace {
constexpr va kView = 0x01000000;

struct Space {
  Space() {
    xbox_MemoryLayoutSetQuiet(true);
    xbox_MemoryLayoutInit(nullptr, 0);
    for (u32 n = 0; n <= 91; n++) st<u32>(rc::kSimpleMethods + 4 * n, 0x00040000u | (4 * n));
    for (u32 n = 92; n <= 135; n++) st<u32>(rc::kDeferredMasks + 4 * n, 0x2000);
    regs().esp = 0x00F7FFF0;
  }
};
Space& space() {
  static Space s;
  return s;
}

inline void cached_set(u32 n, u32 v) {
  push(v);
  push(n);
  push(0);
  regs().ecx = kView;
  sub_0002D200();
}

// The same work written as plain host code over the same guest words: out of line, as a host
// renderer's setter would be called, and inlined into the loop.
inline void plain_set(u32 n, u32 v) {
  va cache = kView + rc::vRs(n);
  if (ld<u32>(cache) == v) return;
  st<u32>(cache, v);
  st<u32>(rc::rsBlock(n), v);
  st<u32>(rc::kDirty, ld<u32>(rc::kDirty) | ld<u32>(rc::kDeferredMasks + 4 * n));
}

__attribute__((noinline)) void plain_call(u32 n, u32 v) { plain_set(n, v); }

void BM_PlainCallUnchanged(benchmark::State& state) {
  space();
  st<u32>(kView + rc::vRs(64), 1);
  for (auto _ : state) plain_call(64, 1);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PlainCallUnchanged);

void BM_PlainCallChanged(benchmark::State& state) {
  space();
  u32 v = 0;
  for (auto _ : state) plain_call(94, v ^= 1);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PlainCallChanged);

void BM_CachedSetRenderStateUnchanged(benchmark::State& state) {
  space();
  st<u32>(kView + rc::vRs(64), 1);
  for (auto _ : state) cached_set(64, 1);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CachedSetRenderStateUnchanged);

void BM_PlainCompareUnchanged(benchmark::State& state) {
  space();
  st<u32>(kView + rc::vRs(64), 1);
  for (auto _ : state) {
    plain_set(64, 1);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PlainCompareUnchanged);

void BM_CachedSetRenderStateChanged(benchmark::State& state) {
  space();
  u32 v = 0;
  for (auto _ : state) cached_set(94, v ^= 1);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CachedSetRenderStateChanged);

void BM_PlainCompareChanged(benchmark::State& state) {
  space();
  u32 v = 0;
  for (auto _ : state) {
    plain_set(94, v ^= 1);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PlainCompareChanged);
}  // namespace
