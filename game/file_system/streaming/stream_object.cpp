// The stream object: a reader of queued files and memory ranges into a ring inside a caller's
// block, cut into packets routed by their id word to channels; the caller holds a channel.
#include "game/file_system/streaming/files.h"

using namespace gx;
using namespace game::streaming;
using namespace game::streaming::strm;

GX_DECL(00015960);  // SleepEx
GX_DECL(00147BC0);  // run the poll timers
GX_DECL(00147D90);  // is the calling thread the record's
GX_DECL(00222500);  // LibLock: initialise
GX_DECL(00222520);  // LibLock: retire
GX_DECL(00222530);  // LibLock: lock
GX_DECL(00222540);  // LibLock: unlock
GX_DECL(0014AF90);  // request: change priority
GX_DECL(0014A340);  // blocking close
GX_DECL(00148810);  // engine: start the next item (ESI object; priority)
GX_DECL(00149040);  // engine: issue the next read
GX_DECL(00148460);  // engine: consume (ESI object; count)
GX_DECL(001484C0);
GX_DECL(00148530);
GX_DECL(00148580);
GX_DECL(00148C00);
GX_DECL(00148DE0);
GX_DECL(00148F20);
GX_DECL(00149300);
GX_DECL(00149390);
GX_DECL(001495C0);

namespace {
// The stream of a channel, or 0 for channel 0 or a stream that is not valid.
va owner(va ch) {
  if (!ch) return 0;
  va s = ld<u32>(ch + kOwner);
  return s && ld<u32>(s + kMagic) == kMagicWord ? s : 0;
}
void lock(Fn& f, va s) { f.call<sub_00222530>(s + kLock); }
void unlock(Fn& f, va s) { f.call<sub_00222540>(s + kLock); }
va route(va s, u32 n) { return ld<u32>(s + kRoutes) + kRouteSize * (n - 1); }
va channel(va s, u32 n) { return ld<u32>(s + kChannels) + kChannelSize * (n - 1); }
va item_of(va s, u32 id) {
  u32 index = id & 0xFF;
  if (index >= ld<u32>(s + kItemCount)) return 0;
  va it = ld<u32>(s + kItems) + kItemSize * index;
  return ld_shared(it + kItemId) == id && ld_shared(it + kItemState) ? it : 0;
}
u32 priority(va s) { return ld<u32>(s + (ld<u32>(s + kLowFlag) ? kLowPrio : kNormalPrio)); }

va take_item(Fn& f, va s) {
  u32 edi = f.r.edi;
  f.r.edi = s;
  va it = f.call<sub_001484C0>();
  f.r.edi = edi;
  return it;
}
void append(Fn& f, va s, va it) {
  u32 esi = f.r.esi, edi = f.r.edi;
  f.r.esi = it;
  f.r.edi = s;
  f.call<sub_00148530>();
  f.r.esi = esi, f.r.edi = edi;
}
void unlink(Fn& f, va s, va it) {
  u32 eax = f.r.eax, ecx = f.r.ecx;
  f.r.eax = it;
  f.r.ecx = s;
  f.call<sub_00148580>();
  f.r.eax = eax, f.r.ecx = ecx;
}
void start_next(Fn& f, va s, u32 prio) {
  u32 esi = f.r.esi;
  f.r.esi = s;
  f.call<sub_00148810>(prio);
  f.r.esi = esi;
}
void consume(Fn& f, va s, u32 n) {
  u32 esi = f.r.esi;
  f.r.esi = s;
  f.call<sub_00148460>(n);
  f.r.esi = esi;
}
// Queues a prepared item; an idle stream starts it.
u32 enqueue(Fn& f, va s, va it, u32 prio) {
  append(f, s, it);
  lock(f, s);
  bool idle = ld_shared(s + kState) == 0;
  if (idle) st_shared(s + kState, 1);
  unlock(f, s);
  if (idle) start_next(f, s, prio);
  return ld_shared(it + kItemId);
}
u32 size_of(va p) { return ld<u32>(p + 4) & 0xFFFFFF; }
// Ring order from `base`: the distance of x.
u32 ring_offset(va s, va base, va x) {
  return x >= base ? x - base : (ld<u32>(s + kBlockEnd) - base) + (x - ld_shared(s + kRingStart));
}
}  // namespace

