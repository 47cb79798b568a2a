// The material effect variants (light maps in one or two passes, layered textures, environment
// map, dot product), stage addressing, and the undo routines that put their state back.
#include "game/effects/effects.h"

using namespace gx;
using namespace fx;

GX_DECL(0002F600);  // ViewObject: texture transform (matrix, stage)
GX_DECL(002672C0);  // SetTransform (type, matrix)
GX_DECL(002682A0);  // LightEnable (index, enable)
GX_DECL(000237E0);  // Matrix4 from four rows (out; rows 0..3)
GX_DECL(0004B5E0);
GX_DECL(0004B6A0);
GX_DECL(0004B470);
GX_DECL(0004B4D0);
GX_DECL(0004B6E0);
GX_DECL(0004B7B0);
GX_DECL(0004BAF0);
GX_DECL(0004B9D0);

namespace {
void blend(Fn& f, u32 src, u32 dst) {
  set_rs(f, kSrcBlend, src);
  set_rs(f, kDstBlend, dst);
}
void default_blend(Fn& f) { blend(f, 0x302, 0x303); }
void undo_light_map(Fn& f) {
  if (ld<u8>(kTwoPassLightMaps)) f.call<sub_0004B470>();
  else f.call<sub_0004B4D0>();
}
}  // namespace

// ---- clean-up -----------------------------------------------------------------------------------

// Selective undo before a pass (pass, light-map byte) on the material about to be prepared.
GX_FN(0004BD80, 8) {
  u32 p = ld<u32>(kPrevEffect), flags = ld<u32>(f.self() + mFlags);
  u32 pass = f.arg(0);
  u8 light_map = static_cast<u8>(f.arg(1));
  if ((p & 8) && (pass == 0 || !(flags & 8))) f.call<sub_0004BAF0>();
  if ((p & 0x10) && !(flags & 0x10)) f.call<sub_0004B6E0>();
  if ((p & 2) && !light_map) undo_light_map(f);
  if ((p & 4) && !(flags & 4)) f.call<sub_0004B7B0>();
}

// End of a timed drawing section: every recorded effect undone, defaults back.
GX_FN(0004BC10, 0) {
  if (ld<u32>(view() + rc::kLightingOff) & 1) return;
  set_rs(f, kDepthClip, 16);
  auto undo = [&](u32 bit, auto run) {
    if (!(ld<u32>(kPrevEffect) & bit)) return;
    run();
    st<u32>(kPrevEffect, ld<u32>(kPrevEffect) & ~bit);
  };
  undo(0x10, [&] { f.call<sub_0004B6E0>(); });
  undo(2, [&] { undo_light_map(f); });
  undo(4, [&] { f.call<sub_0004B7B0>(); });
  undo(8, [&] { f.call<sub_0004BAF0>(); });
  set_tss(f, 1, tColourOp, 1);
  default_blend(f);
  set_rs(f, kAlphaBlend, 0);
  f.call<sub_0004B5E0>(0u);
}

// Start of a timed drawing section.
GX_FN(0004B320, 0) {
  if (ld<u32>(view() + rc::kLightingOff) & 1) return;
  set_rs(f, kDepthClip, 1);
}

// Undo of the two-pass light map.
GX_FN(0004B470, 0) { default_blend(f); }

// Undo of the single-pass light map.
GX_FN(0004B4D0, 0) {
  set_tss(f, 0, tColourOp, ld<u32>(kDefaultColourOp));
  set_tss(f, 0, tAlphaOp, ld<u32>(kDefaultAlphaOp));
  set_tss(f, 1, tColourOp, 1);
  set_tss(f, 0, tTexCoordIndex, 0);
  set_tss(f, 1, tTexCoordIndex, 1);
  for (u32 s = 1; s <= 3; s++) unbind(f, s);
}

// Undo of the dot-product effect.
GX_FN(0004B6E0, 0) {
  f.call<sub_0004B5E0>(0u);
  set_tss(f, 0, tTexCoordIndex, 0);
  set_tss(f, 1, tTexCoordIndex, 1);
  set_tss(f, 1, tColourOp, 1);
  default_blend(f);
}

// Undo of the layered effect.
GX_FN(0004B7B0, 0) {
  set_tss(f, 1, tColourOp, 1);
  set_tss(f, 0, tTexCoordIndex, 0);
  set_tss(f, 1, tTexCoordIndex, 1);
  set_tss(f, 0, tColourArg1, 2);
  set_tss(f, 0, tColourArg2, 0);
  default_blend(f);
  set_tss(f, 1, tAlphaArg1, 2);
  set_tss(f, 0, tColourOp, ld<u32>(kDefaultColourOp));
  set_tss(f, 1, tAlphaOp, 1);
  set_tss(f, 2, tColourOp, 1);
  set_tss(f, 2, tAlphaOp, 1);
  set_tss(f, 3, tColourOp, 1);
  set_tss(f, 3, tAlphaOp, 1);
}

