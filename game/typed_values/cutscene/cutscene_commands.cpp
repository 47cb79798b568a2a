// The cutscene script commands (queue, play next, flush, a flag) and the two name tables that
// scripts fill at start-up: named values and a plain list of names, each name in 64 bytes.
#include <cctype>

#include "game/typed_values/cutscene/cutscene.h"

using namespace gx;
using namespace game::cutscene;

GX_DECL(001B36F0);  // RegisteredSystem constructor (slot)
GX_DECL(0013D945);  // atexit (routine)
GX_DECL(001B8C70);  // RegistryFacade
GX_DECL(001B8940);  // facade: call by key (key word, name word, reserve size)
GX_DECL(00064B70);  // TypedValue: text
GX_DECL(00022F60);  // TypedValue: boolean
GX_DECL(001A8C30);  // TypedValue: integer
GX_DECL(0015F930);  // TypedValue: third payload word
GX_DECL(001DDBD0);  // check that answers false
GX_DECL(00070F20);  // party character (slot)
GX_DECL(00075C00);  // character: player camera update (5, 0)
GX_DECL(0001A4F0);  // new on a heap (size, AllocContext*)
GX_DECL(0013E0E0);  // strncpy

GX_DECL(000616A0);
GX_DECL(00061AB0);
GX_DECL(00061940);
GX_DECL(000619C0);
GX_DECL(00061BB0);
GX_DECL(00060DB0);
GX_DECL(00060DF0);
GX_DECL(00060E70);
GX_DECL(00060E90);
GX_DECL(00060EE0);
GX_DECL(00060F30);
GX_DECL(00060F80);

namespace {
constexpr va kTables = 0x365D80, kTablesGuard = 0x365D9C, kTablesVtable = 0x2CEED0, kTablesExit = 0x2643A0;
constexpr u32 kSlot = 24;
constexpr u32 kValueCap = 4, kValueCount = 8, kValues = 12, kNameCap = 16, kNameCount = 20, kNames = 24;
constexpr u32 kNameBytes = 64, kValueEntry = 68;
constexpr va kCommandTable = 0x610E0;
constexpr u32 kCommandCount = 8, kFlagBody = 7;
constexpr va kFacadeKey = 0x2CEEE0, kFacadeName = 0x2C8650;
constexpr u32 kFacadeReserve = 0xF000;

va arg_value(va args, u32 i) { return ld<u32>(args + 4 * i); }
va text_of(Fn& f, va args, u32 i) { return f.thiscall<sub_00064B70>(arg_value(args, i)); }

// Names compare without regard to case, the stored one read within its 64 bytes (a name of 64
// characters is stored without a terminator).
bool same_name(va name, va stored) {
  for (u32 i = 0; i < kNameBytes; i++) {
    int a = std::tolower(ld<u8>(name + i)), b = std::tolower(ld<u8>(stored + i));
    if (a != b) return false;
    if (!a) return true;
  }
  return ld<u8>(name + kNameBytes) == 0;
}

// Entries that hold a name: the ones added, never more than the capacity.
u32 filled(va t, u32 cap_off, u32 count_off, u32 array_off) {
  i32 cap = ld<i32>(t + cap_off), count = ld<i32>(t + count_off);
  if (!ld<u32>(t + array_off) || cap <= 0 || count <= 0) return 0;
  return static_cast<u32>(count < cap ? count : cap);
}

// Creates a table of `capacity` entries of `bytes` each (no block when the size cannot be had).
void create_table(Fn& f, va t, u32 cap_off, u32 count_off, u32 array_off, u32 bytes, u32 tag) {
  i32 cap = static_cast<i32>(f.thiscall<sub_001A8C30>(arg_value(f.arg(0), 0)));
  st<i32>(t + cap_off, cap);
  st<u32>(t + count_off, 0);
  u64 total = static_cast<u64>(static_cast<u32>(cap)) * bytes;
  va block = 0;
  if (cap >= 0 && total <= 0xFFFFFFFFu) {
    va ctx = f.local(8);
    f.call<sub_00061BB0>(ctx, tag);
    block = f.call<sub_0001A4F0>(static_cast<u32>(total), ctx);
  }
  st<u32>(t + array_off, block);
}

// The next free entry of a table, counted; 0 when the table is full or has no block.
va add_entry(va t, u32 cap_off, u32 count_off, u32 array_off, u32 bytes) {
  i32 cap = ld<i32>(t + cap_off), count = ld<i32>(t + count_off);
  va array = ld<u32>(t + array_off);
  if (!array || count < 0 || count >= cap) return 0;
  st<i32>(t + count_off, count + 1);
  return array + static_cast<u32>(count) * bytes;
}

// The service, unless the always-false check says otherwise.
va service_for_command(Fn& f) {
  va s = f.call<sub_000616A0>();
  return (f.thiscall<sub_001DDBD0>(s) & 0xFF) ? 0 : s;
}

// The bodies in program order, as the jump table's labels select them.
const fn_t kBodies[kCommandCount - 1] = {sub_00060DB0, sub_00060DF0, sub_00060E70, sub_00060E90,
                                         sub_00060EE0, sub_00060F30, sub_00060F80};
}  // namespace

