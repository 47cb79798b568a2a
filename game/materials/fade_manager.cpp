// The object fade manager: up to 24 timed fades and cross-fades of models on the game clock, started
// through its virtual slots, advanced and drawn every frame from its render-list hook.
#include "game/materials/materials.h"

using namespace gx;
using namespace mat;

GX_DECL(00041530);  // scene heap: allocation record (record, tag)
GX_DECL(0001A4F0);  // operator new (size, record)
GX_DECL(0001A510);  // operator delete (block)
GX_DECL(00036340);  // RenderObject base constructor (owner)
GX_DECL(00036450);  // RenderObject: set the order byte (order)
GX_DECL(00036430);  // RenderObject: out of the render list
GX_DECL(00036440);  // RenderObject: into the render list
GX_DECL(00036480);  // RenderObject: release
GX_DECL(001A7540);  // game clock singleton
GX_DECL(001A8C30);  // game clock: milliseconds
GX_DECL(0013E9F8);  // console runtime: float to integer, truncating, of the x87 top
GX_DECL(0002A670);  // Model: fade value (value, 0, 0, 0)
GX_DECL(0002B040);  // Model: draw matrix set-up
GX_DECL(001271E0);  // animation evaluation
GX_DECL(00125A00);  // animation: skin update (model, 1)
GX_DECL(0002C950);  // Model: world drawing pass (0)
GX_DECL(0002A630);  // world drawing section: close (0)
GX_DECL(0002A5A0);  // world drawing section: open (0)
GX_DECL(00026240);  // ViewObject: world pass over the draw list
GX_DECL(0003BAB0);
GX_DECL(0003B830);
GX_DECL(0003B890);
GX_DECL(0003B950);
GX_DECL(0003BC90);
GX_DECL(0003B8D0);
GX_DECL(0003BE20);
GX_DECL(0003BA10);

namespace {
constexpr va kManagerPtr = 0x3112C4, kStaticRecord = 0x3112C8, kStaticGuard = 0x3112D4;
constexpr va kVtable = 0x2CBF18, kBaseVtable = 0x2CBECC, kHookVtable = 0x2CBED8;
constexpr va kDurationScale = 0x2CA5CC, kFloorScale = 0x2CA5D0, kOne = 0x2C87D4, kZero = 0x2C8738;
constexpr va kOpaqueFrom = 0x2CA5B8, kAnimationStep = 0x362440, kViewPtr = 0x30F948;
constexpr u32 kSlots = 24, kSlot = 4, kMask = 772, kHook = 776, kTime = 780;
constexpr u32 fFirst = 0, fSecond = 4, fSaved1 = 8, fSaved2 = 12, fStart = 16, fDuration = 20, fValue = 24;
constexpr u32 fHide = 28, fKeep = 29, fFloor = 30;
constexpr u32 oFlags = 184, oNode = 216, oOutOfWorld = 296;

va scene_new(Fn& f, u32 size, u32 tag) {
  va rec = f.local(8);
  f.call<sub_00041530>(rec, tag);
  return f.call<sub_0001A4F0>(size, rec);
}
u32 game_ms(Fn& f) { return f.thiscall<sub_001A8C30>(f.call<sub_001A7540>()); }
va slot_at(va mgr, u32 i) { return mgr + kSlot + 32 * i; }
void switch_node(Fn& f, va model, u32 on) { f.vcall(ld<u32>(model + oNode), 28, on); }
void set_fade(Fn& f, va model, float v) { f.thiscall<sub_0002A670>(model, v, 0u, 0u, 0u); }
}  // namespace

GX_FN(0003B800, 0) { f.ret(ld<u32>(kManagerPtr)); }

GX_FN(0003BF30, 0) {
  va m = scene_new(f, 784, 133);
  if (m) m = f.thiscall<sub_0003BAB0>(m);
  st<u32>(kManagerPtr, m);
}

GX_FN(0003BAB0, 0) {
  va m = f.self();
  st<u32>(m, kVtable);
  va hook = scene_new(f, 32, 133);
  if (hook) {
    f.thiscall<sub_00036340>(hook, 0u);
    st<u32>(hook, kHookVtable);
    st<u32>(hook + 28, m);
  }
  st<u32>(m + kHook, hook);
  if (hook) {
    f.thiscall<sub_00036450>(hook, 14u);
    f.thiscall<sub_00036430>(hook);
  }
  st<u32>(m + kTime, game_ms(f));
  st<u32>(m + kMask, 0);
  f.ret(m);
}

GX_FN(0003B810, 0) {
  if (va m = ld<u32>(kManagerPtr)) f.vcall(m, 8, 1u);
  st<u32>(kManagerPtr, 0);
}

