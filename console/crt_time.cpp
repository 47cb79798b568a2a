// The performance counter as the console platform library reports it: the processor's time-stamp
// counter at 733,333,333 Hz.
#include <chrono>

#include "console/crt.h"

namespace crt {
bool (*g_qpc_hook)(gx::u64* out) = nullptr;
bool (*g_qpf_hook)(gx::u64* out) = nullptr;

namespace {
constexpr gx::u64 kFrequency = 733333333;
}

bool query_performance_frequency(gx::u64* out) {
  if (g_qpf_hook) return g_qpf_hook(out);
  *out = kFrequency;
  return true;
}

bool query_performance_counter(gx::u64* out) {
  if (g_qpc_hook) return g_qpc_hook(out);
  using clock = std::chrono::steady_clock;
  static const clock::time_point start = clock::now();
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(clock::now() - start).count();
  // ticks = ns * 733333333 / 1e9 without overflow for centuries of uptime
  unsigned __int128 t = static_cast<unsigned __int128>(static_cast<gx::u64>(ns)) * kFrequency;
  *out = static_cast<gx::u64>(t / 1000000000u);
  return true;
}
}  // namespace crt
