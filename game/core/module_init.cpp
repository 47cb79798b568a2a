// Module initialisation: the game's managers and service singletons created in one fixed order.
#include "guest/gx.h"

using namespace gx;

GX_DECL(0001A640);
GX_DECL(00064FB0);
GX_DECL(002095D0);
GX_DECL(00078AF0);
GX_DECL(000D1960);
GX_DECL(00116100);
GX_DECL(001B91A0);
GX_DECL(0001A770);
GX_DECL(000E57B0);
GX_DECL(0007B6D0);
GX_DECL(0006F320);
GX_DECL(0011B6E0);
GX_DECL(000842F0);
GX_DECL(00217830);
GX_DECL(0009BB80);
GX_DECL(00096D80);
GX_DECL(000E44A0);
GX_DECL(0006FB30);
GX_DECL(0006D450);
GX_DECL(0009AAF0);
GX_DECL(0011B560);
GX_DECL(00084FF0);
GX_DECL(00060FC0);
GX_DECL(0020D500);
GX_DECL(0020D250);
GX_DECL(00217780);
GX_DECL(00107C80);
GX_DECL(00097800);
GX_DECL(001A66B0);

GX_FN(00115B50, 0) {
  f.thiscall<sub_00064FB0>(f.call<sub_0001A640>());
  f.call<sub_002095D0>(1u);
  f.call<sub_00078AF0>();
  f.call<sub_000D1960>();
  f.call<sub_00116100>();
  f.call<sub_001B91A0>();
  f.call<sub_0001A770>();
  f.call<sub_0001A640>();
  f.call<sub_000E57B0>();
  f.call<sub_0007B6D0>();
  f.call<sub_0006F320>();
  f.call<sub_0011B6E0>();
  f.call<sub_000842F0>();
  f.call<sub_00217830>();
  f.call<sub_0009BB80>();
  f.call<sub_00096D80>();
  f.call<sub_000E44A0>();
  f.call<sub_0006FB30>();
  f.call<sub_0006D450>();
  f.call<sub_0009AAF0>();
  f.call<sub_0011B560>();
  f.call<sub_00084FF0>();
  f.call<sub_00060FC0>();
  f.thiscall<sub_0020D250>(f.call<sub_0020D500>());
  f.call<sub_00217780>();
  f.call<sub_00107C80>();
  f.call<sub_00097800>();
  f.r.ecx = 0x36C0A4;
  f.jump<sub_001A66B0>();
}
