// The game's one random number source: a minimal standard multiplicative congruential generator
// (16807 modulo 2^31 - 1) whose state word is kept XOR-ed with a fixed mask.
#include "guest/gx.h"

using namespace gx;

namespace {
constexpr va kState = 0x300E88;  // plain seed XOR kMask
constexpr va kScale = 0x377158;  // output scale (a single)
constexpr u32 kMask = 0x075BD924;
constexpr i32 kQuotient = 127773, kModulus = 2147483647, kMultiplier = 16807;
}  // namespace

// Next value in (0, 1] onto the x87 stack.
GX_FN(00116E40, 0) {
  i32 s = static_cast<i32>(ld<u32>(kState) ^ kMask);
  i32 hi = s / kQuotient;
  i32 next = static_cast<i32>(static_cast<u32>(s) * static_cast<u32>(kMultiplier) -
                              static_cast<u32>(hi) * static_cast<u32>(kModulus));
  if (next < 0) next = static_cast<i32>(static_cast<u32>(next) + static_cast<u32>(kModulus));
  x87::push(fild_i32(next));
  st<u32>(kState, static_cast<u32>(next) ^ kMask);
  x87::st(0) = x87::mul(x87::st(0), ldf(kScale));
}
