#include "kernel/kernel_bridge.h"

#include <cstdio>
#include <cstring>
#include <mutex>

#include "runtime/xbox_memory_layout.h"

bool bridge_buf_ok(uint32_t va, uint32_t length, const char* op) {
  if (length == 0) return true;
  uint64_t end = uint64_t(va) + length;
  uint64_t mapped = xbox_GetMappedSize() ? xbox_GetMappedSize() : xbox_layout::kDefaultRam;
  if (va >= 4096 && end <= mapped) return true;
  if ((va & 0x80000000u) && end <= 0x84000000ull) return true;
  static std::mutex lock;
  static const char* names[16];
  static int count;
  bool print = true;
  {
    std::lock_guard<std::mutex> lk(lock);
    for (int i = 0; i < count; i++) {
      if (strcmp(names[i], op) == 0) print = false;
    }
    if (print && count < 16) names[count++] = op;
  }
  if (print)
    fprintf(stderr, "  [KERNEL] %s: buffer 0x%08X length %u is not mapped guest memory; returning STATUS_ACCESS_VIOLATION\n",
            op, va, length);
  return false;
}
