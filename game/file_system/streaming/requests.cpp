// The streaming library's request table: one memory block with the file entries, two service slots
// and the 48-byte request records; request ids, statuses and the caller-side operations on an id
// (status, wait, completion callback, priority, cancel, retrieve) and the urgent run.
#include "console/platform/platform.h"
#include "game/file_system/streaming/files.h"

using namespace gx;
using namespace game::streaming;
using namespace game::streaming::req;

extern "C" void bridge_NtClearEvent();
using game::streaming::result_step;

GX_DECL(00015784);  // CreateEvent
GX_DECL(000157E5);  // SetEvent
GX_DECL(000159B2);  // WaitForSingleObject
GX_DECL(00147950);  // fill
GX_DECL(00147BC0);  // run the poll timers
GX_DECL(00147D80);  // alertable sleep
GX_DECL(00147D90);  // is the calling thread the record's
GX_DECL(00147F70);  // thread start with an argument
GX_DECL(00222500);  // LibLock: initialise
GX_DECL(00222530);  // LibLock: lock
GX_DECL(00222540);  // LibLock: unlock
GX_DECL(00222550);  // LibEvent: create
GX_DECL(00222570);  // LibEvent: signal
GX_DECL(00222650);  // LibQueue: initialise
GX_DECL(002226A0);  // LibQueue: initialise with another queue's lock
GX_DECL(002226F0);  // LibQueue: push front
GX_DECL(00222730);  // LibQueue: push back
GX_DECL(00222780);  // LibQueue: pop front
GX_DECL(002227D0);  // LibQueue: insert by key
GX_DECL(002228A0);  // LibQueue: find
GX_DECL(002228F0);  // LibQueue: find and remove
GX_DECL(00222860);  // LibQueue: remove
GX_DECL(00222A40);  // LibQueue: lock
GX_DECL(00222A60);  // LibQueue: unlock
GX_DECL(0014BB10);  // file entries: set up
GX_DECL(0014A9B0);
GX_DECL(0014AA70);
GX_DECL(0014B040);

namespace {
constexpr u32 kManualReset = 1, kInfinite = 0xFFFFFFFFu;

va slot_of(u32 index) { return ld<u32>(kSlots) + kSlotSize * index; }
bool running(va slot) { return ld_shared(slot + kRunning) != 0; }
void lock(Fn& f, va slot) { f.call<sub_00222A40>(slot + kPending); }
void unlock(Fn& f, va slot) { f.call<sub_00222A60>(slot + kPending); }
va find(Fn& f, va queue, u32 id) { return f.call<sub_002228A0>(queue, kMatchId, id); }
bool busy(Fn& f, va slot, u32 id) {
  va cur = ld<u32>(slot + kCurrent);
  return (cur && ld<u32>(cur + kId) == id) || find(f, slot + kPending, id);
}
void start_slot(Fn& f, u32 index) {
  u32 ebx = f.r.ebx;
  f.r.ebx = index;
  f.call<sub_0014B040>();
  f.r.ebx = ebx;
}
i32 signed_status(va r) { return ld<i8>(r + kStatus); }
}  // namespace

// The manual-reset event of a slot goes back to not signalled (the kernel's clear).
void game::streaming::reset_event(u32 handle) { platform::kcall(bridge_NtClearEvent, {handle}); }

// Set the allocation callbacks (alloc, free).
GX_FN(0014B020, 0) {
  st<u32>(kAllocCallback, f.arg(0));
  st<u32>(kFreeCallback, f.arg(1));
}

// Initialise (file entry count, -, request count): AL = 0 when already up.
GX_FN(0014B220, 0) {
  if (ld<u32>(kSlots)) {
    f.retb(0);
    return;
  }
  u32 fc = f.arg(0) ? f.arg(0) : 16, rc = f.arg(2) ? f.arg(2) : 32;
  va block = f.icall_cdecl(ld<u32>(kAllocCallback), kBlockTag, 16 * (fc + 3 * rc + 23), 256u);
  f.call<sub_0014A9B0>(f.arg(0), f.arg(1), f.arg(2), block);
}

// Lay out the block (file entry count, -, request count, block): AL = 1.
GX_FN(0014A9B0, 0) {
  if (ld<u32>(kSlots)) {
    f.retb(1);
    return;
  }
  u32 fc = f.arg(0) ? f.arg(0) : 16, rc = f.arg(2) ? f.arg(2) : 32;
  va block = f.arg(3);
  st_shared(kShutdown, 0);
  f.call<sub_00147950>(block, 0u, 16 * (fc + 3 * rc + 23));
  f.call<sub_0014BB10>(fc, f.arg(1), block);
  f.call<sub_00222650>(kFreeQueue, 0u, 0u);
  f.call<sub_00222650>(kMounts, 0u, 0u);
  st<u32>(kSlots, block + 16 * fc);
  st<u32>(kFirstRecord, block + 16 * fc + 2 * kSlotSize);
  for (u32 i = 0; i < rc; i++) f.call<sub_002226F0>(kFreeQueue, ld<u32>(kFirstRecord) + kRecordSize * i);
  f.call<sub_00222500>(kMountLock);
  st<i32>(kNextMountId, -1);
  f.retb(1);
}

