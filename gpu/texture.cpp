// Console texture formats, resource descriptions, level arithmetic and level decoding.
#include "gpu/texture.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>
#endif

#include "guest/gx.h"
#include "gpu/guest_range.h"
#include "host/cpu.h"

namespace gpu {

namespace {

constexpr FormatInfo kFormats[] = {
    {"L8", 8, true, false, false, 0},
    {"AL8", 8, true, false, false, 0},
    {"A1R5G5B5", 16, true, false, false, 0},
    {"X1R5G5B5", 16, true, false, false, 0},
    {"A4R4G4B4", 16, true, false, false, 0},
    {"R5G6B5", 16, true, false, false, 0},
    {"A8R8G8B8", 32, true, false, false, 0},
    {"X8R8G8B8", 32, true, false, false, 0},
    {"P8", 8, true, false, false, 0},
    {"DXT1", 8, false, true, false, 1},
    {"DXT3", 16, false, true, false, 2},
    {"DXT5", 16, false, true, false, 3},
    {"LIN_A1R5G5B5", 16, false, false, false, 0},
    {"LIN_R5G6B5", 16, false, false, false, 0},
    {"LIN_A8R8G8B8", 32, false, false, false, 0},
    {"LIN_L8", 8, false, false, false, 0},
    {"LIN_R8B8", 16, false, false, false, 0},
    {"LIN_G8B8", 16, false, false, false, 0},
    {"A8", 8, true, false, false, 0},
    {"A8L8", 16, true, false, false, 0},
    {"LIN_AL8", 8, false, false, false, 0},
    {"LIN_X1R5G5B5", 16, false, false, false, 0},
    {"LIN_A4R4G4B4", 16, false, false, false, 0},
    {"LIN_X8R8G8B8", 32, false, false, false, 0},
    {"LIN_A8", 8, false, false, false, 0},
    {"LIN_A8L8", 16, false, false, false, 0},
    {"YUY2", 16, false, false, false, 0},
    {"UYVY", 16, false, false, false, 0},
    {"L6V5U5", 16, true, false, false, 0},
    {"V8U8", 16, true, false, false, 0},
    {"R8B8", 16, true, false, false, 0},
    {"D24S8", 32, true, false, true, 4},
    {"F24S8", 32, true, false, true, 4},
    {"D16", 16, true, false, true, 4},
    {"F16", 16, true, false, true, 4},
    {"LIN_D24S8", 32, false, false, true, 4},
    {"LIN_F24S8", 32, false, false, true, 4},
    {"LIN_D16", 16, false, false, true, 4},
    {"LIN_F16", 16, false, false, true, 4},
    {"L16", 16, true, false, false, 0},
    {"V16U16", 32, true, false, false, 0},
    {"LIN_L16", 16, false, false, false, 0},
    {"LIN_V16U16", 32, false, false, false, 0},
    {"LIN_L6V5U5", 16, false, false, false, 0},
    {"R5G5B5A1", 16, true, false, false, 0},
    {"R4G4B4A4", 16, true, false, false, 0},
    {"A8B8G8R8", 32, true, false, false, 0},
    {"B8G8R8A8", 32, true, false, false, 0},
    {"R8G8B8A8", 32, true, false, false, 0},
    {"LIN_R5G5B5A1", 16, false, false, false, 0},
    {"LIN_R4G4B4A4", 16, false, false, false, 0},
    {"LIN_A8B8G8R8", 32, false, false, false, 0},
    {"LIN_B8G8R8A8", 32, false, false, false, 0},
    {"LIN_R8G8B8A8", 32, false, false, false, 0},
};
constexpr u8 kNumbers[] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x0B, 0x0C, 0x0E, 0x0F, 0x10, 0x11,
                           0x12, 0x13, 0x16, 0x17, 0x19, 0x1A, 0x1B, 0x1C, 0x1D, 0x1E, 0x1F, 0x20, 0x24, 0x25,
                           0x27, 0x28, 0x29, 0x2A, 0x2B, 0x2C, 0x2D, 0x2E, 0x2F, 0x30, 0x31, 0x32, 0x33, 0x35,
                           0x36, 0x37, 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x40, 0x41};
static_assert(sizeof(kNumbers) == 54 && sizeof(kFormats) / sizeof(kFormats[0]) == 54);
constexpr FormatInfo kUnknown = {"unknown", 32, false, false, false, 6};

constexpr u32 kPhysicalLimit = 0x04000000;
constexpr u32 kContiguousBase = 0x80000000;

u32 sat32(u64 v) { return v > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<u32>(v); }
u64 shr(u32 v, u32 n) { return n >= 32 ? 0 : (v >> n); }
u64 at_least1(u64 v) { return v ? v : 1; }
u32 ceil_log2(u64 v) {
  u32 n = 0;
  while (n < 63 && (u64(1) << n) < v) n++;
  return n;
}

struct Dims {
  u64 w, h, d;
};
Dims level_dims(const TextureDesc& t, u32 level) {
  return {at_least1(shr(t.width, level)), at_least1(shr(t.height, level)), at_least1(shr(t.depth, level))};
}

u64 level_size64(const TextureDesc& t, u32 level) {
  const FormatInfo& f = Format(t.format);
  if (t.linear) return u64(t.height) * t.pitch;
  Dims s = level_dims(t, level);
  if (f.compressed) return MulSat(MulSat(at_least1((s.w + 3) / 4) * at_least1((s.h + 3) / 4), s.d), f.bits);
  return MulSat(MulSat(s.w * s.h, s.d), f.bits) / 8;
}

// Levels beyond 63 all have the size of a 1 x 1 x 1 level, so the sum has a closed form.
u64 level_offset64(const TextureDesc& t, u32 level) {
  u64 sum = 0;
  u32 n = std::min<u32>(level, 64);
  for (u32 l = 0; l < n; l++) sum = AddSat(sum, level_size64(t, l));
  if (level > 64) sum = AddSat(sum, MulSat(level - 64, level_size64(t, 64)));
  return sum;
}

u64 face_size64(const TextureDesc& t) { return AddSat(level_offset64(t, t.levels), 127) & ~u64(127); }

u64 total_size64(const TextureDesc& t) {
  if (t.levels == 0) return 0;
  if (t.cube) return MulSat(6, face_size64(t));
  return level_offset64(t, t.levels);
}

u8 w5(u32 v) { return static_cast<u8>((v << 3) | (v >> 2)); }
u8 w6(u32 v) { return static_cast<u8>((v << 2) | (v >> 4)); }
u8 w4(u32 v) { return static_cast<u8>(v * 17); }
void put(u8* o, u32 b, u32 g, u32 r, u32 a) {
  o[0] = static_cast<u8>(b);
  o[1] = static_cast<u8>(g);
  o[2] = static_cast<u8>(r);
  o[3] = static_cast<u8>(a);
}

// One console texel into B, G, R, A.
#if defined(__GNUC__)
__attribute__((always_inline))
#endif
inline void texel(u32 fmt, const u8* b, u8* o) {
  auto v16 = [b] { return u32(b[0]) | u32(b[1]) << 8; };
  switch (fmt) {
    case 0x01: case 0x1B: put(o, b[0], b[0], b[0], b[0]); break;
    case 0x02: case 0x10: { u32 v = v16(); put(o, w5(v & 31), w5((v >> 5) & 31), w5((v >> 10) & 31), (v >> 15) ? 255 : 0); break; }
    case 0x03: case 0x1C: { u32 v = v16(); put(o, w5(v & 31), w5((v >> 5) & 31), w5((v >> 10) & 31), 255); break; }
    case 0x04: case 0x1D: { u32 v = v16(); put(o, w4(v & 15), w4((v >> 4) & 15), w4((v >> 8) & 15), w4((v >> 12) & 15)); break; }
    case 0x05: case 0x11: { u32 v = v16(); put(o, w5(v & 31), w6((v >> 5) & 63), w5((v >> 11) & 31), 255); break; }
    case 0x06: case 0x12: put(o, b[0], b[1], b[2], b[3]); break;
    case 0x07: case 0x1E: put(o, b[0], b[1], b[2], 255); break;
    case 0x16: case 0x29: put(o, b[0], b[0], b[1], b[1]); break;
    case 0x17: case 0x28: put(o, b[0], b[1], b[0], b[1]); break;
    case 0x19: case 0x1F: put(o, 255, 255, 255, b[0]); break;
    case 0x1A: case 0x20: put(o, b[0], b[0], b[0], b[1]); break;
    case 0x27: case 0x37: { u32 v = v16(); put(o, w6((v >> 10) & 63), w5((v >> 5) & 31), w5(v & 31), 255); break; }
    case 0x32: case 0x35: put(o, b[1], b[1], b[1], 255); break;
    case 0x33: case 0x36: put(o, 0, b[3], b[1], 255); break;
    case 0x38: case 0x3D: { u32 v = v16(); put(o, w5((v >> 1) & 31), w5((v >> 6) & 31), w5((v >> 11) & 31), (v & 1) ? 255 : 0); break; }
    case 0x39: case 0x3E: { u32 v = v16(); put(o, w4((v >> 4) & 15), w4((v >> 8) & 15), w4((v >> 12) & 15), w4(v & 15)); break; }
    case 0x3A: case 0x3F: put(o, b[2], b[1], b[0], b[3]); break;
    case 0x3B: case 0x40: put(o, b[3], b[2], b[1], b[0]); break;
    case 0x3C: case 0x41: put(o, b[1], b[2], b[3], b[0]); break;
    default: put(o, b[0], b[0], b[0], 255); break;  // L8, LIN_L8, P8 without a palette, unknown
  }
}

// Texel converters: a generic one over the table above and fast ones for the common 32-bit formats.
struct ConvAny {
  u32 fmt;
  void operator()(const u8* s, u8* o) const { texel(fmt, s, o); }
};
// One format known when the loops are compiled: its conversion is chosen once, not per texel.
template <u32 F>
struct ConvFmt {
  void operator()(const u8* s, u8* o) const { texel(F, s, o); }
};
// 32-bit texels kept as they are, alpha optionally forced to 255: whole tiles move as 8-byte pairs.
struct ConvArgb {
  static constexpr u64 kOr = 0;
  void operator()(const u8* s, u8* o) const { std::memcpy(o, s, 4); }
};
struct ConvXrgb {
  static constexpr u64 kOr = 0xFF000000FF000000ull;
  void operator()(const u8* s, u8* o) const {
    std::memcpy(o, s, 3);
    o[3] = 255;
  }
};
template <class C>
constexpr bool kPairs = std::is_same_v<C, ConvArgb> || std::is_same_v<C, ConvXrgb>;

#if !defined(__SSE2__)
u64 load8(const u8* p) {
  u64 v;
  std::memcpy(&v, p, 8);
  return v;
}
void store8(u8* p, u64 v) { std::memcpy(p, &v, 8); }
#endif
struct ConvPalette {
  const u32* palette;
  void operator()(const u8* s, u8* o) const { std::memcpy(o, &palette[s[0]], 4); }
};

// One 4 x 4 tile of 16 consecutive source texels (x0 y0 x1 y1 order) into four output rows.
template <class C>
void convert_tile(C conv, const u8* tile, u8* dst, u64 row, u64 bpp) {
  static constexpr u32 kRow[4] = {0, 2, 8, 10};
  static constexpr u32 kCol[4] = {0, 1, 4, 5};
  if constexpr (kPairs<C>) {
    // Texels 0-1 and 4-5 are row 0, 2-3 and 6-7 row 1, and so on.
    constexpr u64 k = C::kOr;
#if defined(__SSE2__)
    const __m128i m = _mm_set1_epi64x(static_cast<long long>(k));
    const __m128i t0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(tile));
    const __m128i t1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(tile + 16));
    const __m128i t2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(tile + 32));
    const __m128i t3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(tile + 48));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm_or_si128(_mm_unpacklo_epi64(t0, t1), m));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + row), _mm_or_si128(_mm_unpackhi_epi64(t0, t1), m));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 2 * row), _mm_or_si128(_mm_unpacklo_epi64(t2, t3), m));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 3 * row), _mm_or_si128(_mm_unpackhi_epi64(t2, t3), m));
