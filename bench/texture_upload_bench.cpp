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

// As the renderer uploads a guest texture: the content hash, then the level decoded band by band
// (a raw block level straight from the source) into rows 256-byte aligned in upload memory.
void BM_TextureUpload(benchmark::State& state) {
  const std::vector<gpu::u8>& src = Texels();
  gpu::TextureDesc t;
  t.format = gpu::u32(state.range(0));
  t.width = t.height = kSide;
  const gpu::FormatInfo& f = gpu::Format(t.format);
  t.pitch = f.compressed ? 0 : kSide * 4;
  gpu::u32 size = gpu::LevelSize(t, 0);
  std::vector<gpu::u8> scratch, ring(size_t(kSide) * kSide * 4 + 4096);
  gpu::LevelDecoder decoder;
  for (auto _ : state) {
    benchmark::DoNotOptimize(gpu::TextureContentHash(src.data(), size));
    decoder.Begin(t, 0, 0, src.data(), size, nullptr);
    const gpu::u32 row = decoder.row_bytes(), aligned = (row + 255) & ~255u;
    decoder.Bands(scratch, [&](gpu::u32 first, gpu::u32 n, const gpu::u8* p, size_t pitch) {
      if (aligned == row && pitch == row) {
        std::memcpy(ring.data() + size_t(first) * row, p, size_t(n) * row);
      } else {
        for (gpu::u32 i = 0; i < n; i++) std::memcpy(ring.data() + size_t(first + i) * aligned, p + i * pitch, row);
      }
    });
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size));
}
// Swizzled A8R8G8B8, DXT1, DXT5.
BENCHMARK(BM_TextureUpload)->Arg(0x06)->Arg(0x0C)->Arg(0x0F)->Unit(benchmark::kMicrosecond);

// memcpy of the same bytes: the 4 MiB of the 32-bit level (0x06), or the 512 KiB and 1 MiB of the
// DXT1 (0x0C) and DXT5 (0x0F) levels.
void BM_TextureUploadMemcpy(benchmark::State& state) {
  const std::vector<gpu::u8>& src = Texels();
  gpu::TextureDesc t;
  t.format = gpu::u32(state.range(0));
  t.width = t.height = kSide;
  const size_t size = gpu::LevelSize(t, 0);
  std::vector<gpu::u8> out(size);
  for (auto _ : state) {
    std::memcpy(out.data(), src.data(), size);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size));
}
BENCHMARK(BM_TextureUploadMemcpy)->Arg(0x06)->Arg(0x0C)->Arg(0x0F)->Unit(benchmark::kMicrosecond);

}  // namespace
