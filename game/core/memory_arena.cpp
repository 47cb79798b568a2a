// MemoryArena: the game's allocator over one contiguous region (address-ordered circular free list
// with a sentinel, allocation from either end, best fit inside the used zone of each end, split and
// coalesce, optional checks, statistics, numbered error reports), and the main arena.
#include "guest/gx.h"

using namespace gx;

namespace {
namespace ar {
constexpr u32 kVtable = 0x2E3274, kVtableHandler = 0x2E327C;
constexpr u32 kBase = 8, kOwns = 12, kEnd = 16, kAllocs = 20, kFrees = 24, kInUse = 28, kPeak = 32;
constexpr u32 kBottomWm = 48, kTopWm = 52, kName = 56, kChecking = 64, kHandler = 68;
constexpr va kMain = 0x38C2C0, kMainGuard = 0x38C304;
constexpr u32 kMainSize = 0x1F3E800;
}  // namespace ar

// The region attributes: contiguous physical, 4 KiB alignment, protection 2, zero fill; bit 13 of
// the size copied in.
u32 region_attributes(u32 size) { return 0xEC000000u | (size & 0x2000u); }

void report(Fn& f, va self, u32 code, u32 arg) { f.vcall(self, 4, code, arg); }
// A free-list node's own words: size, next, previous.
void set_free_node(va node, u32 size, va next, va prev) {
  st<u32>(node, size);
  st<u32>(node + 4, next);
  st<u32>(node + 8, prev);
}

// The fit search of the free list from `first` for `size` bytes: upward along next links while
// below `limit` (`up`), or downward along previous links while a node ends above `limit`. The best
// fit in that zone (the first fit when `first_fit`, or an exact one), else the first node after the
// zone that is large enough, else 0.
va search_free(va first, u32 size, va limit, bool first_fit, bool up) {
  const u32 link = up ? 4 : 8;
  va best = 0, node = first;
  for (;;) {
    u32 n = ld<u32>(node);
    if (n >= size && (!best || n < ld<u32>(best))) {
      best = node;
      if (first_fit || n == size) break;
    }
    node = ld<u32>(node + link);
    if ((up ? node >= limit : node + ld<u32>(node) <= limit) || node == first) break;
  }
  if (best) return best;
  for (; node != first; node = ld<u32>(node + link))
    if (ld<u32>(node) >= size) return node;
  return 0;
}
}  // namespace

GX_DECL(001A7E10);
GX_DECL(001A84B0);
GX_DECL(001A83D0);
GX_DECL(001A8150);
GX_DECL(001A81A0);
GX_DECL(001A82A0);
GX_DECL(001A7E70);
GX_DECL(001A7ED0);
GX_DECL(001A7CE0);
GX_DECL(001A7D40);
GX_DECL(001A8100);
GX_DECL(001A8090);
GX_DECL(001A8000);
GX_DECL(001A7CB0);
GX_DECL(001A7FD0);
GX_DECL(001A8470);
GX_DECL(001A7DA0);
GX_DECL(0013E0E0);  // strncpy
GX_DECL(0013D945);  // atexit
GX_DECL(0013DEA6);  // sprintf
GX_DECL(00016D90);  // memory hook object
GX_DECL(00011030);  // XMemAlloc override
GX_DECL(00011050);  // XMemFree override
GX_DECL(001A71D0);  // start-switch lookup
GX_DECL(001A79B0);  // memory log: flush if open
GX_DECL(0001A510);  // operator delete

namespace {
// The constructor's field set-up after the name.
void init_fields(Fn& f, va self) {
  for (u32 o = 20; o <= 44; o += 4) st<u32>(self + o, 0);
  st<u8>(self + ar::kChecking, static_cast<u8>(f.call<sub_001A7DA0>()));
}
}  // namespace

// Constructor (name): thiscall.
GX_FN(001A7E10, 4) {
  va self = f.self();
  st<u32>(self, ar::kVtable);
  st<u32>(self + 4, 0);
  st<u32>(self + ar::kBase, 0);
  st<u8>(self + ar::kOwns, 0);
  st<u32>(self + ar::kEnd, 0);
  f.call<sub_0013E0E0>(self + ar::kName, f.arg(0), 7u);
  st<u8>(self + ar::kName + 7, 0);
  init_fields(f, self);
  f.ret(self);
}

