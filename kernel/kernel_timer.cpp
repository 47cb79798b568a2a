// Timer records and deferred procedure calls run by the kernel timer thread; handle-based timers.
#include "kernel/kernel_timer.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <thread>

#include "host/thread.h"
#include "kernel/kernel_bridge.h"
#include "kernel/kernel_cpu.h"
#include "kernel/kernel_irql.h"
#include "kernel/kernel_log.h"
#include "kernel/kernel_ob.h"
#include "kernel/kernel_sync.h"
#include "kernel/kernel_thread.h"
#include "kernel/kernel_time.h"
#include "runtime/guest_heap.h"
#include "runtime/recomp_dispatch.h"

#ifdef _WIN32
#include <windows.h>
#endif

thread_local int t_in_dpc = 0;

namespace {

// ---- host timer table ------------------------------------------------------------------------------------

struct TimerEntry {
  uint32_t timer;
  uint32_t dpc;
  uint64_t due;
  int32_t period;
  bool armed;
  uint32_t setter;
  uint32_t sets, fired, late;
  uint32_t total_sets;
  uint64_t created, last_set, last_fired;
  bool warned;
};

constexpr uint32_t kBlock = 64, kMaxTimers = 262144;
TimerEntry* g_timer_blocks[kMaxTimers / kBlock];
uint32_t g_timer_count = 0;
std::mutex* g_timer_lock = nullptr;
std::atomic<bool> g_timer_started{false};
std::once_flag g_timer_once;
bool s_oom_reported = false;
bool s_summary_started = false;
uint64_t s_summary_time = 0;

bool s_manual = false;
uint64_t (*s_clock)() = nullptr;

uint64_t host_tick() { return s_clock ? s_clock() : xbox_TickCountMs(); }

std::mutex& timer_lock() {
  std::call_once(g_timer_once, [] { g_timer_lock = new std::mutex; });
  return *g_timer_lock;
}

TimerEntry& entry(uint32_t i) { return g_timer_blocks[i / kBlock][i % kBlock]; }

// Appends an entry under the lock; null when the table is full or a block cannot be had.
TimerEntry* append_entry() {
  if (g_timer_count >= kMaxTimers) return nullptr;
  uint32_t b = g_timer_count / kBlock;
  if (!g_timer_blocks[b]) {
    g_timer_blocks[b] = new (std::nothrow) TimerEntry[kBlock]();
    if (!g_timer_blocks[b]) return nullptr;
  }
  return &entry(g_timer_count++);
}

// ---- deferred-call ring ---------------------------------------------------------------------------------

struct DpcItem {
  uint32_t rec, a1, a2;
};
DpcItem* g_dpc_queue = nullptr;
uint32_t g_dpc_head = 0, g_dpc_tail = 0, g_dpc_cap = 0;
std::once_flag g_dpc_lock_once;
std::mutex* g_dpc_lock = nullptr;

std::mutex& dpc_lock() {
  std::call_once(g_dpc_lock_once, [] { g_dpc_lock = new std::mutex; });
  return *g_dpc_lock;
}

void start_timer_thread() {
  try {
    std::thread(kernel_timer_thread).detach();
  } catch (...) {
    fprintf(stderr, "  [KERNEL] timer thread could not be started; timers will not fire\n");
    fflush(stderr);
  }
}

}  // namespace

// ---- timer records ------------------------------------------------------------------------------------------

