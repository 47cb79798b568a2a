// ObjectRedraw: draws one world object again from its own render-list entry with a controller's
// changes applied, saving and restoring the object's local matrix, opacity and flags around the
// pass; and the effects-side helpers that apply and remove the same changes.
#include "game/scene/scene.h"

using namespace gx;

GX_DECL(0002A550);  // world object: the bound node's local matrix
GX_DECL(0002A560);  // world object: set the bound node's local matrix (matrix)
GX_DECL(0002A670);  // world object: set the opacity (value, 0, 0, 0)
GX_DECL(0002B040);  // world object: draw-matrix set-up
GX_DECL(0002C950);  // world object: per-frame drawing pass (pass flags)
GX_DECL(00036340);  // render object base constructor (argument)
GX_DECL(00036450);  // render object: re-insert with an order byte
GX_DECL(00036480);  // render object: release
GX_DECL(0005A670);
GX_DECL(0005A680);
GX_DECL(0005AA10);
GX_DECL(0005A8A0);
GX_DECL(0005A700);
GX_DECL(0005A790);
GX_DECL(0005A7C0);
GX_DECL(0005A810);
GX_DECL(0005A9A0);
GX_DECL(0005A940);
GX_DECL(0005AA80);
GX_DECL(0005A860);
GX_DECL(0005A880);
GX_DECL(0005A6B0);
GX_DECL(0005A6C0);
GX_DECL(0005A6D0);

namespace {
constexpr va kBaseVtable = 0x2CD5DC, kVtable = 0x2CD630, kEntryVtable = 0x2CD5F0;
constexpr va kLastRedraw = 0x363214, kNoBounds = 0x3770FC;
constexpr u32 kEnabled = 4, kTarget = 8, kEntry = 12, kController = 16, kSavedMatrix = 20, kSavedOpacity = 84;
constexpr u32 kSize = 88, kEntrySize = 32, kEntryOwner = 28;
constexpr i32 kTag = 137;
// World object fields.
constexpr u32 kObjFlags = 184, kObjNode = 216, kObjCounter = 224, kObjOpacity = 276;
constexpr u32 kRedrawFlags = 0x40008000, kDrawnFlag = 0x80, kPassFlags = 0x40004008;

bool enabled(va s) { return ld<u8>(s + kEnabled) != 0; }
}  // namespace

// ---- ObjectRedrawBase ----------------------------------------------------------------------------

GX_FN(0005A670, 0) { st<u32>(f.self(), kBaseVtable); }

GX_FN(0005A680, 4) {
  const va s = f.self();
  f.thiscall<sub_0005A670>(s);
  if (f.arg(0) & 1) scene::game_delete(f, s);
  f.ret(s);
}

// ---- ObjectRedraw --------------------------------------------------------------------------------

// Creates a redraw of a world object (target); 0 when the scene heap refuses.
GX_FN(0005AA10, 0) {
  const va target = f.arg(0);
  va obj = scene::scene_new(f, kSize, kTag);
  if (obj) obj = f.thiscall<sub_0005A8A0>(obj, target);
  f.ret(obj);
}

// Constructor (target).
GX_FN(0005A8A0, 4) {
  const va s = f.self();
  st<u32>(s, kVtable);
  st<u8>(s + kEnabled, 1);
  st<u32>(s + kTarget, f.arg(0));
  st<u32>(s + kEntry, 0);
  st<u32>(s + kController, 0);
  scene::default_rows(s + kSavedMatrix);
  f.thiscall<sub_0005A700>(s);
  f.ret(s);
}

// Creates the render-list entry when there is none.
GX_FN(0005A700, 0) {
  const va s = f.self();
  if (ld<u32>(s + kEntry)) return;
  const va entry = scene::scene_new(f, kEntrySize, kTag);
  if (!entry) {
    st<u32>(s + kEntry, 0);
    return;
  }
  f.thiscall<sub_00036340>(entry, 0u);
  st<u32>(entry, kEntryVtable);
  st<u32>(entry + kEntryOwner, s);
  st<u32>(s + kEntry, entry);
  f.thiscall<sub_00036450>(entry, 0u);
}

