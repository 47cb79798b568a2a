// The kernel pool: blocks of the guest heap sized like the console pool's (8 bytes of header in
// 32-byte granules for small blocks, whole pages above 4,056 bytes).
#include <cstdio>

#include "kernel/kernel_bridge.h"
#include "runtime/guest_heap.h"

namespace {

bool trace() { return kernel_log_budget() >= g_kernel_call_count; }

uint32_t pool_alloc(uint32_t size) {
  if (size > 4056) {
    uint64_t n = (uint64_t(size) + 4095) & ~uint64_t(4095);
    return n > 0xFFFFFFFFull ? 0 : xbox_HeapAlloc(static_cast<uint32_t>(n), 4096);
  }
  return xbox_HeapAlloc(((size + 39) & ~31u) - 8, 16);
}

}  // namespace

KERNEL_BRIDGE(ExAllocatePool) {
  uint32_t size = karg(0);
  uint32_t va = pool_alloc(size);
  if (trace()) fprintf(stderr, "  [KERNEL] ExAllocatePool: size=%u \xE2\x86\x92 Xbox VA 0x%08X\n", size, va);
  kret(va);
}

KERNEL_BRIDGE(ExAllocatePoolWithTag) {
  uint32_t size = karg(0), tag = karg(1);
  uint32_t va = pool_alloc(size);
  if (trace())
    fprintf(stderr, "  [KERNEL] ExAllocatePoolWithTag: size=%u tag='%c%c%c%c' \xE2\x86\x92 Xbox VA 0x%08X\n", size,
            static_cast<char>(tag & 0xFF), static_cast<char>((tag >> 8) & 0xFF), static_cast<char>((tag >> 16) & 0xFF),
            static_cast<char>(tag >> 24), va);
  kret(va);
}

KERNEL_BRIDGE(ExFreePool) {
  xbox_HeapFree(karg(0));
  kret(0);
}

KERNEL_BRIDGE(ExQueryPoolBlockSize) {
  // Page-sized blocks are whole pages in the heap; a small block's heap size is its pool size
  // rounded up to 16, which can pass 4,056 without the block being a page block.
  uint32_t s = xbox_HeapBlockSize(karg(0));
  if (s >= 4096) s = static_cast<uint32_t>((uint64_t(s) + 4095) & ~uint64_t(4095));
  else if (s >= 1) s = ((s + 8) & ~31u) - 8;
  kret(s);
}
