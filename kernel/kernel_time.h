// Console clocks derived from the host's high-resolution counter.
#pragma once
#include <cstdint>

// Interrupt time in 100 ns units (starts near host uptime, never goes backwards).
uint64_t xbox_ClockTime100ns();
// Interrupt time in milliseconds.
uint64_t xbox_TickCountMs();
uint64_t xbox_KeQueryInterruptTime();
// Console system time (100 ns units since 1601, host UTC plus the bias); nothing for null.
void xbox_KeQuerySystemTime(uint64_t* out);
// Host performance counter and its frequency.
uint64_t xbox_KeQueryPerformanceCounter();
uint64_t xbox_KeQueryPerformanceFrequency();
void xbox_KeStallExecutionProcessor(uint32_t microseconds);
// Sets the system time (bias) and saves the console settings; previous time to *old when given.
uint32_t xbox_NtSetSystemTime(const int64_t* new_time, uint64_t* old_time);
int64_t xbox_time_bias();
void xbox_time_bias_set(int64_t value);
// Processor time-stamp counter at 733,333,333 counts per second from the first call.
uint64_t xbox_ReadTimeStampCounter();
// e counts at frequency f converted to rate r without overflow.
uint64_t xbox_counts_to_rate(uint64_t e, uint64_t f, uint64_t r);
