// Dispatch from console addresses to the host functions that run them.
#pragma once
#include <csetjmp>
#include <cstddef>
#include <cstdint>

using recomp_fn = void (*)();

struct RecompEntry {
  uint32_t va;
  recomp_fn fn;
};

// Generated per executable (tools/gen_functable.py): every defined translated function, sorted.
extern const RecompEntry g_recomp_table[];
extern const uint32_t g_recomp_table_count;
extern const uint32_t g_recomp_missing_count;

constexpr uint32_t kRecompFirst = 0x00011000;
constexpr uint32_t kRecompLast = 0x002C7768;
constexpr uint32_t kRecompFullCount = 20816;
constexpr size_t kFlatEntries = size_t(kRecompLast - kRecompFirst) + 1;  // 2,844,521

extern recomp_fn* g_flat_table;
extern uint64_t g_icall_count;
extern uint32_t g_icall_trace[16];
extern uint32_t g_icall_trace_idx;

int recomp_dispatch_init();
// Frees the flat table (tests).
void recomp_dispatch_shutdown();
recomp_fn recomp_lookup(uint32_t va);
recomp_fn recomp_lookup_binary(uint32_t va);
recomp_fn recomp_lookup_manual(uint32_t va);
void recomp_icall_fail_log(uint32_t va);
void recomp_icall_not_code_log(uint32_t va);
void recomp_unimpl(const char* text, uint32_t va);
uint32_t recomp_get_count();
size_t recomp_dispatch_flat_bytes();
uint32_t recomp_call_all();

// The translated indirect call: pushes ret_va, records the target, looks it up (manual, table,
// kernel) and calls it; a target that resolves to nothing or is not code is reported and behaves
// as a call that returned 0 (g_esp restored, g_eax = 0).
void recomp_icall(uint32_t target, uint32_t ret_va);
// The translated indirect jump: no push, no bookkeeping, no code-bounds check; on failure reports,
// returns to the caller's caller (g_esp += 4) with g_eax = 0.
void recomp_ijump(uint32_t target);
// Lookup in dispatch order (manual entry, table, kernel), without calling.
recomp_fn recomp_resolve(uint32_t target);

// Test seam: consulted before the manual entries when set (fakes at console addresses).
extern recomp_fn (*g_recomp_lookup_hook)(uint32_t va);
// The kernel layer's call targets (its synthetic thunk addresses), consulted last: the kernel
// registers its lookup here.
void recomp_set_kernel_lookup(recomp_fn (*lookup)(uint32_t va));

// Called by the generated stub of a translated function that this executable does not define.
// pops: bytes popped beyond the return address where known, else -1.
void recomp_missing(uint32_t va, int pops);
// Called by the generated stub of a kernel bridge that is not built yet.
void recomp_missing_bridge(const char* name);
// Test seam: when set and it returns true, the missing function was served (fakes).
extern bool (*g_recomp_missing_hook)(uint32_t va);
// Test seam: consulted on entry to every translated function (GX_FN) while set; when it returns
// true a fake stood in for the function and it returns at once. Null in the programs.
extern bool (*g_recomp_override_hook)(uint32_t va);

// setjmp / longjmp of the console runtime library.
std::jmp_buf* recomp_setjmp_slot(uint32_t guest_jb);
int recomp_guest_longjmp(uint32_t guest_jb, int value);
// Slots in use on this thread (tests).
uint32_t recomp_setjmp_used();
void recomp_setjmp_reset();

double recomp_fp_round24(double x);
