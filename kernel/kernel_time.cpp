#include "kernel/kernel_time.h"

#include <atomic>
#include <chrono>
#include <mutex>

#ifdef _WIN32
#include <windows.h>
#else
#include <time.h>
#endif

#include "kernel/kernel_bridge.h"
#include "kernel/kernel_settings.h"

namespace {
std::once_flag s_clock_once;
uint64_t s_clock_freq = 1;
uint64_t s_clock_start = 0;
uint64_t s_clock_base_ms = 0;

std::once_flag s_time_once;
uint64_t s_time_freq_counts = 1;
uint64_t s_time_anchor_100ns = 0;
uint64_t s_time_anchor_counts = 0;

std::atomic<int64_t> s_time_bias_100ns{0};

std::once_flag s_tsc_once;
uint64_t s_tsc_freq = 1;
uint64_t s_tsc_origin = 0;

constexpr uint64_t kConsolePerfFrequency = 3375000;
constexpr uint64_t kTscRate = 733333333;
// 100 ns units between 1601-01-01 and 1970-01-01.
constexpr uint64_t kUnixEpochAs1601 = 116444736000000000ull;

uint64_t host_uptime_ms() {
#ifdef _WIN32
  return GetTickCount64();
#else
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return uint64_t(ts.tv_sec) * 1000 + uint64_t(ts.tv_nsec) / 1000000;
#endif
}

uint64_t host_utc_100ns() {
#ifdef _WIN32
  FILETIME ft;
  GetSystemTimeAsFileTime(&ft);
  return (uint64_t(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
#else
  timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  return kUnixEpochAs1601 + uint64_t(ts.tv_sec) * 10000000ull + uint64_t(ts.tv_nsec) / 100;
#endif
}

void clock_init() {
  s_clock_freq = xbox_KeQueryPerformanceFrequency();
  s_clock_start = xbox_KeQueryPerformanceCounter();
  s_clock_base_ms = host_uptime_ms();
}

void anchor_system_time() {
  uint64_t f = xbox_KeQueryPerformanceFrequency();
  s_time_freq_counts = f ? f : 1;
  s_time_anchor_100ns = host_utc_100ns();
  s_time_anchor_counts = xbox_KeQueryPerformanceCounter();
}
}  // namespace

uint64_t xbox_counts_to_rate(uint64_t e, uint64_t f, uint64_t r) {
  if (f == 0) f = 1;
  return (e / f) * r + (e % f) * r / f;
}

uint64_t xbox_KeQueryPerformanceCounter() {
#ifdef _WIN32
  LARGE_INTEGER v;
  QueryPerformanceCounter(&v);
  return uint64_t(v.QuadPart);
#else
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return uint64_t(ts.tv_sec) * 1000000000ull + uint64_t(ts.tv_nsec);
#endif
}

uint64_t xbox_KeQueryPerformanceFrequency() {
#ifdef _WIN32
  LARGE_INTEGER v;
  QueryPerformanceFrequency(&v);
  return uint64_t(v.QuadPart);
#else
  return 1000000000ull;
#endif
}

uint64_t xbox_ClockTime100ns() {
  std::call_once(s_clock_once, clock_init);
  uint64_t e = xbox_KeQueryPerformanceCounter() - s_clock_start;
  return s_clock_base_ms * 10000 + xbox_counts_to_rate(e, s_clock_freq, 10000000);
}

uint64_t xbox_TickCountMs() { return xbox_ClockTime100ns() / 10000; }

uint64_t xbox_KeQueryInterruptTime() { return xbox_ClockTime100ns(); }

void xbox_KeQuerySystemTime(uint64_t* out) {
  if (!out) return;
  std::call_once(s_time_once, anchor_system_time);
  uint64_t e = xbox_KeQueryPerformanceCounter() - s_time_anchor_counts;
  *out = s_time_anchor_100ns + uint64_t(s_time_bias_100ns.load()) +
         xbox_counts_to_rate(e, s_time_freq_counts, 10000000);
}

void xbox_KeStallExecutionProcessor(uint32_t microseconds) {
  if (microseconds == 0) return;
  uint64_t f = xbox_KeQueryPerformanceFrequency();
  uint64_t need = uint64_t(microseconds) * f / 1000000;
  uint64_t start = xbox_KeQueryPerformanceCounter();
  while (xbox_KeQueryPerformanceCounter() - start < need) {
  }
}

uint32_t xbox_NtSetSystemTime(const int64_t* new_time, uint64_t* old_time) {
  if (!new_time) return kst::kInvalidParameter;
  int64_t v = *new_time;
  if (v < 0 || (uint64_t(v) >> 32) > 0x20000000u) return kst::kInvalidParameter;
  uint64_t now = 0;
  xbox_KeQuerySystemTime(&now);
  s_time_bias_100ns.fetch_add(int64_t(uint64_t(v) - now));
  if (old_time) *old_time = now;
  xbox_state_save();
  return kst::kSuccess;
}

int64_t xbox_time_bias() { return s_time_bias_100ns.load(); }
void xbox_time_bias_set(int64_t value) { s_time_bias_100ns.store(value); }

uint64_t xbox_ReadTimeStampCounter() {
  std::call_once(s_tsc_once, [] {
    uint64_t f = xbox_KeQueryPerformanceFrequency();
    s_tsc_freq = f ? f : 1;
    s_tsc_origin = xbox_KeQueryPerformanceCounter();
  });
  return xbox_counts_to_rate(xbox_KeQueryPerformanceCounter() - s_tsc_origin, s_tsc_freq, kTscRate);
}

// ---- console exports ----

static void ret64(uint64_t v) {
  g_eax = uint32_t(v);
  g_edx = uint32_t(v >> 32);
}

KERNEL_BRIDGE(KeQuerySystemTime) {
  uint32_t out = karg(0);
  if (out) {
    uint64_t t = 0;
    xbox_KeQuerySystemTime(&t);
    gx::st<uint64_t>(out, t);
  }
  kret(0);
}

KERNEL_BRIDGE(KeQueryInterruptTime) { ret64(xbox_KeQueryInterruptTime()); }

KERNEL_BRIDGE(KeQueryPerformanceCounter) {
  // Host counts since host start, at the console's rate.
  ret64(xbox_counts_to_rate(xbox_KeQueryPerformanceCounter(), xbox_KeQueryPerformanceFrequency(),
                            kConsolePerfFrequency));
}

KERNEL_BRIDGE(KeQueryPerformanceFrequency) { ret64(kConsolePerfFrequency); }

KERNEL_BRIDGE(KeStallExecutionProcessor) {
  xbox_KeStallExecutionProcessor(karg(0));
  kret(0);
}

KERNEL_BRIDGE(NtSetSystemTime) {
  uint32_t new_va = karg(0), old_va = karg(1);
  int64_t nv = 0;
  uint64_t old = 0;
  if (new_va) nv = gx::ld<int64_t>(new_va);
  uint32_t status = xbox_NtSetSystemTime(new_va ? &nv : nullptr, old_va ? &old : nullptr);
  if (status == kst::kSuccess && old_va) gx::st<uint64_t>(old_va, old);
  kret(status);
}

KERNEL_BRIDGE(KeSystemTime) {
  uint64_t t = 0;
  xbox_KeQuerySystemTime(&t);
  gx::st<uint32_t>(0x7404F0, uint32_t(t));
  gx::st<uint32_t>(0x7404F4, uint32_t(t >> 32));
  kret(0x7404F0);
}

KERNEL_BRIDGE(KeInterruptTime) {
  uint64_t t = xbox_TickCountMs() * 10000;
  gx::st<uint32_t>(0x7404E0, uint32_t(t));
  gx::st<uint32_t>(0x7404E4, uint32_t(t >> 32));
  kret(0x7404E0);
}
