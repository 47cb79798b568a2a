// Model and animation nodes of a cutscene: a model node loads its model by name when created, marks
// it, binds its texture set and hands it with its animation tables to its base class; an animation
// node starts a named animation on its parent model and stops it.
#include <algorithm>

#include "game/typed_values/cutscene/cutscene.h"

using namespace gx;
using namespace game::cutscene;

GX_DECL(001B6760);  // kind-258 node constructor (record)
GX_DECL(001B6510);  // kind-258 set-up with a render object
GX_DECL(001B6880);  // kind-258: animation table (table, count)
GX_DECL(001B6910);  // kind-258: animation entry (value, index)
GX_DECL(001B60E0);  // kind-258: the word +108
GX_DECL(001B6440);  // kind-258 release
GX_DECL(001B60C0);  // model node: animation start (name, flag)
GX_DECL(001B60D0);  // model node: animation stop (handle)
GX_DECL(001B7C10);  // kind-262 node constructor (record)
GX_DECL(00052FF0);  // node kind
GX_DECL(001A69D0);  // format through the scratch buffer (destination, format, ...)
GX_DECL(0001A4F0);  // new on a heap (size, AllocContext*)
GX_DECL(00036570);  // render object: constructor
GX_DECL(00036660);  // render object: load (name, flags)
GX_DECL(00036480);  // render object: release
GX_DECL(000230A0);  // colour from four floats
GX_DECL(0002A4F0);  // model: packed colour (colour*)
GX_DECL(0003CB40);  // texture set by name (stdcall)
GX_DECL(0003CB60);  // texture set: release (handle)
GX_DECL(00027AD0);  // model: named object of a texture set (handle)
GX_DECL(001290C0);  // model: its virtual slot 2
GX_DECL(001263F0);  // animation lookup (result*, word*, text, text, word)

GX_DECL(00060FC0);
GX_DECL(00060D60);
GX_DECL(00061BB0);
GX_DECL(00063880);

namespace {
constexpr va kModelVtable = 0x2CF3A8, kModelVtable2 = 0x2CF3A4, kAnimVtable = 0x2CF34C;
constexpr va kRenderObjectVtable = 0x2CBCA0;
constexpr va kModelFormat = 0x2CF404, kAnimFormat = 0x2CF37C, kMarkedName = 0x2CF3E8, kEmptyText = 0x2C81CC;
constexpr va kSetPrefix = 0x2C8FE8, kSetSuffix = 0x2CF3E0;
constexpr u32 kSetPrefixBytes = 9, kSetSuffixBytes = 5, kMarkedBytes = 28;
constexpr va kAnimText1 = 0x2CD858, kAnimText2 = 0x2CF3D8, kAnimWord = 0x301268;
constexpr u32 kTextureSet = 300, kRenderObjectBytes = 44;
constexpr u32 kParent = 20, kHandle = 24;
constexpr u32 kText = 256;

va new_on_services(Fn& f, u32 bytes, u32 tag) {
  va ctx = f.local(8);
  f.call<sub_00061BB0>(ctx, tag);
  return f.call<sub_0001A4F0>(bytes, ctx);
}

// Cuts the text at its last '.'; returns its length.
u32 cut_at_last_dot(va text, u32 max) {
  u32 n = strlen_g(text, max);
  for (u32 i = n; i-- > 0;)
    if (ld<u8>(text + i) == '.') {
      st<u8>(text + i, 0);
      return i;
    }
  return n;
}

// A table of `count` elements of `bytes` each from the game-services heap, every element {0, 0, -1};
// 0 when it cannot be had.
va element_table(Fn& f, u64 count, u32 bytes, u32 tag) {
  if (count * bytes > 0xFFFFFFFFu) return 0;
  va t = new_on_services(f, static_cast<u32>(count * bytes), tag);
  for (u64 i = 0; t && i < count; i++) f.thiscall<sub_00063880>(t + static_cast<u32>(i) * bytes);
  return t;
}

bool same28(va a, va b) {
  for (u32 i = 0; i < kMarkedBytes; i++) {
    u8 x = ld<u8>(a + i);
    if (x != ld<u8>(b + i)) return false;
    if (!x) return true;
  }
  return true;
}
}  // namespace

GX_FN(000638A0, 4) {
  va n = f.self();
  f.thiscall<sub_001B6760>(n, f.arg(0));
  st<u32>(n, kModelVtable);
  st<u32>(n + 20, kModelVtable2);
  st<u32>(n + kTextureSet, 0);
  f.ret(n);
}

