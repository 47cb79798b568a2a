// Guest threads and thread objects; priorities, suspension, alerts, APCs and delays.
#include "kernel/kernel_thread.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <mutex>
#include <new>

#include "host/fault.h"
#include "host/thread.h"
#include "kernel/kernel_bridge.h"
#include "kernel/kernel_cpu.h"
#include "kernel/kernel_ob.h"
#include "kernel/kernel_sync.h"
#include "kernel/kernel_thunks.h"
#include "kernel/kernel_time.h"
#include "runtime/guest_heap.h"
#include "runtime/recomp_dispatch.h"

using gx::ld;
using kx::Ref;
using kx::sync::HostThread;

thread_local bool g_is_spawned_thread = false;
thread_local uint32_t g_thread_stack_top = 0;
uint32_t g_thread_call_count = 0;
uint32_t g_thread_mode = 0;

namespace {

// --- thread-object table (only appended; guarded so two creators cannot take one slot) ---

struct ThreadObj {
  uint32_t tid;
  uint32_t object;
  Ref<HostThread> thread;
};
constexpr uint32_t kMaxThreadObjs = 4096;
std::mutex s_thread_objs_lock;
ThreadObj* s_thread_objs = new ThreadObj[kMaxThreadObjs];
uint32_t s_thread_obj_count = 0;

std::atomic<uint32_t> s_thread_notify[8];
std::atomic<uint32_t> s_worker_slots[16];

std::mutex s_game_thread_lock;
Ref<HostThread> s_game_thread;

std::atomic<uint32_t> s_call_count{0};
std::atomic<int32_t> s_process_priority{8};

recomp_fn find_routine(uint32_t va) {
  if (g_recomp_lookup_hook)  // fakes standing at console addresses (tests)
    if (recomp_fn f = g_recomp_lookup_hook(va)) return f;
  if (recomp_fn f = recomp_lookup(va)) return f;
  return recomp_lookup_manual(va);
}

bool workers_inline() {
  const char* v = getenv("RECOMP_WORKERS");
  return v && strcmp(v, "inline") == 0;
}

// Pushes the words (last first) and a return address of 0, runs `f`, and puts g_esp back where it
// was whatever the routine popped.
void call_with(recomp_fn f, std::initializer_list<uint32_t> args) {
  GuestRegisterFile& r = regs();
  uint32_t esp = r.esp;
  for (auto it = std::rbegin(args); it != std::rend(args); ++it) gx::push(*it);
  gx::push(0u);
  f();
  r.esp = esp;
}

Ref<HostThread> thread_from_handle(uint32_t handle) {
  Ref<kx::HostObject> o = ob_ref_handle(handle);
  if (!o || o->kind() != kx::HostObject::Kind::Thread) return nullptr;
  return Ref<HostThread>::adopt(static_cast<HostThread*>(o.detach()));
}

}  // namespace

uint32_t xbox_thread_object_count() {
  std::lock_guard<std::mutex> lk(s_thread_objs_lock);
  return s_thread_obj_count;
}

void xbox_thread_reset_for_tests() {
  std::lock_guard<std::mutex> lk(s_thread_objs_lock);
  for (uint32_t i = 0; i < s_thread_obj_count; i++) s_thread_objs[i].thread = nullptr;
  s_thread_obj_count = 0;
  for (auto& s : s_thread_notify) s.store(0);
  s_call_count.store(0);
  g_thread_call_count = 0;
  g_thread_mode = 0;
  s_process_priority.store(8);
}

// --- thread objects ---

uint32_t bridge_thread_object(uint32_t token) {
  Ref<HostThread> t;
  if (token == 0xFFFFFFFEu) {
    t = Ref<HostThread>::share(kx::sync::current_thread());
  } else {
    t = thread_from_handle(token);
  }
  if (!t || t->id() == 0) return 0;
  std::lock_guard<std::mutex> lk(s_thread_objs_lock);
  for (uint32_t i = 0; i < s_thread_obj_count; i++)
    if (s_thread_objs[i].tid == t->id()) return s_thread_objs[i].object;
  if (s_thread_obj_count >= kMaxThreadObjs) return 0;
  uint32_t obj = xbox_HeapAlloc(kThreadObjSize, 16);
  if (!obj) return 0;
  gx::fill(obj, 0, kThreadObjSize);
  if (t->ended()) {
    gx::st<uint32_t>(obj + kThreadObjSignal, 1u);
    gx::st<uint32_t>(obj + kThreadObjExitStatus, t->exit_code());
  }
  s_thread_objs[s_thread_obj_count++] = {t->id(), obj, t};
  return obj;
}