// Start a slot (index in EBX) when it does not run: queues, events, lock, serial, threshold, and
// the service thread, whose start is awaited.
GX_FN(0014B040, 0) {
  u32 s = f.r.ebx;
  va slot = slot_of(s);
  if (running(slot)) return;
  f.call<sub_00222A40>(kFreeQueue);
  if (!running(slot)) {
    st<u32>(slot + kCurrent, 0);
    f.call<sub_00222650>(slot + kPending, kKeyFn, 0u);
    f.call<sub_002226A0>(slot + kDone, 0u, 0u, slot + kPending);
    f.call<sub_00222550>(slot + kWake);
    st<u32>(slot + kDoneEvent, f.stdcall<sub_00015784>(0u, kManualReset, 0u, 0u));
    f.call<sub_00222500>(slot + kUrgentLock);
    st<u32>(slot + kSerial, 1);
    st<i32>(slot + kThreshold, 255);
    if (f.call<sub_00147F70>(slot + kThread, kServiceThread, s, 0u, 0u, 1u) & 0xFF) {
      f.stdcall<sub_000159B2>(ld<u32>(slot + kDoneEvent), kInfinite);
      reset_event(ld<u32>(slot + kDoneEvent));
    }
  }
  f.call<sub_00222A60>(kFreeQueue);
}

// Take a request (type, priority, user word, slot index): the prepared record, not yet queued.
GX_FN(0014B150, 0) {
  u32 s = f.arg(3);
  va r = f.call<sub_00222780>(kFreeQueue);
  va slot = slot_of(s);
  if (!running(slot)) start_slot(f, s);
  st<u8>(r + kPriority, f.arg(1) & 0xFF);
  st<u32>(r + kType, f.arg(0));
  st_shared(r + kFlags, ld_shared(r + kFlags) & ~0xFu);
  st<u8>(r + kStatus, 0);
  st<u32>(r + kError, 0);
  st<u32>(r + kFile, 0);
  st<u32>(r + kUser, f.arg(2));
  st<u32>(r + kCallback, 0);
  st<u32>(r + kValue, 0);
  st<u32>(r + kCountField, 0);
  st<u32>(r + kData, 0);
  bool up = running(slot);
  if (up) lock(f, slot);
  u32 serial = ld<u32>(slot + kSerial);
  st<u32>(r + kId, s | (serial << 5));
  serial = (serial + 1) & 0xFFFFFF;
  st<u32>(slot + kSerial, serial ? serial : 1);
  if (up) unlock(f, slot);
  f.ret(r);
}

// Status (id): 1 done, -2 failed, -1 cancelled, 0 current or pending, -3 unknown.
GX_FN(0014AA70, 0) {
  u32 id = f.arg(0);
  va slot = slot_of(id & 31);
  if (!running(slot)) {
    f.reti(-3);
    return;
  }
  lock(f, slot);
  i32 status = -3;
  if (busy(f, slot, id)) {
    status = 0;
  } else if (va r = find(f, slot + kDone, id)) {
    status = (ld_shared(r + kFlags) & kCancelled) ? -1 : signed_status(r);
  }
  unlock(f, slot);
  f.reti(status);
}

// Wait (id): the status once the request is neither current nor pending. The library's main thread
// keeps the poll timers running while it waits.
GX_FN(0014ADA0, 0) {
  u32 id = f.arg(0);
  va slot = slot_of(id & 31);
  if (!id || !running(slot)) {
    f.reti(-3);
    return;
  }
  for (;;) {
    lock(f, slot);
    bool b = busy(f, slot, id);
    unlock(f, slot);
    if (!b) break;
    if (f.call<sub_00147D90>(0u) & 0xFF) {
      f.call<sub_00147BC0>(0u);
      f.call<sub_00147D80>(1u);
    } else {
      f.stdcall<sub_000159B2>(ld<u32>(slot + kDoneEvent), kInfinite);
      reset_event(ld<u32>(slot + kDoneEvent));
    }
  }
  f.ret(f.call<sub_0014AA70>(id));
}

