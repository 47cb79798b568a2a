// The package filter: an optional file link above the disc link. A file with a package beside it is
// requested as the package; when the package's request comes back up, its manifest is read and
// every file it lists is delivered as an item header and an item data message.
#include "game/file_system/file_system.h"

using namespace gx;
using namespace game::file_system;

GX_DECL(0001A4F0);  // the game's new on a heap reference
GX_DECL(0001A510);  // the game's delete
GX_DECL(00016ED0);  // allocate through a reference
GX_DECL(00016F30);  // free through a reference
GX_DECL(0013F070);  // strrchr
GX_DECL(00149FE0);  // load jobs: existence test
GX_DECL(0014A050);  // size of a named file
GX_DECL(0014A0F0);  // whole-file read
GX_DECL(0013B7B0);  // file-system heap reference
GX_DECL(0013B090);  // path mapping
GX_DECL(0013AA40);  // direct text load
GX_DECL(0013CB40);  // manifest: next tag
GX_DECL(0013C940);  // manifest: attribute value
GX_DECL(0013C770);
GX_DECL(0013C790);

namespace {
constexpr va kVtable = 0x2DBB28, kAdapterVtable = 0x2DBADC, kPackageExt = 0x2DBAD4, kEntryTag = 0x2DBB20;
constexpr va kFileKey = 0x2DBB18, kSecondKey = 0x2DBB0C, kTypeKey = 0x2DBB04;
constexpr va kHeaderId = 0x2DBBFC, kDataId = 0x2DBC00;
constexpr u32 kDpkg = 0x474B5044, kRequestSize = 268;
constexpr u32 kNext = 4;
// PackageAdapter (20 bytes).
constexpr u32 kReceiver = 4, kCursor = 8, kPacked = 16;

va heap_ref(Fn& f) {
  va ref = f.local(8);
  f.call<sub_0013B7B0>(ref, 1u);
  return ref;
}
}  // namespace

// Constructor (next link).
GX_FN(0013CEE0, 4) {
  st<u32>(f.self(), kVtable);
  st<u32>(f.self() + kNext, f.arg(0));
  f.ret(f.self());
}

// Request (name, end id, urgent): the package when one lies beside the file.
GX_FN(0013CBF0, 12) {
  va self = f.self();
  va next = ld<u32>(self + kNext);
  va path = f.local(256);
  f.call<sub_0013B090>(f.arg(0), path, 256u);
  va dot = f.call<sub_0013F070>(path, static_cast<u32>('.'));
  u32 ext = strlen_g(kPackageExt, 256);
  bool fits = !dot || (dot - path) + ext < 256;
  if (dot && fits) copy(dot, kPackageExt, ext + 1);
  if (dot && fits && (f.call<sub_00149FE0>(path) & 0xFF)) {
    va r = f.call<sub_0001A4F0>(kRequestSize, heap_ref(f), 0u, 0u);
    if (r) {
      st<u32>(r, kDpkg);
      st<u32>(r + 4, kRequestSize);
      st<u32>(r + 8, r);
      copy(r + 12, path, strlen_g(path, 255) + 1);
      f.ret(f.vcall(next, 4, r, kRequestSize, kDpkg, f.arg(2)));
      return;
    }
  }
  f.ret(f.vcall(next, 0, f.arg(0), f.arg(1), f.arg(2)));
}

// Pass-throughs: send, reset, idle test, reading test.
GX_FN(0013CCD0, 16) { f.ret(f.vcall(ld<u32>(f.self() + kNext), 4, f.arg(0), f.arg(1), f.arg(2), f.arg(3))); }
GX_FN(0013CCF0, 0) { f.ret(f.vcall(ld<u32>(f.self() + kNext), 12)); }
GX_FN(0013CCE0, 0) { f.ret(f.vcall(ld<u32>(f.self() + kNext), 20)); }

// Poll (receiver): every message passes through an adapter on this frame.
GX_FN(0013CF00, 4) {
  va a = f.local(20);
  fill(a, 0, 20);
  st<u32>(a, kAdapterVtable);
  st<u32>(a + kReceiver, f.arg(0));
  f.ret(f.vcall(ld<u32>(f.self() + kNext), 8, a));
}

