#include "runtime/guest_regs.h"

thread_local constinit GuestRegisterFile t_guest_regs{};
uintptr_t g_xbox_mem_offset = 0;
