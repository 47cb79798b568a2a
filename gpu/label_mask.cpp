// Key-cap labels as coverage masks: GDI's bold Arial on Windows; elsewhere FreeType with Liberation
// Sans Bold (metrically the same as Arial).
#include <cstring>

#include "gpu/hd_textures.h"

#if defined(_WIN32)
#include <windows.h>

namespace gpu {

std::vector<u8> LabelMask(const std::string& text, u32 size, u32 max_width, u32 height) {
  std::vector<u8> mask(size_t(size) * size, 0);
  HDC dc = CreateCompatibleDC(nullptr);
  if (!dc) return mask;
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
  bi.bmiHeader.biWidth = LONG(size);
  bi.bmiHeader.biHeight = -LONG(size);  // top-down
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  bi.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP bmp = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!bmp || !bits) {
    if (bmp) DeleteObject(bmp);
    DeleteDC(dc);
    return mask;
  }
  HGDIOBJ old_bmp = SelectObject(dc, bmp);
  std::memset(bits, 0, size_t(size) * size * 4);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, RGB(255, 255, 255));
  int n = int(height) > 8 ? int(height) : 8;
  HFONT font = nullptr;
  for (;;) {
    if (font) DeleteObject(font);
    font = CreateFontA(n, 0, 0, 0, FW_BOLD, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_TT_PRECIS,
                       CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY, DEFAULT_PITCH | FF_SWISS, "Arial");
    if (!font) break;
    SelectObject(dc, font);
    SIZE extent{};
    GetTextExtentPoint32A(dc, text.c_str(), int(text.size()), &extent);
    if (extent.cx <= LONG(max_width) || n < 10) break;
    n -= 2;
  }
  if (font) {
    RECT box{0, 0, LONG(size), LONG(size)};
    DrawTextA(dc, text.c_str(), int(text.size()), &box, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    GdiFlush();
    const u8* px = static_cast<const u8*>(bits);
    for (size_t i = 0; i < mask.size(); i++) {
      u8 b = px[4 * i], g = px[4 * i + 1], r = px[4 * i + 2];
      mask[i] = b > g ? (b > r ? b : r) : (g > r ? g : r);
    }
    DeleteObject(font);
  }
  SelectObject(dc, old_bmp);
  DeleteObject(bmp);
  DeleteDC(dc);
  return mask;
}

}  // namespace gpu

#else
#include <ft2build.h>
#include FT_FREETYPE_H

namespace gpu {
namespace {
constexpr const char* kFontPath = "/usr/share/fonts/truetype/liberation2/LiberationSans-Bold.ttf";

// Width of the text at the face's current size, in pixels (advances with kerning ignored).
long Extent(FT_Face face, const std::string& text) {
  long w = 0;
  for (unsigned char c : text) {
    if (FT_Load_Char(face, c, FT_LOAD_DEFAULT) == 0) w += face->glyph->advance.x;
  }
  return (w + 32) >> 6;
}
}  // namespace

std::vector<u8> LabelMask(const std::string& text, u32 size, u32 max_width, u32 height) {
  std::vector<u8> mask(size_t(size) * size, 0);
  FT_Library lib = nullptr;
  if (FT_Init_FreeType(&lib) != 0) return mask;
  FT_Face face = nullptr;
  if (FT_New_Face(lib, kFontPath, 0, &face) != 0) {
    FT_Done_FreeType(lib);
    return mask;
  }
  int n = int(height) > 8 ? int(height) : 8;
  FT_Set_Pixel_Sizes(face, 0, FT_UInt(n));
  while (Extent(face, text) > long(max_width) && n >= 10) {
    n -= 2;
    FT_Set_Pixel_Sizes(face, 0, FT_UInt(n));
  }
  // One line, centred in the box on both axes (the line box is the ascender to the descender).
  long ascender = (face->size->metrics.ascender + 32) >> 6, descender = (face->size->metrics.descender + 32) >> 6;
  long pen_x = (long(size) - Extent(face, text)) / 2;
  long baseline = (long(size) - (ascender - descender)) / 2 + ascender;
  for (unsigned char c : text) {
    if (FT_Load_Char(face, c, FT_LOAD_RENDER) != 0) continue;
    FT_GlyphSlot g = face->glyph;
    const FT_Bitmap& bm = g->bitmap;
    for (unsigned row = 0; row < bm.rows; row++)
      for (unsigned col = 0; col < bm.width; col++) {
        long x = pen_x + g->bitmap_left + long(col), y = baseline - g->bitmap_top + long(row);
        if (x < 0 || y < 0 || x >= long(size) || y >= long(size)) continue;
        u8 v = bm.buffer[long(row) * bm.pitch + long(col)];
        u8& m = mask[size_t(y) * size + size_t(x)];
        if (v > m) m = v;
      }
    pen_x += (g->advance.x + 32) >> 6;
  }
  FT_Done_Face(face);
  FT_Done_FreeType(lib);
  return mask;
}

}  // namespace gpu
#endif