#else
    for (u32 r = 0; r < 4; r++, dst += row) {
      store8(dst, load8(tile + 4 * kRow[r]) | k);
      store8(dst + 8, load8(tile + 4 * (kRow[r] + 4)) | k);
    }
#endif
  } else {
    for (u32 r = 0; r < 4; r++, dst += row)
      for (u32 c = 0; c < 4; c++) conv(tile + (kRow[r] + kCol[c]) * bpp, dst + 4 * c);
  }
}

template <class F>
void with_converter(u32 fmt, const u32* palette, F&& f) {
  switch (fmt) {
    case 0x06: case 0x12: f(ConvArgb{}); break;
    case 0x07: case 0x1E: f(ConvXrgb{}); break;
    case 0x0B:
      if (palette) f(ConvPalette{palette});
      else f(ConvFmt<0x00>{});
      break;
    case 0x00: case 0x13: f(ConvFmt<0x00>{}); break;
    case 0x01: case 0x1B: f(ConvFmt<0x01>{}); break;
    case 0x02: case 0x10: f(ConvFmt<0x02>{}); break;
    case 0x03: case 0x1C: f(ConvFmt<0x03>{}); break;
    case 0x04: case 0x1D: f(ConvFmt<0x04>{}); break;
    case 0x05: case 0x11: f(ConvFmt<0x05>{}); break;
    case 0x16: case 0x29: f(ConvFmt<0x16>{}); break;
    case 0x17: case 0x28: f(ConvFmt<0x17>{}); break;
    case 0x19: case 0x1F: f(ConvFmt<0x19>{}); break;
    case 0x1A: case 0x20: f(ConvFmt<0x1A>{}); break;
    case 0x27: case 0x37: f(ConvFmt<0x27>{}); break;
    case 0x32: case 0x35: f(ConvFmt<0x32>{}); break;
    case 0x33: case 0x36: f(ConvFmt<0x33>{}); break;
    case 0x38: case 0x3D: f(ConvFmt<0x38>{}); break;
    case 0x39: case 0x3E: f(ConvFmt<0x39>{}); break;
    case 0x3A: case 0x3F: f(ConvFmt<0x3A>{}); break;
    case 0x3B: case 0x40: f(ConvFmt<0x3B>{}); break;
    case 0x3C: case 0x41: f(ConvFmt<0x3C>{}); break;
    default: f(ConvAny{fmt}); break;
  }
}

