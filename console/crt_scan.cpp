// The console runtime library's formatted read (sscanf) in the C locale: the input text, the format
// and the pointer arguments live in console memory.
#include <cstdlib>
#include <string>

#include "console/crt.h"

using namespace gx;

namespace {
bool blank(u8 c) { return c == ' ' || (c >= 9 && c <= 13); }
int digit_value(u8 c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  return 99;
}

std::string text_at(va a) { return std::string(reinterpret_cast<const char*>(hp(a)), strlen_g(a)); }

struct Scanner {
  std::string in, fmt;
  size_t pos = 0;  // in `in`
  va args;
  i32 assigned = 0;
  bool converted = false;  // a conversion has completed

  u8 peek() const { return pos < in.size() ? static_cast<u8>(in[pos]) : 0; }
  bool at_end() const { return pos >= in.size(); }
  va next_arg() {
    va p = ld<u32>(args);
    args += 4;
    return p;
  }

  // Reads an integer of `base` (0: by its prefix) within `width` characters. False when no digit.
  bool integer(int base, u32 width, u64* out) {
    u32 left = width;
    bool neg = false;
    if (left && (peek() == '-' || peek() == '+')) {
      neg = peek() == '-';
      pos++;
      left--;
    }
    bool any = false;
    if ((base == 0 || base == 16) && left && peek() == '0') {
      pos++;
      left--;
      any = true;  // the 0 itself is a digit
      if (left && (peek() | 0x20) == 'x') {
        pos++;
        left--;
        base = 16;
        any = false;
      } else if (base == 0) {
        base = 8;
      }
    }
    if (base == 0) base = 10;
    u64 v = 0;
    while (left && digit_value(peek()) < base) {
      v = v * static_cast<u64>(base) + static_cast<u64>(digit_value(peek()));
      pos++;
      left--;
      any = true;
    }
    *out = neg ? 0 - v : v;
    return any;
  }

  // Reads a decimal floating-point number within `width` characters into its text. False when no
  // digit.
  bool real(u32 width, std::string* out) {
    size_t start = pos;
    u32 left = width;
    auto take = [&](bool ok) {
      if (ok && left) {
        pos++;
        left--;
        return true;
      }
      return false;
    };
    take(peek() == '-' || peek() == '+');
    bool digits = false;
    while (take(peek() >= '0' && peek() <= '9')) digits = true;
    if (take(peek() == '.'))
      while (take(peek() >= '0' && peek() <= '9')) digits = true;
    if (!digits) return false;
    // An exponent mark is taken even without digits after it ("1e" reads as 1), as the console's
    // reader does: it cannot give back more than one character.
    if (take((peek() | 0x20) == 'e')) {
      take(peek() == '-' || peek() == '+');
      while (take(peek() >= '0' && peek() <= '9')) {
      }
    }
    *out = in.substr(start, pos - start);
    return true;
  }

  void store_int(int size, u64 v) {
    va p = next_arg();
    if (!p) return;
    if (size == 1) st<u16>(p, v);
    else if (size == 3) st<u64>(p, v);
    else st<u32>(p, v);
  }

