// The material system and clock singletons, the assignment pool, and the 64-bit name keys every
// material lookup compares names by.
#include "game/materials/materials.h"

using namespace gx;
using namespace mat;

GX_DECL(00041530);  // scene heap: allocation record (record, tag)
GX_DECL(0001A4F0);  // operator new (size, record)
GX_DECL(0001A510);  // operator delete (block)
GX_DECL(0013F09D);  // console runtime: tolower
GX_DECL(0013E2B0);  // console runtime: _allmul
GX_DECL(000534A0);  // clock's waveform table constructor
GX_DECL(000531A0);  // clock's random table constructor
GX_DECL(000455A0);  // list iterator start (node)
GX_DECL(000470E0);  // RenderPass: bound material of a slot (slot, context)
GX_DECL(0003A1E0);
GX_DECL(00039F00);
GX_DECL(00039A50);
GX_DECL(0003AA40);
GX_DECL(00039F60);

namespace {
constexpr u32 kTag = 80;
constexpr va kSystemHandler = 0x24C7C1, kClockHandler = 0x24C7A1, kClockCtorHandler = 0x24C782;

va scene_new(Fn& f, u32 size) {
  va rec = f.local(8);
  f.call<sub_00041530>(rec, kTag);
  return f.call<sub_0001A4F0>(size, rec);
}

// Creation of a singleton inside its exception frame: the block, its constructor, the global.
template <fn_t Ctor>
void create_singleton(Fn& f, va handler, u32 size, va global) {
  f.frame();
  f.seh_push(handler, 0);
  va p = scene_new(f, size);
  f.seh_level(0);
  st<u32>(global, p ? f.thiscall<Ctor>(p) : 0u);
  f.seh_level(-1);
  f.seh_pop();
}

// Frees the word at `slot` when set and clears it.
void free_word(Fn& f, va slot) {
  va p = ld<u32>(slot);
  if (p) f.call<sub_0001A510>(p);
  st<u32>(slot, 0);
}
}  // namespace

void mat::for_each_material(Fn& f, va model, const std::function<void(va)>& fn) {
  va head = ld<u32>(model + oGroups);
  if (!head) return;
  va it = f.local(12);
  f.thiscall<sub_000455A0>(it, head);
  for (va node = head; node; node = ld<u32>(node + 8)) {
    va nodes = ld<u32>(node);
    for (u32 k = 0; k < ld<u16>(node + 4); k++) {
      va sn = ld<u32>(nodes + 4 * k);
      if (!sn || ld<u8>(sn + 84) != 1) continue;
      va pass = ld<u32>(sn + 108);
      for (u32 j = 0; j < ld<u16>(pass + 12); j++) fn(f.thiscall<sub_000470E0>(pass, j, model));
    }
  }
}

// ---- singletons ------------------------------------------------------------------------------------

GX_FN(0003ABF0, 0) { create_singleton<sub_0003A1E0>(f, kSystemHandler, 8, kSystemPtr); }

// MaterialSystem constructor: the pool, then the definition list that refers to it.
GX_FN(0003A1E0, 0) {
  va self = f.self();
  va pool = scene_new(f, kPoolSize);
  st<u32>(self + sPool, pool ? f.thiscall<sub_00039F00>(pool) : 0u);
  va list = scene_new(f, 16);
  if (list) {
    st<u32>(list, 0);
    st<u32>(list + 4, 0);
    st<u32>(list + 8, 0);
    st<u32>(list + 12, ld<u32>(self + sPool));
  }
  st<u32>(self + sList, list);
  f.ret(self);
}

// Pool constructor: count 0 and every entry word 0 (+4 untouched).
GX_FN(00039F00, 0) {
  st<u32>(f.self() + pCount, 0);
  fill(f.self() + pEntries, 0, kEntrySize * kEntries);
  f.ret(f.self());
}

GX_FN(0003B720, 0) {
  va sys = ld<u32>(kSystemPtr);
  if (sys) {
    free_word(f, sys + sList);
    free_word(f, sys + sPool);
    f.call<sub_0001A510>(sys);
  }
  st<u32>(kSystemPtr, 0);
}

GX_FN(0003A1D0, 0) { f.ret(ld<u32>(kSystemPtr)); }

GX_FN(00039D90, 0) { create_singleton<sub_00039A50>(f, kClockHandler, 16, kClockPtr); }

