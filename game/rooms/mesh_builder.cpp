// The mesh builder: construction, the vertex buffer and its MeshData record, an attached index
// buffer, and the bounding box of the vertices whose indices were added.
#include "game/rooms/rooms.h"

using namespace gx;
using namespace rooms;

GX_DECL(00051320);  // builder base constructor
GX_DECL(0002F270);  // the renderer core's jump to the base destructor body
GX_DECL(0001A4F0);  // game heap allocate (size, descriptor)
GX_DECL(0001A510);  // game heap free
GX_DECL(00041530);  // scene-heap descriptor (out, tag)
GX_DECL(000510B0);  // MeshData constructor
GX_DECL(00268DC0);  // vertex-buffer creation (bytes): the buffer
GX_DECL(0026A930);  // Direct3D reference increment

namespace {
constexpr va kBuilderVtable = 0x2CD250;
constexpr u32 kBoxMin = 4, kBoxMax = 16, kRecord = 36, kCount = 40, kInterleaved = 44, kCursor = 104,
              kNormalCursor = 108, kColourCursor = 112, kWord132 = 132, kStride = 144, kFinalCount = 152,
              kCapacity = 156, kTriangles = 164;
constexpr u32 kRecVertexCount = 12, kRecTag = 8, kRecVertexBuffer = 20, kRecIndexBuffer = 24, kRecIndexCount = 32,
              kRecCapacity = 36, kRecTriangles = 40;
constexpr va kOutOfMemory = 0x35FED8, kOutOfMemoryGuard = 0x35FEDC;
constexpr i32 kMeshTag = 20;

// The box update from the test of minimum x on (axis 0, `from_store` entering at its store).
void expand(va b, va p, bool from_store) {
  for (u32 axis = 0; axis < 3; axis++) {
    float v = ldf(p + 4 * axis);
    if ((axis == 0 && from_store) || v < ldf(b + kBoxMin + 4 * axis)) st<u32>(b + kBoxMin + 4 * axis, ld<u32>(p + 4 * axis));
    if (v > ldf(b + kBoxMax + 4 * axis)) st<u32>(b + kBoxMax + 4 * axis, ld<u32>(p + 4 * axis));
  }
}
}  // namespace

// Constructor.
GX_FN(00050230, 0) {
  va b = f.self();
  f.thiscall<sub_00051320>(b);
  for (u32 off : {kCount, kRecord, kWord132, kTriangles, kInterleaved, kCursor, kColourCursor, kNormalCursor})
    st<u32>(b + off, 0);
  st<u32>(b, kBuilderVtable);
  f.ret(b);
}

// Scalar deleting destructor (flags).
GX_FN(00050B50, 4) {
  va b = f.self();
  f.thiscall<sub_0002F270>(b);
  if (f.arg(0) & 1) f.call<sub_0001A510>(b);
  f.ret(b);
}

// Create the vertex buffer (count, stride, fvf, tag, record): the MeshData that holds it. When no
// record is given and none can be made, nothing is stored and 0 comes back.
GX_FN(00050270, 20) {
  va b = f.self();
  u32 count = f.arg(0), stride = f.arg(1), tag = f.arg(3);
  va rec = f.arg(4);
  f.frame(12);
  f.seh_push(0x24CFA1, 0, -1);
  for (u32 i = 0; i < 3; i++) {
    st<u32>(b + kBoxMin + 4 * i, 0x7F7FFFFF);
    st<u32>(b + kBoxMax + 4 * i, 0xFF7FFFFF);
  }
  st<u32>(b + kCount, count);
  st<u32>(b + kStride, stride);
  st<u32>(b + kWord132, 0);
  st<u32>(b + kFinalCount, 0);
  va vb = f.stdcall<sub_00268DC0>(count * stride);
  if (!vb && guard_once8(kOutOfMemoryGuard)) st<u32>(kOutOfMemory, 0x8007000E);
  if (!rec) {
    va desc = f.r.ebp - 12;
    va mem = f.call<sub_0001A4F0>(64u, f.call<sub_00041530>(desc, kMeshTag));
    if (mem) {
      f.seh_level(0);
      rec = f.thiscall<sub_000510B0>(mem);
      f.seh_level(-1);
    }
  }
  f.seh_pop();
  if (!rec) {
    st<u32>(b + kRecord, 0);
    return f.ret(0);
  }
  st<u32>(b + kRecord, rec);
  st<u32>(rec + kRecVertexBuffer, vb);
  st<u32>(rec + kRecTag, (ld<u32>(rec + kRecTag) & 0xFFFF) | (tag << 16));
  st<u16>(rec + kRecVertexCount, static_cast<u16>(ld<u32>(b + kCount)));
  f.ret(rec);
}

// Attach a finished index buffer (buffer, index count, triangle count).
GX_FN(00050AF0, 12) {
  va b = f.self(), buffer = f.arg(0);
  st<u32>(b + kFinalCount, f.arg(1));
  st<u32>(b + kTriangles, f.arg(2));
  f.stdcall<sub_0026A930>(buffer);
  if (va rec = ld<u32>(b + kRecord)) {
    st<u32>(rec + kRecIndexBuffer, buffer);
    st<u32>(rec + kRecIndexCount, ld<u32>(b + kFinalCount));
    st<u32>(rec + kRecCapacity, ld<u32>(b + kCapacity));
    st<u32>(rec + kRecTriangles, ld<u32>(b + kTriangles));
  }
  f.ret(ld<u32>(b + kCapacity));
}

// Expand the bounding box (point).
GX_FN(000508B0, 4) { expand(f.self(), f.arg(0), false); }

// Second entry at the store of minimum x: EBP pushed and set, EDX = the point, ECX = this.
GX_FN(000508C0, 0) {
  va ebp = f.r.ebp;
  expand(f.r.ecx, f.r.edx, true);
  f.r.ebp = f.r.seh_ebp = ld<u32>(ebp);
  f.set_pops(ebp + 8 + 4 - f.esp0 - 4);
}