  i32 run() {
    size_t f = 0;
    auto fin = [&]() { return !converted && at_end() ? -1 : assigned; };
    while (f < fmt.size()) {
      u8 c = static_cast<u8>(fmt[f]);
      if (blank(c)) {
        while (f < fmt.size() && blank(static_cast<u8>(fmt[f]))) f++;
        while (blank(peek())) pos++;
        continue;
      }
      if (c != '%' || (f + 1 < fmt.size() && fmt[f + 1] == '%')) {
        if (c == '%') {
          f++;
          while (blank(peek())) pos++;
        }
        if (at_end()) return fin();
        if (peek() != c) return assigned;
        pos++;
        f++;
        continue;
      }
      f++;  // past '%'
      bool skip = false;
      if (f < fmt.size() && fmt[f] == '*') {
        skip = true;
        f++;
      }
      u32 width = 0;
      while (f < fmt.size() && fmt[f] >= '0' && fmt[f] <= '9') width = width * 10 + static_cast<u32>(fmt[f++] - '0');
      if (width == 0) width = 0xFFFFFFFFu;
      int size = 0;  // 0 default, 1 h, 2 l, 3 64-bit, 4 L
      for (;;) {
        if (f >= fmt.size()) break;
        char m = fmt[f];
        if (m == 'h') { size = 1; f++; }
        else if (m == 'l') { size = size == 2 ? 3 : 2; f++; }
        else if (m == 'L') { size = 4; f++; }
        else if (m == 'I' && fmt.compare(f, 3, "I64") == 0) { size = 3; f += 3; }
        else break;
      }
      if (f >= fmt.size()) return assigned;
      char conv = fmt[f++];
      if (conv != 'c' && conv != '[' && conv != 'n') {
        while (blank(peek())) pos++;
        if (at_end()) return fin();
      }
      switch (conv) {
        case 'd': case 'i': case 'u': case 'o': case 'x': case 'X': case 'p': {
          int base = conv == 'd' || conv == 'u' ? 10 : conv == 'i' ? 0 : conv == 'o' ? 8 : 16;
          u64 v = 0;
          if (!integer(base, width, &v)) return assigned;
          if (!skip) {
            store_int(conv == 'p' ? 2 : size, v);
            assigned++;
          }
          break;
        }
        case 'e': case 'E': case 'f': case 'g': case 'G': {
          std::string t;
          if (!real(width, &t)) return assigned;
          if (!skip) {
            va p = next_arg();
            if (p && (size == 2 || size == 4)) std_(p, std::strtod(t.c_str(), nullptr));
            else if (p) stf(p, std::strtof(t.c_str(), nullptr));
            assigned++;
          }
          break;
        }
        case 'c': {
          u32 n = width == 0xFFFFFFFFu ? 1 : width;
          if (at_end()) return fin();
          va p = skip ? 0 : next_arg();
          u32 i = 0;
          for (; i < n && !at_end(); i++, pos++)
            if (p) st<u8>(p + i, peek());
          if (!skip) assigned++;
          break;
        }
        case 's': {
          va p = skip ? 0 : next_arg();
          u32 i = 0;
          for (; i < width && !at_end() && !blank(peek()); i++, pos++)
            if (p) st<u8>(p + i, peek());
          if (p) st<u8>(p + i, 0);
          if (!skip) assigned++;
          break;
        }
        case '[': {
          bool invert = f < fmt.size() && fmt[f] == '^';
          if (invert) f++;
          bool member[256] = {};
          size_t first = f;
          while (f < fmt.size() && (fmt[f] != ']' || f == first)) {
            u8 a = static_cast<u8>(fmt[f]);
            if (f + 2 < fmt.size() && fmt[f + 1] == '-' && fmt[f + 2] != ']') {
              u8 b = static_cast<u8>(fmt[f + 2]);
              for (u32 x = a < b ? a : b; x <= (a < b ? b : a); x++) member[x] = true;
              f += 3;
            } else {
              member[a] = true;
              f++;
            }
          }
          if (f < fmt.size()) f++;  // past ']'
          if (at_end()) return fin();
          va p = skip ? 0 : next_arg();
          u32 i = 0;
          for (; i < width && !at_end() && member[peek()] != invert; i++, pos++)
            if (p) st<u8>(p + i, peek());
          if (!i) return assigned;
          if (p) st<u8>(p + i, 0);
          if (!skip) assigned++;
          break;
        }
        case 'n': {
          if (!skip) {
            va p = next_arg();
            if (p) st<u32>(p, static_cast<u32>(pos));
          }
          continue;  // not a conversion that counts
        }
        default:
          return assigned;
      }
      converted = true;
    }
    return assigned;
  }
};
}  // namespace

namespace crt {
i32 scan(va input, va fmt, va args) {
  Scanner s;
  s.in = text_at(input);
  s.fmt = text_at(fmt);
  s.args = args;
  return s.run();
}
}  // namespace crt

// sscanf (input, format, ...): cdecl; EAX = fields assigned, or -1 when the input ends before the
// first conversion.
GX_FN(0013F772, 0) { f.reti(crt::scan(f.arg(0), f.arg(1), f.arg_va(2))); }
