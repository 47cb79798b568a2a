// The emulated audio processor is not part of this build yet: start-up (only with
// RECOMP_AC97_READY) is told it is unavailable and goes on without it, and the crash handler gets
// "not handled" for its register pages.
#include <cstdio>

#include "audio/apu.h"

void* mcpx_apu_init_standalone(uint8_t*) {
  fprintf(stderr, "[APU] the emulated audio processor is not part of this build\n");
  return nullptr;
}

bool apu_hook_handle_mmio(kx::fault::Context*, uintptr_t, uint32_t, bool) { return false; }