// MemoryArenaWithHandler constructor (name).
GX_FN(001A8360, 4) {
  va self = f.self();
  f.thiscall<sub_001A7E10>(self, f.arg(0));
  st<u32>(self, ar::kVtableHandler);
  f.ret(self);
}

// Main arena getter: cdecl.
GX_FN(001A8520, 0) {
  f.frame();
  f.seh_push(0x2548AE, 0, 0);
  if (guard_once8(ar::kMainGuard)) {
    f.thiscall<sub_001A84B0>(ar::kMain, 0u);
    f.call<sub_0013D945>(0x264970u);
  }
  f.seh_pop();
  f.ret(ar::kMain);
}

// Main arena constructor (one word, not read): the name's 5 bytes, then a region of its own.
GX_FN(001A84B0, 4) {
  va self = f.self();
  st<u32>(self, ar::kVtable);
  st<u32>(self + 4, 0);
  st<u32>(self + ar::kBase, 0);
  st<u8>(self + ar::kOwns, 0);
  st<u32>(self + ar::kEnd, 0);
  copy(self + ar::kName, 0x2E3284, 5);
  init_fields(f, self);
  f.thiscall<sub_001A83D0>(self, ar::kMainSize, 0u);
  f.ret(self);
}

// CreateRegion (size, unused): AL = 1 on success.
GX_FN(001A83D0, 8) {
  va self = f.self();
  u32 size = f.arg(0);
  f.call<sub_00016D90>();
  va region = f.stdcall<sub_00011030>(size, region_attributes(size));
  f.call<sub_00016D90>();
  if (!region) {
    f.retb(0);
    return;
  }
  f.thiscall<sub_001A8150>(self, region, size);
  st<u8>(self + ar::kOwns, 1);
  f.retb(1);
}

// AddRegion (address, size): sentinel at the address, one free node after it.
GX_FN(001A8150, 8) {
  va self = f.self();
  va a = f.arg(0);
  u32 size = f.arg(1) & ~3u;
  if (a) {
    st<u32>(a, 0);
    st<u32>(a + 4, a);
    st<u32>(a + 8, a);
    f.thiscall<sub_001A8090>(a, a + 12, size - 12);
  }
  st<u32>(self + ar::kBase, a);
  st<u32>(self + ar::kEnd, a + size);
  st<u32>(self + ar::kBottomWm, a);
  st<u32>(self + ar::kTopWm, a + size);
  f.retb(1);
}

// Allocate (size, u32* granted, from-bottom, first-fit).
GX_FN(001A81A0, 16) {
  va self = f.self();
  if (ld<u8>(self + ar::kChecking)) f.thiscall<sub_001A7ED0>(self);
  u32 size = f.arg(0);
  size = static_cast<i32>(size) <= 11 ? 12 : (size + 3) & ~3u;
  bool bottom = f.arg(2) & 0xFF;
  u32 first_fit = f.arg(3) & 0xFF;
  va s = ld<u32>(self + ar::kBase);
  va node = bottom ? f.call<sub_001A7CE0>(ld<u32>(s + 4), size, ld<u32>(self + ar::kBottomWm), first_fit)
                   : f.call<sub_001A7D40>(ld<u32>(s + 8), size, ld<u32>(self + ar::kTopWm), first_fit);
  if (!node) {
    report(f, self, 0, size);
    f.ret(0);
    return;
  }
  va block;
  if (ld<u32>(node) > size + 76) {
    block = f.thiscall<sub_001A8100>(node, size, bottom ? 1u : 0u);
  } else {
    size = ld<u32>(node);
    va next = ld<u32>(node + 4), prev = ld<u32>(node + 8);
    st<u32>(next + 8, prev);
    st<u32>(prev + 4, next);
    block = node;
  }
  f.thiscall<sub_001A7E70>(self, block, size);
  st<u32>(f.arg(1), size);
  st<u32>(self + ar::kAllocs, ld<u32>(self + ar::kAllocs) + 1);
  st<u32>(self + ar::kInUse, ld<u32>(self + ar::kInUse) + size);
  if (ld<u32>(self + ar::kPeak) < ld<u32>(self + ar::kInUse)) st<u32>(self + ar::kPeak, ld<u32>(self + ar::kInUse));
  if (bottom) {
    if (ld<u32>(self + ar::kBottomWm) < block + size) st<u32>(self + ar::kBottomWm, block + size);
  } else {
    if (block < ld<u32>(self + ar::kTopWm)) st<u32>(self + ar::kTopWm, block);
  }
  f.ret(block);
}

