// The light list's membership: adding front and back nodes, removing them in order, the
// visibility step that hides nodes failing the view test, and the light-node factory.
#include "guest/gx.h"

using namespace gx;

GX_DECL(00041530);  // 16 MB game heap getter (HeapRef, tag)
GX_DECL(0001A4F0);  // operator new (size, HeapRef)
GX_DECL(000568E0);  // light-node constructor (five arguments)
GX_DECL(00042A00);  // scene node: world matrix (matrix)
GX_DECL(000350E0);  // view tracker: point test (point)
GX_DECL(0013E2F0);  // console runtime: memcpy (overlap-safe backwards)

namespace {
constexpr u32 kSlots = 4, kListed = 516, kFront = 556, kBack = 560, kPending = 564, kChanged = 572;
constexpr u32 kMax = 128;
constexpr va kViewTracker = 0x30FB30, kTestA = 0x31014C, kTestB = 0x310138;

u32 word(va l, u32 off) { return ld<u32>(l + off); }
void bump(va l, u32 off, i32 by) { st<u32>(l + off, ld<u32>(l + off) + static_cast<u32>(by)); }
}  // namespace

// Add (node): its slot, or -1 when the list is full.
GX_FN(0003D680, 4) {
  va l = f.self(), node = f.arg(0);
  if (word(l, kListed) >= kMax) return f.reti(-1);
  u32 slot;
  if (ld<u32>(node + 112) & 0x40) {
    slot = word(l, kFront);
    f.call<sub_0013E2F0>(l + kSlots + 4 * (slot + 1), l + kSlots + 4 * slot, 4 * word(l, kBack));
    st<u32>(l + kSlots + 4 * slot, node);
    bump(l, kFront, 1);
    st<u8>(l + kChanged, 1);
  } else {
    slot = word(l, kListed);
    st<u32>(l + kSlots + 4 * slot, node);
    bump(l, kBack, 1);
  }
  bump(l, kListed, 1);
  st<u32>(node + 112, ld<u32>(node + 112) | 0x10);
  f.ret(slot);
}

// Remove (node).
GX_FN(0003D5E0, 4) {
  va l = f.self(), node = f.arg(0);
  if (!(ld<u32>(node + 112) & 0x10)) return;
  u32 n = word(l, kListed), i = 0;
  while (i < n && ld<u32>(l + kSlots + 4 * i) != node) i++;
  if (i == n) return;
  st<u32>(node + 112, ld<u32>(node + 112) & ~0x10u);
  bump(l, kListed, -1);
  if (ld<u32>(node + 112) & 0x40) {
    bump(l, kFront, -1);
    st<u8>(l + kChanged, 1);
  } else {
    bump(l, kBack, -1);
  }
  for (u32 k = i; k + 1 < n; k++) st<u32>(l + kSlots + 4 * k, ld<u32>(l + kSlots + 4 * (k + 1)));
}

// Visibility step: up to four nodes from the top of the pending range.
GX_FN(0003D840, 0) {
  va l = f.self();
  if (!word(l, kPending)) return;
  if (!ld<u8>(kTestA) && !ld<u8>(kTestB)) {
    st<u32>(l + kPending, 0);
    return;
  }
  va matrix = f.local(64), point = 0;
  for (int k = 0; k < 4; k++) {
    bump(l, kPending, -1);
    va node = ld<u32>(l + kSlots + 4 * word(l, kPending));
    bool visible = true;
    if (ld<u32>(node + 108) != 0) {
      if (ld<u32>(node + 4)) {
        f.thiscall<sub_00042A00>(node, matrix);
        point = matrix + 48;
      } else {
        point = node + 64;
      }
      visible = f.thiscall<sub_000350E0>(kViewTracker, point) != 0;
    }
    u8 b = ld<u8>(node + 88);
    st<u8>(node + 88, visible ? (b & 0x7F) : (b | 0x80));
    if (!word(l, kPending)) break;
  }
}

// Create light (five constructor arguments): cdecl.
GX_FN(0003D550, 0) {
  va ref = f.local(8);
  f.call<sub_00041530>(ref, 148u);
  va node = f.call<sub_0001A4F0>(148u, ref);
  if (!node) return f.ret(0);
  f.ret(f.thiscall<sub_000568E0>(node, f.arg(0), f.arg(1), f.arg(2), f.arg(3), f.arg(4)));
}
