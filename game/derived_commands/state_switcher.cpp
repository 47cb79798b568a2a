// Small routines beside the command tables: the StateSwitcher's switches between numbered state
// objects, the actor controller's parameter block, and routines that answer a constant.
#include "guest/gx.h"

using namespace gx;

GX_DECL(002138A0);  // StateSwitcher: clear (deletes the state objects and the slot array)
GX_DECL(00213950);

namespace {
constexpr u32 kPrevious = 0, kCurrent = 2, kQueued = 4, kSlotCount = 6, kSlots = 8;
constexpr u32 kQuery = 12, kLeave = 8, kEnter = 4;  // state object vtable slots

va state_at(va sw, u16 n) { return ld<u32>(ld<u32>(sw + kSlots) + 4u * n); }
}  // namespace

// Switch (state to make current, state to queue): AL 1 when made, 0 when refused.
GX_FN(00213950, 8) {
  va sw = f.self();
  u16 a = static_cast<u16>(f.arg(0)), b = static_cast<u16>(f.arg(1));
  u16 count = ld<u16>(sw + kSlotCount);
  if (a >= count || b >= count) return f.retb(0);
  va s = state_at(sw, a);
  if (!s) return f.retb(0);
  if (f.vcall(s, kQuery) == 0) {
    if (b == 0) return f.retb(0);
    va q = state_at(sw, b);
    if (!q) return f.retb(0);
    f.vcall(q, kQuery);
  }
  if (f.vcall(state_at(sw, a), kQuery) == 2) b = 0;
  u16 old = ld<u16>(sw + kCurrent);
  st<u16>(sw + kPrevious, old);
  st<u16>(sw + kCurrent, a);
  st<u16>(sw + kQueued, b);
  if (old) {
    va o = state_at(sw, old);
    if (!o) return f.retb(0);
    f.vcall(o, kLeave);
  }
  // A leave call that makes an empty slot current leaves nothing to enter.
  if (u16 cur = ld<u16>(sw + kCurrent))
    if (va e = state_at(sw, cur)) f.vcall(e, kEnter);
  f.retb(1);
}

// Switch to the queued state.
GX_FN(00213A30, 0) { f.thiscall<sub_00213950>(f.self(), static_cast<u32>(ld<u16>(f.self() + kQueued)), 0u); }

// StateSwitcher destructor: the clearing routine.
GX_FN(00213A60, 0) { f.jump<sub_002138A0>(); }

GX_FN(00213A40, 0) { f.r.eax &= 0xFFFF0000u; }
GX_FN(00213A50, 0) { f.ret(0x2EA470); }
GX_FN(00213D30, 0) { f.reti(-1); }
GX_FN(00213D40, 0) { f.ret(0x2D3C74); }

namespace {
// ActorControllerParams, 168 bytes: offset, default (float bits or word; kNone = not written), and
// the set-all argument (1-based; 0 = not written). Vectors are the three floats at +0x04 and +0x9C.
constexpr u32 kNone = 0xFFFFFFFFu;
enum Width : u8 { kW, kB };
struct Param {
  u32 off;
  Width width;
  u32 def;
  u32 arg;
};
constexpr Param kParams[] = {
    {0x00, kW, 0x3F800000, 1},  {0x10, kW, 0x451C4000, 3},  {0x14, kW, 0x447A0000, 4},  {0x18, kW, 0x3F800000, 0},
    {0x1C, kB, 1, 0},           {0x20, kW, 0x3F800000, 5},  {0x24, kW, 0, 8},           {0x28, kW, 0xBF800000, 6},
    {0x2C, kW, 0x3F800000, 7},  {0x30, kW, 0x3F800000, 9},  {0x34, kW, 0x38D1B717, 10}, {0x38, kB, 0, 11},
    {0x3C, kW, 0x3F800000, 12}, {0x40, kB, 0, 0},           {0x44, kW, 0x43480000, 13}, {0x48, kW, 0x3F800000, 14},
    {0x4C, kW, 0x40000000, 15}, {0x50, kW, 0x3F000000, 16}, {0x54, kW, 0x3F666666, 17}, {0x58, kW, kNone, 18},
    {0x5C, kB, 0, 19},          {0x60, kW, 0x3F800000, 20}, {0x64, kB, 0, 21},          {0x68, kW, 0x3F800000, 22},
    {0x6C, kW, 0x3F800000, 23}, {0x70, kB, 0, 24},          {0x74, kW, 0x3F800000, 25}, {0x78, kW, 0x3F800000, 26},
    {0x7C, kW, 0x3E800000, 27}, {0x80, kW, 0x3DCCCCCD, 28}, {0x84, kW, 0, 35},          {0x88, kW, 0, 36},
    {0x8C, kW, 0, 33},          {0x90, kW, 0, 34},          {0x94, kB, 0, 29},          {0x95, kB, 0, 30},
    {0x96, kB, 0, 31},          {0x97, kB, 0, 32},          {0x98, kW, 0, 38},
};
constexpr u32 kVecA = 0x04, kVecB = 0x9C;
constexpr u32 kVecADefault[3] = {0x3B271DE7, 0x3AC49BA6, 0x3951B717};
constexpr u32 kDegree = 0x3C8EFA36;

void put(va at, Width w, u32 v) {
  if (w == kB) st<u8>(at, static_cast<u8>(v));
  else st<u32>(at, v);
}
}  // namespace

// ActorControllerParams default constructor.
GX_FN(00213AF0, 0) {
  va p = f.self();
  for (const Param& q : kParams)
    if (q.def != kNone) put(p + q.off, q.width, q.def);
  for (u32 i = 0; i < 3; i++) {
    st<u32>(p + kVecA + 4 * i, kVecADefault[i]);
    st<u32>(p + kVecB + 4 * i, kDegree);
  }
  f.ret(p);
}

// ActorControllerParams set-all: 38 arguments, the 2nd and the 37th addresses of vectors.
GX_FN(00213BE0, 152) {
  va p = f.self();
  for (const Param& q : kParams)
    if (q.arg) put(p + q.off, q.width, f.arg(q.arg - 1));
  va a = f.arg(1), b = f.arg(36);
  for (u32 i = 0; i < 3; i++) {
    st<u32>(p + kVecA + 4 * i, ld<u32>(a + 4 * i));
    st<u32>(p + kVecB + 4 * i, ld<u32>(b + 4 * i));
  }
  f.ret(ld<u32>(b + 8));
}
