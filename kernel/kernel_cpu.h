// Guest-processor sharing: pinning of guest threads, yields and the optional one-thread guest lock.
#pragma once
#include <cstdint>

// Pins the calling thread to the guest processors (mask decided once from RECOMP_GUEST_CORES).
void xbox_PinToGuestCore();
// The decided mask (0 = no pinning); decides it when not yet decided.
uint64_t xbox_GuestCoreMask();
// 1 when processor sharing is on (yields, neutral priorities).
int xbox_GuestCoreShared();
// 1 when the guest lock is on (RECOMP_GUEST_LOCK beginning with '1').
int guest_cpu_enabled();
// Pins the calling thread, marks it as a guest thread and takes the lock when on and not held.
void guest_cpu_join();
// Releases the lock if held and clears the guest-thread mark.
void guest_cpu_part();
// Critical-section enter poll (main thread only).
void xbox_GuestPollYield();

// Dispatcher hooks: release on kernel-call entry, the 2 ms yield rule, and re-take on return.
void guest_cpu_release_for_call();
void guest_cpu_kernel_yield();
void guest_cpu_retake_after_call();

// Per-thread words.
extern thread_local bool t_guest_thread;
extern thread_local bool t_guest_held;
extern thread_local int t_critical;
extern thread_local uint64_t t_since;

// Test seam: forget the decisions made on first use (switches are read again).
void guest_cpu_reset_for_tests();
