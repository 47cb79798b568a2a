// The kernel's formatted output (RtlSprintf and friends) over guest arguments.
#include <cstdio>
#include <cstring>
#include <string>

#include "kernel/kernel_bridge.h"
#include "kernel/kernel_rtl.h"
#include "runtime/xbox_memory_layout.h"

using gx::hp;
using gx::ld;

namespace {

uint32_t span_of(uint32_t va) {
  uint64_t mapped = xbox_GetMappedSize() ? xbox_GetMappedSize() : xbox_layout::kDefaultRam;
  if (va >= 4096 && va < mapped) return uint32_t(mapped - va);
  if ((va & 0x80000000u) && va < 0x84000000u) return 0x84000000u - va;
  return 0;
}

// Guest reads that never leave guest memory: an unreadable word reads as 0.
uint32_t arg32(uint32_t va) { return span_of(va) >= 4 ? ld<uint32_t>(va) : 0; }
uint64_t arg64(uint32_t va) { return span_of(va) >= 8 ? ld<uint64_t>(va) : 0; }

class Out {
 public:
  Out(char* buf, uint32_t cap) : buf_(buf), cap_(cap) {}
  // False when the character does not fit.
  bool put(char c) {
    if (n_ >= cap_) {
      overflow_ = true;
      return false;
    }
    buf_[n_++] = c;
    return true;
  }
  void put_n(char c, uint32_t count) {
    for (uint32_t i = 0; i < count; i++) put(c);
  }
  void put_s(const char* s, size_t len) {
    for (size_t i = 0; i < len; i++) put(s[i]);
  }
  uint32_t count() const { return n_; }
  bool overflow() const { return overflow_; }
  void terminate() {
    if (n_ < cap_) buf_[n_] = 0;
  }

 private:
  char* buf_;
  uint32_t cap_;
  uint32_t n_ = 0;
  bool overflow_ = false;
};

// Pads `text` to `width` with blanks on the justified side.
void padded(Out& o, const std::string& text, int width, bool left) {
  uint32_t pad = width > int(text.size()) ? uint32_t(width - int(text.size())) : 0;
  if (!left) o.put_n(' ', pad);
  o.put_s(text.data(), text.size());
  if (left) o.put_n(' ', pad);
}

}  // namespace