// Fixed part of a block (items, routes, channels).
GX_FN(00148950, 0) { f.ret(f.arg(0) * kItemSize + f.arg(1) * kRouteSize + f.arg(2) * kChannelSize + 528); }

// Build (items, routes, channels, block, size): channel 1, or 0 when refused.
GX_FN(00148980, 0) {
  i32 ni = f.argi(0), nr = f.argi(1), nc = f.argi(2);
  va s = f.arg(3);
  u32 size = f.arg(4);
  i64 needed = static_cast<i64>(ni) * kItemSize + static_cast<i64>(nr) * kRouteSize + static_cast<i64>(nc) * kChannelSize + 528;
  i64 spare = static_cast<i64>(size) - needed;
  if (spare <= 6143 || ni < 2 || ni > 256 || nr < 1 || nr > 16 || nc < 1 || nc > nr) {
    f.ret(0);
    return;
  }
  st<u32>(s + kMagic, kMagicWord);
  f.call<sub_00222500>(s + kLock);
  va items = s + kHeaderSize, routes = items + kItemSize * ni, chans = routes + kRouteSize * nr;
  va after = chans + kChannelSize * nc;
  va data = (after & ~127u) + 128;
  st<u32>(s + kItems, items);
  st<u32>(s + kItemCount, ni);
  st<u32>(s + kRoutes, routes);
  st<u32>(s + kRouteCount, nr);
  st<u32>(s + kChannels, chans);
  st<u32>(s + kChannelCount, nc);
  for (u32 o : {kDataStart, kRingStart, kReadPos, kParsePos, kWritePos}) st<u32>(s + o, data);
  st<u32>(s + kBlockEnd, s + size);
  st<u32>(s + kNormalPrio, 150);
  st<u32>(s + kLowPrio, 50);
  st<u32>(s + kFreeItems, items);
  fill(s + kOpenName, 0, 256);
  for (u32 o : {kState, kLowWater, kLowFlag, kBuffered, kItemHead, kItemCursor, kItemTail, kFileHandle}) st<u32>(s + o, 0);
  st<u32>(s + kTransferSize, spare <= 16383 ? 2048 : spare < 32768 ? 4096 : 8192);
  for (i32 i = 0; i < ni; i++) {
    va it = items + kItemSize * i;
    st_shared(it + kItemId, i);
    st_shared(it + kItemState, 0);
    st<u32>(it + kNext, i + 1 < ni ? it + kItemSize : 0);
  }
  for (i32 r = 0; r < nr; r++) {
    st<u32>(routes + kRouteSize * r + kMask, 0);
    st<u32>(routes + kRouteSize * r + kValue, 0);
    st<u32>(routes + kRouteSize * r + kTarget, 1);
  }
  for (i32 c = 0; c < nc; c++) {
    va ch = chans + kChannelSize * c;
    st<u32>(ch + kOwner, s);
    st<u32>(ch + kNumber, c + 1);
    st_shared(ch + kPending, 0);
    st<u32>(ch + kFirst, 0);
  }
  f.ret(chans);
}

// Set route (channel, n, mask, value, target): only while idle; the last route matches everything.
GX_FN(00148B60, 0) {
  va s = owner(f.arg(0));
  if (!s) return;
  i32 n = f.argi(1), target = f.argi(4), nr = ld<i32>(s + kRouteCount), nc = ld<i32>(s + kChannelCount);
  if (n < 1 || n > nr) return;
  if (n == nr && (f.arg(2) || f.arg(3))) return;
  if (!(target == -1 || target == -2 || (target >= 1 && target <= nc))) return;
  if (ld_shared(s + kState)) return;
  va r = route(s, static_cast<u32>(n));
  st<u32>(r + kMask, f.arg(2));
  st<u32>(r + kValue, f.arg(3));
  st<i32>(r + kTarget, target);
}

// Priorities (channel, normal, low).
GX_FN(00148BD0, 0) {
  if (va s = owner(f.arg(0))) {
    st<u32>(s + kNormalPrio, f.arg(1));
    st<u32>(s + kLowPrio, f.arg(2));
  }
}