// Attach a completion callback (id, callback): stored for a request still to complete, called at
// once for a completed one.
GX_FN(0014AEC0, 0) {
  u32 id = f.arg(0), cb = f.arg(1);
  va slot = slot_of(id & 31);
  if (!running(slot)) return;
  lock(f, slot);
  va cur = ld<u32>(slot + kCurrent);
  va r = (cur && ld<u32>(cur + kId) == id) ? cur : find(f, slot + kPending, id);
  if (r) {
    st_shared(r + kFlags, ld_shared(r + kFlags) | kHasCallback);
    st<u32>(r + kCallback, cb);
  } else if ((r = find(f, slot + kDone, id))) {
    st_shared(r + kFlags, ld_shared(r + kFlags) | kHasCallback | kCalledBack);
    f.icall_cdecl(cb, id, static_cast<u32>(signed_status(r)), ld<u32>(r + kUser));
  }
  unlock(f, slot);
}

// Change priority (id, priority): nonzero when the request was pending.
GX_FN(0014AF90, 0) {
  u32 id = f.arg(0);
  va slot = slot_of(id & 31);
  va r = f.call<sub_002228F0>(slot + kPending, kMatchId, id);
  if (r) {
    st<u8>(r + kPriority, f.arg(1) & 0xFF);
    f.call<sub_002227D0>(slot + kPending, r);
    f.call<sub_00222570>(slot + kWake);
  }
  f.ret(r);
}

// Cancel (id): a pending request goes to the done queue at once (its callback told -1); the current
// one only gets the flag. Types 0 to 9 are cancellable, 10 (unmount) and above never.
GX_FN(0014AB20, 0) {
  u32 id = f.arg(0);
  va slot = slot_of(id & 31);
  if (!running(slot)) return;
  lock(f, slot);
  va cur = ld<u32>(slot + kCurrent);
  va r = (cur && ld<u32>(cur + kId) == id) ? cur : find(f, slot + kPending, id);
  if (r && ld<u32>(r + kType) <= 9) {
    st_shared(r + kFlags, ld_shared(r + kFlags) | kCancelled);
    if (f.call<sub_00222860>(slot + kPending, r)) {
      f.call<sub_002226F0>(slot + kDone, r);
      if (u32 cb = ld<u32>(r + kCallback)) {
        st_shared(r + kFlags, ld_shared(r + kFlags) | kCalledBack);
        f.icall_cdecl(cb, id, 0xFFFFFFFFu, ld<u32>(r + kUser));
      }
    }
  }
  unlock(f, slot);
}

// Retrieve (id): the type's result; the record goes back to the pool (an owned buffer freed).
GX_FN(0014AC40, 0) {
  u32 id = f.arg(0);
  va slot = slot_of(id & 31);
  va r = f.call<sub_002228F0>(slot + kDone, kMatchId, id);
  if (!r) {
    f.ret(0);
    return;
  }
  u32 res = result_step(f, r);
  if (ld_shared(r + kFlags) & kOwnsBuffer) f.icall_cdecl(ld<u32>(kFreeCallback), ld<u32>(r + kData));
  st<u32>(r + kId, 0);
  f.call<sub_00222730>(kFreeQueue, r);
  f.ret(res);
}

// Urgent run (function, slot index, level, context): while the function runs, the slot serves only
// requests at the level or more urgent. 0 when a more urgent run holds the slot.
GX_FN(0014B6C0, 0) {
  u32 s = f.arg(1);
  i32 level = f.argi(2);
  if (s >= 32) {
    f.ret(0);
    return;
  }
  va slot = slot_of(s);
  if (!running(slot)) start_slot(f, s);
  f.call<sub_00222530>(slot + kUrgentLock);
  u32 res = 0;
  i32 old = ld<i32>(slot + kThreshold);
  if (old >= level) {
    st<i32>(slot + kThreshold, level);
    res = f.icall_cdecl(f.arg(0), static_cast<u32>(level), f.arg(3));
    st<i32>(slot + kThreshold, old);
    f.call<sub_00222570>(slot + kWake);
  }
  f.call<sub_00222540>(slot + kUrgentLock);
  f.ret(res);
}

// Match by id (record, id), on the slot queues and on the mounted-archive list.
GX_FN(0014A550, 0) { f.ret(ld<u32>(f.arg(0) + kId) == f.arg(1) ? 1 : 0); }
GX_FN(0014A590, 0) { f.ret(ld<u32>(f.arg(0) + kId) == f.arg(1) ? 1 : 0); }

// Ordering key (record): priority first, then the serial.
GX_FN(0014A570, 0) {
  va r = f.arg(0);
  f.ret((static_cast<u32>(ld<u8>(r + kPriority)) << 24) | ((ld<u32>(r + kId) >> 5) & 0xFFFFFF));
}
