#include "runtime/guest_regs.h"

thread_local constinit GuestRegisterFile t_guest_regs{};
