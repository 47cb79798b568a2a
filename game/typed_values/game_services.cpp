// Small game services reached from everywhere: the handle lookup, a stateless service object used
// through its virtual table, and two start-up steps that build singletons in a fixed order.
#include "guest/gx.h"

using namespace gx;

GX_DECL(001194F0);  // pad singleton
GX_DECL(00084FF0);  // navigation singleton
GX_DECL(00084690);  // registered system object at 0x367570: create
GX_DECL(0012C780);  // animation statics
GX_DECL(0012FCC0);  // animation table static
GX_DECL(0012ED90);  // animation statics
GX_DECL(00086E60);  // collision-side start-up
GX_DECL(0004ED30);  // rooms start-up
GX_DECL(00085930);  // navigation start-up

namespace {
constexpr va kHandleTable = 0x3BDCF0;
constexpr u32 kHandleCount = 4096;
constexpr va kServiceObject = 0x365FC8, kServiceBuilt = 0x365FCC, kServiceVtable = 0x2CF6A4;
}  // namespace

// Handle to object (handle in the low 16 bits): 0 for handle 0.
GX_FN(00064F90, 0) {
  u32 h = f.arg(0) & 0xFFFF;
  f.ret(h && h < kHandleCount ? ld<u32>(kHandleTable + 4 * h) : 0);
}

// The service object, its virtual table stored on first use.
GX_FN(00064F50, 0) {
  if (guard_once8(kServiceBuilt)) st<u32>(kServiceObject, kServiceVtable);
  f.ret(kServiceObject);
}

// Start-up step: pad and navigation singletons, then the registered system object.
GX_FN(00064F80, 0) {
  f.call<sub_001194F0>();
  f.call<sub_00084FF0>();
  f.jump<sub_00084690>();
}

// Start-up step: animation statics, collision and room start-up, then navigation's.
GX_FN(00064FB0, 0) {
  f.call<sub_0012C780>();
  f.call<sub_0012FCC0>();
  f.call<sub_0012ED90>();
  f.call<sub_00086E60>();
  f.call<sub_0004ED30>();
  f.jump<sub_00085930>();
}
