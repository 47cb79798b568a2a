// The material system: named material definitions laid over models' materials through a pool of
// 150 assignments; record layouts, console globals and the helpers the materials files share.
#pragma once
#include <functional>

#include "guest/gx.h"

GX_DECL(0003A150);  // name key (name, length): EDX:EAX

namespace mat {
using namespace gx;

constexpr va kSystemPtr = 0x3112C0, kClockPtr = 0x3112BC;
constexpr va kEmptyText = 0x2C81CC;
constexpr va kNoTexture = 0x3118A4;   // set: materials count as having no texture
constexpr va kFadeThreshold = 0x2C8738;
constexpr va kRenderList = 0x3119B0;

// MaterialSystem / MaterialDefinitionList / pool.
constexpr u32 sList = 0, sPool = 4;
constexpr u32 pCount = 0, pEntries = 8, kEntrySize = 96, kEntries = 150;
constexpr u32 kPoolSize = 8 + kEntrySize * kEntries;
// MaterialAssignment.
constexpr u32 aKey1 = 0, aDefKey = 8, aKey2 = 16, aKey3 = 24, aFlags = 32, aStamp = 36, aOnTick = 52;
constexpr u32 aBound = 68, aDef = 72, aOwner0 = 76, aOwner1 = 80, aOwner2 = 84, aNext = 88, aKind = 92;
// MaterialDefinition layer fields.
constexpr u32 kLayerSize = 432, lFadeIn = 420, lFadeOut = 424;
// Material / Model.
constexpr u32 mTexture = 8, mAssignment = 128;
constexpr u32 oGroups = 192, oName = 212, oShared = 232;
constexpr u32 kTexName = 28;

inline va entry_at(va pool, u32 i) { return pool + pEntries + kEntrySize * i; }
inline u64 key_at(va e, u32 off) { return ld<u64>(e + off); }

// The name key of a zero-terminated name, measured here as every caller does.
inline u64 name_key(Fn& f, va name) {
  u32 len = strlen_g(name);
  f.stdcall<sub_0003A150>(name, len);
  return (static_cast<u64>(f.r.edx) << 32) | f.r.eax;
}
// The third key: 0 for an empty name.
inline u64 third_key(Fn& f, va name) { return ld<u8>(name) ? name_key(f, name) : 0; }
// A model's name, the empty text standing for none.
inline va model_name(va model) {
  va n = ld<u32>(model + oName);
  return n ? n : kEmptyText;
}

// Visits the pool's entries in use in index order, stopping once as many entries of non-zero kind
// as the pool count have been seen (or after entry 149). `fn(index, entry)` returns true to stop.
// A missing pool has nothing in use.
template <class F>
inline void scan_in_use(va pool, F fn) {
  if (!pool) return;
  u32 count = ld<u32>(pool + pCount), seen = 0;
  for (u32 i = 0; i < kEntries && seen < count; i++) {
    va e = entry_at(pool, i);
    if (!ld<u32>(e + aKind)) continue;
    seen++;
    if (fn(i, e)) return;
  }
}

// Every material of a model: the slots of the passes of its drawn scene nodes (may be 0).
void for_each_material(Fn& f, va model, const std::function<void(va)>& fn);

}  // namespace mat
