// Kernel thunk table and kernel-call dispatch.
#pragma once
#include <cstdint>

using recomp_fn = void (*)();

// Called by the memory layout once it has found the image's kernel thunk table.
void xbox_kernel_set_thunk_address(uint32_t base, uint32_t count);
void xbox_kernel_get_thunk_address(uint32_t* base, uint32_t* count);
// Kernel-call entry for synthetic thunk addresses 0xFE000000 + 4 * slot, else null.
recomp_fn recomp_lookup_kernel(uint32_t va);
