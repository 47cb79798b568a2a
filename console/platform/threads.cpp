// The platform library's threads, events, semaphores, waits, sleeps and tick count, over the
// kernel's thread table, handle table and synchronisation exports.
#include "console/platform/platform.h"
#include "kernel/kernel_bridge.h"
#include "kernel/kernel_log.h"
#include "kernel/kernel_ob.h"
#include "kernel/kernel_sync.h"
#include "kernel/kernel_thread.h"
#include "kernel/kernel_time.h"
#include "runtime/guest_heap.h"

using namespace gx;
using namespace platform;

extern "C" {
void bridge_NtCreateEvent();
void bridge_NtSetEvent();
void bridge_NtCreateSemaphore();
void bridge_NtReleaseSemaphore();
void bridge_NtResumeThread();
void bridge_NtWaitForSingleObjectEx();
void bridge_KeDelayExecutionThread();
void bridge_PsTerminateSystemThread();
}

namespace {
constexpr u32 kCreateSuspended = 4;
constexpr u32 kThreadObjId = 0x12C;

// Object attributes for a named object, or 0 for none.
va named(Fn& f, va name) {
  if (!name) return 0;
  return scratch(f, ldstr(name, 256)).attrs;
}

// A create export's outcome: the new handle (last error 183 when the name was taken), or 0.
u32 created(u32 status, va handle) {
  if (!ok(status)) return 0;
  set_last_error(status == kst::kObjectNameExists ? err::kAlreadyExists : err::kSuccess);
  return ld<u32>(handle);
}

// The thread behind a handle (-2: the calling thread), or null with last error 6.
kx::Ref<kx::sync::HostThread> thread_of(u32 handle) {
  kx::Ref<kx::HostObject> o = ob_ref_handle(handle);
  if (!o || o->kind() != kx::HostObject::Kind::Thread) {
    set_last_error(err::kInvalidHandle);
    return nullptr;
  }
  return kx::Ref<kx::sync::HostThread>::share(static_cast<kx::sync::HostThread*>(o.get()));
}

// The platform's thread start-up: calls the start routine with its parameter and ends the thread
// with the routine's result. Stack: [return][start][parameter].
void thread_startup() {
  GuestRegisterFile& r = regs();
  u32 start = ld<u32>(r.esp + 4), param = ld<u32>(r.esp + 8);
  set_last_error(err::kSuccess);
  push(param);
  recomp_icall(start, 0);
  kcall(bridge_PsTerminateSystemThread, {r.eax});
}

// Alertable delay of `ms` milliseconds (INFINITE waits without end): 0, or 0xC0 when queued
// calls ran.
u32 sleep_ex(Fn& f, u32 ms, bool alertable) {
  va interval = f.local(8);
  st<i64>(interval, ms == kInfinite ? INT64_MIN : -i64(ms) * 10000);
  u32 status = kcall(bridge_KeDelayExecutionThread, {1u, alertable ? 1u : 0u, interval});
  return status == kst::kUserApc ? 0xC0u : 0u;
}
}  // namespace

// SetThreadPriority (handle, priority): TRUE, or FALSE with the last error.
GX_FN(00011B88, 8) {
  kx::Ref<kx::sync::HostThread> t = thread_of(f.arg(0));
  if (!t) {
    f.ret(0);
    return;
  }
  i32 p = f.argi(1);
  if (p == 15) p = 16;    // time critical saturates upwards
  if (p == -15) p = -16;  // idle saturates downwards
  xbox_KeSetBasePriorityThread(t.get(), p);
  f.ret(1);
}

// ResumeThread (handle): the previous suspend count, or 0xFFFFFFFF with the last error.
GX_FN(00011BDA, 4) {
  va prev = f.local(4);
  st<u32>(prev, 0);
  if (!ok(kcall(bridge_NtResumeThread, {f.arg(0), prev}))) {
    f.ret(0xFFFFFFFFu);
    return;
  }
  f.ret(ld<u32>(prev));
}

// GetExitCodeThread (handle, code*): TRUE with the exit code, or 259 (still active) while the thread
// runs; FALSE with the last error for a handle that is no thread.
GX_FN(00011C56, 8) {
  kx::Ref<kx::sync::HostThread> t = thread_of(f.arg(0));
  if (!t) {
    f.ret(0);
    return;
  }
  if (f.arg(1)) st<u32>(f.arg(1), t->ended() ? t->exit_code() : kStillActive);
  f.ret(1);
}

