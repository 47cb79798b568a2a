// Whole-file load jobs: a file read into memory in the background, into a buffer the library
// allocates at the file's size or into the caller's buffer, by a chain of requests (open, size,
// reads of up to 8 KB, close) driven by their completion callbacks.
#include "game/file_system/streaming/files.h"

using namespace gx;
using namespace game::streaming;

GX_DECL(00015960);  // SleepEx
GX_DECL(00147BC0);  // run the poll timers
GX_DECL(00147D90);  // is the calling thread the record's
GX_DECL(00222500);  // LibLock: initialise
GX_DECL(00222520);  // LibLock: retire
GX_DECL(00222530);  // LibLock: lock
GX_DECL(00222540);  // LibLock: unlock
GX_DECL(0014B320);  // post: open
GX_DECL(0014B3C0);  // post: close
GX_DECL(0014B410);  // post: read
GX_DECL(0014B4F0);  // post: size
GX_DECL(0014AC40);  // request: retrieve
GX_DECL(0014AEC0);  // request: attach completion callback
GX_DECL(0014ADA0);  // request: wait
GX_DECL(0014AB20);  // request: cancel
GX_DECL(0014A460);  // blocking: exists
GX_DECL(001497F0);
GX_DECL(00149860);
GX_DECL(00149E60);

namespace {
constexpr va kJobLock = 0x383900, kJobSerial = 0x383920, kFreeHead = 0x383924, kFreeTail = 0x383928;
constexpr va kJobCount = 0x38392C, kJobPool = 0x383930;
constexpr va kPoolTag = 0x2DCC78, kBufferTag = 0x2DCC68;
// LoadJob (48 bytes).
constexpr u32 kJobId = 0, kNextFree = 4, kLoaded = 8, kCollected = 12, kCancelledJob = 16, kBuffer = 20;
constexpr u32 kDoneCallback = 24, kRequest = 28, kFile = 32, kOffset = 36, kRemaining = 40, kWritePos = 44;
constexpr u32 kJobSize = 48, kChunk = 0x2000;
constexpr va kAfterOpen = 0x00149A30, kAfterSize = 0x00149980, kAfterRead = 0x001498D0, kAfterClose = 0x001498B0;

void lock(Fn& f) { f.call<sub_00222530>(kJobLock); }
void unlock(Fn& f) { f.call<sub_00222540>(kJobLock); }

// The job's request in flight, with its callback attached when it was posted.
void in_flight(Fn& f, va job, u32 id, va callback) {
  st_shared(job + kRequest, id);
  if (id) f.call<sub_0014AEC0>(id, callback);
}
void post_close(Fn& f, va job) {
  in_flight(f, job, f.call<sub_0014B3C0>(ld<u32>(job + kFile), 99u, job), kAfterClose);
}
void post_read(Fn& f, va job) {
  u32 n = ld<u32>(job + kRemaining);
  in_flight(f, job,
            f.call<sub_0014B410>(ld<u32>(job + kFile), ld<u32>(job + kOffset), ld<u32>(job + kWritePos),
                                 n < kChunk ? n : kChunk, 99u, job),
            kAfterRead);
}
void end_job(Fn& f, va job) {
  u32 eax = f.r.eax;
  f.r.eax = job;
  f.call<sub_00149860>();
  f.r.eax = eax;
}
void return_job(Fn& f, va job) {
  u32 esi = f.r.esi;
  f.r.esi = job;
  f.call<sub_001497F0>();
  f.r.esi = esi;
}
// The job of a current id, or 0 (under the lock).
va find(u32 id) {
  if (id < 256 || (id & 0xFF) >= ld<u32>(kJobCount)) return 0;
  va job = ld<u32>(kJobPool) + kJobSize * (id & 0xFF);
  return ld<u32>(job + kJobId) == id ? job : 0;
}

u32 start(Fn& f, va name, u32 buffer, u32 remaining, u32 write_pos) {
  lock(f);
  va job = ld<u32>(kFreeHead);
  if (job) {
    st<u32>(kFreeHead, ld<u32>(job + kNextFree));
    if (!ld<u32>(kFreeHead)) st<u32>(kFreeTail, 0);
  }
  unlock(f);
  if (!job) return 0;
  u32 serial = ld<u32>(kJobSerial);
  serial = serial == 0xFFFFFF00u ? 256 : serial + 256;
  st<u32>(kJobSerial, serial);
  st<u32>(job + kJobId, serial | (ld<u32>(job + kJobId) & 0xFF));
  for (u32 o : {kLoaded, kCollected, kCancelledJob, kDoneCallback, kOffset}) st<u32>(job + o, 0);
  st<u32>(job + kBuffer, buffer);
  st<u32>(job + kRemaining, remaining);
  st<u32>(job + kWritePos, write_pos);
  u32 id = f.call<sub_0014B320>(name, 1u, 100u, job);
  in_flight(f, job, id, kAfterOpen);
  return id ? ld<u32>(job + kJobId) : 0;
}
}  // namespace

