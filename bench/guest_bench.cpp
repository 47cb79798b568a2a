// Guest memory access and dispatch costs against plain host code.
#include <benchmark/benchmark.h>

#include "guest/gx.h"
#include "runtime/xbox_memory_layout.h"

using namespace gx;

namespace {
constexpr va kBuf = 0x01000000;
constexpr u32 kWords = 4096;

struct Space {
  Space() {
    xbox_MemoryLayoutSetQuiet(true);
    xbox_MemoryLayoutInit(nullptr, 0);
  }
};
Space& space() {
  static Space s;
  return s;
}

void BM_GuestLoadStore(benchmark::State& state) {
  space();
  for (auto _ : state) {
    for (u32 i = 0; i < kWords; i++) st<u32>(kBuf + 4 * i, ld<u32>(kBuf + 4 * i) + i);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kWords);
}
BENCHMARK(BM_GuestLoadStore);

void BM_HostLoadStore(benchmark::State& state) {
  space();
  uint32_t* p = reinterpret_cast<uint32_t*>(hp(kBuf));
  benchmark::DoNotOptimize(p);
  for (auto _ : state) {
    for (u32 i = 0; i < kWords; i++) {
      uint32_t v;
      std::memcpy(&v, p + i, 4);
      v += i;
      std::memcpy(p + i, &v, 4);
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kWords);
}
BENCHMARK(BM_HostLoadStore);
}  // namespace

// A small translated function: stdcall (x) -> x + 1.
GX_FN(00012340, 4) { f.ret(f.arg(0) + 1); }

namespace {
void BM_DirectCall(benchmark::State& state) {
  space();
  regs().esp = 0x00F7FFF0;
  for (auto _ : state) {
    push(5);
    push(0x00011000);
    sub_00012340();
    benchmark::DoNotOptimize(regs().eax);
  }
}
BENCHMARK(BM_DirectCall);

void BM_IndirectCallFlat(benchmark::State& state) {
  space();
  recomp_dispatch_init();
  regs().esp = 0x00F7FFF0;
  for (auto _ : state) {
    push(5);
    recomp_icall(0x00012340, 0x00011000);
    benchmark::DoNotOptimize(regs().eax);
  }
}
BENCHMARK(BM_IndirectCallFlat);

void BM_LookupBinarySearch(benchmark::State& state) {
  u32 i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(recomp_lookup_binary(g_recomp_table[i % g_recomp_table_count].va));
    i++;
  }
}
BENCHMARK(BM_LookupBinarySearch);

void BM_LookupFlat(benchmark::State& state) {
  recomp_dispatch_init();
  u32 i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(recomp_lookup(g_recomp_table[i % g_recomp_table_count].va));
    i++;
  }
}
BENCHMARK(BM_LookupFlat);
}  // namespace

BENCHMARK_MAIN();
