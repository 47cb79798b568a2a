// Critical sections and read-write locks.
//
// Each guest critical section is carried by a recursive host lock found through a hash table keyed
// by the record's address. The table grows when it fills, so every record has a lock of its own.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <shared_mutex>

#include "host/thread.h"
#include "kernel/kernel_bridge.h"
#include "kernel/kernel_cpu.h"
#include "kernel/kernel_except.h"
#include "kernel/kernel_sync.h"
#include "kernel/kernel_thread.h"

using gx::ld;

struct CsSlot {
  uintptr_t key = 0;
  std::recursive_mutex lock;
  std::atomic<uint32_t> last_taken{0};  // guest address of the taking call
  std::atomic<uint32_t> owner{0};       // host thread id, 0 = none
  std::atomic<int32_t> depth{0};
};

// Host lock of a record (null for address 0).
std::recursive_mutex* xbox_cs_shadow(uintptr_t record);
void xbox_RtlInitializeCriticalSection(uintptr_t record);
void xbox_RtlEnterCriticalSection(uintptr_t record);
void xbox_RtlLeaveCriticalSection(uintptr_t record);
int xbox_RtlTryEnterCriticalSection(uintptr_t record);
void xbox_SetCrtLockTable(uint32_t table, uint32_t count);
void xbox_DumpHeldLocks(FILE* f);
// Slots in the table (tests).
uint32_t xbox_cs_table_capacity();

