// Two records the hero carries: the point-mass spring that trails its aerial motion behind a model
// node, and the head look control that turns a model node toward a two-axis look input within
// per-side limits.
#include <cmath>

#include "game/objects/objects.h"

using namespace gx;
using namespace game::objects;

GX_DECL(00028670);  // model: find a named node (name, entry*, index*), AL = found
GX_DECL(000DDFB0);  // Matrix4: this = a x b (a*, b*)

namespace {
constexpr va kZeroVector = 0x3770FC;
constexpr va kDistanceEpsilon = 0x2CA770;
constexpr u32 kOneBits = 0x3F800000;

// PointMassSpring.
constexpr u32 kPos = 0x00, kAux = 0x0C, kVel = 0x18, kPrev = 0x24, kRest = 0x30, kPreDamp = 0x34,
              kMass = 0x38, kViscosity = 0x3C, kStiffness = 0x40;

void zero_vector_to(va dst) { copy(dst, kZeroVector, 12); }

// HeadLookControl.
constexpr u32 kActive = 0x00, kLeft = 0x04, kRight = 0x08, kDown = 0x0C, kUp = 0x10, kNode = 0x14, kInput = 0x18,
              kVertical = 0x24, kHorizontal = 0x28, kSmoothing = 0x2C;
constexpr u32 kHalfPiBits = 0x3FC90FDB, kQuarterBits = 0x3E800000;
constexpr u32 kNodeMatrix = 0x10, kNodeTranslation = 0x40;

bool negative(float v) { return std::signbit(v); }
// Rows of a 4x4 matrix at `m`.
void store_rows(va m, std::initializer_list<float> values) {
  u32 i = 0;
  for (float v : values) stf(m + 4 * i++, v);
}
}  // namespace

// ---- PointMassSpring ---------------------------------------------------------------------------------

// Constructor: at rest at the origin with mass 1.0.
GX_FN(00212200, 0) {
  va self = f.self();
  for (u32 o = kPos; o <= kRest; o += 4) st<u32>(self + o, 0);
  st<u32>(self + kMass, kOneBits);
  st<u32>(self + kStiffness, kOneBits);
  f.ret(self);
}

// Set-up (rest length, mass, stiffness, pre-damping, viscosity): AL = 1.
GX_FN(00212240, 20) {
  va self = f.self();
  zero_vector_to(self + kPos);
  zero_vector_to(self + kAux);
  zero_vector_to(self + kVel);
  st<u32>(self + kRest, f.arg(0));
  st<u32>(self + kPreDamp, f.arg(3));
  st<u32>(self + kMass, f.arg(1));
  double r = x87::div(ldf(kFloatOne), f.argf(1));
  stf(self + kStiffness, static_cast<float>(x87::mul(f.argf(2), r)));
  stf(self + kViscosity, static_cast<float>(x87::mul(f.argf(4), r)));
  f.retb(1);
}

// Reset (position*): the mass moved there and stopped.
GX_FN(002122D0, 4) {
  va self = f.self();
  copy(self + kPos, f.arg(0), 12);
  zero_vector_to(self + kAux);
  zero_vector_to(self + kVel);
}

// Step (anchor*, dt, force* or 0): pre-damping pull toward the anchor, then one explicit Euler step
// under the spring, the viscosity and the force.
GX_FN(00212330, 12) {
  va self = f.self(), anchor = f.arg(0), force = f.arg(2);
  double dt = f.argf(1);
  copy(self + kPrev, self + kPos, 12);
  double d[3];
  for (u32 i = 0; i < 3; i++) d[i] = x87::sub(ldf(self + kPos + 4 * i), ldf(anchor + 4 * i));
  for (u32 i = 0; i < 3; i++) {
    va p = self + kPos + 4 * i;
    stf(p, static_cast<float>(x87::sub(ldf(p), x87::mul(d[i], ldf(self + kPreDamp)))));
  }
  double len = x87::add(ldf(kDistanceEpsilon),
                        x87::sqrt(x87::add(x87::mul(d[0], d[0]), x87::add(x87::mul(d[1], d[1]), x87::mul(d[2], d[2])))));
  double inv = x87::div(ldf(kFloatOne), len);
  double pull = x87::mul(x87::sub(ldf(self + kRest), len), ldf(self + kStiffness));
  double acc[3];
  for (u32 i = 0; i < 3; i++) {
    double spring = x87::mul(x87::mul(d[i], inv), pull);
    acc[i] = x87::sub(x87::add(ldf(kZeroVector + 4 * i), spring), x87::mul(ldf(self + kVel + 4 * i), ldf(self + kViscosity)));
  }
  if (force) {
    double per_mass = x87::div(ldf(kFloatOne), ldf(self + kMass));
    for (u32 i = 0; i < 3; i++) acc[i] = x87::add(acc[i], x87::mul(ldf(force + 4 * i), per_mass));
  }
  for (u32 i = 0; i < 3; i++) {
    va p = self + kPos + 4 * i, v = self + kVel + 4 * i;
    stf(p, static_cast<float>(x87::add(ldf(p), x87::mul(ldf(v), dt))));
  }
  for (u32 i = 0; i < 3; i++) {
    va v = self + kVel + 4 * i;
    stf(v, static_cast<float>(x87::add(ldf(v), x87::mul(acc[i], dt))));
  }
}

