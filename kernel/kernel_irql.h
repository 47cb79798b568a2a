// The emulated interrupt request level (IRQL), interrupt objects, the interrupt-service lock and the
// vertical-blank interrupt that the kernel timer thread generates.
#pragma once
#include <cstdint>

// Per-thread IRQL (0 at thread start); also mirrored into the guest processor block's byte at
// g_fs_base + 0x24 whenever it changes.
extern thread_local uint8_t g_current_irql;
// Threads now at IRQL 2 or above.
extern long g_irql_raised_count;
// Console address of the interrupt record connected at each bus interrupt level (0 = none).
extern uint32_t g_connected_isr[32];

uint8_t xbox_KfRaiseIrql(uint8_t level);
void xbox_KfLowerIrql(uint8_t level);
uint8_t xbox_KeRaiseIrqlToDpcLevel();
uint8_t xbox_CurrentIrql();

// Bracket every emulated interrupt, deferred procedure and device interrupt: take the
// interrupt-service lock and set the IRQL; the leave restores the previous level and releases.
uint8_t xbox_IrqlEnterInterrupt(uint8_t level);
void xbox_IrqlLeaveInterrupt(uint8_t previous);
void xbox_IsrLock();
void xbox_IsrUnlock();

// 1 while any thread is at IRQL 2 or above.
int xbox_IrqlBlocksInterrupts();
long xbox_IrqlRaisedCount();
long xbox_IrqlTransitions();
void xbox_IrqlDumpHolders();
// Waits until no thread holds a raised IRQL (other than the calling thread, which never waits on
// itself), then takes the interrupt-service lock; used before interrupt-level guest code runs so that
// it never overlaps a guest thread's raised-IRQL stretch. Gives up after `max_ms` and takes the lock
// anyway (returns false then).
bool xbox_IsrLockWhenLowered(uint32_t max_ms);
// Runs a guest routine whose arguments are already on the guest stack at interrupt level `irql`
// (16 for interrupt service routines, 2 for deferred procedures): under the interrupt-service lock,
// taken once no guest thread holds a raised IRQL. Returns the routine's EAX.
uint32_t xbox_RunAtInterruptLevel(void (*routine)(), uint8_t irql);

uint32_t xbox_GetConnectedInterrupt(uint32_t level);

// Vertical-blank rate.
double xbox_VblankHz();
void xbox_SetVblankHz(double hz);
void xbox_SetVblankHook(void (*routine)());
// The vertical-blank step of one timer-thread pass (does nothing without RECOMP_VBLANK).
void xbox_VblankStep();
// Same, with the performance counter and its frequency given (tests).
bool xbox_VblankStepAt(uint64_t counter, uint64_t frequency);
// Period of the current rate in counts of a counter at `frequency`.
uint64_t xbox_VblankPeriod(uint64_t frequency);

// Test seams: forget the switches read once and the schedule, free the holder slots.
void xbox_irql_reset_for_tests();
