// A Material's resources by name: the lookup with the shared fallback, the shared fallback and
// default resources, filling a Material from a definition, and the clone.
#include "guest/gx.h"

using namespace gx;

GX_DECL(0003D450);  // name registry: resolve (name, request)
GX_DECL(0003D360);  // name registry: path composer (name, request, buffer, size)
GX_DECL(0013A300);  // file existence check (path)
GX_DECL(00041530);  // 16 MB game heap getter (HeapRef, tag)
GX_DECL(0001A4F0);  // operator new (size, HeapRef)
GX_DECL(000400D0);  // Material factory
GX_DECL(000405E0);  // Material copy (source)

namespace {
constexpr va kRegistry = 0x3113E8, kSlotTable = 0x311868;
constexpr va kThirdDefault = 0x311880, kCleared = 0x311884, kWideView = 0x311888, kClearedByte = 0x311889;
constexpr va kFallback = 0x311898, kDefault = 0x31189C, kSetUpDone = 0x2FA768, kPathSwitch = 0x2FA769;
constexpr va kViewPtr = 0x30F948, kIntensityK = 0x2C8738, kKindTable = 0x40774;
constexpr u32 kNoLoad = 0x20000000, kNoPrefix = 0x40000000, kNoInit = 0x80000000;
constexpr u32 kFrameTag = 180;

u32 path_bit() { return ld<u8>(kPathSwitch) == 0 ? kNoPrefix : 0u; }

void add_ref(va res) {
  if (res) st<u32>(res + 4, ld<u32>(res + 4) + 1);
}

// The registry's resolve, or the fallback resource with a reference.
va resolve(Fn& f, va name, u32 word) {
  va res = f.thiscall<sub_0003D450>(ld<u32>(kRegistry), name, word);
  if (res) return res;
  va path = f.local(256);
  f.call<sub_0003D360>(name, word, path, 256u);
  f.call<sub_0013A300>(path);
  va fb = ld<u32>(kFallback);
  add_ref(fb);
  return fb;
}

va frame_array(Fn& f, u32 frames) {
  va ref = f.local(8);
  f.call<sub_00041530>(ref, kFrameTag);
  return f.call<sub_0001A4F0>(frames * 4, ref);
}
}  // namespace

// Resolve with fallback (name, kind, initialise): cdecl.
GX_FN(000406C0, 0) {
  u32 word = kNoLoad | path_bit() | (static_cast<u8>(f.arg(2)) == 0 ? kNoInit : 0u);
  i32 kind = f.argi(1);
  if (kind >= 1 && kind <= 5) {
    // The kind's type code is chosen by the image's table; its case bodies are not known here.
    if (f.switch_label(kKindTable, static_cast<u32>(kind - 1), nullptr, 0) < 0) return;
  }
  f.ret(resolve(f, f.arg(0), word));
}

// The shared fallback, default and third resources.
GX_FN(00040DC0, 0) {
  st<u32>(kCleared, 0);
  st<u8>(kClearedByte, 0);
  st<u8>(kSetUpDone, 1);
  va view = ld<u32>(kViewPtr);
  st<u8>(kWideView, view && ld<i32>(view + 140) > 1 ? 1 : 0);
  va reg = ld<u32>(kRegistry);
  st<u32>(kFallback, f.thiscall<sub_0003D450>(reg, 0x2CC43Cu, 0u));
  st<u32>(kDefault, f.thiscall<sub_0003D450>(reg, 0x2CA638u, 0u));
  st<u32>(kThirdDefault, f.thiscall<sub_0003D450>(reg, 0x2CC428u, 0u));
}

