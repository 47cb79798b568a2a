// SmallString, the one-word owned text on heap 49, and that heap's allocation argument.
#include "game/scene/scene.h"

using namespace gx;

GX_DECL(001A6A90);  // GameHeap constructor (name, size, flags, second name, id)
GX_DECL(0013D945);  // atexit
GX_DECL(0005C110);
GX_DECL(0005D290);

namespace {
constexpr va kHeap49 = 0x3640E8, kHeap49Guard = 0x36411C;
constexpr va kHeap49Name = 0x2CDCB8, kHeap49Name2 = 0x2CDB30, kHeap49Exit = 0x264370;
constexpr u32 kHeap49Size = 204800, kHeap49Flags = 5, kHeap49Id = 49;
constexpr i32 kTextTag = 3;

u32 text_length(va text) {
  u32 n = 0;
  while (ld<u8>(text + n)) n++;
  return n;
}
}  // namespace

// Heap 49 allocation argument (out, tag): the heap is built and registered for exit on first use.
GX_FN(0005D290, 0) {
  const va out = f.arg(0);
  if (guard_once(kHeap49Guard)) {
    f.thiscall<sub_001A6A90>(kHeap49, kHeap49Name, kHeap49Size, kHeap49Flags, kHeap49Name2, kHeap49Id);
    f.call<sub_0013D945>(kHeap49Exit);
  }
  st<u32>(out, kHeap49);
  st<u32>(out + 4, f.arg(1));
  f.ret(out);
}

// Assign (text or 0): the old copy freed, an exact-size copy of a non-empty text made.
GX_FN(0005C110, 4) {
  const va s = f.self(), text = f.arg(0);
  const va old = ld<u32>(s);
  // Assigning a string its own text keeps it (freeing first would copy from a freed block).
  if (old && old == text) return;
  if (old) {
    scene::game_delete(f, old);
    st<u32>(s, 0);
  }
  if (!text) return;
  const u32 n = text_length(text);
  if (!n) return;
  const va ref = f.local(8);
  f.call<sub_0005D290>(ref, kTextTag);
  const va block = f.call<sub_0001A4F0>(n + 1, ref);
  if (!block) {
    SCENE_REPORT_ONCE("heap 49 has no room for a text of %u bytes: the string stays empty", n + 1);
    return;
  }
  copy(block, text, n + 1);
  st<u32>(s, block);
}

// Construct from a text (or 0).
GX_FN(0005C190, 4) {
  st<u32>(f.self(), 0);
  f.thiscall<sub_0005C110>(f.self(), f.arg(0));
  f.ret(f.self());
}

// Assign a text, returning this.
GX_FN(0005C1D0, 4) {
  f.thiscall<sub_0005C110>(f.self(), f.arg(0));
  f.ret(f.self());
}

// Assign from another SmallString.
GX_FN(0005C1B0, 4) {
  f.thiscall<sub_0005C110>(f.self(), ld<u32>(f.arg(0)));
  f.ret(f.self());
}
