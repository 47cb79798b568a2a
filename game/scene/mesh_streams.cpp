// Mesh node bounds (the geometry's merged with the children's, filling the node's box), the split
// of a vertex buffer's interleaved data into per-attribute arrays, and the byte size of an
// object's vertex data.
#include "game/scene/scene.h"

using namespace gx;

GX_DECL(00046CC0);  // geometry: its own bounds (min, max)
GX_DECL(00042FD0);  // SceneNode: base bounds of the children (min, max)
GX_DECL(000511C0);  // vertex buffer: stride for its format
GX_DECL(00051210);  // vertex buffer: lock (data address at +0x30)
GX_DECL(00051240);  // vertex buffer: unlock
GX_DECL(00043E40);
GX_DECL(00043F90);
GX_DECL(00043AE0);

namespace {
constexpr u32 kMeshGeometry = 0x6C;
constexpr u32 kVbFormat = 0x10, kVbData = 0x30, kVbSlotCount = 2 * 4, kObjectVb = 0x24;
constexpr i32 kStreamTag = 233;

// Copies `words` words per vertex from the interleaved data at `offset` into a new array at `slot`.
void extract(Fn& f, va slot, va data, u32 offset, u32 stride, u32 n, u32 words) {
  const va array = scene::scene_new(f, n * 4 * words, kStreamTag);
  st<u32>(slot, array);
  if (!array) {
    SCENE_REPORT_ONCE("scene heap refused a vertex stream of %u bytes: the stream is left empty", n * 4 * words);
    return;
  }
  for (u32 i = 0; i < n; i++)
    for (u32 w = 0; w < words; w++) st<u32>(array + 4 * (words * i + w), ld<u32>(data + offset + i * stride + 4 * w));
}
}  // namespace

// MeshNode bounds (min, max): the geometry's bounds widened by the children's, stored in the box.
GX_FN(00043E40, 8) {
  const va n = f.self(), mn = f.arg(0), mx = f.arg(1);
  f.thiscall<sub_00046CC0>(ld<u32>(n + kMeshGeometry), mn, mx);
  const va a = f.local(12), b = f.local(12);
  fill(a, 0, 12);
  fill(b, 0, 12);
  if (f.thiscall<sub_00042FD0>(n, a, b) & 0xFF) {
    for (u32 c = 0; c < 12; c += 4) {
      if (ldf(a + c) < ldf(mn + c)) st<u32>(mn + c, ld<u32>(a + c));
      if (ldf(b + c) > ldf(mx + c)) st<u32>(mx + c, ld<u32>(b + c));
    }
  }
  const va box = ld<u32>(n + scene::kBounds);
  copy(box, mn, 12);
  st<u32>(box + 12, scene::kOneBits);
  copy(box + 16, mx, 12);
  st<u32>(box + 28, scene::kOneBits);
  st<u32>(n + scene::kFlags, ld<u32>(n + scene::kFlags) | scene::kFlagBoxFilled | scene::kFlagBox);
  f.retb(1);
}

// Splits a vertex buffer into the record's arrays (record, buffer, set to skip, colour suppress).
GX_FN(00043F90, 0) {
  const va rec = f.arg(0), vb = f.arg(1);
  const u32 skip = f.arg(2);
  const bool no_colour = (f.arg(3) & 0xFF) != 0;
  const u32 stride = f.thiscall<sub_000511C0>(vb);
  const u32 n = f.vcall(vb, kVbSlotCount);
  f.thiscall<sub_00051210>(vb);
  const va data = ld<u32>(vb + kVbData);
  const u32 format = ld<u32>(vb + kVbFormat);
  u32 offset = 0;
  if (format & 1) {
    extract(f, rec + 0x00, data, offset, stride, n, 3);
    offset += 12;
  }
  if (format & 2) {
    extract(f, rec + 0x04, data, offset, stride, n, 3);
    offset += 12;
  }
  if (format & 4) {
    if (!no_colour) extract(f, rec + 0x08, data, offset, stride, n, 1);
    offset += 4;
  }
  const u32 sets = (format >> 8) & 7;
  for (u32 s = 0; s < sets; s++) {
    if (s != skip) extract(f, rec + 0x0C + 4 * s, data, offset, stride, n, 2);
    offset += 8;
  }
  f.thiscall<sub_00051240>(vb);
}

// Byte size of the vertex data of the buffer at +0x24.
GX_FN(00043AE0, 0) {
  const va vb = ld<u32>(f.self() + kObjectVb);
  const u32 count = f.vcall(vb, kVbSlotCount);
  f.ret(count * f.thiscall<sub_000511C0>(vb));
}