Ref<HostThread> bridge_thread_of_object(uint32_t object) {
  if (!object) return nullptr;
  std::lock_guard<std::mutex> lk(s_thread_objs_lock);
  for (uint32_t i = 0; i < s_thread_obj_count; i++)
    if (s_thread_objs[i].object == object) return s_thread_objs[i].thread;
  return nullptr;
}

void bridge_thread_mark_exit(uint32_t status) {
  uint32_t tid = kx::sync::current_thread()->id();
  std::lock_guard<std::mutex> lk(s_thread_objs_lock);
  for (uint32_t i = 0; i < s_thread_obj_count; i++) {
    if (s_thread_objs[i].tid == tid) {
      gx::st<uint32_t>(s_thread_objs[i].object + kThreadObjExitStatus, status);
      gx::st<uint32_t>(s_thread_objs[i].object + kThreadObjSignal, 1u);
      return;
    }
  }
}

void bridge_thread_notify(HostThread* thread, uint32_t create) {
  uint32_t obj;
  uint32_t tid;
  if (thread) {
    uint32_t token = bridge_handle_token(ob_host(Ref<HostThread>::share(thread).detach()));
    obj = token ? bridge_thread_object(token) : 0;
    if (token)
      if (kx::HostObject* o = ob_as_host(bridge_take_handle(token))) o->release_ref();
    tid = thread->id();
  } else {
    obj = bridge_thread_object(0xFFFFFFFEu);
    tid = kx::sync::current_thread()->id();
  }
  for (auto& slot : s_thread_notify) {
    uint32_t routine = slot.load();
    if (routine) bridge_call_user_apc(routine, obj, tid, create);
  }
}

// --- creation ---

void bridge_run_thread_inline(uint32_t routine, uint32_t ctx1, uint32_t ctx2) {
  recomp_fn f = find_routine(routine);
  if (!f) return;
  GuestRegisterFile& r = regs();
  uint32_t esp = r.esp;
  gx::push(ctx2);
  gx::push(ctx1);
  gx::push(0u);
  r.seh_ebp = r.esp;  // no exception frame above the thread's routine
  f();
  r.esp = esp;
}

Ref<HostThread> bridge_spawn_thread(uint32_t routine, uint32_t ctx1, uint32_t ctx2, uint32_t stack_top,
                                    uint32_t thread_id) {
  auto body = [=]() -> uint32_t {
    g_is_spawned_thread = true;
    kx::fault::thread_init();  // the crash report runs on an alternate stack here too
    regs().esp = stack_top;
    g_thread_stack_top = stack_top;
    uint32_t tib = xbox_AllocThreadTibId(thread_id);
    if (tib) {
      regs().fs_base = tib;
    } else {
      fprintf(stderr, "  [KERNEL] worker thread has no TIB of its own; it shares the main thread's\n");
    }
    guest_cpu_join();
    bridge_run_thread_inline(routine, ctx1, ctx2);
    guest_cpu_part();
    fprintf(stderr, "  [KERNEL] worker thread returned (eax=0x%08X)\n", regs().eax);
    fflush(stderr);
    bridge_thread_mark_exit(0);
    xbox_FreeThreadStack(stack_top);
    g_thread_stack_top = 0;
    return 0;
  };
  Ref<HostThread> t = HostThread::create(body, 0, true);
  if (t) xbox_set_game_thread(t.get());
  return t;
}

Ref<HostThread> bridge_spawn_thread_fn(recomp_fn routine, uint32_t ctx1, uint32_t ctx2, uint32_t stack_top,
                                       uint32_t thread_id) {
  auto body = [=]() -> uint32_t {
    g_is_spawned_thread = true;
    kx::fault::thread_init();
    regs().esp = stack_top;
    g_thread_stack_top = stack_top;
    uint32_t tib = xbox_AllocThreadTibId(thread_id);
    if (tib) regs().fs_base = tib;
    guest_cpu_join();
    GuestRegisterFile& r = regs();
    gx::push(ctx2);
    gx::push(ctx1);
    gx::push(0u);
    r.seh_ebp = r.esp;
    routine();
    r.esp = stack_top;
    guest_cpu_part();
    uint32_t status = r.eax;
    bridge_thread_mark_exit(status);
    xbox_FreeThreadStack(stack_top);
    g_thread_stack_top = 0;
    return status;
  };
  Ref<HostThread> t = HostThread::create(body, 0, true);
  if (t) xbox_set_game_thread(t.get());
  return t;
}

