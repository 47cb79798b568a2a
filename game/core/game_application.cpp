// GameApplication: the application object (a function-local static) whose construction brings the
// game's modules to life, the application step, and the GameLoop run object.
#include "guest/gx.h"

using namespace gx;

namespace {
constexpr va kApp = 0x30E2C0, kGuard = 0x30E2D0;
constexpr u32 kBaseVtable = 0x2DA0DC, kVtable = 0x2C8528;
constexpr u32 kFileAccess = 4, kBlock = 8, kRun = 12;
constexpr u32 kLoopVtable = 0x2DA37C;
}  // namespace

GX_DECL(0001A980);
GX_DECL(00114BA0);
GX_DECL(00114A20);
GX_DECL(00115A90);  // arm the run-time marker
GX_DECL(0013D945);  // atexit
GX_DECL(001B36F0);  // RegisteredSystem constructor
GX_DECL(001B36A0);  // RegisteredSystem destructor
GX_DECL(000644C0);  // general heap getter
GX_DECL(0001A4F0);  // operator new
GX_DECL(0001A510);  // operator delete
GX_DECL(00017740);  // FileAccess constructor
GX_DECL(00011120);  // DataFileLoader static
GX_DECL(001B8C70);  // RegistryFacade
GX_DECL(001B8EF0);
GX_DECL(001A78D0);  // memory log marker
GX_DECL(00115B50);  // module initialisation
GX_DECL(0011A140);
GX_DECL(0007AE90);
GX_DECL(0007C490);
GX_DECL(0007C3E0);
GX_DECL(001154B0);  // LevelFlow
GX_DECL(00115920);
GX_DECL(00115C60);  // game-core heap getter
GX_DECL(00115C00);
GX_DECL(00116160);  // GameLoop base constructor
GX_DECL(00116180);  // GameLoop base destructor

// Getter: builds the application on first use.
GX_FN(0001A980, 0) {
  if (guard_once(kGuard)) {
    f.thiscall<sub_00114BA0>(kApp);
    st<u32>(kApp, kVtable);
    f.call<sub_0013D945>(0x264240u);
  }
  f.ret(kApp);
}
GX_FN(0001A9F0, 0) { f.jump<sub_0001A980>(); }

// Start-up step 11: the application, then the run-time marker.
GX_FN(00114A00, 0) {
  f.call<sub_0001A980>();
  f.jump<sub_00115A90>();
}

// Base constructor.
GX_FN(00114BA0, 0) {
  va self = f.self();
  f.frame(8);
  va ref = f.r.ebp - 8;
  f.seh_push(0x24FDB9, 0, 0);
  f.thiscall<sub_001B36F0>(self, 11u);
  st<u32>(self, kBaseVtable);
  f.call<sub_000644C0>(ref, 1u);
  va fa = f.call<sub_0001A4F0>(4u, ref);
  if (fa) {
    f.seh_level(1);
    fa = f.thiscall<sub_00017740>(fa);
    f.seh_level(0);
  }
  st<u32>(self + kFileAccess, fa);
  st<u32>(self + kBlock, 0);
  st<u32>(self + kRun, 0);
  va loader = f.call<sub_00011120>();
  f.thiscall<sub_001B8EF0>(f.call<sub_001B8C70>(), loader);
  f.call<sub_001A78D0>(0x2DA120u);
  f.thiscall<sub_00115B50>(self);
  f.call<sub_001A78D0>(0x2DA108u);
  f.call<sub_0011A140>();
  f.call<sub_0007AE90>();
  f.thiscall<sub_0007C3E0>(f.call<sub_0007C490>());
  f.call<sub_001A78D0>(0x2DA0FCu);
  f.icall(ld<u32>(0x376B2C));
  f.seh_pop();
  f.ret(self);
}

// Base destructor.
GX_FN(00114A20, 0) {
  va self = f.self();
  f.frame();
  f.seh_push(0x24FD88, 0, 0);
  st<u32>(self, kBaseVtable);
  va fa = ld<u32>(self + kFileAccess);
  if (fa) f.vcall(fa, 0, 1u);
  f.call<sub_0001A510>(ld<u32>(self + kBlock));
  f.seh_pop();
  f.thiscall<sub_001B36A0>(self);
}

// Derived destructor and scalar deleting destructors.
GX_FN(0001A940, 0) {
  st<u32>(f.self(), kVtable);
  f.jump<sub_00114A20>();
}
GX_FN(0001A950, 4) {
  va self = f.self();
  st<u32>(self, kVtable);
  f.thiscall<sub_00114A20>(self);
  if (f.arg(0) & 1) f.call<sub_0001A510>(self);
  f.ret(self);
}
GX_FN(00114C80, 4) {
  va self = f.self();
  f.thiscall<sub_00114A20>(self);
  if (f.arg(0) & 1) f.call<sub_0001A510>(self);
  f.ret(self);
}

// Creates the run object through slot 5 and keeps it.
GX_FN(00114A90, 0) {
  va self = f.self();
  va run = f.vcall(self, 5 * 4);
  st<u32>(self + kRun, run);
  f.ret(run);
}

// Releases the run object.
GX_FN(00114AA0, 0) {
  va self = f.self();
  va run = ld<u32>(self + kRun);
  if (run) f.vcall(run, 0, 1u);
  st<u32>(self + kRun, 0);
}

// Jump to slot 6 of the FileAccess object with the caller's arguments.
GX_FN(00114AC0, 0) {
  va fa = ld<u32>(f.self() + kFileAccess);
  f.r.ecx = fa;
  f.jump(ld<u32>(ld<u32>(fa) + 6 * 4));
}

// The application step: one level transition through a hand-over stream in the frame.
GX_FN(00114CB0, 0) {
  f.frame();
  va stream = f.local(0x2010);
  f.seh_push(0x24FDDB, 0, 0);
  st<u32>(stream, 0x2DA290);
  st<u32>(stream + 4, 0x2DA0F4);
  st<u32>(stream + 8200, 0);
  st<u32>(stream + 8204, 0);
  f.thiscall<sub_00115920>(f.call<sub_001154B0>(), stream, stream + 4);
  f.seh_pop();
}

// Factory of the loop object.
GX_FN(00114D20, 0) {
  f.frame(8);
  va ref = f.r.ebp - 8;
  f.seh_push(0x24FE01, 0, 0);
  f.call<sub_00115C60>(ref, 13u);
  va o = f.call<sub_0001A4F0>(8u, ref);
  if (o) o = f.thiscall<sub_00115C00>(o);
  f.seh_pop();
  f.ret(o);
}

// GameLoop constructor and destructors.
GX_FN(00115C00, 0) {
  va self = f.self();
  f.thiscall<sub_00116160>(self);
  st<u32>(self, kLoopVtable);
  f.ret(self);
}
GX_FN(00115C20, 4) {
  va self = f.self();
  f.thiscall<sub_00116180>(self);
  if (f.arg(0) & 1) f.call<sub_0001A510>(self);
  f.ret(self);
}
GX_FN(00115C50, 0) { f.jump<sub_00116180>(); }
