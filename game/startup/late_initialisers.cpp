// The last static initialisers of the game's image, run one after another before the game's main
// function: pad listeners of the player states and of the in-game frame update, the blink tuning
// variables, arrays of strings and records, storage singletons and plain data blocks. Those whose
// global needs work at exit register its exit routine.
#include "guest/gx.h"

using namespace gx;

GX_DECL(0013D945);  // runtime: atexit
GX_DECL(0013F0CE);  // runtime: eh vector constructor iterator (array, size, count, ctor, dtor)
GX_DECL(00011000);  // runtime: vector constructor iterator (array, size, count, ctor)
GX_DECL(0013F750);  // runtime: rand
GX_DECL(002102F0);  // PadRange (control id, low, high)
GX_DECL(00210280);  // PadButton (control id, threshold, positive, repeat interval)
GX_DECL(00210230);  // PadRawValue (control id)
GX_DECL(001A6550);  // unsigned TuningVariable (name, group, variable, default, min, max, flags)
GX_DECL(001A63C0);  // float TuningVariable (name, group, variable, default, scale, min, max, flags)
GX_DECL(001A6610);  // four-word record (a, b, c, d)
GX_DECL(001A8580);  // small object with vtable 0x2E3298
GX_DECL(001A8360);  // block over image data (data)
GX_DECL(001A8520);  // the static object at 0x38C2C0
GX_DECL(000FCF90);  // player-state global (a, b, c)
GX_DECL(0009DFF0);  // 72-byte record (value)
GX_DECL(00116EA0);  // random-number and float set-up (single-precision x87)
GX_DECL(0015EB60);  // sound global (mode)
GX_DECL(0015C000);  // sound global
GX_DECL(00177CF0);  // vector-UI global
GX_DECL(000AC210);  // spell global
GX_DECL(00248620);  // node-type global (block, arena)
GX_DECL(001B71B0);  // node-type global
GX_DECL(00211A50);  // LightFadeTable
GX_DECL(00229CA0);  // controller-layer object
GX_DECL(00224180);  // storage singletons over the record at 0x30D728
GX_DECL(00224230);
GX_DECL(00224370);
GX_DECL(002242D0);
GX_DECL(00224430);
GX_DECL(002244E0);

namespace {
void at_exit(Fn& f, va routine) { f.call<sub_0013D945>(routine); }
}  // namespace

// ---- pad listeners -----------------------------------------------------------------------------------

