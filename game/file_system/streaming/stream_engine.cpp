// The stream object's reading engine: items started one after the other, files opened, read and
// closed through the request table with one request in flight, data placed in the ring (which
// wraps), cut into packets and routed to the channels; items retired once their packets are
// released. A failed open or a refused request ends the item, so the stream always comes back to
// idle.
#include "game/file_system/streaming/files.h"

using namespace gx;
using namespace game::streaming;
using namespace game::streaming::strm;

GX_DECL(00222530);  // LibLock: lock
GX_DECL(00222540);  // LibLock: unlock
GX_DECL(002223F0);  // block copy
GX_DECL(0014B320);  // post: open
GX_DECL(0014B3C0);  // post: close
GX_DECL(0014B410);  // post: read
GX_DECL(0014AEC0);  // request: attach completion callback
GX_DECL(0014AC40);  // request: retrieve
GX_DECL(0014AF90);  // request: change priority
GX_DECL(00148580);  // stream: unlink an item (EAX item, ECX object)
GX_DECL(00148810);
GX_DECL(00149040);
GX_DECL(001485E0);
GX_DECL(00148460);
GX_DECL(00148F70);

namespace {
constexpr va kOnRead = 0x00148F70, kOnOpen = 0x001487A0, kOnClose = 0x001487D0;
constexpr u32 kDiscard = 254;

void lock(Fn& f, va s) { f.call<sub_00222530>(s + kLock); }
void unlock(Fn& f, va s) { f.call<sub_00222540>(s + kLock); }
u32 size_of(va p) { return ld<u32>(p + 4) & 0xFFFFFF; }
void start_next(Fn& f, va s, u32 prio) {
  u32 esi = f.r.esi;
  f.r.esi = s;
  f.call<sub_00148810>(prio);
  f.r.esi = esi;
}
// Marks the stream stalled until a packet release resumes it. A release that came between the scan
// of released packets and this mark saw no stall and resumed nothing: when the packet at the read
// position has been released meanwhile (or is a wrap marker), the stall is taken back (under the
// lock, so that only one of the two resumes) and true tells the caller to try again.
bool stall(Fn& f, va s) {
  lock(f, s);
  st_shared(s + kState, 2);
  unlock(f, s);
  va r = ld<u32>(s + kReadPos);
  if (r == ld<u32>(s + kParsePos)) return false;
  u32 id = ld_shared(r);
  if (id != kReleased && id != kWrap) return false;
  lock(f, s);
  bool retry = ld_shared(s + kState) == 2;
  if (retry) st_shared(s + kState, 1);
  unlock(f, s);
  return retry;
}
// The posted request's id in flight, with its callback; false when it could not be posted.
bool in_flight(Fn& f, va s, u32 id, va callback) {
  st_shared(s + kRequestId, id);
  if (id) f.call<sub_0014AEC0>(id, callback);
  return id != 0;
}
// Ends the cursor item without (more) data and goes on with the next one.
void end_item(Fn& f, va s) {
  lock(f, s);
  va it = ld<u32>(s + kItemCursor);
  if (it && ld_shared(it + kItemState) == 2) st_shared(it + kItemState, 3);
  unlock(f, s);
  st<u8>(s + kOpenName, 0);  // a later item of the same name opens again
  start_next(f, s, ld<u32>(s + kLowPrio));
}
bool outside_used(va s, va x) {
  va r = ld<u32>(s + kReadPos), w = ld<u32>(s + kWritePos);
  bool inside = w >= r ? (x >= r && x < w) : (x >= r || x < w);
  return !inside;
}
u32 round_end(va pos, u32 size) { return ((size + (pos & 127) + 127) & ~127u) - (pos & 127); }
}  // namespace

// Start the next queued item (object in ESI; priority).
GX_FN(00148810, 0) {
  va s = f.r.esi;
  u32 prio = f.arg(0);
  lock(f, s);
  va it = ld<u32>(s + kItemCursor);
  if (it && ld_shared(it + kItemState) != 1) {
    it = ld<u32>(it + kNext);
    if (it) st<u32>(s + kItemCursor, it);
  }
  if (!it || ld_shared(it + kItemState) != 1) {
    st_shared(s + kState, 0);
    unlock(f, s);
    return;
  }
  st<u32>(it + kDataPos, ld<u32>(s + kParsePos));
  st_shared(it + kItemState, 2);
  unlock(f, s);
  st<u32>(s + kWritePos, ld<u32>(s + kParsePos));
  if (ld<u32>(it + kKind) == 1) {
    st<u32>(s + kFileOffset, 0);
    f.call<sub_00149040>(s, prio);
    return;
  }
  st<u32>(s + kFileOffset, ld<u32>(it + kStartOrLength));
  if (ldstr(it + kName, 256) == ldstr(s + kOpenName, 256) && ld<u8>(s + kOpenName) && ld<u32>(s + kFileHandle)) {
    f.call<sub_00149040>(s, prio);
    return;
  }
  copy(s + kOpenName, it + kName, 256);
  bool posted = ld<u32>(s + kFileHandle)
                    ? in_flight(f, s, f.call<sub_0014B3C0>(ld<u32>(s + kFileHandle), prio, s), kOnClose)
                    : in_flight(f, s, f.call<sub_0014B320>(s + kOpenName, 1u, prio, s), kOnOpen);
  if (!posted) end_item(f, s);
}

