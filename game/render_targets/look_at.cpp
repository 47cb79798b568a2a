// Look-at chains: joints that turn bones of a model towards a target. Adding and configuring
// joints, the acceptance test of a new direction, the active update with its joint solve, and the
// release blend and snap back to the animated pose.
#include <cmath>

#include "game/render_targets/render_targets.h"

using namespace gx;
using namespace rt;

GX_DECL(0001A4F0);  // game heap: allocate (size, descriptor)
GX_DECL(0001A510);  // game heap: free (block)
GX_DECL(00041530);  // scene-heap descriptor (out, tag)
GX_DECL(00028670);  // model: bone group entry by name (name, entry out, index out) -> AL
GX_DECL(00037530);  // Matrix4: row lengths into a Vec3 (out)
GX_DECL(00042A00);  // SceneNode: world matrix (out)
GX_DECL(00042B40);  // SceneNode: matrix without the root's own (out) -> EAX
GX_DECL(00026F70);  // Vec3: normalise in place
GX_DECL(001A7540);  // GameClock
GX_DECL(0015F940);  // GameClock: step
GX_DECL(000C4C70);  // rotation of three angles (a, b, c) into four floats
GX_DECL(0020BF90);  // LookAtJoint: constructor
GX_DECL(0020B9A0);  // LookAtChain: destructor body
GX_DECL(0020BAE0);  // LookAtChain: glance of a joint (joint, Vec3)
GX_DECL(0020BC60);  // LookAtChain: rebuild a joint's bone matrix (joint)
GX_DECL(0020BE80);  // LookAtChain: turn a joint (joint, unread, direction or 0)
GX_DECL(0020C0D0);
GX_DECL(0020C580);

namespace {
constexpr va kGlanceReset = 0x300ED0;          // four words: the glance offset at rest
constexpr va kVerticalLimit = 0x2D6FC4;        // largest vertical step of a replaced direction
constexpr va kAngleLimit = 0x2E9F48;           // smallest cosine to the bone's axis
constexpr u32 kJointTag = 0;                   // scene-heap allocation tag of a joint

// The joint with the given index: counted from the oldest, so the head is count-1.
va joint_at(va chain, i32 index) {
  i32 n = ld<i32>(chain + kCount) - 1;
  for (va j = ld<u32>(chain + kHead); j; j = ld<u32>(j + jNext), --n)
    if (n == index) return j;
  return 0;
}

bool processed(va chain, va j) {
  u32 fl = ld<u32>(j + jFlags);
  return (fl & kEnabled) && (ld<u8>(chain + kSharedMode) || !(fl & kPaired));
}

// Owner axis and frame from the owner matrix: N(row 2), and the matrix with its 3x3 block transposed.
void refresh_frame(va chain, va owner) {
  st3(chain + kOwnerAxis, ld3(owner + 32));
  st3(chain + kOwnerAxis, normalised(ld3(chain + kOwnerAxis)));
  copy(chain + kFrame, owner, 64);
  static constexpr u32 swaps[3][2] = {{8, 20}, {12, 36}, {28, 40}};
  for (const auto& s : swaps) {
    u32 a = ld<u32>(chain + s[0]);
    st<u32>(chain + s[0], ld<u32>(chain + s[1]));
    st<u32>(chain + s[1], a);
  }
}

V3 neg(const V3& v) { return {-v.x, -v.y, -v.z}; }
}  // namespace

// ---- joints ----------------------------------------------------------------------------------------

