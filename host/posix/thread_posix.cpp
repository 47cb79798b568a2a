// Threads on POSIX. Suspension of a running thread: a signal whose handler holds the thread until it
// is resumed; inside a no-suspend stretch the handler only notes the request and the thread stops
// itself when the stretch ends.
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "host/thread.h"
#include "host/thread_suspend.h"

namespace kx::thread {

struct Native {
  pthread_t handle{};
  std::atomic<uint32_t> tid{0};
  std::atomic<int> want_suspend{0};
  std::atomic<int> no_suspend{0};
  std::atomic<int> priority{0};
  void (*body)(void*) = nullptr;
  void* arg = nullptr;
};

namespace {

thread_local Native* t_self = nullptr;

// The calling thread's at_exit calls, run by the thread_local's destructor (here the storage lives
// until every such destructor has run).
struct ExitCalls {
  struct Call {
    void (*fn)(void*);
    void* arg;
  };
  std::vector<Call> calls;
  ~ExitCalls() {
    while (!calls.empty()) {
      Call c = calls.back();
      calls.pop_back();
      c.fn(c.arg);
    }
  }
};
thread_local ExitCalls t_exit_calls;

int suspend_signal() { return SIGRTMIN + 5; }

void hold_while_suspended(Native* n) {
  int saved = errno;
  while (n->want_suspend.load(std::memory_order_acquire)) {
    timespec ts{0, 200000};
    nanosleep(&ts, nullptr);
  }
  errno = saved;
}

void on_suspend_signal(int) {
  Native* n = t_self;
  if (!n) return;
  if (n->no_suspend.load(std::memory_order_acquire) > 0) return;  // no_suspend_end stops it
  hold_while_suspended(n);
}

void install_handler() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction sa {};
    sa.sa_handler = on_suspend_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(suspend_signal(), &sa, nullptr);
  });
}

struct StartGate {
  Native* n;
  std::mutex m;
  std::condition_variable cv;
  bool ready = false;
};

void* entry(void* p) {
  auto* gate = static_cast<StartGate*>(p);
  Native* n = gate->n;
  t_self = n;
  n->tid.store(static_cast<uint32_t>(syscall(SYS_gettid)));
  {
    std::lock_guard<std::mutex> lk(gate->m);
    gate->ready = true;
    gate->cv.notify_all();
  }
  n->body(n->arg);
  t_self = nullptr;
  return nullptr;
}

}  // namespace

Native* start(void (*body)(void*), void* arg, uint32_t stack_bytes) {
  install_handler();
  auto* n = new Native;
  n->body = body;
  n->arg = arg;
  StartGate gate{n};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  if (stack_bytes) pthread_attr_setstacksize(&attr, stack_bytes < 65536 ? 65536 : stack_bytes);
  int rc = pthread_create(&n->handle, &attr, entry, &gate);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    delete n;
    return nullptr;
  }
  std::unique_lock<std::mutex> lk(gate.m);
  gate.cv.wait(lk, [&] { return gate.ready; });
  return n;
}

Native* adopt_current() {
  install_handler();
  if (t_self) return t_self;  // never for adopted threads in practice
  auto* n = new Native;
  n->handle = pthread_self();
  n->tid.store(static_cast<uint32_t>(syscall(SYS_gettid)));
  t_self = n;
  return n;
}

void release(Native* n) {
  if (!n) return;
  if (t_self == n) t_self = nullptr;
  delete n;
}

void at_exit(void (*fn)(void*), void* arg) {
  t_exit_calls.calls.push_back({fn, arg});
}

uint32_t current_id() { return static_cast<uint32_t>(syscall(SYS_gettid)); }
uint32_t id(const Native* n) { return n ? n->tid.load() : 0; }

bool suspend(Native* n) {
  if (!n) return false;
  if (suspension::request(n, t_self, hold_while_suspended)) return true;
  if (pthread_kill(n->handle, suspend_signal()) != 0) {
    n->want_suspend.store(0);
    return false;
  }
  return true;
}

bool resume(Native* n) {
  if (!n) return false;
  n->want_suspend.store(0, std::memory_order_release);
  return true;
}

void no_suspend_begin() { suspension::stretch_begin(t_self); }
void no_suspend_end() { suspension::stretch_end(t_self, hold_while_suspended); }

bool set_priority(Native* n, int level) {
  // Unprivileged processes cannot raise a thread's priority here; the level is kept so that the
  // layer above reports what the guest asked for.
  if (!n) return false;
  n->priority.store(level);
  return true;
}

bool set_affinity(Native* n, uint64_t mask) {
  if (!n || mask == 0) return false;
  cpu_set_t set;
  CPU_ZERO(&set);
  for (int i = 0; i < 64 && i < CPU_SETSIZE; i++)
    if (mask & (1ull << i)) CPU_SET(i, &set);
  return pthread_setaffinity_np(n->handle, sizeof(set), &set) == 0;
}

bool yield() {
  sched_yield();
  return true;
}

void sleep_ms(uint32_t ms) {
  timespec ts{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

void raise_timer_resolution() {}

uint64_t counter() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return uint64_t(ts.tv_sec) * 1000000000ull + uint64_t(ts.tv_nsec);
}

uint64_t counter_frequency() { return 1000000000ull; }

}  // namespace kx::thread
