// The per-frame drawing of the live rings: each slot is updated, placed by a world matrix at its
// position, generated as an eleven-step circular wall into the system's shared vertex arrays, given
// its animation frame and sent as one triangle-strip batch.
#include <cmath>

#include "game/numerics/ring_effects.h"

using namespace gx;
using namespace game::rings;

GX_DECL(0013FE4A);  // runtime fmod: ST1 rem ST0, pops one
GX_DECL(0013E9F8);  // runtime float-to-integer truncation of ST0
GX_DECL(000379A0);  // Matrix4: rescale the three axis rows (thiscall, sx, sy, sz)
GX_DECL(00053080);  // ImmediateDrawBatch begin: cdecl (n), room for 2n vertices
GX_DECL(000530F0);  // ImmediateDrawBatch end: cdecl (draw record)
GX_DECL(0002FB20);  // view object: select render preset (thiscall, preset)
GX_DECL(00033410);  // view object: draw a record (thiscall, record, texture, preset, world, 0)
GX_DECL(0011A9F0);  // slot update
GX_DECL(0011B080);
GX_DECL(0011AFC0);
GX_DECL(0011AE00);
GX_DECL(0011AB60);
GX_DECL(0011A780);

namespace {
constexpr va kStepGuard = 0x379678, kAngleStep = 0x379674;
constexpr u32 kAngleStepBits = 0x3F20D97C;  // a fifth of pi
constexpr va kRadiusPad = 0x2C879C;
constexpr va kFramesPerPeriod = 0x2D9148;
constexpr va kToFixed = 0x2CBEA8;
constexpr va kFromFixed = 0x2CD360;
constexpr va kUPerSegment = 0x3011A0, kVTop = 0x3011A4, kVBase = 0x3011A8;
constexpr va kPeriod = 0x3011AC, kTimeOffset = 0x37967C;
constexpr va kView = 0x30F948;
constexpr va kWrite = 0x363FC4, kVertices = 0x363FCC, kStride = 0x363FD8;
constexpr u32 kBatchVertex = 24, kWallSteps = 11, kRingPreset = 3;

inline void stf_(va a, double v) { stf(a, static_cast<float>(v)); }

// Truncation through the runtime routine.
i32 truncate(Fn& f, double v) {
  x87::push(v);
  return static_cast<i32>(f.call<sub_0013E9F8>());
}
}  // namespace

// The per-frame pass over the system: every live slot updated and drawn, then preset 0.
GX_FN(0011B150, 0) {
  va s = f.self();
  if (ld<u32>(s + kLive) == 0) return;
  for (u32 k = 0; k < kSlotCount; k++) {
    va slot = s + kSlots + kSlotSize * k;
    if (ld<u8>(slot + kInUse)) f.thiscall<sub_0011B080>(slot);
  }
  f.thiscall<sub_0002FB20>(ld<u32>(kView), 0u);
}

// One slot: update, world matrix at its position (a height higher when lifted), draw.
GX_FN(0011B080, 0) {
  va slot = f.self(), m = kSystem + kMatrix;
  f.thiscall<sub_0011A9F0>(slot);
  fill(m, 0, 64);
  for (u32 i = 0; i < 4; i++) stf(m + 20 * i, 1.0f);
  f.thiscall<sub_000379A0>(m, ld<u32>(slot + kAxisScale), ld<u32>(slot + kAxisScale + 4),
                           ld<u32>(slot + kAxisScale + 8));
  st<u32>(m + 48, ld<u32>(slot + kPos));
  if (ld<u8>(slot + kDesc + kDLift)) stf_(m + 52, x87::add(ldf(slot + kPos + 4), ldf(slot + kHeight)));
  else st<u32>(m + 52, ld<u32>(slot + kPos + 4));
  st<u32>(m + 56, ld<u32>(slot + kPos + 8));
  stf(m + 60, 1.0f);
  f.thiscall<sub_0011AFC0>(slot);
}

// Draws one ring: the wall's radius padded by its height, the wall's height the peak height.
GX_FN(0011AFC0, 0) {
  va slot = f.self();
  stf_(slot + kRadius, x87::add(x87::add(ldf(slot + kRadius), ldf(slot + kHeight)), ldf(kRadiusPad)));
  st<u32>(slot + kHeight, ld<u32>(slot + kDesc + kDPeakHeight));
  st<u32>(kSystem + kPreset, kRingPreset);
  f.thiscall<sub_0011AE00>(slot);
  f.thiscall<sub_0011AB60>(slot, ld<u32>(kPeriod), ld<u32>(kTimeOffset));
  f.thiscall<sub_0011A780>(slot);
  st<u32>(slot + kFrame, ld<u32>(kSystem + kDefaultFrame));
}

