// The box projection holder and the two routines that project a box standing at a position and
// hand it to the renderer core's drawable builder.
#include "guest/gx.h"

using namespace gx;

GX_DECL(00041530);  // 16 MB game heap getter (HeapRef, tag)
GX_DECL(0001A4F0);  // operator new (size, HeapRef)
GX_DECL(0001A510);  // operator delete (block)
GX_DECL(00055900);  // holder release
GX_DECL(000566E0);  // box projection (centre, size)
GX_DECL(00056750);  // box projection with a count (centre, size, count)
GX_DECL(000566C0);  // projection words +16, +20 (record)
GX_DECL(000566A0);  // projection words +4, +8 (record)
GX_DECL(00036DC0);  // drawable scene object for a projected box

namespace {
constexpr va kHolder = 0x3113E4, kH = 0x2C87F8, kName = 0x2CBF4C, kCountName = 0x2CBF60;

// The shared steps; `project` returns the projection's result for the centre.
template <class Project>
u32 box(Fn& f, va p, va s, u32 passed_on, va name, Project project) {
  va c = f.local(12), a = f.local(12);
  stf(c, ldf(p));
  stf(c + 4, static_cast<float>(x87::add(ldf(p + 4), x87::mul(ldf(s + 4), ldf(kH)))));
  stf(c + 8, ldf(p + 8));
  st<u32>(a + 8, 0);  // the third word of the record, not otherwise written
  u32 r = project(c);
  va holder = ld<u32>(kHolder);
  f.thiscall<sub_000566C0>(holder, c);
  f.thiscall<sub_000566A0>(holder, a);
  return f.call<sub_00036DC0>(r, passed_on, a, c, name);
}
}  // namespace

// Installer.
GX_FN(0003CBB0, 0) {
  va ref = f.local(8);
  f.call<sub_00041530>(ref, 132u);
  va h = f.call<sub_0001A4F0>(8u, ref);
  if (h) st<u32>(h, 0);
  st<u32>(kHolder, h);
}

// Tear-down.
GX_FN(0003CD20, 0) {
  va h = ld<u32>(kHolder);
  if (h) {
    f.thiscall<sub_00055900>(h);
    f.call<sub_0001A510>(h);
  }
  st<u32>(kHolder, 0);
}

// Box routine (position, size, passed-on word).
GX_FN(0003CC30, 0) {
  va p = f.arg(0), s = f.arg(1);
  f.ret(box(f, p, s, f.arg(2), kName, [&](va c) { return f.thiscall<sub_000566E0>(ld<u32>(kHolder), c, s); }));
}

// Box routine with a count (position, size, passed-on word, count).
GX_FN(0003CCA0, 0) {
  va p = f.arg(0), s = f.arg(1);
  u32 count = f.arg(3);
  f.ret(box(f, p, s, f.arg(2), kCountName,
            [&](va c) { return f.thiscall<sub_00056750>(ld<u32>(kHolder), c, s, count); }));
}
