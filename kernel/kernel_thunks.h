// Kernel thunk table and kernel-call dispatch.
#pragma once
#include <cstddef>
#include <cstdint>

using recomp_fn = void (*)();

// The image's kernel thunk table (the memory layout reports it once it has found it).
void xbox_kernel_set_thunk_address(uint32_t base, uint32_t count);
void xbox_kernel_get_thunk_address(uint32_t* base, uint32_t* count);
// Optional ordinal remap indexed by the image's ordinal (a nonzero entry replaces it).
void xbox_kernel_set_ordinal_remap(const uint16_t* table, uint32_t length);
// Kernel-call entry for synthetic thunk addresses 0xFE000000 + 4 * slot, else null.
recomp_fn recomp_lookup_kernel(uint32_t va);
// Host function of guest code at va, in the order bridges use: translated function, manual entry,
// kernel range (the test seam g_recomp_lookup_hook first when set); null when none.
recomp_fn kernel_find_guest_fn(uint32_t va);
// The single kernel dispatcher: works on the calling thread's guest registers.
void kernel_thunk_dispatch();

// Ordinal tables (ordinals 1-378).
const char* kernel_ordinal_name(uint32_t ordinal);
recomp_fn bridge_for_ordinal(uint32_t ordinal);
// Stack argument bytes of the export; 255 = no entry.
uint8_t stdcall_args_for_ordinal(uint32_t ordinal);

// Start-up and shut-down of the kernel layer.
void xbox_kernel_init();
void xbox_kernel_bridge_init();
void xbox_kernel_shutdown();
// Direct-implementation resolution used by xbox_kernel_init.
void* xbox_resolve_ordinal(uint32_t ordinal);
void xbox_unresolved_thunk();

// Per-frame kernel-call statistics (cleared by each call).
void xbox_kernel_frame_stats(double* file_ms, double* other_ms, uint32_t* file_calls, double* worst_ms,
                             char* worst_text, size_t worst_size, double* top_ms, char* top_name,
                             size_t top_size);
// Loader-trace stack dump of the file-read bridge.
void loader_read_stack();

// Per-thread flags.
extern thread_local bool g_xbox_guest_main;  // the main guest thread
extern thread_local bool g_xbox_reader;      // this thread has read a file (loader trace)
// First argument of the last NtWaitForSingleObjectEx seen by the loader trace.
extern uint32_t g_loader_wait_token;
extern uint32_t g_kernel_watch_va;
extern uint64_t g_ordinal_calls[378];

// Open-file name lookup of the file layer, used by the slow-call trace (handle -> name); null until
// the file layer installs it.
extern bool (*g_kernel_file_name_of)(uint32_t handle, char* out, size_t size);

// Per-slot tables (read-only after start-up).
uint32_t kernel_slot_ordinal(uint32_t slot);
uint32_t kernel_slot_arg_bytes(uint32_t slot);
bool kernel_slot_arg_unknown(uint32_t slot);
recomp_fn kernel_slot_bridge(uint32_t slot);
// Console address of the launch data page (0 = none).
uint32_t xbox_launch_data_va();

// Test seam: restore every table, counter and first-use decision to its start value.
void xbox_kernel_reset_for_tests();
