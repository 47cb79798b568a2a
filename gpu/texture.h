// Console texture formats, the description of a texture or surface resource, the size of its mip
// levels and cube faces, and the decoding of one level into texels the renderer uploads as they are.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "gpu/state.h"

namespace gpu {

// What decoding produces for a format.
enum FormatKind : u8 {
  kKindBgra = 0,     // 32-bit B8G8R8A8 texels
  kKindBc1 = 1,
  kKindBc2 = 2,
  kKindBc3 = 3,
  kKindDepth = 4,    // 32-bit float depth
  kKindUnknown = 6,  // treated like kKindBgra
};

struct FormatInfo {
  const char* name;
  u8 bits;          // bits per texel; bytes per 4x4 block for a block-compressed format
  bool swizzled;
  bool compressed;  // 4x4 blocks (BC1/BC2/BC3 layout)
  bool depth;
  u8 kind;          // FormatKind
};
static_assert(sizeof(FormatInfo) == 16);

struct TextureDesc {
  u32 address = 0;  // console address of the texel data (level 0, face 0)
  u32 format = 0;   // console format number
  u32 width = 1;
  u32 height = 1;
  u32 depth = 1;    // volume textures, else 1
  u32 levels = 1;   // at least 1
  u32 pitch = 0;    // bytes from one row to the next
  bool cube = false;
  bool linear = false;  // rows with a pitch (not swizzled, not compressed)
};
static_assert(sizeof(TextureDesc) == 32);

// The format's description; the unknown-format record for numbers not in the table.
const FormatInfo& Format(u32 format);

// Describes the texture or surface resource at console address `resource`; false (desc untouched)
// for address 0, a header outside guest memory, or a resource that is neither texture nor surface.
bool Describe(u32 resource, TextureDesc& desc);
bool DescribeSurface(const Surface& surface, TextureDesc& desc);

// Byte counts. Computed in 64 bits; a count that does not fit 32 bits saturates at 0xFFFFFFFF,
// so no descriptor can wrap a range check.
u32 LevelSize(const TextureDesc& desc, u32 level);
u32 LevelOffset(const TextureDesc& desc, u32 level);
u32 FaceSize(const TextureDesc& desc);
u32 TotalSize(const TextureDesc& desc);

// Decodes one mip level of one face. `base` is the host address of the texture's data and `span`
// the number of bytes readable from it: texels whose bytes lie outside the span decode as zero.
// `palette` is null or 256 32-bit entries. `out` is resized and filled; `rowPitch` receives the
// bytes per decoded row. A level whose decoded size exceeds kMaxDecodedBytes is not decoded:
// `out` is left empty, `rowPitch` 0, and the result is false.
constexpr u64 kMaxDecodedBytes = u64(1) << 30;
bool DecodeLevel(const TextureDesc& desc, u32 level, u32 face, const u8* base, size_t span,
                 const u32* palette, std::vector<u8>& out, u32& rowPitch);

// One mip level of one face made ready for decoding, so that its rows can be decoded band by band
// straight into the caller's memory (an upload buffer) instead of through a level-sized vector.
// Rows are texel rows over all slices (slice z's row y is row z x height + y), or rows of 4x4
// blocks for a block-compressed format; each is `row_bytes()` long and decodes exactly as the same
// row of `DecodeLevel`. The decoder keeps pointers to the texels and palette it was given, and its
// offset tables between levels (reuse one decoder to avoid allocations).
class LevelDecoder {
 public:
  // False, with nothing to decode, when the decoded level would exceed kMaxDecodedBytes.
  bool Begin(const TextureDesc& desc, u32 level, u32 face, const u8* base, size_t span, const u32* palette);
  u32 rows() const { return rows_; }
  u32 row_bytes() const { return row_bytes_; }
  // Decodes rows [first, first + count) into `dst`, one row every `dst_pitch` bytes (at least
  // `row_bytes()`). Every byte of each row is written; texels outside the span are zero.
  void Rows(u32 first, u32 count, u8* dst, size_t dst_pitch) const;
  // The level's source bytes when it is copied raw and lies wholly inside the span (its rows are
  // then consecutive there), else null.
  const u8* Raw() const;
  // Hands every row out in order as sink(first row, row count, rows, bytes from one row to the
  // next): a raw level straight from the source in one band, any other through `scratch` (kept
  // between calls) in bands of about kBandBytes, small enough to stay in the processor's cache while
  // the caller copies them on (into upload memory, which may be write-combined: decoding there
  // directly would write it piecemeal).
  static constexpr size_t kBandBytes = 256 * 1024;
  template <class Sink>
  void Bands(std::vector<u8>& scratch, Sink&& sink) const {
    if (const u8* raw = Raw()) {
      if (rows_) sink(0u, rows_, raw, size_t(row_bytes_));
      return;
    }
    u32 band = BandRows();
    // Rows start on cache lines; rows a multiple of 1 KiB long would all fall on the same few cache
    // sets, so they are kept a line further apart.
    const size_t pitch = row_bytes_ % 1024 ? (size_t(row_bytes_) + 63) & ~size_t(63) : size_t(row_bytes_) + 64;
    if (scratch.size() < band * pitch + 64) scratch.resize(band * pitch + 64);
    u8* rows = scratch.data() + (64 - reinterpret_cast<uintptr_t>(scratch.data()) % 64) % 64;
    for (u32 r = 0; r < rows_; r += band) {
      u32 n = rows_ - r < band ? rows_ - r : band;
      Rows(r, n, rows, pitch);
      sink(r, n, static_cast<const u8*>(rows), pitch);
    }
  }

 private:
  enum Path : u8 { kNone, kRaw, kZero, kYuv, kDepth, kLinear, kSwizzled };
  u32 BandRows() const;
  void SwizzledRows(u32 first, u32 count, u8* dst, size_t dst_pitch) const;
  u8 path_ = kNone;
  bool fits_ = false;  // every texel of the level lies inside the span
  bool tiles_ = false;  // whole 4 x 4 tiles of 16 consecutive texels
  bool blocks_ = false;  // and 32 x 32 blocks of 64 consecutive tiles
  bool linear_ = false;
  u32 format_ = 0;
  u32 rows_ = 0, row_bytes_ = 0;
  const u8* base_ = nullptr;
  const u32* palette_ = nullptr;
  u64 avail_ = 0, src_ = 0, pitch_ = 0, bpp_ = 0;
  u64 w_ = 1, h_ = 1, d_ = 1;
  std::vector<u64> xo_, yo_, zo_;
};

// 32-bit tiles are moved with AVX2 where the processor has it; tests turn that off to check the
// other path (the results are the same bytes).
void AllowAvx2Tiles(bool allow);

// The linear twin of a surface format, and of a depth format.
u32 LinearColorFormat(u32 format);
u32 LinearDepthFormat(u32 format);

// A surface's width and height; 640 x 480 when it cannot be described.
void SurfaceSize(const Surface& surface, u32& width, u32& height);

// Swizzled addressing: the offset masks of a width x height x depth level and the placing of a
// coordinate's bits into a mask.
struct SwizzleMasks {
  u64 x = 0, y = 0, z = 0;
};
SwizzleMasks MakeSwizzleMasks(u32 width, u32 height, u32 depth);
u64 Deposit(u32 value, u64 mask);

}  // namespace gpu