inline void prefetch(const void* p) {
#if defined(__GNUC__)
  __builtin_prefetch(p);
#else
  (void)p;
#endif
}

// A 32 x 32 block of 32-bit texels kept as they are (alpha optionally forced): 64 tiles in source
// order, `order` the visiting order (tile pairs stay together), `place` where each tile goes.
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define KX_TILE_AVX2 1
bool g_allow_avx2 = true;
bool HaveAvx2() { return kx::cpu::HasAvx2() && g_allow_avx2; }

// Two tiles side by side (128 source bytes) give four rows of 8 texels: row 0 is the first and third
// texel pair of each tile, row 1 the second and fourth, rows 2 and 3 the same in the tiles' second
// halves.
__attribute__((target("avx2"))) void PairBlockAvx2(const u8* blk, const u8* nxt, u8* ob, const size_t* place,
                                                   const u8* order, size_t pitch, u64 or_mask) {
  const __m256i m = _mm256_set1_epi64x(static_cast<long long>(or_mask));
  for (u32 n = 0; n < 64; n += 2) {
    const u32 k = order[n];
    const u8* t = blk + k * 64;
    if (nxt) {
      __builtin_prefetch(nxt + n * 64);
      __builtin_prefetch(nxt + n * 64 + 64);
    }
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(t));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(t + 32));
    const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(t + 64));
    const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(t + 96));
    u8* o = ob + place[k];
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(o),
                        _mm256_or_si256(_mm256_permute4x64_epi64(_mm256_unpacklo_epi64(a, c), 0xD8), m));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(o + pitch),
                        _mm256_or_si256(_mm256_permute4x64_epi64(_mm256_unpackhi_epi64(a, c), 0xD8), m));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(o + 2 * pitch),
                        _mm256_or_si256(_mm256_permute4x64_epi64(_mm256_unpacklo_epi64(b, d), 0xD8), m));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(o + 3 * pitch),
                        _mm256_or_si256(_mm256_permute4x64_epi64(_mm256_unpackhi_epi64(b, d), 0xD8), m));
  }
}
#endif

