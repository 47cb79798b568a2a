// What the console graphics libraries share: the resource header words and types, the console
// texture formats as the libraries size them, the swizzled address order, and making a resource.
#pragma once
#include <cstdint>

#include "guest/gx.h"

namespace cgfx {

using gx::u32;
using gx::u64;
using gx::va;

// Resource header words.
constexpr u32 kCommon = 0, kData = 4, kLock = 8, kFormat = 12, kSize = 16, kParent = 20;

// Common: public references in bits 0..15, type in bits 16..18, internal references in 19..22
// (one per kInternalRef); kCreated marks memory the library allocated itself; palettes keep their
// size code in bits 30..31.
constexpr u32 kRefMask = 0xFFFF;
constexpr u32 kTypeShift = 16, kTypeMask = 0x7u << kTypeShift;
constexpr u32 kInternalRef = 0x00080000;
constexpr u32 kLiveMask = 0x0078FFFF;
constexpr u32 kCreated = 0x01000000;
constexpr u32 kPaletteSizeShift = 30;
enum Type : u32 { kVertexBuffer = 0, kIndexBuffer = 1, kPushBuffer = 2, kPalette = 3, kTexture = 4, kSurface = 5 };
inline u32 TypeOf(u32 common) { return (common & kTypeMask) >> kTypeShift; }

// Results.
constexpr u32 kOk = 0;
constexpr u32 kNotAvailable = 0x8876086A;
constexpr u32 kInvalidCall = 0x8876086C;
constexpr u32 kOutOfMemory = 0x8007000E;

// Lock flags.
constexpr u32 kLockReadOnly = 0x10, kLockNoOverwrite = 0x20;

// The Format word: context and two dimensions in the low byte, then format, levels, log2 sizes.
constexpr u32 kFormatBase = 0x21;

// Console texture formats: bits per texel (bytes per 4x4 block when compressed), layout.
u32 Bits(u32 format);
bool Compressed(u32 format);
bool Linear(u32 format);  // rows with a pitch
bool Depth(u32 format);
bool Known(u32 format);

// The smallest n with (1 << n) >= v.
u32 Log2Up(u32 v);

// Swizzled order: the masks of a width x height level and a coordinate's bits placed into one.
struct Masks {
  u32 x = 0, y = 0;
};
Masks MakeMasks(u32 width, u32 height);
u32 Deposit(u32 value, u32 mask);

// A Data word as a console address, and a console address as the physical one the hardware uses.
inline u32 DataAddress(u32 data) { return data < 0x04000000u ? data + 0x80000000u : data; }
inline u32 Physical(u32 a) { return a >= 0x80000000u && a < 0x84000000u ? a - 0x80000000u : a; }

// A header of `header_bytes` from the guest heap with memory of `bytes` from the contiguous arena
// (none when `bytes` is 0): Common = type, one public reference and kCreated. 0 when either
// allocation fails (nothing kept).
va NewResource(u32 type, u32 header_bytes, u32 bytes, u32 align);

// Width, height, levels and pitch of a texture or surface header (level 0).
struct Shape {
  u32 format = 0, width = 1, height = 1, levels = 1, pitch = 0;
  bool linear = false;
};
Shape ShapeOf(va resource);
// Bytes of one level and its offset from level 0.
u32 LevelBytes(const Shape& s, u32 level);
u32 LevelOffset(const Shape& s, u32 level);

// Writes a texture header: linear formats get one level and rows of `pitch` bytes (0: packed to a
// multiple of 64), other formats `levels` levels (0: the full chain) of power-of-two sizes.
void TextureHeader(va t, u32 width, u32 height, u32 levels, u32 format, u32 data, u32 pitch);

}  // namespace cgfx