// MaterialClock constructor: waveform tables, random table, time 0.
GX_FN(00039A50, 0) {
  va self = f.self();
  f.frame();
  f.seh_push(kClockCtorHandler, 0);
  va waves = scene_new(f, 10240);
  f.seh_level(0);
  st<u32>(self + 12, waves ? f.thiscall<sub_000534A0>(waves) : 0u);
  f.seh_level(-1);
  va rnd = scene_new(f, 2052);
  f.seh_level(1);
  st<u32>(self + 8, rnd ? f.thiscall<sub_000531A0>(rnd) : 0u);
  f.seh_level(-1);
  st<u32>(self, 0);
  st<u32>(self + 4, 0);
  f.seh_pop();
  f.ret(self);
}

GX_FN(00039E10, 0) {
  va clock = ld<u32>(kClockPtr);
  if (clock) {
    free_word(f, clock + 12);
    free_word(f, clock + 8);
    f.call<sub_0001A510>(clock);
  }
  st<u32>(kClockPtr, 0);
}

GX_FN(00039A40, 0) { f.ret(ld<u32>(kClockPtr)); }

GX_FN(00039EB0, 0) {
  fill(f.self(), 0, kEntrySize);
  f.ret(0);
}

GX_FN(00039A30, 0) { f.ret(f.self()); }

// Name key (characters, length): case-blind 64-bit mix.
GX_FN(0003A150, 8) {
  va name = f.arg(0);
  u32 len = f.arg(1);
  u64 h = 0;
  for (u32 i = 0; i < len; i++) {
    i32 c = static_cast<i8>(ld<u8>(name + i));
    i32 lc = static_cast<i32>(f.call<sub_0013F09D>(c));
    h += static_cast<u64>(static_cast<i64>(lc));
    f.stdcall<sub_0013E2B0>(h, static_cast<u64>(0x100001));
    h = (static_cast<u64>(f.r.edx) << 32) | f.r.eax;
    h ^= h >> 12;
  }
  h *= 65;
  h ^= h >> 22;
  h *= 0x80000001ull;
  f.ret64(h);
}

// ---- pool operations -------------------------------------------------------------------------------

// Fill (first, definition, second, flags, kind, third): a kind 1 entry reuses the entry of its names.
GX_FN(0003B0C0, 24) {
  va pool = f.self();
  va first = f.arg(0), defn = f.arg(1), second = f.arg(2), third = f.arg(5);
  u32 flags = f.arg(3), kind = f.arg(4);
  if (!pool) return f.ret(0);
  va e = 0;
  if (kind == 1) {
    i32 idx = static_cast<i32>(f.thiscall<sub_0003AA40>(pool, first, second));
    if (idx != -1) {
      e = entry_at(pool, static_cast<u32>(idx));
      st<u32>(e + aKind, 1);
    }
  }
  if (!e) {
    for (u32 i = 0; i < kEntries && !e; i++)
      if (!ld<u32>(entry_at(pool, i) + aKind)) e = entry_at(pool, i);
    if (!e) return f.ret(0);  // every entry in use: nothing filled
    st<u32>(pool + pCount, ld<u32>(pool + pCount) + 1);
  }
  st<u64>(e + aDefKey, name_key(f, defn));
  st<u64>(e + aKey1, name_key(f, first));
  st<u64>(e + aKey2, name_key(f, second));
  st<u32>(e + aKind, kind);
  st<u32>(e + aFlags, flags);
  st<u64>(e + aKey3, third_key(f, third));
  f.ret(e);
}

// Search by names (first, second): the kind 1 or 2 entry with both keys, or -1.
GX_FN(0003AA40, 8) {
  va pool = f.self();
  u64 k1 = name_key(f, f.arg(0)), k2 = name_key(f, f.arg(1));
  i32 found = -1;
  scan_in_use(pool, [&](u32 i, va e) {
    u32 kind = ld<u32>(e + aKind);
    if ((kind == 1 || kind == 2) && key_at(e, aKey1) == k1 && key_at(e, aKey2) == k2) {
      found = static_cast<i32>(i);
      return true;
    }
    return false;
  });
  f.reti(found);
}

// Search by owner (model, second name).
GX_FN(0003AB00, 8) {
  va pool = f.self(), model = f.arg(0), second = f.arg(1);
  va name = model_name(model);
  if (ld<u32>(model + oShared)) return f.ret(f.thiscall<sub_0003AA40>(pool, name, second));
  u64 k1 = name_key(f, name), k2 = name_key(f, second);
  i32 found = -1;
  scan_in_use(pool, [&](u32 i, va e) {
    u32 kind = ld<u32>(e + aKind);
    if ((kind == 1 || kind == 2) && key_at(e, aKey1) == k1 && key_at(e, aKey2) == k2 &&
        ld<u32>(e + aOwner0) == model) {
      found = static_cast<i32>(i);
      return true;
    }
    return false;
  });
  f.reti(found);
}