uint32_t kernel_set_timer(uint32_t timer, int64_t due_time, int32_t period, uint32_t dpc) {
  uint64_t delay = ke_timeout_ms_value(due_time);
  kx::Ref<kx::sync::Waitable> shadow = ke_shadow_lookup(timer);
  if (!g_timer_started.exchange(true)) {
    timer_lock();
    if (!s_manual) start_timer_thread();
  }
  std::lock_guard<std::mutex> lk(timer_lock());
  uint64_t now = host_tick();
  TimerEntry* e = nullptr;
  TimerEntry* free_entry = nullptr;
  for (uint32_t i = 0; i < g_timer_count; i++) {
    TimerEntry& t = entry(i);
    if (t.timer == timer) {
      e = &t;
      break;
    }
    if (!free_entry && !t.armed) free_entry = &t;
  }
  if (!e) {
    if (g_timer_count < kBlock || !free_entry) e = append_entry();
    if (!e) e = free_entry;
    if (!e) {
      if (!s_oom_reported) {
        s_oom_reported = true;
        fprintf(stderr, "[TIMER] %lld ms: out of memory; timer %08X set by %08X will never fire\n", (long long)now,
                timer, g_xbox_kernel_caller);
      }
      return 0;
    }
    *e = TimerEntry{};
    e->timer = timer;
    e->created = now;
    fprintf(stderr, "[TIMER] %lld ms: new timer %08X set by %08X: due in %lld ms, period %ld ms, dpc %08X%s\n",
            (long long)now, timer, g_xbox_kernel_caller, (long long)delay, (long)period, dpc,
            shadow ? "" : " (no event: KeInitializeTimerEx not seen)");
  }
  uint32_t was = e->armed ? 1 : 0;
  if (shadow && shadow->kind() == kx::HostObject::Kind::Event) static_cast<kx::sync::Event*>(shadow.get())->reset();
  gx::st<int32_t>(timer + 4, 0);
  e->sets++;
  e->total_sets++;
  e->dpc = dpc;
  e->due = now + delay;
  e->period = period;
  e->armed = true;
  e->setter = g_xbox_kernel_caller;
  e->last_set = now;
  e->warned = false;
  return was;
}

uint32_t xbox_kernel_cancel_timer(uint32_t timer) {
  if (!g_timer_started.load()) return 0;
  uint32_t was = 0;
  std::lock_guard<std::mutex> lk(timer_lock());
  for (uint32_t i = 0; i < g_timer_count; i++) {
    TimerEntry& t = entry(i);
    if (t.timer != timer) continue;
    if (t.armed) was = 1;
    t.armed = false;
    t.warned = true;
  }
  return was;
}

KERNEL_BRIDGE(KeInitializeTimerEx) {
  uint32_t timer = karg(0), type = karg(1);
  if (timer) {
    gx::fill(timer, 0, 40);
    gx::st<uint8_t>(timer + 0, uint8_t(8 + (type & 1)));
    gx::st<uint8_t>(timer + 2, 10);
    gx::st<int32_t>(timer + 4, 0);
    auto* ev = new (std::nothrow) kx::sync::Event((type & 1) == 0, false);
    if (ev) ke_shadow_insert(timer, kx::Ref<kx::sync::Waitable>::adopt(ev));
    else fprintf(stderr, "  [KERNEL] KeInitializeTimerEx: CreateEventW failed (error %u)\n", 8u);
  }
  kret(0);
}

KERNEL_BRIDGE(KeSetTimer) {
  int64_t due = int64_t(uint64_t(karg(1)) | uint64_t(karg(2)) << 32);
  kret(kernel_set_timer(karg(0), due, 0, karg(3)));
}

KERNEL_BRIDGE(KeSetTimerEx) {
  int64_t due = int64_t(uint64_t(karg(1)) | uint64_t(karg(2)) << 32);
  kret(kernel_set_timer(karg(0), due, int32_t(karg(3)), karg(4)));
}

KERNEL_BRIDGE(KeCancelTimer) {
  uint32_t timer = karg(0);
  uint32_t was = xbox_kernel_cancel_timer(timer);
  xbox_log(kLogDebug, "SYNC", "KeCancelTimer: timer=%p, was_inserted=%d", static_cast<void*>(gx::hp(timer)), int(was));
  kret(was);
}

// ---- deferred procedure calls -----------------------------------------------------------------------------

void kernel_run_dpc(uint32_t dpc, uint32_t arg1, uint32_t arg2) {
  uint32_t routine = gx::ld<uint32_t>(dpc + 12);
  if (!routine) return;
  recomp_fn fn = recomp_resolve(routine);
  if (!fn) {
    fprintf(stderr, "  [KERNEL] DPC routine 0x%08X not in dispatch\n", routine);
    fflush(stderr);
    return;
  }
  gx::st<uint32_t>(dpc + 20, arg1);
  gx::st<uint32_t>(dpc + 24, arg2);
  uint32_t esp = g_esp;
  gx::push(arg2);
  gx::push(arg1);
  gx::push(gx::ld<uint32_t>(dpc + 16));
  gx::push(dpc);
  gx::push(0);
  // A deferred procedure never runs while a guest thread holds a raised IRQL.
  xbox_RunAtInterruptLevel(fn, 2);
  g_esp = esp;
}

