// Material definitions (registration, normalisation, unregistration, lookup by name key) and the
// material system's entry points that create, switch, override and remove assignments by name.
#include "game/materials/materials.h"

using namespace gx;
using namespace mat;

GX_DECL(00054190);  // MaterialDefinition: per-layer set-up
GX_DECL(000541C0);  // MaterialDefinition: per-layer tear-down
GX_DECL(0003A0A0);  // pool: clear a definition from the entries (key)
GX_DECL(0003B0C0);  // pool: fill
GX_DECL(0003AB00);  // pool: search by owner
GX_DECL(0003A790);  // pool: search and update
GX_DECL(0003AA00);  // pool: release by address
GX_DECL(0003A8F0);  // pool: remove by names
GX_DECL(00039F60);  // pool: release by index
GX_DECL(0003A540);  // stamp a flag change
GX_DECL(0003AF70);  // bind a model's materials by texture
GX_DECL(0003A390);  // collect the models of a name
GX_DECL(0003A430);
GX_DECL(0003A6C0);
GX_DECL(00039E70);

namespace {
// MaterialDefinitionList.
constexpr u32 lFirst = 0, lLast = 4, lCount = 8, lPool = 12;
// MaterialDefinition.
constexpr u32 dName = 1748, dNext = 1808, dPrev = 1812, dKey = 1816;
constexpr u32 lMode = 80, lCodeA = 416, lCodeB = 400;
constexpr va kModeTable = 0x3A4FC, kCodeATable = 0x3A514, kCodeBTable = 0x3A524;

// A code replaced through one of the normalisation switches: above `last`, the fixed value; else the
// case body whose label the image's table gives. The bodies' labels are not known here: an entry
// takes the indirect-jump path, which reports it and leaves the function.
struct CodeSwitch {
  va table;
  u32 last, fixed;
};
constexpr CodeSwitch kSwitches[3] = {{kModeTable, 5, 2}, {kCodeATable, 3, 1}, {kCodeBTable, 3, 0}};
constexpr u32 kSwitchField[3] = {lMode, lCodeA, lCodeB};
struct CaseBody {
  va label;
  u32 value;
};
// Known case bodies of the three switches (label, stored value): none yet.
constexpr CaseBody kCaseBodies[1] = {{0, 0}};
constexpr int kKnownCases = 0;

va sys_pool(va sys) { return sys ? ld<u32>(sys + sPool) : 0; }

// The first listed definition with a key, 0 when none.
va find_definition(Fn& f, va list, u64 key) {
  return f.thiscall<sub_00039E70>(list, static_cast<u32>(key), static_cast<u32>(key >> 32));
}
u64 entry_def_key(va e) { return key_at(e, aDefKey); }
}  // namespace

// ---- definitions ---------------------------------------------------------------------------------------

// Normalise the four layers' codes (definition).
GX_FN(0003A430, 4) {
  va def = f.arg(0);
  va labels[1] = {kCaseBodies[0].label};
  for (u32 k = 0; k < 4; k++) {
    va layer = def + kLayerSize * k;
    for (u32 s = 0; s < 3; s++) {
      const CodeSwitch& sw = kSwitches[s];
      va field = layer + kSwitchField[s];
      u32 code = ld<u32>(field);
      if (code > sw.last) {
        st<u32>(field, sw.fixed);
        continue;
      }
      int i = f.switch_label(sw.table, code, labels, kKnownCases);
      if (i < 0) return;
      st<u32>(field, kCaseBodies[i].value);
    }
  }
}

// Register (definition).
GX_FN(0003B480, 4) {
  va sys = f.self(), def = f.arg(0);
  f.stdcall<sub_0003A430>(def);
  va list = ld<u32>(sys + sList);
  if (!ld<u32>(list + lFirst)) {
    st<u32>(list + lFirst, def);
  } else {
    va last = ld<u32>(list + lLast);
    st<u32>(last + dNext, def);
    st<u32>(def + dPrev, last);
  }
  st<u32>(list + lCount, ld<u32>(list + lCount) + 1);
  st<u32>(list + lLast, def);
  f.thiscall<sub_00054190>(def);
  u64 key = name_key(f, def + dName);
  st<u64>(def + dKey, key);
  scan_in_use(sys_pool(sys), [&](u32, va e) {
    if (entry_def_key(e) != key) return false;
    st<u32>(e + aDef, def);
    f.stdcall<sub_0003A540>(e, 0u);
    if (va owner = ld<u32>(e + aOwner0))
      f.thiscall<sub_0003AF70>(sys, e, owner, ld<u32>(e + aKey2), ld<u32>(e + aKey2 + 4), kEmptyText);
    return false;
  });
}

