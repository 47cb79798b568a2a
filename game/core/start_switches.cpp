// Start-switch settings: text options by key from the launch command line, the start-switch list
// (the start-switch file) and two built-in defaults.
#include "guest/gx.h"

using namespace gx;

namespace {
constexpr va kListHead = 0x38BA68;
struct Default {
  va key, value;
};
constexpr Default kDefaults[2] = {{0x2C8748, 0x2E2FEC}, {0x2CA43C, 0x2E2FD8}};
}  // namespace

GX_DECL(001A7050);
GX_DECL(001A7150);
GX_DECL(001A8CC0);  // launch command line getter
GX_DECL(0013E041);  // _stricmp
GX_DECL(0013E204);  // _strnicmp
GX_DECL(001A6CB0);  // heap 11 getter
GX_DECL(0001A4F0);  // operator new

// Lookup (key, buffer, size): cdecl; AL = 1 when found.
GX_FN(001A71D0, 0) {
  va key = f.arg(0), buf = f.arg(1);
  i32 size = f.argi(2);
  if (f.call<sub_001A7050>(key, buf, static_cast<u32>(size)) & 0xFF) {
    f.retb(1);
    return;
  }
  if (f.call<sub_001A7150>(key, buf, static_cast<u32>(size)) & 0xFF) {
    f.retb(1);
    return;
  }
  for (const Default& d : kDefaults) {
    if (f.call<sub_0013E041>(key, d.key) != 0) continue;
    u32 n = strlen_g(d.value);
    if (buf && static_cast<i32>(n) < size) {
      copy(buf, d.value, n + 1);
      f.retb(1);
      return;
    }
    break;
  }
  f.retb(0);
}

// Launch-argument source (key, buffer, size): cdecl.
GX_FN(001A7050, 0) {
  va key = f.arg(0), buf = f.arg(1);
  i32 size = f.argi(2);
  va cl = f.call<sub_001A8CC0>();
  u32 n = f.vcall(cl, 0);
  u32 klen = strlen_g(key);
  for (u32 i = 0; i < n; i++) {
    va a = f.vcall(cl, 4, i);
    if (ld<u8>(a) == '-') a++;
    if (f.call<sub_0013E204>(a, key, klen) != 0) continue;
    if (buf && size > 0) {
      st<u8>(buf, 0);
      va v = a + klen;
      if (size > 1 && ld<u8>(v) == '=') {
        v++;
        if (ld<u8>(v) == '"') v++;
        u32 len = strlen_g(v);
        if (static_cast<i32>(len) < size) {
          copy(buf, v, len + 1);
        } else {
          len = static_cast<u32>(size - 1);
          copy(buf, v, len);
          st<u8>(buf + len, 0);
        }
        if (len && ld<u8>(buf + len - 1) == '"') st<u8>(buf + len - 1, 0);
      }
    }
    f.retb(1);
    return;
  }
  f.retb(0);
}

// List source (key, buffer, size): cdecl.
GX_FN(001A7150, 0) {
  va key = f.arg(0), buf = f.arg(1);
  i32 size = f.argi(2);
  for (va node = ld<u32>(kListHead); node; node = ld<u32>(node + 8)) {
    if (f.call<sub_0013E041>(ld<u32>(node), key) != 0) continue;
    if (buf && size > 0) {
      st<u8>(buf, 0);
      va v = ld<u32>(node + 4);
      if (v) {
        u32 i = 0;
        for (; i + 1 < static_cast<u32>(size); i++) {
          u8 c = ld<u8>(v + i);
          if (!c) break;
          st<u8>(buf + i, c);
        }
        st<u8>(buf + i, 0);
      }
    }
    f.retb(1);
    return;
  }
  f.retb(0);
}

// Adds a switch (key, value or 0): cdecl.
GX_FN(001A7290, 0) {
  va key = f.arg(0), value = f.arg(1);
  u32 klen = strlen_g(key);
  u32 vlen = value ? strlen_g(value) : 0;
  bool has_value = value && vlen;
  u32 size = 13 + klen + (has_value ? vlen + 1 : 0);
  va ref = f.local(8);
  f.call<sub_001A6CB0>(ref, 9u);
  va node = f.call<sub_0001A4F0>(size, ref);
  if (!node) return;
  copy(node + 12, key, klen + 1);
  if (has_value) {
    va v = node + 12 + klen + 1;
    copy(v, value, vlen + 1);
    st<u32>(node + 4, v);
  } else {
    st<u32>(node + 4, 0);
  }
  st<u32>(node, node + 12);
  st<u32>(node + 8, 0);
  va head = ld<u32>(kListHead);
  if (!head) {
    st<u32>(kListHead, node);
  } else {
    while (ld<u32>(head + 8)) head = ld<u32>(head + 8);
    st<u32>(head + 8, node);
  }
}
