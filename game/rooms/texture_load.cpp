// Texture loading from packed resource images: in place over the image's pixels, or created and
// copied level by level; the image-file loader as the fallback.
#include <cstring>

#include "game/rooms/textures.h"

using namespace gx;
using namespace rooms;

GX_DECL(0013A060);  // read a whole file (path, descriptor, data out, size out, 0, 0)
GX_DECL(0005BEA0);  // resource reader: set the image (image)
GX_DECL(0005BEB0);  // resource reader: start of record chain (n)
GX_DECL(0005BF10);  // record chain: first texture record
GX_DECL(0005BDE0);  // texture record: Direct3D format of its tag
GX_DECL(0005BE80);  // texture record: bits per pixel
GX_DECL(0005BF20);  // texture record: pixels of level (n)

namespace {
constexpr va kExtension = 0x2CD238;  // four characters and a final byte
constexpr u32 kPathBytes = 256;
// Frame of the loader (EBP-relative): the caller-supplied flag, the texture object, the path.
constexpr i32 kSupplied = -1, kSelf = -20, kPath = -308;
constexpr u32 kFrameLocals = 308 + 48;
constexpr u32 kRecWidth = 4, kRecHeight = 6, kRecLevels = 12;

va ebp_at(Fn& f, i32 off) { return f.r.ebp + static_cast<u32>(off); }
va image_arg(Fn& f) { return f.r.ebp + 8; }
va size_arg(Fn& f) { return f.r.ebp + 12; }

// Frees an image this code read itself (the caller's is never freed here).
void free_read_image(Fn& f) {
  if (!ld<u8>(ebp_at(f, kSupplied)) && ld<u32>(size_arg(f))) f.call<sub_0001A510>(ld<u32>(image_arg(f)));
}

bool block_format(u32 format) { return format == 12 || format == 14 || format == 15; }

// The top surface and the image's ownership: AL = 1 on success.
u32 finish_load(Fn& f) {
  va t = ld<u32>(ebp_at(f, kSelf));
  f.call<sub_00016D90>();
  va top = f.stdcall<sub_0026ABD0>(ld<u32>(t + kTexTexture), 0u);
  st<u32>(t + kTexSurface, top);
  if (!top) {
    f.stdcall<sub_0026A970>(ld<u32>(t + kTexTexture));
    st<u32>(t + kTexTexture, 0);
    f.call<sub_00016D90>();
    return 0;
  }
  f.call<sub_00016D90>();
  if (ld<u8>(ebp_at(f, kSupplied))) st<u32>(t + kTexImage, ld<u32>(image_arg(f)));
  return 1;
}

// Where the file extension goes: the path keeps its stem and gets the image's extension. False
// when the result would not fit the buffer.
bool set_extension(va path) {
  u32 len = static_cast<u32>(ldstr(path, kPathBytes).size());
  if (len <= 4) return true;
  u32 at = ld<u8>(path + len - 4) == '.' ? len - 4 : len;
  if (at + 5 > kPathBytes) return false;
  copy(path + at, kExtension, 5);
  return true;
}

u32 load(Fn& f) {
  va t = f.self();
  st<u8>(ebp_at(f, kSupplied), ld<u32>(image_arg(f)) ? 1 : 0);
  st<u32>(ebp_at(f, kSelf), t);
  va path = ebp_at(f, kPath);
  fill(path, 0, kPathBytes);
  f.call<sub_000541F0>(ld<u32>(t + kTexName), ld<u32>(t + kTexKind), path, kPathBytes);
  st<u8>(path + kPathBytes - 1, 0);
  if (!set_extension(path)) return 0;
  const bool supplied = ld<u8>(ebp_at(f, kSupplied)) != 0;
  if (!supplied &&
      static_cast<i32>(f.call<sub_0013A060>(path, t + kTexHeap, image_arg(f), size_arg(f), 0u, 0u)) < 0)
    return 0;
  const va image = ld<u32>(image_arg(f));
  const u32 size = ld<u32>(size_arg(f));
  // With a known size, everything read from the image must lie inside it.
  auto inside = [&](va a, u64 n) {
    return size == 0 || (a >= image && static_cast<u64>(a) + n <= static_cast<u64>(image) + size);
  };
  va reader = f.local(4);
  f.thiscall<sub_0005BEA0>(reader, image);
  va chain = f.thiscall<sub_0005BEB0>(reader, 0u);
  va record = inside(chain, 4) ? f.thiscall<sub_0005BF10>(chain) : 0;
  if (!record || !inside(record, 16)) {
    free_read_image(f);
    return 0;
  }
  u32 format = f.thiscall<sub_0005BDE0>(record);
  if (!format) {
    free_read_image(f);
    return 0;
  }
  const i32 w0 = ld<u16>(record + kRecWidth), h0 = ld<u16>(record + kRecHeight);
  const u32 levels = (ld<u32>(record + kRecLevels) >> 28) + 1;
  u32 bytes = 0;
  u64 padded = 0;  // the levels as the image lays them out, each padded to 16 bytes
  for (u32 l = 0; l < levels; l++) {
    i32 wl = w0 >> l, hl = h0 >> l;
    u32 b;
    if (format == 12) b = static_cast<u32>((wl / 4) * (hl / 4) * 8);
    else if (format == 14 || format == 15) b = static_cast<u32>((wl / 4) * (hl / 4) * 16);
    else b = static_cast<u32>(wl * hl * static_cast<i32>(f.thiscall<sub_0005BE80>(record) >> 3));
    bytes += b;
    padded += (static_cast<u64>(b) + 15) & ~15ull;
  }
  va pixels = f.thiscall<sub_0005BF20>(record, 0u);
  if (!inside(pixels, padded)) {
    free_read_image(f);
    return 0;
  }
  const u32 code = f.call<sub_0004EF70>(format) & 0xFF;
  if ((pixels & 0x7F) == 0 && supplied) {
    add_to(kInPlaceBytes, bytes);
    add_to(kInPlaceCount, 1);
    st<u32>(t + kTexFlags, ld<u32>(t + kTexFlags) | kFlagHeaderOverImage);
    if (!(f.thiscall<sub_0004F430>(t, t + kTexHeap, static_cast<u32>(w0), static_cast<u32>(h0),
                                   ld<u32>(t + kTexFlags), code, levels, pixels) & 0xFF))
      return 0;
    return finish_load(f);
  }
  add_to(kCreatedBytes, bytes);
  add_to(kCreatedCount, 1);
  if (!(f.thiscall<sub_0004F360>(t, t + kTexHeap, static_cast<u32>(w0), static_cast<u32>(h0),
                                 ld<u32>(t + kTexFlags), code, levels) & 0xFF)) {
    free_read_image(f);
    return 0;
  }
  va src = f.thiscall<sub_0005BF20>(record, 0u);
  const u32 bpp = f.thiscall<sub_0005BE80>(record) >> 3;
  i32 w = w0, h = h0;
  va rect = f.local(16);
  for (u32 l = 0; l < levels; l++) {
    u32 pitch = format == 12 ? static_cast<u32>(w / 4 * 8)
                : (format == 14 || format == 15) ? static_cast<u32>(w / 4 * 16)
                                                 : static_cast<u32>(w) * bpp;
    f.call<sub_00016D90>();
    va surface = f.stdcall<sub_0026ABD0>(ld<u32>(t + kTexTexture), l);
    if (surface) {
      st<u32>(rect, 0);
      st<u32>(rect + 4, 0);
      st<i32>(rect + 8, w);
      st<i32>(rect + 12, h);
      i32 r = static_cast<i32>(
          f.stdcall<sub_00278C9B>(surface, 0u, rect, src, format, pitch, 0u, rect, 1u, 0u));
      if (r < 0) {
        free_read_image(f);
        f.stdcall<sub_0026A970>(surface);
        f.call<sub_00016D90>();
        return 0;
      }
      f.stdcall<sub_0026A970>(surface);
    }
    f.call<sub_00016D90>();
    u32 rows = block_format(format) ? static_cast<u32>(h / 4) : static_cast<u32>(h);
    src += (pitch * rows + 15) & ~15u;
    w /= 2;
    h /= 2;
  }
  free_read_image(f);
  return finish_load(f);
}
}  // namespace

