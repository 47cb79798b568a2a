// ResourceTable: the 256-bucket chained hash table of a resource group, finding items by the name
// they report; and the ResourceGroup's constructor.
#include "game/scene/scene.h"

using namespace gx;

GX_DECL(0013F09D);  // runtime: tolower
GX_DECL(0005C190);  // SmallString: construct from a text
GX_DECL(0005C1D0);  // SmallString: assign a text
GX_DECL(00056BC0);
GX_DECL(00056CB0);
GX_DECL(00056BE0);
GX_DECL(00056CF0);
GX_DECL(00056D20);
GX_DECL(00056D80);
GX_DECL(00056C50);
GX_DECL(00056DC0);

namespace {
constexpr u32 kCount = 0x400, kTableSize = 1028, kNext = 0x08;
constexpr u32 kSlotName = 1 * 4, kSlotTaken = 7 * 4;
constexpr i32 kTableTag = 208;

bool same_text(va a, va b) {
  for (u32 i = 0;; i++) {
    const u8 x = ld<u8>(a + i);
    if (x != ld<u8>(b + i)) return false;
    if (!x) return true;
  }
}
va head(va table, u32 b) { return table + 4 * b; }
}  // namespace

// Table constructor: every bucket empty, count 0.
GX_FN(00056BC0, 0) {
  fill(f.self(), 0, kTableSize);
  f.ret(f.self());
}

// Bucket of a name: the sum of its lower-cased signed bytes, modulo 256. Bytes above 0x7F can make
// the sum negative; such sums are mapped into 0 to 255 so the index stays inside the table.
GX_FN(00056CB0, 0) {
  const va name = f.arg(0);
  i32 h = 0;
  for (u32 i = 0; ld<u8>(name + i); i++) {
    const i32 c = static_cast<i8>(ld<u8>(name + i));
    h += static_cast<i32>(f.call<sub_0013F09D>(static_cast<u32>(c)));
  }
  i32 b = h % 256;
  if (b < 0) b += 256;
  f.ret(static_cast<u32>(b));
}

// Bucket search (name, bucket): the first item whose own name equals it, case sensitive.
GX_FN(00056BE0, 8) {
  const va name = f.arg(0);
  const u32 b = f.arg(1);
  for (va item = ld<u32>(head(f.self(), b)); item; item = ld<u32>(item + kNext))
    if (same_text(name, f.vcall(item, kSlotName))) return f.ret(item);
  f.ret(0);
}

// Find (name).
GX_FN(00056CF0, 4) {
  const va name = f.arg(0);
  f.ret(f.thiscall<sub_00056BE0>(f.self(), name, f.call<sub_00056CB0>(name)));
}

// Insert (item): to the front of its bucket; a taken name refuses it (the item's slot 7 gets the
// item already there).
GX_FN(00056D20, 4) {
  const va t = f.self(), x = f.arg(0);
  const va name = f.vcall(x, kSlotName);
  const u32 b = f.call<sub_00056CB0>(name);
  if (const va y = f.thiscall<sub_00056BE0>(t, name, b)) {
    f.vcall(x, kSlotTaken, y);
    return f.retb(0);
  }
  st<u32>(x + kNext, ld<u32>(head(t, b)));
  st<u32>(head(t, b), x);
  st<u32>(t + kCount, ld<u32>(t + kCount) + 1);
  f.retb(1);
}

// Remove (item): unlinked when its name is in the table (by identity; the item is not destroyed).
GX_FN(00056D80, 4) {
  const va t = f.self(), x = f.arg(0);
  const va name = f.vcall(x, kSlotName);
  const u32 b = f.call<sub_00056CB0>(name);
  if (f.thiscall<sub_00056BE0>(t, name, b)) f.thiscall<sub_00056C50>(t, x, b);
}

// Unlink (item, bucket).
GX_FN(00056C50, 8) {
  const va t = f.self(), x = f.arg(0);
  const u32 b = f.arg(1);
  va prev = 0;
  for (va item = ld<u32>(head(t, b)); item; prev = item, item = ld<u32>(item + kNext)) {
    if (item != x) continue;
    st<u32>(prev ? prev + kNext : head(t, b), ld<u32>(x + kNext));
    st<u32>(t + kCount, ld<u32>(t + kCount) - 1);
    return;
  }
}

// ResourceGroup constructor (name): its name, a new table (0 when refused), no next group.
GX_FN(00056DC0, 4) {
  const va g = f.self();
  f.thiscall<sub_0005C190>(g, 0u);
  f.thiscall<sub_0005C1D0>(g, f.arg(0));
  va table = scene::scene_new(f, kTableSize, kTableTag);
  if (table) table = f.thiscall<sub_00056BC0>(table);
  st<u32>(g + 4, table);
  st<u32>(g + 8, 0);
  f.ret(g);
}