// Unregister (definition).
GX_FN(0003AE40, 4) {
  va sys = f.self(), def = f.arg(0);
  f.thiscall<sub_0003A6C0>(ld<u32>(sys + sList), def);
  f.thiscall<sub_000541C0>(def);
}

// Unlink (definition) and clear it from the assignments.
GX_FN(0003A6C0, 4) {
  va list = f.self(), def = f.arg(0);
  for (va d = ld<u32>(list + lFirst); d; d = ld<u32>(d + dNext)) {
    if (d != def) continue;
    va next = ld<u32>(d + dNext), prev = ld<u32>(d + dPrev);
    if (!next && !prev) {
      st<u32>(list + lFirst, 0);
      st<u32>(list + lLast, 0);
    } else if (!next) {
      st<u32>(prev + dNext, 0);
      st<u32>(list + lLast, prev);
    } else if (!prev) {
      st<u32>(next + dPrev, 0);
      st<u32>(list + lFirst, next);
    } else {
      st<u32>(prev + dNext, next);
      st<u32>(next + dPrev, prev);
    }
    f.thiscall<sub_0003A0A0>(ld<u32>(list + lPool), ld<u32>(d + dKey), ld<u32>(d + dKey + 4));
    st<u32>(list + lCount, ld<u32>(list + lCount) - 1);
  }
}

// Find by key (low, high).
GX_FN(00039E70, 8) {
  u64 key = f.arg64(0);
  for (va d = ld<u32>(f.self() + lFirst); d; d = ld<u32>(d + dNext))
    if (key_at(d, dKey) == key) return f.ret(d);
  f.ret(0);
}

// ---- entry points ------------------------------------------------------------------------------------

// Create shared (model name, texture name, definition name, flags, third name).
GX_FN(0003B220, 20) {
  va sys = f.self();
  va e = f.thiscall<sub_0003B0C0>(sys_pool(sys), f.arg(0), f.arg(2), f.arg(1), f.arg(3), 1u, f.arg(4));
  if (!e) return;
  va def = find_definition(f, ld<u32>(sys + sList), entry_def_key(e));
  if (def) st<u32>(e + aDef, def);
  va models = f.local(4 * 64);
  i32 n = static_cast<i32>(f.stdcall<sub_0003A390>(f.arg(0), models));
  for (i32 i = n - 1; i >= 0; i--) {
    va model = ld<u32>(models + 4 * static_cast<u32>(i));
    st<u32>(e + aOwner0, model);
    f.thiscall<sub_0003AF70>(sys, e, model, ld<u32>(e + aKey2), ld<u32>(e + aKey2 + 4), kEmptyText);
  }
  if (def && n > 0) f.stdcall<sub_0003A540>(e, 0u);
}

// Add owner override (owner, texture name, definition name, flags, third name). A fill that finds
// the pool full ends the operation.
GX_FN(0003B360, 20) {
  va sys = f.self(), owner = f.arg(0), tex = f.arg(1), defn = f.arg(2), third = f.arg(4);
  u32 flags = f.arg(3);
  va pool = sys_pool(sys);
  if (!pool) return;
  i32 idx = static_cast<i32>(f.thiscall<sub_0003AB00>(pool, owner, tex));
  va head = idx == -1 ? 0 : entry_at(pool, static_cast<u32>(idx));
  if (!head) {
    head = f.thiscall<sub_0003B0C0>(pool, model_name(owner), defn, tex, 0u, 2u, third);
    if (!head) return;
    va shared = ld<u32>(owner + oShared);
    st<u32>(head + aOwner0, shared ? shared : owner);
    st<u64>(head + aDefKey, 0);
    f.thiscall<sub_0003AF70>(sys, head, ld<u32>(head + aOwner0), ld<u32>(head + aKey2), ld<u32>(head + aKey2 + 4),
                             kEmptyText);
  }
  va last = head;
  while (ld<u32>(last + aNext)) last = ld<u32>(last + aNext);
  va o = f.thiscall<sub_0003B0C0>(pool, model_name(owner), defn, tex, flags, 3u, third);
  if (!o) return;
  st<u32>(last + aNext, o);
  st<u32>(o + aOwner0, owner);
  va list = ld<u32>(sys + sList);
  for (va d = ld<u32>(list + lFirst); d; d = ld<u32>(d + dNext)) {
    if (key_at(d, dKey) != entry_def_key(o)) continue;
    st<u32>(o + aDef, d);
    f.stdcall<sub_0003A540>(o, 0u);
    break;
  }
}

