// Kernel queues, I/O completion ports, interlocked arithmetic, doubly and singly linked lists.
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>

#include "kernel/kernel_bridge.h"
#include "kernel/kernel_io.h"
#include "kernel/kernel_ob.h"
#include "kernel/kernel_queue.h"
#include "kernel/kernel_sync.h"

namespace {

constexpr uint8_t kKeTypeQueue = 4;

// Serialises every change of every queue's entry list.
std::mutex& queue_cs() {
  static std::mutex* m = new std::mutex;
  return *m;
}

inline uint32_t* p32(uint32_t va) { return reinterpret_cast<uint32_t*>(gx::hp(va)); }
inline uint64_t* p64(uint32_t va) { return reinterpret_cast<uint64_t*>(gx::hp(va)); }

void ret64(uint64_t v) {
  g_eax = uint32_t(v);
  g_edx = uint32_t(v >> 32);
}

// List links: forward at +0, backward at +4.
inline uint32_t flink(uint32_t e) { return gx::ld<uint32_t>(e); }
inline uint32_t blink(uint32_t e) { return gx::ld<uint32_t>(e + 4); }
inline void set_flink(uint32_t e, uint32_t v) { gx::st<uint32_t>(e, v); }
inline void set_blink(uint32_t e, uint32_t v) { gx::st<uint32_t>(e + 4, v); }

void link_tail(uint32_t head, uint32_t entry) {
  uint32_t last = blink(head);
  set_flink(entry, head);
  set_blink(entry, last);
  set_flink(last, entry);
  set_blink(head, entry);
}
void link_head(uint32_t head, uint32_t entry) {
  uint32_t first = flink(head);
  set_flink(entry, first);
  set_blink(entry, head);
  set_blink(first, entry);
  set_flink(head, entry);
}

uint32_t queue_insert(uint32_t queue, uint32_t entry, bool at_head) {
  if (!queue || !entry) return 0;
  int32_t before;
  {
    std::lock_guard<std::mutex> lk(queue_cs());
    before = gx::ld<int32_t>(queue + 4);
    gx::st<int32_t>(queue + 4, before + 1);
    if (at_head) link_head(queue + 16, entry);
    else link_tail(queue + 16, entry);
  }
  if (auto sem = ke_shadow_lookup(queue)) {
    if (sem->kind() == kx::HostObject::Kind::Semaphore) static_cast<kx::sync::Semaphore*>(sem.get())->release(1);
  }
  return uint32_t(before);
}

// A host completion port: packets of four 32-bit words.
class IoPort final : public kx::HostObject {
 public:
  explicit IoPort(uint32_t concurrency) : HostObject(Kind::IoCompletion), concurrency_(concurrency) {}
  struct Packet {
    uint32_t key, apc, status, info;
  };
  void post(const Packet& p) {
    {
      std::lock_guard<std::mutex> lk(m_);
      q_.push_back(p);
    }
    cv_.notify_one();
  }
  bool remove(Packet* out, uint32_t ms) {
    std::unique_lock<std::mutex> lk(m_);
    auto ready = [&] { return !q_.empty(); };
    if (ms == kx::sync::kInfinite) cv_.wait(lk, ready);
    else if (!cv_.wait_for(lk, std::chrono::milliseconds(ms), ready)) return false;
    *out = q_.front();
    q_.pop_front();
    return true;
  }
  uint32_t depth() {
    std::lock_guard<std::mutex> lk(m_);
    return uint32_t(q_.size());
  }

 private:
  uint32_t concurrency_;
  std::mutex m_;
  std::condition_variable cv_;
  std::deque<Packet> q_;
};

kx::Ref<IoPort> io_port(uint32_t handle) {
  kx::Ref<kx::HostObject> o = ob_ref_handle(handle);
  if (!o || o->kind() != kx::HostObject::Kind::IoCompletion) return nullptr;
  return kx::Ref<IoPort>::share(static_cast<IoPort*>(o.get()));
}

}  // namespace

