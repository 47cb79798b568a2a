// The effect material class (pass counts from its definition) and the construction of the
// EffectRenderer with its 32 projection batches.
#include <cstdio>

#include "game/effects/effects.h"

using namespace gx;
using namespace fx;

GX_DECL(00040140);  // registered-type base constructor
GX_DECL(000401C0);  // registered-type base destructor
GX_DECL(00040790);  // registered-type base initialise (four words)
GX_DECL(00040420);  // registered-type base method
GX_DECL(0013E9F8);  // console runtime: float to integer, truncating, of the x87 top
GX_DECL(00011000);  // console runtime: array construction (address, size, count, constructor)
GX_DECL(0004F0E0);  // RenderTexture constructor
GX_DECL(0004B040);

namespace {
constexpr va kMaterialVtable = 0x2CD0F0, kLevelScale = 0x2CA1D8, kVectorCtor = 0x1ACF0;
constexpr u32 kBatches = 32, kBatchSize = 9472, kBatchesAt = 320, kBatchCount = 0x4A1C4;
constexpr u32 kTextures[3] = {0x4A1C8, 0x4A210, 0x4A258};
constexpr u32 mOpacity = 125;

// Every row of a Matrix4 as (0, 0, 0, 1).
void unit_rows(va m, u32 rows) {
  for (u32 r = 0; r < rows; r++) {
    stf(m + 16 * r, 0.0f);
    stf(m + 16 * r + 4, 0.0f);
    stf(m + 16 * r + 8, 0.0f);
    stf(m + 16 * r + 12, 1.0f);
  }
}
}  // namespace

GX_FN(0004B260, 0) {
  va m = f.self();
  f.thiscall<sub_00040140>(m);
  st<u32>(m, kMaterialVtable);
  f.ret(m);
}

GX_FN(0004B280, 0) {
  st<u32>(f.self(), kMaterialVtable);
  f.jump<sub_000401C0>();
}

// Initialise from a definition (a1..a4, a4 the definition record).
GX_FN(0004B290, 16) {
  va m = f.self(), def = f.arg(3);
  f.thiscall<sub_00040790>(m, f.arg(0), f.arg(1), f.arg(2), def);
  u32 flags = ld<u32>(m + mFlags);
  st<u32>(m + mPasses, (flags & 0x10) ? 2 : 1);
  if (flags & 8) {
    double c = ldf(kLevelScale);
    x87::push(x87::sub(c, x87::mul(c, ldf(def + 64))));
    st<u8>(m + mOpacity, static_cast<u8>(f.call<sub_0013E9F8>()));
  }
  u32 extra = (ld<u8>(kTwoPassLightMaps) || (flags & 4)) ? 1 : 0;
  st<u32>(m + mPassesLit, ld<u32>(m + mPasses) + extra);
}

GX_FN(0004B9B0, 0) {
  va m = f.self();
  f.thiscall<sub_00040420>(m);
  st<u32>(m + mPasses, 1);
  st<u32>(m + mPassesLit, 1);
  f.ret(1);
}

// EffectRenderer constructor.
GX_FN(0004B190, 0) {
  va e = f.self();
  unit_rows(e, 4);
  for (u32 i = 0; i < kBatches; i++) f.thiscall<sub_0004B040>(e + kBatchesAt + kBatchSize * i);
  for (u32 off : kTextures) f.thiscall<sub_0004F0E0>(e + off);
  st<u32>(e + kBatchCount, 0);
  f.ret(e);
}

// ProjectionBatch constructor.
GX_FN(0004B040, 0) {
  va b = f.self();
  for (u32 i = 0; i < 128; i++) f.stdcall<sub_00011000>(b + 4 + 72 * i, 16u, 4u, kVectorCtor);
  unit_rows(b + 9216, 4);
  unit_rows(b + 9280, 4);
  unit_rows(b + 9344, 4);
  unit_rows(b + 9408, 1);
  unit_rows(b + 9424, 1);
  f.ret(b);
}

// ---- render textures ------------------------------------------------------------------------------------

GX_DECL(0004F530);  // RenderTexture: create (width, height, flags, format, depth byte)

namespace {
constexpr u32 kRampDrawn = 0x4A2A4, kTextureFormat = 9;
bool g_texture_failure_reported = false;
}  // namespace