namespace game::cutscene {
va g_command_labels[8] = {};
}

GX_FN(00060FC0, 0) {
  if (guard_once8(kTablesGuard)) {
    f.thiscall<sub_001B36F0>(kTables, kSlot);
    st<u32>(kTables, kTablesVtable);
    st<u32>(kTables + kValueCap, 0);
    st<u32>(kTables + kValueCount, 0);
    st<u32>(kTables + kValues, 0);
    f.call<sub_0013D945>(kTablesExit);
  }
  f.ret(kTables);
}

GX_FN(00060CF0, 0) { f.thiscall<sub_001B8940>(f.call<sub_001B8C70>(), kFacadeKey, kFacadeName, kFacadeReserve); }

// Dispatcher (id, argument array, result, fourth word). Ids above 7 run nothing and answer the id.
GX_FN(00061040, 16) {
  u32 id = f.arg(0);
  if (id >= kCommandCount) {
    f.ret(id);
    return;
  }
  va labels[kCommandCount];
  int index[kCommandCount];
  int n = 0;
  for (u32 k = 0; k < kCommandCount; k++)
    if (g_command_labels[k]) {
      labels[n] = g_command_labels[k];
      index[n++] = static_cast<int>(k);
    }
  int k = f.switch_label(kCommandTable, id, labels, n);
  if (k < 0) return;
  u32 body = static_cast<u32>(index[k]);
  va self = f.self();
  if (body == kFlagBody) {
    f.retb(static_cast<u8>(f.thiscall<sub_00022F60>(arg_value(f.arg(1), 0))));
    return;
  }
  if (body == 1) push(f.arg(3));
  push(f.arg(2));
  push(f.arg(1));
  f.r.ecx = self;
  push(f.addr);
  kBodies[body]();
}

// Second entry at the call of the create-the-value-table body: its two arguments are on the stack
// above the dispatcher's return address and arguments; returns as the dispatcher does.
GX_FN(00061090, 24) {
  push(f.addr);
  f.r.ecx = f.self();
  sub_00060E90();
}

// ---- the commands -------------------------------------------------------------------------------

GX_FN(00060DB0, 8) {
  va s = service_for_command(f);
  if (!s) {
    f.ret(0);
    return;
  }
  f.ret(f.thiscall<sub_00061AB0>(s, text_of(f, f.arg(0), 0)));
}

// Play the next cutscene (args, result, object to hook): scripts play without skip permission.
GX_FN(00060DF0, 12) {
  va args = f.arg(0);
  u32 hook = f.thiscall<sub_00022F60>(arg_value(args, 0)) & 0xFF;
  va end_name = text_of(f, args, 1);
  va skip_name = text_of(f, args, 2);
  f.thiscall<sub_00022F60>(arg_value(args, 3));
  va s = service_for_command(f);
  if (!s) return;
  if (va hero = f.call<sub_00070F20>(0u)) f.thiscall<sub_00075C00>(hero, 5u, 0u);
  f.thiscall<sub_00061940>(s, hook, end_name, f.arg(2), 0u, skip_name);
}

GX_FN(00060E70, 8) {
  if (va s = service_for_command(f)) f.thiscall<sub_000619C0>(s);
}

GX_FN(00060E90, 8) {
  create_table(f, f.self(), kValueCap, kValueCount, kValues, kValueEntry, kTagValueTable);
}

GX_FN(00060EE0, 8) {
  va t = f.self(), args = f.arg(0);
  va name = text_of(f, args, 0);
  u32 value = f.thiscall<sub_0015F930>(arg_value(args, 1));
  va entry = add_entry(t, kValueCap, kValueCount, kValues, kValueEntry);
  if (!entry) return;
  f.call<sub_0013E0E0>(entry, name, kNameBytes);
  st<u32>(entry + kNameBytes, value);
}

GX_FN(00060F30, 8) { create_table(f, f.self(), kNameCap, kNameCount, kNames, kNameBytes, kTagNameList); }

GX_FN(00060F80, 8) {
  va t = f.self();
  va entry = add_entry(t, kNameCap, kNameCount, kNames, kNameBytes);
  if (!entry) return;
  f.call<sub_0013E0E0>(entry, text_of(f, f.arg(0), 0), kNameBytes);
}

// ---- lookups ----------------------------------------------------------------------------------

GX_FN(00060D10, 4) {
  va t = f.self(), name = f.arg(0);
  u32 n = filled(t, kValueCap, kValueCount, kValues);
  va array = ld<u32>(t + kValues);
  for (u32 i = 0; i < n; i++) {
    va e = array + i * kValueEntry;
    if (same_name(name, e)) {
      f.ret(ld<u32>(e + kNameBytes));
      return;
    }
  }
  f.ret(0);
}

GX_FN(00060D60, 4) {
  va t = f.self(), name = f.arg(0);
  u32 n = filled(t, kNameCap, kNameCount, kNames);
  va array = ld<u32>(t + kNames);
  for (u32 i = 0; i < n; i++)
    if (same_name(name, array + i * kNameBytes)) {
      f.retb(1);
      return;
    }
  f.retb(0);
}