// Offsets of every coordinate of a level along one mask: the next deposited value is found by
// carrying through the bits outside the mask.
void fill_offsets(std::vector<u64>& v, u64 n, u64 mask) {
  v.resize(n);
  u64 cur = 0;
  for (u64 i = 0; i < n; i++) {
    v[i] = cur;
    cur = ((cur | ~mask) + 1) & mask;
  }
}

float depth_value(u32 fmt, const u8* s) {
  u32 w32 = 0;
  u32 w16 = u32(s[0]) | u32(s[1]) << 8;
  if (fmt == 0x2A || fmt == 0x2E || fmt == 0x2B || fmt == 0x2F) std::memcpy(&w32, s, 4);
  switch (fmt) {
    case 0x2A: case 0x2E: return static_cast<float>((w32 >> 8) / 16777215.0);
    case 0x2B: case 0x2F: return gx::bitsf((w32 >> 8) << 7);
    case 0x2C: case 0x30: return static_cast<float>(w16 / 65535.0);
    default: return gx::bitsf((w16 << 11) + 0x3C000000u) / 511.9375f;  // F16
  }
}

u8 clamp255(int v) { return static_cast<u8>(v < 0 ? 0 : (v > 255 ? 255 : v)); }
void yuv(int y, int u, int v, u8* o) {
  int c = y - 16, d = u - 128, e = v - 128;
  put(o, clamp255((298 * c + 516 * d + 128) >> 8), clamp255((298 * c - 100 * d - 208 * e + 128) >> 8),
      clamp255((298 * c + 409 * e + 128) >> 8), 255);
}

}  // namespace