KERNEL_BRIDGE(PsCreateSystemThreadEx) {
  uint32_t handle_out = karg(0), stack_size = karg(2), tid_out = karg(4), ctx1 = karg(5), ctx2 = karg(6),
           suspended = karg(7), routine = karg(9);
  uint32_t prev = s_call_count.fetch_add(1);
  g_thread_call_count = prev + 1;
  fprintf(stderr, "  [KERNEL] PsCreateSystemThreadEx #%d: routine=0x%08X ctx1=0x%08X ctx2=0x%08X\n",
          static_cast<int>(prev + 1), routine, ctx1, ctx2);
  fflush(stderr);
  bool first = g_thread_mode == 0 && prev == 0;
  uint32_t tid = first ? 256 : xbox_NextThreadId();
  if (tid_out) gx::st<uint32_t>(tid_out, tid);
  if (handle_out) gx::st<uint32_t>(handle_out, kHandleFirstThread);
  kret(kst::kSuccess);
  if (!routine) return;
  recomp_fn f = find_routine(routine);
  if (!f) {
    fprintf(stderr, "  [KERNEL] PsCreateSystemThreadEx: start routine 0x%08X not found in dispatch!\n", routine);
    return;
  }
  if (first) {
    call_with(f, {ctx1, ctx2});
    fprintf(stderr, "  [KERNEL] PsCreateSystemThreadEx: main thread returned (g_eax=0x%08X)\n", regs().eax);
    fflush(stderr);
    kret(kst::kSuccess);
    return;
  }
  if (workers_inline()) {
    fprintf(stderr, "  [KERNEL] RECOMP_WORKERS=inline: running worker 0x%08X on this thread\n", routine);
    bridge_run_thread_inline(routine, ctx1, ctx2);
    kret(kst::kSuccess);
    return;
  }
  uint32_t top = xbox_AllocThreadStackSized(stack_size);
  if (!top) {
    fprintf(stderr, "  [KERNEL] PsCreateSystemThreadEx: out of thread stacks, running worker 0x%08X inline\n", routine);
    bridge_run_thread_inline(routine, ctx1, ctx2);
    kret(kst::kSuccess);
    return;
  }
  Ref<HostThread> t = bridge_spawn_thread(routine, ctx1, ctx2, top, tid);
  fprintf(stderr, "  [KERNEL] PsCreateSystemThreadEx: spawned worker 0x%08X (ctx=0x%08X, stack top 0x%08X)\n", routine,
          ctx1, top);
  fflush(stderr);
  if (!t) {
    xbox_FreeThreadStack(top);  // a thread that was never made gives its stack back
    kret(kst::kInsufficientResources);
    return;
  }
  if (handle_out) bridge_write_handle(handle_out, ob_host(Ref<HostThread>::share(t.get()).detach()));
  bridge_thread_notify(t.get(), 1);
  if ((suspended & 0xFF) == 0) t->resume();
  kret(kst::kSuccess);
}

KERNEL_BRIDGE(PsCreateSystemThread) {
  uint32_t handle_out = karg(0), tid_out = karg(1), routine = karg(2), ctx = karg(3);
  uint32_t tid = xbox_NextThreadId();
  uint32_t prev = s_call_count.fetch_add(1);
  g_thread_call_count = prev + 1;
  if (handle_out) gx::st<uint32_t>(handle_out, kHandleSystemThread);
  kret(kst::kSuccess);
  if (!routine) return;
  recomp_fn f = find_routine(routine);
  if (!f) {
    fprintf(stderr, "  [KERNEL] PsCreateSystemThread: start routine 0x%08X not found in dispatch!\n", routine);
    return;
  }
  if (prev == 0 && g_thread_mode == 0) {
    call_with(f, {ctx, 0u});
    kret(kst::kSuccess);
    return;
  }
  if (workers_inline()) {
    bridge_run_thread_inline(routine, ctx, 0);
    kret(kst::kSuccess);
    return;
  }
  uint32_t top = xbox_AllocThreadStack();
  if (!top) {
    bridge_run_thread_inline(routine, ctx, 0);
    kret(kst::kSuccess);
    return;
  }
  Ref<HostThread> t = bridge_spawn_thread(routine, ctx, 0, top, tid);
  if (!t) {
    xbox_FreeThreadStack(top);
    kret(kst::kInsufficientResources);
    return;
  }
  if (tid_out) gx::st<uint32_t>(tid_out, tid);
  if (handle_out) bridge_write_handle(handle_out, ob_host(Ref<HostThread>::share(t.get()).detach()));
  t->resume();
  kret(kst::kSuccess);
}

