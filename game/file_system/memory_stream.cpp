// The memory stream: a growable byte stream with a write position that saves itself to a file by
// name; its growable buffer, whose resizes keep the game-wide buffer statistics.
#include <algorithm>

#include "game/file_system/file_system.h"

using namespace gx;
using namespace game::file_system;

GX_DECL(0001A4F0);  // the game's new on a heap reference
GX_DECL(0001A510);  // the game's delete
GX_DECL(0013E2F0);  // memcpy (overlap-safe)
GX_DECL(0013E998);  // vector destructor iterator
GX_DECL(001392F0);  // sound-side element destructor
GX_DECL(0013B7B0);  // file-system heap reference
GX_DECL(0013A2E0);  // write a file by name
GX_DECL(0013A500);
GX_DECL(0013A6A0);
GX_DECL(0013A860);

namespace {
constexpr va kVtable = 0x2DB81C;
constexpr va kCapacityTotal = 0x38BA08, kSizeTotal = 0x38BA0C, kPeakSlack = 0x38BA10, kConstructed = 0x38BA14;
constexpr va kDestroyed = 0x38BA18, kBlocksAllocated = 0x38BA1C, kBlocksFreed = 0x38BA20;
// GrowBuffer (24 bytes) and MemoryStream (32 bytes).
constexpr u32 kData = 0, kSize = 4, kCapacity = 8, kGrowth = 12, kContext = 16;
constexpr u32 kBuffer = 4, kPosition = 28;

void count(va counter) { st<u32>(counter, ld<u32>(counter) + 1); }
void update(i32 dsize, i32 dcap) {
  st<i32>(kSizeTotal, ld<i32>(kSizeTotal) + dsize);
  st<i32>(kCapacityTotal, ld<i32>(kCapacityTotal) + dcap);
  i32 slack = ld<i32>(kCapacityTotal) - ld<i32>(kSizeTotal);
  if (slack > ld<i32>(kPeakSlack)) st<i32>(kPeakSlack, slack);
}
void destroy(Fn& f, va b) {
  if (u32 d = ld<u32>(b + kData)) {
    f.call<sub_0001A510>(d);
    count(kBlocksFreed);
  }
  count(kDestroyed);
  st<i32>(kCapacityTotal, ld<i32>(kCapacityTotal) - ld<i32>(b + kCapacity));
  st<i32>(kSizeTotal, ld<i32>(kSizeTotal) - ld<i32>(b + kSize));
}
}  // namespace

// MemoryStream constructor (growth; -1 keeps the automatic step).
GX_FN(0013A780, 4) {
  va s = f.self(), b = s + kBuffer;
  st<u32>(s, kVtable);
  f.call<sub_0013B7B0>(b + kContext, 9u);
  for (u32 o : {kData, kSize, kCapacity, kGrowth}) st<u32>(b + o, 0);
  count(kConstructed);
  st<u32>(s + kPosition, 0);
  if (f.argi(0) != -1) st<i32>(b + kGrowth, f.argi(0));
  update(0, 0);
  f.ret(s);
}

// Destructor body and deleting destructor (flags).
GX_FN(0013A860, 0) {
  st<u32>(f.self(), kVtable);
  destroy(f, f.self() + kBuffer);
}
GX_FN(0013A940, 4) {
  va s = f.self();
  f.thiscall<sub_0013A860>(s);
  if (f.arg(0) & 1) f.call<sub_0001A510>(s);
  f.ret(s);
}

// GrowBuffer destructor.
GX_FN(0013A730, 0) { destroy(f, f.self()); }

