// The game's cosine: a reduction by a period, two folds and an even polynomial, and the wrappers
// that evaluate four cosines or four sines (cosines of the values minus a phase) at once.
#include "game/scene/scene.h"

using namespace gx;
using namespace scene;
using game::math::X87;

GX_DECL(0013E9F8);  // float-to-integer truncation of the x87 top (pops it; EDX:EAX)
GX_DECL(00041660);

namespace {
constexpr va kK = 0x2CCCEC, kP = 0x2CCCE8, kH = 0x2CCCE4, kZ = 0x2C8738, kC0 = 0x2C87D4, kQ = 0x2CCCF0;
constexpr va kC1 = 0x30106C;  // C1 to C8, four bytes apart

// One evaluation of f into the result word `result` of the wrapper's frame, its argument already in
// the outgoing slot at `slot`.
void evaluate(Fn& f, va slot, va result) {
  f.r.esp = slot;
  push(f.addr);
  sub_00041660();
  f.r.esp = slot;
  stf(result, static_cast<float>(x87::pop()));
}

// The sine wrapper from its evaluation `i` on, with value i - Q on the x87 top; frame as the
// wrapper builds it: out at EBP+8, values at EBP+12.., results at EBP-16.., the slot at EBP-20.
void sines_from(Fn& f, u32 i) {
  X87 x;
  va ebp = f.r.ebp, slot = ebp - 20;
  for (;; i++) {
    stf(slot, static_cast<float>(x87::pop()));
    evaluate(f, slot, ebp - 16 + 4 * i);
    if (i == 3) break;
    x87::push(x.sub(ldf(ebp + 12 + 4 * (i + 1)), ldf(kQ)));
  }
  va out = ld<u32>(ebp + 8);
  copy(out, ebp - 16, 16);
  f.r.eax = f.r.ecx = out;
}
}  // namespace

// f(x), cdecl: the result on the x87 stack; the argument slot is used as scratch (it ends holding t).
GX_FN(00041660, 0) {
  X87 x;
  const va slot = f.arg_va(0);
  const double xv = ldf(slot);
  x87::push(x.mul(xv, ldf(kK)));
  const i32 n = static_cast<i32>(f.call<sub_0013E9F8>());
  const double p = ldf(kP), h = ldf(kH);
  double r = x.sub(xv, x.mul(p, fild_i32(n)));
  stf(slot, static_cast<float>(x.sub(p, r)));
  if (ldf(slot) < r) r = ldf(slot);
  stf(slot, static_cast<float>(x.sub(h, r)));
  if (ldf(slot) < r) r = ldf(slot);
  stf(slot, static_cast<float>(x.sub(ldf(slot), r)));
  auto c = [](u32 k) -> double { return ldf(k == 0 ? kC0 : kC1 + 4 * (k - 1)); };
  const double z = x.mul(r, r);
  double s = x.add(x.mul(c(1), z), c(0));
  double zk = x.mul(z, z);                                  // z^2
  s = X87::f(x.add(x.mul(c(2), zk), s));                    // through a float local
  zk = x.mul(zk, z);                                        // z^3
  s = x.add(x.mul(c(3), zk), s);
  zk = X87::f(x.mul(zk, z));                                // z^4, through a float local
  s = x.add(x.mul(c(4), zk), s);
  zk = x.mul(zk, z);                                        // z^5
  s = X87::f(x.add(x.mul(c(5), zk), s));                    // through a float local
  zk = x.mul(zk, z);                                        // z^6
  s = x.add(x.mul(c(6), zk), s);
  zk = X87::f(x.mul(zk, z));                                // z^7, through a float local
  s = x.add(x.mul(c(7), zk), s);
  zk = x.mul(zk, z);                                        // z^8
  s = x.add(x.mul(c(8), zk), s);
  f.retf(ldf(slot) == ldf(kZ) ? -s : s);
}

// (out, a, b, c, d), cdecl: out = (f(a), f(b), f(c), f(d)); EAX = ECX = out.
GX_FN(00041760, 0) {
  va ebp = f.frame(16);
  for (u32 i = 0; i < 4; i++) {
    push(ld<u32>(ebp + 12 + 4 * i));
    push(f.addr);
    sub_00041660();
    stf(ebp - 16 + 4 * i, static_cast<float>(x87::pop()));
  }
  va out = ld<u32>(ebp + 8);
  copy(out, ebp - 16, 16);
  f.r.eax = f.r.ecx = out;
}

// (out, a, b, c, d), cdecl: out = (f(a - Q), f(b - Q), f(c - Q), f(d - Q)), one shared argument slot.
GX_FN(000417C0, 0) {
  X87 x;
  va ebp = f.frame(16);
  f.local(4);
  x87::push(x.sub(ldf(ebp + 12), ldf(kQ)));
  sines_from(f, 0);
}

// Second entry: the third evaluation on, with c - Q on the x87 top.
GX_FN(000417F8, 0) {
  sines_from(f, 2);
  leave_frame(f, 0);
}
