// Material stages, wave tables and texture-coordinate animation: record layouts and the image
// constants the material routines read at each use.
#pragma once
#include "game/math/math_x87.h"
#include "game/scene/scene.h"

GX_DECL(0013E9F8);  // float-to-integer conversion (truncation), pops ST0, EDX:EAX
GX_DECL(0013F94B);  // floor (double), cdecl, ST0
GX_DECL(00039A40);  // the MaterialTables record

namespace material {
using namespace gx;

// MaterialStage
constexpr u32 kStageSize = 432, kSlotCount = 64, kModifierCount = 72, kVisibility = 100, kSlots = 128;
constexpr u32 kSlotSize = 24, kModifiers = 224, kModifierSize = 88, kPending = 404, kStageFlags = 412;
// MaterialStageSet
constexpr u32 kStageCount = 1728;
// TexCoordModifier
constexpr u32 kKind = 0, kWave = 4, kAffine = 32, kScale = 56, kScrollSpeed = 64, kScrollStep = 72;
constexpr u32 kRotateSpeed = 80, kTranslateAxes = 84;
// Waveform
constexpr u32 kShape = 0, kBase = 4, kAmplitude = 8, kPhase = 12, kFrequency = 16, kMinimum = 20, kMaximum = 24;
// MaterialTables
constexpr u32 kClock = 0, kNoise = 8, kWaves = 12;
// WaveTables
constexpr u32 kDescending = 0, kAscending = 2048, kSine = 4096, kSquare = 6144, kTriangle = 8192;

// Image constants.
constexpr va kZeroConst = 0x2C8738, kOneConst = 0x2C87D4, kHalfConst = 0x2C87F8, kMinusOneConst = 0x2CBD70;
constexpr va kIndexScale = 0x2CBEA4, kRampStep = 0x2CC330, kSineA = 0x2CD368, kSineB = 0x2CD36C;
constexpr va kSineC = 0x2CD370, kTriStep = 0x2CD374, kIndexDraw = 0x2CD378, kValueDraw = 0x2CD37C;
constexpr va kRotateScale = 0x2CD394;

// trunc through the runtime's conversion: the low 32 bits.
inline i32 trunc_rt(Fn& f, double v) {
  x87::push(v);
  f.call<sub_0013E9F8>();
  return static_cast<i32>(f.r.eax);
}
inline double floor_rt(Fn& f, double v) {
  f.call<sub_0013F94B>(v);
  return x87::pop();
}
inline va tables(Fn& f) { return f.call<sub_00039A40>(); }

}  // namespace material
