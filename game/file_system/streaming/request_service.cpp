// The request service: the posters of every request type, the service thread of a slot that
// performs the pending requests in priority order, the per-type service and result steps, and the
// list of mounted archives (container files whose directory stays in memory).
#include "game/file_system/streaming/files.h"

using namespace gx;
using namespace game::streaming;
using namespace game::streaming::req;

GX_DECL(0001199B);  // GetLastError
GX_DECL(000157E5);  // SetEvent
GX_DECL(002223F0);  // block copy
GX_DECL(00222530);  // LibLock: lock
GX_DECL(00222540);  // LibLock: unlock
GX_DECL(00222570);  // LibEvent: signal
GX_DECL(00222580);  // LibEvent: wait
GX_DECL(002226F0);  // LibQueue: push front
GX_DECL(00222730);  // LibQueue: push back
GX_DECL(00222780);  // LibQueue: pop front
GX_DECL(002227D0);  // LibQueue: insert by key
GX_DECL(00222860);  // LibQueue: remove
GX_DECL(002228A0);  // LibQueue: find
GX_DECL(00222A40);  // LibQueue: lock
GX_DECL(00222A60);  // LibQueue: unlock
GX_DECL(0014B150);  // request table: take a request
GX_DECL(0014B8B0);  // archive directory: size
GX_DECL(0014A5B0);  // file: open by name (name in ESI)
GX_DECL(0014BDB0);  // file: size
GX_DECL(0014BDF0);  // file: read
GX_DECL(0014C010);  // file: write
GX_DECL(0014C0F0);  // file: close
GX_DECL(0014C160);  // file: delete

namespace {
constexpr u8 kFailed = 0xFE;

va slot_of(u32 index) { return ld<u32>(kSlots) + kSlotSize * index; }
u32 alloc(Fn& f, va tag, u32 size, u32 kind) { return f.icall_cdecl(ld<u32>(kAllocCallback), tag, size, kind); }
void release(Fn& f, va p) { f.icall_cdecl(ld<u32>(kFreeCallback), p); }

void fail(Fn& f, va r) {
  st<u8>(r + kStatus, kFailed);
  st<u32>(r + kError, f.stdcall<sub_0001199B>());
}

u32 open_by_name(Fn& f, va name, u32 mode, u32 search) {
  u32 esi = f.r.esi;
  f.r.esi = name;
  u32 h = f.call<sub_0014A5B0>(mode, search);
  f.r.esi = esi;
  return h;
}

// Insert into slot 0's pending queue and wake its thread: the request id.
u32 post(Fn& f, va r) {
  va slot = slot_of(0);
  f.call<sub_002227D0>(slot + kPending, r);
  f.call<sub_00222570>(slot + kWake);
  return ld<u32>(r + kId);
}

// An owned copy of a name (a null name is the empty text).
void copy_name(Fn& f, va r, va name) {
  if (!name) name = kEmptyText;
  u32 n = strlen_g(name) + 1;
  va copy_ = alloc(f, kNameTag, n, 0);
  f.call<sub_002223F0>(copy_, name, n);
  st<u32>(r + kData, copy_);
  st_shared(r + kFlags, ld_shared(r + kFlags) | kOwnsBuffer);
}

va take(Fn& f, i32 type, u32 priority, u32 user) {
  return f.call<sub_0014B150>(static_cast<u32>(type), priority, user, 0u);
}

void mount_step(Fn& f, va r) {
  va m = ld<u32>(r + kData);
  if (!m) return;
  u32 h = open_by_name(f, m + kMountName, 1, 1);
  st<u32>(m + kMountFile, h);
  if (!h) {
    fail(f, r);
    return;
  }
  va header = f.local(16);
  if (static_cast<i32>(f.call<sub_0014BDF0>(h, header, 0u, 16u)) < 16) {
    fail(f, r);
    return;
  }
  u32 size = f.call<sub_0014B8B0>(header);
  st<u32>(m + kMountDirSize, size);
  // A directory shorter than its header (or no memory for it) cannot be mounted.
  va dir = size >= 16 ? alloc(f, kDirectoryTag, size, ld<u32>(m + kMountKind)) : 0;
  st<u32>(m + kMountDir, dir);
  if (!dir) {
    fail(f, r);
    return;
  }
  f.call<sub_002223F0>(dir, header, 16u);
  f.call<sub_0014BDF0>(h, dir + 16, 16u, size - 16);
  st<u8>(r + kStatus, 1);
}

void transfer_step(Fn& f, va r, bool write) {
  u32 n = write ? f.call<sub_0014C010>(ld<u32>(r + kFile), ld<u32>(r + kData), ld<u32>(r + kValue), ld<u32>(r + kCountField))
                : f.call<sub_0014BDF0>(ld<u32>(r + kFile), ld<u32>(r + kData), ld<u32>(r + kValue), ld<u32>(r + kCountField));
  st<u32>(r + kCountField, n);
  st<u8>(r + kStatus, 1);
  u32 e = f.stdcall<sub_0001199B>();
  st<u32>(r + kError, e);
  if (e) st<u8>(r + kStatus, kFailed);
}
}  // namespace

