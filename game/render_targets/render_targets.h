// Look-at chains, the glow filter, planar reflections, the collision kind table and the value
// bindings: layouts and the small float helpers they share.
#pragma once
#include "guest/gx.h"

namespace rt {
using namespace gx;

// Image floats read at each use.
constexpr va kOne = 0x2C87D4;     // numerator of the normalisation, and 1.0 of the drawing passes
constexpr va kEpsilon = 0x2CA770; // added under the square root of the normalisation
constexpr va kHalf = 0x2C87F8;    // half a texel, the glow chain's halving factor
constexpr va kZero = 0x2C8738;    // the zero coordinate and comparison level
constexpr va kTwoTo32 = 0x2C87A0; // added when an unsigned word reads negative
constexpr va kViewPtr = 0x30F948; // the renderer's ViewObject

// Three floats held as the x87 holds them.
struct V3 {
  double x, y, z;
};

inline V3 ld3(va a) { return {ldf(a), ldf(a + 4), ldf(a + 8)}; }
inline void st3(va a, const V3& v) {
  stf(a, static_cast<float>(v.x));
  stf(a + 4, static_cast<float>(v.y));
  stf(a + 8, static_cast<float>(v.z));
}
// Rounded to 32-bit floats, as a value that went through memory.
inline V3 f32(const V3& v) {
  return {static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z)};
}

// The normalisation of the look-at chain: each component times [kOne] / sqrt(x² + y² + z² + [kEpsilon]),
// the squares summed first; `scale` receives the factor.
inline V3 normalised(const V3& v, double* scale = nullptr) {
  double sum = x87::add(x87::add(x87::mul(v.x, v.x), x87::mul(v.y, v.y)), x87::mul(v.z, v.z));
  double s = x87::div(ldf(kOne), x87::sqrt(x87::add(sum, ldf(kEpsilon))));
  if (scale) *scale = s;
  return f32({x87::mul(v.x, s), x87::mul(v.y, s), x87::mul(v.z, s)});
}

// v as a row vector times the upper 3x3 block of the matrix at m.
inline V3 times3x3(const V3& v, va m) {
  auto col = [&](u32 c) {
    return x87::add(x87::add(x87::mul(v.x, ldf(m + 4 * c)), x87::mul(v.y, ldf(m + 16 + 4 * c))),
                    x87::mul(v.z, ldf(m + 32 + 4 * c)));
  };
  return f32({col(0), col(1), col(2)});
}

// An unsigned 32-bit word as the x87 loads it: signed, plus 2^32 from the image when negative.
inline double fild_unsigned(u32 w) {
  double v = fild_i32(static_cast<i32>(w));
  return static_cast<i32>(w) < 0 ? x87::add(v, ldf(kTwoTo32)) : v;
}

// ---- LookAtChain and LookAtJoint ------------------------------------------------------------------
constexpr va kChainVtable = 0x2E9F3C;
constexpr u32 kFrame = 4, kOwnerAxis = 68, kSharedDir = 80, kModel = 92, kHead = 96, kPull = 100,
              kCount = 104, kSharedMode = 108;
constexpr u32 jRest = 0, jGlance = 64, jDir = 80, jScale = 92, jBone = 104, jInterval = 108,
              jSpread = 112, jLastGlance = 116, jElapsed = 120, jDelay = 124, jCone = 128, jLimit = 132,
              jStartWeight = 136, jFactor = 140, jWeight = 144, jFlags = 148, jNext = 152, jPartner = 156;
constexpr u32 kJointSize = 160;
constexpr u32 kPaired = 1, kGlanceMode = 2, kTracking = 4, kEnabled = 8, kLimited = 16;
constexpr u32 kSlotReference = 4, kSlotDefault = 8;  // virtual slots 1 and 2, byte offsets

// ---- GlowFilter -----------------------------------------------------------------------------------
constexpr va kGlow = 0x3BDB78, kGlowGuard = 0x3BDC44, kGlowDefaults = 0x30CEE8;
constexpr u32 gView = 0, gSlots = 4, gUses = 20, gTarget = 24, gStart = 104, gStartTime = 184,
              gDuration = 188, gPresets = 192, gPresetCount = 196, gEnabled = 200;
constexpr u32 kParamsSize = 80, kPresetSize = 120, kPresetName = 36, kPresetDuration = 36,
              kPresetParams = 40;
constexpr u32 pBright = 0, pLevels = 4, pGain = 8, pBlur = 12, pPairs = 16, pWeights = 48, pColours = 64;
constexpr u32 kGlowLevels = 4;

// ---- PlanarReflection -----------------------------------------------------------------------------
constexpr va kReflVtable = 0x2E9FF0, kReflBaseVtable = 0x2E9F94, kHookVtable = 0x2E9FB0,
             kRenderObjectVtable = 0x2CBBF8;
constexpr va kReflTexture = 0x3BDC48, kReflHead = 0x3BDC4C, kReflHook = 0x3BDC50, kReflCount = 0x3BDC54,
             kReflClearPending = 0x3BDC58, kReflZero = 0x3BDC5C, kReflZeroGuard = 0x3BDC68;
constexpr u32 kReflSize = 1576, kReflTag = 0x88;
constexpr u32 fSavedView = 4, fPoint = 68, fNormal = 80, fOpacity = 92, fEnabled = 124, fGroups = 128,
              fGroupCount = 1568, fNext = 1572;
constexpr u32 kGroupSize = 36, kMaxGroups = 40, kGroupObjects = 8, grHide = 32, grActive = 33, grForce = 34;
constexpr u32 kSceneFlags = 184, kSceneAttached = 216, kSceneName = 212;
constexpr u32 kKeptOut = 0x4000000, kDrawMatrixDone = 0x80, kBit21 = 0x200000;

}  // namespace rt
