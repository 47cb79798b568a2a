// Guest heap (RAM from 0x00F80000 up to the RAM size), contiguous arena (inside the contiguous
// window at 0x80000000), thread stacks and thread blocks. Everything hands out zero-filled
// 32-bit console addresses; 0 means refused.
#pragma once
#include <cstdint>

// Guest heap.
uint32_t xbox_HeapAlloc(uint32_t size, uint32_t alignment);
void xbox_HeapFree(uint32_t va);
// Bytes from `va` to the end of the used block that contains it, or 0.
uint32_t xbox_HeapBlockSize(uint32_t va);
// Size of the used block that starts exactly at `va`, or 0.
uint32_t xbox_HeapBlockAt(uint32_t va);
// Whether freed blocks are reused (RECOMP_HEAP_RECLAIM, on unless it starts with "0").
bool xbox_HeapReclaimEnabled();

// Contiguous arena: 0x80001000 up to 0x83FE0000, never the kernel header page at 0x80010000.
uint32_t xbox_ContiguousAlloc(uint32_t size, uint32_t alignment);
// Takes exactly [va, va + size) (page-rounded) from the arena when none of it is in use; returns
// va or 0. Used where the caller pins the physical address.
uint32_t xbox_ContiguousAllocAt(uint32_t va, uint32_t size);
int xbox_ContiguousFree(uint32_t va);
uint32_t xbox_ContiguousBlockSize(uint32_t va);
int xbox_ContiguousBlockOf(uint32_t va, uint32_t* start, uint32_t* size);
uint32_t xbox_ContiguousAllocatedBytes();

// Guest threads.
uint32_t xbox_NextThreadId();
uint32_t xbox_AllocThreadTib();
uint32_t xbox_AllocThreadTibId(uint32_t id);
uint32_t xbox_AllocThreadStack();
uint32_t xbox_AllocThreadStackSized(uint32_t size);
void xbox_FreeThreadStack(uint32_t top);
// Live thread stacks.
int xbox_ThreadStackCount();

// Starts the heap, the arena and the thread-identifier counter afresh and reads
// RECOMP_HEAP_RECLAIM again. For a freshly built console address space (the guest memory of the
// previous one is gone); not for use while guest threads run.
void xbox_HeapReset();
