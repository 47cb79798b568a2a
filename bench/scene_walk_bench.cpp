// The translated per-frame scene walk over a 500-node tree, with a visibility test that answers
// "across the view" for every node and drawing off, against a plain C++ walk forming the same world
// and clip matrices over the same guest data.
#include <benchmark/benchmark.h>

#include <cstring>

#include "guest/gx.h"
#include "runtime/recomp_dispatch.h"
#include "runtime/xbox_memory_layout.h"

using namespace gx;

GX_DECL(00041FD0);

namespace {
constexpr va kNodes = 0x01200000, kBoxes = 0x01300000, kView = 0x01310000, kParent = 0x01311000;
constexpr va kTestFn = 0x00500100;
constexpr u32 kCount = 500, kNodeSize = 112, kFanOut = 4;
constexpr va kDepth = 0x362478, kVisPtr = 0x2FA7B8, kViewPtr = 0x30F948, kDrawSwitch = 0x2FA7B0, kVP = 0x2FA7C8;

va node_at(u32 i) { return kNodes + kNodeSize * i; }
u32 g_tests = 0;

// The visibility test: cdecl (clip, box) -> 0, across the view.
void visibility_test() {
  g_tests++;
  regs().eax = 0;
  regs().esp += 4;
}
recomp_fn lookup(uint32_t addr) { return addr == kTestFn ? visibility_test : nullptr; }

// Node i hangs below node (i - 1) / 4: a tree five levels deep.
void setup() {
  static bool done = [] {
    xbox_MemoryLayoutSetQuiet(true);
    xbox_MemoryLayoutInit(nullptr, 0);
    recomp_dispatch_init();
    g_recomp_lookup_hook = lookup;
    return true;
  }();
  (void)done;
  regs().esp = 0x00F7FFF0;
  regs().fp_control_word = 0x007F;
  std::memset(hp(kNodes), 0, kNodeSize * kCount);
  for (u32 i = 0; i < kCount; i++) {
    const va n = node_at(i);
    for (u32 k = 0; k < 16; k++)
      stf(n + 16 + 4 * k, (k % 5 == 0 ? 1.0f : 0.0f) + 0.01f * static_cast<float>((i * 7 + k) % 11));
    st<u32>(n + 88, 0x8);
    st<u32>(n + 96, kBoxes + 32 * i);
    if (i == 0) continue;
    const va p = node_at((i - 1) / kFanOut);
    st<u32>(n + 4, p);
    if (!ld<u32>(p + 8)) {
      st<u32>(p + 8, n);
    } else {
      va c = ld<u32>(p + 8);
      while (ld<u32>(c + 12)) c = ld<u32>(c + 12);
      st<u32>(c + 12, n);
    }
  }
  for (u32 k = 0; k < 16; k++) {
    stf(kParent + 4 * k, k % 5 == 0 ? 1.0f : 0.0f);
    stf(kVP + 4 * k, (k % 5 == 0 ? 1.5f : 0.0f) + 0.125f * static_cast<float>(k % 3));
  }
  st<u32>(kViewPtr, kView);
  st<u8>(kView + 0xDC, 1);  // no mask bookkeeping
  st<u8>(kDrawSwitch, 0);   // no drawing
  st<u32>(kVisPtr, kTestFn);
  st<u32>(0x311AE8, 1);
  st<i32>(kDepth, 0);
}

// The plain walk: the same products, summed in the same order, floats throughout.
void product(const float* l, const float* p, float* out, int cols) {
  for (int i = 0; i < 4; i++)
    for (int j = 0; j < cols; j++) {
      float s = l[4 * i] * p[j] + l[4 * i + 1] * p[4 + j];
      s = s + l[4 * i + 2] * p[8 + j];
      if (i == 3) s = s + p[12 + j];
      out[4 * i + j] = s;
    }
}
u32 (*volatile g_plain_test)(const float*, va) = [](const float*, va) -> u32 { return 0; };

void plain_walk(va n, const float* parent, u32 state) {
  st<u32>(n + 92, state);
  float l[16], w[16], clip[16];
  std::memcpy(l, hp(n + 16), 64);
  l[3] = l[7] = l[11] = 0.0f;
  product(l, parent, w, 3);
  w[3] = w[7] = w[11] = 0.0f;
  w[15] = 1.0f;
  if (!(state & 1)) {
    product(w, reinterpret_cast<const float*>(hp(kVP)), clip, 4);
    st<u32>(n + 92, g_plain_test(clip, ld<u32>(n + 96)));
  }
  if (ld<u32>(n + 92) & 2) return;
  for (va c = ld<u32>(n + 8); c; c = ld<u32>(c + 12)) plain_walk(c, w, ld<u32>(n + 92));
}

void BM_SceneWalkTranslated(benchmark::State& state) {
  setup();
  g_tests = 0;
  for (auto _ : state) {
    push(0u);
    push(kParent);
    regs().ecx = node_at(0);
    push(0x00011000);
    sub_00041FD0();
    benchmark::ClobberMemory();
  }
  state.counters["tests"] = static_cast<double>(g_tests) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_SceneWalkTranslated);

void BM_SceneWalkPlain(benchmark::State& state) {
  setup();
  for (auto _ : state) {
    plain_walk(node_at(0), reinterpret_cast<const float*>(hp(kParent)), 0);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_SceneWalkPlain);
}  // namespace