const FormatInfo& Format(u32 format) {
  for (size_t i = 0; i < sizeof(kNumbers); i++)
    if (kNumbers[i] == format) return kFormats[i];
  return kUnknown;
}

bool Describe(u32 resource, TextureDesc& desc) {
  if (resource == 0 || !GuestRangeOk(resource, 20)) return false;
  u32 common = gx::ld<u32>(resource);
  if ((common & 0x60000) != 0x40000) return false;
  u32 data = gx::ld<u32>(resource + 4);
  u32 fmtw = gx::ld<u32>(resource + 12);
  u32 size = gx::ld<u32>(resource + 16);
  TextureDesc t;
  t.address = data < kPhysicalLimit ? data + kContiguousBase : data;
  t.format = (fmtw >> 8) & 0xFF;
  t.cube = (fmtw >> 2) & 1;
  t.levels = (fmtw >> 16) & 0xF;
  if (t.levels == 0) t.levels = 1;
  if (size != 0) {
    t.linear = true;
    t.width = (size & 0xFFF) + 1;
    t.height = ((size >> 12) & 0xFFF) + 1;
    t.pitch = ((size >> 24) + 1) * 64;
    t.depth = 1;
    t.levels = 1;
  } else {
    const FormatInfo& f = Format(t.format);
    u32 lw = (fmtw >> 20) & 0xF, lh = (fmtw >> 24) & 0xF, ld = (fmtw >> 28) & 0xF;
    t.width = 1u << lw;
    t.height = 1u << lh;
    t.depth = ((fmtw >> 4) & 0xF) == 3 ? (1u << ld) : 1;
    t.linear = !(f.swizzled || f.compressed);
    t.pitch = (u32(f.bits) << lw) >> 3;
  }
  desc = t;
  return true;
}

bool DescribeSurface(const Surface& surface, TextureDesc& desc) {
  if (surface.resource == 0) return false;
  return Describe(surface.resource, desc);
}

u32 LevelSize(const TextureDesc& desc, u32 level) { return sat32(level_size64(desc, level)); }
u32 LevelOffset(const TextureDesc& desc, u32 level) { return sat32(level_offset64(desc, level)); }
u32 FaceSize(const TextureDesc& desc) { return sat32(face_size64(desc)); }
u32 TotalSize(const TextureDesc& desc) { return sat32(total_size64(desc)); }

SwizzleMasks MakeSwizzleMasks(u32 width, u32 height, u32 depth) {
  SwizzleMasks m;
  u32 lw = ceil_log2(width), lh = ceil_log2(height), ld = ceil_log2(depth);
  u32 rounds = std::max({lw, lh, ld});
  u32 bit = 0;
  for (u32 r = 0; r < rounds && bit < 64; r++) {
    if (r < lw && bit < 64) m.x |= u64(1) << bit++;
    if (r < lh && bit < 64) m.y |= u64(1) << bit++;
    if (r < ld && bit < 64) m.z |= u64(1) << bit++;
  }
  return m;
}

u64 Deposit(u32 value, u64 mask) {
  u64 out = 0;
  for (u64 m = mask; m && value; m &= m - 1, value >>= 1)
    if (value & 1) out |= m & (~m + 1);
  return out;
}

