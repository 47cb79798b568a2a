// SpawnedObject: a GameObject created by kind from a fixed pool of 40 nodes, equipped with its
// components, the definition's model and a link to the object of handle A; and a collision query
// function that sits among its functions.
#include "game/core/node_pool.h"
#include "guest/gx.h"

using namespace gx;

GX_DECL(0006AA30);  // character heap HeapRef getter: cdecl (result, tag)
GX_DECL(000E8BD0);  // component of type 54: cdecl (component table, id)
GX_DECL(000E8CA0);  // type-54 component: store a byte at +296
GX_DECL(0006AC80);  // GameObject: position
GX_DECL(0006AD20);  // GameObject: world matrix
GX_DECL(001955A0);  // collision world: point test (position)
GX_DECL(00196270);  // collision-world holder
GX_DECL(0001D580);  // out = v times the 3x3 of m: cdecl
GX_DECL(000E9000);  // link the new object to handle A
GX_DECL(000E3BE0);  // GameObject constructor
GX_DECL(000E3E30);  // GameObject destructor
GX_DECL(000E8B30);  // create the type-54 component: cdecl (owner, id, 0)
GX_DECL(001E59E0);  // create a component: cdecl (owner, id, 0)
GX_DECL(001CCFA0);  // component settings: cdecl (handle, id, value)
GX_DECL(001CCFD0);
GX_DECL(001CCFF0);
GX_DECL(001CD020);
GX_DECL(001E19A0);  // create the hit-record component
GX_DECL(00096520);  // store a word at +24
GX_DECL(00211CF0);  // ComponentTable: add
GX_DECL(001E91C0);  // component: register with the owner
GX_DECL(00213E40);  // store the argument at +20
GX_DECL(0006DBC0);  // model pool: take
GX_DECL(0006B2B0);  // GameObject: store the model
GX_DECL(0006DE90);  // model pool: add a reference
GX_DECL(0006B0D0);  // GameObject: detach collision objects
GX_DECL(0001A770);  // PartyManager
GX_DECL(001E1A10);  // component of type 53: cdecl (component table, id)
GX_DECL(0006DE50);  // model pool: give back
GX_DECL(0006F030);  // model pool: drop a reference
GX_DECL(00195AD0);  // collision world query (query, sub-record, 0)
GX_DECL(00196840);  // all-objects query: cdecl (query, sub-record, count out, 0, 160)
GX_DECL(001956F0);  // the world's node array
GX_DECL(00096820);
GX_DECL(00096610);
GX_DECL(00096990);
GX_DECL(000969C0);

namespace {
constexpr va kPool = 0x3675D0;
constexpr va kVtable = 0x2D2730, kSecondVtable = 0x2D270C;
constexpr va kDefaultVector = 0x3770FC;
constexpr va kHandleTable = 0x3BDCF0;
constexpr va kLinkScale = 0x2C95E8;
constexpr u32 kModel = 196, kFresh = 240;

va component54(Fn& f, va obj) { return f.call<sub_000E8BD0>(ld<u32>(obj + 40), 0u); }
}  // namespace

// Builds the pool (ECX = the pool): 244-byte nodes, 40 of them, no growth, character heap tag 59.
GX_FN(000965C0, 0) {
  va pool = f.self();
  va ebp = f.frame(8);
  va ref = ebp - 8;
  f.call<sub_0006AA30>(ref, 59u);
  f.thiscall<sub_001A7BD0>(pool, 244u, 40u, 0u, ref);
}

GX_FN(00096600, 0) { f.jump<sub_001A7A90>(); }

// Spawn by kind (kind, A, B): cdecl.
GX_FN(00096AE0, 0) {
  va def = f.vcall(ld<u32>(0x36A888), 16, f.arg(0));
  f.ret(f.call<sub_000969C0>(def, f.arg(1), f.arg(2)));
}

// Factory (definition, A, B): cdecl; EAX = the object or 0.
GX_FN(000969C0, 0) {
  va def = f.arg(0);
  u32 a = f.arg(1), b = f.arg(2);
  va ebp = f.frame(24);
  va v = ebp - 12, w = ebp - 24;
  va obj = f.thiscall<sub_001A7AF0>(kPool);
  if (!obj || !def) {
    f.ret(0);
    return;
  }
  f.thiscall<sub_00096820>(obj, def);
  f.vcall(obj + 12, 24);
  va comp = component54(f, obj);
  if (comp) {
    st<u16>(comp + 96, static_cast<u16>(a));
    st<u16>(comp + 98, static_cast<u16>(b));
    st<u32>(comp + 40, obj);
  }
  if (static_cast<i16>(a) > 0) {
    for (u32 i = 0; i < 12; i += 4) st<u32>(v + i, ld<u32>(kDefaultVector + i));
    va other = ld<u32>(kHandleTable + 4 * static_cast<u32>(static_cast<i16>(a)));
    va src = v;
    if (other) {
      f.vcall(other, 27 * 4, v);
      va m = f.thiscall<sub_0006AD20>(other);
      f.call<sub_0001D580>(w, v, m);
      double scale = ldf(kLinkScale);
      for (u32 i = 0; i < 12; i += 4) stf(w + i, static_cast<float>(x87::mul(ldf(w + i), scale)));
      src = w;
    }
    if (comp)
      for (u32 i = 0; i < 12; i += 4) st<u32>(comp + 116 + i, ld<u32>(src + i));
  }
  f.thiscall<sub_000E9000>(ld<u32>(0x36A8AC), static_cast<u32>(ld<u16>(obj + 4)), a);
  f.ret(obj);
}

