// The render pass record: stage entries, slot bindings to materials, bounds; its factory, the
// per-pass totals, and the drawing statistics arrays the effect drivers count into.
#include "game/effects/effects.h"

using namespace gx;
using namespace fx;

GX_DECL(00041530);  // scene heap: allocation record (record, tag)
GX_DECL(0001A4F0);  // operator new (size, record)
GX_DECL(0001A510);  // operator delete (block)
GX_DECL(0005C190);  // SmallString from a text
GX_DECL(00129780);  // owning pointer release (SmallString destructor)
GX_DECL(0013F0CE);  // console runtime: array construction with unwinding (stdcall)
GX_DECL(0013E998);  // console runtime: array destruction (stdcall)
GX_DECL(000469C0);

namespace {
constexpr va kPassVtable = 0x2CD098, kRefBaseVtable = 0x2CA768, kInitialCorner = 0x3770FC;
constexpr va kBoundsScale = 0x2CD0AC;
constexpr va kElementCtor = 0x213540, kElementDtor = 0x46960;
constexpr u32 pTable = 8, pCount = 12, pFlags = 16, pMin = 20, pMax = 32, pSettings = 44, pName = 48;
constexpr u32 pBindings = 52, pTotal1 = 56, pTotal2 = 60;

va scene_new(Fn& f, u32 size, u32 tag) {
  va rec = f.local(8);
  f.call<sub_00041530>(rec, tag);
  return f.call<sub_0001A4F0>(size, rec);
}

// The material bound to slot i for a context (the drawing model).
va bound_material(va pass, u32 i, va context) {
  va t = ld<u32>(pass + pBindings);
  u32 e = ld<u32>(ld<u32>(t + 12) + 4 * i);
  return ld<u8>(t + 8) ? ld<u32>(ld<u32>(context + 196) + 4 * e) : e;
}
}  // namespace

// ---- the pass record --------------------------------------------------------------------------------

GX_FN(000469C0, 0) {
  va p = f.self();
  st<u32>(p + 4, 1);
  st<u32>(p, kPassVtable);
  st<u32>(p + pTable, 0);
  st<u16>(p + pCount, 0);
  fill(p + 16, 0, 28);
  st<u32>(p + pSettings, 0);
  f.thiscall<sub_0005C190>(p + pName, 0u);
  for (u32 i = 0; i < 3; i++) {
    st<u32>(p + pMin + 4 * i, ld<u32>(kInitialCorner + 4 * i));
    st<u32>(p + pMax + 4 * i, ld<u32>(kInitialCorner + 4 * i));
  }
  st<u32>(p + pBindings, 0);
  f.ret(p);
}

GX_FN(00046A70, 0) {
  va p = f.self();
  st<u32>(p, kPassVtable);
  if (va t = ld<u32>(p + pSettings)) {
    f.vcall(t, 0);
    st<u32>(p + pSettings, 0);
  }
  va table = ld<u32>(p + pTable);
  for (i32 i = static_cast<i32>(ld<u16>(p + pCount)) - 1; i >= 0; i--) {
    va e = ld<u32>(table + 4 * static_cast<u32>(i));
    if (e) f.vcall(e, 0, 1u);
  }
  f.call<sub_0001A510>(ld<u32>(p + pTable));
  st<u32>(p + pTable, 0);
  if (va b = ld<u32>(p + pBindings)) {
    f.vcall(b, 0);
    st<u32>(p + pBindings, 0);
  }
  f.thiscall<sub_00129780>(p + pName);
  st<u32>(p, kRefBaseVtable);
}

// Reserve the stage table (n entries).
GX_FN(00046B10, 4) { st<u32>(f.self() + pTable, scene_new(f, 4 * f.arg(0), 13)); }

// Append a stage entry.
GX_FN(00046CA0, 4) {
  va p = f.self();
  u16 n = ld<u16>(p + pCount);
  st<u32>(ld<u32>(p + pTable) + 4u * n, f.arg(0));
  st<u16>(p + pCount, static_cast<u16>(n + 1));
}

// Set a slot binding (slot, direct value, index value).
GX_FN(000470C0, 12) {
  va t = ld<u32>(f.self() + pBindings);
  st<u32>(ld<u32>(t + 12) + 4 * f.arg(0), ld<u8>(t + 8) ? f.arg(2) : f.arg(1));
}

// Look up a slot binding (slot, context).
GX_FN(000470E0, 8) { f.ret(bound_material(f.self(), f.arg(0), f.arg(1))); }