// Add a joint for a named bone (name, delay, angle limit, start weight, weight factor, rest matrix).
GX_FN(0020C1F0, 24) {
  va chain = f.self();
  va desc = f.local(8);
  va j = f.call<sub_0001A4F0>(kJointSize, f.call<sub_00041530>(desc, kJointTag));
  if (!j) return f.ret(0);
  f.thiscall<sub_0020BF90>(j);
  f.thiscall<sub_00028670>(ld<u32>(chain + kModel), f.arg(0), j + jBone, 0u);
  if (!(f.r.eax & 0xFF)) {
    f.call<sub_0001A510>(j);
    return f.ret(0);
  }
  st<u32>(j + jDelay, f.arg(1));
  stf(j + jCone, static_cast<float>(std::cos(static_cast<double>(f.argf(2)))));
  st<u32>(j + jLimit, f.arg(2));
  st<u32>(j + jStartWeight, f.arg(3));
  st<u32>(j + jFactor, f.arg(4));
  copy(j + jRest, f.arg(5), 64);
  st<u32>(j + jNext, ld<u32>(chain + kHead));
  st<u32>(chain + kHead, j);
  st<u32>(j + jFlags, ld<u32>(j + jFlags) & ~kPaired);
  va bone = ld<u32>(j + jBone);
  va m = f.vcall(bone, 13 * 4);
  f.thiscall<sub_00037530>(m, j + jScale);
  u32 count = ld<u32>(chain + kCount) + 1;
  st<u32>(chain + kCount, count);
  f.ret((count & 0xFFFFFF00u) | 1);
}

namespace {
void glance_on(va j, u32 interval, u32 spread) {
  st<u32>(j + jFlags, ld<u32>(j + jFlags) | kGlanceMode);
  st<u32>(j + jInterval, interval);
  st<u32>(j + jSpread, spread);
  copy(j + jGlance, kGlanceReset, 16);
}
}  // namespace

// Glance mode on for a joint and its partner (index, interval, spread).
GX_FN(0020C120, 12) {
  va chain = f.self();
  va j = joint_at(chain, f.argi(0));
  if (!j) return;
  glance_on(j, f.arg(1), f.arg(2));
  if (!(ld<u32>(j + jFlags) & kPaired)) return;
  va p = f.thiscall<sub_0020C0D0>(chain, j);
  if (p) glance_on(p, f.arg(1), f.arg(2));
}

// Partner of a joint: its own +156, or the paired joint that points to it.
GX_FN(0020C0D0, 4) {
  va j = f.arg(0);
  if (va p = ld<u32>(j + jPartner)) return f.ret(p);
  for (va p = ld<u32>(f.self() + kHead); p; p = ld<u32>(p + jNext))
    if ((ld<u32>(p + jFlags) & kPaired) && p != j && ld<u32>(p + jPartner) == j) return f.ret(p);
  f.ret(0);
}

// Disable / enable a joint by index.
GX_FN(0020C050, 4) {
  if (va j = joint_at(f.self(), f.argi(0))) st<u32>(j + jFlags, ld<u32>(j + jFlags) & ~kEnabled);
}
GX_FN(0020C090, 4) {
  if (va j = joint_at(f.self(), f.argi(0))) st<u32>(j + jFlags, ld<u32>(j + jFlags) | kEnabled);
}

// Deleting destructor (flags).
GX_FN(0020C7B0, 4) {
  va chain = f.self();
  st<u32>(chain, kChainVtable);
  f.thiscall<sub_0020B9A0>(chain);
  if (f.arg(0) & 1) f.call<sub_0001A510>(chain);
  f.ret(chain);
}

// Vec3 copy: ECX = source (destination).
GX_FN(0020D580, 4) {
  va d = f.arg(0);
  copy(d, f.self(), 12);
  f.ret(d);
}

// ---- acceptance test -------------------------------------------------------------------------------

// May the joint take a new direction? (joint, point or 0, direction or 0, out or 0) -> AL.
GX_FN(0020C580, 16) {
  va chain = f.self();
  va j = f.arg(0), point = f.arg(1), dir = f.arg(2), out = f.arg(3);
  va clock = f.call<sub_001A7540>();
  u32 elapsed = ld<u32>(j + jElapsed) + f.thiscall<sub_0015F940>(clock);
  st<u32>(j + jElapsed, elapsed);
  if (!(fild_unsigned(elapsed) > static_cast<double>(ldf(j + jDelay)))) return f.retb(0);

  va d = f.local(12);
  if (ld<u8>(chain + kSharedMode)) {
    copy(d, chain + kSharedDir, 12);
  } else if (dir) {
    copy(d, dir, 12);
  } else if (point) {
    f.thiscall<sub_0020D580>(point, d);
    va w = f.local(64);
    f.thiscall<sub_00042A00>(ld<u32>(j + jBone), w);
    for (u32 c = 0; c < 3; c++) stf(d + 4 * c, static_cast<float>(x87::sub(ldf(d + 4 * c), ldf(w + 48 + 4 * c))));
    f.thiscall<sub_00026F70>(d);
  } else {
    return f.retb(0);
  }

  va e = f.local(12);
  fill(e, 0, 12);
  f.vcall(chain, kSlotReference, j, e);

  u32 fl = ld<u32>(j + jFlags);
  bool accepted = true;
  if (!((fl & kTracking) && !(fl & kLimited))) {
    V3 dv = ld3(d), ev = ld3(e);
    double dot = x87::add(x87::add(x87::mul(dv.y, ev.y), x87::mul(dv.z, ev.z)), x87::mul(dv.x, ev.x));
    float x = static_cast<float>(x87::sub(ldf(j + jCone), dot));
    accepted = static_cast<i32>(fbits(x)) <= 0;
  }
  if (out) copy(out, d, 12);
  f.retb(accepted ? 1 : 0);
}