KERNEL_BRIDGE(PsTerminateSystemThread) {
  uint32_t status = karg(0);
  fprintf(stderr, "  [KERNEL] PsTerminateSystemThread: status=0x%08X%s\n", status,
          g_is_spawned_thread ? " (worker)" : " (main)");
  fflush(stderr);
  kret(status);
  if (!g_is_spawned_thread) return;
  bridge_thread_notify(nullptr, 0);
  bridge_thread_mark_exit(status);
  xbox_FreeThreadStack(g_thread_stack_top);
  g_thread_stack_top = 0;
  HostThread::exit_current(status);
}

KERNEL_BRIDGE(KeGetCurrentThread) { kret(bridge_thread_object(0xFFFFFFFEu)); }

KERNEL_BRIDGE(PsSetCreateThreadNotifyRoutine) {
  uint32_t routine = karg(0);
  for (auto& slot : s_thread_notify) {
    uint32_t expected = 0;
    if (slot.compare_exchange_strong(expected, routine)) {
      kret(kst::kSuccess);
      return;
    }
  }
  kret(kst::kInsufficientResources);
}

KERNEL_BRIDGE(PsQueryStatistics) {
  uint32_t rec = karg(0);
  if (rec && ld<uint32_t>(rec) == 12) {
    gx::st<uint32_t>(rec + 4, xbox_thread_object_count());
    gx::st<uint32_t>(rec + 8, 0u);
    kret(kst::kSuccess);
    return;
  }
  kret(kst::kInvalidParameter);
}

void xbox_SetThreadMode(uint32_t mode) { g_thread_mode = mode; }

void xbox_set_game_thread(HostThread* thread) {
  std::lock_guard<std::mutex> lk(s_game_thread_lock);
  s_game_thread = Ref<HostThread>::share(thread);
}

HostThread* xbox_thread_debug_handle() {
  std::lock_guard<std::mutex> lk(s_game_thread_lock);
  return s_game_thread.get();
}

int xbox_worker_stack_alloc() {
  for (int i = 0; i < 16; i++) {
    uint32_t expected = 0;
    if (s_worker_slots[i].compare_exchange_strong(expected, 1)) return i;
  }
  return -1;
}

void xbox_worker_stack_free(int slot) {
  if (slot >= 0 && slot < 16) s_worker_slots[slot].store(0);
}

// --- priorities ---

void bridge_apply_priority(const char* name, uint32_t object, int32_t increment) {
  int level;
  if (increment >= 1 && increment <= 14)
    level = xbox_GuestCoreShared() ? 0 : std::min(increment, 2);
  else if (increment > 14)
    level = 15;
  else if (increment < -14)
    level = -15;
  else
    level = std::max(increment, -2);
  Ref<HostThread> t = bridge_thread_of_object(object);
  const char* report = "no host thread";
  unsigned long tid = 0;
  if (t) {
    tid = t->id();
    report = t->set_priority(level) ? "ok" : "FAILED";
  }
  fprintf(stderr, "[THREAD] %s obj=%08X tid=%lu increment=%ld -> win32 %d %s\n", name, object, tid,
          static_cast<long>(increment), level, report);
}

namespace {
int32_t previous_increment(uint32_t obj) {
  int8_t sat = ld<int8_t>(obj + kThreadObjSaturation);
  if (sat) return sat * 16;
  uint8_t base = ld<uint8_t>(obj + kThreadObjBasePriority);
  return base ? static_cast<int32_t>(base) - 8 : 0;
}
}  // namespace

