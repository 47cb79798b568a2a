// The mesh data record (vertex and index buffers, counts, format and side arrays), the vertex
// stride of the game's vertex formats, the mesh creation driver, the builder's base part and the
// linked-node lists the renderer keeps.
#include "game/rooms/rooms.h"

using namespace gx;
using namespace rooms;

GX_DECL(0005BFC0);  // reference-counted base constructor
GX_DECL(0001A4F0);  // game heap allocate (size, descriptor)
GX_DECL(0001A510);  // game heap free
GX_DECL(00041530);  // scene-heap descriptor (out, tag)
GX_DECL(0026A970);  // Direct3D resource release
GX_DECL(00268E10);  // vertex-buffer lock (buffer, flags): the CPU address
GX_DECL(000503B0);  // stride of a vertex format
GX_DECL(000510F0);  // MeshData destructor body
GX_DECL(00051260);  // MeshData factory
GX_DECL(0002DB40);  // the renderer core's stub of the MeshData factory

namespace {
constexpr va kMeshDataVtable = 0x2CD2C0, kRootVtable = 0x2CA768, kBuilderBaseVtable = 0x2CD2E0;
constexpr u32 kVertexCount = 12, kFormat = 16, kVertexBuffer = 20, kIndexBuffer = 24, kIndexCount = 32,
              kIndices = 44, kLocked = 48, kIndexFlags = 52, kBlendWeights = 56, kBlendIndices = 60;
constexpr i32 kMeshTag = 20;
constexpr u32 kDescFormat = 16, kDescVertices = 20, kDescIndices = 24;
// Builder slots.
constexpr u32 kSlotFill = 4, kSlotBeginIndices = 12, kSlotAddIndex = 16, kSlotFinishIndices = 20,
              kSlotAttachIndexBuffer = 24;

void construct(va m) {
  for (u32 off : {kBlendWeights, kIndexFlags, kBlendIndices, kIndexCount, kIndices, kLocked, kIndexBuffer,
                  kVertexBuffer})
    st<u32>(m + off, 0);
  st<u32>(m, kMeshDataVtable);
}
}  // namespace

// Bytes per vertex of a vertex format.
GX_FN(000503B0, 0) {
  u32 fmt = f.arg(0);
  u32 dwords = (fmt & 2) ? 6 : 3;
  if (fmt & 4) dwords += 1;
  if (fmt & 8) dwords += 5;
  dwords += 2 * ((fmt >> 8) & 7);
  f.ret(dwords * 4);
}

// Constructor.
GX_FN(000510B0, 0) {
  va m = f.self();
  f.thiscall<sub_0005BFC0>(m);
  construct(m);
  f.ret(m);
}

// Destructor body.
GX_FN(000510F0, 0) {
  va m = f.self();
  f.frame(8);
  f.seh_push(0x24CFB8, 0, 0);
  st<u32>(m, kMeshDataVtable);
  for (u32 off : {kIndexFlags, kBlendWeights, kBlendIndices})
    if (va a = ld<u32>(m + off)) f.call<sub_0001A510>(a);
  for (u32 off : {kIndexBuffer, kVertexBuffer}) {
    if (va b = ld<u32>(m + off)) {
      f.stdcall<sub_0026A970>(b);
      st<u32>(m + off, 0);
    }
  }
  st<u32>(m, kRootVtable);
  f.seh_pop();
}

GX_FN(000510E0, 0) { f.ret(ld<u16>(f.self() + kVertexCount)); }

// Blend index (vertex, slot, value).
GX_FN(000511A0, 12) {
  st<u8>(ld<u32>(f.self() + kBlendIndices) + f.arg(0) * 4 + f.arg(1), static_cast<u8>(f.arg(2)));
}

GX_FN(000511C0, 0) { f.ret(f.call<sub_000503B0>(ld<u32>(f.self() + kFormat))); }

GX_FN(000511D0, 12) { f.ret(0); }

// Index at a position (i): 0xFFFF for none.
GX_FN(000511E0, 4) {
  va m = f.self();
  u32 i = f.arg(0) & 0xFFFF;
  if (!ld<u32>(m + kIndices)) return f.ret((f.r.eax & 0xFFFF0000u) | 0xFFFF);
  if (!ld<u32>(m + kIndexBuffer) || i >= ld<u32>(m + kIndexCount)) return f.ret(0xFFFF);
  f.ret(ld<u16>(ld<u32>(m + kIndices) + 2 * i));
}

