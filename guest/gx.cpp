#include "guest/gx.h"

#include <cfenv>
#include <cmath>
#include <limits>

namespace gx {

std::string ldstr(va a, u32 max) {
  std::string s;
  for (u32 i = 0; i < max; i++) {
    char c = static_cast<char>(ld<u8>(a + i));
    if (!c) break;
    s.push_back(c);
  }
  return s;
}

void ststr(va a, std::string_view s) {
  std::memcpy(hp(a), s.data(), s.size());
  st<u8>(a + static_cast<u32>(s.size()), 0);
}

u32 strlen_g(va a, u32 max) {
  u32 n = 0;
  while (n < max && ld<u8>(a + n)) n++;
  return n;
}

namespace x87 {
double sqrt(double a) { return round(std::sqrt(a)); }

static double round_rc(double v) {
  switch ((regs().fp_control_word >> 10) & 3) {
    case 0: return std::nearbyint(v);  // host rounding stays round-to-nearest-even
    case 1: return std::floor(v);
    case 2: return std::ceil(v);
    default: return std::trunc(v);
  }
}

i32 fist32(double v) {
  double r = round_rc(v);
  if (!(r >= -2147483648.0 && r <= 2147483647.0)) return std::numeric_limits<i32>::min();
  return static_cast<i32>(r);
}

i64 fist64(double v) {
  double r = round_rc(v);
  if (!(r >= -9223372036854775808.0 && r < 9223372036854775808.0)) return std::numeric_limits<i64>::min();
  return static_cast<i64>(r);
}
}  // namespace x87

i32 ftoi(double v) {
  double t = std::trunc(v);
  if (!(t >= -2147483648.0 && t <= 2147483647.0)) return std::numeric_limits<i32>::min();
  return static_cast<i32>(t);
}

i64 ftol(double v) {
  double t = std::trunc(v);
  if (!(t >= -9223372036854775808.0 && t < 9223372036854775808.0)) return std::numeric_limits<i64>::min();
  return static_cast<i64>(t);
}

va Fn::seh_push(va handler, va scope_table, i32 try_level) {
  va fs0 = r.fs_base;
  push(static_cast<u32>(try_level));
  push(scope_table);
  push(handler);
  push(ld<u32>(fs0));
  seh_rec_ = r.esp;
  st<u32>(fs0, seh_rec_);
  return seh_rec_;
}

void Fn::seh_pop() {
  if (!seh_rec_) return;
  st<u32>(r.fs_base, ld<u32>(seh_rec_));
  seh_rec_ = 0;
}

int Fn::switch_label(va table, u32 index, const va* labels, int count) {
  va target = ld<u32>(table + 4 * index);
  for (int i = 0; i < count; i++) {
    if (labels[i] == target) return i;
  }
  jump(target);
  return -1;
}

}  // namespace gx