// Create standalone (definition name, flags): EAX the entry or 0.
GX_FN(0003B300, 8) {
  va sys = f.self();
  va e = f.thiscall<sub_0003B0C0>(sys_pool(sys), kEmptyText, f.arg(0), kEmptyText, f.arg(1), 4u, kEmptyText);
  if (e) {
    if (va def = find_definition(f, ld<u32>(sys + sList), entry_def_key(e))) {
      st<u32>(e + aDef, def);
      f.stdcall<sub_0003A540>(e, 0u);
    }
  }
  f.ret(e);
}

namespace {
// Switch (first name, definition name or 0, second name, kind, owner, flags, third name).
void switch_layers(Fn& f, va first, va defn, va second, u32 kind, va owner, u32 flags, va third) {
  va sys = f.self();
  va old = f.local(4);
  st<u32>(old, 0);
  va e = f.thiscall<sub_0003A790>(sys_pool(sys), first, defn, second, kind, owner, flags, third, old);
  if (!e) return;
  if (ld<u32>(old) != flags) f.stdcall<sub_0003A540>(e, ld<u32>(old));
  if (defn) st<u32>(e + aDef, find_definition(f, ld<u32>(sys + sList), entry_def_key(e)));
}
}  // namespace

GX_FN(0003AC70, 20) { switch_layers(f, f.arg(0), f.arg(2), f.arg(1), 1, 0, f.arg(3), f.arg(4)); }

GX_FN(0003AD30, 20) {
  va owner = f.arg(0);
  switch_layers(f, model_name(owner), f.arg(2), f.arg(1), 3, owner, f.arg(3), f.arg(4));
}

// Remove owner override (owner, texture name, unused): AL 0.
GX_FN(0003ADB0, 12) {
  va pool = sys_pool(f.self()), owner = f.arg(0);
  f.retb(0);
  if (!pool) return;
  i32 idx = static_cast<i32>(f.thiscall<sub_0003AB00>(pool, owner, f.arg(1)));
  if (idx == -1) return f.retb(0);
  va before = entry_at(pool, static_cast<u32>(idx)), node = ld<u32>(before + aNext);
  while (node && ld<u32>(node + aOwner0) != owner) {
    before = node;
    node = ld<u32>(node + aNext);
  }
  if (!node) return f.retb(0);
  st<u32>(before + aNext, ld<u32>(node + aNext));
  st<u32>(node + aNext, 0);
  f.thiscall<sub_0003AA00>(pool, node);
  if (!ld<u32>(before + aNext) && ld<u32>(before + aKind) == 2) f.thiscall<sub_0003AA00>(pool, before);
  f.retb(0);
}

// Remove shared (model name, texture name, third name).
GX_FN(0003ACE0, 12) {
  f.retb(static_cast<u8>(f.thiscall<sub_0003A8F0>(sys_pool(f.self()), f.arg(0), f.arg(1), f.arg(2))));
}

// Release standalone (entry).
GX_FN(0003ACF0, 4) {
  va e = f.arg(0);
  if (ld<u32>(e + aKind) != 4) return f.retb(0);
  f.retb(static_cast<u8>(f.thiscall<sub_0003AA00>(sys_pool(f.self()), e)));
}

// Release all.
GX_FN(0003AD10, 0) {
  va pool = sys_pool(f.self());
  if (!pool) return;
  for (u32 i = 0; i < kEntries; i++) f.thiscall<sub_00039F60>(pool, i);
}
