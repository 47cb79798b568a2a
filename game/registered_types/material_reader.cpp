// The material definition reader: header, layers with their extensions and the layers' names,
// read from a bounded block and handed to the Material's set-up.
#include "kernel/kernel_log.h"
#include "guest/gx.h"

using namespace gx;

GX_DECL(0005C260);  // DataCursor: read a padded text (buffer, size)

namespace {
constexpr u32 kHeader = 72, kLayer = 12, kExtension = 68, kMaxLayers = 4, kNameBuffer = 256;

// Whether `n` bytes remain before the block's end.
bool remains(va cursor, u32 n) {
  va cur = ld<u32>(cursor), end = ld<u32>(cursor + 4);
  return cur <= end && end - cur >= n;
}

void take(va cursor, u32 n) { st<u32>(cursor, ld<u32>(cursor) + n); }

// Whether the next text ends inside the block and fits a name buffer.
bool name_fits(va cursor) {
  va cur = ld<u32>(cursor), end = ld<u32>(cursor + 4);
  if (cur > end) return false;
  u32 room = end - cur < kNameBuffer ? end - cur : kNameBuffer;
  for (u32 i = 0; i < room; i++) {
    if (!ld<u8>(cur + i)) return true;
  }
  return false;
}

u32 refuse(const char* what) {
  xbox_log(kLogWarn, "material", "material definition refused: %s", what);
  return 0;
}
}  // namespace

// Read a definition (cursor): AL = 1 when read and handed to slot 3. Every part of the record must
// lie inside the block; more than four layers or a name over 255 characters is refused.
GX_FN(00040250, 4) {
  va m = f.self(), cursor = f.arg(0);
  va layers = f.local(16), names = f.local(16), buffers = f.local(kMaxLayers * kNameBuffer);
  if (!remains(cursor, kHeader)) return f.retb(refuse("header past the block's end"));
  va header = ld<u32>(cursor);
  take(cursor, kHeader);
  fill(layers, 0, 16);
  va extension = 0;
  u32 count = ld<u8>(header + 68);
  if (count > kMaxLayers) return f.retb(refuse("more than four layers"));
  for (u32 i = 0; i < count; i++) {
    if (!remains(cursor, kLayer)) return f.retb(refuse("layer past the block's end"));
    va layer = ld<u32>(cursor);
    st<u32>(layers + 4 * i, layer);
    take(cursor, kLayer);
    if (ld<i32>(layer + 4) != 5) continue;
    if (!remains(cursor, kExtension)) return f.retb(refuse("extension past the block's end"));
    extension = ld<u32>(cursor);
    take(cursor, kExtension);
    stf(extension + 64, 255.0f);
  }
  for (u32 i = 0; i < kMaxLayers; i++) st<u32>(names + 4 * i, buffers + kNameBuffer * i);
  for (u32 i = 0; i < count; i++) {
    if (!name_fits(cursor)) return f.retb(refuse("name unterminated or over 255 characters"));
    if (!(f.thiscall<sub_0005C260>(cursor, buffers + kNameBuffer * i, kNameBuffer) & 0xFF)) return f.retb(0);
  }
  f.vcall(m, 12, header, layers, names, extension);
  f.retb(1);
}