GX_FN(0003BB70, 4) {
  va m = f.self();
  f.thiscall<sub_0003B830>(m);
  if (f.arg(0) & 1) f.call<sub_0001A510>(m);
  f.ret(m);
}

GX_FN(0003B830, 0) {
  va m = f.self();
  st<u32>(m, kVtable);
  if (va hook = ld<u32>(m + kHook)) f.thiscall<sub_00036480>(hook);
  st<u32>(m, kBaseVtable);
}

GX_FN(0003B770, 0) { st<u32>(f.self(), kBaseVtable); }

GX_FN(0003B780, 4) {
  va m = f.self();
  st<u32>(m, kBaseVtable);
  if (f.arg(0) & 1) f.call<sub_0001A510>(m);
  f.ret(m);
}

// Start a fade (first, second, seconds, hide, keep, floor).
GX_FN(0003BBA0, 24) {
  va m = f.self(), first = f.arg(0), second = f.arg(1);
  u8 hide = static_cast<u8>(f.arg(3)), keep = static_cast<u8>(f.arg(4)), floor = static_cast<u8>(f.arg(5));
  if (!ld<u32>(m + kMask) && ld<u32>(m + kHook)) f.thiscall<sub_00036440>(ld<u32>(m + kHook));
  u32 i = f.thiscall<sub_0003B890>(m);
  va s = slot_at(m, i);
  x87::push(static_cast<float>(x87::mul(f.argf(2), ldf(kDurationScale))));
  st<u32>(s + fDuration, f.call<sub_0013E9F8>());
  st<u32>(s + fStart, game_ms(f));
  st<u32>(s + fFirst, first);
  st<u32>(s + fSecond, second);
  st<u32>(s + fSaved1, 0);
  st<u32>(s + fSaved2, 0);
  st<u32>(s + fValue, 0);
  st<u8>(s + fHide, hide);
  st<u8>(s + fKeep, keep);
  st<u8>(s + fFloor, floor);
  if (keep || ld<u32>(first + oOutOfWorld)) {
    switch_node(f, first, 1);
    if (second) {
      switch_node(f, second, 1);
      va node = ld<u32>(second + oNode);
      st<u32>(node + 88, ld<u32>(node + 88) | 0x2000);
      set_fade(f, second, 0.0f);
    }
  } else {
    switch_node(f, first, 0);
  }
  if (!second) st<u32>(first + oFlags, ld<u32>(first + oFlags) | 0x40000000);
}

GX_FN(0003B880, 0) { st<u32>(f.self() + kMask, 0); }

// Hook reset: continues in the manager's reset slot.
GX_FN(0003B7B0, 0) {
  f.r.ecx = ld<u32>(f.self() + 28);
  f.jump(ld<u32>(ld<u32>(f.r.ecx) + 4));
}

// Allocate a slot: the lowest free one, or 0 when all 24 run.
GX_FN(0003B890, 0) {
  va m = f.self();
  u32 mask = ld<u32>(m + kMask);
  for (u32 i = 0; i < kSlots; i++) {
    if (mask & (1u << i)) continue;
    st<u32>(m + kMask, mask | (1u << i));
    return f.ret(i);
  }
  f.ret(0);
}

// Finish a fade (slot index).
GX_FN(0003B950, 4) {
  va m = f.self();
  u32 i = f.arg(0);
  va s = slot_at(m, i), first = ld<u32>(s + fFirst), second = ld<u32>(s + fSecond);
  if (second) {
    switch_node(f, second, 1);
    set_fade(f, second, 1.0f);
    st<u32>(second + oFlags, ld<u32>(second + oFlags) & ~0x2000u);
  } else {
    st<u32>(first + oFlags, ld<u32>(first + oFlags) & ~0x40000000u);
  }
  if (ld<u8>(s + fHide)) {
    switch_node(f, first, 0);
  } else {
    switch_node(f, first, 1);
    set_fade(f, first, 1.0f);
  }
  st<u32>(m + kMask, ld<u32>(m + kMask) & ~(1u << i));
}

GX_FN(0003B7C0, 0) {
  if (guard_once8(kStaticGuard)) {
    st<u32>(kStaticRecord, 0);
    st<u32>(kStaticRecord + 4, 0);
    st<u32>(kStaticRecord + 8, 0);
  }
  f.ret(kStaticRecord);
}

// ---- per frame ----------------------------------------------------------------------------------------

GX_FN(0003BF20, 0) {
  f.r.ecx = ld<u32>(f.self() + 28);
  f.jump<sub_0003BC90>();
}

