// One pass of a material: the dispatcher that prepares it over the cached device state, the
// drivers that draw a stage entry pass after pass, and the shared material colour record.
#include "game/effects/effects.h"

using namespace gx;
using namespace fx;

GX_DECL(002673E0);  // SetMaterial (record)
GX_DECL(00265370);  // texture factor (value)
GX_DECL(00038EE0);  // Material: texture accessor
GX_DECL(0002D130);  // ViewObject: cached texture-stage state (stage, type, value)
GX_DECL(00033220);  // ViewObject: prepare a geometry record
GX_DECL(0002F280);  // ViewObject: draw a geometry record
GX_DECL(0002FB20);  // ViewObject: render-state preset
GX_DECL(00030800);  // ViewObject: colour write mask
GX_DECL(0002FED0);  // ViewObject: alpha test reference
GX_DECL(00032C60);  // ViewObject: colour object factory
GX_DECL(00040DC0);  // scene set-up of the effect globals
GX_DECL(0004BD80);
GX_DECL(0004BE00);
GX_DECL(0004BEC0);
GX_DECL(0004CBD0);
GX_DECL(0004C340);
GX_DECL(0004C690);
GX_DECL(0004CDA0);
GX_DECL(0004BFE0);
GX_DECL(0004C110);
GX_DECL(0004B360);
GX_DECL(0004B6A0);
GX_DECL(0004D000);

namespace {
constexpr va kDiffuse = kMaterialRecord, kAmbient = 0x35DDA8, kSpecular = 0x35DDB8, kEmissive = 0x35DDC8;
constexpr va kPower = 0x35DDD8, kSecondBlock = 0x35DD30, kRecordReady = 0x35DDE0, kViewWordCopy = 0x35DDE4;
constexpr va kAlpha = 0x35DDF0, kRed = 0x35DDF4, kFourth = 0x35DE00, kColourReady = 0x35DE04;
constexpr va kColourObjects = 0x312AE4, kColours = 0x313978, kColoursWritten = 0x3139A8;
constexpr va kPassLimit = 0x2FA958, kSkipMultiPass = 0x35DE08, kOpacityScale = 0x2CD104;

void rgba(va at, float r, float g, float b, float a) {
  stf(at, r);
  stf(at + 4, g);
  stf(at + 8, b);
  stf(at + 12, a);
}

// The pass count: the light-mapped count while a light-map holder is current.
u32 pass_count(va m) { return ld<u32>(m + (ld<u32>(kLightMapHolder) ? mPassesLit : mPasses)); }

// Adds the stage's primitives to counter n - 1 of the current category; a count of 0 counts nothing.
void count_primitives(va entry, u32 n) {
  va arr = ld<u32>(kStatsCurrent);
  if (!arr || n == 0) return;
  va c = arr + 4 * (30 * ld<u32>(kStatsCategory) + n - 1);
  st<u32>(c, ld<u32>(c) + ld<u16>(entry + ePrims));
}

void draw_pass(Fn& f, va m, u32 pass, u32 flags, va entry) {
  va g = f.thiscall<sub_0004D000>(m, pass, flags, entry, ld<u32>(kLightMapHolder));
  if (g) f.thiscall<sub_0002F280>(view(), g);
}
}  // namespace

// ---- material colours and scene start ----------------------------------------------------------------

// Specular material from the material's colour and power.
GX_FN(0004BE00, 0) {
  va m = f.self();
  rgba(kDiffuse, 0.5f, 0.5f, 0.5f, 1.0f);
  rgba(kAmbient, 0.5f, 0.5f, 0.5f, 1.0f);
  st<u32>(kSpecular, ld<u32>(m + mSpecular));
  st<u32>(kSpecular + 4, ld<u32>(m + mSpecular + 4));
  st<u32>(kSpecular + 8, ld<u32>(m + mSpecular + 8));
  stf(kSpecular + 12, 0.0f);
  st<u32>(kPower, ld<u32>(m + mPower));
  set_rs(f, kSpecularEnable, 1);
  f.stdcall<sub_002673E0>(kMaterialRecord);
}

