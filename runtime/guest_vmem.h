// Guest virtual-memory trackers: the extended tracker above the RAM mirrors (RECOMP_EXT_VMA) and
// the bump reservation above the RAM. Every refusal is a console status code.
#pragma once
#include <cstddef>
#include <cstdint>

// The console's memory information record (seven 32-bit fields).
struct GuestMemInfo {
  uint32_t base, alloc_base, alloc_prot, size, state, prot, type;
};

namespace vmst {
constexpr uint32_t kInvalidParameter = 0xC000000D;
constexpr uint32_t kNoMemory = 0xC0000017;
constexpr uint32_t kConflicting = 0xC0000018;
constexpr uint32_t kUnableToFree = 0xC000001A;
constexpr uint32_t kFreeNotAtBase = 0xC000009F;
constexpr uint32_t kNotAllocated = 0xC00000A0;
constexpr uint32_t kCommit = 0x1000, kReserve = 0x2000, kDecommit = 0x4000, kRelease = 0x8000;
constexpr uint32_t kStateCommitted = 0x1000, kStateReserved = 0x2000, kStateFree = 0x10000;
constexpr uint32_t kPrivate = 0x20000;

// v rounded up to a multiple of a.
inline uint64_t round_up(uint64_t v, uint64_t a) { return (v + a - 1) / a * a; }
// Host protection bits (kx::vm) for a console page protection: no access, read-only, execute,
// execute-read and execute-read-write as they say, anything else read-write; the cache modifiers
// are dropped.
uint32_t host_protection(uint32_t console_prot);
}  // namespace vmst

int guest_vmem_init(uintptr_t host_offset, size_t ram_size, uint32_t range_start);
void guest_vmem_shutdown();
bool guest_vmem_active();
// Each returns 0 when the call is not the tracker's business, 1 when it answered (status out).
int guest_vmem_allocate(uint32_t* base, uint32_t* size, uint32_t type, uint32_t prot, uint32_t* status);
int guest_vmem_free(uint32_t* base, uint32_t* size, uint32_t type, uint32_t* status);
int guest_vmem_query(uint32_t address, GuestMemInfo* info);

// Bump allocator of address space above the RAM when the mapping is larger than the RAM.
uint32_t xbox_ReserveAlloc(uint32_t size, uint32_t alignment);
