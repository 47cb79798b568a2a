// Effect passes and render passes: the globals they share and the state sets they make through the
// view object's caches (compare with the cached word, then issue only a change).
#pragma once
#include "game/renderer_core/renderer_core.h"

GX_DECL(00265720);  // texture-coordinate index (stage, value)
GX_DECL(00268400);  // SetTexture (stage, texture)
GX_DECL(0002D0B0);  // ViewObject: texture binding through the cache (stage, texture object)

namespace fx {
using namespace gx;

// Effect globals.
constexpr va kPrevEffect = 0x311884, kTwoPassLightMaps = 0x311888, kLightSetOfStage = 0x31188C;
constexpr va kNodeFlag = 0x311890, kLightMapHolder = 0x3118A0, kNoBaseTextures = 0x3118A4;
constexpr va kSpecularAllowed = 0x2FA768, kSpecularCurrent = 0x35DDE1;
constexpr va kDefaultColourOp = 0x35DD74, kDefaultAlphaOp = 0x35DDDC;
constexpr va kIdentity = 0x3771A8;
constexpr va kMaterialRecord = 0x35DD98;
constexpr va kDotBrightness = 0x2FA950;
// Drawing statistics.
constexpr va kStatsCurrent = 0x313908, kStatsPrevious = 0x31390C, kStatsCount = 0x313910;
constexpr va kStatsCategory = 0x313914, kStatsElements = 0x313918;

// Material fields.
constexpr u32 mBase = 8, mLightMap = 12, mDotTex = 16, mThird = 20, mMask = 24, mEnv = 28, mFlags = 32;
constexpr u32 mSpecular = 36, mPower = 52, mPasses = 132, mPassesLit = 136, mAssignment = 128;
// Stage entry fields.
constexpr u32 eDotSet = 22, eThirdSet = 23, eMaskSet = 24, ePrims = 26, eAddress = 28, eGeometry = 36;

// Render states and stage types by their console numbers.
enum : u32 {
  kAlphaFunc = 58, kAlphaBlend = 59, kAlphaTest = 60, kAlphaRef = 61, kSrcBlend = 62, kDstBlend = 63,
  kZWrite = 64, kDepthClip = 82, kLighting = 102, kSpecularEnable = 103, kColourVertex = 105,
  kZEnable = 143, kCull = 147, kTextureFactor = 148, kDepthBias = 149,
};
enum : u32 {
  tAddressU = 0, tAddressV = 1, tColourOp = 12, tColourArg1 = 14, tColourArg2 = 15, tAlphaOp = 16,
  tAlphaArg1 = 18, tAlphaArg2 = 19, tTransformFlags = 21, tTexCoordIndex = 28,
};

inline va view() { return ld<u32>(rc::kViewPtr); }

// Render state n set inline through the view's cache, issued as the console numbering says.
void set_rs(Fn& f, u32 n, u32 v);
// Texture-stage state (stage, type) set inline through the view's cache.
void set_tss(Fn& f, u32 s, u32 t, u32 v);
// Unbinds a stage's texture when the cache holds one.
void unbind(Fn& f, u32 s);
// Binds a texture object through the view's cached binder.
inline void bind(Fn& f, u32 s, va tex) { f.thiscall<sub_0002D0B0>(view(), s, tex); }
// The base texture of a material, 0 while base textures are off.
inline va base_texture(va m) { return ld<u8>(kNoBaseTextures) ? 0u : ld<u32>(m + mBase); }
inline bool stage_unlit() { return ld<u8>(ld<u32>(kLightSetOfStage) + 6) & 1; }

}  // namespace fx
