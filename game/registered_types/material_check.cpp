// The resource check of a loaded Material: each resource asked to load once, failed ones replaced
// by the shared fallback; and the release of the shared fallback and default resources.
#include "guest/gx.h"

using namespace gx;

GX_DECL(00040340);

namespace {
constexpr va kFallback = 0x311898, kDefault = 0x31189C;
constexpr u32 kLoaded = 0x200, kFailed = 0x800;
}  // namespace

// Check one slot (slot word address).
GX_FN(00040340, 4) {
  va slot = f.arg(0);
  va res = ld<u32>(slot);
  if (!res || (ld<u32>(res + 16) & kLoaded)) return;
  if (!(ld<u32>(res + 16) & kFailed)) {
    if (f.vcall(res, 16, 0u, 0u) & 0xFF) {
      st<u32>(res + 16, ld<u32>(res + 16) | kLoaded);
      return;
    }
  }
  st<u32>(res + 16, ld<u32>(res + 16) | kFailed);
  f.vcall(res, 0);
  va fb = ld<u32>(kFallback);
  st<u32>(slot, fb);
  if (fb) st<u32>(fb + 4, ld<u32>(fb + 4) + 1);
}

// Check a Material: its frames, then its slot words. Slot 0 keeps following its frame when that
// frame is replaced, so it never repeats a released resource.
GX_FN(000403C0, 0) {
  va m = f.self();
  for (u32 i = 0; i < ld<u8>(m + 124); i++) {
    va el = ld<u32>(m + 120) + 4 * i;
    va before = ld<u32>(el);
    f.thiscall<sub_00040340>(m, el);
    if (ld<u32>(m + 8) == before && ld<u32>(el) != before) st<u32>(m + 8, ld<u32>(el));
  }
  for (u32 off = ld<u8>(m + 124) ? 12 : 8; off <= 28; off += 4) f.thiscall<sub_00040340>(m, m + off);
  f.retb(1);
}

// Release the shared fallback and default resources.
GX_FN(00040440, 0) {
  for (va g : {kFallback, kDefault}) {
    if (!ld<u32>(g)) continue;
    f.vcall(ld<u32>(g), 0);
    st<u32>(g, 0);
  }
}

// Gaps between routines: they return at once.
GX_FN(000403B4, 0) {}
GX_FN(000403B8, 0) {}
GX_FN(000403BC, 0) {}
GX_FN(0004043C, 0) {}
