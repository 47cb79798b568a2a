// The part of threading that reaches the operating system: creating a thread, its id, suspension,
// priority and affinity. Everything else (objects, waits, APCs, suspend counts, create-suspended)
// is the portable layer of host/sync.h.
#pragma once
#include <cstdint>

namespace kx::thread {

struct Native;  // one OS thread

// Starts a thread running body(arg) (detached; `stack_bytes` 0 = default). Null on failure.
Native* start(void (*body)(void*), void* arg, uint32_t stack_bytes);
// A Native for the calling thread (for threads this layer did not start).
Native* adopt_current();
// Frees the record (the thread itself is not affected).
void release(Native* n);
// Calls fn(arg) once when the calling thread ends, whoever started it. fn may not reach the
// thread's thread_local variables through pointers taken earlier: the Windows build's thread-local
// storage is emulated on the heap and may already be freed by then (which is also why no
// thread_local object with a destructor may hold such state).
void at_exit(void (*fn)(void*), void* arg);
// OS id of the calling thread / of a thread (0 for null).
uint32_t current_id();
uint32_t id(const Native* n);

// Stops / lets go on the thread at the OS level (the caller keeps the count). False on failure.
bool suspend(Native* n);
bool resume(Native* n);
// Host priority level -15, -2, -1, 0, 1, 2 or 15. False when the OS refuses; the level is still
// recorded where the OS has no per-thread priority for unprivileged processes.
bool set_priority(Native* n, int level);
bool set_affinity(Native* n, uint64_t mask);

// Brackets a stretch in which the calling thread must not be stopped (it holds a lock every thread
// needs): a suspension that arrives meanwhile takes effect at the outermost no_suspend_end.
void no_suspend_begin();
void no_suspend_end();

// Gives up the processor; true when another thread was ready (where the OS tells).
bool yield();
void sleep_ms(uint32_t ms);
// Asks for the finest timer resolution the host offers (1 ms on Windows); nothing elsewhere.
void raise_timer_resolution();
// Monotonic counter and its frequency.
uint64_t counter();
uint64_t counter_frequency();

}  // namespace kx::thread
