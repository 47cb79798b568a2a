// Components: the per-object table of (type << 16 | id, component) pairs with lookup by type and id,
// message subscriptions and broadcasts, and the component base class every component derives from.
#include "game/objects/objects.h"

using namespace gx;
using namespace game::objects;

GX_DECL(0001A4F0);  // operator new on a heap: cdecl (size, heap, two ignored words)
GX_DECL(0001A510);  // operator delete: cdecl (block)
GX_DECL(00215D30);  // the 2 MB game heap the pair arrays come from
GX_DECL(001B3850);  // BindingRecord: default constructor
GX_DECL(001B3780);  // BindingRecord: constructor from a creation record
GX_DECL(001A7C40);  // RefCountedObject: constructor
GX_DECL(001A7C50);  // RefCountedObject: destructor
GX_DECL(001A8C30);  // TypedValue: integer payload
GX_DECL(00096520);  // store a word at +24 (a component's id)
GX_DECL(00213070);
GX_DECL(00213020);
GX_DECL(00213140);
GX_DECL(00211DA0);

namespace {
constexpr u32 kPair = 8;

u32 type_of(Fn& f, va comp) { return f.vcall(comp, kCompType) & 0xFFFF; }
u32 key_of(Fn& f, va comp) { return (f.vcall(comp, kCompType) << 16) | (ld<u32>(comp + kCoId) & 0xFFFF); }
va pair(va table, u32 i) { return ld<u32>(table + kCtPairs) + kPair * i; }
// Pairs a scan may visit: none when the pair array failed to allocate.
i32 capacity(va table) { return ld<u32>(table + kCtPairs) ? ld<i32>(table + kCtCapacity) : 0; }
i32 in_use(va table) { return ld<u32>(table + kCtPairs) ? ld<i32>(table + kCtCount) : 0; }
}  // namespace

// ---- ComponentTable -------------------------------------------------------------------------------

// Initialise (owner, capacity): returns this.
GX_FN(00211C10, 8) {
  va t = f.self();
  i32 cap = f.argi(1);
  st<u32>(t + kCtListeners, 0);
  st<u32>(t + kCtOwner, f.arg(0));
  st<i32>(t + kCtCapacity, cap);
  va local = f.local(4);
  va heap = f.call<sub_00215D30>();
  va pairs = f.call<sub_0001A4F0>(static_cast<u32>(cap) * kPair, heap, local, 0u);
  st<u32>(t + kCtPairs, pairs);
  // A table without a pair array stays empty.
  st<i32>(t + kCtCount, 0);
  if (pairs) fill(pairs, 0, static_cast<u32>(cap) * kPair);
  f.ret(t);
}

// Add (component): into the first free pair, unless already there with the same key or full.
GX_FN(00211CF0, 4) {
  va t = f.self(), c = f.arg(0);
  u32 key = key_of(f, c);
  i32 cap = capacity(t);
  for (i32 i = 0; i < cap; i++) {
    va p = pair(t, static_cast<u32>(i));
    if (ld<u32>(p + 4) != 0 && ld<u32>(p + 4) == c && ld<u32>(p) == key) return;
  }
  for (i32 i = 0; i < cap; i++) {
    va p = pair(t, static_cast<u32>(i));
    if (ld<u32>(p + 4) != 0) continue;
    st<u32>(p, key_of(f, c));
    st<u32>(p + 4, c);
    st<u32>(c + kCoListen, 0);
    st<u32>(c + kCoInactive, 0);
    st<i32>(t + kCtCount, ld<i32>(t + kCtCount) + 1);
    st<u32>(c + kCoRefCount, ld<u32>(c + kCoRefCount) + 1);
    return;
  }
}

// Lookup (type, id): id 0 finds the first component of the type. A missing table finds nothing.
GX_FN(00211E60, 8) {
  va t = f.self();
  u32 type = f.arg(0) & 0xFFFF, id = f.arg(1) & 0xFFFF;
  if (t == 0) {
    f.ret(0);
    return;
  }
  i32 n = in_use(t);
  for (i32 i = 0; i < n; i++) {
    va p = pair(t, static_cast<u32>(i));
    u32 key = ld<u32>(p);
    if (id != 0 ? key == ((type << 16) | id) : (key >> 16) == type) {
      f.ret(ld<u32>(p + 4));
      return;
    }
  }
  f.ret(0);
}

// Next component of the same type after the given one, or 0.
GX_FN(00211ED0, 4) {
  va t = f.self(), c = f.arg(0);
  i32 n = in_use(t);
  bool passed = false;
  for (i32 i = 0; i < n; i++) {
    va p = pair(t, static_cast<u32>(i));
    if (!passed) {
      passed = ld<u32>(p + 4) == c;
      continue;
    }
    if ((ld<u32>(p) >> 16) == type_of(f, c)) {
      f.ret(ld<u32>(p + 4));
      return;
    }
  }
  f.ret(0);
}