// CreateThread (security, stack size, start, parameter, flags, thread id*): the thread's handle, or
// 0 with the last error. The thread runs start(parameter) and ends with its result.
GX_FN(00011DD1, 24) {
  f.ret(0);
  u32 start = f.arg(2), param = f.arg(3), flags = f.arg(4), id_out = f.arg(5);
  u32 tid = xbox_NextThreadId();
  u32 top = xbox_AllocThreadStackSized(f.arg(1));
  if (!top) {
    set_last_error(err::kNotEnoughMemory);
    return;
  }
  kx::Ref<kx::sync::HostThread> t = bridge_spawn_thread_fn(thread_startup, start, param, top, tid);
  if (!t) {
    xbox_FreeThreadStack(top);
    set_last_error(err::kNoSystemResources);
    return;
  }
  u32 handle = bridge_handle_token(ob_host(kx::Ref<kx::sync::HostThread>::share(t.get()).detach()));
  if (!handle) {
    t->resume();  // it runs to its end unobserved
    set_last_error(err::kNoSystemResources);
    return;
  }
  bridge_thread_notify(t.get(), 1);
  xbox_log(kLogInfo, "XAPI", "CreateThread: thread %u at 0x%08X (parameter 0x%08X, stack top 0x%08X)%s", tid, start,
           param, top, (flags & kCreateSuspended) ? ", suspended" : "");
  if (id_out) st<u32>(id_out, tid);
  if (!(flags & kCreateSuspended)) t->resume();
  f.ret(handle);
}

// GetCurrentThreadId (): the identifier in the calling thread's thread object.
GX_FN(00011E3F, 0) {
  va tib = regs().fs_base;
  va obj = tib ? ld<u32>(tib + 0x28) : 0;
  if (obj >= 0x1000 && obj < 0x03FFF000) {
    f.ret(ld<u32>(obj + kThreadObjId));
    return;
  }
  kx::sync::HostThread* me = ke_current_thread();
  f.ret(me ? me->id() : 0);
}

// CreateEvent (security, manual reset, initial state, name): the handle, or 0.
GX_FN(00015784, 16) {
  va attrs = named(f, f.arg(3));
  va h = f.local(4);
  st<u32>(h, 0);
  u32 type = f.arg(1) ? 0u : 1u;  // notification (manual) or synchronization event
  f.ret(created(kcall(bridge_NtCreateEvent, {h, attrs, type, f.arg(2) ? 1u : 0u}), h));
}

// SetEvent (handle): TRUE or FALSE.
GX_FN(000157E5, 4) { f.ret(ok(kcall(bridge_NtSetEvent, {f.arg(0), 0u})) ? 1 : 0); }

// CreateSemaphore (security, initial count, maximum count, name): the handle, or 0.
GX_FN(00015823, 16) {
  va attrs = named(f, f.arg(3));
  va h = f.local(4);
  st<u32>(h, 0);
  f.ret(created(kcall(bridge_NtCreateSemaphore, {h, attrs, f.arg(1), f.arg(2)}), h));
}

// ReleaseSemaphore (handle, count, previous count*): TRUE, or FALSE (298 past the maximum).
GX_FN(0001587E, 12) { f.ret(ok(kcall(bridge_NtReleaseSemaphore, {f.arg(0), f.arg(1), f.arg(2)})) ? 1 : 0); }

// SleepEx (milliseconds, alertable): 0, or 0xC0 when queued calls ran.
GX_FN(00015960, 8) { f.ret(sleep_ex(f, f.arg(0), f.arg(1) != 0)); }

// WaitForSingleObject (handle, milliseconds): 0 signalled, 0x80 abandoned, 0x102 timed out, or
// 0xFFFFFFFF with the last error.
GX_FN(000159B2, 8) {
  u32 handle = f.arg(0), ms = f.arg(1);
  if (!ob_ref_waitable(handle)) {
    set_last_error(err::kInvalidHandle);
    f.ret(0xFFFFFFFFu);
    return;
  }
  va timeout = 0;
  if (ms != kInfinite) {
    timeout = f.local(8);
    st<i64>(timeout, -i64(ms) * 10000);
  }
  u32 status = kcall(bridge_NtWaitForSingleObjectEx, {handle, 1u, 0u, timeout});
  if (!ok(status)) {
    f.ret(0xFFFFFFFFu);
    return;
  }
  f.ret(status);
}

// Sleep (milliseconds).
GX_FN(000159C4, 4) { sleep_ex(f, f.arg(0), false); }

// GetTickCount (): milliseconds on the console's interrupt clock.
GX_FN(00195190, 0) { f.ret(static_cast<u32>(xbox_TickCountMs())); }
