// The compiler's 64-bit integer helpers of the console runtime library: both operands on the guest
// stack (low word first), the result in EDX:EAX, the callee pops its 16 bytes.
#include <cstdio>

#include "guest/gx.h"

using namespace gx;

// _allmul (a, b): the low 64 bits of the product (the same for signed and unsigned operands).
GX_FN(0013E2B0, 16) { f.ret64(f.arg64(0) * f.arg64(2)); }

// _aulldiv (dividend, divisor): the unsigned quotient. The console faults on a zero divisor; here
// it is reported and the quotient is 0.
GX_FN(0013E630, 16) {
  u64 n = f.arg64(0), d = f.arg64(2);
  if (!d) {
    std::fprintf(stderr, "[CRT] _aulldiv: division by zero (from %08X)\n", f.ret_va());
    f.ret64(0);
    return;
  }
  f.ret64(n / d);
}