// Service steps by type. Types 5, 7 and 8 have no poster; they take the steps no posted type uses
// (size of the open file, delete, and a no-op that clears the error word).
void game::streaming::service_step(Fn& f, va r) {
  switch (ld<i32>(r + kType)) {
    case kOpen: {
      u32 mode = ld<u32>(r + kValue);
      u32 h = open_by_name(f, ld<u32>(r + kData), mode, mode & 1);
      st<u32>(r + kFile, h);
      if (h) st<u8>(r + kStatus, 1);
      else fail(f, r);
      break;
    }
    case kRead: transfer_step(f, r, false); break;
    case kWrite: transfer_step(f, r, true); break;
    case kExists: {
      u32 h = open_by_name(f, ld<u32>(r + kData), 1, 1);
      st<u32>(r + kFile, h);
      if (h) f.call<sub_0014C0F0>(h);
      st<u32>(r + kValue, h ? 1 : 0);
      st<u8>(r + kStatus, 1);
      break;
    }
    case 5:
      if (u32 h = ld<u32>(r + kFile)) {
        st<u32>(r + kValue, f.call<sub_0014BDB0>(h));
        st<u8>(r + kStatus, 1);
      } else {
        st<u32>(r + kValue, 0);
        fail(f, r);
      }
      break;
    case kMount: mount_step(f, r); break;
    case kUnmount:
      f.call<sub_00222860>(kMounts, ld<u32>(r + kData));
      st<u8>(r + kStatus, 1);
      break;
    case 7:
      if (f.call<sub_0014C160>(ld<u32>(r + kData))) st<u8>(r + kStatus, 1);
      else fail(f, r);
      break;
    case 8:
      st<u8>(r + kStatus, 1);
      st<u32>(r + kError, 0);
      break;
    default:  // close (done at retrieval) and size (done at posting)
      st<u8>(r + kStatus, 1);
      break;
  }
}

// Result steps by type, at retrieval.
u32 game::streaming::result_step(Fn& f, va r) {
  bool cancelled = ld_shared(r + kFlags) & kCancelled;
  switch (ld<i32>(r + kType)) {
    case kOpen:
      if (cancelled && ld<u32>(r + kFile)) {
        f.call<sub_0014C0F0>(ld<u32>(r + kFile));
        return 0;
      }
      return ld<u32>(r + kFile);
    case kClose: return f.call<sub_0014C0F0>(ld<u32>(r + kFile));
    case kRead:
    case kWrite: return ld<u32>(r + kCountField);
    case kSize:
    case 5:
    case kExists: return ld<u32>(r + kValue);
    case 8: return 0;
    case kMount: {
      va m = ld<u32>(r + kData);
      if (!m) return 0;
      if (cancelled || ld<u8>(r + kStatus) != 1) {
        if (u32 h = ld<u32>(m + kMountFile)) f.call<sub_0014C0F0>(h);
        release(f, m);
        return 0;
      }
      f.call<sub_00222730>(kMounts, m);
      return ld<u32>(m + kId);
    }
    case kUnmount: {
      va m = ld<u32>(r + kData);
      if (!m) return 0;
      release(f, ld<u32>(m + kMountDir));
      f.call<sub_0014C0F0>(ld<u32>(m + kMountFile));
      release(f, m);
      return 1;
    }
    default: return ld<u8>(r + kStatus) == 1 ? 1 : 0;  // done test (7 and above 10)
  }
}

