// The streaming library's locked intrusive queue: records linked through their first word, a count,
// a "changed" flag, an optional key function that keeps the queue sorted, and its own lock.
#include "game/file_system/streaming/streaming.h"

using namespace gx;
using namespace game::streaming;
using namespace game::streaming::queue;

GX_DECL(00222500);  // LibLock: initialise
GX_DECL(00222530);  // LibLock: lock
GX_DECL(00222540);  // LibLock: unlock
GX_DECL(002225B0);
GX_DECL(00222970);

namespace {
void lock(Fn& f, va q) { f.call<sub_00222530>(q + kLock); }
void unlock(Fn& f, va q) { f.call<sub_00222540>(q + kLock); }
void changed(va q) { st<u32>(q + kFlags, ld<u32>(q + kFlags) | kChanged); }

// The unlocked removal takes the queue in ECX and the record in ESI.
u32 remove_unlocked(Fn& f, va q, va r) {
  u32 esi = f.r.esi;
  f.r.esi = r;
  u32 res = f.thiscall<sub_002225B0>(q);
  f.r.esi = esi;
  return res;
}

void init(Fn& f, va q, u32 key, u32 ctx) {
  st<u32>(q + kCount, 0);
  st<u32>(q + kHead, 0);
  st<u32>(q + kTail, 0);
  st<u32>(q + kKey, key ? key : 0x002225A0u);
  st<u32>(q + kContext, ctx);
}

// The first record matching (predicate, context) under the lock already held; 0 when none.
va find(Fn& f, va q, u32 pred, u32 ctx) {
  va c = ld<u32>(q + kHead);
  if (!pred) return c;
  for (; c; c = ld<u32>(c)) {
    if (f.icall_cdecl(pred, c, ctx)) return c;
  }
  return 0;
}
}  // namespace

// Initialise (queue, key function, context).
GX_FN(00222650, 0) {
  va q = f.arg(0);
  f.call<sub_00222500>(q + kLock);
  init(f, q, f.arg(1), f.arg(2));
  st<u32>(q + kFlags, kOwnLock);
}

// Initialise with another queue's lock (queue, key function, context, other queue): a copy of its
// lock bytes, which is a lock of its own at the new address.
GX_FN(002226A0, 0) {
  va q = f.arg(0);
  copy(q + kLock, f.arg(3) + kLock, kLockSize);
  init(f, q, f.arg(1), f.arg(2));
  st<u32>(q + kFlags, 0);
}

// Push front (queue, record).
GX_FN(002226F0, 0) {
  va q = f.arg(0), r = f.arg(1);
  if (!r) return;
  lock(f, q);
  st<u32>(r, ld<u32>(q + kHead));
  st<i32>(q + kCount, ld<i32>(q + kCount) + 1);
  st<u32>(q + kHead, r);
  if (!ld<u32>(r)) st<u32>(q + kTail, r);
  changed(q);
  unlock(f, q);
}

// Push back (queue, record).
GX_FN(00222730, 0) {
  va q = f.arg(0), r = f.arg(1);
  if (!r) return;
  lock(f, q);
  st<u32>(r, 0);
  st<i32>(q + kCount, ld<i32>(q + kCount) + 1);
  if (va t = ld<u32>(q + kTail)) st<u32>(t, r);
  else st<u32>(q + kHead, r);
  st<u32>(q + kTail, r);
  changed(q);
  unlock(f, q);
}

// Pop front (queue): EAX = the record or 0; the changed flag is set either way.
GX_FN(00222780, 0) {
  va q = f.arg(0);
  lock(f, q);
  va r = ld<u32>(q + kHead);
  if (r) {
    if (r == ld<u32>(q + kTail)) {
      st<u32>(q + kHead, 0);
      st<u32>(q + kTail, 0);
    } else {
      st<u32>(q + kHead, ld<u32>(r));
    }
    st<i32>(q + kCount, ld<i32>(q + kCount) - 1);
    st<u32>(r, 0);
  }
  changed(q);
  unlock(f, q);
  f.ret(r);
}