uint32_t xbox_KeInsertQueueDpc(uint32_t dpc, uint32_t arg1, uint32_t arg2) {
  if (!dpc) return 0;
  std::lock_guard<std::mutex> lk(dpc_lock());
  if (gx::ld<uint8_t>(dpc + 2)) return 0;
  if (g_dpc_cap == 0 || (g_dpc_tail + 1) % g_dpc_cap == g_dpc_head) {
    uint32_t cap = g_dpc_cap ? g_dpc_cap * 2 : 64;
    DpcItem* ring = new (std::nothrow) DpcItem[cap];
    if (!ring) {
      fprintf(stderr, "  [KERNEL] DPC queue full, dropping 0x%08X\n", dpc);
      fflush(stderr);
      return 0;
    }
    uint32_t n = 0;
    for (uint32_t i = g_dpc_head; g_dpc_cap && i != g_dpc_tail; i = (i + 1) % g_dpc_cap) ring[n++] = g_dpc_queue[i];
    delete[] g_dpc_queue;
    g_dpc_queue = ring;
    g_dpc_cap = cap;
    g_dpc_head = 0;
    g_dpc_tail = n;
  }
  g_dpc_queue[g_dpc_tail] = {dpc, arg1, arg2};
  g_dpc_tail = (g_dpc_tail + 1) % g_dpc_cap;
  gx::st<uint8_t>(dpc + 2, 1);
  return 1;
}

uint32_t xbox_KeRemoveQueueDpc(uint32_t dpc) {
  if (!dpc) return 0;
  std::lock_guard<std::mutex> lk(dpc_lock());
  if (!gx::ld<uint8_t>(dpc + 2)) return 0;
  for (uint32_t i = g_dpc_head; g_dpc_cap && i != g_dpc_tail; i = (i + 1) % g_dpc_cap)
    if (g_dpc_queue[i].rec == dpc) g_dpc_queue[i].rec = 0;
  gx::st<uint8_t>(dpc + 2, 0);
  return 1;
}

KERNEL_BRIDGE(KeInitializeDpc) {
  uint32_t dpc = karg(0), routine = karg(1), context = karg(2);
  if (bridge_buf_ok(dpc, 28, "KeInitializeDpc") && dpc) {
    gx::st<uint8_t>(dpc + 2, 0);
    gx::st<uint16_t>(dpc + 0, 19);
    gx::st<uint32_t>(dpc + 12, routine);
    gx::st<uint32_t>(dpc + 16, context);
  }
  kret(0);
}
KERNEL_BRIDGE(KeInsertQueueDpc) { kret(xbox_KeInsertQueueDpc(karg(0), karg(1), karg(2))); }
KERNEL_BRIDGE(KeRemoveQueueDpc) { kret(xbox_KeRemoveQueueDpc(karg(0))); }
KERNEL_BRIDGE(KeIsExecutingDpc) { kret(uint32_t(t_in_dpc)); }

// ---- the timer thread ----------------------------------------------------------------------------------------

