// Guest threads: creation through the kernel exports, thread objects in guest memory, thread-notify
// routines, priorities, suspension, alerts, user APCs and delays.
#pragma once
#include <cstdint>

#include "host/sync.h"

// Thread-object fields (512-byte guest object).
constexpr uint32_t kThreadObjSize = 512;
constexpr uint32_t kThreadObjSignal = 4;
constexpr uint32_t kThreadObjSaturation = 49;
constexpr uint32_t kThreadObjPriority = 50;
constexpr uint32_t kThreadObjBasePriority = 112;
constexpr uint32_t kThreadObjDisableBoost = 115;
constexpr uint32_t kThreadObjExitStatus = 288;

// Guest handle token (or -2 for the calling thread) -> console address of its thread object, or 0.
uint32_t bridge_thread_object(uint32_t token);
// Host thread behind a thread object in the table, or null.
kx::Ref<kx::sync::HostThread> bridge_thread_of_object(uint32_t object);
// Runs a guest start routine on the calling thread (push ctx2, ctx1, return address 0).
void bridge_run_thread_inline(uint32_t routine, uint32_t ctx1, uint32_t ctx2);
// Spawns a guest thread (created suspended) on the given guest stack; null when the host refuses.
kx::Ref<kx::sync::HostThread> bridge_spawn_thread(uint32_t routine, uint32_t ctx1, uint32_t ctx2, uint32_t stack_top,
                                                  uint32_t thread_id);
// The same with a host function as the start routine (a platform library's thread start-up, which
// has no console address of its own); the thread's exit status is the routine's EAX when it returns.
kx::Ref<kx::sync::HostThread> bridge_spawn_thread_fn(void (*routine)(), uint32_t ctx1, uint32_t ctx2,
                                                     uint32_t stack_top, uint32_t thread_id);
void bridge_thread_mark_exit(uint32_t status);
// Calls the registered thread-notify routines (thread null: the calling thread).
void bridge_thread_notify(kx::sync::HostThread* thread, uint32_t create);
// Host priority for a console increment, written to the thread and reported.
void bridge_apply_priority(const char* name, uint32_t object, int32_t increment);

void xbox_SetThreadMode(uint32_t mode);
void xbox_set_game_thread(kx::sync::HostThread* thread);
kx::sync::HostThread* xbox_thread_debug_handle();
int xbox_worker_stack_alloc();
void xbox_worker_stack_free(int slot);

// Direct implementations with host values.
uint32_t xbox_KeDelayExecutionThread(uint32_t ms, bool alertable);
uint32_t xbox_NtYieldExecution();
uint32_t xbox_NtSuspendThread(kx::HostObject* thread, uint32_t* previous);
uint32_t xbox_NtResumeThread(kx::HostObject* thread, uint32_t* previous);
uint32_t xbox_KeAlertThread(kx::HostObject* thread);
int32_t xbox_KeSetBasePriorityThread(kx::HostObject* thread, int32_t increment);
int32_t xbox_KeQueryBasePriorityThread(kx::HostObject* thread);

// Per-thread words.
extern thread_local bool g_is_spawned_thread;
extern thread_local uint32_t g_thread_stack_top;
extern uint32_t g_thread_call_count;
extern uint32_t g_thread_mode;
// Thread objects made so far.
uint32_t xbox_thread_object_count();
// Forget per-run state (tests with a fresh guest address space).
void xbox_thread_reset_for_tests();
