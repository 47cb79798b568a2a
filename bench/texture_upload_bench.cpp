// A 1024 x 1024 guest texture through the CPU side of its upload (content hash, decode, rows into
// 256-byte-aligned upload memory) against copying the same bytes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "gpu/draw_types.h"
#include "gpu/texture.h"

namespace {

constexpr gpu::u32 kSide = 1024;

const std::vector<gpu::u8>& Texels() {
  static std::vector<gpu::u8> v = [] {
    std::vector<gpu::u8> b(size_t(kSide) * kSide * 4);
    for (size_t i = 0; i < b.size(); i++) b[i] = gpu::u8(i * 131 + 17);
    return b;
  }();
  return v;
}

void BM_TextureUpload(benchmark::State& state) {
  const std::vector<gpu::u8>& src = Texels();
  gpu::TextureDesc t;
  t.format = gpu::u32(state.range(0));
  t.width = t.height = kSide;
  const gpu::FormatInfo& f = gpu::Format(t.format);
  t.pitch = f.compressed ? 0 : kSide * 4;
  gpu::u32 size = gpu::LevelSize(t, 0);
  std::vector<gpu::u8> decoded, ring(size_t(kSide) * kSide * 4 + 4096);
  gpu::u32 pitch = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(gpu::TextureContentHash(src.data(), size));
    gpu::DecodeLevel(t, 0, 0, src.data(), size, nullptr, decoded, pitch);
    gpu::u32 rows = f.compressed ? kSide / 4 : kSide;
    gpu::u32 aligned = (pitch + 255) & ~255u;
    for (gpu::u32 r = 0; r < rows; r++) std::memcpy(ring.data() + size_t(r) * aligned, decoded.data() + size_t(r) * pitch, pitch);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size));
}
// Swizzled A8R8G8B8, DXT1, DXT5.
BENCHMARK(BM_TextureUpload)->Arg(0x06)->Arg(0x0C)->Arg(0x0F)->Unit(benchmark::kMicrosecond);

void BM_TextureUploadMemcpy(benchmark::State& state) {
  const std::vector<gpu::u8>& src = Texels();
  std::vector<gpu::u8> out(src.size());
  for (auto _ : state) {
    std::memcpy(out.data(), src.data(), src.size());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(src.size()));
}
BENCHMARK(BM_TextureUploadMemcpy)->Unit(benchmark::kMicrosecond);

}  // namespace
