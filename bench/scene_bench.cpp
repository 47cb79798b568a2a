// The translated matrix-palette walk over a 64-node skeleton against a plain C++ walk of the same
// affine products over the same guest data.
#include <benchmark/benchmark.h>

#include <cstring>

#include "guest/gx.h"
#include "runtime/xbox_memory_layout.h"

using namespace gx;

GX_DECL(00041CD0);

namespace {
constexpr va kNodes = 0x01200000, kOwner = 0x01210000, kPalette = 0x01210200, kBlock = 0x01210300;
constexpr va kOffsets = 0x01220000, kMatrices = 0x01230000, kParent = 0x01240000;
constexpr u32 kCount = 64, kNodeSize = 112;
constexpr va kDepth = 0x362478;

va node_at(u32 i) { return kNodes + kNodeSize * i; }

// A skeleton of 64 bones: a root with three limbs of 21 bones each, every bone with its own index.
void setup() {
  static bool done = [] {
    xbox_MemoryLayoutSetQuiet(true);
    xbox_MemoryLayoutInit(nullptr, 0);
    return true;
  }();
  (void)done;
  regs().esp = 0x00F7FFF0;
  regs().fp_control_word = 0x007F;
  std::memset(hp(kNodes), 0, kNodeSize * kCount);
  for (u32 i = 0; i < kCount; i++) {
    va n = node_at(i);
    st<u8>(n + 84, 4);
    st<u16>(n + 86, static_cast<u16>(i));
    st<u32>(n + 100, kOwner);
    for (u32 k = 0; k < 16; k++) {
      stf(n + 16 + 4 * k, (k % 5 == 0 ? 1.0f : 0.0f) + 0.01f * static_cast<float>((i * 7 + k) % 11));
      stf(kOffsets + 64 * i + 4 * k, (k % 5 == 0 ? 1.0f : 0.0f) - 0.02f * static_cast<float>((i + k) % 5));
    }
  }
  for (u32 limb = 0; limb < 3; limb++) {
    va prev = node_at(0);
    for (u32 j = 0; j < 21; j++) {
      va n = node_at(1 + 21 * limb + j);
      st<u32>(n + 4, prev);
      if (j == 0) {
        // limbs hang from the root as siblings
        if (limb == 0) st<u32>(node_at(0) + 8, n);
        else st<u32>(node_at(1 + 21 * (limb - 1)) + 12, n);
      } else {
        st<u32>(prev + 8, n);
      }
      prev = n;
    }
  }
  st<u32>(kOwner + 220, kPalette);
  st<u32>(kOwner + 192, kBlock);
  st<u16>(kBlock + 4, kCount);
  st<u32>(kPalette + 8, kOffsets);
  st<u32>(kPalette + 12, kMatrices);
  for (u32 k = 0; k < 16; k++) stf(kParent + 4 * k, k % 5 == 0 ? 1.0f : 0.0f);
  st<i32>(kDepth, 0);
}

// The plain walk: the same products in the same term orders, floats throughout.
const int kNodeTerms[12][3] = {{2, 1, 0}, {2, 0, 1}, {2, 0, 1}, {2, 1, 0}, {1, 0, 2}, {2, 0, 1},
                               {2, 1, 0}, {2, 0, 1}, {1, 0, 2}, {2, 0, 1}, {2, 1, 0}, {2, 1, 0}};
const int kPaletteTerms[12][3] = {{2, 0, 1}, {1, 0, 2}, {2, 1, 0}, {1, 2, 0}, {1, 0, 2}, {1, 0, 2},
                                  {0, 2, 1}, {1, 2, 0}, {2, 1, 0}, {0, 2, 1}, {0, 2, 1}, {2, 1, 0}};

void affine(const float* a, const float* b, float* r, const int (*ord)[3]) {
  for (int e = 0; e < 12; e++) {
    int i = e / 3, j = e % 3;
    const int* k = ord[e];
    float s = a[4 * i + k[0]] * b[4 * k[0] + j] + a[4 * i + k[1]] * b[4 * k[1] + j];
    s = s + a[4 * i + k[2]] * b[4 * k[2] + j];
    if (i == 3) s = s + b[12 + j];
    r[4 * i + j] = s;
  }
  r[3] = r[7] = r[11] = 0.0f;
  r[15] = 1.0f;
}

void plain_walk(va first, const float* parent) {
  float world[16];
  const va pal = ld<u32>(ld<u32>(first + 100) + 220);
  for (va n = first; n; n = ld<u32>(n + 12)) {
    affine(reinterpret_cast<const float*>(hp(n + 16)), parent, world, kNodeTerms);
    if (ld<u8>(n + 84) == 4) {
      u32 i = ld<u16>(n + 86);
      affine(reinterpret_cast<const float*>(hp(ld<u32>(pal + 8) + 64 * i)), world,
             reinterpret_cast<float*>(hp(ld<u32>(pal + 12) + 64 * i)), kPaletteTerms);
    }
    if (va c = ld<u32>(n + 8)) plain_walk(c, world);
  }
}

void BM_PaletteWalkTranslated(benchmark::State& state) {
  setup();
  for (auto _ : state) {
    push(kParent);
    regs().ecx = node_at(0);
    push(0x00011000);
    sub_00041CD0();
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_PaletteWalkTranslated);

void BM_PaletteWalkPlain(benchmark::State& state) {
  setup();
  for (auto _ : state) {
    plain_walk(node_at(0), reinterpret_cast<const float*>(hp(kParent)));
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_PaletteWalkPlain);
}  // namespace
