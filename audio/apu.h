// The emulated console audio processor, as start-up and the crash handler see it.
#pragma once
#include <cstdint>

#include "host/fault.h"

// Starts the emulated audio processor on the RAM view; null when it is not available.
void* mcpx_apu_init_standalone(uint8_t* ram);
// Emulates a faulting access to the audio processor's registers; false when there is no audio
// processor state or the instruction is not one it handles.
bool apu_hook_handle_mmio(kx::fault::Context* ctx, uintptr_t host_addr, uint32_t va, bool is_write);
