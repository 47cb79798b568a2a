// The frame arena: a 240 KB scratch block of the game heap, built once at start-up and rewound by
// the world core at every frame end.
#include "guest/gx.h"

using namespace gx;

GX_DECL(00041530);  // 16 MB game heap getter (HeapRef, tag)
GX_DECL(0001A4F0);  // operator new (size, HeapRef)
GX_DECL(0013D945);  // console runtime: atexit

namespace {
constexpr va kArenaPtr = 0x311854, kArena = 0x311858, kGuard = 0x311864, kExit = 0x2642E0;
constexpr u32 kCapacity = 0x3C000, kTag = 123;
}  // namespace

GX_FN(00040040, 0) {
  if (guard_once(kGuard)) {
    st<u32>(kArena + 8, kCapacity);
    va ref = f.local(8);
    f.call<sub_00041530>(ref, kTag);
    va block = f.call<sub_0001A4F0>(kCapacity, ref);
    st<u32>(kArena, block);
    st<u32>(kArena + 4, block);
    f.call<sub_0013D945>(kExit);
  }
  st<u32>(kArenaPtr, kArena);
}
