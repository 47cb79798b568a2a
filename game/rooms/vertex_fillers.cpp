// The vertex-buffer fillers of the mesh builder: interleaved source vertices of a fixed type copied
// in one block or vertex by vertex with their blend data, or separate arrays interleaved by the
// game's vertex format flags.
#include "game/rooms/rooms.h"

using namespace gx;
using namespace rooms;

GX_DECL(00050270);  // MeshBuilder: create the vertex buffer (count, stride, fvf, tag, record)
GX_DECL(00051350);  // vertex format of a filler layout (cdecl)
GX_DECL(000511A0);  // MeshData: blend index (vertex, slot, value)
GX_DECL(00268E10);  // vertex-buffer lock (buffer, flags): the CPU address
GX_DECL(0001A4F0);  // game heap allocate (size, descriptor)
GX_DECL(00041530);  // scene-heap descriptor (out, tag)

namespace {
constexpr va kTypeTable = 0x2FAA00, kTypeSwitch = 0x50CD8;
constexpr u32 kTypeRecord = 20, kTypeFvf = 16;
constexpr u32 kRecord = 36, kCount = 40, kInterleaved = 44, kArrays = 48, kCursor = 104, kStart = 120;
constexpr u32 kRecFormat = 16, kRecVertexBuffer = 20, kRecFvf = 28, kRecWeights = 56, kRecBlendIndices = 60;
constexpr u32 kSrcVertex = 52, kSrcWeights = 32, kSrcBlendIndices = 48;
constexpr i32 kBlendTag = 237;
// MeshSourceArrays.
constexpr u32 kPositions = 0, kNormals = 4, kColours = 8, kTexCoords = 12, kWeights = 48, kBlendIdx = 52;

// Locks the new record's vertex buffer for writing: the cursor and the start, 0 when there is none.
va lock_for_fill(Fn& f, va b, va rec) {
  va vb = ld<u32>(rec + kRecVertexBuffer);
  va data = vb ? f.stdcall<sub_00268E10>(vb, 0u) : 0;
  st<u32>(b + kStart, data);
  st<u32>(b + kCursor, data);
  return data;
}

// Blend data of vertex i: four indices through the record and four weights into its array.
void blend(Fn& f, va rec, u32 i, va indices, va weights) {
  if (!ld<u32>(rec + kRecBlendIndices) || !ld<u32>(rec + kRecWeights)) return;
  for (u32 j = 0; j < 4; j++) {
    f.thiscall<sub_000511A0>(rec, i, j, static_cast<u32>(ld<u8>(indices + j)));
    st<u32>(ld<u32>(rec + kRecWeights) + 16 * i + 4 * j, ld<u32>(weights + 4 * j));
  }
}
}  // namespace

// Fill from interleaved vertices (count, source, type, tag, -, record). Types above 3 name no
// record of the type table and are refused before it is read.
GX_FN(00050B80, 24) {
  va b = f.self(), src = f.arg(1);
  u32 count = f.arg(0), type = f.arg(2), tag = f.arg(3);
  if (type > 3) return;
  u32 stride = ld<u32>(kTypeTable + kTypeRecord * type);
  u32 fvf = ld<u32>(kTypeTable + kTypeFvf + kTypeRecord * type);
  f.thiscall<sub_00050270>(b, count, stride, fvf, tag, f.arg(5));
  va rec = ld<u32>(b + kRecord);
  if (!rec) return;
  st<u32>(rec + kRecFormat, f.call<sub_00051350>(type));
  st<u32>(ld<u32>(b + kRecord) + kRecFvf, fvf);
  va cursor = lock_for_fill(f, b, ld<u32>(b + kRecord));
  st<u32>(b + kInterleaved, src);
  static constexpr va kLabels[] = {0x50BFB, 0x50C23};
  int c = f.switch_label(kTypeSwitch, type, kLabels, 2);
  if (c < 0) return;
  if (cursor) {
    if (c == 0) {
      copy(cursor, src, count * stride);
    } else {
      for (u32 i = 0; i < count; i++) {
        va s = src + kSrcVertex * i;
        copy(ld<u32>(b + kCursor), s, stride);
        blend(f, ld<u32>(b + kRecord), i, s + kSrcBlendIndices, s + kSrcWeights);
        st<u32>(b + kCursor, ld<u32>(b + kCursor) + stride);
      }
    }
  }
  st<u32>(b + kCursor, 0);
}

// Fill from separate arrays (count, arrays, format, tag, -, record).
GX_FN(00050CF0, 24) {
  va b = f.self(), arrays = f.arg(1);
  u32 count = f.arg(0), format = f.arg(2), tag = f.arg(3);
  const bool hn = format & 2, hc = format & 4, hb = format & 8, hp = format & 1;
  const u32 pairs = (format >> 8) & 7;
  const u32 stride = 4 * ((hn ? 6 : 3) + (hc ? 1 : 0) + (hb ? 5 : 0) + 2 * pairs);
  const u32 fvf = 0x002 + (hn ? 0x010 : 0) + (hc ? 0x040 : 0) + (format & 0x700);
  for (u32 w = 0; w < 14; w++) st<u32>(b + kArrays + 4 * w, ld<u32>(arrays + 4 * w));
  f.thiscall<sub_00050270>(b, count, stride, fvf, tag, f.arg(5));
  va rec = ld<u32>(b + kRecord);
  if (!rec) return;
  st<u32>(rec + kRecFormat, format);
  st<u32>(rec + kRecFvf, fvf);
  va cursor = lock_for_fill(f, b, rec);
  if (hb) {
    va desc = f.local(8);
    st<u32>(rec + kRecWeights, f.call<sub_0001A4F0>(ld<u32>(b + kCount) * 16, f.call<sub_00041530>(desc, kBlendTag)));
    st<u32>(rec + kRecBlendIndices, f.call<sub_0001A4F0>(ld<u32>(b + kCount) * 4, f.call<sub_00041530>(desc, kBlendTag)));
  }
  if (!cursor) return;
  // A component whose source array is missing is left unwritten; the cursor still moves past it.
  auto put = [&](va array, u32 bytes, u32 i) {
    va c = ld<u32>(b + kCursor);
    if (array) copy(c, array + bytes * i, bytes);
    st<u32>(b + kCursor, c + bytes);
  };
  for (u32 i = 0; i < count; i++) {
    if (hp) put(ld<u32>(arrays + kPositions), 12, i);
    if (hn) put(ld<u32>(arrays + kNormals), 12, i);
    if (hc) {
      va c = ld<u32>(b + kCursor);
      if (va colours = ld<u32>(arrays + kColours)) {
        va s = colours + 4 * i;
        st<u8>(c, ld<u8>(s + 2));
        st<u8>(c + 1, ld<u8>(s + 1));
        st<u8>(c + 2, ld<u8>(s));
        st<u8>(c + 3, ld<u8>(s + 3));
      }
      st<u32>(b + kCursor, c + 4);
    }
    for (u32 k = 0; k < pairs; k++) put(ld<u32>(arrays + kTexCoords + 4 * k), 8, i);
    if (hb) {
      va idx = ld<u32>(arrays + kBlendIdx), wts = ld<u32>(arrays + kWeights);
      if (idx && wts) blend(f, rec, i, idx + 4 * i, wts + 16 * i);
    }
  }
}