// Enable (flag): an enabled redraw with a controller resets it and hands it the target.
GX_FN(0005A790, 4) {
  const va s = f.self();
  const u8 enable = f.arg(0) & 0xFF;
  st<u8>(s + kEnabled, enable);
  const va controller = ld<u32>(s + kController);
  if (!enable || !controller) return;
  f.vcall(controller, 0);
  f.vcall(controller, 4, ld<u32>(s + kTarget));
}

// Apply: save the target's local matrix and opacity, mark it, let the controller change it.
GX_FN(0005A7C0, 0) {
  const va s = f.self();
  if (!enabled(s)) return;
  const va target = ld<u32>(s + kTarget);
  copy(s + kSavedMatrix, f.thiscall<sub_0002A550>(target), 64);
  st<u32>(s + kSavedOpacity, ld<u32>(target + kObjOpacity));
  st<u32>(target + kObjFlags, ld<u32>(target + kObjFlags) | kRedrawFlags);
  if (const va controller = ld<u32>(s + kController)) f.vcall(controller, 8, target);
}

// Remove: the saved matrix and opacity back, the marks cleared.
GX_FN(0005A810, 0) {
  const va s = f.self();
  if (!enabled(s)) return;
  const va target = ld<u32>(s + kTarget);
  f.thiscall<sub_0002A560>(target, s + kSavedMatrix);
  f.thiscall<sub_0002A670>(target, ld<u32>(s + kSavedOpacity), 0u, 0u, 0u);
  u32 flags = ld<u32>(target + kObjFlags) & ~0x40000000u;
  st<u32>(target + kObjFlags, flags);
  st<u32>(target + kObjFlags, flags & ~0x8000u);
}

// Draw: the target's drawing pass with the changes applied; this becomes the last redraw.
GX_FN(0005A9A0, 0) {
  const va s = f.self();
  const va target = ld<u32>(s + kTarget);
  if (!enabled(s) || !target || !ld<u32>(target + kObjNode)) return;
  if (!(ld<u32>(target + kObjFlags) & kDrawnFlag)) f.thiscall<sub_0002B040>(target);
  f.thiscall<sub_0005A7C0>(s);
  st<u32>(target + kObjCounter, ld<u32>(target + kObjCounter) - 1);
  f.thiscall<sub_0002C950>(target, kPassFlags);
  st<u32>(target + kObjFlags, ld<u32>(target + kObjFlags) | kDrawnFlag);
  f.thiscall<sub_0005A810>(s);
  st<u32>(kLastRedraw, s);
}

// Destructor: the entry released. A redraw that drew last is forgotten, so the effects-side helpers
// never reach a freed object.
GX_FN(0005A940, 0) {
  const va s = f.self();
  st<u32>(s, kVtable);
  if (const va entry = ld<u32>(s + kEntry)) {
    f.thiscall<sub_00036480>(entry);
    st<u32>(s + kEntry, 0);
  }
  if (ld<u32>(kLastRedraw) == s) st<u32>(kLastRedraw, 0);
  st<u32>(s, kBaseVtable);
}

GX_FN(0005AA80, 4) {
  const va s = f.self();
  f.thiscall<sub_0005A940>(s);
  if (f.arg(0) & 1) scene::game_delete(f, s);
  f.ret(s);
}

// Effects side: apply the last redraw's changes when it targets the caller's object (+12).
GX_FN(0005A860, 0) {
  const va last = ld<u32>(kLastRedraw);
  if (last && ld<u32>(f.self() + 12) == ld<u32>(last + kTarget)) f.thiscall<sub_0005A7C0>(last);
}

// Effects side: remove them again.
GX_FN(0005A880, 0) {
  const va last = ld<u32>(kLastRedraw);
  if (last && ld<u32>(f.self() + 12) == ld<u32>(last + kTarget)) f.thiscall<sub_0005A810>(last);
}

// ObjectRedrawEntry: draws through its owner's slot 3 (the argument is not read).
GX_FN(0005A6B0, 4) { f.ret(f.vcall(ld<u32>(f.self() + kEntryOwner), 12)); }

// No bounds of its own: the shared empty record.
GX_FN(0005A6C0, 0) { f.ret(kNoBounds); }

// Both 12-byte vectors zeroed; AL = 0.
GX_FN(0005A6D0, 8) {
  fill(f.arg(0), 0, 12);
  fill(f.arg(1), 0, 12);
  f.retb(0);
}
