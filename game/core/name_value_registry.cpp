// NameValueRegistry: up to 32 registered name/value tables, asked for the value of a name (without
// regard to case) or the name of a value; the first registered table that answers wins.
#include "guest/gx.h"

using namespace gx;

GX_DECL(0013E041);  // _stricmp
GX_DECL(001A8770);
GX_DECL(001A87C0);
GX_DECL(001A8700);
GX_DECL(0001A510);  // operator delete

namespace {
constexpr va kVtable = 0x2E329C;
constexpr u32 kSlots = 4, kSlotCount = 32;
}  // namespace

GX_FN(001A8800, 0) {
  va self = f.self();
  st<u32>(self, kVtable);
  for (u32 i = 0; i < kSlotCount; i++) st<u32>(self + kSlots + 4 * i, 0);
  f.ret(self);
}

GX_FN(001A8700, 0) { st<u32>(f.self(), kVtable); }

GX_FN(001A8870, 4) {
  va self = f.self();
  f.thiscall<sub_001A8700>(self);
  if (f.arg(0) & 1) f.call<sub_0001A510>(self);
  f.ret(self);
}

// Add (table): the first empty slot; EAX = its index, 32 when all are taken.
GX_FN(001A8710, 4) {
  va self = f.self();
  for (u32 i = 0; i < kSlotCount; i++) {
    if (!ld<u32>(self + kSlots + 4 * i)) {
      st<u32>(self + kSlots + 4 * i, f.arg(0));
      f.ret(i);
      return;
    }
  }
  f.ret(kSlotCount);
}

// Remove (table): the first slot holding it; EAX = its index, 32 when not found.
GX_FN(001A8740, 4) {
  va self = f.self();
  for (u32 i = 0; i < kSlotCount; i++) {
    if (ld<u32>(self + kSlots + 4 * i) == f.arg(0)) {
      st<u32>(self + kSlots + 4 * i, 0);
      f.ret(i);
      return;
    }
  }
  f.ret(kSlotCount);
}

// FindValue in one table (table, name, value*): stdcall; EAX = 0 found, -1 not.
GX_FN(001A8770, 12) {
  va t = f.arg(0);
  for (va e = t; ld<u32>(e); e += 8) {
    if (f.call<sub_0013E041>(t + ld<u32>(e), f.arg(1)) == 0) {
      st<u32>(f.arg(2), ld<u32>(e + 4));
      f.ret(0);
      return;
    }
  }
  f.reti(-1);
}

// FindName in one table (table, name address*, value): stdcall.
GX_FN(001A87C0, 12) {
  va t = f.arg(0);
  for (va e = t; ld<u32>(e); e += 8) {
    if (ld<u32>(e + 4) == f.arg(2)) {
      st<u32>(f.arg(1), t + ld<u32>(e));
      f.ret(0);
      return;
    }
  }
  f.reti(-1);
}

// FindName in one table, other order (table or 0, value, name address*): stdcall.
GX_FN(001A8950, 12) {
  if (!f.arg(0)) {
    f.reti(-1);
    return;
  }
  f.ret(f.stdcall<sub_001A87C0>(f.arg(0), f.arg(2), f.arg(1)));
}

// FindValue (name, value*): across the registered tables.
GX_FN(001A88A0, 8) {
  va self = f.self();
  for (u32 i = 0; i < kSlotCount; i++) {
    va t = ld<u32>(self + kSlots + 4 * i);
    if (t && f.stdcall<sub_001A8770>(t, f.arg(0), f.arg(1)) == 0) {
      f.ret(0);
      return;
    }
  }
  f.reti(-1);
}

// FindName (value, name address*): across the registered tables.
GX_FN(001A88F0, 8) {
  va self = f.self();
  for (u32 i = 0; i < kSlotCount; i++) {
    va t = ld<u32>(self + kSlots + 4 * i);
    if (t && f.stdcall<sub_001A87C0>(t, f.arg(1), f.arg(0)) == 0) {
      f.ret(0);
      return;
    }
  }
  f.reti(-1);
}