// ---- kernel queues ------------------------------------------------------------------------------------

void xbox_KeInitializeQueue(uint32_t queue, uint32_t count) {
  if (!queue) return;
  ke_write_header(queue, kKeTypeQueue, 10, 0);
  gx::st<uint32_t>(queue + 16, queue + 16);
  gx::st<uint32_t>(queue + 20, queue + 16);
  gx::st<uint32_t>(queue + 24, 0);
  gx::st<uint32_t>(queue + 28, count ? count : 1);
  gx::st<uint32_t>(queue + 32, queue + 32);
  gx::st<uint32_t>(queue + 36, queue + 32);
  ke_shadow_insert(queue, kx::Ref<kx::sync::Waitable>::adopt(new kx::sync::Semaphore(0, 0x7FFFFFFF)));
}

uint32_t xbox_KeInsertQueue(uint32_t queue, uint32_t entry) { return queue_insert(queue, entry, false); }
uint32_t xbox_KeInsertHeadQueue(uint32_t queue, uint32_t entry) { return queue_insert(queue, entry, true); }

uint32_t xbox_KeRemoveQueue(uint32_t queue, uint32_t timeout_ms) {
  auto sem = ke_shadow_lookup(queue);
  if (!sem) return kst::kTimeout;
  for (;;) {
    uint32_t status = xbox_KeWaitForSingleObject(sem.get(), timeout_ms, false);
    if (status != kst::kSuccess) return status;
    std::lock_guard<std::mutex> lk(queue_cs());
    uint32_t head = queue + 16, first = flink(head);
    // A count taken for an entry that a rundown detached meanwhile: the list is empty, and its head
    // must stay linked to itself; wait for the next entry.
    if (first == head || first == 0) continue;
    uint32_t next = flink(first);
    set_flink(head, next);
    set_blink(next, head);
    gx::st<int32_t>(queue + 4, gx::ld<int32_t>(queue + 4) - 1);
    return first;
  }
}

uint32_t xbox_KeRundownQueue(uint32_t queue) {
  if (!queue) return 0;
  uint32_t first;
  {
    std::lock_guard<std::mutex> lk(queue_cs());
    uint32_t head = queue + 16;
    first = flink(head);
    if (first == head || first == 0) return 0;
    uint32_t last = blink(head);
    set_blink(first, last);
    set_flink(last, first);
    set_flink(head, head);
    set_blink(head, head);
    gx::st<int32_t>(queue + 4, 0);
  }
  if (auto sem = ke_shadow_lookup(queue)) {
    while (kx::sync::wait_one(sem.get(), 0) == kx::sync::kWaitObject0) {
    }
  }
  return first;
}

KERNEL_BRIDGE(KeInitializeQueue) {
  xbox_KeInitializeQueue(karg(0), karg(1));
  kret(0);
}
KERNEL_BRIDGE(KeInsertQueue) { kret(xbox_KeInsertQueue(karg(0), karg(1))); }
KERNEL_BRIDGE(KeInsertHeadQueue) { kret(xbox_KeInsertHeadQueue(karg(0), karg(1))); }
KERNEL_BRIDGE(KeRemoveQueue) { kret(xbox_KeRemoveQueue(karg(0), ke_timeout_ms(karg(2)))); }
KERNEL_BRIDGE(KeRundownQueue) { kret(xbox_KeRundownQueue(karg(0))); }

// ---- I/O completion --------------------------------------------------------------------------------------

KERNEL_BRIDGE(NtCreateIoCompletion) {
  uint32_t out = karg(0), count = karg(3);
  auto port = kx::make_ref<IoPort>(count);
  kret(bridge_write_handle(out, ob_host(port.detach())));
}

KERNEL_BRIDGE(NtSetIoCompletion) {
  auto port = io_port(karg(0));
  if (!port) return kret(kst::kInvalidHandle);
  port->post({karg(1), karg(2), karg(3), karg(4)});
  kret(kst::kSuccess);
}