// Close completion (id, status, object): open the new file.
GX_FN(001487D0, 0) {
  va s = f.arg(2);
  f.call<sub_0014AC40>(ld_shared(s + kRequestId));
  st<u32>(s + kFileHandle, 0);
  if (!in_flight(f, s, f.call<sub_0014B320>(s + kOpenName, 1u, ld<u32>(s + kLowPrio), s), kOnOpen)) end_item(f, s);
}

// Open completion (id, status, object): read, or end the item when the file did not open.
GX_FN(001487A0, 0) {
  va s = f.arg(2);
  u32 h = f.call<sub_0014AC40>(ld_shared(s + kRequestId));
  st<u32>(s + kFileHandle, h);
  if (h) f.call<sub_00149040>(s, ld<u32>(s + kLowPrio));
  else end_item(f, s);
}

// Issue the next read (object, priority), or stall.
GX_FN(00149040, 0) {
  va s = f.arg(0);
  u32 prio = f.arg(1);
  // Over released packets and wrap markers.
  for (va r = ld<u32>(s + kReadPos); r != ld<u32>(s + kParsePos); r = ld<u32>(s + kReadPos)) {
    u32 id = ld_shared(r);
    if (id == kWrap) st<u32>(s + kReadPos, ld_shared(s + kRingStart));
    else if (id == kReleased) st<u32>(s + kReadPos, r + size_of(r));
    else break;
  }
  // Retire items whose packets are all released.
  lock(f, s);
  for (;;) {
    va head = ld<u32>(s + kItemHead);
    va next = head ? ld<u32>(head + kNext) : 0;
    if (!next || ld_shared(next + kItemState) == 1 || !outside_used(s, ld<u32>(next + kDataPos) - 1)) break;
    u32 eax = f.r.eax, ecx = f.r.ecx;
    f.r.eax = head;
    f.r.ecx = s;
    f.call<sub_00148580>();
    f.r.eax = eax, f.r.ecx = ecx;
  }
  va it = ld<u32>(s + kItemCursor);
  unlock(f, s);
  bool memory = ld<u32>(it + kKind) == 1;
  i32 transfer = ld<i32>(s + kTransferSize);
  va w = ld<u32>(s + kWritePos), r = ld<u32>(s + kReadPos), end = ld<u32>(s + kBlockEnd);
  i32 b;
  if (w < r) {
    b = static_cast<i32>(r - w) - 129;
  } else {
    b = static_cast<i32>(end - w) - 128;
    if (b < transfer) {
      va parse = ld<u32>(s + kParsePos), start = ld_shared(s + kRingStart), data = ld<u32>(s + kDataStart);
      i32 u = static_cast<i32>(w - parse);
      va ring;
      if (memory) {
        if (static_cast<i32>(r - start) < u + 1) {
          if (stall(f, s)) f.call<sub_00149040>(s, prio);
          return;
        }
        ring = data;
      } else {
        if (static_cast<i32>(r - 128 - start) < u + 1) {
          if (stall(f, s)) f.call<sub_00149040>(s, prio);
          return;
        }
        ring = u % 128 == 0 ? data : data + 128 - static_cast<u32>(u % 128);
      }
      f.call<sub_002223F0>(ring, parse, static_cast<u32>(u));
      st<u32>(parse, kWrap);
      st<u32>(parse + 4, 8);
      st_shared(s + kRingStart, ring);
      st<u32>(s + kParsePos, ring);
      st<u32>(s + kWritePos, ring + u);
      w = ring + u;
      if (ld_shared(r) == kWrap) {
        st<u32>(s + kReadPos, ring);
        b = static_cast<i32>(end - w) - 128;
      } else {
        b = static_cast<i32>(r - w) - 1;
      }
    }
  }
  if (b < transfer) {
    if (stall(f, s)) f.call<sub_00149040>(s, prio);
    return;
  }
  if (memory) {
    u32 left = ld<u32>(it + kStartOrLength) - ld<u32>(s + kFileOffset);
    u32 n = static_cast<u32>(b) < left ? static_cast<u32>(b) : left;
    st<u32>(s + kReadLength, n);
    f.call<sub_002223F0>(w, ld<u32>(it + kSource), n);
    st<u32>(it + kSource, ld<u32>(it + kSource) + n);
    f.call<sub_00148F70>(0u, 0u, s);
    return;
  }
  st<u32>(s + kReadLength, static_cast<u32>(transfer));
  if (!in_flight(f, s, f.call<sub_0014B410>(ld<u32>(s + kFileHandle), ld<u32>(s + kFileOffset), w, static_cast<u32>(transfer), prio, s), kOnRead))
    end_item(f, s);
}