// Insert by key (queue, record): before the first record whose key is at least the new one's.
GX_FN(002227D0, 0) {
  va q = f.arg(0), r = f.arg(1);
  if (!r) return;
  lock(f, q);
  u32 key = ld<u32>(q + kKey), ctx = ld<u32>(q + kContext);
  u32 k = f.icall_cdecl(key, r, ctx);
  st<i32>(q + kCount, ld<i32>(q + kCount) + 1);
  va prev = 0, c = ld<u32>(q + kHead);
  for (; c; c = ld<u32>(c)) {
    if (f.icall_cdecl(key, c, ctx) >= k) break;
    prev = c;
  }
  st<u32>(r, c);
  if (!prev) st<u32>(q + kHead, r);
  else st<u32>(prev, r);
  if (!c) st<u32>(q + kTail, r);
  changed(q);
  unlock(f, q);
}

// Remove (queue, record): EAX = 1 when it was in the queue.
GX_FN(00222860, 0) {
  va q = f.arg(0), r = f.arg(1);
  lock(f, q);
  u32 res = r ? remove_unlocked(f, q, r) : 0;
  unlock(f, q);
  f.ret(res);
}

// Remove without locking: queue in ECX, record in ESI; EAX = 1 or 0.
GX_FN(002225B0, 0) {
  va q = f.self(), r = f.r.esi;
  if (!r || !ld<i32>(q + kCount)) {
    f.ret(0);
    return;
  }
  if (r == ld<u32>(q + kHead)) {
    st<i32>(q + kCount, ld<i32>(q + kCount) - 1);
    if (r == ld<u32>(q + kTail)) {
      st<u32>(q + kHead, 0);
      st<u32>(q + kTail, 0);
    } else {
      st<u32>(q + kHead, ld<u32>(r));
    }
    st<u32>(r, 0);
    changed(q);
    f.ret(1);
    return;
  }
  va p = ld<u32>(q + kHead);
  while (p && ld<u32>(p) != r) p = ld<u32>(p);
  if (!p) {
    f.ret(0);
    return;
  }
  st<i32>(q + kCount, ld<i32>(q + kCount) - 1);
  st<u32>(p, ld<u32>(r));
  if (r == ld<u32>(q + kTail)) st<u32>(q + kTail, p);
  st<u32>(r, 0);
  changed(q);
  f.ret(1);
}

// Find (queue, predicate, context): the first match; a null predicate gives the head.
GX_FN(002228A0, 0) {
  va q = f.arg(0);
  lock(f, q);
  va c = find(f, q, f.arg(1), f.arg(2));
  unlock(f, q);
  f.ret(c);
}

// Find and remove (queue, predicate, context).
GX_FN(002228F0, 0) {
  va q = f.arg(0);
  lock(f, q);
  va c = find(f, q, f.arg(1), f.arg(2));
  if (c && !remove_unlocked(f, q, c)) c = 0;
  unlock(f, q);
  f.ret(c);
}

// Walk (queue, function, context): the function runs without the lock; the walk stops when it
// returns 0 or the queue changes. EAX = the records visited, or -1 after the whole queue.
GX_FN(00222970, 0) {
  va q = f.arg(0);
  u32 fn = f.arg(1), ctx = f.arg(2);
  lock(f, q);
  u32 saved = ld<u32>(q + kFlags) & kChanged;
  st<u32>(q + kFlags, ld<u32>(q + kFlags) & ~kChanged);
  unlock(f, q);
  i32 n = 0;
  va c = ld<u32>(q + kHead);
  while (c && !(ld<u32>(q + kFlags) & kChanged)) {
    if (!f.icall_cdecl(fn, c, ctx)) changed(q);
    n++;
    c = ld<u32>(c);
  }
  lock(f, q);
  i32 res = (ld<u32>(q + kFlags) & kChanged) ? n : -1;
  st<u32>(q + kFlags, ld<u32>(q + kFlags) | saved);
  unlock(f, q);
  f.reti(res);
}

// Walk under the lock (queue, function, context).
GX_FN(00222A10, 0) {
  va q = f.arg(0);
  lock(f, q);
  u32 res = f.call<sub_00222970>(q, f.arg(1), f.arg(2));
  unlock(f, q);
  f.ret(res);
}

GX_FN(00222A40, 0) {
  lock(f, f.arg(0));
  f.ret(0);
}

GX_FN(00222A60, 0) { unlock(f, f.arg(0)); }