// Lock the vertices for reading: 1 when locked now.
GX_FN(00051210, 0) {
  va m = f.self();
  if (ld<u32>(m + kLocked) || !ld<u32>(m + kVertexBuffer)) return f.ret(0);
  st<u32>(m + kLocked, 0);
  st<u32>(m + kLocked, f.stdcall<sub_00268E10>(ld<u32>(m + kVertexBuffer), 0x80u));
  f.ret(1);
}

GX_FN(00051240, 0) {
  va m = f.self();
  if (!ld<u32>(m + kLocked) || !ld<u32>(m + kVertexBuffer)) return f.ret(0);
  st<u32>(m + kLocked, 0);
  f.ret(1);
}

// MeshData factory: a new empty record, or 0.
GX_FN(00051260, 0) {
  f.frame(12);
  va desc = f.r.ebp - 12;
  va m = f.call<sub_0001A4F0>(64u, f.call<sub_00041530>(desc, kMeshTag));
  if (!m) return f.ret(0);
  f.seh_push(0x24CFE1, 0, 0);
  f.thiscall<sub_0005BFC0>(m);
  construct(m);
  f.seh_pop();
  f.ret(m);
}

// MeshData deleting destructor (flags).
GX_FN(000512F0, 4) {
  va m = f.self();
  f.thiscall<sub_000510F0>(m);
  if (f.arg(0) & 1) f.call<sub_0001A510>(m);
  f.ret(m);
}

// Builder base part.
GX_FN(00051320, 0) {
  va b = f.self();
  st<u32>(b, kBuilderBaseVtable);
  for (u32 off = 4; off <= 24; off += 4) st<u32>(b + off, 0);
  f.ret(b);
}
GX_FN(00051340, 0) { st<u32>(f.self(), kBuilderBaseVtable); }
GX_FN(00051450, 4) {
  va b = f.self();
  st<u32>(b, kBuilderBaseVtable);
  if (f.arg(0) & 1) f.call<sub_0001A510>(b);
  f.ret(b);
}

// Vertex format of a filler layout (0..3), or 0.
GX_FN(00051350, 0) {
  u32 layout = f.arg(0);
  if (layout > 3) return f.ret(0);
  static constexpr va kLabels[] = {0x51362, 0x51369, 0x51370, 0x51377};
  static constexpr u32 kFormats[] = {0x105, 0x103, 0x10B, 0x205};
  int c = f.switch_label(0x51384, layout, kLabels, 4);
  if (c >= 0) f.ret(kFormats[c]);
}

// Mesh creation (description, tag, vertex source, index source, index flags, flags): the new
// MeshData.
GX_FN(000513A0, 24) {
  va b = f.self(), desc = f.arg(0);
  u32 tag = f.arg(1), vsrc = f.arg(2), isrc = f.arg(3), iflags = f.arg(4), flags = f.arg(5);
  va m = f.call<sub_0002DB40>();
  f.vcall(b, kSlotFill, ld<u32>(desc + kDescVertices), vsrc, ld<u32>(desc + kDescFormat), tag, flags, m);
  if (flags & 2) {
    f.vcall(b, kSlotAttachIndexBuffer, isrc, ld<u32>(desc + kDescIndices), ld<u32>(desc + kDescIndices));
  } else {
    f.vcall(b, kSlotBeginIndices, ld<u32>(desc + kDescIndices));
    for (u32 i = 0; i < ld<u32>(desc + kDescIndices); i++)
      f.vcall(b, kSlotAddIndex, static_cast<u32>(ld<u16>(isrc + 2 * i)), static_cast<u32>(ld<u8>(iflags + i)));
    f.vcall(b, kSlotFinishIndices);
  }
  f.ret(m);
}

// Linked-node lists.
GX_FN(00051480, 0) {
  va l = f.self();
  for (u32 off : {0u, 20u, 24u, 28u, 32u}) st<u32>(l + off, 0);
  f.ret(l);
}
GX_FN(000514A0, 4) {
  va l = f.self(), node = f.arg(0);
  st<u32>(node, ld<u32>(l));  // 0 for an empty list
  st<u32>(l, node);
}
GX_FN(000514D0, 4) {
  va l = f.self(), node = f.arg(0);
  va prev = 0, cur = ld<u32>(l);
  while (cur && cur != node) {
    prev = cur;
    cur = ld<u32>(cur);
  }
  if (!cur) return;
  if (!prev) st<u32>(l, ld<u32>(node));
  else st<u32>(prev, ld<u32>(node));
}