// Subscribe (key, message, alsoInactive): AL = 1, or 0 when no pair has the key.
GX_FN(00211DF0, 12) {
  va t = f.self();
  u32 key = f.arg(0), m = 1u << (f.arg(1) & 31);
  i32 cap = capacity(t);
  for (i32 i = 0; i < cap; i++) {
    va p = pair(t, static_cast<u32>(i));
    if (ld<u32>(p) != key) continue;
    va c = ld<u32>(p + 4);
    st<u32>(c + kCoListen, ld<u32>(c + kCoListen) | m);
    st<u32>(t + kCtListeners, ld<u32>(t + kCtListeners) | m);
    if (f.arg(2) & 0xFF) st<u32>(c + kCoInactive, ld<u32>(c + kCoInactive) | m);
    f.retb(1);
    return;
  }
  f.retb(0);
}

// Broadcast (message, argument) to the subscribed components that are active or listen while
// inactive, over the pairs in use at entry.
GX_FN(00211C80, 8) {
  va t = f.self();
  u32 msg = f.arg(0), arg = f.arg(1), m = 1u << (msg & 31);
  if (!(ld<u32>(t + kCtListeners) & m)) return;
  i32 n = in_use(t);
  for (i32 i = 0; i < n; i++) {
    va c = ld<u32>(pair(t, static_cast<u32>(i)) + 4);
    if (!(ld<u32>(c + kCoListen) & m)) continue;
    if ((ld<u8>(c + kCoFlags) & 1) || (ld<u32>(c + kCoInactive) & m)) {
      f.vcall(c, kCompMessage, ld<u32>(t + kCtOwner), msg, arg);
    }
  }
}

// Release all: drops each component's reference (the last one releases it), frees the pair array.
GX_FN(00211DA0, 0) {
  va t = f.self();
  i32 cap = capacity(t);
  for (i32 i = 0; i < cap; i++) {
    va c = ld<u32>(pair(t, static_cast<u32>(i)) + 4);
    if (c == 0) continue;
    u32 refs = ld<u32>(c + kCoRefCount) - 1;
    st<u32>(c + kCoRefCount, refs);
    if (refs == 0) f.vcall(c + kCoRef, 4);
  }
  f.call<sub_0001A510>(ld<u32>(t + kCtPairs));
  st<i32>(t + kCtCount, 0);
}

// The same, entered by the owner's destructor.
GX_FN(00211F40, 0) { f.jump<sub_00211DA0>(); }

// ---- Component ------------------------------------------------------------------------------------

// Default constructor.
GX_FN(002130D0, 0) {
  va c = f.self();
  f.thiscall<sub_001B3850>(c);
  f.thiscall<sub_001A7C40>(c + kCoRef);
  st<u8>(c + kCoFlags, ld<u8>(c + kCoFlags) | 3);
  st<u32>(c + kCoRef, kComponentRefVtable);
  st<u32>(c, kComponentVtable);
  st<u32>(c + kCoId, 0);
  f.ret(c);
}

// Constructor from a creation record: the id is the first construction argument's integer.
GX_FN(00213170, 4) {
  va c = f.self(), rec = f.arg(0);
  f.thiscall<sub_001B3780>(c, rec);
  f.thiscall<sub_001A7C40>(c + kCoRef);
  st<u32>(c, kComponentVtable);
  st<u32>(c + kCoRef, kComponentRefVtable);
  u32 id = f.thiscall<sub_001A8C30>(ld<u32>(ld<u32>(rec + 20)));
  f.thiscall<sub_00213070>(c);
  f.thiscall<sub_00096520>(c, id);
  f.ret(c);
}

// Constructor of the derived component base: its own vtables and an owner word at +40.
GX_FN(002131F0, 4) {
  va c = f.self();
  f.thiscall<sub_00213170>(c, f.arg(0));
  st<u32>(c, kDerivedComponentVtable);
  st<u32>(c + kCoRef, kDerivedComponentRefVtable);
  st<u32>(c + kCoOwner, 0);
  f.ret(c);
}

// Destructor.
GX_FN(00213020, 0) {
  va c = f.self();
  st<u32>(c, kComponentVtable);
  st<u32>(c + kCoRef, kComponentRefVtable);
  f.thiscall<sub_001A7C50>(c + kCoRef);
  st<u32>(c, kBindingBaseVtable);
}

// Scalar deleting destructor (flags).
GX_FN(00213140, 4) {
  va c = f.self();
  f.thiscall<sub_00213020>(c);
  if (f.arg(0) & 1) f.call<sub_0001A510>(c);
  f.ret(c);
}

// The same, entered through the reference-counted part at +16.
GX_FN(002130C0, 4) {
  f.r.ecx = f.self() - kCoRef;
  f.jump<sub_00213140>();
}

// Active and enabled on, id 0.
GX_FN(00213070, 0) {
  va c = f.self();
  st<u8>(c + kCoFlags, ld<u8>(c + kCoFlags) | 3);
  st<u32>(c + kCoId, 0);
}

// Active flags (active, permanent).
GX_FN(00213080, 8) {
  va c = f.self();
  bool active = f.arg(0) & 0xFF, permanent = f.arg(1) & 0xFF;
  u8 fl = ld<u8>(c + kCoFlags);
  if (active && permanent) fl |= 3;
  else if (active) fl = static_cast<u8>((fl & ~1u) | ((fl >> 1) & 1));
  else if (permanent) fl &= static_cast<u8>(~3u);
  else fl &= static_cast<u8>(~1u);
  st<u8>(c + kCoFlags, fl);
}
