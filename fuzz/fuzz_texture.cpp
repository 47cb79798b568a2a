// Fuzz target: texture descriptions and level decoding. A resource header and texel bytes come from
// the input inside a bounded arena of guest memory; decoding must read nothing outside the span it
// is given, and the size arithmetic must never wrap.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "gpu/texture.h"
#include "guest/gx.h"
#include "runtime/xbox_memory_layout.h"

namespace {

constexpr uint32_t kArena = 0x80100000;
constexpr uint32_t kArenaSize = 0x10000;
constexpr uint64_t kMaxTexels = 1 << 18;  // keeps each run cheap

void init_once() {
  static bool done = false;
  if (done) return;
  done = true;
  xbox_MemoryLayoutSetQuiet(true);
  if (!xbox_MemoryLayoutInit(nullptr, 0)) __builtin_trap();
}

uint32_t word(const uint8_t* d, size_t n, size_t at) {
  uint32_t v = 0;
  for (size_t i = 0; i < 4; i++) v |= uint32_t(at + i < n ? d[at + i] : 0) << (8 * i);
  return v;
}

void decode(const gpu::TextureDesc& t, uint32_t level, uint32_t face, const uint8_t* base, size_t span,
            const uint32_t* palette) {
  using gpu::u64;
  // Sizes never wrap: each is at least the sum it stands for, or saturated.
  u64 sum = 0;
  for (uint32_t l = 0; l < t.levels && l < 16; l++) sum += gpu::LevelSize(t, l);
  if (t.levels <= 16 && !t.cube && sum <= 0xFFFFFFFFull && gpu::TotalSize(t) != sum) __builtin_trap();
  if (t.cube && gpu::TotalSize(t) != 0xFFFFFFFFu && gpu::TotalSize(t) != 6ull * gpu::FaceSize(t)) __builtin_trap();
  (void)gpu::LevelOffset(t, level);
  u64 w = t.linear ? t.width : (level < 32 ? t.width >> level : 0);
  u64 h = t.linear ? t.height : (level < 32 ? t.height >> level : 0);
  u64 d = t.linear ? 1 : (level < 32 ? t.depth >> level : 0);
  if ((w ? w : 1) * (h ? h : 1) * (d ? d : 1) > kMaxTexels) return;
  std::vector<uint8_t> out;
  uint32_t pitch = 0;
  if (gpu::DecodeLevel(t, level, face, base, span, palette, out, pitch) && pitch == 0) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  init_once();
  if (size < 24) return 0;
  uint8_t* arena = gx::hp(kArena);
  std::memset(arena, 0, kArenaSize);
  std::memcpy(arena, data, size < kArenaSize ? size : kArenaSize);
  const uint8_t mode = data[20];
  const uint32_t level = data[21] & 0x1F, face = data[22] & 7;
  const uint32_t* palette = (data[23] & 1) ? reinterpret_cast<const uint32_t*>(arena + kArenaSize - 1024) : nullptr;
  const size_t span = kArenaSize - 1024 - 64;
  const uint8_t* texels = arena + 64;

  gpu::TextureDesc t;
  if (mode & 1) {
    // The header at the arena's start, as the game's resource.
    if (!gpu::Describe(kArena, t)) return 0;
    gpu::u32 w = 0, h = 0;
    gpu::SurfaceSize(gpu::Surface{kArena, 0, 0, 0}, w, h);
    (void)gpu::LinearColorFormat(t.format);
    (void)gpu::LinearDepthFormat(t.format);
  } else {
    // A description made up from the input: odd sizes, pitches smaller than a row, any format.
    t.format = data[0];
    t.width = 1 + (word(data, size, 4) & 0x1FF);
    t.height = 1 + (word(data, size, 8) & 0x1FF);
    t.depth = 1 + (data[12] & 7);
    t.levels = data[13] & 0x1F;
    t.pitch = word(data, size, 14) & 0xFFFF;
    t.cube = data[18] & 1;
    t.linear = data[18] & 2;
  }
  decode(t, level, face, texels, span, palette);
  return 0;
}