int bridge_format_printf(char* out, uint32_t capacity, const char* fmt, uint32_t args) {
  Out o(out, capacity);
  uint32_t ap = args;
  const char* p = fmt;
  while (*p) {
    if (*p != '%') {
      if (!o.put(*p++)) return -1;
      continue;
    }
    p++;
    if (*p == '%') {
      if (!o.put('%')) return -1;
      p++;
      continue;
    }
    // Flags.
    bool left = false, plus = false, blank = false, zero = false, alt = false;
    for (int k = 0; k < 7 && *p && strchr("-+ 0#", *p); k++, p++) {
      switch (*p) {
        case '-': left = true; break;
        case '+': plus = true; break;
        case ' ': blank = true; break;
        case '0': zero = true; break;
        case '#': alt = true; break;
      }
    }
    // Width.
    int width = 0;
    if (*p == '*') {
      int32_t w = int32_t(arg32(ap));
      ap += 4;
      p++;
      if (w < 0) {
        left = true;
        w = w == INT32_MIN ? INT32_MAX : -w;
      }
      width = w;
    } else {
      while (*p >= '0' && *p <= '9') {
        if (width < 100000000) width = width * 10 + (*p - '0');
        p++;
      }
    }
    // Precision.
    int prec = -1;
    if (*p == '.') {
      p++;
      prec = 0;
      if (*p == '*') {
        int32_t v = int32_t(arg32(ap));
        ap += 4;
        p++;
        prec = v < 0 ? -1 : v;
      } else {
        while (*p >= '0' && *p <= '9') {
          if (prec < 100000000) prec = prec * 10 + (*p - '0');
          p++;
        }
      }
    }
    // Size.
    enum { kNone, kShort, kWide, k64, k32 } size = kNone;
    if (*p == 'h') {
      size = kShort;
      p++;
    } else if (*p == 'l' || *p == 'w') {
      size = kWide;
      p++;
    } else if (*p == 'I') {
      if (p[1] == '6' && p[2] == '4') {
        size = k64;
        p += 3;
      } else if (p[1] == '3' && p[2] == '2') {
        size = k32;
        p += 3;
      } else {
        p++;  // the characters after the 'I' are copied as text
        continue;
      }
    }
    char conv = *p;
    if (!conv) break;
    p++;
    switch (conv) {
      case 'd':
      case 'i':
      case 'u':
      case 'o':
      case 'x':
      case 'X':
      case 'p': {
        uint64_t v;
        if (size == k64) {
          ap = (ap + 7) & ~7u;
          v = arg64(ap);
          ap += 8;
        } else {
          uint32_t w = arg32(ap);
          ap += 4;
          if (size == kShort) w = (conv == 'd' || conv == 'i') ? uint32_t(int32_t(int16_t(w))) : (w & 0xFFFF);
          v = (conv == 'd' || conv == 'i') ? uint64_t(int64_t(int32_t(w))) : uint64_t(w);
        }
        char c = conv == 'i' ? 'd' : conv == 'p' ? 'X' : conv;
        int pr = conv == 'p' ? 8 : prec;
        char fmtbuf[32];
        int k = 0;
        fmtbuf[k++] = '%';
        if (plus) fmtbuf[k++] = '+';
        if (blank) fmtbuf[k++] = ' ';
        if (alt) fmtbuf[k++] = '#';
        if (pr >= 0) k += snprintf(fmtbuf + k, sizeof fmtbuf - size_t(k), ".%d", pr > 90 ? 90 : pr);
        fmtbuf[k++] = 'l';
        fmtbuf[k++] = 'l';
        fmtbuf[k++] = c;
        fmtbuf[k] = 0;
        char text[96];
        int tn;
        if (c == 'd') tn = snprintf(text, sizeof text, fmtbuf, (long long)int64_t(v));
        else tn = snprintf(text, sizeof text, fmtbuf, (unsigned long long)v);
        if (tn < 0) tn = 0;
        if (tn >= int(sizeof text)) tn = int(sizeof text) - 1;
        std::string t(text, size_t(tn));
        uint32_t pad = width > tn ? uint32_t(width - tn) : 0;
        if (zero && !left && pr < 0 && conv != 'p') {
          size_t lead = 0;
          if (!t.empty() && (t[0] == '-' || t[0] == '+' || t[0] == ' ')) lead = 1;
          if (t.size() >= lead + 2 && t[lead] == '0' && (t[lead + 1] == 'x' || t[lead + 1] == 'X')) lead += 2;
          o.put_s(t.data(), lead);
          o.put_n('0', pad);
          o.put_s(t.data() + lead, t.size() - lead);
        } else {
          padded(o, t, width, left);
        }
        break;
      }
      case 'c':
      case 'C': {
        uint32_t w = arg32(ap);
        ap += 4;
        bool wide = conv == 'C' ? size != kShort : size == kWide;
        char ch = (wide && (w & 0xFF00)) ? '?' : char(w & 0xFF);
        padded(o, std::string(1, ch), width, left);
        break;
      }
      case 's':
      case 'S':
      case 'Z': {
        uint32_t a = arg32(ap);
        ap += 4;
        bool wide = conv == 'S' ? size != kShort : size == kWide;
        std::string t;
        uint32_t text = 0, len = 0xFFFFFFFFu;
        bool counted = conv == 'Z';
        if (counted) {
          if (a && span_of(a) >= 8) {
            len = ld<uint16_t>(a);
            text = ld<uint32_t>(a + 4);
            if (wide) len /= 2;
          }
        } else {
          text = a;
        }
        if (!text) {
          t = "(null)";
          if (prec >= 0 && size_t(prec) < t.size()) t.resize(size_t(prec));
        } else {
          uint32_t limit = prec >= 0 ? uint32_t(prec) : 0xFFFFFFFFu;
          uint32_t sp = span_of(text);
          for (uint32_t i = 0; i < limit && (!counted || i < len); i++) {
            uint32_t unit;
            if (wide) {
              if (sp < 2 * i + 2) break;
              unit = ld<uint16_t>(text + 2 * i);
            } else {
              if (sp < i + 1) break;
              unit = ld<uint8_t>(text + i);
            }
            if (!counted && unit == 0) break;
            t.push_back(unit > 255 ? '?' : char(unit));
          }
        }
        padded(o, t, width, left);
        break;
      }
      case 'n': {
        uint32_t a = arg32(ap);
        ap += 4;
        uint32_t bytes = size == kShort ? 2 : 4;
        if (a && bridge_buf_ok(a, bytes, "RtlSprintf %n")) {
          if (size == kShort) gx::st<uint16_t>(a, o.count());
          else gx::st<uint32_t>(a, o.count());
        }
        break;
      }
      case 'e':
      case 'E':
      case 'f':
      case 'g':
      case 'G':
        ap = ((ap + 7) & ~7u) + 8;
        break;
      default:
        break;
    }
    if (o.overflow()) return -1;
  }
  o.terminate();
  return int(o.count());
}

namespace {
// Formats into the guest buffer `buf` of at most `size` bytes (bounded by the guest memory it lies
// in) with the guest format text and arguments.
void format_export(uint32_t buf, uint32_t size, uint32_t fmt, uint32_t args) {
  if (!buf || !fmt || !args) return kret(0);
  uint32_t span = span_of(buf);
  if (!span) {
    bridge_buf_ok(buf, 1, "RtlSprintf");
    return kret(0);
  }
  uint32_t fspan = span_of(fmt);
  if (!fspan) return kret(0);
  const char* f = reinterpret_cast<const char*>(hp(fmt));
  const void* z = memchr(f, 0, fspan);
  std::string format(f, z ? size_t(static_cast<const char*>(z) - f) : fspan);
  uint32_t cap = size < span ? size : span;
  kret(uint32_t(bridge_format_printf(reinterpret_cast<char*>(hp(buf)), cap, format.c_str(), args)));
}
}  // namespace

// cdecl with variadic arguments: the dispatcher pops nothing beyond the return address.
KERNEL_BRIDGE(RtlSprintf) { format_export(karg(0), 0x7FFFFFFF, karg(1), regs().esp + 8); }
KERNEL_BRIDGE(RtlSnprintf) { format_export(karg(0), karg(1), karg(2), regs().esp + 12); }
KERNEL_BRIDGE(RtlVsprintf) { format_export(karg(0), 0x7FFFFFFF, karg(1), karg(2)); }
KERNEL_BRIDGE(RtlVsnprintf) { format_export(karg(0), karg(1), karg(2), karg(3)); }