// ---- active update -----------------------------------------------------------------------------------

namespace {
// The update's frame (EBP-based): the places the solve and the pair step share.
constexpr u32 kLocals = 440;
constexpr i32 uW = -12, uD = -28, uPartner = -16, uScale = -16, uStop = -29, uChain = -36, ud = -48,
              uWeight = -56, uParam = -52, uMatrix = -440, uTurn = 15;

va at(va ebp, i32 off) { return ebp + static_cast<u32>(off); }

struct Update {
  Fn& f;
  va ebp, chain, target, owner;
  va latest = 0;  // ESI
};

// The pair step for the first joint of a pair.
void pair_step(Update& u, va j) {
  Fn& f = u.f;
  va p = ld<u32>(j + jPartner);
  st<u32>(at(u.ebp, uPartner), p);
  if (!p) return;
  va d = at(u.ebp, uD);
  u8 before[12];
  if (u.latest) std::memcpy(before, hp(u.latest), 12);
  fill(d, 0, 12);
  if (u.latest) std::memcpy(hp(d), before, 12);
  if (ld<u32>(j + jFlags) & kGlanceMode) f.thiscall<sub_0020BAE0>(u.chain, j, d);
  st3(d, normalised(ld3(d)));
  if (!u.latest) return;
  st<u8>(at(u.ebp, uStop), 1);
  f.thiscall<sub_0020BE80>(u.chain, j, u.target, d);
  f.thiscall<sub_0020BE80>(u.chain, p, u.target, d);
  u.latest = d;
  f.r.esi = d;
}

// The joint solve; false ends the whole update.
bool solve(Update& u, va j) {
  Fn& f = u.f;
  va ebp = u.ebp;
  if (ld<u8>(at(ebp, uStop))) return false;
  va w = at(ebp, uW);
  f.thiscall<sub_0020C580>(u.chain, j, u.target, 0u, w);
  if (!(f.r.eax & 0xFF)) {
    f.vcall(u.chain, kSlotDefault, j, w);
    st3(w, normalised(times3x3(ld3(w), u.owner)));
    st<u8>(at(ebp, uTurn), 0);
  }
  double s = 0;
  va d = at(ebp, ud);
  st3(d, normalised(times3x3(ld3(w), u.chain + kFrame), &s));
  stf(at(ebp, uScale), static_cast<float>(s));

  va dir = j + jDir;
  if (ld<u8>(at(ebp, uTurn))) {
    float wt = ldf(j + jWeight);
    stf(at(ebp, uWeight), wt);
    for (u32 c = 0; c < 3; c++) {
      double jc = ldf(dir + 4 * c);
      stf(dir + 4 * c, static_cast<float>(x87::add(jc, x87::mul(wt, x87::sub(ldf(d + 4 * c), jc)))));
    }
  } else {
    copy(dir, d, 12);
    va m = f.thiscall<sub_00042B40>(ld<u32>(j + jBone), at(ebp, uMatrix));
    V3 n = normalised(neg(ld3(m + 32)));
    V3 dv = ld3(d);
    float a = std::fabs(static_cast<float>(x87::sub(dv.y, n.y)));
    double dot = x87::add(x87::add(x87::mul(dv.z, n.z), x87::mul(dv.x, n.x)), x87::mul(dv.y, n.y));
    if (a > ldf(kVerticalLimit) || dot < ldf(kAngleLimit)) {
      f.thiscall<sub_000C4C70>(j + jGlance, 0.0f, 0.0f, 0.0f);
      return false;
    }
  }

  float p = ldf(u.chain + kPull);
  stf(at(ebp, uParam), p);
  if (!(fbits(p) & 0x80000000u)) {
    va bone = ld<u32>(j + jBone);
    for (u32 c = 0; c < 3; c++) {
      double jc = ldf(dir + 4 * c);
      stf(dir + 4 * c, static_cast<float>(x87::add(jc, x87::mul(p, x87::sub(ldf(bone + 48 + 4 * c), jc)))));
    }
  }
  st3(dir, normalised(ld3(dir)));
  stf(j + jWeight, static_cast<float>(x87::mul(ldf(j + jFactor), ldf(j + jWeight))));
  st3(w, normalised(times3x3(ld3(dir), u.owner)));
  u.latest = w;
  f.r.esi = w;
  if (ld<u8>(at(ebp, uTurn))) f.thiscall<sub_0020BE80>(u.chain, j, u.target, w);
  return true;
}
}  // namespace

