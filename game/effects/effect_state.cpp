// The effect code's inline state sets over the view object's caches.
#include "game/effects/effects.h"

using namespace gx;

namespace {
// Method words of the simple render states the effects use.
u32 simple_method(u32 n) {
  switch (n) {
    case fx::kAlphaFunc: return 0x4033C;
    case fx::kAlphaBlend: return 0x40304;
    case fx::kAlphaTest: return 0x40300;
    case fx::kAlphaRef: return 0x40340;
    case fx::kSrcBlend: return 0x40344;
    case fx::kDstBlend: return 0x40348;
    case fx::kZWrite: return 0x4035C;
    case fx::kDepthClip: return 0x41D78;
    default: return 0;
  }
}
u32 deferred_mask(u32 n) {
  switch (n) {
    case fx::kLighting: return 0x1200;
    case fx::kSpecularEnable: return 0x3000;
    case fx::kColourVertex: return 0x1000;
    default: return 0;
  }
}
}  // namespace

void fx::set_rs(Fn& f, u32 n, u32 v) {
  va v0 = view();
  if (u32 m = simple_method(n)) return rc::simple_rs(f, v0, n, m, v);
  if (u32 mask = deferred_mask(n)) return rc::deferred_rs(v0, n, v, mask);
  rc::complex_rs(f, v0, n, v);
}

void fx::set_tss(Fn& f, u32 s, u32 t, u32 v) {
  va v0 = view();
  if (t <= 11) return rc::deferred_tss(v0, s, t, v, 1u << s);
  if (t <= 20) return rc::deferred_tss(v0, s, t, v, 0x800);
  if (t == 21) return rc::deferred_tss(v0, s, t, v, 0x400);
  if (t == tTexCoordIndex) {
    if (rc::tss(v0, s, t) == v) return;
    st<u32>(v0 + rc::vTss(s, t), v);
    f.stdcall<sub_00265720>(s, v);
  }
}

void fx::unbind(Fn& f, u32 s) {
  va v0 = view();
  if (!ld<u32>(v0 + rc::vTex(s))) return;
  st<u32>(v0 + rc::vTex(s), 0);
  f.stdcall<sub_00268400>(s, 0u);
}
