// The emulated USB host controllers, as start-up and the crash handler see them.
#pragma once
#include <cstdint>

#include "host/fault.h"

// Sets up the two emulated host controllers (only with RECOMP_USB).
void xbox_OhciInit();
// 1 when the emulation is enabled and `va` lies in one of its register pages.
int xbox_OhciOwnsAddress(uint32_t va);
// Emulates the faulting register access; non-zero when handled.
int xbox_OhciHandleMmio(kx::fault::Context* ctx, uint32_t va);
// Prints the register counters of both controllers (when the emulation is on).
void xbox_OhciReport();