void kernel_timer_pass(uint64_t now) {
  // Deferred calls, drained completely.
  {
    std::unique_lock<std::mutex> lk(dpc_lock());
    while (g_dpc_cap && g_dpc_head != g_dpc_tail) {
      DpcItem it = g_dpc_queue[g_dpc_head];
      g_dpc_head = (g_dpc_head + 1) % g_dpc_cap;
      if (!it.rec) continue;
      gx::st<uint8_t>(it.rec + 2, 0);
      lk.unlock();
      t_in_dpc = 1;
      kernel_run_dpc(it.rec, it.a1, it.a2);
      t_in_dpc = 0;
      lk.lock();
    }
  }
  if (!g_timer_started.load()) return;
  std::mutex& tl = timer_lock();
  // Due timers.
  for (uint32_t i = 0;; i++) {
    std::unique_lock<std::mutex> lk(tl);
    if (i >= g_timer_count) break;
    TimerEntry& e = entry(i);
    if (!e.armed || e.due > now) continue;
    uint32_t rec = e.timer;
    lk.unlock();
    kx::Ref<kx::sync::Waitable> shadow = ke_shadow_lookup(rec);
    lk.lock();
    if (e.timer != rec || !e.armed || e.due > now) continue;
    uint64_t late = now - e.due;
    if (late > e.late) e.late = uint32_t(late);
    if (e.period >= 1) e.due = now + uint64_t(e.period);
    else e.armed = false;
    e.fired++;
    e.last_fired = now;
    if (shadow) {
      if (shadow->kind() == kx::HostObject::Kind::Event) static_cast<kx::sync::Event*>(shadow.get())->set();
      gx::st<int32_t>(rec + 4, 1);
    }
    uint32_t dpc = e.dpc;
    lk.unlock();
    if (dpc) kernel_run_dpc(dpc, 0, 0);
  }
  std::lock_guard<std::mutex> lk(tl);
  // Stuck timers.
  for (uint32_t i = 0; i < g_timer_count; i++) {
    TimerEntry& e = entry(i);
    if (!e.timer || e.armed || e.warned || e.total_sets <= 19 || !e.last_fired) continue;
    uint64_t avg = (e.last_set - e.created) / (e.total_sets - 1);
    if (avg > 500 || now - e.last_fired <= 1999) continue;
    e.warned = true;
    fprintf(stderr,
            "[TIMER] %lld ms: timer %08X (set by %08X, every ~%lld ms, %u times) fired %lld ms ago and has not been set "
            "again - a thread waiting on it may be stuck\n",
            (long long)now, e.timer, e.setter, (long long)avg, e.total_sets, (long long)(now - e.last_fired));
  }
  // Summary every ten seconds.
  if (!s_summary_started) {
    s_summary_started = true;
    s_summary_time = now;
  } else if (now - s_summary_time > 9999) {
    bool header = false;
    for (uint32_t i = 0; i < g_timer_count; i++) {
      TimerEntry& e = entry(i);
      if (!e.timer || (!e.sets && !e.fired)) continue;
      if (!header) {
        header = true;
        fprintf(stderr, "[TIMER] %lld ms last %llds:\n", (long long)now, (long long)((now - s_summary_time) / 1000));
      }
      fprintf(stderr, "[TIMER]   %08X set by %08X: set %u, fired %u, latest %u ms late, period %ld ms, dpc %08X, %s\n",
              e.timer, e.setter, e.sets, e.fired, e.late, (long)e.period, e.dpc, e.armed ? "armed" : "idle");
      e.sets = e.fired = e.late = 0;
    }
    s_summary_time = now;
  }
}

void kernel_timer_thread() {
  int slot = xbox_worker_stack_alloc();
  xbox_PinToGuestCore();
  if (slot < 0) {
    fprintf(stderr, "  [KERNEL] timer thread has no worker stack; timer DPCs will not run\n");
    fflush(stderr);
    return;
  }
  g_esp = 0x7BFFF0u + uint32_t(slot) * 0x40000u;
  uint32_t tib = xbox_AllocThreadTib();
  if (!tib) {
    fprintf(stderr, "  [KERNEL] timer thread has no TIB; timer DPCs will not run\n");
    fflush(stderr);
    return;
  }
  g_fs_base = tib;
  kx::thread::raise_timer_resolution();
  for (;;) {
    kx::thread::sleep_ms(1);
    xbox_VblankStep();
    kernel_timer_pass(host_tick());
  }
}

// ---- handle-based timers --------------------------------------------------------------------------------------

