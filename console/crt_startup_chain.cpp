// The platform library's start of the game: the entry, the main thread's start routine and its
// walks over the image's initialiser tables, and the vector constructor iterator the global
// constructors use.
#include "guest/gx.h"

using namespace gx;

namespace {
// Start-up entries of the platform library (3 slots).
constexpr va kStartupTable = 0x2F8F00, kStartupTableEnd = 0x2F8F0C;
// The runtime library's further start-up routine, called when set.
constexpr va kStartupHook = 0x3039D8;
// The early initialisers (5 slots), then the global-object initialisers (790 slots).
constexpr va kEarlyTable = 0x2F9B6C, kEarlyTableEnd = 0x2F9B80;
constexpr va kGlobalTable = 0x2F8F10, kGlobalTableEnd = 0x2F9B68;
}  // namespace

GX_DECL(00011167);  // main thread's start routine
GX_DECL(00011A6C);  // platform library set-up
GX_DECL(000117AB);  // process start-up
GX_DECL(00011972);  // start-up table walk
GX_DECL(0001191A);  // initialiser walk
GX_DECL(00011735);  // after the main function returned
GX_DECL(0001A5F0);  // the game's main function
GX_DECL(001426CD);  // default floating-point precision

namespace {
// Calls every entry of [from, to) in slot order through the indirect-call dispatch; the
// placeholders 0 and 0xFFFFFFFF are skipped. An entry the dispatch cannot resolve is reported by
// it and the walk goes on.
void walk(Fn& f, va from, va to) {
  for (va p = from; p < to; p += 4) {
    u32 entry = ld<u32>(p);
    if (entry != 0 && entry != 0xFFFFFFFFu) f.icall(entry);
  }
}
}  // namespace

// The image's entry: runs the start routine on the calling (main) thread.
GX_FN(000111DB, 0) { f.call<sub_00011167>(); }

// Main thread's start routine: library and process start-up, the two table walks, then the
// game's main function.
GX_FN(00011167, 0) {
  f.call<sub_00011A6C>();
  f.call<sub_000117AB>();
  f.call<sub_00011972>();
  f.call<sub_0001191A>();
  f.call<sub_0001A5F0>();
  f.call<sub_00011735>();
}

// Platform library set-up: the host runtime has already prepared what it would (heap, threads).
GX_FN(00011A6C, 0) {}

// Process start-up: the runtime library's default floating-point precision.
GX_FN(000117AB, 0) { f.call<sub_001426CD>(); }

// The main function returned: nothing more to do here; the host start-up cleans up.
GX_FN(00011735, 0) {}

GX_FN(00011972, 0) { walk(f, kStartupTable, kStartupTableEnd); }

GX_FN(0001191A, 0) {
  if (u32 hook = ld<u32>(kStartupHook)) f.icall(hook);
  walk(f, kEarlyTable, kEarlyTableEnd);
  walk(f, kGlobalTable, kGlobalTableEnd);
}

// Vector constructor iterator (array, element size, count, constructor): the constructor runs as
// a member function on each element in ascending order.
GX_FN(00011000, 16) {
  va element = f.arg(0);
  u32 size = f.arg(1), count = f.arg(2);
  va ctor = f.arg(3);
  for (u32 i = 0; i < count; i++, element += size) {
    f.r.ecx = element;
    f.icall(ctor);
  }
}