// Search by keys (first low, high, second low, high): any kind in use.
GX_FN(0003A0F0, 16) {
  u64 k1 = f.arg64(0), k2 = f.arg64(2);
  i32 found = -1;
  scan_in_use(f.self(), [&](u32 i, va e) {
    if (key_at(e, aKey1) == k1 && key_at(e, aKey2) == k2) {
      found = static_cast<i32>(i);
      return true;
    }
    return false;
  });
  f.reti(found);
}

// Search and update (first, definition or 0, second, kind, owner, flags, third, result address).
GX_FN(0003A790, 32) {
  va first = f.arg(0), defn = f.arg(1), second = f.arg(2), third = f.arg(6), out = f.arg(7);
  u32 kind = f.arg(3), owner = f.arg(4), flags = f.arg(5);
  u64 k1 = name_key(f, first), k2 = name_key(f, second), k3 = third_key(f, third);
  va hit = 0;
  scan_in_use(f.self(), [&](u32, va e) {
    if (key_at(e, aKey1) != k1 || key_at(e, aKey2) != k2 || key_at(e, aKey3) != k3) return false;
    if (ld<u32>(e + aKind) != kind) return false;
    if (kind == 1 || (kind == 3 && ld<u32>(e + aOwner0) == owner)) {
      hit = e;
      return true;
    }
    return false;
  });
  if (hit) {
    st<u32>(out, ld<u32>(hit + aFlags));
    st<u32>(hit + aFlags, flags);
    if (defn) st<u64>(hit + aDefKey, name_key(f, defn));
  }
  f.ret(hit);
}

// Remove by names (first, second, third): all 150 entries; a chained entry becomes a head.
GX_FN(0003A8F0, 12) {
  va pool = f.self();
  if (!pool) return f.retb(0);
  u64 k1 = name_key(f, f.arg(0)), k2 = name_key(f, f.arg(1)), k3 = third_key(f, f.arg(2));
  for (u32 i = 0; i < kEntries; i++) {
    va e = entry_at(pool, i);
    if (key_at(e, aKey1) != k1 || key_at(e, aKey2) != k2 || key_at(e, aKey3) != k3) continue;
    if (ld<u32>(e + aNext)) {
      st<u32>(e + aKind, 2);
      st<u64>(e + aDefKey, 0);
      st<u32>(e + aFlags, 0);
      st<u32>(e + aDef, 0);
    } else {
      f.thiscall<sub_00039F60>(pool, i);
    }
    return f.retb(1);
  }
  f.retb(0);
}

// Release by index: keys and definition cleared, every material of the owners unbound.
GX_FN(00039F60, 4) {
  va pool = f.self();
  va e = entry_at(pool, f.arg(0));
  if (!ld<u32>(e + aKind)) return;
  fill(e + aKey1, 0, 32);
  st<u32>(e + aDef, 0);
  st<u32>(pool + pCount, ld<u32>(pool + pCount) - 1);
  if (ld<u32>(e + aBound)) {
    for (u32 slot : {aOwner0, aOwner1, aOwner2}) {
      va model = ld<u32>(e + slot);
      if (!model || !ld<u32>(model + oGroups)) continue;
      for_each_material(f, model, [](va m) {
        if (m) st<u32>(m + mAssignment, 0);
      });
    }
  }
  fill(e + aBound, 0, 28);
}

// Release by address: AL 1 when the address is one of the 150 entries.
GX_FN(0003AA00, 4) {
  va pool = f.self(), a = f.arg(0);
  if (!pool) return f.retb(0);
  for (u32 i = 0; i < kEntries; i++) {
    if (entry_at(pool, i) != a) continue;
    f.thiscall<sub_00039F60>(pool, i);
    return f.retb(1);
  }
  f.retb(0);
}

// Clear a definition (key low, high): entries using it lose their resolved definition.
GX_FN(0003A0A0, 8) {
  u64 k = f.arg64(0);
  scan_in_use(f.self(), [&](u32, va e) {
    if (key_at(e, aDefKey) == k) st<u32>(e + aDef, 0);
    return false;
  });
}
