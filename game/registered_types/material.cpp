// The Material object: factory, base constructor and destructors, slot clearing, copy, frame
// selection, and the names of its set flags.
#include "guest/gx.h"

using namespace gx;

GX_DECL(00041530);  // 16 MB game heap getter (HeapRef, tag)
GX_DECL(0001A4F0);  // operator new (size, HeapRef)
GX_DECL(0001A510);  // operator delete (block)
GX_DECL(0004B260);  // derived Material constructor
GX_DECL(0003A2C0);  // material manager: leave the material set (material)
GX_DECL(000401C0);

namespace {
constexpr va kBaseVtable = 0x2CC3D0, kMaterialManager = 0x3112C0;
constexpr u32 kSize = 140, kTag = 179;
constexpr u32 kRef = 4, kSlot0 = 8, kFlags = 32, kFrames = 120, kFrameCount = 124, kSet = 128;
constexpr va kFlagText = 0x3118A8;

void release_if(Fn& f, va res) {
  if (res) f.vcall(res, 0);
}

// The factory's end: allocate with the filled HeapRef and construct the derived Material.
u32 finish_factory(Fn& f, u32 size, va heap_ref) {
  va m = f.call<sub_0001A4F0>(size, heap_ref);
  return m ? f.thiscall<sub_0004B260>(m) : 0u;
}
}  // namespace

// Factory: a new derived Material on the game heap, or 0.
GX_FN(000400D0, 0) {
  va ref = f.local(8);
  f.call<sub_00041530>(ref, kTag);
  f.ret(finish_factory(f, kSize, ref));
}

// The factory from its operator-new call: size and HeapRef address pushed above the getter's two
// words and the 8-byte HeapRef; returns to the factory's caller.
GX_FN(00040102, 24) {
  va sp = f.esp0;
  f.ret(finish_factory(f, ld<u32>(sp), ld<u32>(sp + 4)));
}

// Base constructor.
GX_FN(00040140, 0) {
  va m = f.self();
  st<u32>(m, kBaseVtable);
  for (u32 v = 56; v < 120; v += 16) {
    fill(m + v, 0, 12);
    stf(m + v + 12, 1.0f);
  }
  fill(m + kRef, 0, 32);
  st<u32>(m + kSet, 0);
  st<u32>(m + kFrames, 0);
  st<u8>(m + kFrameCount, 0);
  f.ret(m);
}

// Base destructor: gives up every reference held, leaves the material set.
GX_FN(000401C0, 0) {
  va m = f.self();
  st<u32>(m, kBaseVtable);
  for (u32 off = 28; off >= 12; off -= 4) release_if(f, ld<u32>(m + off));
  va frames = ld<u32>(m + kFrames);
  if (frames) {
    for (u32 i = 0; i < ld<u8>(m + kFrameCount); i++) release_if(f, ld<u32>(frames + 4 * i));
  } else {
    release_if(f, ld<u32>(m + kSlot0));
  }
  release_if(f, ld<u32>(m + kRef));
  f.call<sub_0001A510>(frames);
  if (ld<u32>(m + kSet)) f.thiscall<sub_0003A2C0>(ld<u32>(kMaterialManager), m);
}

// Base deleting destructor (flags).
GX_FN(00040690, 4) {
  va m = f.self();
  f.thiscall<sub_000401C0>(m);
  if (f.arg(0) & 1) f.call<sub_0001A510>(m);
  f.ret(m);
}

// Clears the resource slots and flags without giving up references.
GX_FN(00040420, 0) {
  va m = f.self();
  fill(m + kSlot0, 0, 24);
  st<u32>(m + kRef, 0);
  st<u32>(m + kFlags, 0);
}

// Copy (source): everything but the vtable and the derived words; references are shared.
GX_FN(000405E0, 4) {
  va m = f.self(), src = f.arg(0);
  copy(m + 4, src + 4, 116);  // +4 .. +119
  st<u32>(m + kFrames, ld<u32>(src + kFrames));
  st<u8>(m + kFrameCount, ld<u8>(src + kFrameCount));
  st<u8>(m + 125, ld<u8>(src + 125));
  st<u32>(m + kSet, ld<u32>(src + kSet));
  f.ret(m);
}

// Select frame (index): slot 0 becomes that frame.
GX_FN(00040670, 4) {
  va m = f.self();
  va frame = ld<u32>(ld<u32>(m + kFrames) + 4 * f.arg(0));
  st<u32>(m + kSlot0, frame);
  f.ret(frame);
}

// Names of the set flags, joined, in the static text buffer.
GX_FN(00040480, 0) {
  struct Row {
    u32 bit;
    va name;
    u32 bytes;
  };
  static constexpr Row kNames[8] = {{0x100, 0x2CC420, 7},  {0x10000, 0x2CC418, 6},  {0x10, 0x2CC410, 8},
                                    {0x2, 0x2CC40C, 4},    {0x400, 0x2CC404, 7},    {0x8, 0x2CC3F8, 9},
                                    {0x200000, 0x2CC3F0, 6}, {0x4, 0x2CC3E4, 10}};
  u32 flags = ld<u32>(f.self() + kFlags);
  st<u8>(kFlagText, 0);
  for (const Row& row : kNames) {
    if (flags & row.bit) copy(kFlagText + strlen_g(kFlagText), row.name, row.bytes);
  }
  f.ret(kFlagText);
}
