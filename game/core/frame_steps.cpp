// FrameSwitches and the frame: the main tick, then the frame steps in list order under the pause
// switches, then one service of the streaming library.
#include "guest/gx.h"

using namespace gx;

namespace {
constexpr va kSwitches = 0x376B30, kSwitchesGuard = 0x376B3C;
constexpr va kRestart = 0x310140;
// Pointer words of the objects the steps drive.
constexpr va kCameraRegistry = 0x366244, kPadManager = 0x366248, kGameState = 0x3660C8;
constexpr va kNavigation = 0x367574, kRegistrySlot4 = 0x36A8AC, kGeometry = 0x3675F8;
constexpr va kPadObject = 0x3771F0, kWorldView = 0x30F948;

u8 sw(u32 byte) { return ld<u8>(kSwitches + byte); }
}  // namespace

GX_DECL(001A7450);  // main tick (the host's replacement)
GX_DECL(001A7540);  // game clock getter
GX_DECL(001A7950);  // memory log time stamp
GX_DECL(001A8C30);  // game time of a clock
GX_DECL(001A7A70);  // streaming service
GX_DECL(00210710);
GX_DECL(002107B0);
GX_DECL(001B91A0);  // InGameSession
GX_DECL(00078AF0);  // AudioManager
GX_DECL(000D8020);
GX_DECL(0001B260);
GX_DECL(001A79B0);
GX_DECL(0007C460);
GX_DECL(0007C490);
GX_DECL(001B8A10);
GX_DECL(001B8C70);
GX_DECL(00024A40);
GX_DECL(00024A80);
GX_DECL(001B8A30);
GX_DECL(000612E0);
GX_DECL(000616A0);
GX_DECL(00107D50);
GX_DECL(00216A30);
GX_DECL(00065440);
GX_DECL(0001A640);  // GameWideObject
GX_DECL(0001A770);  // PartyManager
GX_DECL(001AABC0);
GX_DECL(00107D90);
GX_DECL(00107DA0);
GX_DECL(0020D500);
GX_DECL(0020D0E0);
GX_DECL(0001B270);
GX_DECL(000265F0);
GX_DECL(00064F50);
GX_DECL(00083360);
GX_DECL(00119470);
GX_DECL(00084F90);
GX_DECL(0009BF60);
GX_DECL(0006D970);
GX_DECL(000970B0);
GX_DECL(00068160);
GX_DECL(001154B0);  // LevelFlow
GX_DECL(001156A0);
GX_DECL(00115500);
GX_DECL(00068C20);
GX_DECL(00118EE0);

// FrameSwitches getter.
GX_FN(00114D90, 0) {
  if (guard_once(kSwitchesGuard)) {
    for (u32 o = 0; o < 12; o += 4) st<u32>(kSwitches + o, 0);
  }
  f.ret(kSwitches);
}

// One frame on a frame step list.
GX_FN(00115CE0, 0) {
  va list = f.self();
  f.thiscall<sub_001A7450>(f.call<sub_001A7540>());
  f.call<sub_001A7950>();
  i32 count = static_cast<i32>(ld<u32>(list + 8));
  for (i32 i = 0; i < count; i++) {
    va entry = ld<u32>(ld<u32>(list + 4) + 4 * static_cast<u32>(i));
    u32 t = f.thiscall<sub_001A8C30>(f.call<sub_001A7540>());
    if (!(f.vcall(entry, 0, t) & 0xFF)) break;
  }
  f.ret(f.call<sub_001A7A70>());
}

// ---- the steps: (time), pops 4, AL = 1 ------------------------------------------------------------

GX_FN(00114DD0, 4) {
  u32 t = f.thiscall<sub_00210710>(f.call<sub_002107B0>());
  f.vcall(f.call<sub_001B91A0>(), 27 * 4, t);
  va audio = f.call<sub_00078AF0>();
  f.call<sub_000D8020>();
  f.vcall(audio, 25 * 4, t);
  f.retb(1);
}

// (sub_00114E10, the per-frame level update, belongs to the level code.)

GX_FN(00114F20, 4) {
  f.call<sub_0001B260>();
  f.call<sub_001A79B0>();
  f.retb(1);
}

