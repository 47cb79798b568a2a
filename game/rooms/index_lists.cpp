// Index lists of the mesh builder: indices added one at a time with their flag bytes, the strips
// stitched into one strip with repeated indices (keeping each triangle's winding by parity), and
// the result stored in an index buffer; or, in direct mode, written straight into the buffer.
#include "game/rooms/rooms.h"

using namespace gx;
using namespace rooms;

GX_DECL(0001A4F0);  // game heap allocate (size, descriptor)
GX_DECL(0001A510);  // game heap free
GX_DECL(00041530);  // scene-heap descriptor (out, tag)
GX_DECL(00268D80);  // index-buffer creation (bytes): the buffer
GX_DECL(000508B0);  // MeshBuilder: expand the bounding box (point)
GX_DECL(000503E0);  // MeshBuilder: emit an output index (pout, v)
GX_DECL(00050410);  // MeshBuilder: add a strip vertex (pin, pout, v, flags)

namespace {
// MeshBuilder.
constexpr u32 kRecord = 36, kInterleaved = 44, kPositions = 48, kIndexArea = 136, kWrite = 140, kStride = 144,
              kFinalCount = 152, kCapacity = 156, kRawCount = 160, kTriangles = 164;
// MeshData.
constexpr u32 kRecIndexBuffer = 24, kRecIndexCount = 32, kRecCapacity = 36, kRecTriangles = 40, kRecFlags = 52;
constexpr u32 kBufferData = 4;
constexpr va kInRing = 0x35FEBC, kOutRing = 0x35FEC0, kDirect = 0x35FEC4, kCopied = 0x35FEC8,
             kRepeated = 0x35FECC, kBufferTotal = 0x35FED0, kLargestRaw = 0x35FED4;
constexpr i32 kIndexTag = 17;

void bump(va word, u32 n) { st<u32>(word, ld<u32>(word) + n); }
u16 ring(va r, u32 pos) { return ld<u16>(r + 2 * (pos & 1)); }
void set_ring(va r, u32 pos, u16 v) { st<u16>(r + 2 * (pos & 1), v); }

va allocate(Fn& f, u32 bytes) {
  va desc = f.local(8);
  return f.call<sub_0001A4F0>(bytes, f.call<sub_00041530>(desc, kIndexTag));
}

// The raw array's address in +136, the largest-array statistic and the write cursor.
void take_raw_array(va b, va array, u32 bytes) {
  st<u32>(b + kIndexArea, array);
  if (ld<i32>(kLargestRaw) < static_cast<i32>(bytes)) st<u32>(kLargestRaw, bytes);
  st<u32>(b + kWrite, ld<u32>(b + kIndexArea));
  st<u32>(b + kRawCount, 0);
}

va buffer_data(va buffer) { return buffer ? ld<u32>(buffer + kBufferData) : 0; }
}  // namespace

// Begin indices (capacity n).
GX_FN(00050F40, 4) {
  va b = f.self();
  u32 n = f.arg(0);
  va rec = ld<u32>(b + kRecord);
  va flags = allocate(f, n);
  if (rec) st<u32>(rec + kRecFlags, flags);
  st<u32>(b + kTriangles, 0);
  st<u32>(b + kCapacity, n);
  if (ld<u8>(kDirect)) {
    bump(kBufferTotal, 2 * n);
    va buffer = f.stdcall<sub_00268D80>(4 * n);
    if (rec) st<u32>(rec + kRecIndexBuffer, buffer);
    st<u32>(b + kIndexArea, buffer_data(buffer));
    st<u32>(b + kWrite, ld<u32>(b + kIndexArea));
    st<u32>(b + kRawCount, 0);
    return;
  }
  take_raw_array(b, allocate(f, 2 * n), 2 * n);
}

// Second entry at the raw array's store: ESI = this, EAX = the array, EDI = 2n, the two
// allocations' four argument words still on the stack.
GX_FN(00050FC0, 0) {
  va b = f.r.esi;
  take_raw_array(b, f.r.eax, f.r.edi);
  f.set_pops(16 + 4);
}

// Add an index (v, flags). Indices past the capacity, or without a record, arrays or buffer to
// hold them, are dropped.
GX_FN(00051000, 8) {
  va b = f.self();
  u32 v = f.arg(0) & 0xFFFF;
  u8 flags = static_cast<u8>(f.arg(1));
  va p = ld<u32>(b + kInterleaved) ? ld<u32>(b + kInterleaved) + v * ld<u32>(b + kStride)
                                   : ld<u32>(b + kPositions) + v * 12;
  f.thiscall<sub_000508B0>(b, p);
  va rec = ld<u32>(b + kRecord);
  const u32 count = ld<u32>(b + kRawCount);
  const bool direct = ld<u8>(kDirect) != 0;
  va area = ld<u32>(b + kIndexArea);
  if (!rec || !ld<u32>(rec + kRecFlags) || !area || count >= ld<u32>(b + kCapacity)) return;
  if (direct) {
    // Room for 2n indices: every index may be preceded by a repeat.
    if (count > 1) {
      if (flags & 1) {
        va w = ld<u32>(b + kWrite);
        st<u16>(w, ld<u16>(w - 2));
        st<u32>(b + kWrite, w + 2);
        bump(kRepeated, 1);
      } else {
        bump(b + kTriangles, 1);
      }
    }
    bump(kCopied, 1);
  }
  st<u8>(ld<u32>(rec + kRecFlags) + count, flags);
  va w = ld<u32>(b + kWrite);
  st<u16>(w, static_cast<u16>(v));
  st<u32>(b + kWrite, w + 2);
  st<u32>(b + kRawCount, count + 1);
}