KERNEL_BRIDGE(NtRemoveIoCompletion) {
  uint32_t key = karg(1), apc = karg(2), iosb = karg(3), timeout = karg(4);
  auto port = io_port(karg(0));
  if (!port) return kret(kst::kInvalidHandle);
  IoPort::Packet p;
  if (!port->remove(&p, ke_timeout_ms(timeout))) return kret(kst::kTimeout);
  if (key) gx::st<uint32_t>(key, p.key);
  if (apc) gx::st<uint32_t>(apc, p.apc);
  if (iosb) {
    gx::st<uint32_t>(iosb, p.status);
    gx::st<uint32_t>(iosb + 4, p.info);
  }
  kret(kst::kSuccess);
}

KERNEL_BRIDGE(NtQueryIoCompletion) {
  uint32_t info = karg(1);
  auto port = io_port(karg(0));
  if (!port) return kret(kst::kInvalidHandle);
  if (info) gx::st<uint32_t>(info, port->depth());
  kret(kst::kSuccess);
}

KERNEL_BRIDGE(IoSetIoCompletion) {
  // Handed to the I/O manager with the completion object's host address; nothing is queued.
  uint32_t completion = karg(0);
  xbox_IoSetIoCompletion(completion ? gx::hp(completion) : nullptr, reinterpret_cast<void*>(uintptr_t(karg(1))),
                         reinterpret_cast<void*>(uintptr_t(karg(2))), karg(3), karg(4));
  kret(kst::kSuccess);
}

// ---- interlocked arithmetic ------------------------------------------------------------------------------

