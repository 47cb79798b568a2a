// Exceptions, unwinding and debug services of the kernel.
#pragma once
#include <cstdint>

// Prints guest return addresses found on the calling thread's stack (up to count lines).
void xbox_guest_backtrace(int count);
void xbox_DbgBreakPoint();
void xbox_RtlRip(const char* api, const char* expression, const char* message);
// RtlRaiseException calls so far.
extern int g_raise_count;