// Constructor (definition).
GX_FN(00096820, 4) {
  va self = f.self();
  va def = f.arg(0);
  f.thiscall<sub_000E3BE0>(self);
  st<u32>(self, kVtable);
  st<u32>(self + 12, kSecondVtable);
  st<u8>(self + kFresh, 1);
  if (def) {
    f.call<sub_000E8B30>(self, 59u, 0u);
    f.call<sub_001E59E0>(self, 51u, 0u);
    u32 h = ld<u16>(self + 4);
    f.call<sub_001CCFA0>(h, 51u, 0u);
    f.call<sub_001CCFD0>(h, 51u, 0x471C4000u);
    f.call<sub_001CCFF0>(h, 51u, 2u);
    f.call<sub_001CCFF0>(h, 51u, 3u);
    f.call<sub_001CD020>(h, 51u, 6u);
    va c = f.call<sub_001E19A0>();
    if (c) {
      f.vcall(c, 15 * 4, def);
      f.thiscall<sub_00096520>(c, 58u);
      f.thiscall<sub_00211CF0>(ld<u32>(self + 40), c);
      f.thiscall<sub_001E91C0>(c, self);
      f.thiscall<sub_00213E40>(c + 44, self);
    }
    va pool = ld<u32>(def + 112);
    if (pool) {
      va model = f.thiscall<sub_0006DBC0>(pool);
      f.thiscall<sub_0006B2B0>(self, model);
      if (model) {
        f.thiscall<sub_0006DE90>(pool);
        va rec = ld<u32>(model + 32);
        st<u32>(rec + 184, ld<u32>(rec + 184) | 0x40000);
        f.vcall(model, 11 * 4, 1u);
      }
    }
    va g = f.call<sub_0001A770>();
    va entry = ld<u32>(g + 168) + 80 * ld<u32>(g + 196);
    f.thiscall<sub_0006B0D0>(self, ld<u32>(ld<u32>(entry + 28) + 4));
  }
  f.ret(self);
}

// Destructor: the model back to its pool, then the GameObject.
GX_FN(00096610, 0) {
  va self = f.self();
  st<u32>(self, kVtable);
  st<u32>(self + 12, kSecondVtable);
  va model = ld<u32>(self + kModel);
  if (model) {
    va c53 = f.call<sub_001E1A10>(ld<u32>(self + 40), 0u);
    va pool = c53 ? ld<u32>(c53 + 112) : 0;
    if (pool) {
      f.vcall(model, 11 * 4, 0u);
      f.thiscall<sub_0006DE50>(pool, model);
      f.thiscall<sub_0006F030>(pool);
      st<u32>(self + kModel, 0);
    }
  }
  f.thiscall<sub_000E3E30>(self);
}

// Deleting destructor (flags): the node goes back to the pool.
GX_FN(00096990, 4) {
  va self = f.self();
  f.thiscall<sub_00096610>(self);
  if (f.arg(0) & 1) f.thiscall<sub_001A7B40>(kPool, self);
  f.ret(self);
}

// Second-vtable thunk of the deleting destructor.
GX_FN(00096810, 4) {
  f.r.ecx = f.self() - 12;
  f.jump<sub_00096990>();
}

GX_FN(00096780, 0) { f.ret(47); }

GX_FN(00096790, 0) {
  va comp = component54(f, f.self());
  f.ret(comp && ld<u8>(comp + 116) ? 0xC00000u : 0x400000u);
}

// Message handler (number, value): number 54 sets the component's +98 and +300; any other number's
// low byte goes to its +296.
GX_FN(000967C0, 8) {
  va comp = component54(f, f.self());
  u32 number = f.arg(0);
  if (!comp) {
    f.retb(0);
    return;
  }
  if (number == 54) {
    st<u16>(comp + 98, static_cast<u16>(f.arg(1)));
    st<u8>(comp + 300, 1);
    f.retb(1);
    return;
  }
  f.thiscall<sub_000E8CA0>(comp, number & 0xFF);
  f.retb(0);
}

// Update: skipped once after construction; then, when the point test of the position answers 0,
// the object's own slot 46.
GX_FN(00096740, 0) {
  va self = f.self();
  if (ld<u8>(self + kFresh)) {
    st<u8>(self + kFresh, 0);
    return;
  }
  va pos = f.thiscall<sub_0006AC80>(self);
  if (f.thiscall<sub_001955A0>(f.call<sub_00196270>(), pos) & 0xFF) return;
  f.r.ecx = self;
  f.jump(ld<u32>(ld<u32>(self) + 46 * 4));
}

// Collision query (query record): AL = hit; +24 the handle of the object hit, +26 set on a hit.
GX_FN(000966C0, 4) {
  va q = f.arg(0);
  va ebp = f.frame(4);
  va count = ebp - 4;
  st<u8>(q + 26, 0);
  st<u16>(q + 24, 0);
  if (!(f.thiscall<sub_00195AD0>(f.call<sub_00196270>(), q, q + 12, 0u) & 0xFF)) {
    st<u8>(q + 26, 1);
    f.retb(1);
    return;
  }
  st<u32>(count, 0);
  f.call<sub_00196840>(q, q + 12, count, 0u, 160u);
  if (ld<i32>(count) <= 0) {
    f.retb(0);
    return;
  }
  va nodes = f.call<sub_001956F0>();
  st<u16>(q + 24, ld<u16>(ld<u32>(nodes) + 4));
  st<u8>(q + 26, 1);
  f.retb(1);
}
