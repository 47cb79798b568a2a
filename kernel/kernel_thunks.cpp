#include "kernel/kernel_thunks.h"

#include <cstdio>

#include "runtime/guest_regs.h"

namespace {
uint32_t g_thunk_table_base = 0x0036B7C0;
uint32_t g_thunk_table_count = 378;
}  // namespace

void xbox_kernel_set_thunk_address(uint32_t base, uint32_t count) {
  if (base == 0) return;
  g_thunk_table_base = base;
  if (count > 378) {
    printf("  Kernel thunk bridge: XBE declares %u thunk slots, clamping to %d\n", count, 378);
    count = 378;
  }
  if (count) g_thunk_table_count = count;
}

void xbox_kernel_get_thunk_address(uint32_t* base, uint32_t* count) {
  if (base) *base = g_thunk_table_base;
  if (count) *count = g_thunk_table_count;
}

recomp_fn recomp_lookup_kernel(uint32_t) { return nullptr; }