bool LevelDecoder::Begin(const TextureDesc& desc, u32 level, u32 face, const u8* base, size_t span,
                         const u32* palette) {
  const FormatInfo& f = Format(desc.format);
  const Dims s = desc.linear ? Dims{at_least1(desc.width), at_least1(desc.height), 1} : level_dims(desc, level);
  path_ = kNone;
  fits_ = tiles_ = blocks_ = false;
  linear_ = desc.linear;
  format_ = desc.format;
  rows_ = row_bytes_ = 0;
  base_ = base;
  palette_ = palette;
  avail_ = span;
  src_ = AddSat(desc.cube ? MulSat(face, face_size64(desc)) : 0, level_offset64(desc, level));
  pitch_ = desc.pitch;
  w_ = s.w;
  h_ = s.h;
  d_ = s.d;
  auto readable = [this](u64 off, u64 n) { return off <= avail_ && n <= avail_ - off; };

  if (f.compressed) {
    // Blocks are uploaded as they are: rows of 4 x 4 blocks.
    const u64 pitch = at_least1((s.w + 3) / 4) * f.bits;
    const u64 rows = MulSat(s.d, at_least1((s.h + 3) / 4));
    if (MulSat(rows, pitch) > kMaxDecodedBytes) return false;
    rows_ = static_cast<u32>(rows);
    row_bytes_ = static_cast<u32>(pitch);
    fits_ = readable(src_, rows * pitch);
    path_ = kRaw;
    return true;
  }

  const u64 bytes = MulSat(MulSat(s.d * s.h, s.w), 4);
  if (s.w > 0x10000000 || s.h > 0x10000000 || s.d > 0x10000000 || bytes > kMaxDecodedBytes) return false;
  rows_ = static_cast<u32>(s.d * s.h);
  row_bytes_ = static_cast<u32>(s.w * 4);
  bpp_ = f.bits / 8 ? f.bits / 8 : 1;
  if (src_ >= avail_) {
    // Nothing of the level is readable: every texel is zero. (Past this point offsets from src_
    // are far below 2^64.)
    path_ = kZero;
    return true;
  }
  const u64 w = w_, h = h_, d = d_;
  if (desc.format == 0x24 || desc.format == 0x25) {
    fits_ = readable(src_ + (h - 1) * pitch_, (w + 1) / 2 * 4);
    path_ = kYuv;
    return true;
  }
  if (desc.linear) {
    fits_ = readable(src_ + (h - 1) * pitch_, w * bpp_);
    path_ = f.depth ? kDepth : kLinear;
    return true;
  }
  const SwizzleMasks m = MakeSwizzleMasks(static_cast<u32>(w), static_cast<u32>(h), static_cast<u32>(d));
  fill_offsets(xo_, w, m.x);
  fill_offsets(yo_, h, m.y);
  fill_offsets(zo_, f.depth ? 1 : d, m.z);  // only the first slice of a depth volume is decoded
  fits_ = readable(src_, ((xo_[w - 1] | yo_[h - 1] | zo_.back()) + 1) * bpp_);
  // With at least two x and two y bits and no z bits the low four address bits are x0 y0 x1 y1,
  // so a 4 x 4 tile is 16 consecutive texels.
  tiles_ = fits_ && d == 1 && w % 4 == 0 && h % 4 == 0;
  blocks_ = tiles_ && w > 16 && h > 16;
  path_ = f.depth ? kDepth : kSwizzled;
  return true;
}

const u8* LevelDecoder::Raw() const { return path_ == kRaw && fits_ ? base_ + src_ : nullptr; }

u32 LevelDecoder::BandRows() const {
  u64 n = (kBandBytes / (row_bytes_ ? row_bytes_ : 1)) & ~u64(3);
  if (n < 4) n = 4;
  if (n > rows_) n = rows_;
  return n ? static_cast<u32>(n) : 1;
}

constexpr u64 kAhead = 1;  // blocks fetched ahead

