// The platform library's timed callbacks (timeSetEvent / timeKillEvent): one-shot and periodic
// calls of a guest routine after a number of milliseconds, run on the service's own thread with its
// own guest stack.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <vector>

#include "console/platform/platform.h"
#include "kernel/kernel_bridge.h"
#include "kernel/kernel_cpu.h"
#include "kernel/kernel_thread.h"
#include "kernel/kernel_time.h"
#include "runtime/guest_heap.h"

using namespace gx;
using namespace platform;

extern "C" void bridge_NtSetEvent();

namespace {
constexpr u32 kPeriodic = 0x1, kCallbackEventSet = 0x10, kCallbackEventPulse = 0x20;
constexpr u32 kInvalidParam = 11;  // MMSYSERR_INVALPARAM

struct Entry {
  u32 id = 0;
  u64 due = 0;
  u32 period = 0;
  u32 callback = 0;
  u32 user = 0;
  u32 flags = 0;
};

// Allocated once and never destroyed: the service thread waits on them until the process ends.
std::mutex& lock() {
  static std::mutex* m = new std::mutex;
  return *m;
}
std::condition_variable& wake() {
  static std::condition_variable* c = new std::condition_variable;
  return *c;
}
std::vector<Entry>& entries() {
  static std::vector<Entry>* e = new std::vector<Entry>;
  return *e;
}
u32 g_next_id = 1;
bool g_started = false;

void run(const Entry& e) {
  if (e.flags & (kCallbackEventSet | kCallbackEventPulse)) {
    kcall(bridge_NtSetEvent, {e.callback, 0u});
    return;
  }
  recomp_fn fn = recomp_resolve(e.callback);
  if (!fn) {
    recomp_icall_fail_log(e.callback);
    return;
  }
  GuestRegisterFile& r = regs();
  u32 esp = r.esp;
  // (timer id, message, user word, two reserved words), stdcall.
  for (u32 w : {0u, 0u, e.user, 0u, e.id}) push(w);
  push(0u);
  guest_cpu_join();
  fn();
  guest_cpu_part();
  r.esp = esp;
}

void service() {
  int slot = xbox_worker_stack_alloc();
  if (slot < 0) {
    fprintf(stderr, "  [XAPI] timed callbacks have no worker stack; none will run\n");
    return;
  }
  regs().esp = 0x7BFFF0u + u32(slot) * 0x40000u;
  regs().fs_base = xbox_AllocThreadTib();
  std::unique_lock<std::mutex> lk(lock());
  for (;;) {
    std::vector<Entry>& list = entries();
    if (list.empty()) {
      wake().wait(lk);
      continue;
    }
    size_t next = 0;
    for (size_t i = 1; i < list.size(); i++)
      if (list[i].due < list[next].due) next = i;
    u64 now = xbox_TickCountMs();
    if (list[next].due > now) {
      wake().wait_for(lk, std::chrono::milliseconds(list[next].due - now));
      continue;
    }
    Entry e = list[next];
    if (e.flags & kPeriodic) list[next].due = now + (e.period ? e.period : 1);
    else list.erase(list.begin() + static_cast<long>(next));
    lk.unlock();
    run(e);
    lk.lock();
  }
}
}  // namespace

namespace platform {
void timed_callbacks_reset_for_tests() {
  std::lock_guard<std::mutex> lk(lock());
  entries().clear();
}
}  // namespace platform

// The timed callback (milliseconds, resolution, callback, user word, flags): the timer's id, or 0.
// Flag bit 0 makes it periodic; the callback is called (id, 0, user word, 0, 0), stdcall.
GX_FN(00247768, 20) {
  u32 ms = f.arg(0), callback = f.arg(2), flags = f.arg(4);
  if (!callback) {
    f.ret(0);
    return;
  }
  std::lock_guard<std::mutex> lk(lock());
  if (!g_started) {
    kx::Ref<kx::sync::HostThread> t = kx::sync::HostThread::create([] { service(); return 0u; }, 0, false);
    if (!t) {
      f.ret(0);
      return;
    }
    g_started = true;
  }
  Entry e;
  e.id = g_next_id++;
  if (!g_next_id) g_next_id = 1;
  e.due = xbox_TickCountMs() + ms;
  e.period = ms;
  e.callback = callback;
  e.user = f.arg(3);
  e.flags = flags;
  entries().push_back(e);
  wake().notify_all();
  f.ret(e.id);
}

// The cancel (timer id): 0, or 11 for an id that is not pending.
GX_FN(0024788C, 4) {
  std::lock_guard<std::mutex> lk(lock());
  std::vector<Entry>& list = entries();
  for (size_t i = 0; i < list.size(); i++) {
    if (list[i].id == f.arg(0)) {
      list.erase(list.begin() + static_cast<long>(i));
      wake().notify_all();
      f.ret(0);
      return;
    }
  }
  f.ret(kInvalidParam);
}