// Undo of the environment effect.
GX_FN(0004BAF0, 0) {
  f.call<sub_0004B5E0>(0u);
  set_tss(f, 0, tColourArg2, 1);
  set_tss(f, 0, tAlphaArg2, 1);
  set_tss(f, 0, tTransformFlags, 0);
  f.thiscall<sub_0002F600>(view(), kIdentity, 0u);
  default_blend(f);
  set_tss(f, 0, tTexCoordIndex, 0);
}

// Stage default colour set-up (stage): texture modulated by the current colour.
GX_FN(0004B5E0, 0) {
  u32 s = f.arg(0);
  set_tss(f, s, tColourArg1, 2);
  set_tss(f, s, tColourArg2, 1);
  set_tss(f, s, tColourOp, ld<u32>(kDefaultColourOp));
  set_tss(f, s, tAlphaOp, ld<u32>(kDefaultAlphaOp));
}

GX_FN(0004B6A0, 0) { set_tss(f, f.arg(0), tColourOp, 5); }

// ---- light maps and addressing -------------------------------------------------------------------

// Two-pass light map (pass, holder, coordinate set).
GX_FN(0004BFE0, 12) {
  va m = f.self(), holder = f.arg(1);
  u32 pass = f.arg(0), c = f.arg(2);
  if (pass == 0) {
    bind(f, 0, ld<u32>((holder ? holder : m) + 12));
    set_tss(f, 0, tTexCoordIndex, c);
  } else if (pass == 1) {
    bind(f, 0, base_texture(m));
    set_tss(f, 0, tTexCoordIndex, 0);
    blend(f, 0x306, 0x300);
  }
  for (u32 s = 1; s <= 3; s++) unbind(f, s);
}

// One-pass light map (holder, coordinate set): AL 1.
GX_FN(0004C110, 8) {
  va m = f.self(), holder = f.arg(0);
  bind(f, 0, ld<u32>((holder ? holder : m) + 12));
  set_tss(f, 0, tTexCoordIndex, f.arg(1));
  set_tss(f, 0, tColourArg1, 2);
  set_tss(f, 0, tColourArg2, 0);
  set_tss(f, 0, tColourOp, stage_unlit() ? 2u : 7u);
  set_rs(f, kColourVertex, 0);
  set_tss(f, 0, tAlphaOp, 3);
  set_tss(f, 1, tTexCoordIndex, 0);
  bind(f, 1, base_texture(m));
  set_tss(f, 1, tColourArg1, 2);
  set_tss(f, 1, tColourArg2, 1);
  set_tss(f, 1, tColourOp, 5);
  set_tss(f, 1, tAlphaOp, ld<u32>(kDefaultAlphaOp));
  unbind(f, 2);
  unbind(f, 3);
  f.retb(1);
}

// Stage addressing (stage, stage entry, index) from the entry's address-flag byte.
GX_FN(0004B360, 12) {
  u32 s = f.arg(0);
  va b = f.arg(1) + eAddress + f.arg(2);
  if (ld<u8>(b) & 3) {
    set_tss(f, s, tAddressU, (ld<u8>(b) & 1) ? 3u : 1u);
    set_tss(f, s, tAddressV, (ld<u8>(b) & 2) ? 3u : 1u);
  } else {
    set_tss(f, s, tAddressU, 1);
    set_tss(f, s, tAddressV, 1);
  }
}

// ---- layered, environment, dot product -------------------------------------------------------------

// Layered textures (pass, holder, coordinate set, stage entry): AL 1 draw, 0 skip.
GX_FN(0004C690, 16) {
  va m = f.self(), holder = f.arg(1), entry = f.arg(3);
  u32 pass = f.arg(0), c = f.arg(2);
  if (pass == 0) {
    set_tss(f, 0, tTexCoordIndex, 0);
    set_tss(f, 1, tTexCoordIndex, ld<u8>(entry + eMaskSet));
    bind(f, 0, base_texture(m));
    bind(f, 1, ld<u32>(m + mMask));
    set_tss(f, 0, tColourArg1, 2);
    set_tss(f, 0, tColourOp, 2);
    set_tss(f, 1, tColourArg1, 1);
    set_tss(f, 1, tColourOp, 2);
    set_tss(f, 1, tAlphaArg1, 2);
    set_tss(f, 1, tAlphaOp, 2);
    set_tss(f, 2, tTexCoordIndex, ld<u8>(entry + eThirdSet));
    bind(f, 2, ld<u8>(kNoBaseTextures) ? 0u : ld<u32>(m + mThird));
    set_tss(f, 2, tColourArg1, 1);
    set_tss(f, 2, tColourArg2, 2);
    set_tss(f, 2, tColourOp, 13);
    set_tss(f, 2, tAlphaArg1, 1);
    set_tss(f, 2, tAlphaOp, 2);
    if (holder) {
      set_tss(f, 3, tTexCoordIndex, c);
      bind(f, 3, ld<u32>(holder + 12));
      set_tss(f, 3, tColourArg2, 2);
    } else {
      unbind(f, 3);
      set_tss(f, 3, tColourArg2, 0);
    }
    set_tss(f, 3, tColourArg1, 1);
    set_tss(f, 3, tColourOp, 5);
    set_tss(f, 3, tAlphaArg1, 1);
    set_tss(f, 3, tAlphaOp, 2);
    blend(f, 1, 0);
    return f.retb(1);
  }
  if (pass == 1 && holder && !stage_unlit()) {
    unbind(f, 0);
    set_tss(f, 0, tColourArg1, 0);
    set_tss(f, 0, tColourArg2, 0);
    set_tss(f, 0, tColourOp, 7);
    set_tss(f, 1, tColourOp, 1);
    blend(f, 0x306, 1);
    return f.retb(1);
  }
  f.retb(0);
}

