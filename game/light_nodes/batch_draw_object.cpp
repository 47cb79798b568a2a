// BatchDrawObject: the immediate-draw object made for one geometry batch, owning its vertex
// source; and the small counter record of the rooms code.
#include "game/scene/scene.h"

using namespace gx;

GX_DECL(00052920);  // immediate-draw base constructor
GX_DECL(00052950);  // immediate-draw base destructor
GX_DECL(00052970);  // immediate-draw base initialiser (three words, 12-byte record, 16-bit value)
GX_DECL(0005C070);
GX_DECL(0005C040);
GX_DECL(0005BFE0);
GX_DECL(0005C0E0);
GX_DECL(0005BFC0);

namespace {
constexpr va kVtable = 0x2CD940, kCounterVtable = 0x2CD920;
constexpr u32 kSize = 44, kSource = 36;
constexpr i32 kTag = 18;
}  // namespace

// Creates a BatchDrawObject on the scene heap; 0 when the heap refuses.
GX_FN(0005C070, 0) {
  const va obj = scene::scene_new(f, kSize, kTag);
  if (obj) {
    f.thiscall<sub_00052920>(obj);
    st<u32>(obj, kVtable);
  }
  f.ret(obj);
}

// Initialise (vertex source, 12-byte record, 16-bit value).
GX_FN(0005C040, 12) {
  const va s = f.self(), source = f.arg(0);
  f.thiscall<sub_00052970>(s, source, f.arg(1), f.arg(2));
  st<u32>(s + kSource, source);
}

// Destructor: the vertex source is released through its slot 0.
GX_FN(0005BFE0, 0) {
  const va s = f.self();
  st<u32>(s, kVtable);
  if (const va source = ld<u32>(s + kSource)) {
    f.vcall(source, 0);
    st<u32>(s + kSource, 0);
  }
  f.thiscall<sub_00052950>(s);
}

// Deleting destructor (flags).
GX_FN(0005C0E0, 4) {
  const va s = f.self();
  f.thiscall<sub_0005BFE0>(s);
  if (f.arg(0) & 1) scene::game_delete(f, s);
  f.ret(s);
}

// Constructor of the counter record.
GX_FN(0005BFC0, 0) {
  const va s = f.self();
  st<u32>(s, kCounterVtable);
  st<u32>(s + 4, 1);
  st<u32>(s + 8, 0);
  f.ret(s);
}
