// The file system's own game heap and the references {heap, tag} every file-system allocation goes
// through, and the creation and destruction of the direct reader.
#include "game/file_system/file_system.h"

using namespace gx;
using namespace game::file_system;

GX_DECL(001A6A90);  // GameHeap: constructor
GX_DECL(0013D945);  // atexit
GX_DECL(0001A530);  // new on the default small heap
GX_DECL(0001A510);  // the game's delete
GX_DECL(00149B00);  // load jobs: set up
GX_DECL(00149F20);  // load jobs: shut down
GX_DECL(00016B4F);  // XSetFileCacheSize

namespace {
constexpr va kHeapName = 0x2DB928, kHeapSecondName = 0x2DB840, kHeapDestroy = 0x264830;
}

// Heap reference (out, tag): the heap built on first use.
GX_FN(0013B7B0, 0) {
  if (guard_once(kHeapGuard)) {
    f.thiscall<sub_001A6A90>(kHeap, kHeapName, 0x32000u, 0u, kHeapSecondName, 29u);
    f.call<sub_0013D945>(kHeapDestroy);
  }
  va out = f.arg(0);
  st<u32>(out, kHeap);
  st<u32>(out + 4, f.arg(1));
  f.ret(out);
}

// Create the direct reader, once.
GX_FN(0013B750, 0) {
  if (ld<u32>(kDirectReader)) return;
  va r = f.call<sub_0001A530>(12u);
  if (!r) {
    st<u32>(kDirectReader, 0);
    return;
  }
  st<u32>(r, kReaderVtable);
  st<u32>(r + kReaderDone, 0);
  st<u8>(r + kReaderDisabled, 0);
  f.call<sub_00149B00>(5u, 0u);
  f.stdcall<sub_00016B4F>(0x80000u);
  st<u32>(kDirectReader, r);
}

// Direct reader: deleting destructor (flags).
GX_FN(0013B720, 4) {
  va self = f.self();
  st<u32>(self, kReaderVtable);
  f.call<sub_00149F20>();
  if (f.arg(0) & 1) f.call<sub_0001A510>(self);
  f.ret(self);
}
