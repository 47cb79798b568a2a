// The in-game session singleton (the registered system of slot 18 that runs a level being played)
// and the five-slot record table the front end fills and the game reads by index.
#include "game/registry/registry.h"

using namespace gx;

GX_DECL(0013D945);  // runtime library atexit: cdecl (function)
GX_DECL(0001A510);  // operator delete: cdecl (block)
GX_DECL(0013E9F8);  // _ftol2: x87 top to EDX:EAX, truncated
GX_DECL(00219700);  // InGameSession base constructor
GX_DECL(00219720);  // InGameSession base destructor
GX_DECL(002172F0);  // InGameSession teardown: releases the screen object
GX_DECL(00219810);  // InGameSession: screen object (a, b, c)
GX_DECL(001B8F80);  // InGameSession constructor
GX_DECL(001B90A0);  // InGameSession destructor
GX_DECL(001B9140);  // InGameSession singleton
GX_DECL(001B91B0);  // record table constructor

namespace {
constexpr va kSession = 0x3BA748, kSessionGuard = 0x3BA944, kSessionExit = 0x264A90;
constexpr va kSessionVtable = 0x2E4300, kSecondVtable = 0x2E42F8;
constexpr va kColourScale = 0x2E42E8;
constexpr u32 kScreen = 8, kFlag24 = 24, kColour = 32, kFlag37 = 37, kFlag384 = 384, kFlag385 = 385;
constexpr va kLightRegistryPointer = 0x311598, kTypeTable = 0x3113E8;

constexpr va kTable = 0x3BA948, kTableGuard = 0x3BA9D8, kTableExit = 0x264AA0;
constexpr u32 kRecords = 5, kRecordSize = 28, kCurrent = 140;

void vtables(va self) {
  st<u32>(self, kSessionVtable);
  st<u32>(self + 4, kSecondVtable);
}

// One colour component: scaled, truncated by the runtime's conversion, its low byte.
u32 component(Fn& f, float c) {
  x87::push(x87::mul(static_cast<double>(c), static_cast<double>(ldf(kColourScale))));
  return f.call<sub_0013E9F8>() & 0xFF;
}

u8 toggle(va b) {
  u8 v = static_cast<u8>(ld<u8>(b) ^ 1);
  st<u8>(b, v);
  return v;
}

// A word of record i, 0 for an index outside the table.
u32 record_word(Fn& f, u32 offset) {
  u32 i = f.arg(0);
  return i < kRecords ? ld<u32>(f.self() + kRecordSize * i + offset) : 0;
}
}  // namespace

// ---- InGameSession -------------------------------------------------------------------------------

GX_FN(001B9140, 0) {
  if (guard_once(kSessionGuard)) {
    f.thiscall<sub_001B8F80>(kSession);
    f.call<sub_0013D945>(kSessionExit);
  }
  f.ret(kSession);
}
GX_FN(001B91A0, 0) { f.jump<sub_001B9140>(); }

GX_FN(001B8F80, 0) {  // constructor
  va self = f.self();
  f.thiscall<sub_00219700>(self);
  vtables(self);
  st<u32>(self + kScreen, f.thiscall<sub_00219810>(self, 0u, 0u, 1u));
  f.ret(self);
}

GX_FN(001B90A0, 0) {  // destructor
  vtables(f.self());
  f.thiscall<sub_002172F0>(f.self());
  f.thiscall<sub_00219720>(f.self());
}

GX_FN(001B9100, 4) {  // deleting destructor (flags)
  f.thiscall<sub_001B90A0>(f.self());
  if (f.arg(0) & 1) f.call<sub_0001A510>(f.self());
  f.ret(f.self());
}

GX_FN(001B8FE0, 12) {  // colour (red, green, blue), alpha 255
  u32 r = component(f, f.argf(0));
  u32 g = component(f, f.argf(1));
  u32 b = component(f, f.argf(2));
  st<u32>(f.self() + kColour, 0xFF000000u + r * 0x10000u + g * 0x100u + b);
}

GX_FN(001B9030, 4) {
  st<u32>(f.arg(0), ld<u32>(f.self() + kColour));
  f.ret(f.arg(0));
}
GX_FN(001B9040, 0) { f.retb(ld<u8>(f.self() + kFlag24)); }
GX_FN(001B9060, 0) {
  u8 v = ld<u8>(f.self() + kFlag37) != 1 ? 1 : 0;
  st<u8>(f.self() + kFlag37, v);
  f.retb(v);
}
GX_FN(001B9070, 0) { f.retb(toggle(f.self() + kFlag384)); }
GX_FN(001B9080, 0) { f.retb(ld<u8>(f.self() + kFlag384)); }
GX_FN(001B9090, 0) { f.retb(toggle(f.self() + kFlag385)); }
GX_FN(001B9050, 0) { f.ret(ld<u32>(kLightRegistryPointer)); }
GX_FN(001B9130, 0) { f.ret(ld<u32>(kTypeTable)); }
GX_FN(001B8F70, 4) { f.retb(1); }

// ---- FiveSlotRecordTable -------------------------------------------------------------------------

GX_FN(001B9320, 0) {
  if (guard_once(kTableGuard)) {
    f.thiscall<sub_001B91B0>(kTable);
    f.call<sub_0013D945>(kTableExit);
  }
  f.ret(kTable);
}

GX_FN(001B91B0, 0) {  // every field 0 but each record's own index at +1; no current record
  for (u32 i = 0; i < kRecords; i++) {
    fill(f.self() + kRecordSize * i, 0, kRecordSize);
    st<u8>(f.self() + kRecordSize * i + 1, static_cast<u8>(i));
  }
  st<i32>(f.self() + kCurrent, -1);
  f.ret(f.self());
}

GX_FN(001B9200, 8) {  // copy a record in and make it current (i, source)
  i32 i = f.argi(0);
  if (i < 0 || i > 4) return;
  copy(f.self() + kRecordSize * static_cast<u32>(i), f.arg(1), kRecordSize);
  st<i32>(f.self() + kCurrent, i);
}

GX_FN(001B9290, 4) { f.ret(record_word(f, 8)); }
GX_FN(001B92D0, 4) { f.ret(record_word(f, 12)); }
GX_FN(001B92B0, 4) { f.ret(record_word(f, 16)); }
GX_FN(001B9300, 4) {
  u32 i = f.arg(0);
  f.ret(i < kRecords ? ld<u8>(f.self() + kRecordSize * i + 1) : 0u);
}
GX_FN(001B92F0, 0) { f.ret(ld<u32>(f.self() + kCurrent)); }
