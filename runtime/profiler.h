// Sampling profilers of the host threads and the stack dump of all threads.
//
// Output files are written in the working folder: profile.txt (all-thread sampler, every 10 s),
// profile_rips.txt (timed instruction-pointer sampler) and stacks.txt (F11 stack dumps).
#pragma once
#include <cstdint>
#include <cstdio>

// Called once at start-up: starts the stack-dump thread (F11) and, when RECOMP_PROFILE is set, not
// empty and does not begin with "0", the all-thread sampler.
void recomp_profiler_start();
// Appends a stack dump of all other threads, the held guest locks and the game's I/O worker queues.
void kestr_StackDumpTo(const char* path);
// The timed instruction-pointer sampler; `arg` is "delay,length" in seconds (both 10 when absent).
void prof_thread(const char* arg);

// Sampling of one other thread of this process (0 when it could not be read).
uint64_t recomp_sample_ip(unsigned long tid);
// Up to `max` return addresses of another thread, innermost first; the count written.
int recomp_sample_stack(unsigned long tid, uint64_t* frames, int max);

// The all-thread sampler's table written now as profile.txt (also done every 10 s by the sampler).
void recomp_profiler_write_profile();
// Test seams: stops the all-thread sampler and the stack-dump thread started by recomp_profiler_start.
void recomp_profiler_stop_for_tests();
// Milliseconds from a counter value at a frequency, without overflow for any uptime.
uint64_t recomp_counter_ms(uint64_t counter, uint64_t frequency);
