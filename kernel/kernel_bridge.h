// The bridge convention every kernel export follows.
//
// A bridge is `extern "C" void bridge_<Export>()` (KERNEL_BRIDGE(Export) { ... }). When it runs the
// dispatcher has already popped the return address: the export's first stack argument is the word
// at g_esp + 0, the second at g_esp + 4 (karg(0), karg(1), ...); register-convention exports read
// their first two arguments from g_ecx and g_edx. The 32-bit result goes to g_eax (64-bit: g_eax low,
// g_edx high); VOID exports set g_eax to 0. A bridge never pops its own arguments; the dispatcher
// pops the slot's argument bytes afterwards. Guest code is called only through bridge_call_guest.
#pragma once
#include <cstdint>

#include "guest/gx.h"
#include "kernel/kernel_log.h"
#include "runtime/guest_regs.h"

#define KERNEL_BRIDGE(name) extern "C" void bridge_##name()

// i-th stack argument of the current kernel call.
inline uint32_t karg(unsigned i) { return gx::ld<uint32_t>(regs().esp + 4 * i); }
inline void kret(uint32_t v) { regs().eax = v; }

// Console status codes.
namespace kst {
constexpr uint32_t kSuccess = 0x00000000;
constexpr uint32_t kAbandoned = 0x00000080;
constexpr uint32_t kUserApc = 0x000000C0;
constexpr uint32_t kTimeout = 0x00000102;
constexpr uint32_t kPending = 0x00000103;
constexpr uint32_t kObjectNameExists = 0x40000000;
constexpr uint32_t kTimerResumeIgnored = 0x40000025;
constexpr uint32_t kUnsuccessful = 0xC0000001;
constexpr uint32_t kNotImplemented = 0xC0000002;
constexpr uint32_t kInfoLengthMismatch = 0xC0000004;
constexpr uint32_t kAccessViolation = 0xC0000005;
constexpr uint32_t kInvalidHandle = 0xC0000008;
constexpr uint32_t kInvalidParameter = 0xC000000D;
constexpr uint32_t kNoSuchFile = 0xC000000F;
constexpr uint32_t kEndOfFile = 0xC0000011;
constexpr uint32_t kNoMemory = 0xC0000017;
constexpr uint32_t kAccessDenied = 0xC0000022;
constexpr uint32_t kBufferTooSmall = 0xC0000023;
constexpr uint32_t kObjectTypeMismatch = 0xC0000024;
constexpr uint32_t kInvalidParameterMix = 0xC0000030;
constexpr uint32_t kObjectNameInvalid = 0xC0000033;
constexpr uint32_t kObjectNameNotFound = 0xC0000034;
constexpr uint32_t kObjectNameCollision = 0xC0000035;
constexpr uint32_t kObjectPathNotFound = 0xC000003A;
constexpr uint32_t kMutantNotOwned = 0xC0000046;
constexpr uint32_t kSemaphoreLimitExceeded = 0xC0000047;
constexpr uint32_t kInsufficientResources = 0xC000009A;
constexpr uint32_t kNameTooLong = 0xC0000106;
}  // namespace kst

// Guest buffer check: a zero length passes; otherwise the address is at least 4,096 and the range
// ends inside mapped guest RAM, or lies wholly inside the contiguous window (0x80000000..0x84000000).
// A failure is reported once per operation name (up to 16 names) and the caller answers
// STATUS_ACCESS_VIOLATION.
bool bridge_buf_ok(uint32_t va, uint32_t length, const char* op);

// Calls guest code at `target` from a bridge: pushes the arguments (last first) and a return
// address, runs the target through dispatch and restores g_esp. Unknown target: 0xC0000001.
uint32_t bridge_call_guest(uint32_t target, uint32_t argc, const uint32_t* args);

// Kernel calls dispatched so far and the per-call trace budget (lines print while the budget is at
// least the call count).
extern uint64_t g_kernel_call_count;
unsigned kernel_log_budget();