// Create the three textures with the screen: EAX 1. A creation that fails is reported once.
GX_FN(00049590, 0) {
  va e = f.self();
  const u32 sizes[3][2] = {{256, 256}, {32, 32}, {16, 32}};
  bool failed = false;
  for (u32 i = 0; i < 3; i++) {
    u32 ok = f.thiscall<sub_0004F530>(e + kTextures[i], sizes[i][0], sizes[i][1], 0u, kTextureFormat, 0u);
    if (!(ok & 0xFF)) failed = true;
  }
  if (failed && !g_texture_failure_reported) {
    g_texture_failure_reported = true;
    std::fprintf(stderr, "effects: a shadow render texture could not be created; projected shadows are off\n");
  }
  st<u8>(e + kRampDrawn, 0);
  f.ret(1);
}

// Release them with the screen: virtual slot 0 of each, the last call ending the routine.
GX_FN(000495F0, 0) {
  va e = f.self();
  f.vcall(e + kTextures[0], 0);
  f.vcall(e + kTextures[1], 0);
  f.r.ecx = e + kTextures[2];
  f.jump(ld<u32>(ld<u32>(e + kTextures[2])));
}

// ---- view axis and effect objects -------------------------------------------------------------------------

GX_DECL(001AD2D0);  // empty routine
GX_DECL(00040440);  // registered-type tear-down of the effect holders

namespace {
constexpr va kAxis = 0x2FA880, kAxisCopy = 0x31392C;
constexpr va kColourObjects[4] = {0x312AF0, 0x312AEC, 0x312AE8, 0x312AE4};
}  // namespace

// Capture the view's depth axis (matrix): cdecl.
GX_FN(00047040, 0) {
  va m = f.arg(0);
  const u32 offs[4] = {8, 24, 40, 44};
  for (u32 i = 0; i < 4; i++) st<u32>(kAxis + 4 * i, ld<u32>(m + offs[i]));
  for (u32 i = 0; i < 3; i++) st<u32>(kAxisCopy + 4 * i, ld<u32>(m + offs[i]));
}

// Tear down the scene's colour objects, then the effect holders.
GX_FN(00046C70, 0) {
  for (va w : kColourObjects)
    if (va o = ld<u32>(w)) f.vcall(o, 0, 1u);
  f.call<sub_001AD2D0>();
  f.jump<sub_00040440>();
}

// ---- fade ramp and filter step -----------------------------------------------------------------------------

GX_DECL(0002F240);  // ViewObject: push the device state
GX_DECL(00033E80);  // ViewObject: pop the device state
GX_DECL(00030720);  // ViewObject: depth test and writes (enable, mode)
GX_DECL(0002F3F0);  // ViewObject: world transform
GX_DECL(0002F420);  // ViewObject: view transform
GX_DECL(0002F520);  // ViewObject: projection transform (matrix, flag)
GX_DECL(0002DA40);  // ViewObject: render target back to the screen
GX_DECL(0001AD10);  // Matrix4: identity
GX_DECL(002797D5);  // D3DX: orthographic off-centre left-handed projection
GX_DECL(00267720);  // SetRenderTarget (colour, depth)
GX_DECL(00267090);  // vertex format
GX_DECL(00269A80);  // two-float vertex attribute (register, a, b)
GX_DECL(00269AC0);  // four-float vertex attribute (register, a, b, c, d)
GX_DECL(00269B20);  // Begin (primitive)
GX_DECL(00269B60);  // End

namespace {
constexpr va kModeWord = 0x2FA890, kFadeLength = 0x2FA94C, kUnit = 0x2C87D4;
constexpr u32 kFilteredSurface = 0x4A240, kRampSurface = 0x4A288;
constexpr u32 tMagFilter = 3, tMinFilter = 4;
constexpr u32 kColour = 3, kPosition = 0xFFFFFFFFu, kTexCoord = 9;

void vertex4(Fn& f, u32 reg, float a, float b, float c, float d) { f.stdcall<sub_00269AC0>(reg, a, b, c, d); }

// The filter strip: four screen-space vertices over the 32 x 32 target.
void filter_strip(Fn& f) {
  const float uv[4][2] = {{0, 1}, {1, 1}, {0, 0}, {1, 0}};
  const float xy[4][2] = {{-0.5f, 31.5f}, {31.5f, 31.5f}, {-0.5f, -0.5f}, {31.5f, -0.5f}};
  f.stdcall<sub_00269B20>(6u);
  for (u32 i = 0; i < 4; i++) {
    vertex4(f, kColour, 1, 1, 1, 1);
    f.stdcall<sub_00269A80>(kTexCoord, uv[i][0], uv[i][1]);
    vertex4(f, kPosition, xy[i][0], xy[i][1], 0, 1);
  }
  f.stdcall<sub_00269B60>();
}
}  // namespace

