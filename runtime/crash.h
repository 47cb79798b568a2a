// Crash handler, device traps, watchpoints and watchdog.
#pragma once
#include "host/fault.h"

// First-chance handler that completes AC97 channel resets when the game writes them.
kx::fault::Action ac97_write_veh(kx::fault::Info& info);
// Arms the page watch from RECOMP_WATCH (end of the memory layout set-up).
void xbox_WatchInit();