// ---- HeadLookControl ----------------------------------------------------------------------------------

GX_FN(00212500, 0) {
  va self = f.self();
  st<u8>(self + kActive, 0);
  for (u32 o : {kLeft, kRight, kDown, kUp}) st<u32>(self + o, kHalfPiBits);
  st<u32>(self + kNode, 0);
  zero_vector_to(self + kInput);
  st<u32>(self + kVertical, 0);
  st<u32>(self + kHorizontal, 0);
  st<u32>(self + kSmoothing, kQuarterBits);
  f.ret(self);
}
// Bind (model, node name): AL = found.
GX_FN(00212550, 8) { f.ret(f.thiscall<sub_00028670>(f.arg(0), f.arg(1), f.self() + kNode, 0u)); }
// Horizontal limits (a, b).
GX_FN(00212570, 8) {
  stf(f.self() + kLeft, -f.argf(0));
  st<u32>(f.self() + kRight, f.arg(1));
}
// Vertical limits (a, b).
GX_FN(00212590, 8) {
  st<u32>(f.self() + kDown, f.arg(0));
  stf(f.self() + kUp, -f.argf(1));
}
// Activate: starts centred, only when inactive.
GX_FN(002125B0, 0) {
  va self = f.self();
  if (ld<u8>(self + kActive)) return;
  st<u8>(self + kActive, 1);
  zero_vector_to(self + kInput);
  st<u32>(self + kVertical, 0);
  st<u32>(self + kHorizontal, 0);
}
// Set look input (vector*).
GX_FN(002125F0, 4) { copy(f.self() + kInput, f.arg(0), 12); }
GX_FN(00212910, 0) { st<u8>(f.self() + kActive, 0); }
GX_FN(00212920, 0) { f.retb(ld<u8>(f.self() + kActive)); }

// Update: ease both angles toward the input's targets, then turn the node's local matrix by them,
// keeping its translation.
GX_FN(00212610, 0) {
  va self = f.self();
  va node = ld<u32>(self + kNode);
  if (!ld<u8>(self + kActive) || !node) return;
  float iz = ldf(self + kInput + 8), ix = ldf(self + kInput);
  double tv = x87::mul(iz, ldf(self + (negative(iz) ? kDown : kUp)));
  double th = x87::mul(ix, ldf(self + (negative(ix) ? kLeft : kRight)));
  double s = ldf(self + kSmoothing);
  double cur_v = ldf(self + kVertical), cur_h = ldf(self + kHorizontal);
  stf(self + kVertical, static_cast<float>(x87::add(cur_v, x87::mul(s, x87::sub(tv, cur_v)))));
  stf(self + kHorizontal, static_cast<float>(x87::add(cur_h, x87::mul(s, x87::sub(th, cur_h)))));
  double a = ldf(self + kVertical), b = ldf(self + kHorizontal);
  va rx = f.local(64), ry = f.local(64), t = f.local(64), r = f.local(64);
  float ca = static_cast<float>(std::cos(a)), sa = static_cast<float>(std::sin(a));
  float cb = static_cast<float>(std::cos(b)), sb = static_cast<float>(std::sin(b));
  store_rows(rx, {1, 0, 0, 0, 0, ca, sa, 0, 0, -sa, ca, 0, 0, 0, 0, 1});
  store_rows(ry, {cb, 0, -sb, 0, 0, 1, 0, 0, sb, 0, cb, 0, 0, 0, 0, 1});
  f.thiscall<sub_000DDFB0>(t, rx, ry);
  u32 tx = ld<u32>(node + kNodeTranslation), ty = ld<u32>(node + kNodeTranslation + 4),
      tz = ld<u32>(node + kNodeTranslation + 8);
  f.thiscall<sub_000DDFB0>(r, t, node + kNodeMatrix);
  st<u32>(r + 48, tx);
  st<u32>(r + 52, ty);
  st<u32>(r + 56, tz);
  st<u32>(r + 60, kOneBits);
  copy(node + kNodeMatrix, r, 64);
}