GX_FN(0003BF10, 4) { f.ret(f.thiscall<sub_0003BE20>(ld<u32>(f.self() + 28))); }

GX_FN(0003BC90, 0) {
  va m = f.self();
  u32 now = game_ms(f);
  st<u32>(m + kTime, now);
  for (u32 i = 0; i < kSlots; i++) {
    if (!(ld<u32>(m + kMask) & (1u << i))) continue;
    va s = slot_at(m, i);
    u32 start = ld<u32>(s + fStart), duration = ld<u32>(s + fDuration);
    if (start + duration < now) {
      f.thiscall<sub_0003B950>(m, i);
      if (!ld<u32>(m + kMask) && ld<u32>(m + kHook)) f.thiscall<sub_00036430>(ld<u32>(m + kHook));
      continue;
    }
    double floor = x87::mul(fild_u32(ld<u8>(s + fFloor)), ldf(kFloorScale));
    double v = floor;
    if (duration) {
      double t = x87::div(fild_u32(now - start), fild_u32(duration));
      v = static_cast<float>(x87::sub(ldf(kOne), t));
      if (v < floor) v = floor;
    }
    stf(s + fValue, static_cast<float>(v));
    for (u32 which : {fFirst, fSecond}) {
      va obj = ld<u32>(s + which);
      if (which == fSecond && !obj) break;
      if (!ld<u32>(obj + oOutOfWorld)) switch_node(f, obj, 1);
      st<u32>(s + (which == fFirst ? fSaved1 : fSaved2), f.thiscall<sub_0003B8D0>(m, obj));
      if (!ld<u8>(s + fKeep) && !ld<u32>(obj + oOutOfWorld)) switch_node(f, obj, 0);
    }
  }
}

// Animate and prepare one object: its flag word after the preparation.
GX_FN(0003B8D0, 4) {
  va obj = f.arg(0);
  float step = ldf(kAnimationStep);
  if (step > ldf(kZero))
    f.thiscall<sub_001271E0>(obj + 64, obj, obj + 48, ld<u32>(obj + 44), step, ld<u32>(obj + 148), obj + 152,
                             ld<u32>(obj + 40));
  f.thiscall<sub_0002B040>(obj);
  u32 flags = ld<u32>(obj + oFlags);
  if ((flags & 0x200000) && !(flags & 0x1000000)) f.thiscall<sub_00125A00>(obj + 8, obj, 1u);
  f.ret(ld<u32>(obj + oFlags));
}

// Draw pass: each running slot's objects with their fade values; the highest running slot decides
// whether the world's draw list runs again.
GX_FN(0003BE20, 0) {
  va m = f.self();
  va value = f.local(4);
  u8 keep = 0;
  for (u32 i = 0; i < kSlots; i++) {
    if (!(ld<u32>(m + kMask) & (1u << i))) continue;
    va s = slot_at(m, i), first = ld<u32>(s + fFirst), second = ld<u32>(s + fSecond);
    keep = ld<u8>(s + fKeep) ? 1 : 0;
    float rest = static_cast<float>(x87::sub(ldf(kOne), ldf(s + fValue)));
    if (second) {
      stf(value, 1.0f);
      f.thiscall<sub_0003BA10>(m, value, first, s + fSaved1, static_cast<u32>(keep));
      stf(value, rest);
      f.thiscall<sub_0003BA10>(m, value, second, s + fSaved2, static_cast<u32>(keep));
    } else if (ld<u8>(s + fHide) == 1) {
      f.thiscall<sub_0003BA10>(m, s + fValue, first, s + fSaved1, static_cast<u32>(keep));
    } else {
      stf(value, rest);
      f.thiscall<sub_0003BA10>(m, value, first, s + fSaved1, static_cast<u32>(keep));
    }
  }
  if (keep == 1) {
    f.call<sub_0002A630>(0u);
    f.thiscall<sub_00026240>(ld<u32>(kViewPtr));
    f.call<sub_0002A5A0>(0u);
  }
}

// Draw one object (fade, object, saved flags, keep).
GX_FN(0003BA10, 16) {
  va fade = f.arg(0), obj = f.arg(1), saved = f.arg(2);
  u8 keep = static_cast<u8>(f.arg(3));
  st<u32>(obj + oFlags, ld<u32>(saved));
  float v = ldf(fade);
  if (v >= ldf(kOpaqueFrom)) v = 1.0f;
  else if (v < ldf(kZero)) v = 0.0f;
  set_fade(f, obj, v);
  if (!keep && !ld<u32>(obj + oOutOfWorld)) {
    switch_node(f, obj, 1);
    f.thiscall<sub_0002C950>(obj, 0u);
    switch_node(f, obj, 0);
  }
}
