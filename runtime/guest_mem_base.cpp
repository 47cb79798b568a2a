// The one writable definition of the guest memory base (see g_xbox_mem_offset in guest_regs.h).
// This file must not include guest_regs.h: it names the same symbol without const.
#include <cstdint>

extern "C" uintptr_t kx_guest_mem_base_rw __asm__("kx_guest_mem_base");
uintptr_t kx_guest_mem_base_rw = 0;

void xbox_set_mem_offset(uintptr_t offset) { kx_guest_mem_base_rw = offset; }