// Active update (target point or 0, owner matrix).
GX_FN(0020C7E0, 8) {
  va ebp = f.frame(kLocals);
  const u32 saved_ebx = f.r.ebx, saved_esi = f.r.esi, saved_edi = f.r.edi;
  push(saved_ebx);
  push(saved_esi);
  push(saved_edi);
  Update u{f, ebp, f.self(), f.arg(0), f.arg(1)};
  st<u32>(at(ebp, uChain), u.chain);
  f.r.ebx = u.owner;

  st3(u.chain + kOwnerAxis, ld3(u.owner + 32));
  st3(u.chain + kOwnerAxis, normalised(ld3(u.chain + kOwnerAxis)));
  st<u8>(at(ebp, uStop), 0);
  st<u8>(at(ebp, uTurn), 1);
  fill(at(ebp, uW), 0, 12);
  refresh_frame(u.chain, u.owner);
  f.r.esi = 0;

  for (va j = ld<u32>(u.chain + kHead); j; j = ld<u32>(j + jNext)) {
    f.r.edi = j;
    u32 fl = ld<u32>(j + jFlags);
    if (!(fl & kEnabled)) continue;
    if (!ld<u8>(u.chain + kSharedMode) && (fl & kPaired)) {
      pair_step(u, j);
    } else if (!solve(u, j)) {
      break;
    }
  }
  f.r.ebx = saved_ebx;
  f.r.esi = saved_esi;
  f.r.edi = saved_edi;
}

// ---- release ---------------------------------------------------------------------------------------------

// Release blend towards the animated pose (weight, owner matrix).
GX_FN(0020C2E0, 8) {
  va chain = f.self();
  const double t = f.argf(0);
  va owner = f.arg(1);
  refresh_frame(chain, owner);
  va buf = f.local(64);
  va r = f.local(12);
  for (va j = ld<u32>(chain + kHead); j; j = ld<u32>(j + jNext)) {
    if (!processed(chain, j)) continue;
    va b = ld<u32>(j + jBone);
    if (!b) return;
    va m = f.thiscall<sub_00042B40>(b, buf);
    V3 v = normalised(neg(ld3(m + 32)));
    V3 d = ld3(j + jDir);
    double w = x87::sub(ldf(kOne), t);
    V3 mixed{x87::add(d.x, x87::mul(w, x87::sub(v.x, d.x))), x87::add(d.y, x87::mul(w, x87::sub(v.y, d.y))),
             x87::add(d.z, x87::mul(w, x87::sub(v.z, d.z)))};
    V3 n = normalised(mixed);
    st3(j + jDir, n);
    st3(r, normalised(times3x3(n, owner)));
    f.thiscall<sub_0020BE80>(chain, j, 0u, r);
  }
}

// Snap every processed joint to its bone's local facing axis.
GX_FN(0020C700, 0) {
  va chain = f.self();
  for (va j = ld<u32>(chain + kHead); j; j = ld<u32>(j + jNext)) {
    if (!processed(chain, j)) continue;
    va b = ld<u32>(j + jBone);
    st3(j + jDir, normalised(ld3(b + 48)));
    f.thiscall<sub_0020BC60>(chain, j);
  }
}
