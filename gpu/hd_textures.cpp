// The hd_textures index, its `.bgra` files and the mip chain of a replacement picture.
#include "gpu/hd_textures.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <system_error>

#include "gpu/d3d12_backend.h"

namespace gpu {

u64 Fnv1a64(const u8* data, size_t n) {
  u64 h = 0xCBF29CE484222325ull;
  for (size_t i = 0; i < n; i++) h = (h ^ data[i]) * 0x100000001B3ull;
  return h;
}

u32 Fnv1a32(const u8* data, size_t n) {
  u32 h = 0x811C9DC5u;
  for (size_t i = 0; i < n; i++) h = (h ^ data[i]) * 0x01000193u;
  return h;
}

namespace {

// Reads digits of `base` at `at` into `out`; false without a digit or when the value passes `max`.
bool Number(const std::string& s, size_t& at, unsigned base, u64 max, u64& out) {
  size_t start = at;
  u64 v = 0;
  for (; at < s.size(); at++) {
    char c = s[at];
    unsigned d;
    if (c >= '0' && c <= '9') d = unsigned(c - '0');
    else if (base == 16 && c >= 'a' && c <= 'f') d = unsigned(c - 'a' + 10);
    else if (base == 16 && c >= 'A' && c <= 'F') d = unsigned(c - 'A' + 10);
    else break;
    if (v > (max - d) / base) return false;
    v = v * base + d;
  }
  out = v;
  return at > start;
}

bool Literal(const std::string& s, size_t& at, char c) {
  if (at >= s.size() || s[at] != c) return false;
  at++;
  return true;
}

u32 Le32(const u8* p) { return u32(p[0]) | u32(p[1]) << 8 | u32(p[2]) << 16 | u32(p[3]) << 24; }

}  // namespace

bool ParseHdName(const std::string& name, u32& format, u32& width, u32& height, u64& hash) {
  size_t at = 0;
  u64 f, w, h, x;
  if (!Number(name, at, 16, 0xFFFFFFFFu, f) || !Literal(name, at, '_')) return false;
  if (!Number(name, at, 10, 0xFFFFFFFFu, w) || !Literal(name, at, 'x')) return false;
  if (!Number(name, at, 10, 0xFFFFFFFFu, h) || !Literal(name, at, '_')) return false;
  if (!Number(name, at, 16, ~0ull, x)) return false;
  format = u32(f);
  width = u32(w);
  height = u32(h);
  hash = x;
  return true;
}

HdIndex BuildHdIndex(const std::filesystem::path& folder, bool trace) {
  HdIndex index;
  index.trace = trace;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    u32 format, width, height;
    u64 hash;
    if (!ParseHdName(it->path().filename().string(), format, width, height, hash)) continue;
    index.files[hash] = it->path().string();
    index.sizes.insert(HdSizeKey(format, width, height));
  }
  LogQrvt("[HDTEX] %zu replacement textures in hd_textures", index.files.size());
  return index;
}

HdIndex& Hd() {
  static HdIndex index = [] {
    const char* t = std::getenv("RECOMP_HD_TRACE");
    return BuildHdIndex("hd_textures", t && t[0] == '1');
  }();
  return index;
}

bool ParseHdFile(const u8* data, size_t size, Picture& out) {
  if (size < 12 || Le32(data) != kHdMagic) return false;
  u32 w = Le32(data + 4), h = Le32(data + 8);
  if (w < 1 || w > kHdMaxSide || h < 1 || h > kHdMaxSide) return false;
  u64 bytes = u64(w) * h * 4;
  if (size - 12 < bytes) return false;
  out.width = w;
  out.height = h;
  out.bgra.assign(data + 12, data + 12 + bytes);
  return true;
}

bool LoadHdFile(HdIndex& index, u64 hash, Picture& out) {
  auto it = index.files.find(hash);
  if (it == index.files.end()) return false;
  const std::string path = it->second;
  bool ok = false;
  std::ifstream f(std::filesystem::u8path(path), std::ios::binary);
  u8 header[12];
  if (f && f.read(reinterpret_cast<char*>(header), 12)) {
    u32 w = Le32(header + 4), h = Le32(header + 8);
    std::error_code ec;
    u64 length = std::filesystem::file_size(std::filesystem::u8path(path), ec);
    // The header's size is checked against the file before the pixels are allocated.
    if (Le32(header) == kHdMagic && w >= 1 && w <= kHdMaxSide && h >= 1 && h <= kHdMaxSide && !ec &&
        length >= 12 + u64(w) * h * 4) {
      out.width = w;
      out.height = h;
      out.bgra.resize(size_t(w) * h * 4);
      ok = bool(f.read(reinterpret_cast<char*>(out.bgra.data()), std::streamsize(out.bgra.size())));
    }
  }
  if (ok) return true;
  LogQrvt("[HDTEX] bad file %s, left out", path.c_str());
  index.files.erase(hash);
  out = Picture{};
  return false;
}

std::vector<Picture> MipChain(const Picture& level0) {
  std::vector<Picture> levels{level0};
  u32 side = level0.width > level0.height ? level0.width : level0.height;
  u32 count = 1;
  while (side > 1) {
    side >>= 1;
    count++;
  }
  for (u32 l = 1; l < count; l++) {
    const Picture& a = levels.back();
    Picture b;
    b.width = a.width / 2 ? a.width / 2 : 1;
    b.height = a.height / 2 ? a.height / 2 : 1;
    b.bgra.resize(size_t(b.width) * b.height * 4);
    for (u32 y = 0; y < b.height; y++) {
      u32 y0 = 2 * y, y1 = 2 * y + 1 < a.height ? 2 * y + 1 : a.height - 1;
      if (y0 >= a.height) y0 = a.height - 1;
      for (u32 x = 0; x < b.width; x++) {
        u32 x0 = 2 * x, x1 = 2 * x + 1 < a.width ? 2 * x + 1 : a.width - 1;
        if (x0 >= a.width) x0 = a.width - 1;
        for (u32 c = 0; c < 4; c++) {
          auto px = [&](u32 xx, u32 yy) { return u32(a.bgra[(size_t(yy) * a.width + xx) * 4 + c]); };
          b.bgra[(size_t(y) * b.width + x) * 4 + c] =
              u8((px(x0, y0) + px(x1, y0) + px(x0, y1) + px(x1, y1) + 2) >> 2);
        }
      }
    }
    levels.push_back(std::move(b));
  }
  return levels;
}

}  // namespace gpu
