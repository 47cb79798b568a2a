// A scene object's named light list, the line reader of its light description, and the chains of
// pointer blocks (with their iterator) that the scene, material and room code keep objects in.
#include "game/scene/scene.h"

using namespace gx;
using namespace scene;

GX_DECL(0005C190);  // SmallString from a text
GX_DECL(00129780);  // owning pointer release (ECX = the word)
GX_DECL(0003D680);  // active-light list: add (light)

namespace {
constexpr u32 kCount = 0, kFirst = 4, kListName = 8, kLightNext = 144;
constexpr va kActiveLights = 0x311598;

constexpr u32 kItems = 0, kItemCount = 4, kNextBlock = 8, kWord12 = 12;
constexpr u32 kItFirst = 0, kItBlock = 4, kItIndex = 8;

// The rest of the block allocation from the flag test on: ESI = the block (its count stored and
// not 0), the flag at EBP+12, the HeapRef local at EBP-8.
void allocate_items(Fn& f) {
  const va ebp = f.r.ebp, block = f.r.esi;
  const u32 count = ld<u16>(block + kItemCount);
  const va ref = ebp - 8;
  const i32 tag = ld<u8>(ebp + 12) ? 0x60 : 6;
  u32 esp = f.r.esp;
  f.r.esp = ebp - 12;  // below the saved ESI
  f.call<sub_00041530>(ref, tag);
  va items = f.call<sub_0001A4F0>(count * 4, ref);
  f.r.esp = esp;
  if (!items) {
    // Nothing to fill: the block stays empty rather than writing through a null array.
    SCENE_REPORT_ONCE("pointer block of %u entries: no memory for its array", count);
    st<u32>(block + kItems, 0);
    st<u16>(block + kItemCount, 0);
    return;
  }
  st<u32>(block + kItems, items);
  fill(items, 0, count * 4);
}

void release_items(Fn& f, va block) {
  if (va items = ld<u32>(block + kItems)) game_delete(f, items);
  st<u32>(block + kItems, 0);
  st<u16>(block + kItemCount, 0);
}
}  // namespace

// ---- light list --------------------------------------------------------------------------------

GX_FN(00044DA0, 0) {
  va l = f.self();
  f.thiscall<sub_0005C190>(l + kListName, 0u);
  st<u32>(l + kCount, 0);
  st<u32>(l + kFirst, 0);
  f.ret(l);
}

// Push (light) at the head.
GX_FN(00044E30, 4) {
  va l = f.self(), light = f.arg(0);
  st<u32>(light + kLightNext, ld<u32>(l + kFirst));
  st<u32>(l + kFirst, light);
  st<u32>(l + kCount, ld<u32>(l + kCount) + 1);
}

// Every light into the active-light list.
GX_FN(00045290, 0) {
  for (va light = ld<u32>(f.self() + kFirst); light; light = ld<u32>(light + kLightNext))
    f.thiscall<sub_0003D680>(ld<u32>(kActiveLights), light);
}

// Destructor: deletes every light, then releases the name.
GX_FN(00044DC0, 0) {
  va l = f.self();
  for (va light = ld<u32>(l + kFirst); light;) {
    va next = ld<u32>(light + kLightNext);
    f.vcall(light, kSlotDelete, 1u);
    light = next;
  }
  f.thiscall<sub_00129780>(l + kListName);
}

// Line reader (cursor, end), cdecl: cuts the next line out of the text in place (its newline becomes
// a NUL) and returns its start, or 0 at the end. The byte at `end` is never read.
GX_FN(00044E70, 0) {
  va cursor = f.arg(0), end = f.arg(1);
  va p = ld<u32>(cursor);
  if (p >= end) return f.ret(0);
  va i = p;
  while (i < end && ld<u8>(i) != 10) i++;
  if (i < end) {
    st<u8>(i, 0);
    st<u32>(cursor, i + 1);
  } else {
    st<u8>(end - 1, 0);
    st<u32>(cursor, end);
  }
  f.ret(p);
}

// ---- pointer blocks ------------------------------------------------------------------------------

GX_FN(000454E0, 0) {
  va b = f.self();
  st<u32>(b + kItems, 0);
  st<u16>(b + kItemCount, 0);
  st<u32>(b + kNextBlock, 0);
  st<u32>(b + kWord12, 0);
  f.ret(b);
}

// Allocation (count, flag): a zeroed array of count entries, tag 96 with the flag, else 6.
GX_FN(00045500, 8) {
  f.frame(8);
  push(f.r.esi);
  const va esi = f.r.esi;
  f.r.esi = f.self();
  st<u16>(f.r.esi + kItemCount, static_cast<u16>(f.arg(0)));
  if (ld<u16>(f.r.esi + kItemCount)) allocate_items(f);
  f.r.esi = esi;
}

// Second entry at the flag test.
GX_FN(00045516, 0) {
  allocate_items(f);
  f.r.esi = ld<u32>(f.r.ebp - 12);
  leave_frame(f, 8);
}

GX_FN(00045580, 0) { release_items(f, f.self()); }

// Deletes every object of the array, then frees the array.
GX_FN(00045600, 0) {
  va b = f.self();
  for (u32 i = 0; i < ld<u16>(b + kItemCount); i++)
    if (va obj = ld<u32>(ld<u32>(b + kItems) + 4 * i)) f.vcall(obj, kSlotDelete, 1u);
  release_items(f, b);
}

// Iterator: start (first block), restart (block or 0), step.
GX_FN(000455A0, 4) {
  va it = f.self();
  st<u32>(it + kItFirst, f.arg(0));
  st<u32>(it + kItBlock, f.arg(0));
  st<u16>(it + kItIndex, 0);
  f.ret(it);
}
GX_FN(000455C0, 4) {
  va it = f.self(), b = f.arg(0);
  st<u16>(it + kItIndex, 0);
  st<u32>(it + kItBlock, b ? b : ld<u32>(it + kItFirst));
  f.ret(ld<u32>(it + kItBlock));
}
GX_FN(000455E0, 0) {
  va it = f.self(), b = ld<u32>(it + kItBlock);
  u16 index = static_cast<u16>(ld<u16>(it + kItIndex) + 1);
  st<u16>(it + kItIndex, index);
  if (index == ld<u16>(b + kItemCount)) {
    st<u32>(it + kItBlock, ld<u32>(b + kNextBlock));
    st<u16>(it + kItIndex, 0);
  }
  f.ret(ld<u32>(it + kItBlock));
}