// Four-character code (text).
GX_FN(0013C770, 0) {
  va t = f.arg(0);
  u32 w = 0;
  for (u32 i = 0; i < 4; i++) {
    u8 c = ld<u8>(t + i);
    if (!c) break;
    w |= static_cast<u32>(c) << (8 * i);
  }
  f.ret(w);
}

// Adapter receive (id, record): 'DPKG' records expand their manifest; others pass on.
GX_FN(0013CD00, 8) {
  va a = f.self();
  u32 id = f.arg(0);
  va r = f.arg(1);
  if (id != kDpkg) {
    f.ret(f.vcall(ld<u32>(a + kReceiver), 0, id, r));
    return;
  }
  va text = f.local(4), size = f.local(4), dir = f.local(256);
  if (static_cast<i32>(f.call<sub_0013AA40>(r + 12, heap_ref(f), text, size)) >= 0) {
    u32 n = strlen_g(r + 12, 255);
    copy(dir, r + 12, n);
    st<u8>(dir + n, 0);
    for (i32 i = static_cast<i32>(n) - 1; i >= 0; i--) {
      u8 c = ld<u8>(dir + i);
      if (c == '\\' || c == '/' || c == '>') {
        st<u8>(dir + i + 1, 0);
        break;
      }
    }
    st<u32>(a + kCursor, ld<u32>(text));
    for (;;) {
      st<u32>(a + kPacked, 0);
      va c = ld<u32>(a + kCursor);
      while (ld<u8>(c) && ld<u8>(c) != '<') c++;
      if (!ld<u8>(c)) break;
      st<u32>(a + kCursor, c + 1);
      if (!(f.thiscall<sub_0013CB40>(a) & 0xFF)) break;
      va name = ld<u32>(a + 12);
      if (ldstr(name, 8) == ldstr(kEntryTag, 8)) {
        u32 file = f.thiscall<sub_0013C940>(a, kFileKey), second = f.thiscall<sub_0013C940>(a, kSecondKey);
        u32 type = f.thiscall<sub_0013C940>(a, kTypeKey);
        f.thiscall<sub_0013C790>(a, dir, file, second, type);
      }
    }
    st<u32>(a + kCursor, 0);
    f.call<sub_0001A510>(ld<u32>(text));
  }
  f.call<sub_0001A510>(ld<u32>(r + 8));
}

// Deliver one listed file (directory, file name, second attribute, type): a header and its data.
GX_FN(0013C790, 16) {
  va a = f.self();
  va dir = f.arg(0), name = f.arg(1), type = f.arg(3);
  if (!dir || !name || !f.arg(2) || !type) return;
  u32 dl = strlen_g(dir, 256), nl = strlen_g(name, 256);
  if (dl + nl > 255) return;  // refused: the path does not fit
  va path = f.local(256);
  copy(path, dir, dl);
  copy(path + dl, name, nl + 1);
  if (!(f.call<sub_00149FE0>(path) & 0xFF)) return;
  u32 size = f.call<sub_0014A050>(path);
  va ref = heap_ref(f);
  va rx = ld<u32>(a + kReceiver);
  va h = f.thiscall<sub_00016ED0>(ref, nl + 21, 0u, 0u);
  if (!h) return;
  st<u32>(h, ld<u32>(kHeaderId));
  st<u32>(h + 4, nl + 21);
  st<u32>(h + 8, f.call<sub_0013C770>(type));
  st<u32>(h + 12, size);
  copy(h + 16, name, nl + 1);
  f.vcall(rx, 0, ld<u32>(kHeaderId), h);
  f.thiscall<sub_00016F30>(ref, h);
  if (static_cast<i32>(size) <= 0) return;
  va d = f.thiscall<sub_00016ED0>(ref, size + 12, 0u, 0u);
  if (!d) return;
  f.call<sub_0014A0F0>(path, d + 8, size);
  st<u32>(d, ld<u32>(kDataId));
  st<u32>(d + 4, size + 12);
  f.vcall(rx, 0, ld<u32>(kDataId), d);
  f.thiscall<sub_00016F30>(ref, d);
}
