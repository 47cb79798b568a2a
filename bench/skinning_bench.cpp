// Four-bone skinning of a few thousand positions by the translated routine (its jump table and the
// weighted accumulate through the guest stack), against a plain C++ blend of the same guest data.
#include <benchmark/benchmark.h>

#include "game/scene_models/scene_models.h"
#include "runtime/recomp_dispatch.h"
#include "runtime/xbox_memory_layout.h"

using namespace gx;

GX_DECL(000297F0);  // skin positions into the skin record's arrays

namespace {
constexpr u32 kCount = 4096;
constexpr va kModel = 0x00D00000, kPose = 0x00D01000, kPalette = 0x00D02000, kSrc = 0x00D03000,
             kDst = 0x00D03100, kPos = 0x01000000, kWeights = 0x01100000, kBones = 0x01200000,
             kOut = 0x01300000, kOutPlain = 0x01400000;

struct Setup {
  Setup() {
    xbox_MemoryLayoutSetQuiet(true);
    xbox_MemoryLayoutInit(nullptr, 0);
    recomp_dispatch_init();
    regs() = GuestRegisterFile{};
    regs().esp = 0x00F7FFF0;
    regs().fp_control_word = 0x007F;
    stf(0x2CA77C, 0.001f);
    stf(0x2C87D4, 1.0f);
    const va labels[4] = {0x298FB, 0x29950, 0x29A04, 0x29B00};
    for (u32 k = 1; k <= 4; k++) st<u32>(0x29C10 + 4 * k, labels[k - 1]);
    st<u32>(kModel + sm::mdl::kPose, kPose);
    st<u32>(kPose + 12, kPalette);
    for (u32 b = 0; b < 4; b++)
      for (u32 i = 0; i < 16; i++) stf(kPalette + 64 * b + 4 * i, (i % 5 == 0 ? 1.0f : 0.01f * (i + b)));
    for (u32 i = 0; i < kCount; i++) {
      sm::set3(kPos + 12 * i, 0.001f * i, 1.0f, -0.5f * i);
      for (u32 j = 0; j < 4; j++) {
        stf(kWeights + 16 * i + 4 * j, 0.1f + 0.1f * j);
        st<u8>(kBones + 4 * i + j, static_cast<u8>((i + j) & 3));
      }
    }
    st<u32>(kSrc + 8, kCount);
    st<u32>(kSrc + 40, kPos);
    st<u32>(kSrc + 68, kWeights);
    st<u32>(kSrc + 72, kBones);
    st<u32>(kDst + 40, kOut);
  }
};

void BM_SkinFourBonesTranslated(benchmark::State& state) {
  static Setup s;
  for (auto _ : state) {
    GuestRegisterFile& g = regs();
    u32 esp = g.esp;
    push(kDst);
    push(kSrc);
    g.ecx = kModel;
    push(0x0BADC0DE);
    sub_000297F0();
    g.esp = esp;
    benchmark::DoNotOptimize(ldf(kOut));
  }
  state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_SkinFourBonesTranslated);

void BM_SkinFourBonesPlain(benchmark::State& state) {
  static Setup s;
  for (auto _ : state) {
    for (u32 i = 0; i < kCount; i++) {
      float e[3] = {ldf(kPos + 12 * i), ldf(kPos + 12 * i + 4), ldf(kPos + 12 * i + 8)};
      float r[4] = {0, 0, 0, 1};
      for (u32 j = 0; j < 4; j++) {
        va m = kPalette + 64 * ld<u8>(kBones + 4 * i + j);
        float w = ldf(kWeights + 16 * i + 4 * j);
        for (u32 c = 0; c < 4; c++)
          r[c] += w * (((ldf(m + 4 * c) * e[0] + ldf(m + 48 + 4 * c)) + ldf(m + 16 + 4 * c) * e[1]) +
                       ldf(m + 32 + 4 * c) * e[2]);
      }
      sm::set3(kOutPlain + 12 * i, r[0], r[1], r[2]);
    }
    benchmark::DoNotOptimize(ldf(kOutPlain));
  }
  state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_SkinFourBonesPlain);
}  // namespace
