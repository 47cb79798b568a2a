// The command pool: the 2 MB game heap from which command objects, command records, record arrays
// and string pools are taken, built the first time anyone asks for it.
#include "guest/gx.h"

using namespace gx;

GX_DECL(001A6A90);  // GameHeap constructor (name, size, flags, second name, id)
GX_DECL(0013D945);  // atexit

namespace {
constexpr va kHeap = 0x3C21DC, kGuard = 0x3C2210;
constexpr va kName = 0x2EAD38, kSecondName = 0x2EA500, kHeapExit = 0x264B80;
constexpr u32 kHeapBytes = 0x200000, kFlags = 5, kId = 263;
}  // namespace

// Heap handle for an allocation tag: cdecl (handle to fill, tag); returns the handle.
GX_FN(00215CB0, 0) {
  va out = f.arg(0);
  if (guard_once(kGuard)) {
    f.thiscall<sub_001A6A90>(kHeap, kName, kHeapBytes, kFlags, kSecondName, kId);
    f.call<sub_0013D945>(kHeapExit);
  }
  st<u32>(out, kHeap);
  st<u32>(out + 4, f.arg(1));
  f.ret(out);
}
