// Small game-core helpers: the slot word table (16-byte records of 16-bit words), an empty stub of
// four arguments, and the id dispenser that hands out ids 42 apart.
#include "guest/gx.h"
#include "kernel/kernel_log.h"

using namespace gx;

GX_DECL(0006AA30);  // character heap HeapRef getter: cdecl (result, tag)
GX_DECL(0001A4F0);  // operator new

namespace {
constexpr va kIdCounter = 0x300E38;

// A record's 16-bit word at `off`: (index, value). A table without a block takes nothing.
void set_word(Fn& f, u32 off) {
  va table = f.self();
  va data = ld<u32>(table);
  if (!data) {
    xbox_log(kLogWarn, "core", "slot word table without records");
    return;
  }
  st<u16>(data + 16 * f.arg(0) + off, static_cast<u16>(f.arg(1)));
}
}  // namespace

// Initialise (count): count records of {0, 0, 0, -1, -1, 0, 0}; a failed allocation leaves an empty
// table (count 0).
GX_FN(0001AA00, 4) {
  va table = f.self();
  i32 count = f.argi(0);
  va ebp = f.frame(8);
  va ref = ebp - 8;
  f.call<sub_0006AA30>(ref, 62u);
  va block = f.call<sub_0001A4F0>(static_cast<u32>(count) * 16, ref);
  if (block) {
    for (i32 i = 0; i < count; i++) {
      va r = block + 16 * static_cast<u32>(i);
      st<u16>(r + 0, 0);
      st<u16>(r + 2, 0);
      st<u16>(r + 4, 0);
      st<u16>(r + 6, 0xFFFF);
      st<u16>(r + 8, 0xFFFF);
      st<u16>(r + 10, 0);
      st<u32>(r + 12, 0);
    }
  }
  st<u32>(table, block);
  st<i32>(table + 4, block ? count : 0);
}

GX_FN(0001AA80, 8) { set_word(f, 0); }
GX_FN(0001AAA0, 8) { set_word(f, 2); }
GX_FN(0001AAC0, 8) { set_word(f, 4); }
GX_FN(0001AAE0, 8) { set_word(f, 6); }

// Four stack arguments, nothing done.
GX_FN(00114A10, 16) {}

// Next id: the counter plus 42, stored in the counter and at this + 0; EAX = the id.
GX_FN(001149F0, 0) {
  u32 id = ld<u32>(kIdCounter) + 42;
  st<u32>(kIdCounter, id);
  st<u32>(f.self(), id);
  f.ret(id);
}