namespace {

constexpr uint32_t kCsInitialSlots = 4096;

std::shared_mutex g_cs_table_lock;
CsSlot** g_cs_table = nullptr;  // pointers, so a slot stays where it is when the table grows
uint32_t g_cs_table_size = 0;
bool g_cs_table_full = false;
thread_local uintptr_t t_last_key = 0;
thread_local CsSlot* t_last_cs = nullptr;

std::atomic<long> g_cs_enters{0}, g_cs_leaves{0}, g_cs_contention_reports{0};
uint32_t g_crt_lock_table = 0, g_crt_lock_count = 0;

int g_cs_single_mode = -1;
std::once_flag g_cs_single_once;
CsSlot* g_cs_single = nullptr;

bool cs_single_mode() {
  static std::once_flag once;
  std::call_once(once, [] {
    const char* v = getenv("RECOMP_CS_MODE");
    g_cs_single_mode = v && strcmp(v, "single") == 0;
    if (g_cs_single_mode) fprintf(stderr, "  [CS] RECOMP_CS_MODE=single: every guest lock shares one recursive lock\n");
  });
  return g_cs_single_mode == 1;
}

uint32_t start_slot(uintptr_t key, uint32_t size) { return static_cast<uint32_t>((key / 16) % size); }

CsSlot* probe_locked(uintptr_t key, bool* empty_at, uint32_t* empty_index) {
  uint32_t i = start_slot(key, g_cs_table_size);
  for (uint32_t n = 0; n < g_cs_table_size; n++, i = (i + 1) % g_cs_table_size) {
    CsSlot* s = g_cs_table[i];
    if (!s) {
      if (empty_at) *empty_at = true;
      if (empty_index) *empty_index = i;
      return nullptr;
    }
    if (s->key == key) return s;
  }
  return nullptr;
}

// Doubles the table (exclusive lock held); slots keep their addresses.
void grow_locked() {
  uint32_t size = g_cs_table_size ? g_cs_table_size * 2 : kCsInitialSlots;
  auto** table = new CsSlot*[size]();
  for (uint32_t i = 0; i < g_cs_table_size; i++) {
    CsSlot* s = g_cs_table[i];
    if (!s) continue;
    uint32_t j = start_slot(s->key, size);
    while (table[j]) j = (j + 1) % size;
    table[j] = s;
  }
  delete[] g_cs_table;
  g_cs_table = table;
  g_cs_table_size = size;
}

CsSlot* cs_slot(uintptr_t record) {
  if (!record) return nullptr;
  if (cs_single_mode()) {
    std::call_once(g_cs_single_once, [] { g_cs_single = new CsSlot; });
    return g_cs_single;
  }
  if (t_last_key == record && t_last_cs) return t_last_cs;
  {
    std::shared_lock<std::shared_mutex> lk(g_cs_table_lock);
    if (g_cs_table_size) {
      if (CsSlot* s = probe_locked(record, nullptr, nullptr)) {
        t_last_key = record;
        t_last_cs = s;
        return s;
      }
    }
  }
  std::unique_lock<std::shared_mutex> lk(g_cs_table_lock);
  if (!g_cs_table_size) grow_locked();
  bool empty = false;
  uint32_t index = 0;
  CsSlot* s = probe_locked(record, &empty, &index);
  if (!s) {
    if (!empty) {
      // Every slot is taken: the table grows rather than leaving the record unprotected.
      if (!g_cs_table_full) {
        g_cs_table_full = true;
        xbox_log(kLogError, "RTL", "critical-section table full at %d entries; growing it to %d",
                 static_cast<int>(g_cs_table_size), static_cast<int>(g_cs_table_size * 2));
      }
      grow_locked();
      probe_locked(record, &empty, &index);
    }
    s = new CsSlot;
    s->key = record;
    g_cs_table[index] = s;
  }
  t_last_key = record;
  t_last_cs = s;
  return s;
}

uint32_t record_va(uintptr_t record) { return static_cast<uint32_t>(record - g_xbox_mem_offset); }

int crt_lock_index(uint32_t va) {
  for (uint32_t i = 0; i < g_crt_lock_count; i++)
    if (ld<uint32_t>(g_crt_lock_table + 8 * i) == va) return static_cast<int>(i);
  return -1;
}

void crt_lock_trace(const char* op, uintptr_t record) {
  static int mode = -1;  // 0 off, 1 runtime-library locks, 2 all
  static uint32_t watch = 0;
  static std::once_flag once;
  std::call_once(once, [] {
    const char* v = getenv("RECOMP_CS_TRACE_CRT");
    mode = !v ? 0 : strcmp(v, "all") == 0 ? 2 : 1;
    if (const char* w = getenv("RECOMP_CS_WATCH")) watch = static_cast<uint32_t>(strtoul(w, nullptr, 0));
  });
  if (mode == 0) return;
  uint32_t va = record_va(record);
  unsigned long tid = kx::thread::current_id();
  if (watch && va == watch) {
    fprintf(stderr, "  [CSWATCH] t%-6lu %s 0x%08X\n", tid, op, va);
    xbox_guest_backtrace(8);
    fflush(stderr);
  }
  int idx = crt_lock_index(va);
  if (mode == 2) {
    fprintf(stderr, "  [CSTRACE] t%-6lu %-4s 0x%08X idx %d\n", tid, op, va, idx);
    fflush(stderr);
  } else if (idx >= 0) {
    fprintf(stderr, "  [CSTRACE] t%-6lu %-4s lock %d\n", tid, op, idx);
    fflush(stderr);
  }
}

void record_owner(CsSlot* s) {
  if (s == g_cs_single) return;
  s->last_taken.store(g_xbox_kernel_caller);
  s->owner.store(kx::thread::current_id());
  s->depth.fetch_add(1);
}

thread_local uint32_t t_thread_object = 0;

void cs_entered(uint32_t cs) {
  if (!t_thread_object) t_thread_object = bridge_thread_object(0xFFFFFFFEu);
  gx::st<uint32_t>(cs + 24, t_thread_object);
  gx::st<int32_t>(cs + 20, ld<int32_t>(cs + 20) + 1);
}

int32_t guest_add(uint32_t va, int32_t d) {
  return std::atomic_ref<int32_t>(*reinterpret_cast<int32_t*>(gx::hp(va))).fetch_add(d) + d;
}

}  // namespace

std::recursive_mutex* xbox_cs_shadow(uintptr_t record) {
  CsSlot* s = cs_slot(record);
  return s ? &s->lock : nullptr;
}

uint32_t xbox_cs_table_capacity() {
  std::shared_lock<std::shared_mutex> lk(g_cs_table_lock);
  return g_cs_table_size;
}

void xbox_SetCrtLockTable(uint32_t table, uint32_t count) {
  g_crt_lock_table = table;
  g_crt_lock_count = count;
}

void xbox_RtlInitializeCriticalSection(uintptr_t record) { cs_slot(record); }

