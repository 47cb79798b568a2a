// Script functions on the command table of an object's ScriptCommandInterface: select a record,
// pause and resume, and the interning of a name whose id goes back to the script.
#include "guest/gx.h"

using namespace gx;

GX_DECL(001A8C30);  // TypedValue: int getter
GX_DECL(00064B70);  // TypedValue: name getter
GX_DECL(0013B710);  // TypedValue: int setter
GX_DECL(001E5760);  // type-36 component of an object (handle, component id)
GX_DECL(00213E50);  // CommandTable: select a record (index)
GX_DECL(001E57C0);  // interface: intern a text

namespace {
constexpr u32 kTable = 44, kPaused = 69;

u32 int_arg(Fn& f, u32 i) { return f.thiscall<sub_001A8C30>(ld<u32>(f.arg(0) + 4 * i)); }

// The interface named by arguments 0 (handle) and 1 (component id), or 0.
va target(Fn& f) {
  u32 handle = int_arg(f, 0), id = int_arg(f, 1);
  return f.call<sub_001E5760>(handle, id);
}

void set_paused(Fn& f, u8 v) {
  va c = target(f);
  if (c) st<u8>(c + kPaused, v);
  f.ret(c);
}
}  // namespace

// Select record a2 of the interface (a0, a1): cdecl (argument list, result). Without an interface
// nothing happens and the result is 0.
GX_FN(001D1EC0, 0) {
  u32 handle = int_arg(f, 0), id = int_arg(f, 1), index = int_arg(f, 2);
  va c = f.call<sub_001E5760>(handle, id);
  f.ret(c ? f.thiscall<sub_00213E50>(c + kTable, index) : 0u);
}

// Select record 0.
GX_FN(001D1F30, 0) {
  va c = target(f);
  f.ret(c ? f.thiscall<sub_00213E50>(c + kTable, 0u) : 0u);
}

// Pause and resume; the result is the interface (0 when there is none).
GX_FN(001D1F70, 0) { set_paused(f, 1); }
GX_FN(001D1FA0, 0) { set_paused(f, 0); }

// Handler: the pool id of name a0 into the result: thiscall (argument list, result).
GX_FN(001D1F00, 8) {
  u32 name = f.thiscall<sub_00064B70>(ld<u32>(f.arg(0)));
  u32 id = f.thiscall<sub_001E57C0>(f.self(), name);
  f.thiscall<sub_0013B710>(f.arg(1), id);
  f.ret(id);
}
