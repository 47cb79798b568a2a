// The library's block heaps: up to 64 heaps inside caller-provided regions, addressed by a 6-bit
// slot. Every block has a 16-byte header with a two-character marker; free blocks sit on a free
// list in address order and merge with their neighbours on release; blocks resize in place.
#include "game/file_system/streaming/streaming.h"

using namespace gx;
using namespace game::streaming;
using namespace game::streaming::heap;

GX_DECL(00222500);  // LibLock: initialise
GX_DECL(00222520);  // LibLock: retire
GX_DECL(00222530);  // LibLock: lock
GX_DECL(00222540);  // LibLock: unlock
GX_DECL(0024BCE0);  // overlapping move
GX_DECL(00195208);  // XPhysicalFree (address): stdcall
GX_DECL(002234A0);
GX_DECL(00223170);
GX_DECL(00223660);
GX_DECL(00222F50);
GX_DECL(002230F0);
GX_DECL(002236C0);

namespace {
constexpr va kGameHeapName = 0x2ED1E8;
constexpr u32 kSentinelSpan = 0x7FFFFFFF;
constexpr u32 kMaxSpare = 768;

u32 align_up(u32 v, u32 a) { return (v + a - 1) & ~(a - 1); }
u32 align_down(u32 v, u32 a) { return v & ~(a - 1); }

va heap_at(u32 slot) { return ld<u32>(kTable + 4 * (slot & 63)); }
u32 flags_of(va h) { return ld<u16>(h + kFlags); }
bool is_free(va h) { return flags_of(h) & kFreeFlag; }

void lock(Fn& f, va rec) {
  if (ld<u8>(rec + kUsesLock)) f.call<sub_00222530>(rec + kLock);
}
void unlock(Fn& f, va rec) {
  if (ld<u8>(rec + kUsesLock)) f.call<sub_00222540>(rec + kLock);
}

// Takes a block off the free list: free flag cleared, marker "OB".
void take_off(va h) {
  va n = ld<u32>(h + kFreeNext), p = ld<u32>(h + kFreePrev);
  st<u32>(p + kFreeNext, n);
  st<u32>(n + kFreePrev, p);
  st<u16>(h + kFlags, flags_of(h) & ~kFreeFlag);
  st<u16>(h + kMarker, kMerged);
}

void insert_free(Fn& f, va h, va rec) {
  f.r.eax = rec;
  f.thiscall<sub_00222F50>(h);
}

u32 write_header(Fn& f, va h, u32 size, u32 flags, va prev, va next) {
  return f.call<sub_002236C0>(h, 0u, size, 0u, flags, prev, next);
}
}  // namespace

// Write a header (header, -, size, -, flags, previous, next): marker "MB"; EAX = size + 16.
GX_FN(002236C0, 0) {
  va h = f.arg(0);
  st<u16>(h + kMarker, kAllocated);
  st<u16>(h + kFlags, f.arg(4));
  st<u32>(h + kSize, f.arg(2));
  st<u32>(h + kNext, f.arg(6));
  st<u32>(h + kPrev, f.arg(5));
  f.ret(f.arg(2) + 16);
}

// Free-list insert: block in ECX, heap record in EAX. The list stays in address order; the walk
// starts from whichever end is nearer.
GX_FN(00222F50, 0) {
  va b = f.self(), rec = f.r.eax;
  va sent = rec + kSentinel;
  va first = ld<u32>(sent + kFreeNext), last = ld<u32>(sent + kFreePrev);
  va mid = first + static_cast<u32>(static_cast<i32>(last - first) / 2);
  va before, after;
  if (b > mid) {
    before = last;
    while (before != sent && before > b) before = ld<u32>(before + kFreePrev);
    after = ld<u32>(before + kFreeNext);
  } else {
    after = first;
    while (after != sent && after < b) after = ld<u32>(after + kFreeNext);
    before = ld<u32>(after + kFreePrev);
  }
  st<u32>(b + kFreeNext, after);
  st<u32>(b + kFreePrev, before);
  st<u32>(before + kFreeNext, b);
  st<u32>(after + kFreePrev, b);
  st<u32>(b + kSize, ld<u32>(b + kNext) - b);
  st<u16>(b + kFlags, flags_of(b) | kFreeFlag);
  st<u16>(b + kMarker, kFree);
}

// Largest free block: heap record in ECX, need in EDX, direction on the stack (non-zero: from the
// high end). EAX = the header, or 0.
GX_FN(002230F0, 0) {
  va rec = f.self(), sent = rec + kSentinel;
  i32 need = static_cast<i32>(f.r.edx);
  bool high = f.arg(0) != 0;
  va best = 0;
  i32 best_room = 0;
  for (va c = ld<u32>(sent + (high ? kFreePrev : kFreeNext)); c != sent;
       c = ld<u32>(c + (high ? kFreePrev : kFreeNext))) {
    i32 room = ld<i32>(c + kSize) - 16;
    if (room < need) continue;
    if (!best || room > best_room) {
      best = c;
      best_room = room;
    }
  }
  f.ret(best);
}

