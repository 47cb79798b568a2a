// The steps every owner of an embedded GameArray writes inline: construct, destroy and clear
// (the resize to 0 with the peak update), and the general heap's HeapRef getter.
#pragma once
#include "guest/gx.h"

GX_DECL(000644C0);  // general heap HeapRef getter: cdecl (result, tag)
GX_DECL(0001A4F0);  // operator new (size, HeapRef*): cdecl
GX_DECL(0001A510);  // operator delete (address): cdecl

namespace game::arr {
constexpr gx::u32 kData = 0, kCount = 4, kCapacity = 8, kStep = 12, kHeap = 16, kTag = 20;
// ArrayStatistics words.
constexpr gx::va kReserved = 0x38BA08, kUsed = 0x38BA0C, kPeakSlack = 0x38BA10, kConstructed = 0x38BA14,
                 kDestroyed = 0x38BA18, kAllocations = 0x38BA1C, kFrees = 0x38BA20;

inline void bump(gx::va word, gx::i32 by) { gx::st<gx::i32>(word, gx::ld<gx::i32>(word) + by); }

// data, count, capacity, growthStep = 0; HeapRef = the general heap with `tag`; one more array.
inline void construct(gx::Fn& f, gx::va a, gx::u32 tag) {
  gx::st<gx::u32>(a + kData, 0);
  gx::st<gx::u32>(a + kCount, 0);
  gx::st<gx::u32>(a + kCapacity, 0);
  gx::st<gx::u32>(a + kStep, 0);
  f.call<sub_000644C0>(a + kHeap, tag);
  bump(kConstructed, 1);
}

// Frees the block (when any), counts the destruction and takes the array out of the byte totals.
inline void destroy(gx::Fn& f, gx::va a, gx::u32 size) {
  gx::va data = gx::ld<gx::u32>(a + kData);
  if (data) {
    bump(kFrees, 1);
    f.call<sub_0001A510>(data);
  }
  bump(kDestroyed, 1);
  bump(kReserved, -static_cast<gx::i32>(gx::ld<gx::u32>(a + kCapacity) * size));
  bump(kUsed, -static_cast<gx::i32>(gx::ld<gx::u32>(a + kCount) * size));
}

inline void peak_update() {
  gx::i32 slack = gx::ld<gx::i32>(kReserved) - gx::ld<gx::i32>(kUsed);
  if (gx::ld<gx::i32>(kPeakSlack) < slack) gx::st<gx::i32>(kPeakSlack, slack);
}

// Resize to 0: the block is freed, the fields zeroed, the totals and the peak updated.
inline void clear(gx::Fn& f, gx::va a, gx::u32 size) {
  gx::i32 old_count = gx::ld<gx::i32>(a + kCount), old_cap = gx::ld<gx::i32>(a + kCapacity);
  gx::va data = gx::ld<gx::u32>(a + kData);
  if (data) {
    bump(kFrees, 1);
    f.call<sub_0001A510>(data);
  }
  gx::st<gx::u32>(a + kData, 0);
  gx::st<gx::u32>(a + kCapacity, 0);
  gx::st<gx::u32>(a + kCount, 0);
  bump(kUsed, -old_count * static_cast<gx::i32>(size));
  bump(kReserved, -old_cap * static_cast<gx::i32>(size));
  peak_update();
}

// A HeapRef {general heap, tag} in the caller's frame.
inline gx::va heap_ref(gx::Fn& f, gx::u32 tag) {
  gx::va ref = f.local(8);
  f.call<sub_000644C0>(ref, tag);
  return ref;
}
}  // namespace game::arr