// Environment map: reflection-vector lookup through a fixed scale-and-offset matrix.
GX_FN(0004CDA0, 0) {
  va m = f.self();
  set_rs(f, kLighting, 0);
  bind(f, 0, ld<u32>(m + mEnv));
  va rows = f.local(64), mtx = f.local(64);
  const u32 bits[16] = {0x3EA8F5C3, 0, 0, 0, 0, 0xBEA8F5C3, 0, 0, 0, 0, fbits(0.5f), 0,
                        fbits(0.5f), fbits(0.5f), fbits(0.5f), fbits(1.0f)};
  for (u32 i = 0; i < 16; i++) st<u32>(rows + 4 * i, bits[i]);
  f.thiscall<sub_000237E0>(mtx, rows, rows + 16, rows + 32, rows + 48);
  f.stdcall<sub_002672C0>(2u, mtx);
  set_rs(f, kAlphaBlend, 1);
  default_blend(f);
  set_tss(f, 0, tTexCoordIndex, 0x30000);
  set_tss(f, 0, tTransformFlags, 2);
  set_tss(f, 0, tColourArg1, 2);
  set_tss(f, 0, tColourArg2, 2);
  set_tss(f, 0, tColourOp, 5);
  set_tss(f, 0, tAlphaArg1, 2);
  set_tss(f, 0, tAlphaOp, 2);
}

// Dot product (pass, stage entry): AL 1.
GX_FN(0004C340, 8) {
  va m = f.self(), entry = f.arg(1);
  u32 pass = f.arg(0);
  if (pass == 0) {
    bind(f, 0, base_texture(m));
    set_tss(f, 0, tTexCoordIndex, 0);
    set_tss(f, 0, tColourArg1, 2);
    set_tss(f, 0, tColourArg2, 1);
    set_tss(f, 0, tColourOp, 5);
    set_tss(f, 0, tAlphaOp, 1);
    set_tss(f, 1, tColourOp, 1);
  } else if (pass == 1) {
    f.call<sub_0004B9D0>(1u);
    bind(f, 0, ld<u32>(m + mDotTex));
    set_tss(f, 0, tTexCoordIndex, ld<u8>(entry + eDotSet));
    float v = static_cast<float>(x87::mul(ldf(kDotBrightness), ldf(0x2CA1D8)));
    u32 b = static_cast<u32>(x87::fist32(v)) & 0xFF;
    set_rs(f, kTextureFactor, 0xFF000000u | b * 0x010101u);
    bind(f, 1, base_texture(m));
    set_tss(f, 1, tTexCoordIndex, 0);
    set_tss(f, 0, tColourArg1, 2);
    set_tss(f, 0, tColourArg2, 0);
    set_tss(f, 0, tColourOp, 22);
    set_tss(f, 0, tAlphaOp, 1);
    set_tss(f, 1, tColourArg1, 2);
    set_tss(f, 1, tColourArg2, 3);
    set_tss(f, 1, tColourOp, 4);
    set_tss(f, 1, tAlphaOp, 2);
    blend(f, 0x302, 1);
  }
  f.retb(1);
}

// Lights 0 to 2: back to the saved enables (restore), or saved and switched off.
GX_FN(0004B9D0, 0) {
  constexpr va kSaved = 0x35DDEC;
  va v0 = view();
  bool restore = static_cast<u8>(f.arg(0)) != 0;
  if (restore) {
    for (u32 i = 0; i < 3; i++) {
      u8 saved = ld<u8>(kSaved + i);
      if (saved == ld<u8>(v0 + rc::vLightOn(i))) continue;
      f.stdcall<sub_002682A0>(i, static_cast<u32>(saved));
      st<u8>(v0 + rc::vLightOn(i), saved);
    }
    return;
  }
  for (u32 i = 0; i < 3; i++) st<u8>(kSaved + i, ld<u8>(v0 + rc::vLightOn(i)));
  for (u32 i = 0; i < 3; i++) {
    if (!ld<u8>(v0 + rc::vLightOn(i))) continue;
    f.stdcall<sub_002682A0>(i, 0u);
    st<u8>(v0 + rc::vLightOn(i), 0);
  }
}
