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