// Draw the fade ramp into its texture once.
GX_FN(00049A70, 0) {
  va e = f.self();
  if (ld<u8>(e + kRampDrawn)) return;
  va v = view();
  f.thiscall<sub_0002F240>(v);
  set_rs(f, kLighting, 0);
  set_rs(f, kSrcBlend, 1);
  set_rs(f, kDstBlend, 0);
  f.thiscall<sub_00030720>(v, 0u, 2u);
  set_tss(f, 0, tColourArg1, 2);
  set_tss(f, 0, tColourArg2, 1);
  set_tss(f, 0, tColourOp, 3);
  set_tss(f, 0, tAddressU, 3);
  set_tss(f, 0, tAddressV, 3);
  set_tss(f, 1, tColourOp, 1);
  for (u32 s = 1; s < 4; s++) unbind(f, s);
  f.stdcall<sub_00267720>(ld<u32>(e + kRampSurface), 0u);
  va m = f.local(64), proj = f.local(64);
  f.thiscall<sub_0001AD10>(m);
  f.thiscall<sub_0002F3F0>(v, m);
  f.thiscall<sub_0002F420>(v, m);
  f.stdcall<sub_002797D5>(proj, 0.0f, 1.0f, 0.0f, 1.0f, 0.0f, 1.0f);
  f.thiscall<sub_0002F520>(v, proj, 1u);
  f.stdcall<sub_00267090>(0x42u);
  float far = ld<u32>(kModeWord) ? 0.0f : 1.0f;
  float mid = static_cast<float>(x87::sub(ldf(kUnit), ldf(kFadeLength)));
  const float colour[6] = {far, far, 1, 1, 1, 1}, alpha[6] = {0, 0, 1, 1, 1, 1};
  const float pos[6][2] = {{0, 1}, {1, 1}, {0, mid}, {1, mid}, {0, 0}, {1, 0}};
  f.stdcall<sub_00269B20>(6u);
  for (u32 i = 0; i < 6; i++) {
    vertex4(f, kColour, colour[i], colour[i], colour[i], alpha[i]);
    vertex4(f, kPosition, pos[i][0], pos[i][1], 0, 1);
  }
  f.stdcall<sub_00269B60>();
  f.stdcall<sub_00269B20>(4u);
  for (float x : {0.0f, 1.0f}) {
    vertex4(f, kColour, 0, 0, 0, 0);
    vertex4(f, kPosition, x, 0.03125f, 0, 1);
  }
  f.stdcall<sub_00269B60>();
  f.thiscall<sub_0002DA40>(v);
  f.thiscall<sub_00033E80>(v);
  st<u8>(e + kRampDrawn, 1);
}

// Filter the caster picture into the 32 x 32 texture, then filter that again in place.
GX_FN(00049F70, 0) {
  va e = f.self();
  f.stdcall<sub_00267720>(ld<u32>(e + kFilteredSurface), 0u);
  bool mode1 = ld<u32>(kModeWord) == 1;
  if (mode1) set_rs(f, kAlphaTest, 0);
  set_tss(f, 0, tColourArg1, 2);
  set_tss(f, 0, tColourOp, 4);
  set_tss(f, 0, tAlphaArg1, 2);
  set_tss(f, 0, tMagFilter, 5);
  set_tss(f, 0, tMinFilter, 5);
  set_tss(f, 0, tTexCoordIndex, 0);
  bind(f, 0, e + kTextures[0]);
  f.stdcall<sub_00267090>(0x144u);
  filter_strip(f);
  bind(f, 0, e + kTextures[1]);
  filter_strip(f);
  if (mode1) set_rs(f, kAlphaTest, 1);
  set_tss(f, 0, tMagFilter, 2);
  set_tss(f, 0, tMinFilter, 2);
  set_tss(f, 0, tColourOp, 2);
  set_tss(f, 0, tTexCoordIndex, 0x20000);
}

// ---- the projection pass ------------------------------------------------------------------------------------