// Set up the pool (count, memory kind).
GX_FN(00149B00, 0) {
  u32 n = f.arg(0);
  if (ld<u32>(kJobPool) || n > 256 || n < 1) return;
  st<u32>(kJobCount, n);
  va pool = f.icall_cdecl(ld<u32>(kAllocCallback), kPoolTag, n * kJobSize, f.arg(1));
  st<u32>(kJobPool, pool);
  st<u32>(kFreeHead, pool);
  st<u32>(kFreeTail, pool + kJobSize * (n - 1));
  f.call<sub_00222500>(kJobLock);
  for (u32 i = 0; i < n; i++) {
    va job = pool + kJobSize * i;
    st<u32>(job + kJobId, i);
    st<u32>(job + kNextFree, i + 1 < n ? job + kJobSize : 0);
    st<u32>(job + kRequest, 0);
  }
}

// Start a job into a buffer the library allocates (name, memory kind), or into the caller's buffer
// (name, buffer, maximum length): the job id, or 0.
GX_FN(00149B90, 0) { f.ret(start(f, f.arg(0), 1, f.arg(1), 0)); }
GX_FN(00149C50, 0) { f.ret(start(f, f.arg(0), 0, f.arg(2), f.arg(1))); }

// After the open (request id, status, job).
GX_FN(00149A30, 0) {
  va job = f.arg(2);
  st<u32>(job + kFile, f.call<sub_0014AC40>(f.arg(0)));
  if (!ld<u32>(job + kFile)) end_job(f, job);
  else if (ld<u32>(job + kCancelledJob)) post_close(f, job);
  else if (ld<u32>(job + kBuffer)) in_flight(f, job, f.call<sub_0014B4F0>(ld<u32>(job + kFile), 99u, job), kAfterSize);
  else post_read(f, job);
}

// After the size: the buffer at the file's size.
GX_FN(00149980, 0) {
  va job = f.arg(2);
  u32 size = f.call<sub_0014AC40>(f.arg(0));
  if (ld<u32>(job + kCancelledJob)) {
    post_close(f, job);
    return;
  }
  va buffer = f.icall_cdecl(ld<u32>(kAllocCallback), kBufferTag, size, ld<u32>(job + kRemaining));
  st<u32>(job + kRemaining, size);
  st<u32>(job + kBuffer, buffer);
  st<u32>(job + kWritePos, buffer);
  post_read(f, job);
}

// After a read: a read shorter than 8 KB (or a cancel) ends the job.
GX_FN(001498D0, 0) {
  va job = f.arg(2);
  u32 n = f.call<sub_0014AC40>(f.arg(0));
  st<u32>(job + kLoaded, ld<u32>(job + kLoaded) + n);
  st<u32>(job + kWritePos, ld<u32>(job + kWritePos) + n);
  if (n < kChunk || ld<u32>(job + kCancelledJob)) {
    post_close(f, job);
    return;
  }
  st<u32>(job + kRemaining, ld<u32>(job + kRemaining) - n);
  st<u32>(job + kOffset, ld<u32>(job + kOffset) + n);
  post_read(f, job);
}

// After the close.
GX_FN(001498B0, 0) {
  f.call<sub_0014AC40>(f.arg(0));
  end_job(f, f.arg(2));
}