// Plain material (alpha, colour or 0): cdecl.
GX_FN(0004BEC0, 0) {
  va colour = f.arg(1);
  if (!(ld<u32>(kColourReady) & 1)) {
    st<u32>(kColourReady, ld<u32>(kColourReady) | 1);
    for (u32 i = 0; i < 3; i++) stf(kRed + 4 * i, 0.5f);
    st<u32>(kFourth, 0);
  }
  if (colour) {
    for (u32 i = 0; i < 3; i++) st<u32>(kRed + 4 * i, ld<u32>(colour + 4 * i));
    st<u32>(kFourth, ld<u32>(colour + 12));
  } else {
    st<u32>(kAlpha, f.arg(0));
  }
  for (u32 i = 0; i < 3; i++) {
    st<u32>(kDiffuse + 4 * i, ld<u32>(kRed + 4 * i));
    st<u32>(kAmbient + 4 * i, ld<u32>(kRed + 4 * i));
  }
  st<u32>(kDiffuse + 12, ld<u32>(kAlpha));
  st<u32>(kAmbient + 12, ld<u32>(kAlpha));
  st<u32>(kSpecular + 12, ld<u32>(kAlpha));
  for (u32 i = 0; i < 3; i++) stf(kSpecular + 4 * i, 0.5f);
  stf(kPower, 0.0f);
  set_rs(f, kSpecularEnable, 0);
  f.stdcall<sub_002673E0>(kMaterialRecord);
}

// Per-scene reset of the effect state.
GX_FN(0004CBD0, 0) {
  va v0 = view();
  st<u32>(kViewWordCopy, ld<u32>(v0 + 11724));
  set_rs(f, kAlphaRef, 96);
  if (!ld<u8>(kRecordReady)) {
    rgba(kDiffuse, 1, 1, 1, 1);
    rgba(kAmbient, 0.5f, 0.5f, 0.5f, 1);
    rgba(kSpecular, 0, 0, 0, 1);
    rgba(kEmissive, 0, 0, 0, 0);
    stf(kPower, 0.0f);
    fill(kSecondBlock, 0, 68);
    st<u8>(kRecordReady, 1);
  }
  f.call<sub_0004BEC0>(1.0f, 0u);
  st<u8>(kSpecularCurrent, 0);
  stf(kDotBrightness, 1.0f);
  u32 colour_op = ld<u8>(v0 + 11812) ? 5 : 4;
  st<u32>(kDefaultColourOp, colour_op);
  st<u32>(kDefaultAlphaOp, 4);
}

// Scene start of the effect system: effect globals, statistics cleared, the four colour objects.
GX_FN(00046B50, 0) {
  f.call<sub_00040DC0>();
  f.call<sub_0004CBD0>();
  for (u32 i = 0; i < ld<u32>(kStatsCount); i++) {
    fill(ld<u32>(kStatsPrevious) + 120 * i, 0, 120);
    fill(ld<u32>(kStatsCurrent) + 120 * i, 0, 120);
  }
  if (!(ld<u32>(kColoursWritten) & 1)) {
    st<u32>(kColoursWritten, ld<u32>(kColoursWritten) | 1);
    const float c[12] = {1, 1, 1, 0, 1, 0, 0.5f, 0.5f, 0, 1, 0, 0};
    for (u32 i = 0; i < 12; i++) stf(kColours + 4 * i, c[i]);
  }
  for (u32 k = 0; k < 4; k++) {
    va obj = f.thiscall<sub_00032C60>(view());
    st<u32>(kColourObjects + 4 * k, obj);
    f.vcall(obj, 4, kColours + 12 * k);
    f.vcall(ld<u32>(kColourObjects + 4 * k), 16);
  }
}

