// The console runtime library's formatted print (sprintf, vsprintf): the format and the argument
// words live in console memory; each conversion is rendered with the host's printf of the same
// conversion. Widths and precisions never size a host buffer; the output stops at its bound.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "console/crt.h"

using namespace gx;

namespace crt {

namespace {

// Widths and precisions up to this many characters are handed to the host's printf as they stand;
// larger ones are rendered at this size and the rest of the padding or zeros is written as a count,
// so a guest's "%999999999s" never becomes a host allocation.
constexpr u32 kDirect = 4096;

// The output as it is produced: the full length is counted, the bytes written stop at the bound
// (cap - 1 with a cap, else the end of the console address space).
struct Sink {
  va out;
  u64 bound;
  u64 count = 0;
  void put(const char* s, u64 n) {
    if (out && count < bound) {
      u64 w = n < bound - count ? n : bound - count;
      std::memcpy(hp(static_cast<va>(out + count)), s, static_cast<size_t>(w));
    }
    count += n;
  }
  void put(const std::string& s) { put(s.data(), s.size()); }
  void pad(char c, u64 n) {
    if (out && count < bound && n) {
      u64 w = n < bound - count ? n : bound - count;
      std::memset(hp(static_cast<va>(out + count)), c, static_cast<size_t>(w));
    }
    count += n;
  }
};

// A conversion's text with `zeros` more zeros at `at`, then padded to `width`.
struct Piece {
  std::string text;
  size_t at = 0;
  u64 zeros = 0;
};

std::string render(const std::string& cfmt, auto... v) {
  int n = std::snprintf(nullptr, 0, cfmt.c_str(), v...);
  if (n <= 0) return std::string();
  std::string buf(static_cast<size_t>(n) + 1, '\0');
  std::snprintf(buf.data(), buf.size(), cfmt.c_str(), v...);
  buf.resize(static_cast<size_t>(n));
  return buf;
}

// Length of a numeric conversion's sign and radix prefix (where zeros go).
size_t prefix_len(const std::string& t) {
  size_t i = 0;
  if (i < t.size() && (t[i] == '-' || t[i] == '+' || t[i] == ' ')) i++;
  if (i + 1 < t.size() && t[i] == '0' && (t[i + 1] == 'x' || t[i + 1] == 'X')) i += 2;
  return i;
}

// Width and precision as the guest wrote them; values past INT_MAX saturate.
u32 parse_number(va& p) {
  u64 v = 0;
  while (ld<u8>(p) >= '0' && ld<u8>(p) <= '9') {
    v = v * 10 + (ld<u8>(p++) - '0');
    if (v > 0x7FFFFFFFu) v = 0x7FFFFFFFu;
  }
  return static_cast<u32>(v);
}

}  // namespace

u32 format(va out, u32 cap, va fmt, va args) {
  Sink sink{out, cap ? u64(cap) - 1 : (u64(1) << 32) - out};
  va p = fmt;
  for (;;) {
    u8 c = ld<u8>(p++);
    if (!c) break;
    if (c != '%') {
      char ch = static_cast<char>(c);
      sink.put(&ch, 1);
      continue;
    }
    std::string flags;
    for (;;) {
      u8 fl = ld<u8>(p);
      if (fl == '-' || fl == '+' || fl == ' ' || fl == '#' || fl == '0') {
        flags.push_back(static_cast<char>(fl));
        p++;
      } else {
        break;
      }
    }
    // Width and precision (numbers or '*'; a negative '*' width left-aligns, a negative '*'
    // precision counts as none).
    u32 width = 0;
    i64 prec = -1;
    if (ld<u8>(p) == '*') {
      p++;
      i32 v = static_cast<i32>(ld<u32>(args));
      args += 4;
      if (v < 0) {
        flags.push_back('-');
        width = v == INT32_MIN ? 0x80000000u : static_cast<u32>(-v);
      } else {
        width = static_cast<u32>(v);
      }
    } else {
      width = parse_number(p);
    }
    if (ld<u8>(p) == '.') {
      p++;
      if (ld<u8>(p) == '*') {
        p++;
        i32 v = static_cast<i32>(ld<u32>(args));
        args += 4;
        prec = v < 0 ? -1 : v;
      } else {
        prec = parse_number(p);
      }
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
    const bool left = flags.find('-') != std::string::npos;
    const bool zero_flag = flags.find('0') != std::string::npos;
    // The host format of the conversion without its width, the precision bounded.
    std::string cfmt = "%";
    for (char fl : flags)
      if (fl != '-' && fl != '0') cfmt.push_back(fl);
    const u32 shown_prec = prec < 0 ? 0 : (prec > kDirect ? kDirect : static_cast<u32>(prec));
    if (prec >= 0) cfmt += "." + std::to_string(shown_prec);
    const u64 extra_prec = prec > kDirect ? static_cast<u64>(prec) - kDirect : 0;
    Piece piece;
    bool numeric = false;  // the '0' flag pads after the sign
    switch (conv) {
      case '%': sink.put("%", 1); continue;
      case 'd': case 'i': case 'u': case 'x': case 'X': case 'o': {
        numeric = prec < 0;
        if (size == 3) {
          u64 v = ld<u64>(args);
          args += 8;
          cfmt += "ll";
          cfmt.push_back(static_cast<char>(conv));
          piece.text = (conv == 'd' || conv == 'i') ? render(cfmt, static_cast<long long>(v))
                                                    : render(cfmt, static_cast<unsigned long long>(v));
        } else {
          u32 v = ld<u32>(args);
          args += 4;
          if (size == 1) v = (conv == 'd' || conv == 'i') ? static_cast<u32>(static_cast<i32>(static_cast<i16>(v))) : (v & 0xFFFF);
          cfmt.push_back(static_cast<char>(conv));
          piece.text = (conv == 'd' || conv == 'i') ? render(cfmt, static_cast<int>(v)) : render(cfmt, static_cast<unsigned>(v));
        }
        piece.at = prefix_len(piece.text);
        piece.zeros = extra_prec;
        break;
      }
      case 'p': {
        u32 v = ld<u32>(args);
        args += 4;
        piece.text = render("%08X", v);
        break;
      }
      case 'c': {
        u32 v = ld<u32>(args);
        args += 4;
        piece.text.push_back(static_cast<char>(v & 0xFF));
        break;
      }
      case 's': {
        va s = ld<u32>(args);
        args += 4;
        u32 max = prec < 0 ? 0x10000u : static_cast<u32>(prec < 0x10000 ? prec : 0x10000);
        piece.text = s ? ldstr(s, max) : std::string("(null)");
        if (prec >= 0 && piece.text.size() > static_cast<u64>(prec)) piece.text.resize(static_cast<size_t>(prec));
        break;
      }
      case 'f': case 'e': case 'E': case 'g': case 'G': {
        double v = ldd(args);
        args += 8;
        cfmt.push_back(static_cast<char>(conv));
        piece.text = render(cfmt, v);
        numeric = std::isfinite(v);
        // Digits past the bounded precision are zeros: a double's expansion ends long before.
        bool trailing = conv == 'f' || conv == 'e' || conv == 'E' || flags.find('#') != std::string::npos;
        if (extra_prec && numeric && trailing) {
          size_t e = piece.text.find_first_of("eE");
          piece.at = e == std::string::npos ? piece.text.size() : e;
          piece.zeros = extra_prec;
        }
        break;
      }
      case 'n': {
        va dst = ld<u32>(args);
        args += 4;
        if (dst) st<u32>(dst, static_cast<u32>(sink.count));
        continue;
      }
      default: {
        char ch = static_cast<char>(conv);
        sink.put(&ch, 1);
        continue;
      }
    }
    const u64 len = piece.text.size() + piece.zeros;
    const u64 fill = width > len ? width - len : 0;
    if (fill && !left && !(zero_flag && numeric)) sink.pad(' ', fill);
    if (fill && !left && zero_flag && numeric) {
      // Zero padding goes after the sign and radix prefix.
      size_t pre = prefix_len(piece.text);
      sink.put(piece.text.data(), pre);
      sink.pad('0', fill);
      piece.text.erase(0, pre);
      piece.at = piece.at >= pre ? piece.at - pre : 0;
    }
    sink.put(piece.text.data(), piece.at);
    sink.pad('0', piece.zeros);
    sink.put(piece.text.data() + piece.at, piece.text.size() - piece.at);
    if (fill && left) sink.pad(' ', fill);
  }
  // The terminator: at the end of the text, or of the bounded buffer; none when the text reached
  // the end of the address space.
  if (out && (cap || sink.count < sink.bound)) st<u8>(static_cast<va>(out + (sink.count < sink.bound ? sink.count : sink.bound)), 0);
  return sink.count > 0x7FFFFFFFu ? 0xFFFFFFFFu : static_cast<u32>(sink.count);
}

}  // namespace crt

// sprintf (buffer, format, ...): cdecl; EAX = length written.
GX_FN(0013DEA6, 0) { f.ret(crt::format(f.arg(0), 0, f.arg(1), f.arg_va(2))); }

// vsprintf (buffer, format, va_list): cdecl; EAX = length written.
GX_FN(0013E7EC, 0) { f.ret(crt::format(f.arg(0), 0, f.arg(1), f.arg(2))); }
