// Binding models' materials to assignments, detaching owners, collecting the models of a name,
// stamping layer switches with the effect clock, and the assignment a drawn material uses.
#include "game/materials/materials.h"

using namespace gx;
using namespace mat;

GX_DECL(00054200);  // texture: short name characters
GX_DECL(00038EE0);  // Material: texture accessor (0 while base textures are off)
GX_DECL(0003A0F0);  // pool: search by keys
GX_DECL(0003A540);
GX_DECL(0003AF70);
GX_DECL(00039A40);  // the MaterialClock
GX_DECL(000413B0);  // render list: objects whose model has a name (name, array, capacity)

namespace {
// The material's texture object, 0 when it has none.
va texture_of(Fn& f, va m) { return f.thiscall<sub_00038EE0>(m); }
u64 texture_key(Fn& f, va tex) { return name_key(f, f.thiscall<sub_00054200>(tex)); }
}  // namespace

// Bind a model's materials by texture (entry, model, key low, key high, unused text).
GX_FN(0003AF70, 20) {
  va entry = f.arg(0), model = f.arg(1);
  u64 key = f.arg64(2);
  u8 result = 0;
  if (!ld<u32>(model + oGroups)) return f.retb(0);
  for_each_material(f, model, [&](va m) {
    if (!m) return;
    va tex = texture_of(f, m);
    if (!tex) return;
    if (texture_key(f, tex) != key || ld<u32>(m + mAssignment)) return;
    st<u32>(m + mAssignment, entry);
    st<u32>(entry + aBound, ld<u32>(entry + aBound) + 1);
    result = 1;
  });
  f.retb(result);
}

// Bind one material for an owner (material, owner). The texture's key is compared with the
// entries' first key and the owner's name key with their second.
GX_FN(0003AE60, 8) {
  va sys = f.self(), m = f.arg(0), owner = f.arg(1);
  if (!owner || !m) return;
  va tex = texture_of(f, m);
  if (!tex) return;
  u64 tk = texture_key(f, tex);
  u64 ok = name_key(f, model_name(owner));
  va pool = sys ? ld<u32>(sys + sPool) : 0;
  if (!pool) return;
  i32 idx = static_cast<i32>(f.thiscall<sub_0003A0F0>(pool, tk, ok));
  if (idx == -1) return;
  va e = entry_at(pool, static_cast<u32>(idx));
  st<u32>(e + aBound, ld<u32>(e + aBound) + 1);
  st<u32>(e + aOwner0, owner);
  st<u32>(m + mAssignment, e);
  f.stdcall<sub_0003A540>(e, 0u);
}

// Attach a new model to the shared entries of its name.
GX_FN(0003B5A0, 4) {
  va sys = f.self(), model = f.arg(0);
  if (!model) return;
  u64 k = name_key(f, model_name(model));
  va pool = sys ? ld<u32>(sys + sPool) : 0;
  scan_in_use(pool, [&](u32, va e) {
    if (ld<u32>(e + aKind) != 1 || key_at(e, aKey1) != k) return false;
    for (u32 slot : {aOwner0, aOwner1, aOwner2}) {
      if (ld<u32>(e + slot)) continue;
      if (f.thiscall<sub_0003AF70>(sys, e, model, key_at(e, aKey2), kEmptyText) & 0xFF) st<u32>(e + slot, model);
      break;
    }
    return false;
  });
}

// Unbind a material.
GX_FN(0003A2C0, 4) {
  va m = f.arg(0);
  va e = ld<u32>(m + mAssignment);
  if (!e) return;
  st<u32>(e + aBound, ld<u32>(e + aBound) - 1);
  st<u32>(m + mAssignment, 0);
}

// Detach a model from every entry's owner slots (first matching slot of each entry).
GX_FN(0003A2F0, 4) {
  va sys = f.self(), model = f.arg(0);
  va pool = sys ? ld<u32>(sys + sPool) : 0;
  scan_in_use(pool, [&](u32, va e) {
    for (u32 slot : {aOwner0, aOwner1, aOwner2}) {
      if (ld<u32>(e + slot) != model) continue;
      st<u32>(e + slot, 0);
      break;
    }
    return false;
  });
}

// Collect the models of a name (name, array of 64): a shared model once, before its model. The
// array holds 64 places; a model that would need a 65th is left out.
GX_FN(0003A390, 8) {
  constexpr u32 kPlaces = 64;
  va name = f.arg(0), out = f.arg(1);
  fill(out, 0, 4 * kPlaces);
  va found = f.local(4 * kPlaces);
  fill(found, 0, 4 * kPlaces);
  f.thiscall<sub_000413B0>(kRenderList, name, found, kPlaces);
  u32 n = 0;
  bool shared_stored = false;
  auto put = [&](va model) {
    if (n < kPlaces) st<u32>(out + 4 * n++, model);
  };
  for (u32 i = 0; i < kPlaces; i++) {
    va obj = ld<u32>(found + 4 * i);
    if (!obj) break;
    va model = ld<u32>(obj + 32);
    va shared = ld<u32>(model + oShared);
    if (shared && !shared_stored) {
      shared_stored = true;
      put(shared);
    }
    put(model);
  }
  f.ret(n);
}

// Stamp a flag change (entry, old flags): switch-on ticks, fade-in and fade-out stamps.
GX_FN(0003A540, 8) {
  va e = f.arg(0);
  u8 old = static_cast<u8>(f.arg(1));
  va def = ld<u32>(e + aDef);
  if (!def) return;
  va clock = f.call<sub_00039A40>();
  i32 t = ld<i32>(clock + 4);
  u32 flags = ld<u32>(e + aFlags);
  for (u32 k = 0; k < 4; k++) {
    u32 m = 1u << k;
    va layer = def + kLayerSize * k;
    float limit = ldf(kFadeThreshold);
    if ((flags & m) && !(old & m)) {
      st<i32>(e + aOnTick + 4 * k, t);
      if (ldf(layer + lFadeIn) > limit) st<i32>(e + aStamp + 4 * k, t);
    } else if (!(flags & m) && (old & m)) {
      if (ldf(layer + lFadeOut) > limit) {
        st<i32>(e + aStamp + 4 * k, -t);
        st<u32>(e + aFlags, ld<u32>(e + aFlags) | m);
      }
    }
  }
}

// The active assignment (material, owner): an owner's override, or the shared entry; 0 when the
// one found has no definition or no layer on.
GX_FN_GEN(0003A260, 8) {
  va m = f.arg(0), owner = f.arg(1);
  va e = ld<u32>(m + mAssignment);
  if (!e) return f.ret(0);
  auto active = [](va a) { return ld<u32>(a + aDef) && ld<u32>(a + aFlags) ? a : 0u; };
  for (va n = ld<u32>(e + aNext); n; n = ld<u32>(n + aNext))
    if (ld<u32>(n + aOwner0) == owner) return f.ret(active(n));
  f.ret(active(e));
}
