// Return to firmware, shutdown and bug checks.
#pragma once
#include <cstdint>

// Final exits (end the process with exit code 0).
[[noreturn]] void xbox_HalReturnToFirmware(uint32_t routine);
[[noreturn]] void xbox_HalInitiateShutdown();
// Bug-check end: stops the process with the code when RECOMP_BUGCHECK_STOP asks for it, else
// sets g_eax to 0 and returns.
void bridge_bugcheck_end(uint32_t code);
// Registered shutdown notifications in notification order (tests).
uint32_t xbox_shutdown_registrations(uint32_t* out, uint32_t max);
void xbox_shutdown_reset_for_tests();
