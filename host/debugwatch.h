// Hardware data watchpoints: two 4-byte processor breakpoints on one thread. A hit reaches the
// first-chance fault handlers (host/fault.h) as a SingleStep fault on the thread that made the
// access, after the access, with bit 0 or 1 of the debug status (ctx.dr(6)) telling which of the
// two breakpoints fired.
//
// Windows: the thread's debug registers. Linux: perf_event_open breakpoints whose overflow is
// delivered to the accessing thread as the real-time signal kx::debugwatch::signal().
#pragma once
#include <cstdint>

namespace kx::debugwatch {

// Sets breakpoint 0 at `addr` and breakpoint 1 at `addr + 4` on thread `tid` (an id from
// kx::sys::thread_id()), write-only or read/write; any earlier pair on that thread is replaced.
// The calling thread may be `tid` itself. False when the system refuses.
bool arm(unsigned long tid, uintptr_t addr, bool read);
// False when `tid` names no thread of this process that can be armed.
bool thread_exists(unsigned long tid);
// Removes the pair (every thread).
void disarm();
// The signal that carries hits on Linux (0 on Windows).
int signal();

}  // namespace kx::debugwatch
