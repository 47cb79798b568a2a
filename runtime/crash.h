// Crash handler, device traps, watchpoints and watchdog. All output goes to standard error.
#pragma once
#include <cstdint>

#include "host/fault.h"

// First-chance handlers. veh_handler forwards faults in trapped device pages to the device
// emulations and otherwise writes the crash report; ac97_write_veh completes AC97 channel resets
// the moment the game writes them; watch_veh reports changes of the page-watched guest word.
kx::fault::Action veh_handler(kx::fault::Info& info);
kx::fault::Action ac97_write_veh(kx::fault::Info& info);
kx::fault::Action watch_veh(kx::fault::Info& info);

// The symbol and guest-stack part of the crash report.
void print_guest_context(uint64_t host_ip);

// Hardware watch on the main thread. xbox_WatchStartup records the calling (main) thread as the
// one to watch and, with RECOMP_WATCH, arms a write watch there; kestr_WatchArm re-arms it from
// any thread.
void xbox_WatchStartup();
void kestr_WatchArm(uint32_t va, int read);

// Page watch from RECOMP_WATCH (end of the memory layout set-up).
void xbox_WatchInit();
int watch_arm(uint32_t va);

// Prints the RECOMP_PEEK words, labelled (null: "peek").
void xbox_PeekSample(const char* label);

// Starts the watchdog thread when RECOMP_WATCHDOG_SECS is a non-zero number of seconds.
void xbox_WatchdogStart();