KERNEL_BRIDGE(KeSetPriorityThread) {
  uint32_t obj = karg(0), prio = karg(1);
  if (!bridge_thread_of_object(obj)) {
    kret(8);
    return;
  }
  uint8_t cur = ld<uint8_t>(obj + kThreadObjPriority);
  gx::st<uint8_t>(obj + kThreadObjPriority, static_cast<uint8_t>(prio));
  bridge_apply_priority("KeSetPriorityThread", obj, static_cast<int32_t>(prio) - 8);
  kret(cur ? cur : 8);
}

KERNEL_BRIDGE(KeSetBasePriorityThread) {
  uint32_t obj = karg(0);
  int32_t inc = static_cast<int32_t>(karg(1));
  if (!bridge_thread_of_object(obj)) {
    kret(0);
    return;
  }
  int32_t prev = previous_increment(obj);
  int8_t sat;
  int32_t prio;
  if (inc > 15) {
    sat = 1;
    prio = 15;
  } else if (inc < -15) {
    sat = -1;
    prio = 1;
  } else {
    sat = 0;
    prio = std::clamp(inc + 8, 1, 15);
  }
  gx::st<int8_t>(obj + kThreadObjSaturation, sat);
  gx::st<uint8_t>(obj + kThreadObjBasePriority, static_cast<uint8_t>(prio));
  gx::st<uint8_t>(obj + kThreadObjPriority, static_cast<uint8_t>(prio));
  bridge_apply_priority("KeSetBasePriorityThread", obj, inc);
  kret(static_cast<uint32_t>(prev));
}

KERNEL_BRIDGE(KeQueryBasePriorityThread) {
  uint32_t obj = karg(0);
  kret(bridge_thread_of_object(obj) ? static_cast<uint32_t>(previous_increment(obj)) : 0u);
}

KERNEL_BRIDGE(KeSetDisableBoostThread) {
  uint32_t obj = karg(0), disable = karg(1);
  if (!bridge_thread_of_object(obj)) {
    kret(0);
    return;
  }
  uint8_t old = ld<uint8_t>(obj + kThreadObjDisableBoost);
  gx::st<uint8_t>(obj + kThreadObjDisableBoost, static_cast<uint8_t>(disable));
  kret(old);
}

KERNEL_BRIDGE(KeBoostPriorityThread) { kret(0); }

KERNEL_BRIDGE(KeSetPriorityProcess) {
  int32_t v = static_cast<int8_t>(karg(1) & 0xFF);
  kret(static_cast<uint32_t>(s_process_priority.exchange(v)));
}

int32_t xbox_KeSetBasePriorityThread(kx::HostObject* thread, int32_t increment) {
  if (!thread || thread->kind() != kx::HostObject::Kind::Thread) return 0;
  auto* t = static_cast<HostThread*>(thread);
  int level = increment < -14 ? -15 : increment < -2 ? -2 : increment > 2 ? 15 : increment;
  int prev = xbox_KeQueryBasePriorityThread(thread);
  t->set_priority(level);
  xbox_log(kLogDebug, "THREAD", "KeSetBasePriorityThread: thread=%p, increment=%d (win32=%d), prev=%d",
           static_cast<void*>(t), increment, level, prev);
  return prev;
}

int32_t xbox_KeQueryBasePriorityThread(kx::HostObject* thread) {
  if (!thread || thread->kind() != kx::HostObject::Kind::Thread) return 0;
  int level = static_cast<HostThread*>(thread)->priority();
  switch (level) {
    case -15: case -2: case -1: case 1: case 2: case 15: return level;
    default: return 0;
  }
}

// --- suspension ---

namespace {
uint32_t suspend_or_resume(uint32_t arg, bool suspend) {
  Ref<HostThread> t = bridge_thread_of_object(arg);
  if (!t) t = thread_from_handle(arg);
  if (!t) return 0;
  return suspend ? t->suspend() : t->resume();
}
}  // namespace

KERNEL_BRIDGE(KeSuspendThread) { kret(suspend_or_resume(karg(0), true)); }
KERNEL_BRIDGE(KeResumeThread) { kret(suspend_or_resume(karg(0), false)); }

KERNEL_BRIDGE(KeAlertResumeThread) {
  Ref<HostThread> t = bridge_thread_of_object(karg(0));
  kret(t ? t->resume() : 0u);
}

