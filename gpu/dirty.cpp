// Dirty epochs of texel memory, surface copies in guest memory and pixel-shader constants.
#include "gpu/dirty.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "guest/gx.h"
#include "gpu/guest_range.h"
#include "gpu/texture.h"

namespace gpu {

namespace {

std::mutex g_dirty_lock;
std::unordered_map<u32, u64> g_dirty;  // texel address (contiguous-window form) -> epoch
u64 g_epoch = 1;

// One surface as the copy addresses it: units are texels, or 4x4 blocks.
struct CopyGeometry {
  enum Layout { kBlocks, kLinear, kSwizzled } layout;
  u32 address;
  i64 width, height;  // in units
  u64 pitch;
  u64 unit_bytes;
  SwizzleMasks masks;
  std::vector<u64> xo, yo;

  u64 offset(i64 x, i64 y) const {
    switch (layout) {
      case kBlocks: return (u64(x) + u64(y) * u64(width)) * unit_bytes;
      case kLinear: return u64(x) * unit_bytes + u64(y) * pitch;
      default: return (xo[size_t(x)] | yo[size_t(y)]) * unit_bytes;
    }
  }
  // Bytes from the first unit to the end of the last one.
  u64 extent() const { return width > 0 && height > 0 ? offset(width - 1, height - 1) + unit_bytes : 0; }
};

CopyGeometry geometry(const TextureDesc& t, bool blocks, u64 unit_bytes) {
  CopyGeometry g;
  g.address = t.address;
  g.unit_bytes = unit_bytes;
  g.pitch = t.pitch;
  if (blocks) {
    g.layout = CopyGeometry::kBlocks;
    g.width = (i64(t.width) + 3) / 4;
    g.height = (i64(t.height) + 3) / 4;
    return g;
  }
  g.width = t.width;
  g.height = t.height;
  if (t.linear) {
    g.layout = CopyGeometry::kLinear;
    return g;
  }
  g.layout = CopyGeometry::kSwizzled;
  g.masks = MakeSwizzleMasks(t.width, t.height, 1);
  g.xo.resize(size_t(g.width));
  g.yo.resize(size_t(g.height));
  for (i64 x = 0; x < g.width; x++) g.xo[size_t(x)] = Deposit(u32(x), g.masks.x);
  for (i64 y = 0; y < g.height; y++) g.yo[size_t(y)] = Deposit(u32(y), g.masks.y);
  return g;
}

i64 div_down(i64 v, i64 unit) { return v / unit; }
i64 div_up(i64 v, i64 unit) { return (v + unit - 1) / unit; }

float unit_clamp(float v) { return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f; }  // NaN fails v > 0

}  // namespace

void MarkDirty(u32 resource) {
  if (resource == 0 || !GuestRangeOk(resource, 8)) return;
  u32 data = gx::ld<u32>(resource + 4);
  if (data < 0x04000000) data += 0x80000000;
  std::lock_guard<std::mutex> lk(g_dirty_lock);
  g_dirty[data] = ++g_epoch;
}

u64 DirtyEpoch(u32 address) {
  std::lock_guard<std::mutex> lk(g_dirty_lock);
  auto it = g_dirty.find(address);
  return it == g_dirty.end() ? 0 : it->second;
}

bool CopySurfaceMemory(const Surface& src, const Surface& dst, u32 count, u32 rects, u32 points) {
  TextureDesc sd, dd;
  if (!DescribeSurface(src, sd) || !DescribeSurface(dst, dd)) return false;
  const FormatInfo& sf = Format(sd.format);
  const FormatInfo& df = Format(dd.format);
  if (sf.compressed != df.compressed) return false;
  if (sf.bits != df.bits || sf.bits < 8) return false;
  if (sf.compressed && sd.format != dd.format) return false;
  const bool blocks = sf.compressed;
  const i64 unit = blocks ? 4 : 1;
  const u64 unit_bytes = blocks ? sf.bits : sf.bits / 8;
  CopyGeometry s = geometry(sd, blocks, unit_bytes);
  CopyGeometry d = geometry(dd, blocks, unit_bytes);

  const bool whole = count == 0 || rects == 0;
  const u32 n = whole ? 1 : count;
  if (!GuestRangeOk(s.address, s.extent()) || !GuestRangeOk(d.address, d.extent())) return false;
  if (!whole && !GuestRangeOk(rects, u64(n) * 16)) return false;
  if (points && !GuestRangeOk(points, u64(n) * 8)) return false;

  u8* sb = gx::hp(s.address);
  u8* db = gx::hp(d.address);
  for (u32 i = 0; i < n; i++) {
    i64 l, t, r, b;
    if (whole) {
      l = 0;
      t = 0;
      r = sd.width;
      b = sd.height;
    } else {
      l = gx::ld<i32>(rects + 16 * i);
      t = gx::ld<i32>(rects + 16 * i + 4);
      r = gx::ld<i32>(rects + 16 * i + 8);
      b = gx::ld<i32>(rects + 16 * i + 12);
    }
    l = div_down(l, unit);
    t = div_down(t, unit);
    r = div_up(r, unit);
    b = div_up(b, unit);
    i64 px = l, py = t;
    if (points) {
      px = div_down(gx::ld<i32>(points + 8 * i), unit);
      py = div_down(gx::ld<i32>(points + 8 * i + 4), unit);
    }
    const i64 y1 = std::min(b, s.height), x1 = std::min(r, s.width);
    for (i64 y = std::max<i64>(t, 0); y < y1; y++) {
      const i64 dy = y + (py - t);
      if (dy < 0 || dy >= d.height) continue;
      for (i64 x = std::max<i64>(l, 0); x < x1; x++) {
        const i64 dx = x + (px - l);
        if (dx < 0 || dx >= d.width) continue;
        std::memmove(db + d.offset(dx, dy), sb + s.offset(x, y), unit_bytes);
      }
    }
  }
  MarkDirty(dst.resource);
  return true;
}

u32 PackColor(float r, float g, float b, float a) {
  auto c = [](float v) { return u32(int(unit_clamp(v) * 255.0f + 0.5f)); };
  return c(a) << 24 | c(r) << 16 | c(g) << 8 | c(b);
}
u32 PackColor(const float rgba[4]) { return PackColor(rgba[0], rgba[1], rgba[2], rgba[3]); }

void ApplyPixelConstants(State& state, u32 first, u32 count) {
  if (!state.ps) return;
  const PixelShaderDef& d = state.ps->def;
  auto in_range = [&](u32 reg) { return reg >= first && u64(reg) < u64(first) + count; };
  auto apply = [&](u32 reg, u32 method) {
    if (in_range(reg)) state.nv2a[Nv2aSlot(method)] = PackColor(state.ps_constants[reg]);
  };
  for (u32 i = 0; i < 8; i++) {
    u32 c0 = (d.c0_mapping >> (4 * i)) & 15, c1 = (d.c1_mapping >> (4 * i)) & 15;
    if (!(c0 & 8)) apply(c0, 0xA60 + 4 * i);
    if (!(c1 & 8)) apply(c1, 0xA80 + 4 * i);
  }
  u32 f0 = d.final_constants & 15, f1 = (d.final_constants >> 4) & 15;
  if (!(f0 & 8)) apply(f0, 0x1E20);
  if (!(f1 & 8)) apply(f1, 0x1E24);
}

}  // namespace gpu
