#include "gpu/guest_range.h"

#include <cstdarg>
#include <cstdio>

#include "runtime/xbox_memory_layout.h"

namespace gpu {

bool GuestRangeOk(uint64_t address, uint64_t size) {
  if (size > (uint64_t(1) << 33)) return false;
  uint64_t end = address + size;
  uint64_t mapped = xbox_GetMappedSize() ? xbox_GetMappedSize() : xbox_layout::kDefaultRam;
  if (address >= 4096 && end <= mapped) return true;
  return address >= xbox_layout::kContiguous &&
         end <= uint64_t(xbox_layout::kContiguous) + xbox_layout::kContiguousSize;
}

void LogLimited(LogBudget& budget, const char* fmt, ...) {
  if (budget.left.fetch_sub(1) <= 0) {
    budget.left.store(0);
    return;
  }
  char line[512];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(line, sizeof line, fmt, ap);
  va_end(ap);
  fprintf(stderr, "[QRVT] %s\n", line);
}

}  // namespace gpu
