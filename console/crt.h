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

// The exit table of the console runtime library (atexit), read from guest memory: console addresses
// in registration order.
const std::vector<gx::u32>& exit_list();
// Forgets the table (the next atexit takes a new one).
void exit_list_reset();
// Runs the table, last registered first, as exit does, and empties it.
void exit_list_run();

// Sets the calling thread's seed of rand (srand).
void rand_seed(gx::u32 seed);

// Reads like the console runtime library's sscanf: `input` and `fmt` are zero-terminated console
// strings, `args` the address of the first pointer argument word. Returns the number of fields
// assigned, or -1 when the input ends before the first conversion.
gx::i32 scan(gx::va input, gx::va fmt, gx::va args);

// The performance counter and frequency as the console platform library reports them
// (QueryPerformanceCounter / QueryPerformanceFrequency). Both answer false on failure.
bool query_performance_counter(gx::u64* out);
bool query_performance_frequency(gx::u64* out);
// Test seam: when set, replaces the counter (and the frequency) reading.
extern bool (*g_qpc_hook)(gx::u64* out);
extern bool (*g_qpf_hook)(gx::u64* out);

}  // namespace crt