// Emit an output index (pout, v).
GX_FN(000503E0, 8) {
  va b = f.self(), pc = f.arg(0);
  u16 v = static_cast<u16>(f.arg(1));
  u32 c = ld<u32>(pc);
  set_ring(kOutRing, c, v);
  if (va area = ld<u32>(b + kIndexArea)) st<u16>(area + 2 * c, v);
  st<u32>(pc, c + 1);
}

// Add a strip vertex (pin, pout, c, flags).
GX_FN(00050410, 16) {
  va b = f.self(), pin = f.arg(0), pout = f.arg(1);
  u16 c = static_cast<u16>(f.arg(2));
  u8 flags = static_cast<u8>(f.arg(3));
  const u32 n = ld<u32>(pin);
  const bool writing = ld<u32>(b + kIndexArea) != 0;
  if (n >= 2 && !(flags & 1)) {
    const u32 w = (flags & 2) ? 0 : 1;
    const u16 a = ring(kInRing, n - 2), bb = ring(kInRing, n - 1);
    const u32 m = ld<u32>(pout);
    u32 start;
    u32 g = 0;
    bool fix = true;
    if (m < 2) {
      start = n - 2;
      g = m + 2;
    } else {
      const u16 x = ring(kOutRing, m), y = ring(kOutRing, m - 1);
      if (x == a && y == bb && w == (m & 1)) {
        start = n;
        fix = false;
      } else if (y == a && (bb == x || bb == y || x == y) && w == ((m - 1) & 1)) {
        start = n - 1;
        fix = false;
      } else {
        f.thiscall<sub_000503E0>(b, pout, static_cast<u32>(y));
        f.thiscall<sub_000503E0>(b, pout, static_cast<u32>(a));
        if (writing) bump(kRepeated, 2);
        start = n - 2;
        g = ld<u32>(pout) + 4;
      }
    }
    if (fix && g != 0 && w != (g & 1)) {
      f.thiscall<sub_000503E0>(b, pout, static_cast<u32>(a));
      if (writing) bump(kRepeated, 1);
    }
    for (u32 i = start; i <= n; i++) {
      u16 v = i == n ? c : ring(kInRing, i);
      u32 o = ld<u32>(pout);
      set_ring(kOutRing, o, v);
      if (writing) st<u16>(ld<u32>(b + kIndexArea) + 2 * o, v);
      st<u32>(pout, o + 1);
      if (writing) bump(kCopied, 1);
    }
    bump(b + kTriangles, 1);
  }
  set_ring(kInRing, n, c);
  st<u32>(pin, n + 1);
}

// Finish: the record with its index buffer and counts, detached from the builder.
GX_FN(000505F0, 0) {
  va b = f.self();
  va rec = ld<u32>(b + kRecord);
  if (!ld<u8>(kDirect)) {
    va src = ld<u32>(b + kIndexArea);
    st<u32>(b + kIndexArea, 0);
    va counts = f.local(8);
    auto pass = [&] {
      st<u32>(counts, 0);
      st<u32>(counts + 4, 0);
      va flagbytes = rec ? ld<u32>(rec + kRecFlags) : 0;
      if (!src || !flagbytes) return;
      for (u32 i = 0; i < ld<u32>(b + kRawCount); i++)
        f.thiscall<sub_00050410>(b, counts, counts + 4, static_cast<u32>(ld<u16>(src + 2 * i)),
                                 static_cast<u32>(ld<u8>(flagbytes + i)));
    };
    pass();
    const u32 out = ld<u32>(counts + 4);
    bump(kBufferTotal, out);
    va buffer = f.stdcall<sub_00268D80>(2 * out);
    if (rec) st<u32>(rec + kRecIndexBuffer, buffer);
    st<u32>(b + kIndexArea, buffer_data(buffer));
    pass();
    if (src) f.call<sub_0001A510>(src);
    st<u32>(b + kWrite, ld<u32>(b + kIndexArea) + 2 * out);
  }
  st<i32>(b + kFinalCount, static_cast<i32>(ld<u32>(b + kWrite) - ld<u32>(b + kIndexArea)) >> 1);
  if (rec) {
    st<u32>(rec + kRecIndexCount, ld<u32>(b + kFinalCount));
    st<u32>(rec + kRecCapacity, ld<u32>(b + kCapacity));
    st<u32>(rec + kRecTriangles, ld<u32>(b + kTriangles));
  }
  f.ret(rec);
  st<u32>(b + kRecord, 0);
}