// Low-water mark (channel, bytes).
GX_FN(001492B0, 0) {
  va s = owner(f.arg(0));
  if (!s) return;
  i32 old = ld<i32>(s + kLowWater), now = f.argi(1), b = ld<i32>(s + kBuffered);
  st<i32>(s + kLowWater, now);
  if ((b < old) != (b < now)) f.call<sub_00148C00>(f.arg(0), b < now ? 1u : 0u);
}

// Low flag (channel, flag): while running, the read in flight moves to the low priority.
GX_FN(00148C00, 0) {
  va s = owner(f.arg(0));
  if (!s) return;
  st<u32>(s + kLowFlag, f.arg(1));
  if (f.arg(1) && ld_shared(s + kState) == 1) f.call<sub_0014AF90>(ld_shared(s + kRequestId), ld<u32>(s + kLowPrio));
}

// Channel n (channel, n).
GX_FN(00148C40, 0) {
  va s = owner(f.arg(0));
  i32 n = f.argi(1);
  f.ret(s && n >= 1 && n <= ld<i32>(s + kChannelCount) ? channel(s, static_cast<u32>(n)) : 0);
}

// Queue a file item (channel, name, offset, end id): its id, or 0. A name that does not fit the
// item's 255 characters is refused.
GX_FN(00148C70, 0) {
  va s = owner(f.arg(0));
  va name = f.arg(1);
  if (!s || !name || strlen_g(name, 256) >= 255) {
    f.ret(0);
    return;
  }
  va it = take_item(f, s);
  if (!it) {
    f.ret(0);
    return;
  }
  fill(it + kName, 0, 256);
  copy(it + kName, name, strlen_g(name, 255));
  st<u32>(it + kKind, 0);
  st<u32>(it + kStartOrLength, f.arg(2));
  st<u32>(it + kEndId, f.arg(3));
  f.ret(enqueue(f, s, it, priority(s)));
}

// Queue a memory item (channel, data, length, end id); length 0 is measured up to the end packet.
GX_FN(00148D30, 0) {
  va s = owner(f.arg(0));
  if (!s) {
    f.ret(0);
    return;
  }
  va it = take_item(f, s);
  if (!it) {
    f.ret(0);
    return;
  }
  va data = f.arg(1);
  u32 length = f.arg(2), end_id = f.arg(3);
  if (!length) {
    va p = data;
    while (ld<u32>(p) != end_id) p += ld<u32>(p + 4);
    length = p + ld<u32>(p + 4) - data;
  }
  st<u32>(it + kKind, 1);
  st<u32>(it + kSource, data);
  st<u32>(it + kStartOrLength, length);
  st<u32>(it + kEndId, end_id);
  f.ret(enqueue(f, s, it, 0));
}

// Take a free item (object in EDI): a fresh id, or 0.
GX_FN(001484C0, 0) {
  va s = f.r.edi;
  lock(f, s);
  va it = ld<u32>(s + kFreeItems);
  if (it) {
    st<u32>(s + kFreeItems, ld<u32>(it + kNext));
    u32 serial = ld<u32>(kSerial);
    serial = serial == 0xFFFFFF00u ? 256 : serial + 256;
    st<u32>(kSerial, serial);
    st_shared(it + kItemId, serial | (ld_shared(it + kItemId) & 0xFF));
  }
  unlock(f, s);
  f.ret(it);
}

// Append an item (item in ESI, object in EDI).
GX_FN(00148530, 0) {
  va it = f.r.esi, s = f.r.edi;
  lock(f, s);
  st_shared(it + kItemState, 1);
  st<u32>(it + kNext, 0);
  va tail = ld<u32>(s + kItemTail);
  st<u32>(it + kPrev, tail);
  if (!ld<u32>(s + kItemHead)) {
    st<u32>(s + kItemHead, it);
    st<u32>(s + kItemCursor, it);
  } else {
    st<u32>(tail + kNext, it);
  }
  st<u32>(s + kItemTail, it);
  unlock(f, s);
}

