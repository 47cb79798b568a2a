// The probed decal quad: four corners around a position are each tested against the collision
// geometry of a key and pulled onto the surface they hit; only when all four hit is one textured
// quad written into an immediate batch and drawn with the decal texture.
#include "guest/gx.h"

using namespace gx;

GX_DECL(0001A770);  // the game-wide object (slot 5: collision object of a key)
GX_DECL(0006ADC0);  // CollisionQueryRecord initialisation (thiscall)
GX_DECL(001985C0);  // CollisionObject segment test (thiscall, record)
GX_DECL(00053080);  // ImmediateDrawBatch begin: cdecl (n), room for 2n vertices
GX_DECL(000530F0);  // ImmediateDrawBatch end: cdecl (draw record)
GX_DECL(0002FB20);  // view object: select render preset (thiscall, preset)
GX_DECL(00033410);  // view object: draw a record (thiscall, record, texture, preset, world, 0)
GX_DECL(00119750);

namespace {
constexpr va kTexture = 0x3771F4;
constexpr va kCorners = 0x3771F8;       // 4 × vec3, rewritten per quad
constexpr va kOffsets = 0x301158;       // 4 × vec3 around the position
constexpr va kProbeStart = 0x301148;    // c: corner to segment start
constexpr va kProbeSegment = 0x30113C;  // d: segment start to end
constexpr va kNormalFactor = 0x2DA60C;  // K
constexpr va kColour = 0x301154;
constexpr va kTexCoords = 0x301188;     // 4 × (s16 u, s16 v)
constexpr va kTexScale = 0x2CD360;      // S
constexpr va kView = 0x30F948;
constexpr va kWrite = 0x363FC4, kVertices = 0x363FCC, kStride = 0x363FD8;
constexpr u32 kStart = 64, kEnd = 76, kNormal = 100, kFlags = 172, kRecordSize = 176;
constexpr u32 kQueryFlags = 0xA02, kHit = 0x4000000;
constexpr u32 kGameObjectCollision = 20;
constexpr u32 kPreset = 2;

inline void stf_(va a, double v) { stf(a, static_cast<float>(v)); }
}  // namespace

// Draws the decal quad at position (cdecl: position, key, scale). Nothing is drawn without a
// texture, when a corner misses, or when the batch cannot take the vertices.
GX_FN(001198B0, 0) {
  va pos = f.arg(0);
  double scale = f.argf(2);
  if (ld<u32>(kTexture) == 0) return;
  f.frame();
  for (u32 i = 0; i < 4; i++) {
    for (u32 k = 0; k < 12; k += 4) {
      va c = kCorners + 12 * i + k;
      stf_(c, x87::add(ldf(pos + k), x87::mul(ldf(kOffsets + 12 * i + k), scale)));
    }
  }
  if (static_cast<u8>(f.call<sub_00119750>(f.arg(1))) == 0) return;
  f.call<sub_00053080>(4u);
  if (ld<u32>(kWrite) == 0) return;  // no room in the dynamic buffer: skip the quad
  for (u32 i = 0; i < 4; i++) {
    va v = ld<u32>(kWrite);
    copy(v, kCorners + 12 * i, 12);
    st<u32>(v + 12, ld<u32>(kColour));
    double s = ldf(kTexScale);
    stf_(v + 16, x87::mul(fild_i32(ld<i16>(kTexCoords + 4 * i)), s));
    stf_(v + 20, x87::mul(fild_i32(ld<i16>(kTexCoords + 4 * i + 2)), s));
    st<u32>(kWrite, v + ld<u32>(kStride));
    st<u32>(kVertices, ld<u32>(kVertices) + 1);
  }
  va record = f.local(20);
  f.call<sub_000530F0>(record);
  va view = ld<u32>(kView);
  f.thiscall<sub_0002FB20>(view, kPreset);
  f.thiscall<sub_00033410>(view, record, ld<u32>(kTexture), kPreset, 0u, 0u);
  f.thiscall<sub_0002FB20>(view, 0u);
}

// Probes the four corners against the collision object of key (cdecl: key); every corner whose
// segment hits moves to start + K × normal. AL = 1 when all four hit.
GX_FN(00119750, 0) {
  f.frame();
  va world = f.call<sub_0001A770>();
  va obj = f.vcall(world, kGameObjectCollision, f.arg(0));
  if (obj == 0) {
    f.retb(0);
    return;
  }
  va rec = f.local(kRecordSize);
  f.thiscall<sub_0006ADC0>(rec);
  u32 hits = 0;
  for (u32 i = 0; i < 4; i++) {
    va corner = kCorners + 12 * i;
    st<u32>(rec + kFlags, kQueryFlags);
    for (u32 k = 0; k < 12; k += 4) {
      stf_(rec + kStart + k, x87::add(ldf(kProbeStart + k), ldf(corner + k)));
      stf_(rec + kEnd + k, x87::add(ldf(rec + kStart + k), ldf(kProbeSegment + k)));
    }
    f.thiscall<sub_001985C0>(obj, rec);
    if (ld<u32>(rec + kFlags) & kHit) {
      hits++;
      for (u32 k = 0; k < 12; k += 4)
        stf_(corner + k, x87::add(x87::mul(ldf(rec + kNormal + k), ldf(kNormalFactor)), ldf(rec + kStart + k)));
    }
  }
  f.retb(hits > 3 ? 1 : 0);
}
