// Host-side entry points of the console runtime-library routines written in this folder, for the
// code and tests that need them outside a guest call.
#pragma once
#include <cstdint>
#include <vector>

#include "guest/gx.h"

namespace crt {

// Formats like the console runtime library's printf family: `fmt` and the argument words are in
// console memory (args = address of the first argument word). Writes at most `cap` bytes including
// the terminating zero into `out` (cap 0 = unbounded) and returns the length of the full result.
gx::u32 format(gx::va out, gx::u32 cap, gx::va fmt, gx::va args);

// The exit list of the console runtime library (atexit): console addresses in registration order.
const std::vector<gx::u32>& exit_list();
void exit_list_reset();
// Runs and empties the list, last registered first.
void exit_list_run();

// The performance counter and frequency as the console platform library reports them
// (QueryPerformanceCounter / QueryPerformanceFrequency). Both answer false on failure.
bool query_performance_counter(gx::u64* out);
bool query_performance_frequency(gx::u64* out);
// Test seam: when set, replaces the counter (and the frequency) reading.
extern bool (*g_qpc_hook)(gx::u64* out);
extern bool (*g_qpf_hook)(gx::u64* out);

}  // namespace crt