KERNEL_BRIDGE(InterlockedCompareExchange) {
  uint32_t dest = g_ecx, exchange = g_edx, comparand = karg(0);
  if (!dest) return kret(0);
  uint32_t expect = comparand;
  __atomic_compare_exchange_n(p32(dest), &expect, exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
  kret(expect);
}
KERNEL_BRIDGE(InterlockedIncrement) {
  kret(g_ecx ? __atomic_add_fetch(p32(g_ecx), 1u, __ATOMIC_SEQ_CST) : 0);
}
KERNEL_BRIDGE(InterlockedDecrement) {
  kret(g_ecx ? __atomic_sub_fetch(p32(g_ecx), 1u, __ATOMIC_SEQ_CST) : 0);
}
KERNEL_BRIDGE(InterlockedExchange) {
  kret(g_ecx ? __atomic_exchange_n(p32(g_ecx), g_edx, __ATOMIC_SEQ_CST) : 0);
}
KERNEL_BRIDGE(InterlockedExchangeAdd) {
  kret(g_ecx ? __atomic_fetch_add(p32(g_ecx), g_edx, __ATOMIC_SEQ_CST) : 0);
}
KERNEL_BRIDGE(ExInterlockedCompareExchange64) {
  uint32_t dest = g_ecx, exchange = g_edx, comparand = karg(0);
  if (!dest) return ret64(0);
  uint64_t expect = gx::ld<uint64_t>(comparand), desired = gx::ld<uint64_t>(exchange);
  __atomic_compare_exchange_n(p64(dest), &expect, desired, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
  ret64(expect);
}
KERNEL_BRIDGE(ExInterlockedAddLargeInteger) {
  uint32_t addend = karg(0);
  uint64_t inc = uint64_t(karg(1)) | uint64_t(karg(2)) << 32;
  if (!addend) return ret64(0);
  uint64_t* p = p64(addend);
  if ((reinterpret_cast<uintptr_t>(p) & 7) == 0) return ret64(__atomic_fetch_add(p, inc, __ATOMIC_SEQ_CST));
  uint64_t old = gx::ld<uint64_t>(addend);
  gx::st<uint64_t>(addend, old + inc);
  ret64(old);
}
KERNEL_BRIDGE(ExInterlockedAddLargeStatistic) {
  uint32_t addend = g_ecx, inc = g_edx;
  if (addend) {
    ob_lock();
    gx::st<uint64_t>(addend, gx::ld<uint64_t>(addend) + inc);
    ob_unlock();
  }
  kret(0);
}

// ---- doubly linked lists under the object lock ---------------------------------------------------------

uint32_t xbox_ExfInterlockedInsertHeadList(uint32_t head, uint32_t entry) {
  ob_lock();
  uint32_t first = flink(head);
  link_head(head, entry);
  ob_unlock();
  return first == head ? 0 : first;
}
uint32_t xbox_ExfInterlockedInsertTailList(uint32_t head, uint32_t entry) {
  ob_lock();
  uint32_t last = blink(head);
  link_tail(head, entry);
  ob_unlock();
  return last == head ? 0 : last;
}
uint32_t xbox_ExfInterlockedRemoveHeadList(uint32_t head) {
  ob_lock();
  uint32_t first = flink(head);
  if (first == head) {
    ob_unlock();
    return 0;
  }
  uint32_t next = flink(first);
  set_flink(head, next);
  set_blink(next, head);
  ob_unlock();
  return first;
}

KERNEL_BRIDGE(ExfInterlockedInsertHeadList) { kret(g_ecx ? xbox_ExfInterlockedInsertHeadList(g_ecx, g_edx) : 0); }
KERNEL_BRIDGE(ExfInterlockedInsertTailList) { kret(g_ecx ? xbox_ExfInterlockedInsertTailList(g_ecx, g_edx) : 0); }
KERNEL_BRIDGE(ExfInterlockedRemoveHeadList) { kret(g_ecx ? xbox_ExfInterlockedRemoveHeadList(g_ecx) : 0); }

// ---- singly linked lists: {first entry, depth 16, sequence 16} as one 64-bit word -----------------------

uint64_t xbox_InterlockedPushEntrySList(uint32_t head, uint32_t entry) {
  uint64_t* p = p64(head);
  uint64_t old = __atomic_load_n(p, __ATOMIC_SEQ_CST), desired;
  do {
    gx::st<uint32_t>(entry, uint32_t(old));
    uint32_t ds = uint32_t(old >> 32);
    uint16_t depth = uint16_t(ds) + 1, seq = uint16_t(ds >> 16) + 1;
    desired = uint64_t(entry) | uint64_t(depth) << 32 | uint64_t(seq) << 48;
  } while (!__atomic_compare_exchange_n(p, &old, desired, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST));
  return old;
}
uint64_t xbox_InterlockedPopEntrySList(uint32_t head) {
  uint64_t* p = p64(head);
  uint64_t old = __atomic_load_n(p, __ATOMIC_SEQ_CST), desired;
  do {
    uint32_t first = uint32_t(old);
    if (!first) return old;
    uint32_t ds = uint32_t(old >> 32);
    uint16_t depth = uint16_t(ds) - 1, seq = uint16_t(ds >> 16) + 1;
    desired = uint64_t(gx::ld<uint32_t>(first)) | uint64_t(depth) << 32 | uint64_t(seq) << 48;
  } while (!__atomic_compare_exchange_n(p, &old, desired, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST));
  return old;
}
uint64_t xbox_InterlockedFlushSList(uint32_t head) {
  uint64_t* p = p64(head);
  uint64_t old = __atomic_load_n(p, __ATOMIC_SEQ_CST);
  do {
    if (!uint32_t(old)) return old;
  } while (!__atomic_compare_exchange_n(p, &old, uint64_t(0), false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST));
  return old;
}

KERNEL_BRIDGE(InterlockedPushEntrySList) { ret64(g_ecx ? xbox_InterlockedPushEntrySList(g_ecx, g_edx) : 0); }
KERNEL_BRIDGE(InterlockedPopEntrySList) { ret64(g_ecx ? xbox_InterlockedPopEntrySList(g_ecx) : 0); }
KERNEL_BRIDGE(InterlockedFlushSList) { ret64(g_ecx ? xbox_InterlockedFlushSList(g_ecx) : 0); }
