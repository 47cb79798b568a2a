// PNG and JPEG files read from memory with stb_image: the size is read and checked first, the
// pixels decoded only then.
#include <climits>
#include <cstdint>

#include "console/graphics/image_file.h"

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#define STBI_MAX_DIMENSIONS 4096
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#endif
#include "stb_image.h"
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace cgfx {

bool DecodePngJpeg(const uint8_t* data, size_t size, uint32_t file_format, Image& out, bool pixels) {
  if (!data || size > static_cast<size_t>(INT_MAX)) return false;
  const int n = static_cast<int>(size);
  int w = 0, h = 0, comp = 0;
  if (!stbi_info_from_memory(data, n, &w, &h, &comp)) return false;
  if (w <= 0 || h <= 0 || static_cast<uint32_t>(w) > kMaxImageSide || static_cast<uint32_t>(h) > kMaxImageSide)
    return false;
  if (!pixels) {
    out.width = static_cast<uint32_t>(w), out.height = static_cast<uint32_t>(h), out.file_format = file_format;
    return true;
  }
  int dw = 0, dh = 0;
  stbi_uc* rgba = stbi_load_from_memory(data, n, &dw, &dh, &comp, 4);
  if (!rgba) return false;
  if (dw != w || dh != h) {
    stbi_image_free(rgba);
    return false;
  }
  out.width = static_cast<uint32_t>(w), out.height = static_cast<uint32_t>(h), out.file_format = file_format;
  out.argb.assign(static_cast<size_t>(w) * static_cast<size_t>(h), 0);
  for (size_t i = 0; i < out.argb.size(); i++) {
    const stbi_uc* p = rgba + 4 * i;
    out.argb[i] = uint32_t(p[3]) << 24 | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
  }
  stbi_image_free(rgba);
  return true;
}

}  // namespace cgfx
