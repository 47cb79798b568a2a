#include "kernel/kernel_thunks.h"

#include <cstdio>
#include <cstring>

#include "kernel/kernel_bridge.h"
#include "runtime/recomp_dispatch.h"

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

uint64_t g_kernel_call_count = 0;
unsigned kernel_log_budget() { return 0; }

uint32_t bridge_call_guest(uint32_t target, uint32_t argc, const uint32_t* args) {
  recomp_fn f = recomp_resolve(target);
  if (!f) return 0xC0000001u;
  GuestRegisterFile& r = regs();
  uint32_t esp = r.esp;
  for (uint32_t i = argc; i-- > 0;) {
    r.esp -= 4;
    memcpy(reinterpret_cast<void*>(g_xbox_mem_offset + r.esp), &args[i], 4);
  }
  r.esp -= 4;
  uint32_t ret = 0;
  memcpy(reinterpret_cast<void*>(g_xbox_mem_offset + r.esp), &ret, 4);
  f();
  r.esp = esp;
  return r.eax;
}