// Unlink an item (item in EAX, object in ECX; the lock held).
GX_FN(00148580, 0) {
  va it = f.r.eax, s = f.r.ecx;
  va prev = ld<u32>(it + kPrev), next = ld<u32>(it + kNext);
  if (prev) st<u32>(prev + kNext, next);
  else st<u32>(s + kItemHead, next);
  if (next) st<u32>(next + kPrev, prev);
  else st<u32>(s + kItemTail, prev);
  if (ld<u32>(s + kItemCursor) == it) st<u32>(s + kItemCursor, next ? next : prev);
  st_shared(it + kItemState, 0);
  st<u32>(it + kNext, ld<u32>(s + kFreeItems));
  st<u32>(s + kFreeItems, it);
}

// Take a packet (channel): its address, or 0.
GX_FN(00148DE0, 0) {
  va ch = f.arg(0);
  va s = owner(ch);
  if (!s || !ld_shared(ch + kPending)) {
    f.ret(0);
    return;
  }
  va p = ld<u32>(ch + kFirst);
  u32 size = size_of(p);
  st<u32>(p + 4, size);
  lock(f, s);
  st_shared(ch + kPending, ld_shared(ch + kPending) - size);
  bool more = static_cast<i32>(ld_shared(ch + kPending)) > 0;
  unlock(f, s);
  if (more) {
    u32 number = ld<u32>(ch + kNumber);
    va q = p + size;
    for (;;) {
      if (ld<u32>(q) == kWrap) {
        q = ld_shared(s + kRingStart);
        continue;
      }
      if ((ld<u32>(q + 4) >> 24) == number) break;
      q += size_of(q);
    }
    st<u32>(ch + kFirst, q);
  }
  f.ret(p);
}

// Release a taken packet (channel, packet); a stalled stream goes on.
GX_FN(00149300, 0) {
  va s = owner(f.arg(0));
  va p = f.arg(1);
  if (!s || p < ld_shared(s + kRingStart) || p > ld<u32>(s + kBlockEnd) - 8 || ld_shared(p) == kReleased) return;
  st_shared(p, kReleased);
  consume(f, s, ld<u32>(p + 4));
  lock(f, s);
  bool stalled = ld_shared(s + kState) == 2;
  if (stalled) st_shared(s + kState, 1);
  unlock(f, s);
  if (stalled) f.call<sub_00149040>(s, priority(s));
}

GX_FN(00148E90, 0) {
  va s = owner(f.arg(0));
  f.ret(s ? ld_shared(f.arg(0) + kPending) : 0);
}
GX_FN(00148EB0, 0) {
  va s = owner(f.arg(0));
  f.ret(s ? ld_shared(s + kState) : 0);
}
GX_FN(00148ED0, 0) {
  va s = owner(f.arg(0));
  f.retb(s && ld_shared(s + kState) == 0 && ld_shared(f.arg(0) + kPending) == 0);
}
GX_FN(00148F00, 0) {
  va s = owner(f.arg(0));
  f.ret(s ? ld<u32>(s + kBlockEnd) - ld<u32>(s + kDataStart) : 0);
}

// Item state by id (channel, id).
GX_FN(00148F20, 0) {
  va s = owner(f.arg(0));
  va it = s ? item_of(s, f.arg(1)) : 0;
  f.ret(it ? ld_shared(it + kItemState) : 0);
}