// Bottom search (first node, size, limit, first-fit): cdecl, upward along next links.
GX_FN(001A7CE0, 0) {
  f.ret(search_free(f.arg(0), f.arg(1), f.arg(2), f.arg(3) & 0xFF, true));
}

// Top search (first node, size, limit, first-fit): cdecl, downward along previous links.
GX_FN(001A7D40, 0) {
  f.ret(search_free(f.arg(0), f.arg(1), f.arg(2), f.arg(3) & 0xFF, false));
}

// Split (size, from-bottom) on the free node in ECX: EAX = the granted block.
GX_FN(001A8100, 8) {
  va n = f.self();
  u32 size = f.arg(0);
  if (f.arg(1) & 0xFF) {
    va m = n + size;
    va next = ld<u32>(n + 4), prev = ld<u32>(n + 8);
    set_free_node(m, ld<u32>(n) - size, next, prev);
    st<u32>(next + 8, m);
    st<u32>(prev + 4, m);
    f.ret(n);
  } else {
    st<u32>(n, ld<u32>(n) - size);
    f.ret(n + ld<u32>(n));
  }
}

// Free (block, granted size).
GX_FN(001A82A0, 8) {
  va self = f.self();
  va block = f.arg(0);
  u32 size = f.arg(1);
  bool checking = ld<u8>(self + ar::kChecking);
  if (checking) f.thiscall<sub_001A7ED0>(self);
  f.thiscall<sub_001A7E70>(self, block, size);
  st<u32>(self + ar::kInUse, ld<u32>(self + ar::kInUse) - size);
  st<u32>(self + ar::kFrees, ld<u32>(self + ar::kFrees) + 1);
  va s = ld<u32>(self + ar::kBase);
  va p = ld<u32>(s + 8);
  // The sentinel ends the walk, also for a block below it (reported as error 4 above).
  while (p != s && block < p) p = ld<u32>(p + 8);
  if (p == s) {
    va first = ld<u32>(s + 4);
    if (checking && first != s && first < block + size) report(f, self, 6, 0);
    f.thiscall<sub_001A8090>(first, block, size);
  } else {
    va next = ld<u32>(p + 4);
    if (checking && (block < p + ld<u32>(p) || (next != s && next < block + size))) report(f, self, 6, 0);
    f.thiscall<sub_001A8000>(p, block, size);
  }
}

// InsertBefore (block, size) on node N in ECX.
GX_FN(001A8090, 8) {
  va n = f.self();
  va block = f.arg(0);
  u32 size = f.arg(1);
  if (!block) return;
  va next = ld<u32>(n + 4), prev = ld<u32>(n + 8);
  if (block + size == n) {
    set_free_node(block, size + ld<u32>(n), next, prev);
    st<u32>(prev + 4, block);
    st<u32>(next + 8, block);
  } else {
    set_free_node(block, size, n, prev);
    st<u32>(prev + 4, block);
    st<u32>(n + 8, block);
  }
}

// InsertAfter (block, size) on node P in ECX.
GX_FN(001A8000, 8) {
  va p = f.self();
  va block = f.arg(0);
  u32 size = f.arg(1);
  if (!block) return;
  va next = ld<u32>(p + 4);
  if (p + ld<u32>(p) == block) {
    st<u32>(p, ld<u32>(p) + size);
    if (p + ld<u32>(p) == next) {
      st<u32>(p, ld<u32>(p) + ld<u32>(next));
      va nn = ld<u32>(next + 4);
      st<u32>(p + 4, nn);
      st<u32>(nn + 8, p);
    }
  } else if (block + size == next) {
    va nn = ld<u32>(next + 4);
    set_free_node(block, size + ld<u32>(next), nn, p);
    st<u32>(nn + 8, block);
    st<u32>(p + 4, block);
  } else {
    set_free_node(block, size, next, p);
    st<u32>(next + 8, block);
    st<u32>(p + 4, block);
  }
}

