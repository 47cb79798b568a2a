// Image files held in memory (BMP, TGA, PNG, JPEG, DDS) decoded to 32-bit A8R8G8B8 pixels, every size checked
// against the buffer before anything is allocated.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace cgfx {

struct Image {
  uint32_t width = 0, height = 0;
  uint32_t file_format = 0;  // D3DXIMAGE_FILEFORMAT: 0 BMP, 1 JPEG, 2 TGA, 3 PNG, 4 DDS
  std::vector<uint32_t> argb;  // rows top to bottom
};

constexpr uint32_t kMaxImageSide = 4096;

// Only the size (and file format) when `pixels` is false. False for a file that is not one of the
// formats or is cut short, or a size of 0 or beyond kMaxImageSide.
bool DecodeImage(const uint8_t* data, size_t size, Image& out, bool pixels = true);

// PNG (file format 3) or JPEG (1) through stb_image, with the same checks.
bool DecodePngJpeg(const uint8_t* data, size_t size, uint32_t file_format, Image& out, bool pixels);

}  // namespace cgfx