// GrowBuffer resize (new size, growth; -1 keeps the growth field). Without memory for a new block the
// buffer stays as it was.
GX_FN(0013A500, 8) {
  va b = f.self();
  i32 v = f.argi(0);
  if (f.argi(1) != -1) st<i32>(b + kGrowth, f.argi(1));
  i32 old_size = ld<i32>(b + kSize), old_cap = ld<i32>(b + kCapacity);
  va data = ld<u32>(b + kData);
  if (v == 0) {
    if (data) {
      f.call<sub_0001A510>(data);
      count(kBlocksFreed);
    }
    st<u32>(b + kData, 0);
    st<i32>(b + kSize, 0);
    st<i32>(b + kCapacity, 0);
  } else if (!data && v > 0) {
    va block = f.call<sub_0001A4F0>(static_cast<u32>(v), b + kContext, 0u, 0u);
    if (!block) return;
    count(kBlocksAllocated);
    fill(block, 0, static_cast<u32>(v));
    st<u32>(b + kData, block);
    st<i32>(b + kSize, v);
    st<i32>(b + kCapacity, v);
  } else if (v <= old_size) {
    st<i32>(b + kSize, v);
  } else if (v <= old_cap) {
    fill(data + static_cast<u32>(old_size), 0, static_cast<u32>(v - old_size));
    st<i32>(b + kSize, v);
  } else {
    i32 step = ld<i32>(b + kGrowth);
    if (!step) step = std::max(4, std::min(old_size / 8, 1024));
    i32 cap = old_cap + step;
    if (v >= cap) cap = v;
    va block = f.call<sub_0001A4F0>(static_cast<u32>(cap), b + kContext, 0u, 0u);
    if (!block) return;
    count(kBlocksAllocated);
    copy(block, data, static_cast<u32>(old_size));
    f.call<sub_0001A510>(data);
    count(kBlocksFreed);
    st<u32>(b + kData, block);
    st<i32>(b + kCapacity, cap);
    st<i32>(b + kSize, v);
  }
  update(ld<i32>(b + kSize) - old_size, ld<i32>(b + kCapacity) - old_cap);
}

// GrowBuffer insert (position, fill pointer, count).
GX_FN(0013A6A0, 12) {
  va b = f.self();
  i32 pos = f.argi(0), n = f.argi(2), size = ld<i32>(b + kSize);
  if (pos < size) {
    f.thiscall<sub_0013A500>(b, static_cast<u32>(size + n), 0xFFFFFFFFu);
    if (ld<i32>(b + kSize) != size + n) return;
    va d = ld<u32>(b + kData);
    f.call<sub_0013E2F0>(d + pos + n, d + pos, static_cast<u32>(size - pos));
    fill(d + pos, 0, static_cast<u32>(n));
  } else {
    f.thiscall<sub_0013A500>(b, static_cast<u32>(pos + n), 0xFFFFFFFFu);
    if (ld<i32>(b + kSize) != pos + n) return;
    fill(ld<u32>(b + kData) + pos, ld<u8>(f.arg(1)), static_cast<u32>(n));
  }
}

// Write (data, length) at the position: an overwrite that extends the stream past its end.
GX_FN(0013A8B0, 8) {
  va s = f.self(), b = s + kBuffer;
  i32 len = f.argi(1), pos = ld<i32>(s + kPosition), size = ld<i32>(b + kSize);
  if (pos != size) {
    i32 cut = std::min(len, size - pos);
    va d = ld<u32>(b + kData);
    copy(d + pos, d + pos + cut, static_cast<u32>(size - pos - cut));
    st<i32>(b + kSize, size - cut);
  }
  va zero = f.local(4);
  st<u32>(zero, 0);
  i32 before = ld<i32>(b + kSize);
  f.thiscall<sub_0013A6A0>(b, static_cast<u32>(pos), zero, static_cast<u32>(len));
  if (ld<i32>(b + kSize) != before + len) return;  // no memory: nothing written
  copy(ld<u32>(b + kData) + pos, f.arg(0), static_cast<u32>(len));
  st<i32>(s + kPosition, pos + len);
}

// Seek (origin, offset): the new position, or -1 when it was clamped.
GX_FN(0013A490, 8) {
  va s = f.self();
  i32 pos = ld<i32>(s + kPosition), size = ld<i32>(s + kBuffer + kSize);
  switch (f.arg(0)) {
    case 0: pos = f.argi(1); break;
    case 1: pos += f.argi(1); break;
    case 2: pos = size + f.argi(1); break;
    default: break;
  }
  i32 res = pos;
  if (pos < 0) pos = 0, res = -1;
  if (pos > size) pos = size, res = -1;
  st<i32>(s + kPosition, pos);
  f.reti(res);
}

// Save (name): the write's result.
GX_FN(0013A4E0, 4) {
  va b = f.self() + kBuffer;
  f.ret(f.call<sub_0013A2E0>(f.arg(0), ld<u32>(b + kData), ld<u32>(b + kSize)));
}

// Sound-side release: the array of 52-byte elements at +16 destroyed last to first, then freed.
GX_FN(00139690, 0) {
  va arr = ld<u32>(f.self() + 16);
  if (!arr) return;
  f.stdcall<sub_0013E998>(arr, 52u, ld<u32>(arr - 4), 0x001392F0u);
  f.call<sub_0001A510>(arr - 4);
}