// Read completion (id, status, object).
GX_FN(00148F70, 0) {
  va s = f.arg(2);
  va it = ld<u32>(s + kItemCursor);
  u32 n;
  bool ended;
  if (ld<u32>(it + kKind) == 1) {
    n = ld<u32>(s + kReadLength);
    ended = ld<u32>(s + kFileOffset) + n >= ld<u32>(it + kStartOrLength);
  } else {
    n = f.call<sub_0014AC40>(ld_shared(s + kRequestId));
    ended = n < ld<u32>(s + kReadLength);
  }
  st<u32>(s + kFileOffset, ld<u32>(s + kFileOffset) + n);
  st<u32>(s + kWritePos, ld<u32>(s + kWritePos) + n);
  u32 eax = f.r.eax;
  f.r.eax = s;
  bool at_end = f.call<sub_001485E0>() & 1;
  f.r.eax = eax;
  if (ld_shared(it + kItemState) == 4) {
    start_next(f, s, ld<u32>(s + kLowPrio));
  } else if (ended || at_end) {
    lock(f, s);
    if (ld_shared(it + kItemState) != 4) st_shared(it + kItemState, 3);
    unlock(f, s);
    start_next(f, s, ld<u32>(s + kLowPrio));
  } else {
    f.call<sub_00149040>(s, ld<u32>(s + kLowPrio) - 1);
  }
}

// Cut and route (object in EAX): 1 when the cursor item's end packet was cut. A size word above
// 0xFFFFFF or below 8 ends the item; a packet carrying a marker id is discarded.
GX_FN(001485E0, 0) {
  va s = f.r.eax;
  va it = ld<u32>(s + kItemCursor);
  u32 end_id = ld<u32>(it + kEndId);
  for (;;) {
    va p = ld<u32>(s + kParsePos);
    if (ld<u32>(s + kWritePos) - p < 8) break;
    u32 size = ld<u32>(p + 4);
    if (size > 0xFFFFFF || size < 8) {
      st<u32>(p, end_id);
      st<u32>(p + 4, 8);
      size = 8;
    }
    if (p + size > ld<u32>(s + kWritePos)) break;
    u32 id = ld<u32>(p);
    bool is_end = id == end_id;
    if (is_end) size = round_end(p, size);
    // The ring's own marker ids (-1 wrap, -2 released) coming from the data are never routed.
    i32 target = kDiscard;
    bool reserved = id == kWrap || id == kReleased;
    for (u32 n = 1; !reserved && n <= ld<u32>(s + kRouteCount); n++) {
      va r = ld<u32>(s + kRoutes) + kRouteSize * (n - 1);
      if ((id & ld<u32>(r + kMask)) == ld<u32>(r + kValue)) {
        target = ld<i32>(r + kTarget);
        break;
      }
    }
    bool cancelled;
    if (target >= 1 && target != static_cast<i32>(kDiscard)) {
      st<u32>(p + 4, (static_cast<u32>(target) << 24) | size);
      lock(f, s);
      cancelled = ld_shared(it + kItemState) == 4;
      if (!cancelled) {
        va ch = ld<u32>(s + kChannels) + kChannelSize * (static_cast<u32>(target) - 1);
        if (!ld_shared(ch + kPending)) st<u32>(ch + kFirst, p);
        st_shared(ch + kPending, ld_shared(ch + kPending) + size);
        st<u32>(s + kParsePos, p + size);
        i32 before = ld<i32>(s + kBuffered);
        st<i32>(s + kBuffered, before + static_cast<i32>(size));
        if (before < ld<i32>(s + kLowWater) && before + static_cast<i32>(size) >= ld<i32>(s + kLowWater))
          st<u32>(s + kLowFlag, 0);
      }
      unlock(f, s);
    } else {
      if (is_end) st<u32>(p + 4, size);
      lock(f, s);
      cancelled = ld_shared(it + kItemState) == 4;
      if (!cancelled) {
        st_shared(p, kReleased);
        st<u32>(s + kParsePos, p + size);
      }
      unlock(f, s);
    }
    if (cancelled) {
      if (!is_end) st<u32>(p + 4, (static_cast<u32>(target) << 24) | round_end(p, size));
      f.ret(0);
      return;
    }
    if (is_end) {
      f.ret(1);
      return;
    }
  }
  f.ret(0);
}

// Consume (object in ESI; count): crossing below the low-water mark sets the low flag and moves
// the read in flight to the low priority.
GX_FN(00148460, 0) {
  va s = f.r.esi;
  i32 n = f.argi(0);
  lock(f, s);
  i32 before = ld<i32>(s + kBuffered), after = before - n;
  st<i32>(s + kBuffered, after);
  unlock(f, s);
  i32 mark = ld<i32>(s + kLowWater);
  if (before >= mark && after < mark) {
    st<u32>(s + kLowFlag, 1);
    if (ld_shared(s + kState) == 1) f.call<sub_0014AF90>(ld_shared(s + kRequestId), ld<u32>(s + kLowPrio));
  }
}
