// Guest virtual-memory trackers.
#pragma once
#include <cstddef>
#include <cstdint>

int guest_vmem_init(uintptr_t host_offset, size_t ram_size, uint32_t range_start);
void guest_vmem_shutdown();
bool guest_vmem_active();