// ---- the dispatcher ------------------------------------------------------------------------------------

// One pass of a material (pass, pass flags, stage entry, light-map holder): EAX the geometry record
// to draw, or 0.
GX_FN(0004D000, 16) {
  va m = f.self(), entry = f.arg(2), holder = f.arg(3);
  u32 pass = f.arg(0), pflags = f.arg(1);
  u32 mflags = ld<u32>(m + mFlags);
  u8 light_map = (holder || (mflags & 2)) ? 1 : 0;
  bool alpha_only = pflags & 0x2000000;
  va geometry = ld<u32>(entry + eGeometry);
  f.thiscall<sub_0004BD80>(m, pass, static_cast<u32>(light_map));
  mflags = ld<u32>(m + mFlags);
  if (pass == 0) {
    set_rs(f, kLighting, stage_unlit() ? 0u : 1u);
    set_rs(f, kColourVertex, ld<u8>(kNodeFlag));
    set_tss(f, 0, tAlphaArg1, 2);
    if (alpha_only) {
      set_tss(f, 0, tAlphaOp, 2);
    } else {
      set_tss(f, 0, tAlphaArg2, 1);
      set_tss(f, 0, tAlphaOp, 4);
    }
  }
  u8 draw = 1;
  set_tss(f, 0, tAddressU, 1);
  set_tss(f, 0, tAddressV, 1);
  if ((pflags & 0xA00) && !alpha_only) {
    set_rs(f, kAlphaBlend, 1);
    if ((pflags | mflags) & 0x200) {
      set_rs(f, kSrcBlend, 1);
      set_rs(f, kDstBlend, 1);
    } else {
      set_rs(f, kSrcBlend, 0x302);
      set_rs(f, kDstBlend, 0x303);
    }
  } else {
    set_rs(f, kAlphaBlend, pass ? 1u : 0u);
    if (pass) {
      set_rs(f, kSrcBlend, 1);
      set_rs(f, kDstBlend, 1);
    }
  }
  set_rs(f, kAlphaTest, ((mflags & 0x400) && !(pflags & 0x4000)) ? 1u : 0u);
  if (ld<u8>(kSpecularAllowed) && (mflags & 0x10000)) {
    st<u8>(kSpecularCurrent, 1);
    f.thiscall<sub_0004BE00>(m);
  } else if (ld<u8>(kSpecularCurrent)) {
    st<u8>(kSpecularCurrent, 0);
    f.call<sub_0004BEC0>(1.0f, 0u);
  }
  // The last texture-coordinate set of the geometry record.
  auto c = [&] { return ((ld<u32>(geometry + 16) >> 8) & 7) - 1; };
  bool addressing = false;
  if (alpha_only) {
    bind(f, 0, base_texture(m));
    set_tss(f, 0, tTexCoordIndex, 0);
    set_tss(f, 0, tTransformFlags, 0);
    set_tss(f, 1, tColourOp, 1);
    addressing = true;
  } else if (!light_map || (mflags & 4)) {
    for (u32 s = 1; s <= 3; s++) unbind(f, s);
    if (mflags & 0x10) {
      draw = static_cast<u8>(f.thiscall<sub_0004C340>(m, pass, entry));
    } else if (mflags & 4) {
      draw = static_cast<u8>(f.thiscall<sub_0004C690>(m, pass, holder, c(), entry));
    } else if (mflags & 8) {
      f.thiscall<sub_0004CDA0>(m);
    } else if (pass == 0) {
      if (ld<u8>(kNodeFlag)) set_tss(f, 0, tColourOp, 5);
      else f.call<sub_0004B6A0>(0u);
      va v0 = view();
      f.thiscall<sub_0002D130>(v0, 0u, 28u, 0u);
      f.thiscall<sub_0002D0B0>(v0, 0u, f.thiscall<sub_00038EE0>(m));
      f.thiscall<sub_0002D130>(v0, 1u, 12u, 1u);
      f.thiscall<sub_0002D130>(v0, 0u, 21u, 0u);
      addressing = true;
    }
  } else if (ld<u8>(kTwoPassLightMaps)) {
    if (pass <= 1) f.thiscall<sub_0004BFE0>(m, pass, holder, c());
  } else if (pass == 0) {
    draw = static_cast<u8>(f.thiscall<sub_0004C110>(m, holder, c()));
  }
  if (addressing) f.stdcall<sub_0004B360>(0u, entry, 0u);
  st<u32>(kPrevEffect, mflags | (light_map ? 2u : 0u));
  f.ret(draw ? geometry : 0u);
}

