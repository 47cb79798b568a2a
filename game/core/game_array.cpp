// GameArray: the growable array (data, count, capacity, growth step, HeapRef) and the shared
// ArrayStatistics words.
#include "guest/gx.h"

using namespace gx;

namespace {
constexpr u32 kData = 0, kCount = 4, kCapacity = 8, kStep = 12, kHeapRef = 16;
constexpr va kReserved = 0x38BA08, kUsed = 0x38BA0C, kPeakSlack = 0x38BA10;
constexpr va kConstructed = 0x38BA14, kDestroyed = 0x38BA18, kAllocations = 0x38BA1C, kFrees = 0x38BA20;
constexpr va kEmptyText = 0x2FA120;

void add(va word, i32 v) { st<u32>(word, ld<u32>(word) + static_cast<u32>(v)); }
void peak_update() {
  i32 slack = ld<i32>(kReserved) - ld<i32>(kUsed);
  if (ld<i32>(kPeakSlack) < slack) st<i32>(kPeakSlack, slack);
}

enum class Kind { Plain, Strings };
}  // namespace

GX_DECL(0001A4F0);  // operator new (size, HeapRef*)
GX_DECL(0001A510);  // operator delete
GX_DECL(000174C0);  // clear a run of strings
GX_DECL(00018B60);
GX_DECL(000192C0);
GX_DECL(00019820);
GX_DECL(00018BD0);

namespace {
// New elements [from, to): zero bytes, or constructed empty strings.
void init_elements(Fn& f, va data, i32 from, i32 to, u32 size, Kind kind) {
  if (to <= from) return;
  if (kind == Kind::Strings) f.call<sub_00018B60>(data + static_cast<u32>(from) * 4, static_cast<u32>(to - from));
  else fill(data + static_cast<u32>(from) * size, 0, static_cast<u32>(to - from) * size);
}

// A heap that cannot supply the block leaves the array as it was (count, capacity and block).
void fail(Fn& f) { f.ret(ld<u32>(kReserved) - ld<u32>(kUsed)); }

void resize(Fn& f, u32 size, Kind kind) {
  va a = f.self();
  i32 new_count = f.argi(0);
  if (f.arg(1) != 0xFFFFFFFFu) st<u32>(a + kStep, f.arg(1));
  i32 old_count = ld<i32>(a + kCount);
  i32 old_cap = ld<i32>(a + kCapacity);
  va data = ld<u32>(a + kData);
  if (new_count == 0) {
    if (data) {
      add(kFrees, 1);
      if (kind == Kind::Strings) f.call<sub_000174C0>(data, static_cast<u32>(old_count));
      f.call<sub_0001A510>(data);
    }
    st<u32>(a + kData, 0);
    st<u32>(a + kCapacity, 0);
    st<u32>(a + kCount, 0);
  } else if (!data) {
    va block = f.call<sub_0001A4F0>(static_cast<u32>(new_count) * size, a + kHeapRef);
    if (!block) return fail(f);
    add(kAllocations, 1);
    st<u32>(a + kData, block);
    init_elements(f, block, 0, new_count, size, kind);
    st<u32>(a + kCapacity, static_cast<u32>(new_count));
  } else if (old_cap < new_count) {
    i32 step = ld<i32>(a + kStep);
    if (step == 0) {
      step = old_count / 8;
      if (step < 4) step = 4;
      if (step > 1024) step = 1024;
    }
    i32 new_cap = old_cap + step;
    if (new_count >= old_cap + step) new_cap = new_count;
    va block = f.call<sub_0001A4F0>(static_cast<u32>(new_cap) * size, a + kHeapRef);
    if (!block) return fail(f);
    add(kAllocations, 1);
    copy(block, data, static_cast<u32>(old_count) * size);
    init_elements(f, block, old_count, new_count, size, kind);
    add(kFrees, 1);
    f.call<sub_0001A510>(data);
    st<u32>(a + kData, block);
    st<u32>(a + kCapacity, static_cast<u32>(new_cap));
  } else {
    if (old_count < new_count) {
      init_elements(f, data, old_count, new_count, size, kind);
    } else if (old_count > new_count && kind == Kind::Strings) {
      f.call<sub_000174C0>(data + static_cast<u32>(new_count) * 4, static_cast<u32>(old_count - new_count));
    }
  }
  if (new_count != 0) st<u32>(a + kCount, static_cast<u32>(new_count));
  add(kUsed, (ld<i32>(a + kCount) - old_count) * static_cast<i32>(size));
  add(kReserved, (ld<i32>(a + kCapacity) - old_cap) * static_cast<i32>(size));
  peak_update();
  f.ret(ld<u32>(kReserved) - ld<u32>(kUsed));
}
}  // namespace

