// Archive directories: the header of a container file (0xC0FB, 'BIGF' or 'BIG' and a digit) with a
// run of entries {offset, size, name}. Big-endian numbers; a directory lives in memory whole.
#include "game/file_system/streaming/files.h"

using namespace gx;

GX_DECL(0014B7A0);  // entry name compare (ECX entry name, EAX wanted name): 0 when equal ignoring case
GX_DECL(0014B7F0);  // offset field (EAX width, EDI field): the lowest 4 bytes, big-endian
GX_DECL(0014B840);  // directory kind (directory): 0, 1 (0xC0FB), 2 ('BIGF'), 3 ('BIG'+digit)

namespace {
u32 be(va p, u32 n) {
  u32 v = 0;
  for (u32 i = 0; i < n; i++) v = (v << 8) | ld<u8>(p + i);
  return v;
}
bool is_letter(u8 c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_digit(u8 c) { return c >= '0' && c <= '9'; }

u32 offset_field(Fn& f, u32 width, va field) {
  u32 eax = f.r.eax, ecx = f.r.ecx, edx = f.r.edx, edi = f.r.edi;
  f.r.eax = width;
  f.r.edi = field;
  f.call<sub_0014B7F0>();
  u32 v = f.r.eax;
  f.r.eax = eax, f.r.ecx = ecx, f.r.edx = edx, f.r.edi = edi;
  return v;
}
bool names_equal(Fn& f, va entry, va wanted) {
  u32 eax = f.r.eax, ecx = f.r.ecx, edx = f.r.edx;
  f.r.ecx = entry;
  f.r.eax = wanted;
  u32 res = f.call<sub_0014B7A0>();
  f.r.eax = eax, f.r.ecx = ecx, f.r.edx = edx;
  return res == 0;
}
}  // namespace

// Big-endian number: pointer in EAX, byte count in ECX (1 to 4; any other gives 0).
GX_FN(0014B750, 0) {
  u32 n = f.r.ecx;
  f.ret(n >= 1 && n <= 4 ? be(f.r.eax, n) : 0);
}

// Directory size (header of at least 16 bytes).
GX_FN(0014B8B0, 0) {
  va d = f.arg(0);
  switch (f.call<sub_0014B840>(d)) {
    case 1: f.ret(be(d + 2, 2) + 4); break;
    case 2:
    case 3: f.ret(be(d + 12, 4)); break;
    default: f.ret(0);
  }
}

// Look up (directory, name or 0, index, offset out, size out): the entry's name, or 0. Entries are
// read only inside the directory's stated size: an entry whose fields or name would run past it
// ends the walk.
GX_FN(0014B900, 0) {
  va d = f.arg(0), name = f.arg(1);
  u32 index = f.arg(2);
  va off_out = f.arg(3), size_out = f.arg(4);
  u32 size = f.call<sub_0014B8B0>(d);
  va end = d + size;
  if (size >= 8 && is_letter(ld<u8>(end - 8)) && is_digit(ld<u8>(end - 7)) && is_digit(ld<u8>(end - 6)) &&
      is_digit(ld<u8>(end - 5)))
    end -= 8;
  u32 kind = f.call<sub_0014B840>(d);
  u32 start = 16, ow = 4, sw = 4;
  if (kind == 1) {
    start = 6, ow = 3, sw = 3;
  } else if (kind == 3) {
    ow = static_cast<u8>(ld<u8>(d + 3) - '0');
    sw = ow > 4 ? 4 : ow;
  }
  va e = d + start;
  for (u32 count = 0; e < end; count++) {
    if (end - e < ow + sw) break;
    va n = e + ow + sw;
    u32 len = 0;
    while (n + len < end && ld<u8>(n + len)) len++;
    if (n + len >= end) break;  // no terminator inside the directory
    bool found = name ? names_equal(f, n, name) : count == index;
    if (found) {
      if (off_out) st<u32>(off_out, offset_field(f, ow, e));
      if (size_out) st<u32>(size_out, be(e + ow, sw));
      f.ret(n);
      return;
    }
    e = n + len + 1;
  }
  if (off_out) st<u32>(off_out, 0);
  if (size_out) st<u32>(size_out, 0);
  f.ret(0);
}

// Image look up (image, name): image + the entry's offset, or 0.
GX_FN(0014BAD0, 0) {
  va image = f.arg(0), name = f.arg(1);
  if (!name) {
    f.ret(0);
    return;
  }
  va off = f.local(4);
  f.call<sub_0014B900>(image, name, 0u, off, 0u);
  u32 o = ld<u32>(off);
  f.ret(o ? image + o : 0);
}