// Fill from a definition (header, layers, names, extension).
GX_FN(00040790, 16) {
  va m = f.self(), header = f.arg(0), layers = f.arg(1), names = f.arg(2);
  u32 p = path_bit();
  u32 count = ld<u8>(header + 68);
  auto layer = [&](u32 i) { return ld<u32>(layers + 4 * i); };
  auto name = [&](u32 i) { return ld<u32>(names + 4 * i); };
  auto t = [&](u32 s) { return ld<i32>(kSlotTable + 4 * s); };
  for (u32 s = 0; s < 6; s++) st<i32>(kSlotTable + 4 * s, -1);
  u32 frames = 0;
  for (u32 i = 0; i < count; i++) {
    if (!ld<u8>(name(i))) continue;
    u32 s = ld<u32>(layer(i));
    if (s > 5) continue;  // slots outside the table name nothing
    if (t(s) < 0) st<i32>(kSlotTable + 4 * s, static_cast<i32>(i));
    if (s == 0) frames++;
  }
  if (count <= 5) fill(m + 8 + 4 * count, 0, 4 * (6 - count));
  if (frames > 1) {
    // Without room for the array, slot 0 is resolved by name as for a single frame.
    va arr = frame_array(f, frames);
    st<u32>(m + 120, arr);
    st<u8>(m + 124, 0);
    for (u32 i = 0; arr && i < count; i++) {
      if (ld<u32>(layer(i)) != 0 || !ld<u8>(name(i))) continue;
      u8 n = ld<u8>(m + 124);
      st<u32>(arr + 4 * n, resolve(f, name(i), kNoLoad + p));
      st<u8>(m + 124, n + 1);
    }
  }
  st<u32>(m + 32, 0);
  copy(m + 36, header + 32, 16);
  st<u32>(m + 52, 0);
  double k = ldf(kIntensityK);
  bool bright = ldf(header + 32) > k || ldf(header + 36) > k || ldf(header + 40) > k;
  if (bright && !(ldf(header + 64) == k)) {
    st<u32>(m + 32, 0x10000);
    st<u32>(m + 52, ld<u32>(header + 64));
  }
  auto flag = [&](u32 bits) { st<u32>(m + 32, ld<u32>(m + 32) | bits); };
  if (count) {
    i32 t0 = t(0), t1 = t(1), t2 = t(2), t3 = t(3), t4 = t(4), t5 = t(5);
    if (t0 >= 0) {
      i32 mode = ld<i32>(layer(t0) + 8);
      if (mode == 2 || mode == 3) {
        flag(mode == 3 ? 0x300 : 0x100);
        if (t1 > 0 && ld<u8>(kWideView)) {
          t1 = -1;
          st<i32>(kSlotTable + 4, -1);
        }
      }
      flag(1);
      if (mode == 1) flag(0x400);
      st<u32>(m + 8, ld<u8>(m + 124) ? ld<u32>(ld<u32>(m + 120)) : resolve(f, name(t0), kNoLoad + p));
    }
    if (t1 >= 0) {
      flag(2);
      st<u32>(m + 12, resolve(f, name(t1), kNoLoad + 1 + p));
    }
    if (t2 >= 0) {
      flag(0x10);
      st<u32>(m + 16, resolve(f, name(t2), kNoLoad + 2 + p));
    }
    if (t5 >= 0) {
      flag(8);
      st<u32>(m + 28, resolve(f, name(t5), kNoLoad + 5 + p));
      i32 mode = ld<i32>(layer(t5) + 8);
      if (mode == 2 || mode == 3) flag(0x100);
    }
    if (t3 >= 0) {
      st<u32>(m + 20, resolve(f, name(t3), kNoLoad + p));
      if (t4 >= 0) {
        va r = resolve(f, name(t4), kNoLoad + 4 + p);
        st<u32>(m + 24, r);
        if (r) flag(4);
      }
    }
  }
  bool empty = true;
  for (u32 s = 0; s < 6; s++) empty = empty && ld<u32>(m + 8 + 4 * s) == 0;
  if (empty) {
    flag(1);
    va d = ld<u32>(kDefault);
    st<u32>(m + 8, d);
    add_ref(d);
  }
}

// Clone. The clone gets a frame array of its own, with a reference per frame, so that each
// Material gives up only its own array.
GX_FN(00040E40, 0) {
  va src = f.self();
  va c = f.call<sub_000400D0>();
  if (!c) return f.ret(0);
  f.thiscall<sub_000405E0>(c, src);
  st<u32>(c + 132, ld<u32>(src + 132));
  st<u32>(c + 136, ld<u32>(src + 136));
  add_ref(ld<u32>(c + 4));
  va frames = ld<u32>(src + 120);
  u32 n = ld<u8>(src + 124);
  for (u32 s = 0; s < 6; s++) {
    if (s == 0 && frames) continue;
    add_ref(ld<u32>(c + 8 + 4 * s));
  }
  if (frames) {
    va arr = n ? frame_array(f, n) : 0;
    st<u32>(c + 120, arr);
    st<u8>(c + 124, arr ? n : 0);
    for (u32 i = 0; arr && i < n; i++) {
      va fr = ld<u32>(frames + 4 * i);
      st<u32>(arr + 4 * i, fr);
      add_ref(fr);
    }
    if (!arr) add_ref(ld<u32>(c + 8));  // slot 0 then holds its own reference
  }
  f.ret(c);
}
