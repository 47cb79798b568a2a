// The first gathering query over 128 point lights, against plain C++ over the same guest words.
#include <benchmark/benchmark.h>

#include "guest/gx.h"
#include "runtime/xbox_memory_layout.h"

using namespace gx;

GX_DECL(0003DA50);

namespace {
constexpr va kList = 0x01000000, kNodes = 0x01001000, kBox = 0x01100000, kOut = 0x01100100;
constexpr u32 kLights = 128, kN = 3;

struct Lights {
  Lights() {
    xbox_MemoryLayoutSetQuiet(true);
    xbox_MemoryLayoutInit(nullptr, 0);
    stf(0x2C8738, 0.0f);
    stf(0x2C87D4, 1.0f);
    stf(0x2C87F8, 0.5f);
    stf(0x2CC10C, 2.0f);
    st<u32>(kList, 1);
    st<u32>(kList + 516, kLights);
    for (u32 i = 0; i < kLights; i++) {
      va n = kNodes + 160 * i;
      st<u32>(kList + 4 + 4 * i, n);
      st<u32>(n + 108, 1);
      st<u32>(n + 112, 0x22);
      stf(n + 64, static_cast<float>(i % 11) - 5.0f);
      stf(n + 68, static_cast<float>(i % 7) - 3.0f);
      stf(n + 72, static_cast<float>(i % 5) - 2.0f);
      stf(n + 132, 1.0f);
      stf(n + 140, 5.0f);
    }
    for (u32 a = 0; a < 12; a += 4) {
      stf(kBox + a, -1.0f);
      stf(kBox + 16 + a, 1.0f);
      stf(kBox + 32 + a, 0.0f);
    }
    regs().esp = 0x00F7FFF0;
  }
};
Lights& lights() {
  static Lights l;
  return l;
}

// The same gathering as host code over the same guest words.
__attribute__((noinline)) u32 plain_gather(u8* slots, float* weights) {
  u32 held = 0;
  const float* lo = reinterpret_cast<const float*>(hp(kBox));
  const float* hi = lo + 4;
  const float* pt = lo + 8;
  for (u32 i = 0; i < ld<u32>(kList + 516); i++) {
    va n = ld<u32>(kList + 4 + 4 * i);
    if ((ld<u8>(n + 88) & 0x80) || !(ld<u32>(n + 112) & 0x20)) continue;
    float d[3], s = 0, r = ldf(n + 140);
    for (int a = 0; a < 3; a++) {
      d[a] = ldf(n + 64 + 4 * a) - pt[a];
      if (d[a] < lo[a]) s += (d[a] - lo[a]) * (d[a] - lo[a]);
      else if (d[a] > hi[a]) s += (d[a] - hi[a]) * (d[a] - hi[a]);
    }
    if (s > r * r) continue;
    float dd = d[0] * d[0] + d[1] * d[1] + d[2] * d[2], q = 2.0f * r * r;
    float w = q > dd ? ldf(n + 132) * (1.0f - dd / q) : 0.0f;
    if (held == kN && !(w > weights[kN - 1])) continue;
    if (held == kN) held--;
    u32 at = 0;
    while (at < held && weights[at] >= w) at++;
    for (u32 k = held; k > at; k--) {
      weights[k] = weights[k - 1];
      slots[k] = slots[k - 1];
    }
    weights[at] = w;
    slots[at] = static_cast<u8>(i);
    held++;
  }
  return held;
}

void BM_GatherLights128(benchmark::State& state) {
  lights();
  GuestRegisterFile& g = regs();
  for (auto _ : state) {
    u32 esp = g.esp;
    for (u32 w : {0u, 0u, kOut + 16, kOut, kN, kBox + 32, kBox + 16, kBox}) push(w);
    g.ecx = kList;
    push(0x0BADC0DE);
    sub_0003DA50();
    benchmark::DoNotOptimize(g.eax);
    g.esp = esp;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GatherLights128);

void BM_GatherLights128Plain(benchmark::State& state) {
  lights();
  u8 slots[kN];
  float weights[kN];
  for (auto _ : state) benchmark::DoNotOptimize(plain_gather(slots, weights));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GatherLights128Plain);
}  // namespace