void xbox_RtlEnterCriticalSection(uintptr_t record) {
  CsSlot* s = cs_slot(record);
  if (!s) return;
  xbox_GuestPollYield();
  g_cs_enters.fetch_add(1);
  crt_lock_trace("take", record);
  if (s->lock.try_lock()) {
    record_owner(s);
    return;
  }
  long reports = g_cs_contention_reports.fetch_add(1) + 1;
  uint32_t va = record_va(record);
  unsigned long me = kx::thread::current_id();
  if (reports <= 16) {
    fprintf(stderr, "  [CS] thread %lu waiting on guest lock 0x%08X (held by thread %lu)\n", me, va,
            static_cast<unsigned long>(s->owner.load()));
    int idx = crt_lock_index(va);
    if (idx >= 0) fprintf(stderr, "  [CS]   that is CRT lock %d\n", idx);
    if (s->owner.load())
      fprintf(stderr, "  [CS]   holder thread %lu took it at guest 0x%08X (depth %ld)\n",
              static_cast<unsigned long>(s->owner.load()), s->last_taken.load(), static_cast<long>(s->depth.load()));
    long enters = g_cs_enters.load(), leaves = g_cs_leaves.load();
    fprintf(stderr, "  [CS] enters=%ld leaves=%ld (outstanding %ld)\n", enters, leaves, enters - leaves);
    xbox_guest_backtrace(10);
    fflush(stderr);
  }
  s->lock.lock();
  record_owner(s);
  if (reports <= 16) {
    fprintf(stderr, "  [CS] thread %lu acquired 0x%08X\n", me, va);
    fflush(stderr);
  }
}

int xbox_RtlTryEnterCriticalSection(uintptr_t record) {
  CsSlot* s = cs_slot(record);
  if (!s) return 0;
  if (!s->lock.try_lock()) return 0;
  g_cs_enters.fetch_add(1);
  record_owner(s);
  return 1;
}

void xbox_RtlLeaveCriticalSection(uintptr_t record) {
  CsSlot* s = cs_slot(record);
  if (!s) return;
  g_cs_leaves.fetch_add(1);
  crt_lock_trace("drop", record);
  if (s != g_cs_single) {
    // Only the owner may leave: unlocking a host lock another thread holds would corrupt it.
    if (s->owner.load() != kx::thread::current_id()) return;
    if (s->depth.fetch_sub(1) - 1 <= 0) {
      s->depth.store(0);
      s->owner.store(0);
    }
  }
  s->lock.unlock();
}

void xbox_DumpHeldLocks(FILE* f) {
  std::shared_lock<std::shared_mutex> lk(g_cs_table_lock);
  for (uint32_t i = 0; i < g_cs_table_size; i++) {
    CsSlot* s = g_cs_table[i];
    if (!s || !s->owner.load()) continue;
    fprintf(f, "lock %08X held by thread %lu, taken at guest %08X, depth %ld\n", record_va(s->key),
            static_cast<unsigned long>(s->owner.load()), s->last_taken.load(), static_cast<long>(s->depth.load()));
  }
  fprintf(f, "locks: enters=%ld leaves=%ld\n", g_cs_enters.load(), g_cs_leaves.load());
}

static uintptr_t host_of(uint32_t va) { return g_xbox_mem_offset + va; }

KERNEL_BRIDGE(RtlInitializeCriticalSection) {
  uint32_t cs = karg(0);
  kret(0);
  if (!cs) return;
  ke_write_header(cs, 1, 4, 0);
  gx::st<int32_t>(cs + 16, -1);
  gx::st<int32_t>(cs + 20, 0);
  gx::st<uint32_t>(cs + 24, 0u);
  xbox_RtlInitializeCriticalSection(host_of(cs));
}

static void enter_cs(uint32_t cs) {
  if (!cs) return;
  guest_add(cs + 16, 1);
  xbox_RtlEnterCriticalSection(host_of(cs));
  cs_entered(cs);
}

static void leave_cs(uint32_t cs) {
  if (!cs) return;
  int32_t rec = ld<int32_t>(cs + 20) - 1;
  gx::st<int32_t>(cs + 20, rec);
  if (rec == 0) gx::st<uint32_t>(cs + 24, 0u);
  guest_add(cs + 16, -1);
  xbox_RtlLeaveCriticalSection(host_of(cs));
}

KERNEL_BRIDGE(RtlEnterCriticalSection) {
  enter_cs(karg(0));
  kret(0);
}

KERNEL_BRIDGE(RtlEnterCriticalSectionAndRegion) {
  enter_cs(karg(0));
  kret(0);
}

KERNEL_BRIDGE(RtlTryEnterCriticalSection) {
  uint32_t cs = karg(0);
  if (cs && xbox_RtlTryEnterCriticalSection(host_of(cs))) {
    guest_add(cs + 16, 1);
    cs_entered(cs);
    kret(1);
    return;
  }
  kret(0);
}

KERNEL_BRIDGE(RtlLeaveCriticalSection) {
  leave_cs(karg(0));
  kret(0);
}

KERNEL_BRIDGE(RtlLeaveCriticalSectionAndRegion) {
  leave_cs(karg(0));
  kret(0);
}

