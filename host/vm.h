// Host virtual memory: one inaccessible reservation that holds the whole console address space,
// views of shared-memory objects mapped at fixed addresses inside it, and private committed
// ranges. Every address handed to these functions lies inside a span made by reserve().
//
// Where a reservation cannot hold views (Windows before 10 1803 and wine refuse placeholders), or
// when RECOMP_MAP_DIRECT is set, the console space is built directly instead: each view and each
// committed range placed where the host has nothing, with the *_free calls below, and given back
// piece by piece with release().
#pragma once
#include <cstddef>
#include <cstdint>

namespace kx::vm {

enum Prot : uint32_t { kNone = 0, kRead = 1, kWrite = 2, kExec = 4, kRW = kRead | kWrite };

enum class State { Free, Reserved, Committed };

struct Region {
  uintptr_t base = 0;   // start of the run of pages that share state and protection
  size_t size = 0;
  State state = State::Free;
  uint32_t prot = kNone;
  bool mapped = false;  // a view of a shared-memory object
};

struct Shm {
  intptr_t handle = -1;  // fd on POSIX, HANDLE on Windows
  size_t size = 0;
  bool valid() const { return handle != -1; }
};

size_t page_size();
// Granularity of view and reservation placement (64 KB on Windows, the page size on POSIX).
size_t granularity();
// Last host error of a failed call (errno or GetLastError()).
unsigned long last_error();

// Reserves `size` inaccessible bytes at exactly `at`; false when any of that range is taken.
bool reserve_at(void* at, size_t size);
// Reserves `size` inaccessible bytes wherever the system chooses; null on failure.
void* reserve_any(size_t size);
// Gives a whole reservation back.
void release(void* base, size_t size);

// True when a reservation can hold views and committed ranges (placeholders on Windows); false
// on hosts without them and whenever RECOMP_MAP_DIRECT is set.
bool span_reservations();
// True when every page of [at, at + size) is free; a failed query counts as taken.
bool range_free(const void* at, size_t size);

bool shm_create(size_t size, Shm& out);
void shm_close(Shm& s);

// Maps [offset, offset + size) of `s` at `at` (inside a reservation), replacing the reserved pages.
bool map_view(const Shm& s, size_t offset, void* at, size_t size, uint32_t prot = kRW);
// Maps a view at exactly `at` where that range is free; never replaces anything already there.
bool map_view_free(const Shm& s, size_t offset, void* at, size_t size, uint32_t prot = kRW);
// Maps a view wherever the system chooses; null on failure.
void* map_view_any(const Shm& s, size_t offset, size_t size, uint32_t prot = kRW);
// Private zero-filled memory at exactly `at` where that range is free (reserved and committed).
bool commit_free(void* at, size_t size, uint32_t prot = kRW);
// Turns a view back into reserved, inaccessible pages.
bool unmap_view(void* at, size_t size);

// Private zero-filled memory at `at` inside a reservation.
bool commit(void* at, size_t size, uint32_t prot = kRW);
// Back to reserved, inaccessible pages (contents discarded).
bool decommit(void* at, size_t size);
bool protect(void* at, size_t size, uint32_t prot, uint32_t* old = nullptr);
// Describes the pages at `at`. False when the query itself fails.
bool query(const void* at, Region& out);

}  // namespace kx::vm