uint32_t xbox_NtSuspendThread(kx::HostObject* thread, uint32_t* previous) {
  uint32_t prev = kx::sync::kWaitFailed;
  if (thread && thread->kind() == kx::HostObject::Kind::Thread) prev = static_cast<HostThread*>(thread)->suspend();
  if (prev == kx::sync::kWaitFailed) {
    xbox_log(kLogError, "THREAD", "NtSuspendThread: SuspendThread failed (error %u)", 6u);
    return kst::kUnsuccessful;
  }
  if (previous) *previous = prev;
  xbox_log(kLogDebug, "THREAD", "NtSuspendThread: thread=%p previous_count=%u", static_cast<void*>(thread), prev);
  return kst::kSuccess;
}

uint32_t xbox_NtResumeThread(kx::HostObject* thread, uint32_t* previous) {
  uint32_t prev = kx::sync::kWaitFailed;
  if (thread && thread->kind() == kx::HostObject::Kind::Thread) prev = static_cast<HostThread*>(thread)->resume();
  if (prev == kx::sync::kWaitFailed) {
    xbox_log(kLogError, "THREAD", "NtResumeThread: ResumeThread failed (error %u)", 6u);
    return kst::kUnsuccessful;
  }
  if (previous) *previous = prev;
  xbox_log(kLogDebug, "THREAD", "NtResumeThread: thread=%p previous_count=%u", static_cast<void*>(thread), prev);
  return kst::kSuccess;
}

KERNEL_BRIDGE(NtSuspendThread) {
  Ref<kx::HostObject> o = ob_ref_handle(karg(0));
  uint32_t prev = 0, out = karg(1);
  uint32_t s = xbox_NtSuspendThread(o.get(), &prev);
  if (s == kst::kSuccess && out) gx::st<uint32_t>(out, prev);
  kret(s);
}

KERNEL_BRIDGE(NtResumeThread) {
  Ref<kx::HostObject> o = ob_ref_handle(karg(0));
  uint32_t prev = 0, out = karg(1);
  uint32_t s = xbox_NtResumeThread(o.get(), &prev);
  if (s == kst::kSuccess && out) gx::st<uint32_t>(out, prev);
  kret(s);
}

// --- alerts and APCs ---

static void xbox_alert_apc() {}

uint32_t xbox_KeAlertThread(kx::HostObject* thread) {
  if (thread && thread->kind() == kx::HostObject::Kind::Thread &&
      static_cast<HostThread*>(thread)->queue_apc(xbox_alert_apc))
    return kst::kSuccess;
  xbox_log(kLogWarn, "THREAD", "KeAlertThread: QueueUserAPC failed (error %u)", 6u);
  return kst::kUnsuccessful;
}

KERNEL_BRIDGE(KeAlertThread) {
  Ref<kx::HostObject> o = ob_ref_handle(karg(0));
  kret(xbox_KeAlertThread(o.get()));
}

KERNEL_BRIDGE(KeTestAlertThread) { kret(kx::sync::sleep(0, true) == kx::sync::kWaitIoCompletion ? 1u : 0u); }

KERNEL_BRIDGE(KeInitializeApc) {
  uint32_t apc = karg(0);
  if (apc) gx::fill(apc, 0, 24);
  kret(0);
}

KERNEL_BRIDGE(KeInsertQueueApc) { kret(1); }

void bridge_call_user_apc(uint32_t routine, uint32_t a1, uint32_t a2, uint32_t a3) {
  recomp_fn f = find_routine(routine);
  if (!f) f = recomp_lookup_kernel(routine);
  if (!f) {
    fprintf(stderr, "  [KERNEL] user APC 0x%08X not in dispatch\n", routine);
    return;
  }
  GuestRegisterFile& r = regs();
  uint32_t esp = r.esp, eax = r.eax;
  call_with(f, {a1, a2, a3});
  r.esp = esp;
  r.eax = eax;
}

struct UserApcRecord {
  uint32_t routine, context, arg1, arg2, flag;
};

static void bridge_user_apc_host(UserApcRecord* rec) {
  bridge_call_user_apc(rec->routine, rec->context, rec->arg1, rec->arg2);
  delete rec;
}

