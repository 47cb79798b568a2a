// Page tracker (RECOMP_VAD beginning with "1"): reservations and commitments recorded page by page
// inside the RAM, answering queries, partial commits and frees as the console kernel does.
#pragma once
#include <cstdint>

#include "runtime/guest_vmem.h"

using GuestZeroFn = void (*)(uint32_t va, uint32_t length);

bool guest_vad_enabled();
// Builds the page table for [0, limit); only the first call does anything.
void guest_vad_init(uint32_t limit);
void guest_vad_reserve(uint32_t address, uint32_t* size, uint32_t prot, bool committed);
uint32_t guest_vad_commit(uint32_t* base, uint32_t* size, uint32_t prot, GuestZeroFn zero);
uint32_t guest_vad_free(uint32_t* base, uint32_t* size, uint32_t type, GuestZeroFn zero, bool* gone);
uint32_t guest_vad_query(uint32_t address, GuestMemInfo* info);
// Drops the page table (a new console address space starts with none); the switch is read again.
void guest_vad_shutdown();