// Service thread (slot index).
GX_FN(0014A650, 0) {
  u32 s = f.arg(0);
  va slot = slot_of(s);
  st_shared(slot + kRunning, 1);
  f.stdcall<sub_000157E5>(ld<u32>(slot + kDoneEvent));
  while (!ld_shared(kShutdown)) {
    bool up = ld_shared(slot + kRunning) != 0;
    if (up) f.call<sub_00222A40>(slot + kPending);
    va r = f.call<sub_00222780>(slot + kPending);
    st<u32>(slot + kCurrent, r);
    if (r && static_cast<i32>(ld<u8>(r + kPriority)) > ld<i32>(slot + kThreshold)) {
      f.call<sub_002227D0>(slot + kPending, r);
      st<u32>(slot + kCurrent, 0);
      r = 0;
    }
    if (up) f.call<sub_00222A60>(slot + kPending);
    if (!r) {
      f.call<sub_00222580>(slot + kWake);
      continue;
    }
    u32 flags = ld_shared(r + kFlags);
    if (!(flags & kCancelled) && ld<u32>(r + kType) <= 10) service_step(f, r);
    f.call<sub_00222A40>(slot + kPending);
    f.call<sub_002226F0>(slot + kDone, r);
    st<u32>(slot + kCurrent, 0);
    f.call<sub_00222A60>(slot + kPending);
    if (ld_shared(r + kFlags) & kHasCallback) {
      st_shared(r + kFlags, ld_shared(r + kFlags) | kCalledBack);
      i32 status = (ld_shared(r + kFlags) & kCancelled) ? -1 : ld<i8>(r + kStatus);
      f.icall_cdecl(ld<u32>(r + kCallback), ld<u32>(r + kId), static_cast<u32>(status), ld<u32>(r + kUser));
    }
    f.stdcall<sub_000157E5>(ld<u32>(slot + kDoneEvent));
  }
  st_shared(slot + kRunning, 0);
}

// Post an open (name, mode, priority, user).
GX_FN(0014B320, 0) {
  va r = take(f, kOpen, f.arg(2), f.arg(3));
  copy_name(f, r, f.arg(0));
  st<u32>(r + kValue, f.arg(1));
  f.ret(post(f, r));
}

// Post a close (handle, priority, user).
GX_FN(0014B3C0, 0) {
  va r = take(f, kClose, f.arg(1), f.arg(2));
  st<u32>(r + kFile, f.arg(0));
  f.ret(post(f, r));
}

// Post a read or a write (handle, file offset, buffer, count, priority, user).
GX_FN(0014B410, 0) {
  va r = take(f, kRead, f.arg(4), f.arg(5));
  st<u32>(r + kFile, f.arg(0));
  st<u32>(r + kValue, f.arg(1));
  st<u32>(r + kData, f.arg(2));
  st<u32>(r + kCountField, f.arg(3));
  f.ret(post(f, r));
}
GX_FN(0014B480, 0) {
  va r = take(f, kWrite, f.arg(4), f.arg(5));
  st<u32>(r + kFile, f.arg(0));
  st<u32>(r + kValue, f.arg(1));
  st<u32>(r + kData, f.arg(2));
  st<u32>(r + kCountField, f.arg(3));
  f.ret(post(f, r));
}

// Post a size (handle, priority, user): complete when it returns.
GX_FN(0014B4F0, 0) {
  va r = take(f, kSize, f.arg(1), f.arg(2));
  if (u32 h = f.arg(0)) {
    st<u32>(r + kValue, f.call<sub_0014BDB0>(h));
    st<u8>(r + kStatus, 1);
  } else {
    st<u32>(r + kValue, 0);
    fail(f, r);
  }
  va slot = slot_of(0);
  f.call<sub_00222A40>(slot + kPending);
  f.call<sub_002226F0>(slot + kDone, r);
  f.call<sub_00222A60>(slot + kPending);
  f.ret(ld<u32>(r + kId));
}

// Post an existence test (name, priority, user).
GX_FN(0014B280, 0) {
  va r = take(f, kExists, f.arg(1), f.arg(2));
  copy_name(f, r, f.arg(0));
  f.ret(post(f, r));
}

// Post a mount (archive name, memory kind, priority, user): 0 when the record cannot be allocated.
// A name that does not fit the record is refused too.
GX_FN(0014B590, 0) {
  va name = f.arg(0);
  if (!name || strlen_g(name, 256) >= 256) {
    f.ret(0);
    return;
  }
  va m = alloc(f, kMountTag, kMountSize, f.arg(1));
  if (!m) {
    f.ret(0);
    return;
  }
  f.call<sub_00222530>(kMountLock);
  i32 id = ld<i32>(kNextMountId);
  st<i32>(kNextMountId, id - 1);
  f.call<sub_00222540>(kMountLock);
  st<i32>(m + kId, id);
  fill(m + kMountZero, 0, 16);
  st<u32>(m + kMountKind, f.arg(1));
  copy(m + kMountName, name, strlen_g(name, 256) + 1);
  va r = take(f, kMount, f.arg(2), f.arg(3));
  st<u32>(r + kData, m);
  f.ret(post(f, r));
}

// Post an unmount (mount id, priority, user): 0 when no archive has the id.
GX_FN(0014B650, 0) {
  va m = f.call<sub_002228A0>(kMounts, kMatchMount, f.arg(0));
  if (!m) {
    f.ret(0);
    return;
  }
  va r = take(f, kUnmount, f.arg(1), f.arg(2));
  st<u32>(r + kData, m);
  f.ret(post(f, r));
}