// ValidateBlock (block, size): reports errors 4, 5, 8.
GX_FN(001A7E70, 8) {
  va self = f.self();
  va block = f.arg(0);
  u32 size = f.arg(1);
  if (block < ld<u32>(self + ar::kBase) + 12 || ld<u32>(self + ar::kEnd) < block + size) report(f, self, 4, 0);
  if (block & 3) report(f, self, 5, 0);
  if (size & 3) report(f, self, 8, 0);
}

// CheckHeap: walks the free list once and reports errors 1, 2, 3, 7.
GX_FN(001A7ED0, 0) {
  va self = f.self();
  va s = ld<u32>(self + ar::kBase);
  va end = ld<u32>(self + ar::kEnd);
  // A corrupted list may not lead back to the sentinel: the walk stops after a node whose links
  // cannot be followed (errors 1 and 2) and after as many nodes as the region can hold.
  u32 budget = (end - s) / 12 + 1;
  for (va node = ld<u32>(s + 4); node != s && budget; budget--) {
    va next = ld<u32>(node + 4), prev = ld<u32>(node + 8);
    if (node < s || end < node + ld<u32>(node)) {
      report(f, self, 1, 0);
      break;
    }
    if (!prev || !next) {
      report(f, self, 2, 0);
      break;
    }
    if (ld<u32>(prev + 4) != node || ld<u32>(next + 8) != node) report(f, self, 3, 0);
    else if (ld<u32>(node) & 3) report(f, self, 7, 0);
    node = next;
  }
}

// ReportError (code, argument), base: flush the log, format the message.
GX_FN(001A7CB0, 8) {
  f.call<sub_001A79B0>();
  f.ret(f.call<sub_0013DEA6>(ld<u32>(0x30BF30), 0x2E3254u, ld<u32>(0x30BEB8 + 8 * f.arg(0)), f.arg(1)));
}

// ReportError (code, argument), with a handler.
GX_FN(001A7F60, 8) {
  va self = f.self();
  va h = ld<u32>(self + ar::kHandler);
  u32 code = f.arg(0);
  if (h) {
    if (code == 0) {
      u32 r = f.vcall(h, 0, f.arg(1));
      if (r & 0xFF) return;
    } else if (code == 4) {
      f.vcall(h, 4);
    }
  }
  f.thiscall<sub_001A7CB0>(self, code, f.arg(1));
}

// SetErrorHandler (handler).
GX_FN(001A7FC0, 4) {
  st<u32>(f.self() + ar::kHandler, f.arg(0));
  f.ret(f.arg(0));
}

// ReleaseRegion.
GX_FN(001A7FD0, 0) {
  va self = f.self();
  va base = ld<u32>(self + ar::kBase);
  if (!base) return;
  if (ld<u8>(self + ar::kOwns)) {
    u32 size = ld<u32>(self + ar::kEnd) - base;
    f.stdcall<sub_00011050>(base, region_attributes(size));
    st<u8>(self + ar::kOwns, 0);
  }
  st<u32>(self + ar::kBase, 0);
  st<u32>(self + ar::kEnd, 0);
}

// Destructor.
GX_FN(001A8470, 0) {
  va self = f.self();
  st<u32>(self, ar::kVtable);
  f.thiscall<sub_001A7FD0>(self);
}

// Scalar deleting destructors (flags).
GX_FN(001A8380, 4) {
  va self = f.self();
  st<u32>(self, ar::kVtable);
  f.thiscall<sub_001A7FD0>(self);
  if (f.arg(0) & 1) f.call<sub_0001A510>(self);
  f.ret(self);
}
GX_FN(001A8440, 4) {
  va self = f.self();
  f.thiscall<sub_001A8470>(self);
  if (f.arg(0) & 1) f.call<sub_0001A510>(self);
  f.ret(self);
}

// The checking flag: a start switch read once.
GX_FN(001A7DA0, 0) {
  if (guard_once8(0x38C2B8)) {
    u32 r = f.call<sub_001A71D0>(0x2E3268u, 0u, 0xFFFFFFFFu);
    st<u8>(0x38C2B4, static_cast<u8>(r));
  }
  f.retb(ld<u8>(0x38C2B4));
}