// Trailer bytes of the heap in the flags' slot bits (-, flags).
GX_FN(00223150, 0) {
  va rec = heap_at(f.arg(1));
  f.ret(rec ? ld<u32>(rec + kTrailer) : 0);
}

// Create (id, name, base, size, granularity, large alignment, trailer, option a, option b, lock):
// EAX = the span of the first free block.
GX_FN(002234A0, 0) {
  u32 id = f.arg(0);
  va name = f.arg(1), base = f.arg(2);
  u32 size = f.arg(3), g = f.arg(4), big = f.arg(5), t = f.arg(6);
  u32 hflags = id | ((f.arg(7) & 0xFF) ? 0x2000u : 0u) | ((f.arg(8) & 0xFF) ? 0x1000u : 0u);
  va first = align_up(base + t + 176, big) - 16;
  va end = base + size - t - 48;
  write_header(f, base, kRecordSize, hflags | kRecordFlag, 0, first);
  write_header(f, first, end - first - 16, hflags, base, end);
  write_header(f, end, 0, hflags | kEndFlag, first, 0);
  va rec = base + 16;
  st<u32>(kTable + 4 * (id & 63), rec);
  fill(rec, 0, kRecordSize);
  u32 i = 0;
  for (; i < 7 && name && ld<u8>(name + i); i++) st<u8>(rec + kName + i, ld<u8>(name + i));
  st<u8>(rec + kName + i, 0);
  st<u32>(rec + kBase, base);
  st<u32>(rec + kEnd, end);
  st<u16>(base + kMarker, kRecordOrEnd);
  st<u16>(end + kMarker, kRecordOrEnd);
  va sent = rec + kSentinel;
  st<u16>(sent + kMarker, kRecordOrEnd);
  st<u32>(sent + kSize, kSentinelSpan);
  st<u32>(sent + kFreeNext, sent);
  st<u32>(sent + kFreePrev, sent);
  st<u32>(rec + kGranularity, g);
  st<u32>(rec + kLargeAlign, big);
  st<u32>(rec + kTrailer, t);
  st<u32>(rec + kHeapFlags, hflags);
  st<u8>(rec + kUsesLock, 0);
  insert_free(f, first, rec);
  if (f.arg(9) & 0xFF) {
    f.call<sub_00222500>(rec + kLock);
    st<u8>(rec + kUsesLock, 1);
  }
  f.ret(end - first);
}

// The game's heap (base, size).
GX_FN(00222D00, 0) {
  f.ret(f.call<sub_002234A0>(0u, kGameHeapName, f.arg(0), f.arg(1), 16u, 128u, 0u, 0u, 0u, 1u));
}

// Allocate (size, alignment, alignment offset, selector): EAX = the data pointer, or 0.
GX_FN(00223170, 0) {
  i32 size = f.argi(0);
  u32 align = f.arg(1), offset = f.arg(2), sel = f.arg(3);
  if (!sel) sel = ld<u32>(kDefaultSelector);
  va rec = heap_at(sel);
  if (!rec || size < 0) {
    f.ret(0);
    return;
  }
  lock(f, rec);
  u32 g = ld<u32>(rec + kGranularity), t = ld<u32>(rec + kTrailer);
  u32 a = align ? align : (sel & kUseLargeAlign) ? ld<u32>(rec + kLargeAlign) : g;
  u32 m = static_cast<u32>(size) + t;
  if (m < 8) m = 8;
  u32 need = m + (a - 1) + 16;
  bool high = sel & kHighEnd;
  va sent = rec + kSentinel;
  va w = 0;
  if (sel & kLargest) {
    f.r.ecx = rec;
    f.r.edx = need;
    w = f.call<sub_002230F0>(high ? 1u : 0u);
  } else {
    for (va c = ld<u32>(sent + (high ? kFreePrev : kFreeNext)); c != sent;
         c = ld<u32>(c + (high ? kFreePrev : kFreeNext))) {
      if (ld<i32>(c + kSize) >= static_cast<i32>(need)) {
        w = c;
        break;
      }
    }
  }
  if (!w) {
    unlock(f, rec);
    f.ret(0);
    return;
  }
  take_off(w);
  u32 span = ld<u32>(w + kSize);
  va w_next = ld<u32>(w + kNext), w_prev = ld<u32>(w + kPrev);
  va p = high ? align_down(w + span + offset - m, a) - offset : align_up(w + 16 + offset, a) - offset;
  va h = p - 16;
  va prev = w_prev, next = w_next;
  i32 leftover = static_cast<i32>(span - need);
  if (leftover > static_cast<i32>(g - 1 + 48)) {
    if (!high) {
      va rest = align_up(p + m, g);
      write_header(f, rest, w_next - rest - 16, 0, h, w_next);
      st<u32>(w_next + kPrev, rest);
      insert_free(f, rest, rec);
      next = rest;
      if (h != w) st<u32>(w_prev + kNext, h);
    } else {
      st<u32>(w_next + kPrev, h);
      prev = w;
      write_header(f, w, h - w - 16, 0, w_prev, h);
      insert_free(f, w, rec);
    }
  } else {
    st<u32>(w_next + kPrev, h);
    st<u32>(w_prev + kNext, h);
  }
  write_header(f, h, static_cast<u32>(size), sel & 0xFFFF, prev, next);
  unlock(f, rec);
  f.ret(p);
}

