// The named-resource base class: construction, names, the base initialisers, and the global list of
// registered resources with their count and total size.
#include "game/scene/scene.h"

using namespace gx;

GX_DECL(0003D2F0);  // texture manager: remove from the name table (resource), thiscall
GX_DECL(0003D360);  // name composer (name, flags, out, size), cdecl
GX_DECL(00054260);
GX_DECL(000542C0);
GX_DECL(00054320);

namespace {
constexpr va kVtable = 0x2CD3B0, kBaseVtable = 0x2CA768, kUnnamed = 0x2CD3DC, kTextureManager = 0x3113E8;
constexpr u32 kRefCount = 4, kFlags = 16, kName = 28, kNext = 32, kPrev = 36;
constexpr u32 kSlotSize = 10 * 4;
constexpr i32 kNameTag = 25;
constexpr va kTotal = 0x362460, kHead = 0x362464, kTail = 0x362468, kCount = 0x36246C;

// Whether the resource is in the list (a bounded walk: a damaged list cannot loop it).
bool registered(va res) {
  u32 n = ld<u32>(kCount);
  va p = ld<u32>(kHead);
  for (u32 i = 0; p && i <= n; i++, p = ld<u32>(p + kNext)) {
    if (p == res) return true;
  }
  return false;
}
}  // namespace

// Constructor.
GX_FN(00054230, 0) {
  va r = f.self();
  st<u32>(r, kVtable);
  st<u32>(r + kRefCount, 1);
  fill(r + 8, 0, 36);
  f.ret(r);
}

// Destructor.
GX_FN(00054320, 0) {
  va r = f.self();
  st<u32>(r, kVtable);
  if (ld<u32>(r + kFlags) & 0x20) f.thiscall<sub_0003D2F0>(ld<u32>(kTextureManager), r);
  scene::game_delete(f, ld<u32>(r + kName));
  st<u32>(r, kBaseVtable);
}

// Deleting destructor (flags).
GX_FN(00054470, 4) {
  va r = f.self();
  f.thiscall<sub_00054320>(r);
  if (f.arg(0) & 1) scene::game_delete(f, r);
  f.ret(r);
}

// Rename (text). A refused copy leaves the resource without a name rather than writing through 0.
GX_FN(000542C0, 4) {
  va r = f.self(), text = f.arg(0);
  scene::game_delete(f, ld<u32>(r + kName));
  u32 n = strlen_g(text);
  va block = scene::scene_new(f, n + 1, kNameTag);
  st<u32>(r + kName, block);
  if (!block) {
    SCENE_REPORT_ONCE("resource name: the scene heap refused %u bytes; the resource stays unnamed", n + 1);
    return;
  }
  copy(block, text, n + 1);
}

// The name without its @prefix/ part.
GX_FN(00054200, 0) {
  va p = ld<u32>(f.self() + kName);
  if (ld<u8>(p) == '@') {
    while (ld<u8>(p) && ld<u8>(p) != '/') p++;
    if (ld<u8>(p) == '/') p++;
  }
  f.ret(p);
}

// Initialiser from a name (pair, name, flags, extra): AL = 1.
GX_FN(00054380, 16) {
  va r = f.self(), pair = f.arg(0);
  st<u32>(r + 8, ld<u32>(pair));
  st<u32>(r + 12, ld<u32>(pair + 4));
  u32 flags = f.arg(2);
  if (f.arg(3) & 0xFF) flags |= 0x400;
  st<u32>(r + kFlags, flags);
  f.thiscall<sub_000542C0>(r, f.arg(1));
  f.retb(1);
}

// Initialiser of an unnamed resource (six words; the fourth is the flags, the fifth the kind): AL = 1.
GX_FN(000543C0, 24) {
  va r = f.self();
  f.thiscall<sub_000542C0>(r, kUnnamed);
  st<u32>(r + kFlags, (f.arg(3) & ~31u) | (f.arg(4) & 31));
  f.retb(1);
}

// Register in the resource list. A resource already in it is refused (the list, the count and the
// total stay as they are).
GX_FN(000543F0, 0) {
  va r = f.self();
  if (registered(r)) {
    xbox_log(kLogWarn, "resources", "resource 0x%08X registered twice; ignored", r);
    return;
  }
  u32 flags = ld<u32>(r + kFlags), kind = flags & 31;
  if (kind == 4 || kind == 9 || kind == 10 || (kind >= 19 && kind <= 21)) flags |= 0x40;
  if (kind == 23) flags |= 0x2000;
  st<u32>(r + kFlags, flags);
  va tail = ld<u32>(kTail);
  if (tail) {
    st<u32>(r + kPrev, tail);
    st<u32>(tail + kNext, r);
  } else {
    st<u32>(kHead, r);
    st<u32>(r + kPrev, 0);
  }
  st<u32>(kTail, r);
  st<u32>(r + kNext, 0);
  st<u32>(kCount, ld<u32>(kCount) + 1);
  u32 size = f.vcall(r, kSlotSize);
  st<u32>(kTotal, ld<u32>(kTotal) + size);
}

// Remove from the resource list. A resource not in it is refused.
GX_FN(00054260, 0) {
  va r = f.self();
  if (!registered(r)) {
    xbox_log(kLogWarn, "resources", "resource 0x%08X is not registered; not removed", r);
    return;
  }
  u32 size = f.vcall(r, kSlotSize);
  st<u32>(kTotal, ld<u32>(kTotal) - size);
  va prev = ld<u32>(r + kPrev), next = ld<u32>(r + kNext);
  if (prev) st<u32>(prev + kNext, next);
  else if (ld<u32>(kHead) == r) st<u32>(kHead, next);
  if (next) st<u32>(next + kPrev, prev);
  else if (ld<u32>(kTail) == r) st<u32>(kTail, prev);
  st<u32>(kCount, ld<u32>(kCount) - 1);
}

// Forwarder to the name composer, with the caller's arguments in place.
GX_FN(000541F0, 0) { f.jump<sub_0003D360>(); }
