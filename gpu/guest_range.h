// Guest memory as the graphics code may touch it: a console range is usable when it lies in mapped
// RAM above the first page, or inside the contiguous window. Computed in 64 bits, so no address
// plus size can wrap past the test.
#pragma once
#include <atomic>
#include <cstdint>

namespace gpu {

bool GuestRangeOk(uint64_t address, uint64_t size);

// A rate-limited "[QRVT] " line on standard error: `budget` lines at most per call site counter.
struct LogBudget {
  std::atomic<int> left;
};
void LogLimited(LogBudget& budget, const char* fmt, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;

}  // namespace gpu
