// Runtime-library exports: counted strings, character case, number conversion, memory helpers,
// 64-bit arithmetic, time fields and status-to-error mapping. Everything works on guest memory and
// never reaches past the guest buffers the caller described.
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

#include "kernel/kernel_bridge.h"
#include "kernel/kernel_rtl.h"
#include "runtime/guest_heap.h"
#include "runtime/xbox_memory_layout.h"

using gx::hp;
using gx::ld;


namespace {

struct CaseRow {
  uint16_t first, last, step;
  int16_t delta;
};

const CaseRow kCaseUpper[88] = {
    {0x0061, 0x007A, 1, -32},
    {0x00E0, 0x00F6, 1, -32},
    {0x00F8, 0x00FE, 1, -32},
    {0x00FF, 0x00FF, 1, 121},
    {0x0101, 0x012F, 2, -1},
    {0x0133, 0x0137, 2, -1},
    {0x013A, 0x0148, 2, -1},
    {0x014B, 0x0177, 2, -1},
    {0x017A, 0x017E, 2, -1},
    {0x0183, 0x0185, 2, -1},
    {0x0188, 0x0188, 1, -1},
    {0x018C, 0x018C, 1, -1},
    {0x0192, 0x0192, 1, -1},
    {0x0199, 0x0199, 1, -1},
    {0x01A1, 0x01A5, 2, -1},
    {0x01A8, 0x01A8, 1, -1},
    {0x01AD, 0x01AD, 1, -1},
    {0x01B0, 0x01B0, 1, -1},
    {0x01B4, 0x01B6, 2, -1},
    {0x01B9, 0x01B9, 1, -1},
    {0x01BD, 0x01BD, 1, -1},
    {0x01C6, 0x01C6, 1, -2},
    {0x01C9, 0x01C9, 1, -2},
    {0x01CC, 0x01CC, 1, -2},
    {0x01CE, 0x01DC, 2, -1},
    {0x01DD, 0x01DD, 1, -79},
    {0x01DF, 0x01EF, 2, -1},
    {0x01F3, 0x01F3, 1, -2},
    {0x01F5, 0x01F5, 1, -1},
    {0x01FB, 0x0217, 2, -1},
    {0x0253, 0x0253, 1, -210},
    {0x0254, 0x0254, 1, -206},
    {0x0256, 0x0257, 1, -205},
    {0x0259, 0x0259, 1, -202},
    {0x025B, 0x025B, 1, -203},
    {0x0260, 0x0260, 1, -205},
    {0x0263, 0x0263, 1, -207},
    {0x0268, 0x0268, 1, -209},
    {0x0269, 0x0269, 1, -211},
    {0x026F, 0x026F, 1, -211},
    {0x0272, 0x0272, 1, -213},
    {0x0275, 0x0275, 1, -214},
    {0x0283, 0x0283, 1, -218},
    {0x0288, 0x0288, 1, -218},
    {0x028A, 0x028B, 1, -217},
    {0x0292, 0x0292, 1, -219},
    {0x03AC, 0x03AC, 1, -38},
    {0x03AD, 0x03AF, 1, -37},
    {0x03B1, 0x03C1, 1, -32},
    {0x03C2, 0x03C2, 1, -31},
    {0x03C3, 0x03CB, 1, -32},
    {0x03CC, 0x03CC, 1, -64},
    {0x03CD, 0x03CE, 1, -63},
    {0x03E3, 0x03EF, 2, -1},
    {0x0430, 0x044F, 1, -32},
    {0x0451, 0x045C, 1, -80},
    {0x045E, 0x045F, 1, -80},
    {0x0461, 0x0481, 2, -1},
    {0x0491, 0x04BF, 2, -1},
    {0x04C2, 0x04C4, 2, -1},
    {0x04C8, 0x04C8, 1, -1},
    {0x04CC, 0x04CC, 1, -1},
    {0x04D1, 0x04EB, 2, -1},
    {0x04EF, 0x04F5, 2, -1},
    {0x04F9, 0x04F9, 1, -1},
    {0x0561, 0x0586, 1, -48},
    {0x1E01, 0x1E95, 2, -1},
    {0x1EA1, 0x1EF9, 2, -1},
    {0x1F00, 0x1F07, 1, 8},
    {0x1F10, 0x1F15, 1, 8},
    {0x1F20, 0x1F27, 1, 8},
    {0x1F30, 0x1F37, 1, 8},
    {0x1F40, 0x1F45, 1, 8},
    {0x1F51, 0x1F57, 2, 8},
    {0x1F60, 0x1F67, 1, 8},
    {0x1F70, 0x1F71, 1, 74},
    {0x1F72, 0x1F75, 1, 86},
    {0x1F76, 0x1F77, 1, 100},
    {0x1F78, 0x1F79, 1, 128},
    {0x1F7A, 0x1F7B, 1, 112},
    {0x1F7C, 0x1F7D, 1, 126},
    {0x1FB0, 0x1FB1, 1, 8},
    {0x1FD0, 0x1FD1, 1, 8},
    {0x1FE0, 0x1FE1, 1, 8},
    {0x1FE5, 0x1FE5, 1, 7},
    {0x2170, 0x217F, 1, -16},
    {0x24D0, 0x24E9, 1, -26},
    {0xFF41, 0xFF5A, 1, -32},
};

const CaseRow kCaseLower[88] = {
    {0x0041, 0x005A, 1, 32},
    {0x00C0, 0x00D6, 1, 32},
    {0x00D8, 0x00DE, 1, 32},
    {0x0100, 0x012E, 2, 1},
    {0x0132, 0x0136, 2, 1},
    {0x0139, 0x0147, 2, 1},
    {0x014A, 0x0176, 2, 1},
    {0x0178, 0x0178, 1, -121},
    {0x0179, 0x017D, 2, 1},
    {0x0181, 0x0181, 1, 210},
    {0x0182, 0x0184, 2, 1},
    {0x0186, 0x0186, 1, 206},
    {0x0187, 0x0187, 1, 1},
    {0x0189, 0x018A, 1, 205},
    {0x018B, 0x018B, 1, 1},
    {0x018E, 0x018E, 1, 79},
    {0x018F, 0x018F, 1, 202},
    {0x0190, 0x0190, 1, 203},
    {0x0191, 0x0191, 1, 1},
    {0x0193, 0x0193, 1, 205},
    {0x0194, 0x0194, 1, 207},
    {0x0196, 0x0196, 1, 211},
    {0x0197, 0x0197, 1, 209},
    {0x0198, 0x0198, 1, 1},
    {0x019C, 0x019C, 1, 211},
    {0x019D, 0x019D, 1, 213},
    {0x019F, 0x019F, 1, 214},
    {0x01A0, 0x01A4, 2, 1},
    {0x01A7, 0x01A7, 1, 1},
    {0x01A9, 0x01A9, 1, 218},
    {0x01AC, 0x01AC, 1, 1},
    {0x01AE, 0x01AE, 1, 218},
    {0x01AF, 0x01AF, 1, 1},
    {0x01B1, 0x01B2, 1, 217},
    {0x01B3, 0x01B5, 2, 1},
    {0x01B7, 0x01B7, 1, 219},
    {0x01B8, 0x01B8, 1, 1},
    {0x01BC, 0x01BC, 1, 1},
    {0x01C4, 0x01C4, 1, 2},
    {0x01C7, 0x01C7, 1, 2},
    {0x01CA, 0x01CA, 1, 2},
    {0x01CD, 0x01DB, 2, 1},
    {0x01DE, 0x01EE, 2, 1},
    {0x01F1, 0x01F1, 1, 2},
    {0x01F4, 0x01F4, 1, 1},
    {0x01FA, 0x0216, 2, 1},
    {0x0386, 0x0386, 1, 38},
    {0x0388, 0x038A, 1, 37},
    {0x038C, 0x038C, 1, 64},
    {0x038E, 0x038F, 1, 63},
    {0x0391, 0x03A1, 1, 32},
    {0x03A3, 0x03AB, 1, 32},
    {0x03E2, 0x03EE, 2, 1},
    {0x0401, 0x040C, 1, 80},
    {0x040E, 0x040F, 1, 80},
    {0x0410, 0x042F, 1, 32},
    {0x0460, 0x0480, 2, 1},
    {0x0490, 0x04BE, 2, 1},
    {0x04C1, 0x04C3, 2, 1},
    {0x04C7, 0x04C7, 1, 1},
    {0x04CB, 0x04CB, 1, 1},
    {0x04D0, 0x04EA, 2, 1},
    {0x04EE, 0x04F4, 2, 1},
    {0x04F8, 0x04F8, 1, 1},
    {0x0531, 0x0556, 1, 48},
    {0x10A0, 0x10C5, 1, 48},
    {0x1E00, 0x1E94, 2, 1},
    {0x1EA0, 0x1EF8, 2, 1},
    {0x1F08, 0x1F0F, 1, -8},
    {0x1F18, 0x1F1D, 1, -8},
    {0x1F28, 0x1F2F, 1, -8},
    {0x1F38, 0x1F3F, 1, -8},
    {0x1F48, 0x1F4D, 1, -8},
    {0x1F59, 0x1F5F, 2, -8},
    {0x1F68, 0x1F6F, 1, -8},
    {0x1FB8, 0x1FB9, 1, -8},
    {0x1FBA, 0x1FBB, 1, -74},
    {0x1FC8, 0x1FCB, 1, -86},
    {0x1FD8, 0x1FD9, 1, -8},
    {0x1FDA, 0x1FDB, 1, -100},
    {0x1FE8, 0x1FE9, 1, -8},
    {0x1FEA, 0x1FEB, 1, -112},
    {0x1FEC, 0x1FEC, 1, -7},
    {0x1FF8, 0x1FF9, 1, -128},
    {0x1FFA, 0x1FFB, 1, -126},
    {0x2160, 0x216F, 1, 16},
    {0x24B6, 0x24CF, 1, 26},
    {0xFF21, 0xFF3A, 1, 32},
};

// The host's status-to-error mapping (the rows this kernel's callers meet), sorted by status.
const uint32_t s_ntstatus_dos[][2] = {
    {0x00000000, 0},    {0x00000103, 997},  {0x80000002, 998},  {0x80000005, 234},  {0x80000006, 18},
    {0x8000001A, 259},  {0xC0000001, 31},   {0xC0000002, 1},    {0xC0000003, 87},   {0xC0000004, 24},
    {0xC0000005, 998},  {0xC0000008, 6},    {0xC000000D, 87},   {0xC000000E, 2},    {0xC000000F, 2},
    {0xC0000010, 1},    {0xC0000011, 38},   {0xC0000013, 21},   {0xC0000014, 1785}, {0xC0000015, 27},
    {0xC0000016, 234},  {0xC0000017, 8},    {0xC0000018, 487},  {0xC0000019, 487},  {0xC0000022, 5},
    {0xC0000023, 122},  {0xC0000024, 6},    {0xC0000030, 87},   {0xC0000033, 123},  {0xC0000034, 2},
    {0xC0000035, 183},  {0xC0000039, 161},  {0xC000003A, 3},    {0xC000003B, 161},  {0xC0000043, 32},
    {0xC0000044, 1816}, {0xC0000046, 288},  {0xC0000047, 298},  {0xC0000054, 33},   {0xC0000055, 33},
    {0xC0000056, 5},    {0xC000007F, 112},  {0xC000009A, 1450}, {0xC000009C, 23},   {0xC00000A2, 19},
    {0xC00000B5, 121},  {0xC00000BA, 5},    {0xC00000BB, 50},   {0xC00000E5, 1359}, {0xC0000101, 145},
    {0xC0000103, 267},  {0xC0000120, 995},  {0xC0000121, 5},    {0xC0000205, 1130},
};

uint16_t case_apply(const CaseRow* t, uint16_t c, bool upper) {
  if (c < 128) {
    if (upper && c >= 'a' && c <= 'z') return uint16_t(c - 32);
    if (!upper && c >= 'A' && c <= 'Z') return uint16_t(c + 32);
    return c;
  }
  for (int i = 0; i < 88; i++) {
    const CaseRow& r = t[i];
    if (c >= r.first && c <= r.last && (c - r.first) % r.step == 0) return uint16_t(c + r.delta);
  }
  return c;
}

uint8_t narrow_upper(uint8_t c) {
  if ((c >= 'a' && c <= 'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7)) return uint8_t(c - 32);
  if (c == 0xFF) return '?';
  return c;
}
uint8_t narrow_lower(uint8_t c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7)) return uint8_t(c + 32);
  return c;
}

// Bytes of guest memory that follow `va` under the guest buffer rule (0 when `va` is not valid).
uint32_t guest_span(uint32_t va) {
  uint64_t mapped = xbox_GetMappedSize() ? xbox_GetMappedSize() : xbox_layout::kDefaultRam;
  if (va >= 4096 && va < mapped) return uint32_t(mapped - va);
  if ((va & 0x80000000u) && va < 0x84000000u) return 0x84000000u - va;
  return 0;
}

// Length of a zero-terminated guest text, never past the guest memory it lies in.
uint32_t gstrlen(uint32_t va, uint32_t cap) {
  uint32_t span = guest_span(va);
  if (span < cap) cap = span;
  const uint8_t* p = hp(va);
  const void* z = cap ? memchr(p, 0, cap) : nullptr;
  return z ? uint32_t(static_cast<const uint8_t*>(z) - p) : cap;
}
// Bytes of a zero-terminated wide guest text (up to the first 0 unit).
uint32_t gwcslen_bytes(uint32_t va, uint32_t cap_bytes) {
  uint32_t span = guest_span(va) & ~1u;
  if (span < cap_bytes) cap_bytes = span;
  uint32_t n = 0;
  while (n + 2 <= cap_bytes && ld<uint16_t>(va + n) != 0) n += 2;
  return n;
}

// A console counted string.
struct GStr {
  uint32_t va = 0;
  uint16_t len = 0, max = 0;
  uint32_t buf = 0;
};
bool gstr(uint32_t va, GStr* s, const char* op) {
  if (!va || !bridge_buf_ok(va, 8, op)) return false;
  s->va = va;
  s->len = ld<uint16_t>(va);
  s->max = ld<uint16_t>(va + 2);
  s->buf = ld<uint32_t>(va + 4);
  return true;
}
void gstr_set(uint32_t va, uint16_t len, uint16_t max, uint32_t buf) {
  gx::st<uint16_t>(va, len);
  gx::st<uint16_t>(va + 2, max);
  gx::st<uint32_t>(va + 4, buf);
}

uint32_t heap_alloc(uint32_t n) { return xbox_HeapAlloc(n, 16); }

// Gives `d` a fresh heap buffer of `need` bytes (its length 0). False when the heap has no room.
bool gstr_alloc(GStr& d, uint32_t need) {
  uint32_t b = heap_alloc(need);
  if (!b) return false;
  d.buf = b;
  d.max = uint16_t(need);
  gstr_set(d.va, 0, d.max, b);
  return true;
}

// The destination of a string conversion: a fresh heap buffer of `need` bytes when `allocate`,
// else the caller's buffer, which must hold `need` bytes. 0, or the status that ends the call.
uint32_t conversion_target(GStr& d, uint32_t need, bool allocate, const char* op) {
  if (allocate) return gstr_alloc(d, need) ? 0 : kst::kNoMemory;
  if (d.max < need) return 0xC0000205;
  if (!d.buf) return kst::kInvalidParameter;
  if (!bridge_buf_ok(d.buf, d.max, op)) return kst::kAccessViolation;
  return 0;
}

// The bytes of `s` that fit in `d`, with both buffers checked for them; false when they are not
// usable.
bool fitting_span(const GStr& d, const GStr& s, const char* op, uint32_t* n) {
  *n = s.len < d.max ? s.len : d.max;
  return !*n || (s.buf && d.buf && bridge_buf_ok(s.buf, *n, op) && bridge_buf_ok(d.buf, *n, op));
}

void ret_bool(bool b) { kret(b ? 1u : 0u); }
// A 64-bit result in EDX:EAX.
void ret64(uint64_t v) {
  regs().eax = uint32_t(v);
  regs().edx = uint32_t(v >> 32);
}

// Text-to-integer over a sequence of code units, as RtlCharToInteger does.
template <class Get>
uint32_t to_integer(Get get, uint32_t count, uint32_t base, uint32_t* value) {
  uint32_t i = 0;
  while (i < count && get(i) != 0 && get(i) <= 32) i++;
  bool neg = false;
  if (i < count && (get(i) == '+' || get(i) == '-')) {
    neg = get(i) == '-';
    i++;
  }
  if (base == 0) {
    base = 10;
    if (i + 1 < count && get(i) == '0') {
      uint32_t c = get(i + 1);
      if (c == 'x') base = 16, i += 2;
      else if (c == 'o') base = 8, i += 2;
      else if (c == 'b') base = 2, i += 2;
    }
  }
  uint32_t v = 0;
  for (; i < count; i++) {
    uint32_t c = get(i), d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else break;
    if (d >= base) break;
    v = v * base + d;
  }
  *value = neg ? 0u - v : v;
  return kst::kSuccess;
}

// 100 ns units between 1601-01-01 and a civil date (proleptic Gregorian).
int64_t days_from_civil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = unsigned(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + int64_t(doe) - 719468;  // days since 1970-01-01
}
void civil_from_days(int64_t z, int64_t* y, unsigned* m, unsigned* d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = unsigned(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  *d = doy - (153 * mp + 2) / 5 + 1;
  *m = mp < 10 ? mp + 3 : mp - 9;
  *y = int64_t(yoe) + era * 400 + (*m <= 2);
}
constexpr int64_t kDays1601To1970 = 134774;

}  // namespace

uint16_t case_upper(uint16_t c) { return case_apply(kCaseUpper, c, true); }
uint16_t case_lower(uint16_t c) { return case_apply(kCaseLower, c, false); }

// ---- host implementations used by the bridges -----------------------------------------------------

bool xbox_RtlEqualString(const char* a, uint32_t alen, const char* b, uint32_t blen, bool insensitive) {
  if (alen != blen) return false;
  for (uint32_t i = 0; i < alen; i++) {
    uint8_t x = uint8_t(a[i]), y = uint8_t(b[i]);
    if (insensitive) {
      x = narrow_upper(x);
      y = narrow_upper(y);
    }
    if (x != y) return false;
  }
  return true;
}

uint32_t xbox_RtlNtStatusToDosError(uint32_t status) {
  if (status & 0x20000000u) return status;
  if ((status & 0xFFFF0000u) == 0x00070000u) return status & 0xFFFF;
  if ((status & 0xF0000000u) == 0xD0000000u) status = (status & 0x0FFFFFFFu) | 0xC0000000u;
  size_t lo = 0, hi = sizeof s_ntstatus_dos / sizeof s_ntstatus_dos[0];
  while (lo < hi) {
    size_t mid = (lo + hi) / 2;
    if (s_ntstatus_dos[mid][0] == status) return s_ntstatus_dos[mid][1];
    if (s_ntstatus_dos[mid][0] < status) lo = mid + 1;
    else hi = mid;
  }
  if ((status & 0xFFFF0000u) == 0xC0010000u) return status & 0xFFFF;
  return 317;
}

bool xbox_RtlTimeFieldsToTime(const XboxTimeFields* f, int64_t* time) {
  static const unsigned kMonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (f->year < 1601 || f->year > 30827 || f->month < 1 || f->month > 12 || f->hour > 23 || f->minute > 59 ||
      f->second > 59 || f->milliseconds > 999 || f->day < 1)
    return false;
  unsigned md = kMonthDays[f->month - 1];
  bool leap = (f->year % 4 == 0 && f->year % 100 != 0) || f->year % 400 == 0;
  if (f->month == 2 && leap) md = 29;
  if (f->day > md) return false;
  int64_t days = days_from_civil(f->year, f->month, f->day) + kDays1601To1970;
  int64_t secs = days * 86400 + int64_t(f->hour) * 3600 + f->minute * 60 + f->second;
  *time = secs * 10000000LL + int64_t(f->milliseconds) * 10000;
  return true;
}

bool xbox_RtlTimeToTimeFields(int64_t time, XboxTimeFields* f) {
  *f = XboxTimeFields{};
  if (time < 0) return false;
  int64_t secs = time / 10000000LL;
  int64_t days = secs / 86400;
  int64_t rem = secs % 86400;
  int64_t y;
  unsigned m, d;
  civil_from_days(days - kDays1601To1970, &y, &m, &d);
  f->year = uint16_t(y);
  f->month = uint16_t(m);
  f->day = uint16_t(d);
  f->hour = uint16_t(rem / 3600);
  f->minute = uint16_t(rem % 3600 / 60);
  f->second = uint16_t(rem % 60);
  f->milliseconds = uint16_t(time % 10000000LL / 10000);
  f->weekday = uint16_t((days + 1) % 7);  // 1 January 1601 was a Monday
  return true;
}

uint32_t rtl_int_to_char(uint32_t value, uint32_t base, int32_t out_len, char* out, uint32_t* digits_out) {
  if (base == 0) base = 10;
  if (base != 2 && base != 8 && base != 10 && base != 16) return kst::kInvalidParameter;
  char tmp[48];
  int n = 0;
  uint32_t v = value;
  do {
    tmp[n++] = "0123456789ABCDEF"[v % base];
    v /= base;
  } while (v);
  uint32_t mag = out_len < 0 ? uint32_t(0) - uint32_t(out_len) : uint32_t(out_len);
  if (out_len < 0) {
    uint32_t want = mag > 40 ? 40 : mag;
    while (uint32_t(n) < want) tmp[n++] = '0';
  }
  if (uint32_t(n) > mag) return 0x80000005u;
  for (int i = 0; i < n; i++) out[i] = tmp[n - 1 - i];
  if (uint32_t(n) < mag) out[n] = 0;
  if (digits_out) *digits_out = uint32_t(n);
  return kst::kSuccess;
}

// ---- strings ------------------------------------------------------------------------------------

namespace {
// Points the counted string of argument 0 at the text of argument 1 (`wide`: 16-bit units).
void init_string(bool wide, const char* op) {
  uint32_t s = karg(0), text = karg(1);
  kret(0);
  if (!s || !bridge_buf_ok(s, 8, op)) return;
  if (!text) return gstr_set(s, 0, 0, 0);
  uint32_t n = wide ? gwcslen_bytes(text, 0xFFFC) : gstrlen(text, 0xFFFE);
  gstr_set(s, uint16_t(n), uint16_t(n + (wide ? 2 : 1)), text);
}
}  // namespace

KERNEL_BRIDGE(RtlInitAnsiString) { init_string(false, "RtlInitAnsiString"); }
KERNEL_BRIDGE(RtlInitUnicodeString) { init_string(true, "RtlInitUnicodeString"); }

KERNEL_BRIDGE(RtlAnsiStringToUnicodeString) {
  const char* op = "RtlAnsiStringToUnicodeString";
  GStr d, s;
  uint32_t allocate = karg(2) & 0xFF;
  if (!gstr(karg(0), &d, op) || !gstr(karg(1), &s, op) || !s.buf) return kret(kst::kInvalidParameter);
  if (s.len == 0) return kret(kst::kUnsuccessful);
  if (!bridge_buf_ok(s.buf, s.len, op)) return kret(kst::kAccessViolation);
  uint32_t need = uint32_t(s.len) * 2 + 2;
  if (need > 0xFFFF) return kret(kst::kInvalidParameter);
  if (uint32_t status = conversion_target(d, need, allocate, op)) return kret(status);
  for (uint32_t i = 0; i < s.len; i++) gx::st<uint16_t>(d.buf + 2 * i, ld<uint8_t>(s.buf + i));
  gx::st<uint16_t>(d.buf + 2u * s.len, 0);
  gx::st<uint16_t>(d.va, uint16_t(2 * s.len));
  kret(kst::kSuccess);
}

KERNEL_BRIDGE(RtlUnicodeStringToAnsiString) {
  const char* op = "RtlUnicodeStringToAnsiString";
  GStr d, s;
  uint32_t allocate = karg(2) & 0xFF;
  if (!gstr(karg(0), &d, op) || !gstr(karg(1), &s, op) || !s.buf) return kret(kst::kInvalidParameter);
  if (s.len < 2) return kret(kst::kUnsuccessful);
  if (!bridge_buf_ok(s.buf, s.len, op)) return kret(kst::kAccessViolation);
  uint32_t n = s.len / 2;
  if (uint32_t status = conversion_target(d, n + 1, allocate, op)) return kret(status);
  for (uint32_t i = 0; i < n; i++) {
    uint16_t u = ld<uint16_t>(s.buf + 2 * i);
    gx::st<uint8_t>(d.buf + i, u > 255 ? '?' : u);
  }
  if (n < d.max) gx::st<uint8_t>(d.buf + n, 0);
  gx::st<uint16_t>(d.va, uint16_t(n));
  kret(kst::kSuccess);
}

KERNEL_BRIDGE(RtlUpperString) {
  const char* op = "RtlUpperString";
  GStr d, s;
  kret(0);
  if (!gstr(karg(0), &d, op) || !gstr(karg(1), &s, op)) return;
  uint32_t n;
  if (!fitting_span(d, s, op, &n)) return;
  for (uint32_t i = 0; i < n; i++) gx::st<uint8_t>(d.buf + i, narrow_upper(ld<uint8_t>(s.buf + i)));
  gx::st<uint16_t>(d.va, uint16_t(n));
}

KERNEL_BRIDGE(RtlUpperChar) {
  uint16_t c = case_upper(uint16_t(karg(0) & 0xFF));
  kret(c > 255 ? '?' : c);
}
KERNEL_BRIDGE(RtlLowerChar) {
  uint16_t c = case_lower(uint16_t(karg(0) & 0xFF));
  kret(c > 255 ? '?' : c);
}
KERNEL_BRIDGE(RtlUpcaseUnicodeChar) { kret(case_upper(uint16_t(karg(0)))); }
KERNEL_BRIDGE(RtlDowncaseUnicodeChar) { kret(case_lower(uint16_t(karg(0)))); }

namespace {
void case_unicode_string(bool upper, const char* op) {
  GStr d, s;
  uint32_t allocate = karg(2) & 0xFF;
  if (!gstr(karg(0), &d, op) || !gstr(karg(1), &s, op)) return kret(kst::kInvalidParameter);
  if (!s.buf && s.len) return kret(kst::kInvalidParameter);
  if (s.len && !bridge_buf_ok(s.buf, s.len, op)) return kret(kst::kAccessViolation);
  if (allocate) {
    uint32_t need = uint32_t(s.len) + 2;
    if (need > 0xFFFF) return kret(kst::kInvalidParameter);
    if (!gstr_alloc(d, need)) return kret(kst::kNoMemory);
  } else {
    if (d.max < s.len) return kret(kst::kBufferTooSmall);
    if (!d.buf && s.len) return kret(kst::kInvalidParameter);
    if (d.buf && !bridge_buf_ok(d.buf, d.max, op)) return kret(kst::kAccessViolation);
  }
  uint32_t units = s.len / 2;
  for (uint32_t i = 0; i < units; i++) {
    uint16_t u = ld<uint16_t>(s.buf + 2 * i);
    gx::st<uint16_t>(d.buf + 2 * i, upper ? case_upper(u) : case_lower(u));
  }
  if (d.buf && uint32_t(s.len) + 2 <= d.max) gx::st<uint16_t>(d.buf + s.len, 0);
  gx::st<uint16_t>(d.va, s.len);
  kret(kst::kSuccess);
}
}  // namespace

KERNEL_BRIDGE(RtlUpcaseUnicodeString) { case_unicode_string(true, "RtlUpcaseUnicodeString"); }
KERNEL_BRIDGE(RtlDowncaseUnicodeString) { case_unicode_string(false, "RtlDowncaseUnicodeString"); }

namespace {
void copy_string(const char* op) {
  kret(0);
  GStr d, s;
  if (!gstr(karg(0), &d, op)) return;
  if (!karg(1)) return gx::st<uint16_t>(d.va, 0);
  if (!gstr(karg(1), &s, op)) return;
  uint32_t n;
  if (!fitting_span(d, s, op, &n)) return;
  if (n) memmove(hp(d.buf), hp(s.buf), n);
  gx::st<uint16_t>(d.va, uint16_t(n));
}
}  // namespace

KERNEL_BRIDGE(RtlCopyString) { copy_string("RtlCopyString"); }
KERNEL_BRIDGE(RtlCopyUnicodeString) {
  if (!karg(0) || !karg(1)) return kret(0);
  copy_string("RtlCopyUnicodeString");
}

namespace {
// Appends `n` bytes at guest `src` to the counted string `d`; `wide` adds a 0 unit when it fits.
uint32_t append(GStr& d, uint32_t src, uint32_t n, bool wide, const char* op) {
  if (!d.buf) return kst::kInvalidParameter;
  if (uint32_t(d.len) + n > d.max) return kst::kBufferTooSmall;
  if (!bridge_buf_ok(d.buf, d.max, op) || (n && !bridge_buf_ok(src, n, op))) return kst::kAccessViolation;
  if (n) memmove(hp(d.buf + d.len), hp(src), n);
  uint32_t len = uint32_t(d.len) + n;
  gx::st<uint16_t>(d.va, uint16_t(len));
  if (wide && len + 2 <= d.max) gx::st<uint16_t>(d.buf + len, 0);
  return kst::kSuccess;
}
}  // namespace

KERNEL_BRIDGE(RtlAppendStringToString) {
  const char* op = "RtlAppendStringToString";
  GStr d, s;
  if (!gstr(karg(0), &d, op) || !gstr(karg(1), &s, op) || !s.buf) return kret(kst::kInvalidParameter);
  kret(append(d, s.buf, s.len, false, op));
}

KERNEL_BRIDGE(RtlAppendUnicodeStringToString) {
  const char* op = "RtlAppendUnicodeStringToString";
  GStr d, s;
  if (!gstr(karg(0), &d, op) || !gstr(karg(1), &s, op) || !s.buf) return kret(kst::kInvalidParameter);
  kret(append(d, s.buf, s.len, true, op));
}

KERNEL_BRIDGE(RtlAppendUnicodeToString) {
  const char* op = "RtlAppendUnicodeToString";
  GStr d;
  uint32_t text = karg(1);
  if (!gstr(karg(0), &d, op) || !text) return kret(kst::kInvalidParameter);
  kret(append(d, text, gwcslen_bytes(text, 0xFFFE), true, op));
}

KERNEL_BRIDGE(RtlCreateUnicodeString) {
  uint32_t dv = karg(0), text = karg(1);
  if (!dv || !text || !bridge_buf_ok(dv, 8, "RtlCreateUnicodeString")) return ret_bool(false);
  uint32_t n = gwcslen_bytes(text, 0xFFFC);
  uint32_t b = heap_alloc(n + 2);
  if (!b) return ret_bool(false);
  if (n) memcpy(hp(b), hp(text), n);
  gx::st<uint16_t>(b + n, 0);
  gstr_set(dv, uint16_t(n), uint16_t(n + 2), b);
  ret_bool(true);
}

namespace {
void free_string(const char* op) {
  kret(0);
  uint32_t s = karg(0);
  if (!s || !bridge_buf_ok(s, 8, op)) return;
  uint32_t b = ld<uint32_t>(s + 4);
  if (b) xbox_HeapFree(b);
  gstr_set(s, 0, 0, 0);
}
}  // namespace

KERNEL_BRIDGE(RtlFreeAnsiString) { free_string("RtlFreeAnsiString"); }
KERNEL_BRIDGE(RtlFreeUnicodeString) { free_string("RtlFreeUnicodeString"); }

namespace {
// Compares the counted strings of arguments 0 and 1, of characters of type C (lowered by `lower`
// when argument 2 asks for no case): the difference of the first unequal characters, else the
// difference of the byte lengths; 0 for strings that cannot be read.
template <class C, C (*lower)(C)>
void compare_strings(const char* op) {
  GStr a, b;
  bool ci = (karg(2) & 0xFF) != 0;
  if (!gstr(karg(0), &a, op) || !gstr(karg(1), &b, op) || !a.buf || !b.buf) return kret(0);
  if (!bridge_buf_ok(a.buf, a.len, op) || !bridge_buf_ok(b.buf, b.len, op)) return kret(0);
  uint32_t n = (a.len < b.len ? a.len : b.len) / sizeof(C);
  for (uint32_t i = 0; i < n; i++) {
    C x = ld<C>(a.buf + uint32_t(sizeof(C)) * i), y = ld<C>(b.buf + uint32_t(sizeof(C)) * i);
    if (ci) {
      x = lower(x);
      y = lower(y);
    }
    if (x != y) return kret(uint32_t(int32_t(x) - int32_t(y)));
  }
  kret(uint32_t(int32_t(a.len) - int32_t(b.len)));
}
}  // namespace

KERNEL_BRIDGE(RtlEqualString) {
  const char* op = "RtlEqualString";
  GStr a, b;
  if (!gstr(karg(0), &a, op) || !gstr(karg(1), &b, op) || !a.buf || !b.buf) return ret_bool(false);
  if (a.len != b.len) return ret_bool(false);
  if (!bridge_buf_ok(a.buf, a.len, op) || !bridge_buf_ok(b.buf, b.len, op)) return ret_bool(false);
  ret_bool(xbox_RtlEqualString(reinterpret_cast<const char*>(hp(a.buf)), a.len,
                               reinterpret_cast<const char*>(hp(b.buf)), b.len, (karg(2) & 0xFF) != 0));
}

KERNEL_BRIDGE(RtlCompareString) { compare_strings<uint8_t, narrow_lower>("RtlCompareString"); }

KERNEL_BRIDGE(RtlEqualUnicodeString) {
  const char* op = "RtlEqualUnicodeString";
  GStr a, b;
  bool ci = (karg(2) & 0xFF) != 0;
  if (!gstr(karg(0), &a, op) || !gstr(karg(1), &b, op)) return ret_bool(false);
  if (a.len != b.len) return ret_bool(false);
  if (!a.buf || !b.buf) return ret_bool(a.len == 0);
  if (!bridge_buf_ok(a.buf, a.len, op) || !bridge_buf_ok(b.buf, b.len, op)) return ret_bool(false);
  for (uint32_t i = 0; i + 1 < a.len; i += 2) {
    uint16_t x = ld<uint16_t>(a.buf + i), y = ld<uint16_t>(b.buf + i);
    if (ci) {
      x = case_lower(x);
      y = case_lower(y);
    }
    if (x != y) return ret_bool(false);
  }
  ret_bool(true);
}

KERNEL_BRIDGE(RtlCompareUnicodeString) { compare_strings<uint16_t, case_lower>("RtlCompareUnicodeString"); }

KERNEL_BRIDGE(RtlMultiByteToUnicodeN) {
  const char* op = "RtlMultiByteToUnicodeN";
  uint32_t dest = karg(0), dsize = karg(1), result = karg(2), src = karg(3);
  int32_t ssize = int32_t(karg(4));
  if (ssize < 0) ssize = src ? int32_t(gstrlen(src, 0x7FFFFFFE)) + 1 : 0;
  if (!dest && dsize) return kret(kst::kInvalidParameter);
  bool res_ok = result && bridge_buf_ok(result, 4, op);
  if (dsize < 2) {
    if (res_ok) gx::st<uint32_t>(result, 2u * uint32_t(ssize));
    return kret(kst::kSuccess);
  }
  uint32_t n = dsize / 2 < uint32_t(ssize) ? dsize / 2 : uint32_t(ssize);
  if (n && (!bridge_buf_ok(dest, 2 * n, op) || !bridge_buf_ok(src, n, op))) return kret(kst::kAccessViolation);
  for (uint32_t i = 0; i < n; i++) gx::st<uint16_t>(dest + 2 * i, ld<uint8_t>(src + i));
  if (res_ok) gx::st<uint32_t>(result, 2 * n);
  kret(kst::kSuccess);
}

namespace {
void unicode_to_multibyte(bool upper, const char* op) {
  uint32_t dest = karg(0), dsize = karg(1), result = karg(2), src = karg(3), ssize = karg(4);
  if (!dest && dsize) return kret(kst::kInvalidParameter);
  bool res_ok = result && bridge_buf_ok(result, 4, op);
  uint32_t n = dsize < ssize / 2 ? dsize : ssize / 2;
  if (dsize == 0) n = ssize / 2;
  if (dsize && n) {
    if (!bridge_buf_ok(dest, n, op) || !bridge_buf_ok(src, 2 * n, op)) return kret(kst::kAccessViolation);
    std::vector<uint16_t> tmp;
    if (upper) {
      try {
        tmp.resize(n);
      } catch (...) {
        return kret(kst::kNoMemory);
      }
    }
    for (uint32_t i = 0; i < n; i++) {
      uint16_t u = ld<uint16_t>(src + 2 * i);
      if (upper) u = tmp[i] = case_upper(u);
      gx::st<uint8_t>(dest + i, u > 255 ? '?' : u);
    }
  }
  if (res_ok) gx::st<uint32_t>(result, n);
  kret(kst::kSuccess);
}
}  // namespace

KERNEL_BRIDGE(RtlUnicodeToMultiByteN) { unicode_to_multibyte(false, "RtlUnicodeToMultiByteN"); }
KERNEL_BRIDGE(RtlUpcaseUnicodeToMultiByteN) { unicode_to_multibyte(true, "RtlUpcaseUnicodeToMultiByteN"); }

KERNEL_BRIDGE(RtlMultiByteToUnicodeSize) {
  uint32_t result = karg(0), src = karg(1);
  int32_t size = int32_t(karg(2));
  if (size < 0) size = src ? int32_t(gstrlen(src, 0x7FFFFFFE)) + 1 : 0;
  bool ok = result && bridge_buf_ok(result, 4, "RtlMultiByteToUnicodeSize");
  if (size <= 0) {
    if (ok) gx::st<uint32_t>(result, 0);
    return kret(kst::kUnsuccessful);
  }
  if (ok) gx::st<uint32_t>(result, 2u * uint32_t(size));
  kret(kst::kSuccess);
}

KERNEL_BRIDGE(RtlUnicodeToMultiByteSize) {
  uint32_t result = karg(0), size = karg(2);
  if (result && bridge_buf_ok(result, 4, "RtlUnicodeToMultiByteSize")) gx::st<uint32_t>(result, size / 2);
  kret(size < 2 ? kst::kUnsuccessful : kst::kSuccess);
}

// ---- numbers ------------------------------------------------------------------------------------

KERNEL_BRIDGE(RtlCharToInteger) {
  uint32_t text = karg(0), base = karg(1), value = karg(2);
  if (base != 0 && base != 2 && base != 8 && base != 10 && base != 16) return kret(kst::kInvalidParameter);
  if (!value || !bridge_buf_ok(value, 4, "RtlCharToInteger")) return kret(kst::kAccessViolation);
  uint32_t v = 0;
  if (text) {
    uint32_t n = gstrlen(text, 0xFFFFFFFFu);
    to_integer([&](uint32_t i) { return uint32_t(ld<uint8_t>(text + i)); }, n, base, &v);
  }
  gx::st<uint32_t>(value, v);
  kret(kst::kSuccess);
}

KERNEL_BRIDGE(RtlUnicodeStringToInteger) {
  const char* op = "RtlUnicodeStringToInteger";
  uint32_t base = karg(1), value = karg(2);
  if (base != 0 && base != 2 && base != 8 && base != 10 && base != 16) return kret(kst::kInvalidParameter);
  if (!value || !bridge_buf_ok(value, 4, op)) return kret(kst::kAccessViolation);
  GStr s;
  uint32_t v = 0;
  if (gstr(karg(0), &s, op) && s.buf && s.len && bridge_buf_ok(s.buf, s.len, op))
    to_integer([&](uint32_t i) { return uint32_t(ld<uint16_t>(s.buf + 2 * i)); }, s.len / 2u, base, &v);
  gx::st<uint32_t>(value, v);
  kret(kst::kSuccess);
}

KERNEL_BRIDGE(RtlIntegerToChar) {
  uint32_t value = karg(0), base = karg(1), buffer = karg(3);
  int32_t len = int32_t(karg(2));
  uint32_t mag = len < 0 ? uint32_t(0) - uint32_t(len) : uint32_t(len);
  char out[48];
  uint32_t digits = 0;
  uint32_t status = rtl_int_to_char(value, base, len, out, &digits);
  if (status != kst::kSuccess) return kret(status);
  uint32_t n = digits < mag ? digits + 1 : digits;
  if (!buffer || !bridge_buf_ok(buffer, n, "RtlIntegerToChar")) return kret(kst::kAccessViolation);
  memcpy(hp(buffer), out, n);
  kret(kst::kSuccess);
}

KERNEL_BRIDGE(RtlIntegerToUnicodeString) {
  const char* op = "RtlIntegerToUnicodeString";
  char out[48];
  uint32_t digits = 0;
  uint32_t status = rtl_int_to_char(karg(0), karg(1), 16, out, &digits);
  if (status != kst::kSuccess) return kret(status);
  GStr s;
  if (!gstr(karg(2), &s, op)) return kret(kst::kInvalidParameter);
  if (2 * digits > s.max || !s.buf) return kret(0x80000005u);
  if (!bridge_buf_ok(s.buf, s.max, op)) return kret(kst::kAccessViolation);
  for (uint32_t i = 0; i < digits; i++) gx::st<uint16_t>(s.buf + 2 * i, uint8_t(out[i]));
  if (2 * digits + 2 <= s.max) gx::st<uint16_t>(s.buf + 2 * digits, 0);
  gx::st<uint16_t>(s.va, uint16_t(2 * digits));
  kret(kst::kSuccess);
}

KERNEL_BRIDGE(RtlExtendedIntegerMultiply) {
  int64_t a = int64_t(uint64_t(karg(0)) | (uint64_t(karg(1)) << 32));
  int64_t p = int64_t(uint64_t(a) * uint64_t(int64_t(int32_t(karg(2)))));
  ret64(uint64_t(p));
}

KERNEL_BRIDGE(RtlExtendedLargeIntegerDivide) {
  uint64_t a = uint64_t(karg(0)) | (uint64_t(karg(1)) << 32);
  uint32_t d = karg(2), rem_va = karg(3);
  uint64_t q = d ? a / d : 0;
  uint32_t r = d ? uint32_t(a % d) : 0;
  if (rem_va && bridge_buf_ok(rem_va, 4, "RtlExtendedLargeIntegerDivide")) gx::st<uint32_t>(rem_va, r);
  ret64(q);
}

KERNEL_BRIDGE(RtlExtendedMagicDivide) {
  int64_t a = int64_t(uint64_t(karg(0)) | (uint64_t(karg(1)) << 32));
  uint64_t magic = uint64_t(karg(2)) | (uint64_t(karg(3)) << 32);
  uint32_t shift = karg(4) & 0xFF;
  uint64_t q = 0;
  if (shift < 64) {
    bool neg = a < 0;
    uint64_t m = neg ? uint64_t(0) - uint64_t(a) : uint64_t(a);
    unsigned __int128 p = (unsigned __int128)m * magic;
    q = uint64_t(p >> 64) >> shift;
    if (neg) q = uint64_t(0) - q;
  }
  ret64(q);
}

KERNEL_BRIDGE(RtlUlongByteSwap) {
  uint32_t v = regs().ecx;
  kret((v >> 24) | ((v >> 8) & 0xFF00) | ((v << 8) & 0xFF0000) | (v << 24));
}
KERNEL_BRIDGE(RtlUshortByteSwap) {
  uint32_t v = regs().ecx & 0xFFFF;
  kret(((v >> 8) | (v << 8)) & 0xFFFF);
}

KERNEL_BRIDGE(RtlNtStatusToDosError) { kret(xbox_RtlNtStatusToDosError(karg(0))); }

KERNEL_BRIDGE(RtlTimeFieldsToTime) {
  uint32_t fv = karg(0), tv = karg(1);
  if (!fv || !tv || !bridge_buf_ok(fv, 16, "RtlTimeFieldsToTime") || !bridge_buf_ok(tv, 8, "RtlTimeFieldsToTime"))
    return ret_bool(false);
  XboxTimeFields f;
  memcpy(&f, hp(fv), 16);
  int64_t t;
  if (!xbox_RtlTimeFieldsToTime(&f, &t)) return ret_bool(false);
  gx::st<int64_t>(tv, t);
  ret_bool(true);
}

KERNEL_BRIDGE(RtlTimeToTimeFields) {
  uint32_t tv = karg(0), fv = karg(1);
  kret(0);
  if (!tv || !fv || !bridge_buf_ok(tv, 8, "RtlTimeToTimeFields") || !bridge_buf_ok(fv, 16, "RtlTimeToTimeFields"))
    return;
  XboxTimeFields f;
  xbox_RtlTimeToTimeFields(ld<int64_t>(tv), &f);
  memcpy(hp(fv), &f, 16);
}

KERNEL_BRIDGE(RtlMapGenericMask) {
  uint32_t mv = karg(0), map = karg(1);
  kret(0);
  if (!mv || !map || !bridge_buf_ok(mv, 4, "RtlMapGenericMask") || !bridge_buf_ok(map, 16, "RtlMapGenericMask"))
    return;
  uint32_t m = ld<uint32_t>(mv);
  if (m & 0x80000000u) m |= ld<uint32_t>(map + 0);
  if (m & 0x40000000u) m |= ld<uint32_t>(map + 4);
  if (m & 0x20000000u) m |= ld<uint32_t>(map + 8);
  if (m & 0x10000000u) m |= ld<uint32_t>(map + 12);
  gx::st<uint32_t>(mv, m & 0x0FFFFFFFu);
}

// ---- memory -------------------------------------------------------------------------------------

KERNEL_BRIDGE(RtlZeroMemory) {
  uint32_t d = karg(0), n = karg(1);
  kret(0);
  if (d && n && bridge_buf_ok(d, n, "RtlZeroMemory")) memset(hp(d), 0, n);
}
KERNEL_BRIDGE(RtlFillMemory) {
  uint32_t d = karg(0), n = karg(1);
  kret(0);
  if (d && n && bridge_buf_ok(d, n, "RtlFillMemory")) memset(hp(d), int(karg(2) & 0xFF), n);
}
KERNEL_BRIDGE(RtlMoveMemory) {
  uint32_t d = karg(0), s = karg(1), n = karg(2);
  kret(0);
  if (d && s && n && bridge_buf_ok(d, n, "RtlMoveMemory") && bridge_buf_ok(s, n, "RtlMoveMemory"))
    memmove(hp(d), hp(s), n);
}
KERNEL_BRIDGE(RtlFillMemoryUlong) {
  uint32_t d = karg(0), n = karg(1) / 4, p = karg(2);
  kret(0);
  if (!d || !n || !bridge_buf_ok(d, n * 4, "RtlFillMemoryUlong")) return;
  for (uint32_t i = 0; i < n; i++) gx::st<uint32_t>(d + 4 * i, p);
}
KERNEL_BRIDGE(RtlCompareMemory) {
  uint32_t a = karg(0), b = karg(1), n = karg(2);
  if (!a || !b || !n || !bridge_buf_ok(a, n, "RtlCompareMemory") || !bridge_buf_ok(b, n, "RtlCompareMemory"))
    return kret(0);
  const uint8_t *x = hp(a), *y = hp(b);
  uint32_t i = 0;
  while (i < n && x[i] == y[i]) i++;
  kret(i);
}
KERNEL_BRIDGE(RtlCompareMemoryUlong) {
  uint32_t s = karg(0), n = karg(1) & ~3u, p = karg(2);
  if (!s || !n || !bridge_buf_ok(s, n, "RtlCompareMemoryUlong")) return kret(0);
  uint32_t i = 0;
  while (i < n && ld<uint32_t>(s + i) == p) i += 4;
  kret(i);
}
