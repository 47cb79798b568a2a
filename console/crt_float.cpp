// The runtime library's float-to-integer conversion and its floating-point control routines, on
// the guest x87 state (the control word and stack of the calling thread's register file).
#include "guest/gx.h"

using namespace gx;

namespace {
// The library's portable encoding of the control word.
constexpr u32 kEmInexact = 0x00001, kEmUnderflow = 0x00002, kEmOverflow = 0x00004, kEmZeroDivide = 0x00008,
              kEmInvalid = 0x00010, kEmDenormal = 0x80000;
constexpr u32 kRcMask = 0x00300, kRcDown = 0x00100, kRcUp = 0x00200, kRcChop = 0x00300;
constexpr u32 kPcMask = 0x30000, kPc24 = 0x20000, kPc53 = 0x10000;
constexpr u32 kIcAffine = 0x40000;
// The processor's control word.
constexpr u32 kHwIm = 0x01, kHwDm = 0x02, kHwZm = 0x04, kHwOm = 0x08, kHwUm = 0x10, kHwPm = 0x20;
constexpr u32 kHwPcMask = 0x300, kHwPc53 = 0x200, kHwPc64 = 0x300;
constexpr u32 kHwRcMask = 0xC00, kHwRcDown = 0x400, kHwRcUp = 0x800, kHwRcChop = 0xC00;
constexpr u32 kHwIc = 0x1000;
constexpr u32 kHwKnown = 0x3F | kHwPcMask | kHwRcMask | kHwIc;

struct Bit {
  u32 portable, hw;
};
constexpr Bit kExceptionBits[] = {{kEmInvalid, kHwIm},   {kEmDenormal, kHwDm}, {kEmZeroDivide, kHwZm},
                                  {kEmOverflow, kHwOm},  {kEmUnderflow, kHwUm}, {kEmInexact, kHwPm}};

u32 to_portable(u32 hw) {
  u32 p = 0;
  for (const Bit& b : kExceptionBits)
    if (hw & b.hw) p |= b.portable;
  switch (hw & kHwRcMask) {
    case kHwRcDown: p |= kRcDown; break;
    case kHwRcUp: p |= kRcUp; break;
    case kHwRcChop: p |= kRcChop; break;
    default: break;
  }
  switch (hw & kHwPcMask) {
    case 0: p |= kPc24; break;
    case kHwPc53: p |= kPc53; break;
    default: break;  // 64 bits (and the reserved setting) read as 0
  }
  if (hw & kHwIc) p |= kIcAffine;
  return p;
}

u32 to_hw(u32 p) {
  u32 hw = 0;
  for (const Bit& b : kExceptionBits)
    if (p & b.portable) hw |= b.hw;
  switch (p & kRcMask) {
    case kRcDown: hw |= kHwRcDown; break;
    case kRcUp: hw |= kHwRcUp; break;
    case kRcChop: hw |= kHwRcChop; break;
    default: break;
  }
  switch (p & kPcMask) {
    case kPc24: break;
    case kPc53: hw |= kHwPc53; break;
    default: hw |= kHwPc64; break;
  }
  if (p & kIcAffine) hw |= kHwIc;
  return hw;
}
}  // namespace

GX_DECL(0013FE28);

// Float to integer: ST0 truncated toward zero into EDX:EAX (the integer indefinite for NaN and
// values out of range); pops the x87 stack.
GX_FN(0013E9F8, 0) { f.ret64(static_cast<u64>(ftol(x87::pop()))); }

// _controlfp (new, mask), caller pops: the bits of the control word selected by mask take those
// of new; the denormal mask is left as it is. Returns the word as it was before, in the library's
// encoding.
GX_FN(0013FE28, 0) {
  u32 mask = f.arg(1) & ~kEmDenormal;
  u32 cw = f.r.fp_control_word;
  u32 before = to_portable(cw);
  u32 after = (f.arg(0) & mask) | (before & ~mask);
  f.r.fp_control_word = (cw & ~kHwKnown & 0xFFFF) | (to_hw(after) & ~kHwDm) | (cw & kHwDm);
  f.ret(before);
}

// The start-up's default precision: 53 bits, nothing else changed.
GX_FN(001426CD, 0) { f.call<sub_0013FE28>(kPc53, kPcMask); }