void LevelDecoder::SwizzledRows(u32 first, u32 count, u8* dst, size_t dst_pitch) const {
  const u64 w = w_, h = h_, bpp = bpp_;
  const u8* b = base_ + src_;
  with_converter(format_, palette_, [&](auto conv) {
    auto row = [&](u64 r, u8* o) {
      const u64 zy = zo_[r / h] | yo_[r % h];
      if (fits_) {
        for (u64 x = 0; x < w; x++) conv(b + (xo_[x] | zy) * bpp, o + 4 * x);
        return;
      }
      std::memset(o, 0, row_bytes_);
      for (u64 x = 0; x < w; x++) {
        const u64 at = src_ + (xo_[x] | zy) * bpp;
        if (at <= avail_ && bpp <= avail_ - at) conv(base_ + at, o + 4 * x);
      }
    };
    u64 r = first;
    const u64 end = u64(first) + count;
    u8* o = dst;
    if (tiles_) {
      for (; r < end && r % 4; r++, o += dst_pitch) row(r, o);
      // Whole tiles. With five or more x and y bits a 32 x 32 block aligned so is one run of 64 tiles
      // in x-y interleaved order: it is read through a table of where each tile goes, while the
      // block after it is fetched ahead (the blocks of a band lie apart in the source).
      const u64 tiled = r + (end - r) / 4 * 4;
      const u64* xo = xo_.data();
      const u64* yo = yo_.data();
      const size_t pitch = dst_pitch;
      // Rows a multiple of 1 KiB apart share their cache sets: there tiles go row by row, so that each
      // output line is finished before it can be pushed out; otherwise in source order.
      const bool by_rows = pitch % 1024 == 0;
      size_t place[64];
      u8 order[64];
      for (u32 k = 0; k < 64; k++) {
        const u32 i = (k & 1) | (k >> 1 & 2) | (k >> 2 & 4), j = (k >> 1 & 1) | (k >> 2 & 2) | (k >> 3 & 4);
        place[k] = j * 4 * pitch + i * 16;
        order[by_rows ? j * 8 + i : k] = static_cast<u8>(k);
      }
      const u64 tile_bytes = 16 * bpp;
#if defined(KX_TILE_AVX2)
      const bool avx2 = HaveAvx2();
#endif
      const u64 full = blocks_ ? w / 32 * 32 : 0;
      // Tiles of rows [y0, y1) and columns [x0, x1) (multiples of 4), 32 columns at a time. Each tile
      // also asks for the tile 32 columns on.
      auto tile_rect = [&](u64 y0, u64 y1, u64 x0, u64 x1, u8* oy) {
        for (u64 bx = x0; bx < x1; bx += 32) {
          const u64 ex = std::min(x1, bx + 32);
          u8* ob = oy + bx * 4;
          for (u64 ty = y0; ty < y1; ty += 4, ob += 4 * pitch) {
            const u64 yoff = yo[ty];
            for (u64 tx = bx; tx < ex; tx += 4) {
              const u8* tile = b + (xo[tx] | yoff) * bpp;
              if (tx + 32 < x1) prefetch(b + (xo[tx + 32] | yoff) * bpp);
              convert_tile(conv, tile, ob + (tx - bx) * 4, pitch, bpp);
            }
          }
        }
      };
      // Bands of up to 64 rows: their aligned 32 x 32 blocks column by column (so the source is read
      // in runs of up to 16 KiB), each with the next block fetched ahead; then what is left.
      for (; r < tiled;) {
        const u64 band_end = std::min(tiled, r + 64);
        const u64 brows = r % 32 == 0 ? (band_end - r) / 32 : 0;
        const u64 bfull = brows ? full : 0;
        for (u64 bx = 0; bx < bfull; bx += 32)
          for (u64 q = 0; q < brows; q++) {
            const u64 by = r + 32 * q;
            const u64 t = bx / 32 * brows + q + kAhead;
            const u64 nbx = t / brows * 32, nby = r + 32 * (t % brows);
            const u8* blk = b + (xo[bx] | yo[by]) * bpp;
            const u8* nxt = nbx < bfull ? b + (xo[nbx] | yo[nby]) * bpp : nullptr;
            u8* ob = o + 32 * q * pitch + bx * 4;
#if defined(KX_TILE_AVX2)
            if constexpr (kPairs<decltype(conv)>) {
              if (avx2 && (reinterpret_cast<uintptr_t>(ob) | pitch) % 32 == 0) {  // no store across lines
                PairBlockAvx2(blk, nxt, ob, place, order, pitch, decltype(conv)::kOr);
                continue;
              }
            }
#endif
            for (u32 n = 0; n < 64; n++) {
              const u32 k = order[n];
              if (nxt) prefetch(nxt + n * tile_bytes);
              convert_tile(conv, blk + k * tile_bytes, ob + place[k], pitch, bpp);
            }
          }
        const u64 split = r + 32 * brows;
        tile_rect(r, split, bfull, w, o);
        tile_rect(split, band_end, 0, w, o + (split - r) * pitch);
        o += (band_end - r) * pitch;
        r = band_end;
      }
    }
    for (; r < end; r++, o += dst_pitch) row(r, o);
  });
}

