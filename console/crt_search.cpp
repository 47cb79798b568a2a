// The console runtime library's byte-string searches, comparisons and appends.
#include "guest/gx.h"

using namespace gx;

namespace {
// Whether byte c is one of the bytes of the zero-terminated set.
bool in_set(va set, u8 c) {
  for (va q = set;; q++) {
    u8 d = ld<u8>(q);
    if (!d) return false;
    if (d == c) return true;
  }
}
// -1, 0 or 1 comparing at most n bytes as unsigned characters, stopping after a terminator.
i32 compare(va a, va b, u32 n) {
  for (u32 i = 0; i < n; i++) {
    u8 ca = ld<u8>(a + i), cb = ld<u8>(b + i);
    if (ca != cb) return ca < cb ? -1 : 1;
    if (!ca) break;
  }
  return 0;
}
}  // namespace

// strcspn (text, set): cdecl; EAX = length of the leading run of text that holds no byte of set.
GX_FN(0013EA70, 0) {
  va s = f.arg(0), set = f.arg(1);
  u32 n = 0;
  for (;; n++) {
    u8 c = ld<u8>(s + n);
    if (!c || in_set(set, c)) break;
  }
  f.ret(n);
}

// strchr (text, c): cdecl; EAX = address of the first byte equal to (char)c, the terminator
// included (c = 0 finds it), or 0.
GX_FN(0013EB60, 0) {
  va s = f.arg(0);
  u8 c = static_cast<u8>(f.arg(1));
  for (va p = s;; p++) {
    u8 b = ld<u8>(p);
    if (b == c) {
      f.ret(p);
      return;
    }
    if (!b) break;
  }
  f.ret(0);
}

// strstr (text, pattern): cdecl; EAX = address of the first occurrence, text for an empty pattern,
// or 0.
GX_FN(0013EFE0, 0) {
  va s = f.arg(0), pat = f.arg(1);
  u32 m = strlen_g(pat);
  for (va p = s;; p++) {
    u32 i = 0;
    while (i < m && ld<u8>(p + i) == ld<u8>(pat + i)) i++;
    if (i == m) {
      f.ret(p);
      return;
    }
    if (!ld<u8>(p)) break;
  }
  f.ret(0);
}

// strrchr (text, c): cdecl; EAX = address of the last byte equal to (char)c (the terminator for
// c = 0), or 0.
GX_FN(0013F070, 0) {
  va s = f.arg(0);
  u8 c = static_cast<u8>(f.arg(1));
  va found = 0;
  for (va p = s;; p++) {
    u8 b = ld<u8>(p);
    if (b == c) found = p;
    if (!b) break;
  }
  f.ret(found);
}

// strncat (dst, src, n): cdecl; appends at most n bytes of src to dst and always a terminator.
// EAX = dst.
GX_FN(0013F7B0, 0) {
  va d = f.arg(0), s = f.arg(1);
  u32 n = f.arg(2);
  va end = d + strlen_g(d);
  u32 i = 0;
  for (; i < n; i++) {
    u8 c = ld<u8>(s + i);
    if (!c) break;
    st<u8>(end + i, c);
  }
  st<u8>(end + i, 0);
  f.ret(d);
}

// strncmp (a, b, n): cdecl; EAX = -1, 0 or 1 over at most n bytes.
GX_FN(0013FA20, 0) { f.reti(compare(f.arg(0), f.arg(1), f.arg(2))); }

// strcmp (a, b): cdecl; EAX = -1, 0 or 1.
GX_FN(002207B0, 0) { f.reti(compare(f.arg(0), f.arg(1), 0xFFFFFFFFu)); }