namespace {

// A guest completion routine delivered to the setting thread.
struct TimerApc {
  uint32_t routine, context;
  bool one_shot;
  kx::Ref<kx::sync::HostThread> thread;
};

// A host waitable timer: signalled when due (a notification timer stays signalled, a
// synchronization timer is reset by the wait it satisfies).
class HandleTimer final : public kx::sync::Waitable {
 public:
  explicit HandleTimer(bool manual) : Waitable(Kind::Timer), manual_(manual) {}
  bool signaled_for(const kx::sync::HostThread*) const override { return state_; }
  bool consume(kx::sync::HostThread*) override {
    if (!manual_) state_ = false;
    return false;
  }
  // Fields below are guarded by the scheduler lock; state_ by the dispatcher lock.
  bool state_ = false;
  bool manual_;
  bool armed = false;
  std::chrono::steady_clock::time_point due;
  uint32_t period_ms = 0;
  std::shared_ptr<TimerApc> apc;
  uint64_t generation = 0;
};

// The scheduler thread is detached and outlives static destruction: its lock and condition are
// never destroyed (destroying a condition a thread still waits on blocks the process exit).
std::mutex& s_sched_lock = *new std::mutex;
std::condition_variable& s_sched_cv = *new std::condition_variable;
std::vector<kx::Ref<HandleTimer>>* s_sched = nullptr;
bool s_sched_started = false;

bool timer_state(HandleTimer* t) {
  std::lock_guard<std::mutex> lk(kx::sync::dispatcher_lock());
  return t->state_;
}

}  // namespace

void bridge_timer_apc_host(TimerApc* rec, uint32_t low, uint32_t high) {
  bridge_call_user_apc(rec->routine, rec->context, low, high);
}

namespace {

void fire(HandleTimer* t) {
  {
    std::lock_guard<std::mutex> lk(kx::sync::dispatcher_lock());
    t->state_ = true;
    t->wake_locked();
  }
  if (std::shared_ptr<TimerApc> apc = t->apc) {
    uint64_t now = 0;
    xbox_KeQuerySystemTime(&now);
    uint32_t lo = uint32_t(now), hi = uint32_t(now >> 32);
    ke_queue_apc(apc->thread.get(), [apc, lo, hi] { bridge_timer_apc_host(apc.get(), lo, hi); });
  }
}

void scheduler_thread() {
  std::unique_lock<std::mutex> lk(s_sched_lock);
  for (;;) {
    auto now = std::chrono::steady_clock::now();
    auto next = now + std::chrono::hours(1);
    for (size_t i = 0; i < s_sched->size();) {
      HandleTimer* t = (*s_sched)[i].get();
      if (!t->armed) {
        s_sched->erase(s_sched->begin() + long(i));
        continue;
      }
      if (t->due <= now) {
        if (t->period_ms) {
          t->due += std::chrono::milliseconds(t->period_ms);
        } else {
          t->armed = false;
        }
        fire(t);
        if (!t->armed) {
          if (t->apc && t->apc->one_shot) t->apc.reset();
          s_sched->erase(s_sched->begin() + long(i));
          continue;
        }
      }
      next = std::min(next, t->due);
      i++;
    }
    s_sched_cv.wait_until(lk, next);
  }
}

kx::Ref<HandleTimer> handle_timer(uint32_t handle) {
  kx::Ref<kx::HostObject> o = ob_ref_handle(handle);
  if (!o || o->kind() != kx::HostObject::Kind::Timer) return nullptr;
  return kx::Ref<HandleTimer>::share(static_cast<HandleTimer*>(o.get()));
}

}  // namespace

KERNEL_BRIDGE(NtCreateTimer) {
  uint32_t out = karg(0), type = karg(2);
  if (type >= 2) return kret(kst::kInvalidParameter);
  char name[256];
  if (bridge_object_name(karg(1), name)) {
    // Named timers are shared inside this process, as named events are.
    kx::Ref<kx::HostObject> o;
    uint32_t status = ob_named_object(name, kx::HostObject::Kind::Timer,
                                      [&] { return kx::Ref<kx::HostObject>(kx::make_ref<HandleTimer>(type == 0)); }, &o);
    if (!o) return kret(status);
    uint32_t stored = bridge_write_handle(out, ob_host(o.detach()));
    return kret(stored != kst::kSuccess ? stored : status);
  }
  auto* t = new (std::nothrow) HandleTimer(type == 0);
  if (!t) {
    fprintf(stderr, "  [KERNEL] NtCreateTimer: CreateWaitableTimerW failed (error %u)\n", 8u);
    return kret(kst::kInsufficientResources);
  }
  kret(bridge_write_handle(out, ob_host(t)));
}