// Allocation callback (-, size, selector).
GX_FN(00223480, 0) { f.ret(f.call<sub_00223170>(f.arg(1), 0u, 0u, f.arg(2))); }

// Release (data pointer): AL = 1, or 0 when the slot holds no heap. Free neighbours merge; alignment
// slack left behind the block before returns to the free space.
GX_FN(00222DA0, 0) {
  va p = f.arg(0);
  if (!p) {
    f.retb(1);
    return;
  }
  va rec = heap_at(ld<u8>(p - 14));
  if (!rec) {
    f.retb(0);
    return;
  }
  lock(f, rec);
  u32 g = ld<u32>(rec + kGranularity), t = ld<u32>(rec + kTrailer);
  va h = p - 16;
  va prev = ld<u32>(h + kPrev);
  if (is_free(prev)) {
    take_off(prev);
    va next = ld<u32>(h + kNext);
    st<u32>(prev + kNext, next);
    st<u32>(next + kPrev, prev);
    h = prev;
  }
  va next = ld<u32>(h + kNext);
  if (is_free(next)) {
    take_off(next);
    va after = ld<u32>(next + kNext);
    st<u32>(h + kNext, after);
    st<u32>(after + kPrev, h);
  }
  va before = ld<u32>(h + kPrev);
  if (before && !(flags_of(before) & (kFreeFlag | kRecordFlag))) {
    u32 used = ld<u32>(before + kSize) + t;
    if (used < 8) used = 8;
    va min_end = before + align_up(used + 16, g);
    if (h != min_end) {
      va after = ld<u32>(h + kNext);
      st<u16>(min_end + kFlags, flags_of(h));
      st<u32>(min_end + kNext, after);
      st<u32>(min_end + kPrev, before);
      st<u32>(before + kNext, min_end);
      st<u32>(after + kPrev, min_end);
      h = min_end;
    }
  }
  insert_free(f, h, rec);
  unlock(f, rec);
  f.retb(1);
}

// Resize in place (data pointer, new size; -1 as large as possible): EAX = the resulting size.
GX_FN(00222FB0, 0) {
  va p = f.arg(0);
  i32 n = f.argi(1);
  va h = p - 16;
  va rec = heap_at(ld<u8>(h + kFlags));
  lock(f, rec);
  u32 g = ld<u32>(rec + kGranularity), t = ld<u32>(rec + kTrailer);
  va next = ld<u32>(h + kNext);
  if (is_free(next)) {
    take_off(next);
    va after = ld<u32>(next + kNext);
    st<u32>(h + kNext, after);
    st<u32>(after + kPrev, h);
  }
  if (n == -1) n = 0x40000000;
  else if (n >= 0 && n < 8) n = 8;
  i32 available = static_cast<i32>(ld<u32>(h + kNext) - p);
  if (n + static_cast<i32>(t) > available) n = available - static_cast<i32>(t);
  f.call<sub_0024BCE0>(p + static_cast<u32>(n), p + ld<u32>(h + kSize), t);
  st<i32>(h + kSize, n);
  va end = align_up(p + t + static_cast<u32>(n), g);
  va hn = ld<u32>(h + kNext);
  u32 spare = (hn - end) & ~15u;
  if (static_cast<i32>(spare) > static_cast<i32>(kMaxSpare)) {
    write_header(f, end, spare - 16, 0, h, hn);
    insert_free(f, end, rec);
    st<u32>(hn + kPrev, end);
    st<u32>(h + kNext, end);
  }
  unlock(f, rec);
  f.reti(n);
}

// Destroy (id): AL = 1 when a heap was there; the region stays the caller's.
GX_FN(00223660, 0) {
  u32 slot = f.arg(0) & 63;
  va rec = heap_at(slot);
  if (!rec) {
    f.retb(0);
    return;
  }
  if (ld<u8>(rec + kUsesLock)) f.call<sub_00222520>(rec + kLock);
  fill(rec, 0, kRecordSize);
  st<u32>(kTable + 4 * slot, 0);
  f.retb(1);
}

// Destroy all: repeated entries cleared first; slots 62 down to 0, each region's physical block
// released.
GX_FN(00222D30, 0) {
  for (u32 i = 1; i < kSlots; i++) {
    va rec = heap_at(i);
    if (!rec) continue;
    for (u32 j = 0; j < i; j++) {
      if (heap_at(j) == rec) {
        st<u32>(kTable + 4 * i, 0);
        break;
      }
    }
  }
  for (u32 i = kSlots - 1; i-- > 0;) {
    va rec = heap_at(i);
    if (!rec) continue;
    u32 phys = ld<u32>(rec + kPhysical);
    f.call<sub_00223660>(i);
    if (phys) f.stdcall<sub_00195208>(phys);
  }
}

// The library's service slot: always 0.
GX_FN(002236B0, 0) { f.ret(0); }

// An empty routine of the heap code.
GX_FN(00223200, 0) {}