GX_FN(00114F30, 4) {
  va timer = f.call<sub_0007C490>();
  if (sw(0)) f.thiscall<sub_0007C460>(timer, f.arg(0));
  f.thiscall<sub_001B8A10>(f.call<sub_001B8C70>(), ld<u32>(timer + 4));
  f.retb(1);
}

GX_FN(00114F70, 4) {
  f.thiscall<sub_00024A40>(f.call<sub_00024A80>());
  f.retb(1);
}

GX_FN(00114F90, 4) {
  if (sw(7)) f.thiscall<sub_001B8A30>(f.call<sub_001B8C70>());
  f.retb(1);
}

GX_FN(00114FB0, 4) {
  if (sw(1)) f.thiscall<sub_000612E0>(f.call<sub_000616A0>(), f.arg(0));
  f.retb(1);
}

GX_FN(00114FE0, 4) {
  f.vcall(f.call<sub_00078AF0>(), 40 * 4);
  f.retb(1);
}

GX_FN(00115000, 4) {
  if (sw(8)) f.call<sub_00107D50>(f.arg(0));
  f.retb(1);
}

// The default step.
GX_FN(00115030, 4) { f.ret(1); }

// The in-game world step.
GX_FN(00115040, 4) {
  if (!ld<u8>(kRestart)) {
    va session = f.call<sub_001B91A0>();
    u32 on = sw(4) ? 1u : 0u;
    if (f.vcall(session, 6 * 4)) f.thiscall<sub_00216A30>(session);
    f.thiscall<sub_00065440>(f.call<sub_0001A640>());
    if ((f.vcall(session, 4 * 4) & 0xFF) && !ld<u8>(f.call<sub_001AABC0>() + 1)) f.vcall(session, 9 * 4, 1u);
    f.vcall(session, 8 * 4, on);
    if (on) f.vcall(session, 30 * 4);
    if ((f.vcall(session, 4 * 4) & 0xFF) && !ld<u8>(f.call<sub_001AABC0>() + 1)) {
      if (sw(5)) {
        f.call<sub_00107D90>(0u);
        f.call<sub_00107DA0>(1u);
        f.vcall(session, 10 * 4, f.arg(0));
        f.vcall(session, 54 * 4);
        f.thiscall<sub_0020D0E0>(f.call<sub_0020D500>());
      }
      f.vcall(session, 15 * 4);
      f.call<sub_0001B270>();
      f.thiscall<sub_000265F0>(ld<u32>(kWorldView));
      f.vcall(session, 17 * 4);
    }
  }
  f.retb(1);
}

GX_FN(00115170, 4) {
  f.vcall(f.call<sub_00064F50>(), 9 * 4);
  f.retb(1);
}

GX_FN(00115190, 4) {
  f.thiscall<sub_00083360>(ld<u32>(kCameraRegistry), f.arg(0), sw(4) ? 0u : 1u);
  f.retb(1);
}

// The world update step.
GX_FN(001151D0, 4) {
  f.thiscall<sub_00119470>(ld<u32>(kPadObject));
  if (sw(4)) {
    u32 t = f.arg(0);
    f.thiscall<sub_00084F90>(ld<u32>(kNavigation), t);
    f.vcall(f.call<sub_0001A640>(), 7 * 4, t);
    f.thiscall<sub_0009BF60>(ld<u32>(kRegistrySlot4), t);
    f.thiscall<sub_0006D970>(ld<u32>(kGameState), t);
    f.thiscall<sub_000970B0>(ld<u32>(kGeometry), t);
    va party = f.call<sub_0001A770>();
    if (ld<u8>(party + 229)) {
      f.thiscall<sub_00068160>(party);
      va flow = f.call<sub_001154B0>();
      f.thiscall<sub_001156A0>(flow);
      f.thiscall<sub_00115500>(flow, 0u, ld<u32>(party + 232));
    }
    f.thiscall<sub_00068C20>(party);
  }
  f.retb(1);
}

GX_FN(00115280, 4) {
  if (sw(6)) f.thiscall<sub_00118EE0>(ld<u32>(kPadManager), f.arg(0));
  f.retb(1);
}
