// The disc link: the bottom of the file-system chain. Each requested file becomes an item of one
// stream object; polls hand the stream's packets to the receiver as file messages. Requests are
// served in order; an urgent one overtakes those not started yet.
#include "game/file_system/file_system.h"

using namespace gx;
using namespace game::file_system;

GX_DECL(0001A4F0);  // the game's new on a heap reference
GX_DECL(0001A530);  // new on the default small heap
GX_DECL(0013E2F0);  // memcpy
GX_DECL(00147C30);  // library error report
GX_DECL(001A7A70);  // game core: streaming poll
GX_DECL(0013B7B0);  // file-system heap reference
GX_DECL(00148950);  // stream: fixed part
GX_DECL(00148980);  // stream: build
GX_DECL(00148C70);  // stream: queue a file item
GX_DECL(00148D30);  // stream: queue a memory item
GX_DECL(00148DE0);  // stream: take a packet
GX_DECL(00149300);  // stream: release a packet
GX_DECL(00148EB0);  // stream: state
GX_DECL(00148ED0);  // stream: idle
GX_DECL(00148F20);  // stream: item state
GX_DECL(00149390);  // stream: cancel an item
GX_DECL(00149770);  // stream: close
GX_DECL(0013CF30);
GX_DECL(0013D000);
GX_DECL(0013D190);
GX_DECL(0013D210);
GX_DECL(0013D390);
GX_DECL(0013D3C0);

namespace {
constexpr va kVtable = 0x2DBB78, kNoEntry = 0x2DBB40, kNoItem = 0x2DBB90, kPathTooLong = 0x2DBBC4;
// DiscLink (28 bytes).
constexpr u32 kChannel = 4, kCount = 8, kBudget = 12, kBlock = 16, kTable = 20, kBlockSize = 24;
// LinkRequestTable (16 bytes).
constexpr u32 kEntries = 0, kQueue = 4, kCapacity = 8, kQueued = 12;
// LinkRequestEntry (264 bytes).
constexpr u32 kItemId = 0, kPath = 4, kRecord = 8, kRecordSize = 12, kEndId = 260, kEntrySize = 264;

va heap_ref(Fn& f) {
  va ref = f.local(8);
  f.call<sub_0013B7B0>(ref, 1u);
  return ref;
}
u32 queued(va t) {
  u32 n = 0;
  while (n < ld<u32>(t + kCapacity) && ld<u32>(ld<u32>(t + kQueue) + 4 * n)) n++;
  return n;
}
void wait_for_room(Fn& f, va self) {
  va t = ld<u32>(self + kTable);
  while (ld<u32>(t + kQueued) == ld<u32>(t + kCapacity)) f.call<sub_001A7A70>();
}
}  // namespace

// Constructor (data size, entries).
GX_FN(0013D2D0, 8) {
  va self = f.self();
  u32 n = f.arg(1);
  st<u32>(self, kVtable);
  st<u32>(self + kChannel, 0);
  st<u32>(self + kCount, n);
  st<u32>(self + kBudget, 10);
  st<u32>(self + kBlock, 0);
  st<u32>(self + kTable, 0);
  u32 size = f.call<sub_00148950>(2u, 1u, 1u) + f.arg(0);
  st<u32>(self + kBlockSize, size);
  va block = f.call<sub_0001A4F0>(size, heap_ref(f), 0u, 0u);
  st<u32>(self + kBlock, block);
  if (block) st<u32>(self + kChannel, f.call<sub_00148980>(n, 1u, 1u, block, size));
  va t = f.call<sub_0001A530>(16u);
  if (t) t = f.thiscall<sub_0013D210>(t, n);
  st<u32>(self + kTable, t);
  f.ret(self);
}

// Table constructor (capacity): both arrays zero-filled; none written when there is no memory.
GX_FN(0013D210, 4) {
  va t = f.self();
  u32 cap = f.arg(0);
  st<u32>(t + kCapacity, cap);
  st<u32>(t + kQueued, 0);
  va entries = f.call<sub_0001A4F0>(cap * kEntrySize, heap_ref(f), 0u, 0u);
  va q = f.call<sub_0001A4F0>(cap * 4, heap_ref(f), 0u, 0u);
  if (entries) fill(entries, 0, cap * kEntrySize);
  if (q) fill(q, 0, cap * 4);
  if (!entries || !q) st<u32>(t + kCapacity, 0);
  st<u32>(t + kEntries, entries);
  st<u32>(t + kQueue, q);
  f.ret(t);
}

// Insert (position, -1 = the end): the entry taken.
GX_FN(0013CF30, 4) {
  va t = f.self();
  u32 cap = ld<u32>(t + kCapacity);
  i32 pos = f.argi(0);
  if (pos < 0) pos = static_cast<i32>(queued(t));
  u32 i = 0;
  while (i < cap && ld<u32>(ld<u32>(t + kEntries) + kEntrySize * i + kItemId)) i++;
  if (i >= cap) {
    f.call<sub_00147C30>(kNoEntry);
    f.ret(0);
    return;
  }
  va e = ld<u32>(t + kEntries) + kEntrySize * i;
  va q = ld<u32>(t + kQueue);
  u32 last = queued(t);
  for (u32 k = last < cap ? last : cap - 1; k > static_cast<u32>(pos); k--) st<u32>(q + 4 * k, ld<u32>(q + 4 * (k - 1)));
  st<u32>(q + 4 * pos, e);
  st<u32>(t + kQueued, ld<u32>(t + kQueued) + 1);
  f.ret(e);
}