// Cancel an item (channel, id).
GX_FN(00149390, 0) {
  va ch0 = f.arg(0);
  va s = owner(ch0);
  if (!s) return;
  lock(f, s);
  va it = item_of(s, f.arg(1));
  u32 state = it ? ld_shared(it + kItemState) : 0;
  if (!it || state == 4) {
    unlock(f, s);
    return;
  }
  if (state == 1) {
    unlink(f, s, it);
    unlock(f, s);
    return;
  }
  st_shared(it + kItemState, 4);
  va read_pos = ld<u32>(s + kReadPos);
  va from = it == ld<u32>(s + kItemHead) ? read_pos : ld<u32>(it + kDataPos);
  va next = ld<u32>(it + kNext);
  va to = (!next || ld_shared(next + kItemState) == 1) ? ld<u32>(s + kParsePos) : ld<u32>(next + kDataPos);
  unlock(f, s);
  u32 lo = ring_offset(s, read_pos, from), hi = ring_offset(s, read_pos, to);
  for (u32 c = 1; c <= ld<u32>(s + kChannelCount); c++) {
    va ch = channel(s, c);
    if (!ld_shared(ch + kPending)) continue;
    u32 first = ring_offset(s, read_pos, ld<u32>(ch + kFirst));
    if (first >= lo && first < hi) {
      while (ld_shared(ch + kPending) && ring_offset(s, read_pos, ld<u32>(ch + kFirst)) < hi) {
        va p = f.call<sub_00148DE0>(ch);
        f.call<sub_00149300>(ch, p);
      }
    } else if (first < lo) {
      for (va p = from; p != to;) {
        if (ld<u32>(p) == kWrap) {
          p = ld_shared(s + kRingStart);
          continue;
        }
        u32 size = size_of(p);
        if ((ld<u32>(p + 4) >> 24) == c && ld_shared(p) != kReleased) {
          lock(f, s);
          st_shared(ch + kPending, ld_shared(ch + kPending) - size);
          unlock(f, s);
          consume(f, s, size);
          st<u32>(p + 4, size);
          st_shared(p, kReleased);
        }
        p += size;
      }
    }
  }
}

// Stop (channel): queued items dropped, the item being read cancelled, every packet released.
GX_FN(001495C0, 0) {
  va ch0 = f.arg(0);
  va s = owner(ch0);
  if (!s) return;
  for (;;) {
    va tail = ld<u32>(s + kItemTail);
    u32 st_ = tail ? ld_shared(tail + kItemState) : 0;
    if (!tail || (st_ != 1 && st_ != 2)) break;
    f.call<sub_00149390>(ch0, ld_shared(tail + kItemId));
  }
  lock(f, s);
  va cursor = ld<u32>(s + kItemCursor);
  while (va head = ld<u32>(s + kItemHead)) {
    if (head == cursor) break;
    unlink(f, s, head);
  }
  if (cursor) st_shared(cursor + kItemState, 4);
  for (u32 c = 1; c <= ld<u32>(s + kChannelCount); c++) st_shared(channel(s, c) + kPending, 0);
  unlock(f, s);
  consume(f, s, ld<u32>(s + kBuffered));
  va last = 0;
  for (va p = ld<u32>(s + kReadPos); p != ld<u32>(s + kParsePos);) {
    if (ld<u32>(p) == kWrap) {
      p = ld_shared(s + kRingStart);
      continue;
    }
    u32 size = size_of(p);
    st<u32>(p + 4, size);
    st_shared(p, kReleased);
    last = p;
    p += size;
  }
  if (ld_shared(s + kState) == 2) {
    va parse = ld<u32>(s + kParsePos);
    if (ld_shared(s + kRingStart) == parse || !last) {
      // Nothing in use stays in the ring: it starts again at the data area.
      for (u32 o : {kRingStart, kParsePos, kReadPos, kWritePos}) st<u32>(s + o, ld<u32>(s + kDataStart));
    } else {
      u32 pad = (128 - (parse & 127)) & 127;
      st<u32>(s + kParsePos, parse + pad);
      st<u32>(last + 4, ld<u32>(last + 4) + pad);
    }
    st_shared(s + kState, 0);
  }
}

// Close (channel): stop, wait for the engine, retire, close the file.
GX_FN(00149770, 0) {
  va s = owner(f.arg(0));
  if (!s) return;
  f.call<sub_001495C0>(f.arg(0));
  while (ld_shared(s + kState) == 1) {
    if (f.call<sub_00147D90>(0u) & 0xFF) f.call<sub_00147BC0>(0u);
    f.stdcall<sub_00015960>(0u, 1u);
  }
  // An engine step that has just left the running state may still hold the lock: let it finish
  // before the lock is retired (and the block perhaps built again).
  lock(f, s);
  unlock(f, s);
  st<u32>(s + kMagic, 0);
  f.call<sub_00222520>(s + kLock);
  if (u32 h = ld<u32>(s + kFileHandle)) f.call<sub_0014A340>(h, 100u);
}