// Parent hook: the model's set-up.
GX_FN(000638D0, 4) {
  va n = f.self();
  va rec = ld<u32>(n + 4);
  va name = f.local(kText);
  f.call<sub_001A69D0>(name, kModelFormat, rec + 12);
  va ro = new_on_services(f, kRenderObjectBytes, kTagRenderObject);
  if (ro) {
    ro = f.thiscall<sub_00036570>(ro);
    st<u32>(ro, kRenderObjectVtable);
    st<u32>(ro + 36, 0);
    st<u32>(ro + 40, 0);
  }
  u32 flags = (f.thiscall<sub_00060D60>(f.call<sub_00060FC0>(), name) & 0xFF) ? 4 : 0;
  if (!ro) return;
  if (!(f.thiscall<sub_00036660>(ro, name, flags) & 0xFF)) {
    f.thiscall<sub_00036480>(ro);
    return;
  }
  va model = ld<u32>(ro + 32);
  if (model) {
    st<u32>(model + 184, (ld<u32>(model + 184) & ~0x3C00u) | 0x1400u);
    va mname = ld<u32>(model + 212) ? ld<u32>(model + 212) : kEmptyText;
    if (same28(mname, kMarkedName)) {
      va colour = f.local(4);
      st<u32>(colour, 0);
      f.thiscall<sub_000230A0>(colour, 0.1f, 0.77f, 0.91f, 1.0f);
      f.thiscall<sub_0002A4F0>(model, colour);
    }
  }
  // The texture set: the image's prefix, the record's name up to its last '.', the image's suffix.
  va set = f.local(kText);
  copy(set, kSetPrefix, kSetPrefixBytes);
  u32 len = strlen_g(set, kSetPrefixBytes);
  u32 room = kText - kSetSuffixBytes - len;
  u32 n_name = std::min(strlen_g(rec + 12, room), room);
  copy(set + len, rec + 12, n_name);
  st<u8>(set + len + n_name, 0);
  u32 cut = cut_at_last_dot(set, kText);
  copy(set + cut, kSetSuffix, kSetSuffixBytes);
  st<u8>(set + kText - 1, 0);
  u32 handle = f.stdcall<sub_0003CB40>(set);
  st<u32>(n + kTextureSet, handle);
  if (model) {
    if (handle) f.thiscall<sub_00027AD0>(model, handle);
    else st<u32>(model + 184, ld<u32>(model + 184) | 0x400000u);
    f.thiscall<sub_001290C0>(model);
  }
  f.thiscall<sub_001B6510>(n, ro);
  i32 count = ld<i32>(rec + 52);
  if (count <= 0 || !model) return;
  va table = element_table(f, 3ull * static_cast<u32>(count), 24, kTagAnimTable);
  va entries = element_table(f, static_cast<u32>(count), 12, kTagAnimEntries);
  if (!table || !entries) return;
  f.thiscall<sub_001B6880>(n, table, static_cast<u32>(count));
  f.thiscall<sub_001B60E0>(n, entries);
  va result = f.local(4);
  for (i32 i = 0; i < count; i++) {
    st<u32>(result, 0);
    f.thiscall<sub_001263F0>(ld<u32>(model + 64), result, model + 48, kAnimText1, kAnimText2, ld<u32>(kAnimWord));
    f.thiscall<sub_001B6910>(n, ld<u32>(result), static_cast<u32>(i));
  }
}

// Release: the texture set, then the base's release.
GX_FN(00063860, 0) {
  if (u32 h = ld<u32>(f.self() + kTextureSet)) f.call<sub_0003CB60>(h);
  f.jump<sub_001B6440>();
}

GX_FN(00063880, 0) {
  va e = f.self();
  st<u32>(e, 0);
  st<u32>(e + 4, 0);
  st<i32>(e + 8, -1);
  f.ret(e);
}

GX_FN(00063780, 4) {
  va n = f.self();
  f.thiscall<sub_001B7C10>(n, f.arg(0));
  st<u32>(n, kAnimVtable);
  st<u32>(n + kParent, 0);
  st<u32>(n + kHandle, 0);
  f.ret(n);
}

// Parent hook (parent): under a model node, start the named animation on its model.
GX_FN(000637B0, 4) {
  va n = f.self(), parent = f.arg(0);
  st<u32>(n + kParent, parent);
  if (!parent || static_cast<i32>(f.thiscall<sub_00052FF0>(parent)) != kModel) return;
  cut_at_last_dot(ld<u32>(parent + 4) + 12, 0x10000);
  va name = f.local(kText);
  f.call<sub_001A69D0>(name, kAnimFormat, ld<u32>(n + 4) + 12);
  st<u32>(n + kHandle, f.thiscall<sub_001B60C0>(parent, name, 1u));
}

GX_FN(00063830, 0) {
  va n = f.self();
  va parent = ld<u32>(n + kParent);
  if (!parent || static_cast<i32>(f.thiscall<sub_00052FF0>(parent)) != kModel) return;
  if (u32 h = ld<u32>(n + kHandle)) f.thiscall<sub_001B60D0>(parent, h);
}