// The animation frame for the time since the start (thiscall: period, offset; pops 8).
GX_FN(0011AB60, 8) {
  va slot = f.self();
  double period = f.argf(0);
  x87::push(x87::add(x87::sub(game_seconds(f), ldf(slot + kStartTime)), f.argf(1)));
  x87::push(x87::mul(period, ldf(kFramesPerPeriod)));
  f.call<sub_0013FE4A>();
  i32 index = truncate(f, x87::div(x87::pop(), period));
  st<u32>(slot + kFrame, ld<u32>(kSystem + kFrames + 4 * static_cast<u32>(index)));
}

// The wall: eleven pairs of base and top vertices around the circle of the slot's radius.
GX_FN(0011AE00, 0) {
  va slot = f.self(), s = kSystem;
  if (guard_once(kStepGuard)) st<u32>(kAngleStep, kAngleStepBits);
  double r = ldf(slot + kRadius);
  u32 h = ld<u32>(slot + kHeight);
  u16 v_base = static_cast<u16>(truncate(f, x87::mul(ldf(kVBase), ldf(kToFixed))));
  u16 v_top = static_cast<u16>(truncate(f, x87::mul(ldf(kVTop), ldf(kToFixed))));
  for (u32 i = 0; i < kWallSteps; i++) {
    double a = x87::mul(fild_i32(static_cast<i32>(i)), ldf(kAngleStep));
    double x = x87::mul(r, std::cos(a));
    double z = x87::mul(r, std::sin(static_cast<double>(static_cast<float>(a))));
    double uf = x87::mul(x87::mul(x87::mul(ldf(kUPerSegment), fild_i32(static_cast<i32>(i))), r), ldf(kToFixed));
    u16 u = static_cast<u16>(truncate(f, uf));
    for (u32 top = 0; top < 2; top++) {
      u32 n = 2 * i + top;
      va p = s + kPositions + 12 * n;
      stf_(p + 0, x);
      if (top) st<u32>(p + 4, h);
      else stf(p + 4, 0.0f);
      stf_(p + 8, z);
      st<u16>(s + kTexCoords + 4 * n, u);
      st<u16>(s + kTexCoords + 4 * n + 2, top ? v_top : v_base);
      u8 flags = ld<u8>(s + kVertexFlags + n);
      st<u8>(s + kVertexFlags + n, i == 0 ? (flags | 1) : (flags & ~1));
    }
  }
  st<u32>(s + kVertexCount, 2 * kWallSteps);
}

// Sends the shared vertex arrays as one strip batch; a new strip repeats the last vertex first.
// A batch that cannot take the vertices skips the ring.
GX_FN(0011A780, 0) {
  va slot = f.self(), s = kSystem;
  f.frame();
  u32 count = ld<u32>(s + kVertexCount);
  f.call<sub_00053080>(count);
  if (ld<u32>(kWrite) == 0) return;
  auto advance = [] {
    st<u32>(kWrite, ld<u32>(kWrite) + ld<u32>(kStride));
    st<u32>(kVertices, ld<u32>(kVertices) + 1);
  };
  double scale = ldf(kFromFixed);
  for (u32 i = 0; i < count; i++) {
    if ((ld<u8>(s + kVertexFlags + i) & 1) && ld<u32>(kVertices) > 1) {
      va w = ld<u32>(kWrite);
      copy(w, w - ld<u32>(kStride), kBatchVertex);
      advance();
    }
    va w = ld<u32>(kWrite);
    copy(w, s + kPositions + 12 * i, 12);
    st<u32>(w + 12, ld<u32>(slot + kDesc + kDColour));
    stf_(w + 16, x87::mul(fild_i32(ld<i16>(s + kTexCoords + 4 * i)), scale));
    stf_(w + 20, x87::mul(fild_i32(ld<i16>(s + kTexCoords + 4 * i + 2)), scale));
    advance();
  }
  va record = f.local(20);
  f.call<sub_000530F0>(record);
  f.thiscall<sub_00033410>(ld<u32>(kView), record, ld<u32>(slot + kFrame), ld<u32>(s + kPreset), s + kMatrix, 0u);
}