GX_DECL(0002D200);  // ViewObject: cached render state (state, value)
GX_DECL(0002D130);  // ViewObject: cached texture-stage state (stage, type, value)
GX_DECL(00030800);  // ViewObject: colour write mask
GX_DECL(0002F820);  // ViewObject: copy out the world matrix
GX_DECL(0002F860);  // ViewObject: copy out the view matrix
GX_DECL(0002F840);  // ViewObject: copy out the projection matrix
GX_DECL(0002F600);  // ViewObject: texture-stage transform (matrix, stage)
GX_DECL(0002CF40);  // Matrix4: invert in place
GX_DECL(0001ADC0);  // Matrix4 product (out, right)
GX_DECL(00269050);  // Clear (count, rects, flags, colour, z, stencil)
GX_DECL(0002A5A0);  // world drawing section: open (kind): cdecl
GX_DECL(0002A630);  // world drawing section: close (kind): cdecl
GX_DECL(0002C950);  // Model: world drawing pass (pass)
GX_DECL(00043C00);  // SceneNode: draw (matrix)
GX_DECL(0004FBF0);  // RenderTexture destructor
GX_DECL(00049A70);
GX_DECL(00049F70);

namespace {
constexpr va kSkipPass = 0x313A6C, kRedrawRamp = 0x2FA894;
constexpr u32 kCasterSurfaceAt = 0x4A1F8, kFilteredSurfaceAt = 0x4A240, kRampSurfaceAt = 0x4A288;
constexpr u32 kViewFlags = 220;

void tss(Fn& f, u32 s, u32 t, u32 v) { f.thiscall<sub_0002D130>(view(), s, t, v); }
va identity(Fn& f) {
  va m = f.local(64);
  f.thiscall<sub_0001AD10>(m);
  return m;
}
void view_flags(u32 clear, u32 set) {
  va v = view();
  st<u32>(v + kViewFlags, (ld<u32>(v + kViewFlags) & ~clear) | set);
}
}  // namespace

