// Kernel timers, deferred procedure calls, the kernel timer thread and handle-based timers.
#pragma once
#include <cstdint>

// 1 on the timer thread while it runs a queued deferred procedure call.
extern thread_local int t_in_dpc;

// Arms the timer record (console address) `delay` from the console due time (negative relative,
// positive absolute, 100 ns units), with a period in ms (0 = one-shot) and a deferred procedure
// record (0 = none). Returns 1 when the timer was armed before, else 0.
uint32_t kernel_set_timer(uint32_t timer, int64_t due_time, int32_t period, uint32_t dpc);
// 1 when an armed entry of the record was disarmed (0 before the timer thread exists).
uint32_t xbox_kernel_cancel_timer(uint32_t timer);
// Runs the deferred procedure of a DPC record on the calling thread's guest stack.
void kernel_run_dpc(uint32_t dpc, uint32_t arg1, uint32_t arg2);
// The thread routine.
void kernel_timer_thread();

// Queue operations with host values.
uint32_t xbox_KeInsertQueueDpc(uint32_t dpc, uint32_t arg1, uint32_t arg2);
uint32_t xbox_KeRemoveQueueDpc(uint32_t dpc);

// One pass of the timer thread after its sleep and vertical blank: deferred calls, due timers,
// stuck-timer warnings and the ten-second summary, at host tick `now_ms`.
void kernel_timer_pass(uint64_t now_ms);

// Test seams: with `manual` the first timer set starts no thread (tests run kernel_timer_pass
// themselves); `clock` replaces the host millisecond tick (null = the host's). The reset forgets
// all entries and queued calls.
void kernel_timer_test_mode(bool manual, uint64_t (*clock)());
void kernel_timer_reset_for_tests();
uint32_t kernel_dpc_capacity();
