// The renderer's view object: field offsets, the console Direct3D 8 state it writes directly, and
// the compare-then-write helpers every cached setter of the renderer is built from.
#pragma once
#include "guest/gx.h"

GX_DECL(00264EB0);  // SetRenderState_Simple: register call (ECX method word, EDX value)
GX_DECL(0013E9F8);  // console runtime: float-to-integer truncation of the x87 top

namespace rc {
using namespace gx;

// ---- the view object --------------------------------------------------------------------------
constexpr va kViewPtr = 0x30F948;  // the one ViewObject
constexpr u32 kViewSize = 0x3080;

constexpr u32 kWidth = 8, kHeight = 12, kPrimCount = 16;
constexpr u32 kWireframe = 88, kCulling = 89, kFogFlag = 90, kFogStart = 92;
constexpr u32 kTeardownCallback = 148, kMipChoice = 152, kMagChoice = 156, kPreset = 160;
constexpr u32 kShadowMode = 0xB4, kQuadZ = 0xC4, kCamera = 0xCC;
constexpr u32 kShotRequest = 0xD4, kShotName = 0xD8, kLightingOff = 220;
constexpr u32 kViewProj = 0xE8, kViewportMatrix = 0x128, kCamProj = 0x168, kCamView = 0x1A8;

// Record 0 and the saved records.
constexpr u32 kRec0 = 592, kRecSize = 2224, kSavedRecords = 4;
constexpr u32 kDepth = 0x2DC0, kBatchFlag = 0x2DC4;
constexpr u32 kD3D = 0x2DC8, kDevice = 0x2DCC, kPresentCopy = 0x2DD0, kScreen = 0x2E14;
constexpr u32 kScreenCount = 0x2E18, kInFrame = 0x2E1C, kStage0Mod2x = 0x2E1D, kPixelShaders = 0x2E1E;
constexpr u32 kRing = 0x2E20, kCapTexOp = 0x2E24, kCapStreams = 0x2E25, kCapPs = 0x2E28, kCapClip = 0x2E2C;
constexpr u32 kDebugTexture = 0x2E38, kShadowSaved = 0x2FD8, kShadowQuad = 0x3014;
constexpr u32 kScreenCopy = 0x3018, kVertexShader = 0x3064, kOverlayColour = 0x3068, kSixtyHz = 0x3078;

// RenderStateRecord offsets.
constexpr u32 rTransform(u32 t) { return 64 * t; }
constexpr u32 rVS = 640, rFlagWord = 644;
constexpr u32 rTex(u32 s) { return 648 + 4 * s; }
constexpr u32 rTss(u32 s, u32 t) { return 664 + 128 * s + 4 * t; }
constexpr u32 rRs(u32 n) { return 1176 + 4 * n; }
constexpr u32 rLightOn(u32 i) { return 1840 + i; }
constexpr u32 rViewport = 1844, rLightSet = 1868;
constexpr u32 rPal(u32 s) { return 2196 + 4 * s; }

// The same fields of record 0 as offsets into the view object.
constexpr u32 vRs(u32 n) { return kRec0 + rRs(n); }
constexpr u32 vTss(u32 s, u32 t) { return kRec0 + rTss(s, t); }
constexpr u32 vTex(u32 s) { return kRec0 + rTex(s); }
constexpr u32 vPal(u32 s) { return kRec0 + rPal(s); }
constexpr u32 vVS = kRec0 + rVS;
constexpr u32 vViewport = kRec0 + rViewport;
constexpr u32 vLightOn(u32 i) { return kRec0 + rLightOn(i); }
constexpr u32 vLightSet = kRec0 + rLightSet;
constexpr u32 vTransform(u32 t) { return kRec0 + rTransform(t); }

// ScreenRecord.
constexpr u32 sStencil = 0, sColour = 4, sDepth = 8, sHeader = 12, sWidth = 32, sHeight = 36, sAspect = 52;

// LightSet.
constexpr va kLightSetVtable = 0x2CBA28, kLightSetBaseVtable = 0x2CA7F8;
constexpr u32 lPoints = 4, lDirs = 5, lFlags = 6, lAmbient = 8, lLights = 12, lMaterial = 324;
constexpr u32 kLightSize = 104, kLightSetSize = 328;

// ---- console Direct3D 8 state in guest memory ---------------------------------------------------
constexpr va kRsBlock = 0x275D50, kTssBlock = 0x275B50, kDirty = 0x275B48, kIndexData = 0x275B44;
constexpr va rsBlock(u32 n) { return kRsBlock + 4 * n; }
constexpr va tssBlock(u32 s, u32 t) { return kTssBlock + 128 * s + 4 * t; }
constexpr va kSimpleMethods = 0x2C7AD8, kDeferredMasks = 0x2C78B8, kTssMasks = 0x2C79D0;

// ---- image constants shared by several files ----------------------------------------------------
constexpr va kFullScreen = 0x2C8738;     // whole-screen marker
constexpr va kUnitsToPxX = 0x2CA5B4, kUnitsToPxY = 0x2CA5B0;
constexpr va kPxToUnitsX = 0x2CA814, kPxToUnitsY = 0x2CA810;
constexpr va kTwoTo32 = 0x2C87A0;        // added when an unsigned word reads negative
constexpr va kHalf = 0x2C87F8;           // pixel-centre offset and scale
constexpr va kScreenVertexShader = 0x2FA6A4;
constexpr va kLetterbox = 0x30F944, kShotSwitch = 0x35FEA4;


// Complex render states 136..165: their one-argument setters, in state order.
extern const fn_t kComplexSetters[30];

// ---- helpers --------------------------------------------------------------------------------------

inline u32 rs(va view, u32 n) { return ld<u32>(view + vRs(n)); }
inline u32 tss(va view, u32 s, u32 t) { return ld<u32>(view + vTss(s, t)); }

// SetRenderState_Simple: a register call that pops only its return address.
inline void send_method(Fn& f, u32 method, u32 value) {
  f.r.ecx = method;
  f.r.edx = value;
  push(f.addr);
  sub_00264EB0();
}

// One simple render state with a fixed method word: nothing when record 0 already holds it.
inline void simple_rs(Fn& f, va view, u32 n, u32 method, u32 v) {
  if (rs(view, n) == v) return;
  st<u32>(view + vRs(n), v);
  send_method(f, method, v);
  st<u32>(rsBlock(n), v);
}

// A deferred render state: record 0, the Direct3D block and the dirty mask, when it differs.
inline void deferred_rs(va view, u32 n, u32 v, u32 mask) {
  if (rs(view, n) == v) return;
  st<u32>(view + vRs(n), v);
  st<u32>(rsBlock(n), v);
  st<u32>(kDirty, ld<u32>(kDirty) | mask);
}

// A texture-stage state written inline with its dirty mask, when it differs.
inline void deferred_tss(va view, u32 s, u32 t, u32 v, u32 mask) {
  if (tss(view, s, t) == v) return;
  st<u32>(view + vTss(s, t), v);
  st<u32>(kDirty, ld<u32>(kDirty) | mask);
  st<u32>(tssBlock(s, t), v);
}

// The one-argument setter of complex render state n (136..165) with v; the setter pops it.
inline void set_complex(Fn& f, u32 n, u32 v) {
  push(v);
  push(f.addr);
  kComplexSetters[n - 136]();
}

// A complex render state through its one-argument setter, when it differs.
inline void complex_rs(Fn& f, va view, u32 n, u32 v) {
  if (rs(view, n) == v) return;
  st<u32>(view + vRs(n), v);
  set_complex(f, n, v);
}

// Truncation through the console runtime's conversion routine (the value is pushed on the x87
// stack and popped by the routine).
inline i32 trunc_x87(Fn& f, double v) {
  x87::push(v);
  return static_cast<i32>(f.call<sub_0013E9F8>());
}

// An unsigned 32-bit word as the x87 loads it: signed, plus 2^32 when it reads negative.
inline double fild_unsigned(u32 w) {
  double v = fild_i32(static_cast<i32>(w));
  return static_cast<i32>(w) < 0 ? x87::add(v, ldf(kTwoTo32)) : v;
}

// The render-state stack: push and the checks that keep it inside its four saved records.
i32 stack_push(va view);
// Returns the saved record to restore, or 0 when the pop has none (the depth is then kept balanced).
va stack_pop(va view);

// A function entered part-way through another one: returns as that function does from its frame
// (EBP), restoring ESI and EDI saved below EBP and popping `arg_bytes` of the function's arguments.
void resume_return(Fn& f, u32 arg_bytes);
// Prologue of a function that has such entries: push ebp / mov ebp, esp / push esi / push edi.
va resumable_frame(Fn& f, u32 locals);
void resumable_epilogue(Fn& f);

}  // namespace rc
