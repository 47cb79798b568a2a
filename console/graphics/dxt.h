// 4x4 texel blocks of the block-compressed formats DXT1, DXT3 and DXT5 (the console's 0x0C, 0x0E
// and 0x0F), to and from A8R8G8B8.
#pragma once
#include <cstdint>

namespace cgfx {

// Bytes of one block: 8 for DXT1, 16 for DXT3 and DXT5.
inline uint32_t DxtBlockBytes(uint32_t format) { return format == 0x0C ? 8u : 16u; }

// The 16 texels of a block, rows top to bottom.
void DecodeDxtBlock(uint32_t format, const uint8_t* block, uint32_t argb[16]);
// A block from 16 texels. DXT1 makes texels with alpha below 128 transparent black (its
// three-colour mode); DXT3 keeps four bits of alpha, DXT5 interpolated alpha.
void EncodeDxtBlock(uint32_t format, const uint32_t argb[16], uint8_t* block);

}  // namespace cgfx