// Load from a packed resource image (image or 0 to read the texture's file, size): AL.
GX_FN(0004FD00, 8) {
  f.frame(kFrameLocals);
  f.ret(load(f));
}

// Second entries at the image's release before the top surface is fetched; they run in the
// loader's frame and return from it.
GX_FN(0004FFFE, 0) {
  free_read_image(f);
  f.ret(finish_load(f));
  leave_frame(f, 8);
}
GX_FN(00050001, 0) {
  if (!(f.r.eax & 0xFF) && ld<u32>(size_arg(f))) f.call<sub_0001A510>(ld<u32>(image_arg(f)));
  f.ret(finish_load(f));
  leave_frame(f, 8);
}
GX_FN(00050003, 0) {
  if (ld<u32>(size_arg(f))) f.call<sub_0001A510>(ld<u32>(image_arg(f)));
  f.ret(finish_load(f));
  leave_frame(f, 8);
}
GX_FN(00050005, 0) {
  if (ld<u32>(size_arg(f))) f.call<sub_0001A510>(ld<u32>(image_arg(f)));
  f.ret(finish_load(f));
  leave_frame(f, 8);
}
GX_FN(0005000A, 0) {
  f.call<sub_0001A510>(ld<u32>(image_arg(f)));
  f.ret(finish_load(f));
  leave_frame(f, 8);
}

// Texture load: the packed resource image first, the image-file loader second.
GX_FN(000501C0, 8) {
  va t = f.self();
  u32 image = f.arg(0), size = f.arg(1);
  if (f.thiscall<sub_0004FD00>(t, image, size) & 0xFF) return f.ret(1);
  u32 r = f.thiscall<sub_0004F120>(t, image, size);
  if (r & 0xFF) return f.ret(1);
  f.ret(r);
}
