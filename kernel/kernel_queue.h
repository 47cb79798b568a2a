// Kernel queues, I/O completion ports, interlocked operations and lists on guest memory.
#pragma once
#include <cstdint>

// Kernel queue records (console layout, 40 bytes) carried by a host semaphore shadow.
void xbox_KeInitializeQueue(uint32_t queue, uint32_t count);
// Both return the number of entries queued before.
uint32_t xbox_KeInsertQueue(uint32_t queue, uint32_t entry);
uint32_t xbox_KeInsertHeadQueue(uint32_t queue, uint32_t entry);
// The removed entry's console address, or a wait status (0x102 on timeout). timeout_ms in host
// milliseconds (kx::sync::kInfinite for none).
uint32_t xbox_KeRemoveQueue(uint32_t queue, uint32_t timeout_ms);
uint32_t xbox_KeRundownQueue(uint32_t queue);

// Doubly linked lists under the object lock: previous first / last entry (0 when empty).
uint32_t xbox_ExfInterlockedInsertHeadList(uint32_t head, uint32_t entry);
uint32_t xbox_ExfInterlockedInsertTailList(uint32_t head, uint32_t entry);
uint32_t xbox_ExfInterlockedRemoveHeadList(uint32_t head);

// Singly linked lists: each returns the previous 64-bit header word.
uint64_t xbox_InterlockedPushEntrySList(uint32_t head, uint32_t entry);
uint64_t xbox_InterlockedPopEntrySList(uint32_t head);
uint64_t xbox_InterlockedFlushSList(uint32_t head);