#define PAD_RANGE(hex, global, id, low, high) \
  GX_FN(hex, 0) { f.thiscall<sub_002102F0>(global, id##u, low##f, high##f); }
#define PAD_BUTTON(hex, global, id, threshold) \
  GX_FN(hex, 0) { f.thiscall<sub_00210280>(global, id##u, threshold##f, 1u, 0xFFFFFFFFu); }
#define PAD_RAW(hex, global, id) \
  GX_FN(hex, 0) { f.thiscall<sub_00210230>(global, id##u); }

// The player states'.
PAD_RANGE(00263230, 0x376524u, 1, 0.47, 0.0)
PAD_RANGE(00263250, 0x37655Cu, 1, 0.8, 1.0)
PAD_RANGE(00263270, 0x376498u, 0, 0.3, 0.1)
PAD_RANGE(00263290, 0x376540u, 0, 0.7, 0.9)
PAD_RANGE(002632B0, 0x37663Cu, 3, 0.3, 0.1)
PAD_RANGE(002632D0, 0x3764D0u, 3, 0.7, 0.9)
PAD_RANGE(002632F0, 0x3764B4u, 2, 0.3, 0.1)
PAD_RANGE(00263310, 0x376604u, 2, 0.7, 0.9)
PAD_RANGE(00263330, 0x3764ECu, 4, 0.05, 1.0)
PAD_RANGE(00263350, 0x3765E8u, 6, 0.05, 1.0)
PAD_RANGE(00263370, 0x376578u, 5, 0.05, 1.0)
PAD_RANGE(00263390, 0x3765CCu, 7, 0.05, 1.0)
PAD_RANGE(002633B0, 0x3765B0u, 9, 0.05, 1.0)
PAD_RANGE(002633D0, 0x376508u, 11, 0.05, 1.0)
PAD_RANGE(002633F0, 0x376594u, 8, 0.05, 1.0)
PAD_RANGE(00263410, 0x376620u, 10, 0.05, 1.0)

// The in-game frame update's.
PAD_RANGE(00263DD0, 0x3C23B8u, 2, 0.4, 0.1)
PAD_RANGE(00263DF0, 0x3C2400u, 2, 0.6, 0.9)
PAD_RANGE(00263E10, 0x3C2468u, 3, 0.4, 0.1)
PAD_RANGE(00263E30, 0x3C237Cu, 3, 0.6, 0.9)
PAD_RANGE(00263E50, 0x3C2510u, 1, 0.4, 0.1)
PAD_RANGE(00263E70, 0x3C2324u, 1, 0.6, 0.9)
PAD_RANGE(00263E90, 0x3C2360u, 0, 0.4, 0.1)
PAD_RANGE(00263EB0, 0x3C24BCu, 0, 0.6, 0.9)
PAD_BUTTON(00263ED0, 0x3C243Cu, 10, 0.25)
PAD_BUTTON(00263EF0, 0x3C2398u, 5, 0.25)
PAD_BUTTON(00263F10, 0x3C23E0u, 4, 0.25)
PAD_BUTTON(00263F30, 0x3C241Cu, 7, 0.25)
PAD_BUTTON(00263F50, 0x3C2340u, 11, 0.25)
PAD_RAW(00263F70, 0x3C2490u, 16)
PAD_RAW(00263F80, 0x3C23D4u, 17)
PAD_RAW(00263F90, 0x3C24E4u, 14)
PAD_RAW(00263FA0, 0x3C2484u, 15)
PAD_RAW(00263FB0, 0x3C245Cu, 9)
PAD_RAW(00263FC0, 0x3C24D8u, 8)
PAD_BUTTON(00263FD0, 0x3C249Cu, 19, 0.0)
PAD_BUTTON(00263FF0, 0x3C2304u, 6, 0.25)
PAD_BUTTON(00264010, 0x3C24F0u, 18, 0.0)

// ---- blink tuning variables (group 1, flags 0) ----------------------------------------------------------

namespace {
constexpr float kFloatMax = 3.40282347e38f;
void unsigned_tuning(Fn& f, va object, va name, va variable, u32 value) {
  f.thiscall<sub_001A6550>(object, name, 1u, variable, value, 0u, 0xFFFFFFFFu, 0u);
}
void float_tuning(Fn& f, va object, va name, va variable, float value) {
  f.thiscall<sub_001A63C0>(object, name, 1u, variable, value, 1.0f, -kFloatMax, kFloatMax, 0u);
}
}  // namespace

GX_FN(00263A80, 0) { unsigned_tuning(f, 0x3BA528, 0x2E4110, 0x3BA4B8, 10000); }  // TimeToInitialBlink
GX_FN(00263AB0, 0) { unsigned_tuning(f, 0x3BA608, 0x2E4124, 0x3BA4D4, 2000); }   // AutoBlinkMinTime
GX_FN(00263AE0, 0) { unsigned_tuning(f, 0x3BA660, 0x2E4138, 0x3BA4D0, 3000); }   // AutoBlinkVariance
GX_FN(00263B10, 0) { unsigned_tuning(f, 0x3BA570, 0x2E414C, 0x3BA4CC, 200); }    // BlinkMaintainMinTime
GX_FN(00263B40, 0) { float_tuning(f, 0x3BA6F0, 0x2E4164, 0x3BA4C0, 7.0f); }      // BlinkMaintainSqrtVariance
GX_FN(00263B70, 0) { float_tuning(f, 0x3BA5B8, 0x2E4180, 0x3BA4BC, 0.4f); }      // BlinkIn
GX_FN(00263BA0, 0) { float_tuning(f, 0x3BA4D8, 0x2E4188, 0x3BA4C8, 0.7f); }      // BlinkOut
GX_FN(00263BD0, 0) { unsigned_tuning(f, 0x3BA6A8, 0x2E4194, 0x3BA4C4, 300); }    // DirectBlinkLidMoveTime

// ---- arrays ---------------------------------------------------------------------------------------------

namespace {
void build_array(Fn& f, va array, u32 size, u32 count, va ctor, va dtor, va exit) {
  f.stdcall<sub_0013F0CE>(array, size, count, ctor, dtor);
  at_exit(f, exit);
}
}  // namespace

GX_FN(00263970, 0) { build_array(f, 0x38A748, 4, 173, 0x1659B0, 0x165D00, 0x2648A0); }
GX_FN(00263C20, 0) { build_array(f, 0x3BA9E0, 4, 11, 0x7B550, 0x1B9390, 0x264AB0); }
GX_FN(00263C50, 0) { build_array(f, 0x3BAA10, 4, 2, 0x7B550, 0x1B9390, 0x264AD0); }
GX_FN(00263C80, 0) { build_array(f, 0x3BBEA8, 8, 54, 0x213540, 0x219E10, 0x264AF0); }
GX_FN(00263CE0, 0) { build_array(f, 0x3BC058, 60, 77, 0x1E2FC0, 0x1E2FE0, 0x264B10); }

// 77 records of 68 bytes: a cleared byte, then four (0, 0, 0, 1) elements.
GX_FN(00263CB0, 0) {
  for (u32 k = 0; k < 77; k++) {
    va r = 0x3BAA30 + 68 * k;
    st<u8>(r, 0);
    f.stdcall<sub_00011000>(r + 4, 16u, 4u, 0x1ACF0u);
  }
}

// ---- other objects ----------------------------------------------------------------------------------------

GX_FN(00263430, 0) {
  f.thiscall<sub_000FCF90>(0x376680u, 0u, 0xFFFFFFFEu, 0xFFFFu);
  at_exit(f, 0x264600);
}
GX_FN(00263470, 0) {
  f.thiscall<sub_001A8580>(0x37704Cu);
  at_exit(f, 0x264660);
}
GX_FN(00263490, 0) { f.thiscall<sub_0009DFF0>(0x3771A8u, 1.0f); }
GX_FN(002634A0, 0) { f.thiscall<sub_0009DFF0>(0x377160u, 0.0f); }
GX_FN(002637E0, 0) {
  f.thiscall<sub_00116EA0>(0x3771A0u);
  at_exit(f, 0x264690);
}
GX_FN(00263880, 0) {
  f.thiscall<sub_0015EB60>(0x385D00u, 2u);
  at_exit(f, 0x264840);
}
GX_FN(002638B0, 0) {
  f.thiscall<sub_0015C000>(0x385D7Cu);
  at_exit(f, 0x264850);
}
GX_FN(00263950, 0) {
  f.thiscall<sub_00177CF0>(0x38A6B8u);
  at_exit(f, 0x264890);
}
GX_FN(002639A0, 0) {
  f.thiscall<sub_000AC210>(0x38B6E0u);
  at_exit(f, 0x2648C0);
}
GX_FN(002639C0, 0) {
  f.thiscall<sub_000AC210>(0x38B788u);
  at_exit(f, 0x2648D0);
}
GX_FN(002639E0, 0) {
  f.thiscall<sub_001A8360>(0x39A0F8u, 0x2E37A8u);
  at_exit(f, 0x264A10);
}
GX_FN(00263A00, 0) {
  va arena = f.call<sub_001A8520>();
  f.thiscall<sub_00248620>(0x39A0C4u, 0x39A0F8u, arena);
}
GX_FN(00263A20, 0) {
  f.thiscall<sub_001A8360>(0x3BA300u, 0x2E384Cu);
  at_exit(f, 0x264A20);
}
GX_FN(00263A40, 0) {
  va arena = f.call<sub_001A8520>();
  f.thiscall<sub_00248620>(0x3BA348u, 0x3BA300u, arena);
}
GX_FN(00263A70, 0) {
  f.r.ecx = 0x3BA440;
  f.jump<sub_001B71B0>();
}
GX_FN(00263C00, 0) { f.thiscall<sub_001A6610>(0x3BA650u, 0x30C798u, 8u, 0x30C7B8u, 1u); }
GX_FN(00263DC0, 0) {
  f.r.ecx = 0x3C1CF8;
  f.jump<sub_00211A50>();
}
GX_FN(00264050, 0) {
  f.thiscall<sub_00229CA0>(0x3C2FACu);
  at_exit(f, 0x264C10);
}
GX_FN(00264070, 0) { f.thiscall<sub_00224180>(0x3C2F20u, 0x30D728u); }
GX_FN(00264080, 0) { f.thiscall<sub_00224230>(0x3C3070u, 0x30D728u); }
GX_FN(00264090, 0) { f.thiscall<sub_00224370>(0x3C3100u, 0x30D728u); }
GX_FN(002640A0, 0) { f.thiscall<sub_002242D0>(0x3C2DF8u, 0x30D728u); }
GX_FN(002640B0, 0) { f.thiscall<sub_00224430>(0x3C2FE0u, 0x30D728u); }
GX_FN(002640C0, 0) { f.thiscall<sub_002244E0>(0x3C2E90u, 0x30D728u); }

// Statically built objects that only need their exit routine.
GX_FN(00263450, 0) { at_exit(f, 0x264640); }
GX_FN(00263460, 0) { at_exit(f, 0x264650); }
GX_FN(002638D0, 0) { at_exit(f, 0x264860); }
GX_FN(00263A60, 0) { at_exit(f, 0x264A30); }
GX_FN(00264030, 0) { at_exit(f, 0x264C40); }
GX_FN(00264040, 0) { at_exit(f, 0x264C00); }
GX_FN(002641A0, 0) { at_exit(f, 0x264C20); }
GX_FN(002641B0, 0) { at_exit(f, 0x264C60); }

// ---- plain data -----------------------------------------------------------------------------------------

// A copy of the zero vector.
GX_FN(00263200, 0) { copy(0x37648C, 0x3770FC, 12); }

// AnimNodePool: 350 records of 28 bytes chained in address order.
GX_FN(00263840, 0) {
  for (u32 off = 0; off <= 9771; off += 28) st<u32>(0x301318 + off, 0x301334 + off);
  st<u32>(0x303944, 0);
}

// A random seed of the sound code.
GX_FN(002638A0, 0) { st<u32>(0x385D74, f.call<sub_0013F750>()); }

// 60 sound records of 272 bytes: four words of each cleared.
GX_FN(002638E0, 0) {
  va p = 0x3861C8;
  for (u32 k = 0; k < 60; k++, p += 272) {
    st<u32>(p - 264, 0);
    st<u32>(p - 260, 0);
    st<u32>(p, 0);
    st<u32>(p + 4, 0);
  }
}

// 50 cleared pairs of words.
GX_FN(00263910, 0) {
  for (u32 k = 0; k < 50; k++) {
    st<u32>(0x38A080 + 8 * k, 0);
    st<u32>(0x38A084 + 8 * k, 0);
  }
}

// One more reference of the shared empty string body, released at exit.
GX_FN(00263930, 0) {
  st<u16>(0x3095F4, static_cast<u16>(ld<u16>(0x3095F4) + 1));
  at_exit(f, 0x264870);
}

// PendingFlagHandlers: one member function per pending-flag bit.
GX_FN(00263D10, 0) {
  static constexpr va kHandlers[9] = {0x160590, 0, 0x1E4CC0, 0x1E4D70, 0x1E4E50, 0x1E4E90, 0x1E4980, 0x1E4B30, 0x115030};
  for (u32 i = 0; i < 9; i++) {
    st<u32>(0x30CAE8 + 24 * i, kHandlers[i]);
    st<u32>(0x30CAE8 + 24 * i + 4, 0);
  }
}

// The storage code's static record.
GX_FN(002640D0, 0) {
  for (va w = 0x30D864; w <= 0x30D878; w += 4) st<u32>(w, 0);
  st<u32>(0x30D87C, 1);
  for (va w = 0x30D888; w <= 0x30D8A4; w += 4) st<u32>(w, 0);
  st<u32>(0x30D8A8, 11);
  for (va w = 0x30D8AC; w <= 0x30D8C0; w += 4) st<u32>(w, 0);
  st<u8>(0x30D90C, 0);
  st<u8>(0x30D90D, 0);
  st<u8>(0x30D90E, 1);
}

GX_FN(00264170, 0) {
  for (va w = 0x30DBE0; w <= 0x30DBF0; w += 4) st<u32>(w, 0);
  st<u32>(0x30DBF4, 1);
}
