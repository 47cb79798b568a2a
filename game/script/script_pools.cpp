// The node pools of script threads and code readers, and the two creation routines through which
// a compiled script starts a run: a code reader on the program, then a thread on that reader.
#include "game/core/node_pool.h"
#include "game/script/script.h"

using namespace gx;
using namespace game::script;

GX_DECL(000644C0);  // general heap reference: cdecl (out, tag)
GX_DECL(0013D945);  // runtime library atexit: cdecl (function)
GX_DECL(001B1D60);  // ScriptThread constructor (reader, parameter)
GX_DECL(001B3040);  // ScriptCodeReader constructor (program)

namespace {
constexpr va kThreadPool = 0x3BA37C, kThreadGuard = 0x3BA3A0, kThreadExit = 0x264A40;
constexpr va kReaderPool = 0x3BA3A4, kReaderGuard = 0x3BA3C8, kReaderExit = 0x264A50;
constexpr u32 kThreadTag = 22, kReaderTag = 21, kNodesPerBlock = 16;

// The getter of a pool singleton: set up on first use with 16 nodes and a growth of 16.
va pool(Fn& f, va record, va guard, u32 size, u32 tag, va exit_stub) {
  if (guard_once(guard)) {
    va ref = f.local(8);
    f.call<sub_000644C0>(ref, tag);
    f.thiscall<sub_001A7BD0>(record, size, kNodesPerBlock, kNodesPerBlock, ref);
    f.call<sub_0013D945>(exit_stub);
  }
  return record;
}
}  // namespace

GX_FN(001B19D0, 0) { f.ret(pool(f, kThreadPool, kThreadGuard, thr::kSize, kThreadTag, kThreadExit)); }
GX_FN(001B1A50, 0) { f.jump<sub_001B19D0>(); }
GX_FN(001B2FB0, 0) { f.ret(pool(f, kReaderPool, kReaderGuard, rdr::kSize, kReaderTag, kReaderExit)); }
GX_FN(001B3030, 0) { f.jump<sub_001B2FB0>(); }

GX_FN(001B2AF0, 0) {  // cdecl (reader, parameter): a new thread, or 0
  va node = f.thiscall<sub_001A7AF0>(f.call<sub_001B19D0>(), thr::kSize);
  if (!node) return f.ret(0);
  f.ret(f.thiscall<sub_001B1D60>(node, f.arg(0), f.arg(1)));
}

GX_FN(001B31D0, 0) {  // cdecl (program): a new code reader, or 0
  va node = f.thiscall<sub_001A7AF0>(f.call<sub_001B2FB0>(), rdr::kSize);
  if (!node) return f.ret(0);
  f.ret(f.thiscall<sub_001B3040>(node, f.arg(0)));
}

// The class-specific releases of the two creations (for a constructor that fails after the node
// was taken).
GX_FN(001B1A70, 0) { f.thiscall<sub_001A7B40>(kThreadPool, f.arg(0)); }
GX_FN(001B30A0, 0) { f.thiscall<sub_001A7B40>(kReaderPool, f.arg(0)); }
