// The light list's operations: node creation through its factory, find by name, destruction,
// the purge of marked nodes and the per-frame relighting step.
#include "guest/gx.h"

using namespace gx;

GX_DECL(0001A4F0);  // operator new (size, HeapRef)
GX_DECL(00056950);  // light node constructor
GX_DECL(00056A60);  // scene node type 5 constructor
GX_DECL(000568E0);  // light node constructor (five arguments)
GX_DECL(000567E0);  // light node: describe
GX_DECL(0003D840);  // light list: visibility step

namespace {
constexpr u32 kSlots = 4, kCount = 516, kPending = 564, kFactory = 568, kChanged = 572;
constexpr va kSceneChain = 0x30F6E8, kRelightAlways = 0x310131;

// Allocates `size` on the caller's HeapRef and constructs the node, or returns 0.
template <fn_t Ctor>
void create(Fn& f, u32 size) {
  va n = f.call<sub_0001A4F0>(size, f.arg(0));
  f.ret(n ? f.thiscall<Ctor>(n) : 0u);
}

bool same_text(va a, va b) {
  for (u32 i = 0;; i++) {
    u8 x = ld<u8>(a + i);
    if (x != ld<u8>(b + i)) return false;
    if (!x) return true;
  }
}
}  // namespace

// Factory slot 0 (HeapRef).
GX_FN(0003E010, 4) { create<sub_00056950>(f, 148); }

// Factory slot 2 (HeapRef).
GX_FN(0003DFB0, 4) { create<sub_00056A60>(f, 116); }

// Factory slot 1 (HeapRef, five node parameters).
GX_FN(0003E080, 24) {
  va n = f.call<sub_0001A4F0>(148u, f.arg(0));
  f.ret(n ? f.thiscall<sub_000568E0>(n, f.arg(1), f.arg(2), f.arg(3), f.arg(4), f.arg(5)) : 0u);
}

// Create a light node (HeapRef).
GX_FN(0003DEF0, 4) {
  va n = f.vcall(ld<u32>(f.self() + kFactory), 0, f.arg(0));
  if (n) f.thiscall<sub_000567E0>(n);
  f.ret(n);
}

// Create a light node with parameters (HeapRef, five parameters).
GX_FN(0003DF20, 24) {
  va n = f.vcall(ld<u32>(f.self() + kFactory), 4, f.arg(0), f.arg(1), f.arg(2), f.arg(3), f.arg(4), f.arg(5));
  if (n) f.thiscall<sub_000567E0>(n);
  f.ret(n);
}

// Create a type-5 node: a jump to factory slot 2.
GX_FN(0003DF60, 0) {
  va factory = ld<u32>(f.self() + kFactory);
  f.r.ecx = factory;
  f.jump(ld<u32>(ld<u32>(factory) + 8));
}

// Purge the nodes marked for deletion. A node whose destructor leaves it listed ends the purge
// rather than being found again for ever.
GX_FN(0003DF70, 0) {
  va l = f.self();
  for (;;) {
    u32 n = ld<u32>(l + kCount), i = 0;
    while (i < n && !(ld<u8>(ld<u32>(l + kSlots + 4 * i) + 112) & 8)) i++;
    if (i == n) return;
    f.vcall(ld<u32>(l + kSlots + 4 * i), 56, 1u);
    if (ld<u32>(l + kCount) >= n) return;
  }
}

// Destroy a node (node or 0): cdecl.
GX_FN(0003E100, 0) {
  if (f.arg(0)) f.vcall(f.arg(0), 56, 1u);
}

// Find by name (text): exact, case included.
GX_FN(0003E120, 4) {
  va l = f.self(), name = f.arg(0);
  for (u32 i = 0; i < ld<u32>(l + kCount); i++) {
    va node = ld<u32>(l + kSlots + 4 * i);
    if (same_text(f.vcall(node, 44), name)) return f.ret(node);
  }
  f.ret(0);
}

// Relighting step, then the visibility step.
GX_FN(0003E260, 0) {
  va l = f.self();
  if (ld<u8>(l + kChanged)) {
    for (va s = ld<u32>(kSceneChain); s; s = ld<u32>(s + 508)) st<u32>(s + 184, ld<u32>(s + 184) | 0x2000000);
    st<u8>(l + kChanged, 0);
    st<u32>(l + kPending, ld<u32>(l + kCount));
  } else if (ld<u8>(kRelightAlways)) {
    st<u32>(l + kPending, ld<u32>(l + kCount));
  }
  f.jump<sub_0003D840>();
}
