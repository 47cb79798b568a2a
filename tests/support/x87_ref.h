// Reference values computed by the console processor's own x87 instructions (fsin, fcos, fpatan,
// fsqrt) in extended precision, independent of the host library calls the code under test makes.
// x86-64 builds with GNU inline assembly only (the test builds).
#pragma once

namespace x87_ref {

inline long double sin(long double x) {
  long double r;
  __asm__("fsin" : "=t"(r) : "0"(x));
  return r;
}
inline long double cos(long double x) {
  long double r;
  __asm__("fcos" : "=t"(r) : "0"(x));
  return r;
}
// atan2(y, x) as fpatan computes it: ST(1) = y, ST(0) = x.
inline long double atan2(long double y, long double x) {
  long double r;
  __asm__("fpatan" : "=t"(r) : "0"(x), "u"(y) : "st(1)");
  return r;
}
inline long double sqrt(long double x) {
  long double r;
  __asm__("fsqrt" : "=t"(r) : "0"(x));
  return r;
}

// Rounded once to a float (the store of an extended result into a float), or to a double.
inline float f(long double v) { return static_cast<float>(v); }
inline double d(long double v) { return static_cast<double>(v); }

}  // namespace x87_ref

// The same with the argument's type, rounded once to it: drop-in references for expected values.
namespace ref {
inline float sin(float x) { return x87_ref::f(x87_ref::sin(x)); }
inline double sin(double x) { return x87_ref::d(x87_ref::sin(x)); }
inline float cos(float x) { return x87_ref::f(x87_ref::cos(x)); }
inline double cos(double x) { return x87_ref::d(x87_ref::cos(x)); }
inline float atan2(float y, float x) { return x87_ref::f(x87_ref::atan2(y, x)); }
inline double atan2(double y, double x) { return x87_ref::d(x87_ref::atan2(y, x)); }
inline float sqrt(float x) { return x87_ref::f(x87_ref::sqrt(x)); }
inline double sqrt(double x) { return x87_ref::d(x87_ref::sqrt(x)); }
}  // namespace ref