// --- read-write locks ---

namespace {
std::mutex g_rw_cs;  // serialises every change to every read-write lock's counters

constexpr uint32_t kRwCount = 0, kRwWritersWaiting = 4, kRwReadersWaiting = 8, kRwReadersHolding = 12,
                   kRwWriterEvent = 16, kRwReaderSemaphore = 32;

int32_t rw_get(uint32_t rw, uint32_t off) { return ld<int32_t>(rw + off); }
void rw_set(uint32_t rw, uint32_t off, int32_t v) { gx::st<int32_t>(rw + off, v); }
// Adds `d` to a lock field; answers the new value.
int32_t rw_add(uint32_t rw, uint32_t off, int32_t d) {
  int32_t v = rw_get(rw, off) + d;
  rw_set(rw, off, v);
  return v;
}

void rw_wait(uint32_t record) {
  kx::Ref<kx::sync::Waitable> o = ke_shadow_lookup(record);
  if (o) kx::sync::wait_one(o.get(), kx::sync::kInfinite, false);
}
}  // namespace

KERNEL_BRIDGE(ExInitializeReadWriteLock) {
  uint32_t rw = karg(0);
  kret(0);
  if (!rw) return;
  std::lock_guard<std::mutex> lk(g_rw_cs);
  rw_set(rw, kRwCount, -1);
  rw_set(rw, kRwWritersWaiting, 0);
  rw_set(rw, kRwReadersWaiting, 0);
  rw_set(rw, kRwReadersHolding, 0);
  ke_write_header(rw + kRwWriterEvent, kKeTypeSynchronizationEvent, 4, 0);
  ke_write_header(rw + kRwReaderSemaphore, kKeTypeSemaphore, 5, 0);
  gx::st<int32_t>(rw + 48, 0x7FFFFFFF);
  ke_shadow_insert(rw + kRwWriterEvent, kx::make_ref<kx::sync::Event>(false, false));
  ke_shadow_insert(rw + kRwReaderSemaphore, kx::make_ref<kx::sync::Semaphore>(0, 0x7FFFFFFF));
}

KERNEL_BRIDGE(ExAcquireReadWriteLockExclusive) {
  uint32_t rw = karg(0);
  kret(0);
  std::unique_lock<std::mutex> lk(g_rw_cs);
  if (rw_add(rw, kRwCount, 1) == 0) return;
  rw_add(rw, kRwWritersWaiting, 1);
  lk.unlock();
  rw_wait(rw + kRwWriterEvent);
}

KERNEL_BRIDGE(ExAcquireReadWriteLockShared) {
  uint32_t rw = karg(0);
  kret(0);
  std::unique_lock<std::mutex> lk(g_rw_cs);
  int32_t count = rw_add(rw, kRwCount, 1);
  if (count == 0 || (rw_get(rw, kRwReadersHolding) != 0 && rw_get(rw, kRwWritersWaiting) == 0)) {
    rw_add(rw, kRwReadersHolding, 1);
    return;
  }
  rw_add(rw, kRwReadersWaiting, 1);
  lk.unlock();
  rw_wait(rw + kRwReaderSemaphore);
}

KERNEL_BRIDGE(ExReleaseReadWriteLock) {
  uint32_t rw = karg(0);
  kret(0);
  std::unique_lock<std::mutex> lk(g_rw_cs);
  if (rw_add(rw, kRwCount, -1) < 0) {
    rw_set(rw, kRwReadersHolding, 0);
    return;
  }
  if (rw_get(rw, kRwReadersHolding) != 0) {
    if (rw_add(rw, kRwReadersHolding, -1) != 0) return;
  } else {
    int32_t waiting = rw_get(rw, kRwReadersWaiting);
    if (waiting != 0) {
      rw_set(rw, kRwReadersHolding, waiting);
      rw_set(rw, kRwReadersWaiting, 0);
      kx::Ref<kx::sync::Waitable> o = ke_shadow_lookup(rw + kRwReaderSemaphore);
      if (o && o->kind() == kx::HostObject::Kind::Semaphore) static_cast<kx::sync::Semaphore*>(o.get())->release(waiting);
      return;
    }
  }
  rw_add(rw, kRwWritersWaiting, -1);
  kx::Ref<kx::sync::Waitable> o = ke_shadow_lookup(rw + kRwWriterEvent);
  if (o && o->kind() == kx::HostObject::Kind::Event) static_cast<kx::sync::Event*>(o.get())->set();
}