KERNEL_BRIDGE(NtSetTimerEx) {
  uint32_t handle = karg(0), due_va = karg(1), routine = karg(2), context = karg(4), resume = karg(5),
           previous = karg(7);
  int32_t period = int32_t(karg(6));
  if (period < 0) return kret(kst::kInvalidParameter);
  kx::Ref<HandleTimer> t = handle_timer(handle);
  if (!t) return kret(kst::kInvalidHandle);
  bool prev_state = previous ? timer_state(t.get()) : false;
  std::shared_ptr<TimerApc> apc;
  if (routine) {
    apc = std::shared_ptr<TimerApc>(new (std::nothrow) TimerApc{routine, context, period == 0,
                                                                kx::Ref<kx::sync::HostThread>::share(ke_current_thread())});
    if (!apc) return kret(kst::kInsufficientResources);
  }
  uint64_t delay = due_va ? ke_timeout_ms_value(gx::ld<int64_t>(due_va)) : 0;
  // A due time past a century is never reached in a run; it is kept there so the host clock's
  // arithmetic does not overflow.
  constexpr uint64_t kCenturyMs = 100ull * 36525 * 24 * 3600 * 1000;
  if (delay > kCenturyMs) delay = kCenturyMs;
  {
    std::lock_guard<std::mutex> lk(s_sched_lock);
    if (!s_sched) s_sched = new std::vector<kx::Ref<HandleTimer>>;
    {
      std::lock_guard<std::mutex> dl(kx::sync::dispatcher_lock());
      t->state_ = false;
    }
    t->due = std::chrono::steady_clock::now() + std::chrono::milliseconds(delay);
    t->period_ms = uint32_t(period);
    t->apc = apc;
    bool listed = t->armed;
    t->armed = true;
    if (!listed) s_sched->push_back(t);
    if (!s_sched_started) {
      try {
        std::thread(scheduler_thread).detach();
        s_sched_started = true;
      } catch (...) {
        t->armed = false;
        t->apc.reset();
        return kret(kst::kUnsuccessful);
      }
    }
  }
  s_sched_cv.notify_all();
  if (previous) gx::st<uint8_t>(previous, prev_state ? 1 : 0);
  kret((resume & 0xFF) ? kst::kTimerResumeIgnored : kst::kSuccess);
}

KERNEL_BRIDGE(NtCancelTimer) {
  uint32_t current = karg(1);
  kx::Ref<HandleTimer> t = handle_timer(karg(0));
  if (!t) return kret(kst::kInvalidHandle);
  {
    std::lock_guard<std::mutex> lk(s_sched_lock);
    t->armed = false;
    t->apc.reset();
  }
  s_sched_cv.notify_all();
  if (current) gx::st<uint8_t>(current, timer_state(t.get()) ? 1 : 0);
  kret(kst::kSuccess);
}

KERNEL_BRIDGE(NtQueryTimer) {
  uint32_t info = karg(2);
  kx::Ref<HandleTimer> t = handle_timer(karg(0));
  if (!t) return kret(kst::kInvalidHandle);
  int64_t remaining = 0;
  {
    std::lock_guard<std::mutex> lk(s_sched_lock);
    if (t->armed) {
      auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(t->due - std::chrono::steady_clock::now());
      remaining = std::max<int64_t>(0, left.count() / 100);
    }
  }
  if (info) {
    gx::st<uint32_t>(info, uint32_t(remaining));
    gx::st<uint32_t>(info + 4, uint32_t(uint64_t(remaining) >> 32));
    gx::st<uint8_t>(info + 8, timer_state(t.get()) ? 1 : 0);
  }
  kret(kst::kSuccess);
}

// ---- test seams -------------------------------------------------------------------------------------------------

void kernel_timer_test_mode(bool manual, uint64_t (*clock)()) {
  s_manual = manual;
  s_clock = clock;
}

void kernel_timer_reset_for_tests() {
  {
    std::lock_guard<std::mutex> lk(timer_lock());
    for (uint32_t i = 0; i < g_timer_count; i++) entry(i) = TimerEntry{};
    g_timer_count = 0;
    s_oom_reported = false;
    s_summary_started = false;
  }
  std::lock_guard<std::mutex> lk(dpc_lock());
  g_dpc_head = g_dpc_tail = 0;
  delete[] g_dpc_queue;
  g_dpc_queue = nullptr;
  g_dpc_cap = 0;
}

uint32_t kernel_dpc_capacity() {
  std::lock_guard<std::mutex> lk(dpc_lock());
  return g_dpc_cap;
}