// Resize (new count, step argument) of 4-byte, 2-byte and GameString arrays.
GX_FN(000192C0, 8) { resize(f, 4, Kind::Plain); }
GX_FN(00019820, 8) { resize(f, 2, Kind::Plain); }
GX_FN(00018F00, 8) { resize(f, 4, Kind::Strings); }

// Owners' resizes of their arrays at +8 and +32 (new count).
GX_FN(00019610, 4) { f.thiscall<sub_000192C0>(f.self() + 8, f.arg(0), 0xFFFFFFFFu); }
GX_FN(00019630, 4) { f.thiscall<sub_000192C0>(f.self() + 32, f.arg(0), 0xFFFFFFFFu); }

// Copy-assign of a 2-byte array (source): EAX = this.
GX_FN(000199D0, 4) {
  va d = f.self(), s = f.arg(0);
  st<u32>(d + kHeapRef, ld<u32>(s + kHeapRef));
  st<u32>(d + kHeapRef + 4, ld<u32>(s + kHeapRef + 4));
  i32 n = ld<i32>(s + kCount);
  f.thiscall<sub_00019820>(d, static_cast<u32>(n), 0xFFFFFFFFu);
  for (i32 i = 0; i < n; i++) {
    st<u16>(ld<u32>(d + kData) + 2 * static_cast<u32>(i), ld<u16>(ld<u32>(s + kData) + 2 * static_cast<u32>(i)));
  }
  f.ret(d);
}

// Destructor of a 2-byte array.
GX_FN(00019A20, 0) {
  va a = f.self();
  va data = ld<u32>(a + kData);
  if (data) {
    add(kFrees, 1);
    f.call<sub_0001A510>(data);
  }
  add(kDestroyed, 1);
  add(kReserved, -ld<i32>(a + kCapacity) * 2);
  add(kUsed, -ld<i32>(a + kCount) * 2);
}

// Deletes every element as a pointer, then frees the block: the array in ESI.
GX_FN(00018BD0, 0) {
  va a = f.r.esi;
  i32 count = ld<i32>(a + kCount), cap = ld<i32>(a + kCapacity);
  for (i32 i = 0; i != ld<i32>(a + kCount); i++) f.call<sub_0001A510>(ld<u32>(ld<u32>(a + kData) + 4 * static_cast<u32>(i)));
  if (ld<u32>(a + kData)) {
    add(kFrees, 1);
    f.call<sub_0001A510>(ld<u32>(a + kData));
    st<u32>(a + kData, 0);
  }
  st<u32>(a + kCapacity, 0);
  st<u32>(a + kCount, 0);
  add(kUsed, -count * 4);
  add(kReserved, -cap * 4);
  peak_update();
}

// The same for a local array whose address is in the word at ECX; ESI preserved.
GX_FN(00018C60, 0) {
  u32 esi = f.r.esi;
  f.r.esi = ld<u32>(f.self());
  f.call<sub_00018BD0>();
  f.r.esi = esi;
}

// Constructs n GameString elements (address, n): cdecl.
GX_FN(00018B60, 0) {
  va p = f.arg(0);
  u32 n = f.arg(1);
  fill(p, 0, n * 4);
  for (u32 i = 0; i < n; i++) st<u32>(p + 4 * i, ld<u32>(kEmptyText));
}