// ---- the drivers -----------------------------------------------------------------------------------------

// All passes of the material for a stage entry (entry, unused), counted in the statistics.
GX_FN(0004D630, 8) {
  va m = f.self(), entry = f.arg(0);
  u32 n = pass_count(m);
  count_primitives(entry, n);
  f.thiscall<sub_00033220>(view(), ld<u32>(entry + eGeometry));
  if (n == 0) return;
  if (n >= 2 && ld<u32>(kSkipMultiPass)) return;
  for (u32 pass = 0; pass < n; pass++) draw_pass(f, m, pass, 0, entry);
}

// The first pass only (entry, two unused words).
GX_FN(0004D6E0, 12) {
  va m = f.self(), entry = f.arg(0);
  f.thiscall<sub_00033220>(view(), ld<u32>(entry + eGeometry));
  draw_pass(f, m, 0, 0, entry);
}

// The passes for a model (entry, model, two unused words), in its additive, fade or depth-first mode.
GX_FN(0004D730, 16) {
  va m = f.self(), entry = f.arg(0), obj = f.arg(1);
  u32 n = pass_count(m);
  u32 limit = ld<u32>(kPassLimit) < n ? ld<u32>(kPassLimit) : n;
  count_primitives(entry, limit);
  va v0 = view();
  f.thiscall<sub_00033220>(v0, ld<u32>(entry + eGeometry));
  u32 oflags = ld<u32>(obj + 184);
  u32 pflags;
  if (oflags & 0x8000) {
    f.thiscall<sub_0002FB20>(v0, 6u);
    pflags = 0x200;
  } else if (oflags & 0x4000) {
    f.call<sub_0004BEC0>(ld<u32>(obj + 276), 0u);
    pflags = 0x4800;
    double scaled = x87::mul(ldf(obj + 276), ldf(kOpacityScale));
    u32 i = static_cast<u32>(rc::trunc_x87(f, scaled));
    set_rs(f, kTextureFactor, (i << 24) | 0xFFFFFF);
    set_tss(f, 0, tAlphaArg2, 3);
    set_tss(f, 0, tAlphaOp, 3);
  } else {
    pflags = 0x800;
  }
  bool depth_first = ld<u32>(obj + 532) != 0;
  if (depth_first) {
    pflags = (pflags & ~0x4000u) | 0x2000000;
    limit = 1;
    f.thiscall<sub_00030800>(v0, 0u);
    f.thiscall<sub_0002FED0>(v0, 224u);
  }
  for (u32 pass = 0; pass < limit; pass++) draw_pass(f, m, pass, pflags, entry);
  if (ld<u32>(obj + 532)) {
    f.thiscall<sub_00030800>(view(), 1u);
    f.thiscall<sub_0002FED0>(view(), 96u);
  }
  oflags = ld<u32>(obj + 184);
  if (oflags & 0x8000) f.thiscall<sub_0002FB20>(view(), 0u);
  if (oflags & 0x4000) {
    f.call<sub_0004BEC0>(1.0f, 0u);
    set_rs(f, kTextureFactor, 0xFFFFFFFF);
    set_tss(f, 0, tAlphaArg2, 1);
    set_tss(f, 0, tAlphaOp, ld<u32>(kDefaultAlphaOp));
  }
}