// The frame's projection pass: every batch's caster into its picture, then its receivers again with
// the picture and the fade ramp projected onto them. Without the textures' surfaces the pass only
// drops the batches.
GX_FN(0004A3C0, 0) {
  va e = f.self();
  if (ld<u32>(kSkipPass) || !ld<u32>(e + kCasterSurfaceAt) || !ld<u32>(e + kRampSurfaceAt) ||
      (!ld<u32>(kModeWord) && !ld<u32>(e + kFilteredSurfaceAt))) {
    st<u32>(e + kBatchCount, 0);
    return;
  }
  if (ld<u32>(kRedrawRamp)) st<u8>(e + kRampDrawn, 0);
  f.thiscall<sub_00049A70>(e);
  va v = view();
  f.thiscall<sub_0002F240>(v);
  set_rs(f, kLighting, 0);
  bool mode = ld<u32>(kModeWord) != 0;
  set_rs(f, kSrcBlend, mode ? 0x302 : 0);
  set_rs(f, kDstBlend, mode ? 0x303 : 0x301);
  set_rs(f, kAlphaTest, mode ? 1 : 0);
  set_rs(f, kDepthBias, 1);
  set_rs(f, kAlphaRef, 0);
  set_rs(f, kAlphaFunc, 0x204);
  set_rs(f, kZEnable, 1);
  set_rs(f, kZWrite, 0);
  set_rs(f, kCull, 0);
  set_tss(f, 0, tTexCoordIndex, 0x20000);
  set_tss(f, 0, tTransformFlags, 2);
  set_tss(f, 0, tColourArg1, 2);
  set_tss(f, 0, tColourArg2, 1);
  set_tss(f, 0, tAlphaArg1, 2);
  set_tss(f, 0, tAlphaArg2, 1);
  set_tss(f, 0, tColourOp, 2);
  set_tss(f, 0, tAlphaOp, 2);
  set_tss(f, 0, tAddressU, 3);
  tss(f, 0, 1, 3);
  set_tss(f, 1, tTexCoordIndex, 0x20000);
  const u32 stage1[8][2] = {{21, 2}, {14, 2}, {15, 1}, {18, 2}, {19, 1}, {12, 3}, {0, 3}, {1, 3}};
  for (auto& p : stage1) tss(f, 1, p[0], p[1]);
  if (mode) {
    tss(f, 1, 16, 4);
  } else {
    tss(f, 1, 16, 2);
    for (u32 s = 2; s < 4; s++) {
      set_tss(f, s, tTexCoordIndex, 0x20000);
      const u32 rest[9][2] = {{21, 2}, {14, 2}, {15, 1}, {18, 2}, {19, 1}, {12, s == 2 ? 13u : 4u}, {16, 2}, {0, 3}, {1, 3}};
      for (auto& p : rest) tss(f, s, p[0], p[1]);
    }
  }
  bind(f, 1, e + kTextures[2]);
  unbind(f, 2);
  if (mode) unbind(f, 3);
  else bind(f, 3, e + kTextures[2]);
  view_flags(1, 2);
  identity(f);
  identity(f);
  va vinv = identity(f);
  f.thiscall<sub_0002F860>(v, vinv);
  f.thiscall<sub_0002CF40>(vinv);
  for (u32 i = 0; i < ld<u32>(e + kBatchCount); i++) {
    va b = e + kBatchesAt + kBatchSize * i;
    f.thiscall<sub_0002D200>(v, kAlphaBlend, 0u);
    f.thiscall<sub_00030800>(v, 3u);
    set_rs(f, kTextureFactor, mode ? 0x80000000u : 0xFF808080u);
    tss(f, 0, 14, 3);
    tss(f, 0, 18, 3);
    tss(f, 1, 12, 1);
    identity(f);
    va w = identity(f), vm = identity(f), p = identity(f);
    f.thiscall<sub_0002F820>(v, w);
    f.thiscall<sub_0002F860>(v, vm);
    f.thiscall<sub_0002F840>(v, p);
    f.stdcall<sub_00267720>(ld<u32>(e + kCasterSurfaceAt), 0u);
    f.stdcall<sub_00269050>(0u, 0u, 0xF0u, 0u, 0.0f, 0u);
    f.thiscall<sub_0002F420>(v, b + 9216);
    va o = f.local(64);
    f.stdcall<sub_002797D5>(o, 0.0f, 1.0f, 1.0f, 0.0f, 0.0f, 1.0f);
    f.thiscall<sub_0002F520>(v, o, 1u);
    view_flags(0, 1);
    va caster = ld<u32>(b + 9440);
    st<u32>(caster + 184, ld<u32>(caster + 184) | 0x80);
    f.call<sub_0002A5A0>(1u);
    f.thiscall<sub_0002C950>(caster, 5u);
    f.call<sub_0002A630>(1u);
    view_flags(1, 2);
    if (!mode) f.thiscall<sub_00049F70>(e);
    f.thiscall<sub_0002DA40>(v);
    f.thiscall<sub_0002F3F0>(v, w);
    f.thiscall<sub_0002F420>(v, vm);
    f.thiscall<sub_0002F520>(v, p, 1u);
    f.thiscall<sub_00030800>(v, 1u);
    f.thiscall<sub_0002D200>(v, kAlphaBlend, 1u);
    tss(f, 0, 14, 2);
    tss(f, 0, 18, 2);
    tss(f, 1, 12, 3);
    if (mode) {
      bind(f, 0, e + kTextures[0]);
    } else {
      bind(f, 0, e + kTextures[1]);
      bind(f, 2, e + kTextures[0]);
    }
    va s0 = identity(f), s1 = identity(f);
    f.thiscall<sub_0001ADC0>(vinv, s0, b + 9280);
    f.thiscall<sub_0001ADC0>(vinv, s1, b + 9344);
    f.thiscall<sub_0002F600>(v, s0, 0u);
    f.thiscall<sub_0002F600>(v, s1, 1u);
    f.thiscall<sub_0002F600>(v, s0, 2u);
    f.thiscall<sub_0002F600>(v, s1, 3u);
    for (u32 k = 0; k < ld<u32>(b + 9444); k++) {
      va rec = b + 72 * k, node = ld<u32>(rec);
      st<u32>(node + 88, ld<u32>(node + 88) & ~0x1000u);
      f.thiscall<sub_00043C00>(node, rec + 4);
    }
  }
  st<u32>(e + kBatchCount, 0);
  view_flags(2, 0);
  f.thiscall<sub_00033E80>(v);
  st<u32>(kRedrawRamp, 0);
}

// Destructor: the ramp, filtered and caster textures.
GX_FN(000489D0, 0) {
  va e = f.self();
  for (u32 i = 3; i-- > 0;) f.thiscall<sub_0004FBF0>(e + kTextures[i]);
}