KERNEL_BRIDGE(NtQueueApcThread) {
  Ref<HostThread> t = thread_from_handle(karg(0));
  if (!t) {
    kret(kst::kInvalidHandle);
    return;
  }
  auto* rec = new (std::nothrow) UserApcRecord{karg(1), karg(2), karg(3), karg(4), 1};
  if (!rec) {
    kret(kst::kNoMemory);
    return;
  }
  if (!t->queue_apc([rec] { bridge_user_apc_host(rec); })) {
    delete rec;
    kret(kst::kUnsuccessful);
    return;
  }
  kret(kst::kSuccess);
}

KERNEL_BRIDGE(NtUserIoApcDispatcher) {
  uint32_t routine = karg(0), iosb = karg(1);
  uint32_t status = iosb ? ld<uint32_t>(iosb) : 0, info = iosb ? ld<uint32_t>(iosb + 4) : 0;
  recomp_fn f = find_routine(routine);
  if (!f) {
    fprintf(stderr, "  [KERNEL] NtUserIoApcDispatcher: completion routine 0x%08X not in dispatch\n", routine);
    fflush(stderr);
  } else {
    call_with(f, {status, info, iosb});
  }
  kret(0);
}

// --- delays ---

namespace {
thread_local uint64_t t_last_delay_end = 0;
std::mutex s_delay_lock;
struct {
  long laps = 0, over15 = 0;
  double longest_work = 0, longest_over = 0;
  uint64_t window = 0;
} s_delay;
}  // namespace

uint32_t xbox_KeDelayExecutionThread(uint32_t ms, bool alertable) {
  bool critical = kx::sync::current_thread()->priority() == 15;
  uint64_t freq = kx::thread::counter_frequency();
  uint64_t before = critical ? kx::thread::counter() : 0;
  uint32_t r = alertable ? kx::sync::sleep(ms, true) : (kx::sync::sleep(ms, false), 0u);
  if (critical) {
    uint64_t after = kx::thread::counter();
    std::lock_guard<std::mutex> lk(s_delay_lock);
    if (!s_delay.window) s_delay.window = before;
    if (t_last_delay_end) {
      double work = double(before - t_last_delay_end) * 1000.0 / double(freq);
      s_delay.longest_work = std::max(s_delay.longest_work, work);
    }
    double over = double(after - before) * 1000.0 / double(freq) - double(ms);
    s_delay.longest_over = std::max(s_delay.longest_over, over);
    s_delay.laps++;
    if (t_last_delay_end && double(after - t_last_delay_end) * 1000.0 / double(freq) > 15.0) s_delay.over15++;
    t_last_delay_end = after;
    if (after - s_delay.window > 10 * freq) {
      fprintf(stderr,
              "[THREAD] time-critical laps last 10s: %ld, over 15 ms %ld, longest work between sleeps %.1f ms, longest "
              "oversleep %.1f ms (asked %lu ms last)\n",
              s_delay.laps, s_delay.over15, s_delay.longest_work, s_delay.longest_over, static_cast<unsigned long>(ms));
      s_delay.laps = s_delay.over15 = 0;
      s_delay.longest_work = s_delay.longest_over = 0;
      s_delay.window = after;
    }
  }
  return r == kx::sync::kWaitIoCompletion ? kst::kUserApc : kst::kSuccess;
}

KERNEL_BRIDGE(KeDelayExecutionThread) {
  uint32_t alertable = karg(1) & 0xFF, interval = karg(2);
  if (!interval) {
    kret(kst::kInvalidParameter);
    return;
  }
  int64_t t = ld<int64_t>(interval);
  if (t == 0) {
    kx::thread::yield();
    kret(kst::kSuccess);
    return;
  }
  // Milliseconds in full 64 bits; a delay longer than a host wait can express has no end.
  uint64_t ms64 = ke_timeout_ms_value(t);
  if (t > 0 && ms64 == 0) {  // a due time already past
    kret(kst::kSuccess);
    return;
  }
  uint32_t ms = ke_host_wait_ms(ms64);
  kret(xbox_KeDelayExecutionThread(ms, alertable != 0));
}

uint32_t xbox_NtYieldExecution() { return kx::thread::yield() ? kst::kSuccess : 0x40000024u; }

KERNEL_BRIDGE(NtYieldExecution) { kret(xbox_NtYieldExecution()); }
KERNEL_BRIDGE(KeEnterCriticalRegion) { kret(0); }
KERNEL_BRIDGE(KeLeaveCriticalRegion) { kret(0); }
