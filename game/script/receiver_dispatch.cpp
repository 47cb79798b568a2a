// Script notifications and created objects reach one of five receivers chosen by a kind: the
// program's receiver objects (its slots 9, 10 and 11) or the registry's two handlers.
#include "game/script/receiver_dispatch.h"

#include "game/script/script.h"

using namespace gx;
using namespace game::script;

GX_DECL(001B3640);  // SystemRegistry
GX_DECL(001B2BE0);  // slot 5 of the object at +4
GX_DECL(001B3D70);  // program slot 9 object, its slot 4
GX_DECL(001B3D80);  // program slot 10 object, its slot 4
GX_DECL(001B3D90);  // program slot 9 object, its slot 5
GX_DECL(001B3DA0);  // program slot 10 object, its slot 5
GX_DECL(001B3DB0);  // program slot 11 object, its slot 5
GX_DECL(001B3DC0);  // program slot 9 object, its slot 1
GX_DECL(001B3DD0);  // program slot 9 object, its slot 3
GX_DECL(001B3DE0);  // program slot 10 object, its slot 1
GX_DECL(001B3DF0);  // program slot 10 object, its slot 3
GX_DECL(001B3380);  // registry: secondary handler slot 4
GX_DECL(001B33A0);  // registry: secondary handler slot 3
GX_DECL(001B3390);  // registry: primary handler slot 5
GX_DECL(001B33B0);  // registry: primary handler slot 1
GX_DECL(0013CCD0);  // slot 1 of the object at +4 (the secondary handler on the registry)

namespace game::script {
ReceiverTable g_receiver_tables[kDispatchCount];
}

namespace {
// The body for `index` (kind - 1, or the kind itself for remove): -1 when the image's table names
// no known label (taken as an indirect jump and reported).
int body(Fn& f, ReceiverDispatcher d, u32 index) {
  const ReceiverTable& t = g_receiver_tables[d];
  if (!t.table) return static_cast<int>(index);
  return f.switch_label(t.table, index, t.labels, d == kDispatchRemove ? 5 : 4);
}

va program(Fn& f) { return ld<u32>(f.self() + rdr::kProgram); }

// The primary handler's slot with the arguments. The console code reaches it through the shared
// forwarders at 0x185A0 (slot 4) and 0x18590 (slot 3) on the registry; their host versions serve
// the file-name table, so the call is made here directly.
template <class... A>
u32 primary(Fn& f, u32 slot, A... a) {
  return f.vcall(ld<u32>(f.call<sub_001B3640>()), 4 * slot, a...);
}
}  // namespace

GX_FN(001B2BF0, 8) {  // add (kind, value): receiver slot 4
  u32 index = f.arg(0) - 1;
  if (index > 3) return f.ret(0);
  u32 v = f.arg(1);
  switch (body(f, kDispatchAdd, index)) {
    case 0: f.ret(f.thiscall<sub_001B3D70>(program(f), v)); break;
    case 1: f.ret(f.thiscall<sub_001B3D80>(program(f), v)); break;
    case 2: f.ret(f.thiscall<sub_001B3380>(f.call<sub_001B3640>(), v)); break;
    case 3: f.ret(primary(f, 4, v)); break;
    default: break;
  }
}

GX_FN(001B2C70, 8) {  // remove (kind, value): receiver slot 5
  u32 index = f.arg(0);
  if (index > 4) return f.ret(0);
  u32 v = f.arg(1);
  switch (body(f, kDispatchRemove, index)) {
    case 0: f.ret(f.thiscall<sub_001B3DB0>(program(f), v)); break;
    case 1: f.ret(f.thiscall<sub_001B3D90>(program(f), v)); break;
    case 2: f.ret(f.thiscall<sub_001B3DA0>(program(f), v)); break;
    case 3: f.ret(f.thiscall<sub_001B2BE0>(f.call<sub_001B3640>(), v)); break;
    case 4: f.ret(f.thiscall<sub_001B3390>(f.call<sub_001B3640>(), v)); break;
    default: break;
  }
}

GX_FN(001B2F30, 12) {  // file (kind, key, object): receiver slot 1
  u32 index = f.arg(0) - 1;
  if (index > 3) return f.ret(0);
  u32 key = f.arg(1), object = f.arg(2);
  switch (body(f, kDispatchFile, index)) {
    case 0: f.ret(f.thiscall<sub_001B3DC0>(program(f), key, object)); break;
    case 1: f.ret(f.thiscall<sub_001B3DE0>(program(f), key, object)); break;
    case 2: f.ret(f.thiscall<sub_0013CCD0>(f.call<sub_001B3640>(), key, object)); break;
    case 3: f.ret(f.thiscall<sub_001B33B0>(f.call<sub_001B3640>(), key, object)); break;
    default: break;
  }
}

GX_FN(001B2EB0, 12) {  // word (kind, key, word): receiver slot 3
  u32 index = f.arg(0) - 1;
  if (index > 3) return f.ret(0);
  u32 key = f.arg(1), word = f.arg(2);
  switch (body(f, kDispatchWord, index)) {
    case 0: f.ret(f.thiscall<sub_001B3DD0>(program(f), key, word)); break;
    case 1: f.ret(f.thiscall<sub_001B3DF0>(program(f), key, word)); break;
    case 2: f.ret(f.thiscall<sub_001B33A0>(f.call<sub_001B3640>(), key, word)); break;
    case 3: f.ret(primary(f, 3, key, word)); break;
    default: break;
  }
}

// Forwarders on an object whose +4 holds another: that object's slot 2 / slot 5 with the caller's
// arguments.
GX_FN(001B2BD0, 0) {
  va o = ld<u32>(f.self() + 4);
  f.r.ecx = o;
  f.jump(ld<u32>(ld<u32>(o) + 8));
}
GX_FN(001B2BE0, 0) {
  va o = ld<u32>(f.self() + 4);
  f.r.ecx = o;
  f.jump(ld<u32>(ld<u32>(o) + 20));
}
