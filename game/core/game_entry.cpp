// The game's own entry after the platform start-up: start-up sequence, main loop through the
// application's run object, shut-down sequence.
#include "guest/gx.h"

using namespace gx;

GX_DECL(0001A560);
GX_DECL(0001A5D0);
GX_DECL(0001A980);  // GameApplication getter
GX_DECL(00114CB0);  // application step
GX_DECL(00114AA0);  // release the run object
GX_DECL(001A6E70);
GX_DECL(0013B0B0);
GX_DECL(00025E30);
GX_DECL(0013B1D0);
GX_DECL(00139F30);
GX_DECL(00064F00);
GX_DECL(001AD2D0);
GX_DECL(00122BD0);
GX_DECL(0001B540);
GX_DECL(00064F80);
GX_DECL(00114A00);
GX_DECL(0001A820);
GX_DECL(0001A8F0);
GX_DECL(0001A6C0);
GX_DECL(000616A0);
GX_DECL(00061170);
GX_DECL(00060FC0);
GX_DECL(00060CF0);
GX_DECL(000613C0);
GX_DECL(00025E70);
GX_DECL(0013B1F0);

// Entry: cdecl, EAX = 0.
GX_FN(0001A5F0, 0) {
  u32 esi = f.r.esi, edi = f.r.edi;
  push(esi);
  push(edi);
  f.call<sub_0001A560>();
  va app = f.call<sub_0001A980>();
  f.r.edi = app;
  va run = f.vcall(app, 4 * 4);
  f.r.esi = run;
  while (f.vcall(run, 1 * 4) & 0xFF) f.thiscall<sub_00114CB0>(app);
  f.thiscall<sub_00114AA0>(app);
  f.call<sub_0001A5D0>();
  f.r.edi = pop();
  f.r.esi = pop();
  f.ret(0);
}

// Start-up sequence.
GX_FN(0001A560, 0) {
  f.call<sub_001A6E70>();
  f.call<sub_0013B0B0>();
  f.call<sub_00025E30>();
  f.call<sub_0013B1D0>();
  f.call<sub_00139F30>(0x2C84A0u);
  f.call<sub_00064F00>();
  f.call<sub_001AD2D0>();
  f.call<sub_00122BD0>();
  f.call<sub_0001B540>();
  f.call<sub_00064F80>();
  f.call<sub_00114A00>();
  f.call<sub_0001A820>();
  f.call<sub_0001A8F0>();
  f.call<sub_0001A6C0>();
  f.thiscall<sub_00061170>(f.call<sub_000616A0>());
  f.r.ecx = f.call<sub_00060FC0>();
  f.jump<sub_00060CF0>();
}

// Shut-down sequence.
GX_FN(0001A5D0, 0) {
  f.thiscall<sub_000613C0>(f.call<sub_000616A0>());
  f.call<sub_00025E70>();
  f.jump<sub_0013B1F0>();
}
