// Guest memory as the graphics code may touch it: a console range is usable when it lies in mapped
// RAM above the first page, or inside the contiguous window. Computed in 64 bits, so no address
// plus size can wrap past the test.
#pragma once
#include <atomic>
#include <cstdint>

namespace gpu {

bool GuestRangeOk(uint64_t address, uint64_t size);

// Sizes and offsets that saturate at the largest value instead of wrapping, so that a range built
// from them can only fail a range check, never pass one by wrapping.
constexpr uint64_t kSaturated = ~uint64_t(0);
inline uint64_t AddSat(uint64_t a, uint64_t b) { return a > kSaturated - b ? kSaturated : a + b; }
inline uint64_t MulSat(uint64_t a, uint64_t b) { return b != 0 && a > kSaturated / b ? kSaturated : a * b; }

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