// Issue (channel; this = the entry): a file or memory item of the stream, unless it is already in.
GX_FN(0013D190, 4) {
  va e = f.self(), ch = f.arg(0);
  u32 id = ld<u32>(e + kItemId);
  if (id && f.call<sub_00148F20>(ch, id) != 4) return;
  u32 got = ld<u8>(e + kPath) ? f.call<sub_00148C70>(ch, e + kPath, 0u, ld<u32>(e + kEndId))
                              : f.call<sub_00148D30>(ch, ld<u32>(e + kRecord), ld<u32>(e + kRecordSize), ld<u32>(e + kEndId));
  if (!got) f.call<sub_00147C30>(kNoItem, e + kPath);
  st<u32>(e + kItemId, got);
}

// Fill a file request and issue it (channel, path, end id; this = the entry).
GX_FN(0013D3C0, 12) {
  va e = f.self();
  u32 n = strlen_g(f.arg(1), 256);
  if (n > 255) {
    f.call<sub_00147C30>(kPathTooLong);
    return;
  }
  copy(e + kPath, f.arg(1), n + 1);
  st<u32>(e + kEndId, f.arg(2));
  f.thiscall<sub_0013D190>(e, f.arg(0));
}

// Issue every queued entry in order.
GX_FN(0013D390, 0) {
  va self = f.self();
  va t = ld<u32>(self + kTable);
  for (u32 i = 0; i < queued(t); i++) f.thiscall<sub_0013D190>(ld<u32>(ld<u32>(t + kQueue) + 4 * i), ld<u32>(self + kChannel));
}

// Urgent position: entries not started yet, from the end, are withdrawn from the stream.
GX_FN(0013D000, 0) {
  va self = f.self();
  va t = ld<u32>(self + kTable), ch = ld<u32>(self + kChannel);
  for (i32 i = static_cast<i32>(queued(t)) - 1; i >= 0; i--) {
    va e = ld<u32>(ld<u32>(t + kQueue) + 4 * i);
    if (f.call<sub_00148F20>(ch, ld<u32>(e + kItemId)) != 1) {
      f.ret(static_cast<u32>(i + 1));
      return;
    }
    f.call<sub_00149390>(ch, ld<u32>(e + kItemId));
  }
  f.ret(0);
}

// Request (path, end id, urgent).
GX_FN(0013D420, 12) {
  va self = f.self();
  wait_for_room(f, self);
  va t = ld<u32>(self + kTable);
  bool urgent = f.arg(2) & 0xFF;
  i32 pos = urgent ? static_cast<i32>(f.thiscall<sub_0013D000>(self)) : -1;
  va e = f.thiscall<sub_0013CF30>(t, static_cast<u32>(pos));
  if (e) f.thiscall<sub_0013D3C0>(e, ld<u32>(self + kChannel), f.arg(0), f.arg(1));
  if (urgent) f.thiscall<sub_0013D390>(self);
}

// Send (record, size, tag, urgent): a record delivered as one message, in order.
GX_FN(0013D4A0, 16) {
  va self = f.self();
  wait_for_room(f, self);
  va e = f.thiscall<sub_0013CF30>(ld<u32>(self + kTable), 0xFFFFFFFFu);
  if (!e) return;
  st<u32>(e + kRecord, f.arg(0));
  st<u32>(e + kPath, 0);
  st<u32>(e + kRecordSize, f.arg(1));
  st<u32>(e + kEndId, f.arg(2));
  f.thiscall<sub_0013D190>(e, ld<u32>(self + kChannel));
}

// Poll (receiver): at most ten messages; entries whose item the stream has let go are retired.
GX_FN(0013D050, 4) {
  va self = f.self(), rx = f.arg(0);
  va ch = ld<u32>(self + kChannel), t = ld<u32>(self + kTable);
  i32 budget = ld<i32>(self + kBudget);
  va p = f.call<sub_00148DE0>(ch);
  while (p && budget > 0) {
    f.vcall(rx, 0, ld<u32>(p), p);
    f.call<sub_00149300>(ch, p);
    va q = ld<u32>(t + kQueue);
    va first = ld<u32>(q);
    if (first && f.call<sub_00148F20>(ch, ld<u32>(first + kItemId)) == 0) {
      st<u32>(first + kItemId, 0);
      st<u32>(t + kQueued, ld<u32>(t + kQueued) - 1);
      u32 cap = ld<u32>(t + kCapacity);
      f.call<sub_0013E2F0>(q, q + 4, cap * 4 - 4);
      st<u32>(q + 4 * (cap - 1), 0);
    }
    if (--budget > 0) p = f.call<sub_00148DE0>(ch);
  }
}

// Reset: the stream closed and built again; requests outstanding are dropped with it.
GX_FN(0013D150, 0) {
  va self = f.self();
  f.call<sub_00149770>(ld<u32>(self + kChannel));
  u32 n = ld<u32>(self + kCount);
  va ch = f.call<sub_00148980>(n, 1u, 1u, ld<u32>(self + kBlock), ld<u32>(self + kBlockSize));
  st<u32>(self + kChannel, ch);
  if (va t = ld<u32>(self + kTable)) {
    u32 cap = ld<u32>(t + kCapacity);
    if (ld<u32>(t + kEntries)) fill(ld<u32>(t + kEntries), 0, cap * kEntrySize);
    if (ld<u32>(t + kQueue)) fill(ld<u32>(t + kQueue), 0, cap * 4);
    st<u32>(t + kQueued, 0);
  }
  f.retb(ch ? 1 : 0);
}

// Idle test and reading test.
GX_FN(0013D120, 0) { f.retb(f.call<sub_00148ED0>(ld<u32>(f.self() + kChannel)) & 0xFF); }
GX_FN(0013D130, 0) { f.retb(f.call<sub_00148EB0>(ld<u32>(f.self() + kChannel)) != 1); }