// Read the bounds (out minimum, out maximum); bit 5 inflates them by a fraction of their size.
GX_FN(00046CC0, 8) {
  va p = f.self(), lo = f.arg(0), hi = f.arg(1);
  if (!(ld<u32>(p + pFlags) & 0x20)) {
    for (u32 i = 0; i < 3; i++) {
      st<u32>(lo + 4 * i, ld<u32>(p + pMin + 4 * i));
      st<u32>(hi + 4 * i, ld<u32>(p + pMax + 4 * i));
    }
    return;
  }
  float k = ldf(kBoundsScale);
  float h[3];
  for (u32 i = 0; i < 3; i++) h[i] = (ldf(p + pMax + 4 * i) - ldf(p + pMin + 4 * i)) * k;
  for (u32 i = 0; i < 3; i++) stf(lo + 4 * i, ldf(p + pMin + 4 * i) - h[i]);
  for (u32 i = 0; i < 3; i++) stf(hi + 4 * i, ldf(p + pMax + 4 * i) + h[i]);
}

// Release of a binding table's auxiliary record's three objects.
GX_FN(00046970, 0) {
  va a = f.self();
  for (u32 off : {4u, 8u, 12u})
    if (va o = ld<u32>(a + off)) f.vcall(o, 4, 1u);
  st<u32>(a + 4, 0);
  st<u32>(a + 8, 0);
  st<u32>(a + 12, 0);
}

// ---- factory and totals ------------------------------------------------------------------------------

GX_FN(000476D0, 0) {
  f.frame();
  f.seh_push(0x24CDF1, 0);
  va p = scene_new(f, 64, 12);
  if (p) {
    f.seh_level(0);
    p = f.thiscall<sub_000469C0>(p);
    f.seh_level(-1);
  }
  f.seh_pop();
  f.ret(p);
}

// Add a pair (address of two words).
GX_FN(000475D0, 4) {
  va p = f.self(), pair = f.arg(0);
  st<u32>(p + pTotal2, ld<u32>(p + pTotal2) + ld<u32>(pair + 4));
  st<u32>(p + pTotal1, ld<u32>(p + pTotal1) + ld<u32>(pair));
}

// Sum the texture objects' figures of every stage's material (context).
GX_FN(00047600, 4) {
  va p = f.self(), context = f.arg(0);
  for (u32 i = 0; i < ld<u16>(p + pCount); i++) {
    va m = bound_material(p, i, context);
    for (u32 k = 0; k < 6; k++) {
      va t = ld<u32>(m + 8 + 4 * k);
      if (t) st<u32>(p + pTotal1, ld<u32>(p + pTotal1) + f.vcall(t, 40));
    }
  }
}

// ---- drawing statistics --------------------------------------------------------------------------------

// Build (n categories): cdecl.
GX_FN(000474B0, 0) {
  u32 n = f.arg(0);
  f.frame();
  f.seh_push(0x24CDD1, 0);
  st<u32>(kStatsCurrent, scene_new(f, 120 * n, 168));
  st<u32>(kStatsPrevious, scene_new(f, 120 * n, 168));
  va block = scene_new(f, 8 * n + 4, 168);
  if (block) {
    f.seh_level(0);
    st<u32>(block, n);
    f.stdcall<sub_0013F0CE>(block + 4, 8u, n, kElementCtor, kElementDtor);
    f.seh_level(-1);
    st<u32>(kStatsElements, block + 4);
  } else {
    st<u32>(kStatsElements, 0);
  }
  st<u32>(kStatsCount, n);
  f.seh_pop();
}

GX_FN(00047580, 0) {
  f.call<sub_0001A510>(ld<u32>(kStatsCurrent));
  f.call<sub_0001A510>(ld<u32>(kStatsPrevious));
  if (va el = ld<u32>(kStatsElements)) {
    f.stdcall<sub_0013E998>(el, 8u, ld<u32>(el - 4), kElementDtor);
    f.call<sub_0001A510>(el - 4);
  }
  st<u32>(kStatsCount, 0);
  st<u32>(kStatsCurrent, 0);
  st<u32>(kStatsPrevious, 0);
  st<u32>(kStatsElements, 0);
}

// Name a category (text): a heap copy owned by the element.
GX_FN(00047680, 4) {
  va el = f.self(), text = f.arg(0);
  u32 len = strlen_g(text);
  va p = scene_new(f, len + 1, 168);
  st<u32>(el, p);
  if (p) copy(p, text, len + 1);
}

// Once a frame: current records become the previous ones and start again from zero.
GX_FN(00046DB0, 0) {
  for (u32 i = 0; i < ld<u32>(kStatsCount); i++) {
    va cur = ld<u32>(kStatsCurrent) + 120 * i;
    copy(ld<u32>(kStatsPrevious) + 120 * i, cur, 120);
    fill(cur, 0, 120);
  }
}

// Category element destructor: frees the name.
GX_FN(00046960, 0) { f.call<sub_0001A510>(ld<u32>(f.self())); }
