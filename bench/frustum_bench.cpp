// The translated box-against-frustum test against a plain C++ eight-corner test over the same guest
// boxes and matrix (the plain one transforms every corner with a full product).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>

#include "guest/gx.h"
#include "runtime/xbox_memory_layout.h"

using namespace gx;

GX_DECL(0004E710);

namespace {
constexpr va kMatrix = 0x01200000, kBoxes = 0x01201000;
constexpr u32 kCount = 64;

void setup() {
  static bool done = [] {
    xbox_MemoryLayoutSetQuiet(true);
    xbox_MemoryLayoutInit(nullptr, 0);
    return true;
  }();
  (void)done;
  regs().esp = 0x00F7FFF0;
  regs().fp_control_word = 0x007F;
  stf(0x2C8738, 0.0f);
  const float m[16] = {1.2f, 0, 0, 0, 0, 1.6f, 0, 0, 0.1f, 0.05f, 1.01f, 1, 0, 0, -0.5f, 0};
  for (u32 i = 0; i < 16; i++) stf(kMatrix + 4 * i, m[i]);
  for (u32 b = 0; b < kCount; b++) {
    float x = static_cast<float>(b % 8) - 4.0f, z = static_cast<float>(b / 8) - 1.0f;
    const float box[8] = {x, -1, z, 1, x + 1.5f, 1, z + 2, 1};
    for (u32 i = 0; i < 8; i++) stf(kBoxes + 32 * b + 4 * i, box[i]);
  }
}

u32 call_box(va m, va box) {
  GuestRegisterFile& r = regs();
  r.esp -= 4;
  st<u32>(r.esp, box);
  r.esp -= 4;
  st<u32>(r.esp, m);
  r.esp -= 4;
  st<u32>(r.esp, 0);
  sub_0004E710();
  r.esp += 8;
  return r.eax;
}

int plain(const float* m, const float* box, float k) {
  unsigned all = 63, any = 0;
  for (int c = 0; c < 8; c++) {
    float p[3] = {box[(c & 1) ? 4 : 0], box[(c & 2) ? 5 : 1], box[(c & 4) ? 6 : 2]};
    float q[4];
    for (int j = 0; j < 4; j++) q[j] = p[0] * m[j] + p[1] * m[4 + j] + p[2] * m[8 + j] + m[12 + j];
    float a = std::fabs(q[3]);
    unsigned code = (q[0] < -a ? 1 : 0) | (q[0] > a ? 2 : 0) | (q[1] > a ? 4 : 0) | (q[1] < -a ? 8 : 0) |
                    (q[2] < k ? 16 : 0) | (q[2] > a ? 32 : 0);
    all &= code;
    any |= code;
  }
  return all ? 2 : any == 0 ? 1 : 0;
}

void BM_BoxTestTranslated(benchmark::State& state) {
  setup();
  for (auto _ : state) {
    u32 sum = 0;
    for (u32 b = 0; b < kCount; b++) sum += call_box(kMatrix, kBoxes + 32 * b);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kCount);
}
BENCHMARK(BM_BoxTestTranslated);

void BM_BoxTestPlain(benchmark::State& state) {
  setup();
  float m[16], boxes[kCount][8];
  std::memcpy(m, hp(kMatrix), 64);
  std::memcpy(boxes, hp(kBoxes), sizeof boxes);
  for (auto _ : state) {
    int sum = 0;
    for (u32 b = 0; b < kCount; b++) sum += plain(m, boxes[b], ldf(0x2C8738));
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kCount);
}
BENCHMARK(BM_BoxTestPlain);
}  // namespace
