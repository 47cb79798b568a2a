// The render list's per-frame passes: solo, update, draw, and the region pass that draws the
// objects inside a scene node's box.
#include "game/registered_types/render_list.h"

using namespace gx;

GX_DECL(00036010);  // view tracker update (position)
GX_DECL(0003E260);  // light list: relighting step
GX_DECL(0004AE20);  // draws the second chain (first object)
GX_DECL(00052020);  // rooms drawing pass (0)
GX_DECL(000431C0);  // scene node: world box (min, max)
GX_DECL(000282A0);  // SceneObject: bounds record
GX_DECL(0002A550);  // SceneObject: local matrix of its node
GX_DECL(00041B70);  // transforms a box by a matrix (min, max, matrix)
GX_DECL(00040FE0);

namespace {
constexpr va kSoloSwitch = 0x362438, kTimeStep = 0x362440, kTimeScale = 0x2CA5CC, kMaterials = 0x3112BC;
constexpr va kViewPtr = 0x30F948, kViewTracker = 0x30FB30, kLightListPtr = 0x311598;
constexpr va kDrawWorld = 0x2FA4E1, kSecondHead = 0x311A30, kRooms = 0x311A34;
constexpr u32 kDrawn = 0x8, kSolo = 0x10, kSuppressed = 0x20, kLeftOut = 0x100;

u32 flags(va o) { return ld<u32>(o + rl::kFlags); }
void set_flags(va o, u32 v) { st<u32>(o + rl::kFlags, v); }
bool drawable(Fn& f, va o) { return (f.vcall(o, 48) & 0xFF) != 0; }

// min <= hi and max >= lo on each axis in turn; a NaN passes.
bool overlaps(va mn, va mx, va lo, va hi) {
  for (u32 a = 0; a < 12; a += 4) {
    if (ldf(mn + a) > ldf(hi + a)) return false;
    if (ldf(mx + a) < ldf(lo + a)) return false;
  }
  return true;
}
}  // namespace

// Solo pass.
GX_FN(00040FE0, 0) {
  va list = f.self();
  bool solo = !rl::for_each(list, [](va o) { return !(flags(o) & kSolo); });
  if (ld<u8>(kSoloSwitch) && solo) {
    rl::for_each(list, [](va o) {
      set_flags(o, flags(o) & ~kDrawn);
      if (!(flags(o) & kSolo)) set_flags(o, flags(o) | kSuppressed);
      return true;
    });
  } else {
    rl::for_each(list, [](va o) {
      set_flags(o, flags(o) & ~kSuppressed);
      return true;
    });
  }
}

// Update pass.
GX_FN(000411E0, 0) {
  va list = f.self();
  f.thiscall<sub_00040FE0>(list);
  va mats = ld<u32>(kMaterials);
  float t = static_cast<float>(x87::add(ldf(mats), ldf(kTimeStep)));
  stf(mats, t);
  st<i32>(mats + 4, ftoi(x87::mul(t, ldf(kTimeScale))));
  rl::for_each(list, [&](va o) {
    if (!(flags(o) & (kSuppressed | kLeftOut))) f.vcall(o, 8);
    return true;
  });
  va target = ld<u32>(ld<u32>(kViewPtr) + 204);
  if (target) {
    va pos = f.local(12);
    copy(pos, target + 64, 12);
    f.thiscall<sub_00036010>(kViewTracker, pos);
  }
  f.thiscall<sub_0003E260>(ld<u32>(kLightListPtr));
}

// Draw pass.
GX_FN(00041290, 0) {
  if (!ld<u8>(kDrawWorld)) return;
  f.call<sub_0004AE20>(ld<u32>(kSecondHead));
  rl::for_each(f.self(), [&](va o) {
    if (flags(o) & kLeftOut) return true;
    if (drawable(f, o) && !(flags(o) & kSuppressed)) f.vcall(o, 12, 0u);
    return true;
  });
  f.thiscall<sub_00052020>(kRooms, 0u);
}

// Region pass (node). Objects without a scene object or bounds cannot lie in a region.
GX_FN(00041080, 4) {
  va lo = f.local(12), hi = f.local(12), mn = f.local(12), mx = f.local(12);
  fill(lo, 0, 12);
  fill(hi, 0, 12);
  f.thiscall<sub_000431C0>(f.arg(0), lo, hi);
  rl::for_each(f.self(), [&](va o) {
    if (!drawable(f, o) || (flags(o) & (kDrawn | kSolo))) return true;
    va scene = ld<u32>(o + 32);
    if (!scene) return true;
    va bounds = f.thiscall<sub_000282A0>(scene);
    if (!bounds) return true;
    copy(mn, bounds, 12);
    copy(mx, bounds + 16, 12);
    f.call<sub_00041B70>(mn, mx, f.thiscall<sub_0002A550>(scene));
    if (!overlaps(mn, mx, lo, hi)) return true;
    set_flags(o, flags(o) | kDrawn);
    f.vcall(o, 8);
    f.vcall(o, 12, 0u);
    return true;
  });
}
