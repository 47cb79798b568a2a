// The translated 4×4 matrix product against a plain C++ product of the same floats in the same
// guest memory.
#include <benchmark/benchmark.h>

#include <cstring>

#include "guest/gx.h"
#include "runtime/xbox_memory_layout.h"

using namespace gx;

GX_DECL(0001ADC0);

namespace {
constexpr va kA = 0x01100000, kB = 0x01100040, kOut = 0x01100080;

void setup() {
  static bool done = [] {
    xbox_MemoryLayoutSetQuiet(true);
    xbox_MemoryLayoutInit(nullptr, 0);
    return true;
  }();
  (void)done;
  regs().esp = 0x00F7FFF0;
  regs().fp_control_word = 0x007F;
  for (u32 i = 0; i < 16; i++) {
    stf(kA + 4 * i, 0.25f * static_cast<float>(i) - 1.5f);
    stf(kB + 4 * i, 1.0f / static_cast<float>(i + 1));
  }
}

void BM_MatrixProductTranslated(benchmark::State& state) {
  setup();
  for (auto _ : state) {
    push(kB);
    push(kOut);
    regs().ecx = kA;
    push(0x00011000);
    sub_0001ADC0();
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_MatrixProductTranslated);

void BM_MatrixProductPlain(benchmark::State& state) {
  setup();
  const float* a = reinterpret_cast<const float*>(hp(kA));
  const float* b = reinterpret_cast<const float*>(hp(kB));
  float* out = reinterpret_cast<float*>(hp(kOut));
  benchmark::DoNotOptimize(a);
  benchmark::DoNotOptimize(b);
  for (auto _ : state) {
    float t[16];
    for (int r = 0; r < 4; r++)
      for (int c = 0; c < 4; c++)
        t[4 * r + c] = ((a[4 * r + 2] * b[8 + c] + a[4 * r + 3] * b[12 + c]) + a[4 * r + 1] * b[4 + c]) + a[4 * r] * b[c];
    std::memcpy(out, t, sizeof t);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_MatrixProductPlain);
}  // namespace
