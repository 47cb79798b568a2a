// The console runtime library's formatted print (sprintf, vsprintf): the format and the argument
// words live in console memory; each conversion is rendered with the host's printf of the same
// conversion.
#include <cstdio>
#include <string>

#include "console/crt.h"

using namespace gx;

namespace crt {

u32 format(va out, u32 cap, va fmt, va args) {
  std::string res;
  va p = fmt;
  char tmp[512];
  for (;;) {
    u8 c = ld<u8>(p++);
    if (!c) break;
    if (c != '%') {
      res.push_back(static_cast<char>(c));
      continue;
    }
    std::string cfmt = "%";
    // flags
    for (;;) {
      u8 fl = ld<u8>(p);
      if (fl == '-' || fl == '+' || fl == ' ' || fl == '#' || fl == '0') {
        cfmt.push_back(static_cast<char>(fl));
        p++;
      } else {
        break;
      }
    }
    // width and precision (numbers or '*')
    auto number = [&]() {
      if (ld<u8>(p) == '*') {
        p++;
        i32 v = static_cast<i32>(ld<u32>(args));
        args += 4;
        cfmt += std::to_string(v);
        return;
      }
      while (ld<u8>(p) >= '0' && ld<u8>(p) <= '9') cfmt.push_back(static_cast<char>(ld<u8>(p++)));
    };
    number();
    if (ld<u8>(p) == '.') {
      cfmt.push_back('.');
      p++;
      number();
    }
    // size prefixes
    int size = 0;  // 0 default, 1 h, 2 l, 3 64-bit
    for (;;) {
      u8 m = ld<u8>(p);
      if (m == 'h') { size = 1; p++; }
      else if (m == 'l') { size = size == 2 ? 3 : 2; p++; }
      else if (m == 'L') { p++; }
      else if (m == 'I' && ld<u8>(p + 1) == '6' && ld<u8>(p + 2) == '4') { size = 3; p += 3; }
      else break;
    }
    u8 conv = ld<u8>(p++);
    if (!conv) break;
    switch (conv) {
      case '%': res.push_back('%'); break;
      case 'd': case 'i': case 'u': case 'x': case 'X': case 'o': {
        if (size == 3) {
          u64 v = ld<u64>(args);
          args += 8;
          cfmt += "ll";
          cfmt.push_back(static_cast<char>(conv));
          if (conv == 'd' || conv == 'i') std::snprintf(tmp, sizeof tmp, cfmt.c_str(), static_cast<long long>(v));
          else std::snprintf(tmp, sizeof tmp, cfmt.c_str(), static_cast<unsigned long long>(v));
        } else {
          u32 v = ld<u32>(args);
          args += 4;
          if (size == 1) v = (conv == 'd' || conv == 'i') ? static_cast<u32>(static_cast<i32>(static_cast<i16>(v))) : (v & 0xFFFF);
          cfmt.push_back(static_cast<char>(conv));
          if (conv == 'd' || conv == 'i') std::snprintf(tmp, sizeof tmp, cfmt.c_str(), static_cast<int>(v));
          else std::snprintf(tmp, sizeof tmp, cfmt.c_str(), static_cast<unsigned>(v));
        }
        res += tmp;
        break;
      }
      case 'p': {
        u32 v = ld<u32>(args);
        args += 4;
        std::snprintf(tmp, sizeof tmp, "%08X", v);
        res += tmp;
        break;
      }
      case 'c': {
        u32 v = ld<u32>(args);
        args += 4;
        cfmt.push_back('c');
        std::snprintf(tmp, sizeof tmp, cfmt.c_str(), static_cast<int>(v & 0xFF));
        res += tmp;
        break;
      }
      case 's': {
        va s = ld<u32>(args);
        args += 4;
        std::string text = s ? ldstr(s) : std::string("(null)");
        cfmt.push_back('s');
        int n = std::snprintf(nullptr, 0, cfmt.c_str(), text.c_str());
        std::string buf(static_cast<size_t>(n) + 1, '\0');
        std::snprintf(buf.data(), buf.size(), cfmt.c_str(), text.c_str());
        buf.resize(static_cast<size_t>(n));
        res += buf;
        break;
      }
      case 'f': case 'e': case 'E': case 'g': case 'G': {
        double v = ldd(args);
        args += 8;
        cfmt.push_back(static_cast<char>(conv));
        int n = std::snprintf(nullptr, 0, cfmt.c_str(), v);
        std::string buf(static_cast<size_t>(n) + 1, '\0');
        std::snprintf(buf.data(), buf.size(), cfmt.c_str(), v);
        buf.resize(static_cast<size_t>(n));
        res += buf;
        break;
      }
      case 'n': {
        va dst = ld<u32>(args);
        args += 4;
        if (dst) st<u32>(dst, static_cast<u32>(res.size()));
        break;
      }
      default:
        res.push_back(static_cast<char>(conv));
        break;
    }
  }
  u32 n = static_cast<u32>(res.size());
  if (out) {
    u32 w = cap && n >= cap ? cap - 1 : n;
    std::memcpy(hp(out), res.data(), w);
    st<u8>(out + w, 0);
  }
  return n;
}

}  // namespace crt

// sprintf (buffer, format, ...): cdecl; EAX = length written.
GX_FN(0013DEA6, 0) { f.ret(crt::format(f.arg(0), 0, f.arg(1), f.arg_va(2))); }

// vsprintf (buffer, format, va_list): cdecl; EAX = length written.
GX_FN(0013E7EC, 0) { f.ret(crt::format(f.arg(0), 0, f.arg(1), f.arg(2))); }