// End a job (job in EAX).
GX_FN(00149860, 0) {
  va job = f.r.eax;
  lock(f);
  st_shared(job + kRequest, 0);
  u32 cb = ld<u32>(job + kDoneCallback), cancelled = ld<u32>(job + kCancelledJob), collected = ld<u32>(job + kCollected);
  unlock(f);
  if (cancelled) {
    if (!collected) return_job(f, job);
  } else if (cb) {
    f.icall_cdecl(cb, ld<u32>(job + kJobId));
  }
}

// Return a job to the free list (job in ESI); a cancelled job's library buffer is freed.
GX_FN(001497F0, 0) {
  va job = f.r.esi;
  if (ld<u32>(job + kCancelledJob) && ld<u32>(job + kBuffer) > 1) f.icall_cdecl(ld<u32>(kFreeCallback), ld<u32>(job + kBuffer));
  lock(f);
  st<u32>(job + kJobId, ld<u32>(job + kJobId) & 0xFF);
  st_shared(job + kRequest, 0);
  st<u32>(job + kNextFree, 0);
  if (va tail = ld<u32>(kFreeTail)) st<u32>(tail + kNextFree, job);
  else st<u32>(kFreeHead, job);
  st<u32>(kFreeTail, job);
  unlock(f);
}

// Status (job id): 1 finished, 0 in progress, -1 not current.
GX_FN(00149D10, 0) {
  lock(f);
  va job = find(f.arg(0));
  i32 res = job ? (ld_shared(job + kRequest) ? 0 : 1) : -1;
  unlock(f);
  f.reti(res);
}

// Collect (job id, buffer out, length out): waits for the end; 1 collected, -1 otherwise.
GX_FN(00149D80, 0) {
  va out_buffer = f.arg(1), out_length = f.arg(2);
  lock(f);
  va job = find(f.arg(0));
  bool mine = job && !ld<u32>(job + kCancelledJob);
  if (mine) st<u32>(job + kCollected, 1);
  unlock(f);
  if (!mine) {
    f.reti(-1);
    return;
  }
  while (u32 id = ld_shared(job + kRequest)) f.call<sub_0014ADA0>(id);
  if (!ld<u32>(job + kCancelledJob)) {
    if (out_buffer) st<u32>(out_buffer, ld<u32>(job + kWritePos) - ld<u32>(job + kLoaded));
    if (out_length) st<u32>(out_length, ld<u32>(job + kLoaded));
    return_job(f, job);
    f.ret(1);
    return;
  }
  if (out_buffer) st<u32>(out_buffer, 0);
  if (out_length) st<u32>(out_length, 0);
  return_job(f, job);
  f.reti(-1);
}

// Cancel (job id): 1 when the cancel took effect, else -1.
GX_FN(00149E60, 0) {
  lock(f);
  va job = find(f.arg(0));
  bool was = job && ld<u32>(job + kCancelledJob);
  u32 request = job ? ld_shared(job + kRequest) : 0;
  if (job && (!ld<u32>(job + kCollected) || request)) st<u32>(job + kCancelledJob, 1);
  bool now = job && ld<u32>(job + kCancelledJob);
  unlock(f);
  if (!job || was || !now) {
    f.reti(-1);
    return;
  }
  if (request) f.call<sub_0014AB20>(request);
  else return_job(f, job);
  f.ret(1);
}

// Shut down: cancel every job, wait until none has a request in flight, free the pool.
GX_FN(00149F20, 0) {
  va pool = ld<u32>(kJobPool);
  if (!pool) return;
  u32 n = ld<u32>(kJobCount);
  for (u32 i = 0; i < n; i++) f.call<sub_00149E60>(ld<u32>(pool + kJobSize * i + kJobId));
  for (;;) {
    bool busy = false;
    for (u32 i = 0; i < n; i++) busy = busy || ld_shared(pool + kJobSize * i + kRequest);
    if (!busy) break;
    if (f.call<sub_00147D90>(0u) & 0xFF) f.call<sub_00147BC0>(0u);
    f.stdcall<sub_00015960>(0u, 1u);
  }
  f.icall_cdecl(ld<u32>(kFreeCallback), pool);
  f.call<sub_00222520>(kJobLock);
  st<u32>(kJobPool, 0);
}

// Existence test at the library's urgent level (name).
GX_FN(00149FE0, 0) { f.ret(f.call<sub_0014A460>(f.arg(0), ld<u32>(kUrgentLevel))); }
