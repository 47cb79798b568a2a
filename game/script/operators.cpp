// Opcode handlers for boolean, integer, float and three-word operators: the right-hand operand is
// on top and popped first, the result pushed as one new value.
#include <cstdint>

#include "game/script/handlers.h"

using namespace gx;
using namespace game::script;

namespace {
template <class Op>
void bools(Fn& f, Op op) {
  u32 r = pop_bool(f), l = pop_bool(f);
  push_bool(f, op(l, r));
}
template <class Op>
void ints(Fn& f, Op op) {
  i32 r = static_cast<i32>(pop_int(f)), l = static_cast<i32>(pop_int(f));
  push_int(f, static_cast<u32>(op(l, r)));
}
template <class Op>
void int_compare(Fn& f, Op op) {
  i32 r = static_cast<i32>(pop_int(f)), l = static_cast<i32>(pop_int(f));
  push_bool(f, op(l, r));
}
// Computed on the two single-precision operands and brought to single precision.
template <class Op>
void floats(Fn& f, Op op) {
  float r = pop_float(f), l = pop_float(f);
  push_float(f, static_cast<float>(op(static_cast<double>(l), static_cast<double>(r))));
}
template <class Op>
void float_compare(Fn& f, Op op) {
  float r = pop_float(f), l = pop_float(f);
  push_bool(f, op(l, r));
}

// Division by 0 gives 0; the most negative number divided by -1 wraps to itself, remainder 0.
i32 quotient(i32 l, i32 r) {
  if (r == 0) return 0;
  if (r == -1) return static_cast<i32>(0u - static_cast<u32>(l));
  return l / r;
}
i32 remainder(i32 l, i32 r) {
  if (r == 0 || r == -1) return 0;
  return l % r;
}
u32 wrap(i64 v) { return static_cast<u32>(static_cast<u64>(v)); }
}  // namespace

// ---- bool --------------------------------------------------------------------------------------

GX_FN(001B1090, 0) { push_bool(f, pop_bool(f) == 0); }
GX_FN(001B0FA0, 0) { bools(f, [](u32 l, u32 r) { return l != 0 && r != 0; }); }
GX_FN(001B10E0, 0) { bools(f, [](u32 l, u32 r) { return l != 0 || r != 0; }); }
GX_FN(001B1020, 0) { bools(f, [](u32 l, u32 r) { return l == r; }); }
GX_FN(001B10B0, 0) { bools(f, [](u32 l, u32 r) { return l != r; }); }

// ---- integer -----------------------------------------------------------------------------------

GX_FN(001B1580, 0) { ints(f, [](i32 l, i32 r) { return wrap(static_cast<i64>(l) + r); }); }
GX_FN(001B17A0, 0) { ints(f, [](i32 l, i32 r) { return wrap(static_cast<i64>(l) - r); }); }
GX_FN(001B1740, 0) { ints(f, [](i32 l, i32 r) { return wrap(static_cast<i64>(l) * r); }); }
GX_FN(001B15B0, 0) { ints(f, quotient); }
GX_FN(001B1710, 0) { ints(f, remainder); }
GX_FN(001B17D0, 0) { push_int(f, 0u - pop_int(f)); }

GX_FN(001B15E0, 0) { int_compare(f, [](i32 l, i32 r) { return l == r; }); }
GX_FN(001B1770, 0) { int_compare(f, [](i32 l, i32 r) { return l != r; }); }
GX_FN(001B1650, 0) { int_compare(f, [](i32 l, i32 r) { return l > r; }); }
GX_FN(001B1680, 0) { int_compare(f, [](i32 l, i32 r) { return l >= r; }); }
GX_FN(001B16B0, 0) { int_compare(f, [](i32 l, i32 r) { return l < r; }); }
GX_FN(001B16E0, 0) { int_compare(f, [](i32 l, i32 r) { return l <= r; }); }

// ---- float -------------------------------------------------------------------------------------

GX_FN(001B1240, 0) { floats(f, [](double l, double r) { return l + r; }); }
GX_FN(001B1530, 0) { floats(f, [](double l, double r) { return l - r; }); }
GX_FN(001B14B0, 0) { floats(f, [](double l, double r) { return l * r; }); }
GX_FN(001B12B0, 0) { floats(f, [](double l, double r) { return l / r; }); }
GX_FN(001B1560, 0) { push_float(f, bitsf(fbits(pop_float(f)) ^ 0x80000000u)); }

GX_FN(001B12E0, 0) { float_compare(f, [](float l, float r) { return l == r; }); }
GX_FN(001B14E0, 0) { float_compare(f, [](float l, float r) { return l != r; }); }
GX_FN(001B1370, 0) { float_compare(f, [](float l, float r) { return l > r; }); }
GX_FN(001B13C0, 0) { float_compare(f, [](float l, float r) { return l >= r; }); }
GX_FN(001B1410, 0) { float_compare(f, [](float l, float r) { return l < r; }); }
GX_FN(001B1460, 0) { float_compare(f, [](float l, float r) { return l <= r; }); }

// ---- three words -------------------------------------------------------------------------------

GX_FN(001B18E0, 0) {  // equal in the first two words
  va w = f.local(24);
  f.thiscall<sub_001B3C20>(stack_of(f), w, w + 4, w + 8);
  f.thiscall<sub_001B3C20>(stack_of(f), w + 12, w + 16, w + 20);
  push_bool(f, ld<u32>(w + 12) == ld<u32>(w) && ld<u32>(w + 16) == ld<u32>(w + 4));
}
