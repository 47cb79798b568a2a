// Decoding a 1024 x 1024 swizzled 32-bit level against copying the same bytes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "gpu/texture.h"

namespace {

constexpr gpu::u32 kSide = 1024;

std::vector<gpu::u8>& source() {
  static std::vector<gpu::u8> src = [] {
    std::vector<gpu::u8> v(size_t(kSide) * kSide * 4);
    for (size_t i = 0; i < v.size(); i++) v[i] = gpu::u8(i * 31 + 7);
    return v;
  }();
  return src;
}

gpu::TextureDesc level(gpu::u32 fmt) {
  gpu::TextureDesc t;
  t.format = fmt;
  t.width = kSide;
  t.height = kSide;
  t.pitch = kSide * 4;
  return t;
}

void BM_DecodeSwizzled32(benchmark::State& state) {
  const std::vector<gpu::u8>& src = source();
  const gpu::TextureDesc t = level(static_cast<gpu::u32>(state.range(0)));
  std::vector<gpu::u8> out;
  gpu::u32 pitch = 0;
  for (auto _ : state) {
    gpu::DecodeLevel(t, 0, 0, src.data(), src.size(), nullptr, out, pitch);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(src.size()));
}
BENCHMARK(BM_DecodeSwizzled32)->Arg(0x06)->Arg(0x07)->Arg(0x3A)->Unit(benchmark::kMicrosecond);

void BM_CopySameBytes(benchmark::State& state) {
  const std::vector<gpu::u8>& src = source();
  std::vector<gpu::u8> out(src.size());
  for (auto _ : state) {
    std::memcpy(out.data(), src.data(), src.size());
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(src.size()));
}
BENCHMARK(BM_CopySameBytes)->Unit(benchmark::kMicrosecond);

}  // namespace
