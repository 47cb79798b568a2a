// PathSampleArray: the growable array of 32-byte path samples {position, direction, distance,
// parameter} that every PathTable keeps, with the game's common growth scheme and ArrayStats.
#include "game/core/array_inline.h"
#include "guest/gx.h"

using namespace gx;
namespace arr = game::arr;

GX_DECL(00140260);  // runtime memset (dst, byte, n): cdecl
GX_DECL(0013FF20);  // runtime memmove (dst, src, n): cdecl
GX_DECL(001AD2D0);  // element-release hook of arrays of plain records (empty)
GX_DECL(00117900);
GX_DECL(001186E0);

namespace {
constexpr u32 kSample = 32;
constexpr va kZeroVec = 0x3770FC;
constexpr i32 kMinStep = 4, kMaxStep = 1024;
}  // namespace

// PathSample constructor: position and direction from the shared zero vector, distance and
// parameter 0; EAX = this.
GX_FN(00117900, 0) {
  va s = f.self();
  for (u32 k = 0; k < 12; k += 4) {
    st<u32>(s + k, ld<u32>(kZeroVec + k));
    st<u32>(s + 12 + k, ld<u32>(kZeroVec + k));
  }
  st<u32>(s + 24, 0);
  st<u32>(s + 28, 0);
  f.ret(s);
}

// Constructs count samples from first on (cdecl: first, count).
GX_FN(001186E0, 0) {
  va first = f.arg(0);
  i32 count = f.argi(1);
  f.call<sub_00140260>(first, 0u, static_cast<u32>(count) * kSample);
  for (i32 i = 0; i < count; i++) {
    va s = first + kSample * static_cast<u32>(i);
    if (s != 0) f.thiscall<sub_00117900>(s);
  }
}

// Size (thiscall).
GX_FN(00118380, 0) { f.ret(ld<u32>(f.self() + arr::kCount)); }

// Address of sample i (thiscall: i; pops 4); no range check.
GX_FN(001186C0, 4) { f.ret(ld<u32>(f.self() + arr::kData) + kSample * f.arg(0)); }

// Sample i := the eight words at source (thiscall: i, source; pops 8); no range check.
GX_FN(00118690, 8) {
  va dst = ld<u32>(f.self() + arr::kData) + kSample * f.arg(0);
  for (u32 k = 0; k < kSample; k += 4) st<u32>(dst + k, ld<u32>(f.arg(1) + k));
}

// Resize (thiscall: new size, grow-by; pops 8). A grow-by of −1 keeps the stored one. When the heap
// cannot supply a buffer, the array, its grow-by and ArrayStats stay as they were.
GX_FN(001183A0, 8) {
  va a = f.self();
  i32 size_new = f.argi(0), grow = f.argi(1);
  i32 size_old = ld<i32>(a + arr::kCount), cap_old = ld<i32>(a + arr::kCapacity);
  u32 grow_old = ld<u32>(a + arr::kStep);
  va data = ld<u32>(a + arr::kData);
  if (grow != -1) st<i32>(a + arr::kStep, grow);
  auto allocate = [&](i32 n) -> va {
    va block = f.call<sub_0001A4F0>(static_cast<u32>(n) * kSample, a + arr::kHeap);
    if (block == 0) st<u32>(a + arr::kStep, grow_old);
    else arr::bump(arr::kAllocations, 1);
    return block;
  };
  if (size_new == 0) {
    if (data) {
      f.call<sub_001AD2D0>(data, static_cast<u32>(size_old));
      arr::bump(arr::kFrees, 1);
      f.call<sub_0001A510>(data);
      st<u32>(a + arr::kData, 0);
    }
    st<u32>(a + arr::kCapacity, 0);
    st<u32>(a + arr::kCount, 0);
  } else if (data == 0) {
    va block = allocate(size_new);
    if (block == 0) return;
    st<u32>(a + arr::kData, block);
    f.call<sub_001186E0>(block, static_cast<u32>(size_new));
    st<i32>(a + arr::kCapacity, size_new);
    st<i32>(a + arr::kCount, size_new);
  } else if (size_new <= cap_old) {
    if (size_new > size_old) {
      f.call<sub_001186E0>(data + kSample * static_cast<u32>(size_old), static_cast<u32>(size_new - size_old));
    } else if (size_new < size_old) {
      f.call<sub_001AD2D0>(data + kSample * static_cast<u32>(size_new), static_cast<u32>(size_old - size_new));
    }
    st<i32>(a + arr::kCount, size_new);
  } else {
    i32 step = ld<i32>(a + arr::kStep);
    if (step == 0) {
      step = size_old / 8;
      if (step < kMinStep) step = kMinStep;
      if (step > kMaxStep) step = kMaxStep;
    }
    i32 cap_new = size_new < cap_old + step ? cap_old + step : size_new;
    va block = allocate(cap_new);
    if (block == 0) return;
    f.call<sub_0013FF20>(block, data, static_cast<u32>(size_old) * kSample);
    f.call<sub_001186E0>(block + kSample * static_cast<u32>(size_old), static_cast<u32>(size_new - size_old));
    arr::bump(arr::kFrees, 1);
    f.call<sub_0001A510>(data);
    st<u32>(a + arr::kData, block);
    st<i32>(a + arr::kCount, size_new);
    st<i32>(a + arr::kCapacity, cap_new);
  }
  arr::bump(arr::kUsed, (ld<i32>(a + arr::kCount) - size_old) * static_cast<i32>(kSample));
  arr::bump(arr::kReserved, (ld<i32>(a + arr::kCapacity) - cap_old) * static_cast<i32>(kSample));
  arr::peak_update();
}
