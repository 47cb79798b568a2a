#include "kernel/kernel_cpu.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <atomic>
#include <mutex>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include <pthread.h>
#include <sched.h>
#include <time.h>
#endif

#include "kernel/kernel_thunks.h"
#include "kernel/kernel_time.h"

thread_local bool t_guest_thread = false;
thread_local bool t_guest_held = false;
thread_local int t_critical = -1;
thread_local uint64_t t_since = 0;

namespace {
// First-use decisions, taken once under s_decide by whichever guest thread gets there first.
std::mutex s_decide;
std::atomic<int64_t> s_guest_mask{-1};  // -1 = not decided
std::atomic<int> s_shared{-1};
std::atomic<int> g_guest_cpu_on{-1};
std::recursive_mutex* g_guest_cpu = nullptr;

uint64_t s_poll_count = 0;
uint64_t s_poll_window = 0;

unsigned logical_processors() {
  unsigned n = std::thread::hardware_concurrency();
  return n ? n : 1;
}

void host_yield() {
#ifdef _WIN32
  SwitchToThread();
#else
  sched_yield();
#endif
}

// True when the calling thread runs above the above-normal host priority.
bool thread_is_critical() {
#ifdef _WIN32
  int p = GetThreadPriority(GetCurrentThread());
  return p == THREAD_PRIORITY_HIGHEST || p == THREAD_PRIORITY_TIME_CRITICAL;
#else
  int policy = 0;
  sched_param sp{};
  if (pthread_getschedparam(pthread_self(), &policy, &sp) != 0) return false;
  return policy == SCHED_FIFO || policy == SCHED_RR;
#endif
}
}  // namespace

uint64_t xbox_GuestCoreMask() {
  if (s_guest_mask >= 0) return uint64_t(s_guest_mask.load());
  std::lock_guard<std::mutex> lk(s_decide);
  if (s_guest_mask >= 0) return uint64_t(s_guest_mask.load());
  const char* v = getenv("RECOMP_GUEST_CORES");
  uint64_t mask;
  if (v && strcmp(v, "all") == 0) {
    mask = 0;
  } else if (v && *v) {
    mask = strtoull(v, nullptr, 16);
  } else {
    mask = logical_processors() < 3 ? 0x1 : 0x4;
  }
  s_guest_mask = int64_t(mask);
  if (mask)
    printf("  [KERNEL] guest threads share logical CPUs 0x%llX (RECOMP_GUEST_CORES=all: off)\n",
           (unsigned long long)mask);
  return mask;
}

void xbox_PinToGuestCore() {
  uint64_t mask = xbox_GuestCoreMask();
  if (!mask) return;
#ifdef _WIN32
  if (!SetThreadAffinityMask(GetCurrentThread(), DWORD_PTR(mask)))
    printf("  [KERNEL] guest CPU pin failed (error %lu)\n", (unsigned long)GetLastError());
#else
  cpu_set_t set;
  CPU_ZERO(&set);
  for (unsigned i = 0; i < 64 && i < CPU_SETSIZE; i++)
    if (mask & (1ull << i)) CPU_SET(i, &set);
  int rc = pthread_setaffinity_np(pthread_self(), sizeof set, &set);
  if (rc != 0) printf("  [KERNEL] guest CPU pin failed (error %lu)\n", (unsigned long)rc);
#endif
}

int xbox_GuestCoreShared() {
  if (s_shared < 0) {
    std::lock_guard<std::mutex> lk(s_decide);
    const char* cores = getenv("RECOMP_GUEST_CORES");
    const char* boost = getenv("RECOMP_GUEST_BOOST");
    s_shared = ((cores && strcmp(cores, "all") == 0) || (boost && strcmp(boost, "keep") == 0)) ? 0 : 1;
  }
  return s_shared;
}

int guest_cpu_enabled() {
  if (g_guest_cpu_on < 0) {
    std::lock_guard<std::mutex> lk(s_decide);
    if (g_guest_cpu_on >= 0) return g_guest_cpu_on;
    if (!g_guest_cpu) g_guest_cpu = new std::recursive_mutex;
    const char* v = getenv("RECOMP_GUEST_LOCK");
    g_guest_cpu_on = (v && v[0] == '1') ? 1 : 0;
    if (g_guest_cpu_on) printf("  [KERNEL] guest CPU lock on: one guest thread runs at a time\n");
  }
  return g_guest_cpu_on;
}

void guest_cpu_join() {
  xbox_PinToGuestCore();
  t_guest_thread = true;
  if (guest_cpu_enabled() && !t_guest_held) {
    g_guest_cpu->lock();
    t_guest_held = true;
  }
}

void guest_cpu_part() {
  if (t_guest_held) {
    t_guest_held = false;
    g_guest_cpu->unlock();
  }
  t_guest_thread = false;
}

void guest_cpu_release_for_call() {
  if (t_guest_held) {
    t_guest_held = false;
    g_guest_cpu->unlock();
  }
}

void guest_cpu_retake_after_call() {
  if (t_guest_thread && guest_cpu_enabled() && !t_guest_held) {
    g_guest_cpu->lock();
    t_guest_held = true;
  }
}

void guest_cpu_kernel_yield() {
  if (!xbox_GuestCoreShared()) return;
  uint64_t now = xbox_KeQueryPerformanceCounter();
  if (t_since == 0) t_since = now;
  if (now - t_since >= xbox_KeQueryPerformanceFrequency() / 500) {
    if (t_critical < 0 || (now & 0xF) == 0) t_critical = thread_is_critical() ? 1 : 0;
    if (!t_critical) host_yield();
    t_since = xbox_KeQueryPerformanceCounter();
  }
}

void xbox_GuestPollYield() {
  if (!g_xbox_guest_main || !xbox_GuestCoreShared()) return;
  uint64_t now = xbox_TickCountMs();
  if (now - s_poll_window > 16) {
    s_poll_window = now;
    s_poll_count = 1;
    return;
  }
  s_poll_count++;
  if (s_poll_count > 1000 && s_poll_count % 64 == 0) host_yield();
}

void guest_cpu_reset_for_tests() {
  s_guest_mask = -1;
  s_shared = -1;
  g_guest_cpu_on = -1;
  s_poll_count = 0;
  s_poll_window = 0;
}