void LevelDecoder::Rows(u32 first, u32 count, u8* dst, size_t dst_pitch) const {
  const u64 w = w_, h = h_, bpp = bpp_;
  auto readable = [this](u64 off, u64 n) { return off <= avail_ && n <= avail_ - off; };
  switch (path_) {
    case kRaw:
      for (u32 i = 0; i < count; i++, dst += dst_pitch) {
        const u64 at = AddSat(src_, u64(first + i) * row_bytes_);
        const u64 n = at < avail_ ? std::min<u64>(row_bytes_, avail_ - at) : 0;
        if (n) std::memcpy(dst, base_ + at, n);
        if (n < row_bytes_) std::memset(dst + n, 0, row_bytes_ - n);
      }
      return;
    case kYuv: {
      const bool uyvy = format_ == 0x25;
      const u64 pairs = (w + 1) / 2;
      for (u32 i = 0; i < count; i++, dst += dst_pitch) {
        const u64 y = u64(first) + i;
        if (y >= h || !fits_) std::memset(dst, 0, row_bytes_);  // rows past the first slice stay zero
        if (y >= h) continue;
        for (u64 p = 0; p < pairs; p++) {
          const u64 at = src_ + y * pitch_ + p * 4;
          if (!fits_ && !readable(at, 4)) continue;
          const u8* q = base_ + at;
          int y0 = uyvy ? q[1] : q[0], y1 = uyvy ? q[3] : q[2];
          int u = uyvy ? q[0] : q[1], v = uyvy ? q[2] : q[3];
          const u64 x = p * 2;
          yuv(y0, u, v, dst + x * 4);
          if (x + 1 < w) yuv(y1, u, v, dst + (x + 1) * 4);
        }
      }
      return;
    }
    case kDepth:
      for (u32 i = 0; i < count; i++, dst += dst_pitch) {
        const u64 r = u64(first) + i;
        if (r >= h || !fits_) std::memset(dst, 0, row_bytes_);  // only the first slice is decoded
        if (r >= h) continue;
        for (u64 x = 0; x < w; x++) {
          const u64 at = src_ + (linear_ ? x * bpp + r * pitch_ : (xo_[x] | yo_[r]) * bpp);
          if (!fits_ && !readable(at, bpp)) continue;
          const float v = depth_value(format_, base_ + at);
          std::memcpy(dst + x * 4, &v, 4);
        }
      }
      return;
    case kLinear:
      with_converter(format_, palette_, [&](auto conv) {
        u8* o = dst;
        for (u32 i = 0; i < count; i++, o += dst_pitch) {
          const u64 row = src_ + (u64(first) + i) * pitch_;
          if (fits_) {
            for (u64 x = 0; x < w; x++) conv(base_ + row + x * bpp, o + x * 4);
            continue;
          }
          std::memset(o, 0, row_bytes_);
          for (u64 x = 0; x < w; x++)
            if (readable(row + x * bpp, bpp)) conv(base_ + row + x * bpp, o + x * 4);
        }
      });
      return;
    case kSwizzled:
      SwizzledRows(first, count, dst, dst_pitch);
      return;
    default:
      for (u32 i = 0; i < count; i++, dst += dst_pitch) std::memset(dst, 0, row_bytes_);
      return;
  }
}

bool DecodeLevel(const TextureDesc& desc, u32 level, u32 face, const u8* base, size_t span, const u32* palette,
                 std::vector<u8>& out, u32& rowPitch) {
  LevelDecoder dec;
  if (!dec.Begin(desc, level, face, base, span, palette)) {
    out.clear();
    rowPitch = 0;
    return false;
  }
  rowPitch = dec.row_bytes();
  const size_t bytes = size_t(dec.rows()) * dec.row_bytes();
  if (const u8* raw = dec.Raw()) {
    out.assign(raw, raw + bytes);
    return true;
  }
  // Every byte is written by the decoder: old contents need no clearing.
  out.resize(bytes);
  dec.Rows(0, dec.rows(), out.data(), dec.row_bytes());
  return true;
}

void AllowAvx2Tiles(bool allow) {
#if defined(KX_TILE_AVX2)
  g_allow_avx2 = allow;
#else
  (void)allow;
#endif
}

u32 LinearColorFormat(u32 format) {
  switch (format) {
    case 0x02: return 0x10;
    case 0x03: return 0x1C;
    case 0x05: return 0x11;
    case 0x06: return 0x12;
    case 0x07: return 0x1E;
    default: break;
  }
  if (format == 0 || Format(format).swizzled) return 0x1E;
  return format;
}

u32 LinearDepthFormat(u32 format) {
  switch (format) {
    case 0x2A: return 0x2E;
    case 0x2B: return 0x2F;
    case 0x2C: return 0x30;
    case 0x2D: return 0x31;
    default: break;
  }
  return Format(format).depth ? format : 0x2E;
}

void SurfaceSize(const Surface& surface, u32& width, u32& height) {
  TextureDesc t;
  if (DescribeSurface(surface, t)) {
    width = t.width;
    height = t.height;
  } else {
    width = 640;
    height = 480;
  }
}

}  // namespace gpu
