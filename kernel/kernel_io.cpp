// I/O manager: device objects, I/O request packets, driver calls and completion, device queues with
// start-I/O serialisation, share access and the file-system cache size. Everything works on the
// console structures in guest memory; driver routines are guest code called through dispatch.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "host/sync.h"
#include "kernel/kernel_bridge.h"
#include "kernel/kernel_file.h"
#include "kernel/kernel_firmware.h"
#include "kernel/kernel_io.h"
#include "kernel/kernel_log.h"
#include "kernel/kernel_ob.h"
#include "kernel/kernel_path.h"
#include "kernel/kernel_sync.h"
#include "kernel/kernel_thread.h"
#include "runtime/guest_heap.h"

using gx::ld;

namespace {

// Device object.
constexpr uint32_t kDevRefCount = 4, kDevDriver = 8, kDevMounted = 12, kDevCurrentIrp = 16, kDevFlags = 20,
                   kDevExtension = 24, kDevType = 28, kDevStartIoFlags = 29, kDevStackSize = 30,
                   kDevDeletePending = 31, kDevQueue = 40, kDevLockEvent = 52, kDevStartIoKey = 68;
// IRP.
constexpr uint32_t kIrpFlags = 4, kIrpThreadList = 8, kIrpStatus = 16, kIrpStackCount = 24, kIrpCurrentLocation = 25,
                   kIrpPendingReturned = 26, kIrpUserIosb = 28, kIrpUserEvent = 32, kIrpUserRoutine = 40,
                   kIrpUserContext = 44, kIrpUserBuffer = 48, kIrpLockedLength = 56, kIrpQueueEntry = 60,
                   kIrpThread = 80, kIrpStackLocation = 92, kIrpHeader = 104, kLocSize = 40;
// Stack location.
constexpr uint32_t kLocControl = 3, kLocParams = 4, kLocDevice = 24, kLocFileObject = 28, kLocRoutine = 32,
                   kLocContext = 36;

std::atomic<int> s_io_requests{-1};
std::atomic<uint32_t> g_fscache_pages{16};

// Wait nodes of the synchronous requests.
std::vector<uint32_t> g_io_wait_free;

uint32_t ld8(uint32_t va) { return ld<uint8_t>(va); }
void st8(uint32_t va, uint32_t v) { gx::st<uint8_t>(va, v); }
uint32_t ld32(uint32_t va) { return ld<uint32_t>(va); }
void st32(uint32_t va, uint32_t v) { gx::st<uint32_t>(va, v); }

// Guest heap size rule of the I/O manager's blocks.
uint32_t io_alloc(uint32_t s) {
  if (s <= 4056) return xbox_HeapAlloc(((s + 8 + 31) & ~31u) - 8, 16);
  return xbox_HeapAlloc((s + 4095) & ~4095u, 4096);
}

void list_init(uint32_t head) {
  st32(head, head);
  st32(head + 4, head);
}
bool list_empty(uint32_t head) { return ld32(head) == head; }
void list_unlink(uint32_t e) {
  uint32_t f = ld32(e), b = ld32(e + 4);
  st32(b, f);
  st32(f + 4, b);
}
void list_insert_before(uint32_t at, uint32_t e) {
  uint32_t b = ld32(at + 4);
  st32(e, at);
  st32(e + 4, b);
  st32(b, e);
  st32(at + 4, e);
}

struct ExLock {
  ExLock() { ex_spin_lock(); }
  ~ExLock() { ex_spin_unlock(); }
};

// The IRP of a device-queue entry.
uint32_t irp_of_entry(uint32_t e) { return e ? e - kIrpQueueEntry : 0; }

}  // namespace

bool io_requests_enabled() {
  int v = s_io_requests.load();
  if (v < 0) {
    const char* e = getenv("RECOMP_IO_REQUESTS");
    v = (e && e[0] == '1') ? 1 : 0;
    s_io_requests.store(v);
  }
  return v == 1;
}

void io_reset_for_tests() {
  s_io_requests.store(-1);
  g_fscache_pages.store(16);
  ExLock lk;
  g_io_wait_free.clear();
}

// ---- device queues ------------------------------------------------------------------------------

void ke_init_device_queue(uint32_t q) {
  gx::st<uint16_t>(q, 20);
  st8(q + 2, 12);
  st8(q + 3, 0);
  list_init(q + 4);
}

bool ke_insert_device_queue(uint32_t q, uint32_t e) {
  ExLock lk;
  if (ld8(q + 3)) {
    list_insert_before(q + 4, e);
    st8(e + 12, 1);
    return true;
  }
  st8(q + 3, 1);
  st8(e + 12, 0);
  return false;
}

bool ke_insert_by_key_device_queue(uint32_t q, uint32_t e, uint32_t key) {
  ExLock lk;
  st32(e + 8, key);
  if (ld8(q + 3)) {
    uint32_t head = q + 4, at = ld32(head);
    while (at != head && ld32(at + 8) <= key) at = ld32(at);
    list_insert_before(at, e);
    st8(e + 12, 1);
    return true;
  }
  st8(q + 3, 1);
  st8(e + 12, 0);
  return false;
}

uint32_t ke_remove_device_queue(uint32_t q) {
  ExLock lk;
  uint32_t head = q + 4;
  if (list_empty(head)) {
    st8(q + 3, 0);
    return 0;
  }
  uint32_t e = ld32(head);
  list_unlink(e);
  st8(e + 12, 0);
  return e;
}

uint32_t ke_remove_by_key_device_queue(uint32_t q, uint32_t key) {
  ExLock lk;
  uint32_t head = q + 4;
  if (list_empty(head)) {
    st8(q + 3, 0);
    return 0;
  }
  uint32_t e = ld32(head);
  while (e != head && ld32(e + 8) < key) e = ld32(e);
  if (e == head) e = ld32(head);
  list_unlink(e);
  st8(e + 12, 0);
  return e;
}

bool ke_remove_entry_device_queue(uint32_t q, uint32_t e) {
  (void)q;
  ExLock lk;
  if (!ld8(e + 12)) return false;
  list_unlink(e);
  st8(e + 12, 0);
  return true;
}

namespace {
bool queue_ok(uint32_t q) { return q && bridge_buf_ok(q, 12, "device queue"); }
bool entry_ok(uint32_t e) { return e && bridge_buf_ok(e, 16, "device queue entry"); }
}  // namespace

KERNEL_BRIDGE(KeInitializeDeviceQueue) {
  kret(0);
  if (queue_ok(karg(0))) ke_init_device_queue(karg(0));
}
KERNEL_BRIDGE(KeInsertDeviceQueue) {
  if (!queue_ok(karg(0)) || !entry_ok(karg(1))) return kret(0);
  kret(ke_insert_device_queue(karg(0), karg(1)) ? 1 : 0);
}
KERNEL_BRIDGE(KeInsertByKeyDeviceQueue) {
  if (!queue_ok(karg(0)) || !entry_ok(karg(1))) return kret(0);
  kret(ke_insert_by_key_device_queue(karg(0), karg(1), karg(2)) ? 1 : 0);
}
KERNEL_BRIDGE(KeRemoveDeviceQueue) { kret(queue_ok(karg(0)) ? ke_remove_device_queue(karg(0)) : 0); }
KERNEL_BRIDGE(KeRemoveByKeyDeviceQueue) {
  kret(queue_ok(karg(0)) ? ke_remove_by_key_device_queue(karg(0), karg(1)) : 0);
}
KERNEL_BRIDGE(KeRemoveEntryDeviceQueue) {
  if (!queue_ok(karg(0)) || !entry_ok(karg(1))) return kret(0);
  kret(ke_remove_entry_device_queue(karg(0), karg(1)) ? 1 : 0);
}

// ---- devices ------------------------------------------------------------------------------------

uint32_t io_create_device(uint32_t driver, uint32_t ext_size, uint32_t name, uint32_t type, uint32_t exclusive,
                          uint32_t* out) {
  uint32_t ext = (ext_size + 7) & ~7u;
  uint32_t dev = ext_size > 0xFFFF0000u ? 0 : io_alloc(72 + ext);
  if (!dev) {
    *out = 0;
    return kst::kInsufficientResources;
  }
  gx::fill(dev, 0, 72 + ext);
  gx::st<uint16_t>(dev, 3);
  gx::st<uint16_t>(dev + 2, 72 + ext_size);
  uint8_t dt = uint8_t(type);
  st8(dev + kDevType, dt);
  if (dt == 2 || dt == 7 || dt == 58 || dt == 59) ke_write_header(dev + kDevLockEvent, 1, 4, 1);
  else st32(dev + kDevMounted, dev);
  st32(dev + kDevFlags, 0x10u | (name ? 0x08u : 0u) | ((exclusive & 0xFF) ? 0x02u : 0u));
  st32(dev + kDevExtension, ext_size ? dev + 72 : 0);
  st8(dev + kDevStackSize, 1);
  st32(dev + kDevDriver, driver);
  ke_init_device_queue(dev + kDevQueue);
  *out = dev;
  return kst::kSuccess;
}

KERNEL_BRIDGE(IoCreateDevice) {
  uint32_t out_va = karg(5);
  if (out_va && !bridge_buf_ok(out_va, 4, "IoCreateDevice")) return kret(kst::kAccessViolation);
  uint32_t dev = 0;
  uint32_t status = io_create_device(karg(0), karg(1), karg(2), karg(3), karg(4), &dev);
  if (out_va) st32(out_va, dev);
  kret(status);
}

KERNEL_BRIDGE(IoDeleteDevice) {
  uint32_t dev = karg(0);
  kret(0);
  if (!dev || !bridge_buf_ok(dev, 72, "IoDeleteDevice")) return;
  st8(dev + kDevDeletePending, 1);
  if (ld32(dev + kDevRefCount) != 0) return;
  uint32_t driver = ld32(dev + kDevDriver);
  uint32_t routine = driver && bridge_buf_ok(driver, 12, "IoDeleteDevice") ? ld32(driver + 4) : 0;
  if (routine && io_requests_enabled()) {
    const uint32_t args[1] = {dev};
    bridge_call_guest(routine, 1, args);
  } else {
    xbox_HeapFree(dev);
  }
  kret(0);
}

// ---- IRPs ---------------------------------------------------------------------------------------

void irp_init(uint32_t irp, uint32_t packet_size, uint32_t n) {
  gx::fill(irp, 0, packet_size);
  gx::st<uint16_t>(irp, 6);
  gx::st<uint16_t>(irp + 2, packet_size);
  list_init(irp + kIrpThreadList);
  st8(irp + kIrpStackCount, n);
  st8(irp + kIrpCurrentLocation, n + 1);
  st32(irp + kIrpStackLocation, irp + kIrpHeader + kLocSize * n);
}

uint32_t io_allocate_irp(uint32_t stack_size) {
  uint32_t n = stack_size & 0xFF;
  uint32_t size = kIrpHeader + kLocSize * n;
  uint32_t irp = io_alloc(size);
  if (irp) irp_init(irp, size, n);
  return irp;
}

KERNEL_BRIDGE(IoAllocateIrp) { kret(io_allocate_irp(karg(0))); }

KERNEL_BRIDGE(IoInitializeIrp) {
  uint32_t irp = karg(0), size = karg(1) & 0xFFFF, n = karg(2) & 0xFF;
  kret(0);
  // The packet must hold its own stack locations.
  if (!irp || size < kIrpHeader + kLocSize * n || !bridge_buf_ok(irp, size, "IoInitializeIrp")) return;
  irp_init(irp, size, n);
}

void io_free_irp(uint32_t irp) {
  if (irp && bridge_buf_ok(irp, kIrpHeader, "IoFreeIrp") && gx::ld<uint16_t>(irp) == 6) {
    gx::st<uint16_t>(irp, 0);
    xbox_HeapFree(irp);
    return;
  }
  fprintf(stderr, "  [KERNEL] IoFreeIrp: 0x%08X is not an IRP (bug check 0x44 on a console)\n", irp);
  bridge_bugcheck_end(0x44);
}

KERNEL_BRIDGE(IoFreeIrp) {
  io_free_irp(karg(0));
  kret(0);
}

namespace {
bool irp_ok(uint32_t irp) {
  if (!irp || !bridge_buf_ok(irp, kIrpHeader, "IRP")) return false;
  return bridge_buf_ok(irp, kIrpHeader + kLocSize * ld8(irp + kIrpStackCount), "IRP");
}
bool device_ok(uint32_t dev) { return dev && bridge_buf_ok(dev, 72, "device object"); }

uint32_t build_fsd(uint32_t major, uint32_t dev, uint32_t buffer, uint32_t length, uint32_t offset_va, uint32_t iosb,
                   uint32_t event, bool sync) {
  if (!device_ok(dev)) return 0;
  uint32_t irp = io_allocate_irp(ld8(dev + kDevStackSize));
  if (!irp) return 0;
  st32(irp + kIrpThread, bridge_thread_object(0xFFFFFFFEu));
  uint32_t loc = ld32(irp + kIrpStackLocation) - kLocSize;
  st8(loc, major);
  if (major != 6 && major != 12) {
    st32(irp + kIrpUserBuffer, buffer);
    if ((ld32(dev + kDevFlags) & 0x04) && length) {
      st8(irp + 5, ld8(irp + 5) | 0x02);
      st32(irp + kIrpLockedLength, length);
    }
    st32(loc + kLocParams, length);
    uint64_t off = offset_va && bridge_buf_ok(offset_va, 8, "IoBuildFsdRequest") ? ld<uint64_t>(offset_va) : 0;
    gx::st<uint64_t>(loc + 12, off);
  }
  st32(irp + kIrpUserIosb, iosb);
  if (sync) st32(irp + kIrpUserEvent, event);
  return irp;
}

uint32_t build_ioctl(uint32_t code, uint32_t dev, uint32_t in, uint32_t inlen, uint32_t out, uint32_t outlen,
                     uint32_t internal, uint32_t event, uint32_t iosb) {
  if (!device_ok(dev)) return 0;
  uint32_t irp = io_allocate_irp(ld8(dev + kDevStackSize));
  if (!irp) return 0;
  st32(irp + kIrpUserBuffer, out);
  uint32_t loc = ld32(irp + kIrpStackLocation) - kLocSize;
  st8(loc, (internal & 0xFF) ? 11 : 10);
  st32(loc + 4, outlen);
  st32(loc + 8, in);
  st32(loc + 12, inlen);
  st32(loc + 16, code);
  if (outlen && ((code & 3) == 1 || (code & 3) == 2)) {
    st8(irp + 5, ld8(irp + 5) | 0x02);
    st32(irp + kIrpLockedLength, outlen);
  }
  st32(irp + kIrpUserIosb, iosb);
  st32(irp + kIrpUserEvent, event);
  st32(irp + kIrpThread, bridge_thread_object(0xFFFFFFFEu));
  return irp;
}
}  // namespace

KERNEL_BRIDGE(IoBuildAsynchronousFsdRequest) {
  kret(build_fsd(karg(0), karg(1), karg(2), karg(3), karg(4), karg(5), 0, false));
}
KERNEL_BRIDGE(IoBuildSynchronousFsdRequest) {
  kret(build_fsd(karg(0), karg(1), karg(2), karg(3), karg(4), karg(6), karg(5), true));
}
KERNEL_BRIDGE(IoBuildDeviceIoControlRequest) {
  kret(build_ioctl(karg(0), karg(1), karg(2), karg(3), karg(4), karg(5), karg(6), karg(7), karg(8)));
}

uint32_t irp_call_driver(uint32_t dev, uint32_t irp) {
  if (!irp_ok(irp) || !device_ok(dev)) return kst::kInvalidParameter;
  uint32_t was = ld8(irp + kIrpCurrentLocation);
  int8_t now = int8_t(uint8_t(was - 1));
  st8(irp + kIrpCurrentLocation, uint8_t(now));
  if (was == 1 || now < 0) {
    fprintf(stderr, "  [KERNEL] IofCallDriver: IRP 0x%08X out of stack locations (bug check 0x35 on a console)\n", irp);
    bridge_bugcheck_end(0x35);
    return kst::kUnsuccessful;
  }
  uint32_t loc = ld32(irp + kIrpStackLocation) - kLocSize;
  st32(irp + kIrpStackLocation, loc);
  st32(loc + kLocDevice, dev);
  uint32_t driver = ld32(dev + kDevDriver);
  uint32_t major = ld8(loc);
  if (!driver || major > 27 || !bridge_buf_ok(driver + 12 + 4 * major, 4, "driver object")) return kst::kUnsuccessful;
  uint32_t routine = ld32(driver + 12 + 4 * major);
  const uint32_t args[2] = {dev, irp};
  return bridge_call_guest(routine, 2, args);
}

void irp_complete(uint32_t irp) {
  if (!irp_ok(irp) || ld8(irp + kIrpCurrentLocation) > ld8(irp + kIrpStackCount) + 1u ||
      gx::ld<uint16_t>(irp) != 6) {
    fprintf(stderr, "  [KERNEL] IofCompleteRequest: bad IRP 0x%08X (bug check 0x44 on a console)\n", irp);
    bridge_bugcheck_end(0x44);
    return;
  }
  const uint32_t count = ld8(irp + kIrpStackCount);
  uint32_t cur = ld8(irp + kIrpCurrentLocation) + 1;
  uint32_t csl = ld32(irp + kIrpStackLocation) + kLocSize;
  st8(irp + kIrpCurrentLocation, cur);
  st32(irp + kIrpStackLocation, csl);
  while (cur <= count + 1) {
    uint32_t prev = csl - kLocSize;
    uint32_t control = ld8(prev + kLocControl);
    uint32_t pending = control & 1;
    st8(irp + kIrpPendingReturned, pending);
    int32_t status = int32_t(ld32(irp + kIrpStatus));
    bool invoke = ((control & 0x40) && status >= 0) || ((control & 0x80) && status < 0);
    if (invoke) {
      uint32_t routine = ld32(prev + kLocRoutine), ctx = ld32(prev + kLocContext);
      gx::fill(prev, 0, 20);
      st32(prev + kLocFileObject, 0);
      uint32_t dev = cur <= count ? ld32(csl + kLocDevice) : 0;
      const uint32_t args[3] = {dev, irp, ctx};
      if (bridge_call_guest(routine, 3, args) == fst::kMoreProcessingRequired) return;
    } else {
      if (pending && cur <= count) st8(csl + kLocControl, ld8(csl + kLocControl) | 1);
      gx::fill(prev, 0, 20);
      st32(prev + kLocFileObject, 0);
    }
    cur++;
    csl += kLocSize;
    st8(irp + kIrpCurrentLocation, cur);
    st32(irp + kIrpStackLocation, csl);
  }
  uint32_t flags = ld32(irp + kIrpFlags);
  uint32_t iosb = ld32(irp + kIrpUserIosb), event = ld32(irp + kIrpUserEvent);
  auto copy_status = [&] {
    if (iosb && bridge_buf_ok(iosb, 8, "IofCompleteRequest")) gx::copy(iosb, irp + kIrpStatus, 8);
  };
  if (flags & 0x42) {
    copy_status();
    if (event) bridge_set_event_va(event);
    if (flags & 0x02) xbox_HeapFree(irp);
    return;
  }
  st8(irp + 5, ld8(irp + 5) & ~0x02u);
  if ((flags & 0x80) && !ld8(irp + kIrpPendingReturned)) return;
  copy_status();
  if (event) bridge_set_event_va(event);
  uint32_t routine = ld32(irp + kIrpUserRoutine);
  if (routine) bridge_call_user_apc(routine, ld32(irp + kIrpUserContext), iosb, 0);
  xbox_HeapFree(irp);
}

KERNEL_BRIDGE(IofCallDriver) {
  uint32_t dev = regs().ecx, irp = regs().edx;
  if (!io_requests_enabled()) return kret(kst::kSuccess);
  kret(irp_call_driver(dev, irp));
}

KERNEL_BRIDGE(IofCompleteRequest) {
  uint32_t irp = regs().ecx;
  kret(0);
  if (io_requests_enabled()) irp_complete(irp);
  kret(0);
}

KERNEL_BRIDGE(IoInvalidDeviceRequest) {
  uint32_t irp = karg(1);
  if (irp_ok(irp)) {
    st32(irp + kIrpStatus, fst::kInvalidDeviceRequest);
    if (io_requests_enabled()) irp_complete(irp);
  }
  kret(fst::kInvalidDeviceRequest);
}

KERNEL_BRIDGE(IoMarkIrpMustComplete) {
  uint32_t irp = karg(0);
  kret(0);
  if (!irp_ok(irp)) return;
  uint32_t loc = ld32(irp + kIrpStackLocation);
  if (bridge_buf_ok(loc, kLocSize, "IoMarkIrpMustComplete")) st8(loc + kLocControl, ld8(loc + kLocControl) | 2);
}

// ---- synchronous requests -----------------------------------------------------------------------

namespace {
uint32_t wait_node_take() {
  {
    ExLock lk;
    if (!g_io_wait_free.empty()) {
      uint32_t n = g_io_wait_free.back();
      g_io_wait_free.pop_back();
      kx::Ref<kx::sync::Waitable> w = ke_shadow_lookup(n);
      if (w && w->kind() == kx::HostObject::Kind::Event) static_cast<kx::sync::Event*>(w.get())->reset();
      gx::fill(n + 16, 0, 8);
      return n;
    }
  }
  uint32_t n = xbox_HeapAlloc(24, 16);
  if (!n) return 0;
  ke_write_header(n, 0, 4, 0);
  ke_shadow_insert(n, kx::make_ref<kx::sync::Event>(true, false));
  return n;
}
void wait_node_give(uint32_t n) {
  ExLock lk;
  g_io_wait_free.push_back(n);
}
uint32_t wait_node_run(uint32_t node, uint32_t dev, uint32_t irp) {
  uint32_t status = irp_call_driver(dev, irp);
  if (status == kst::kPending) {
    kx::Ref<kx::sync::Waitable> w = ke_shadow_lookup(node);
    if (w) kx::sync::wait_one(w.get(), kx::sync::kInfinite);
    status = ld32(node + 16);
  }
  return status;
}
}  // namespace

KERNEL_BRIDGE(IoSynchronousFsdRequest) {
  if (!io_requests_enabled()) return kret(kst::kSuccess);
  uint32_t node = wait_node_take();
  if (!node) return kret(kst::kInsufficientResources);
  uint32_t dev = karg(1);
  uint32_t irp = build_fsd(karg(0), dev, karg(2), karg(3), karg(4), node + 16, node, true);
  uint32_t status = irp ? wait_node_run(node, dev, irp) : kst::kInsufficientResources;
  wait_node_give(node);
  kret(status);
}

KERNEL_BRIDGE(IoSynchronousDeviceIoControlRequest) {
  if (!io_requests_enabled()) return kret(kst::kSuccess);
  uint32_t node = wait_node_take();
  if (!node) return kret(kst::kInsufficientResources);
  uint32_t dev = karg(1), retlen = karg(6);
  uint32_t irp = build_ioctl(karg(0), dev, karg(2), karg(3), karg(4), karg(5), karg(7), node, node + 16);
  uint32_t status = irp ? wait_node_run(node, dev, irp) : kst::kInsufficientResources;
  if (retlen && bridge_buf_ok(retlen, 4, "IoSynchronousDeviceIoControlRequest")) st32(retlen, ld32(node + 20));
  wait_node_give(node);
  kret(status);
}

// ---- start-I/O ----------------------------------------------------------------------------------

namespace {
void device_start(uint32_t dev, uint32_t irp) {
  st32(dev + kDevCurrentIrp, irp);
  if (!irp) return;
  st8(dev + kDevStartIoFlags, ld8(dev + kDevStartIoFlags) | 1);
  uint32_t driver = ld32(dev + kDevDriver);
  uint32_t routine = driver && bridge_buf_ok(driver, 4, "driver object") ? ld32(driver) : 0;
  if (routine) {
    const uint32_t args[2] = {dev, irp};
    bridge_call_guest(routine, 2, args);
  }
  st8(dev + kDevStartIoFlags, ld8(dev + kDevStartIoFlags) & ~1u);
}

void device_drain(uint32_t dev) {
  do {
    uint32_t f = ld8(dev + kDevStartIoFlags);
    st8(dev + kDevStartIoFlags, f & ~2u);
    uint32_t e = (f & 4) ? ke_remove_by_key_device_queue(dev + kDevQueue, ld32(dev + kDevStartIoKey))
                         : ke_remove_device_queue(dev + kDevQueue);
    device_start(dev, irp_of_entry(e));
  } while (ld8(dev + kDevStartIoFlags) & 2);
}
}  // namespace

KERNEL_BRIDGE(IoStartPacket) {
  uint32_t dev = karg(0), irp = karg(1), key_va = karg(2);
  kret(0);
  if (!io_requests_enabled() || !device_ok(dev) || !irp_ok(irp)) return;
  bool queued;
  if (key_va && bridge_buf_ok(key_va, 4, "IoStartPacket"))
    queued = ke_insert_by_key_device_queue(dev + kDevQueue, irp + kIrpQueueEntry, ld32(key_va));
  else
    queued = ke_insert_device_queue(dev + kDevQueue, irp + kIrpQueueEntry);
  if (queued) return;
  device_start(dev, irp);
  if (ld8(dev + kDevStartIoFlags) & 2) device_drain(dev);
  kret(0);
}

KERNEL_BRIDGE(IoStartNextPacket) {
  uint32_t dev = karg(0);
  kret(0);
  if (!io_requests_enabled() || !device_ok(dev)) return;
  uint32_t f = ld8(dev + kDevStartIoFlags);
  if (f & 1) {
    st8(dev + kDevStartIoFlags, (f | 2) & ~4u);
    return;
  }
  device_start(dev, irp_of_entry(ke_remove_device_queue(dev + kDevQueue)));
  if (ld8(dev + kDevStartIoFlags) & 2) device_drain(dev);
  kret(0);
}

KERNEL_BRIDGE(IoStartNextPacketByKey) {
  uint32_t dev = karg(0), key = karg(2);
  kret(0);
  if (!io_requests_enabled() || !device_ok(dev)) return;
  uint32_t f = ld8(dev + kDevStartIoFlags);
  if (f & 1) {
    st8(dev + kDevStartIoFlags, f | 6);
    st32(dev + kDevStartIoKey, key);
    return;
  }
  device_start(dev, irp_of_entry(ke_remove_by_key_device_queue(dev + kDevQueue, key)));
  if (ld8(dev + kDevStartIoFlags) & 2) device_drain(dev);
  kret(0);
}

// ---- share access -------------------------------------------------------------------------------

namespace {
struct Want {
  bool r, w, d, sr, sw, sd;
};
Want want_of(uint32_t access, uint32_t share) {
  Want x;
  x.r = access & 0x21;
  x.w = access & 0x06;
  x.d = access & 0x10000;
  x.sr = share & 1;
  x.sw = share & 2;
  x.sd = share & 4;
  return x;
}
// Stores the access bits (1-3) and, with any of them, the share bits (4-6) in the file object.
void store_bits(uint32_t fo, const Want& x) {
  uint32_t b = ld8(fo + 2) & 0x81;
  if (x.r) b |= 2;
  if (x.w) b |= 4;
  if (x.d) b |= 8;
  if (x.r || x.w || x.d) b |= (x.sr ? 0x10 : 0) | (x.sw ? 0x20 : 0) | (x.sd ? 0x40 : 0);
  st8(fo + 2, b);
}
}  // namespace

uint32_t io_check_share_access(uint32_t access, uint32_t share, uint32_t fo, uint32_t rec, bool update) {
  Want x = want_of(access, share);
  store_bits(fo, x);
  if (!x.r && !x.w && !x.d) return kst::kSuccess;
  uint32_t open = ld8(rec), readers = ld8(rec + 1), writers = ld8(rec + 2), deleters = ld8(rec + 3),
           sreaders = ld8(rec + 4), swriters = ld8(rec + 5), sdeleters = ld8(rec + 6);
  if (open == 255 || (x.r && sreaders < open) || (x.w && swriters < open) || (x.d && sdeleters < open) ||
      (readers && !x.sr) || (writers && !x.sw) || (deleters && !x.sd))
    return fst::kSharingViolation;
  if (update) {
    st8(rec, open + 1);
    if (x.r) st8(rec + 1, readers + 1);
    if (x.w) st8(rec + 2, writers + 1);
    if (x.d) st8(rec + 3, deleters + 1);
    if (x.sr) st8(rec + 4, sreaders + 1);
    if (x.sw) st8(rec + 5, swriters + 1);
    if (x.sd) st8(rec + 6, sdeleters + 1);
  }
  return kst::kSuccess;
}

KERNEL_BRIDGE(IoCheckShareAccess) {
  uint32_t fo = karg(2), rec = karg(3);
  if (!fo || !rec || !bridge_buf_ok(fo, 3, "IoCheckShareAccess") || !bridge_buf_ok(rec, 7, "IoCheckShareAccess"))
    return kret(kst::kAccessViolation);
  kret(io_check_share_access(karg(0), karg(1), fo, rec, (karg(4) & 0xFF) != 0));
}

KERNEL_BRIDGE(IoSetShareAccess) {
  uint32_t fo = karg(2), rec = karg(3);
  kret(0);
  if (!fo || !rec || !bridge_buf_ok(fo, 3, "IoSetShareAccess") || !bridge_buf_ok(rec, 7, "IoSetShareAccess")) return;
  Want x = want_of(karg(0), karg(1));
  store_bits(fo, x);
  bool any = x.r || x.w || x.d;
  st8(rec, any ? 1 : 0);
  st8(rec + 1, any && x.r);
  st8(rec + 2, any && x.w);
  st8(rec + 3, any && x.d);
  st8(rec + 4, any && x.sr);
  st8(rec + 5, any && x.sw);
  st8(rec + 6, any && x.sd);
}

KERNEL_BRIDGE(IoRemoveShareAccess) {
  uint32_t fo = karg(0), rec = karg(1);
  kret(0);
  if (!fo || !rec || !bridge_buf_ok(fo, 3, "IoRemoveShareAccess") || !bridge_buf_ok(rec, 7, "IoRemoveShareAccess"))
    return;
  uint32_t b = ld8(fo + 2);
  if (!(b & 0x0E)) return;
  auto dec = [&](uint32_t off) { st8(rec + off, ld8(rec + off) - 1); };
  dec(0);
  if (b & 2) dec(1);
  if (b & 4) dec(2);
  if (b & 8) dec(3);
  if (b & 0x10) dec(4);
  if (b & 0x20) dec(5);
  if (b & 0x40) dec(6);
}

// ---- the rest -----------------------------------------------------------------------------------

KERNEL_BRIDGE(IoQueueThreadIrp) { kret(0); }
KERNEL_BRIDGE(IoDismountVolume) { kret(0); }
KERNEL_BRIDGE(IoDismountVolumeByName) { kret(0); }

KERNEL_BRIDGE(FscGetCacheSize) { kret(g_fscache_pages.load()); }
KERNEL_BRIDGE(FscSetCacheSize) {
  uint32_t pages = karg(0);
  if (pages > 2048) return kret(kst::kInvalidParameter);
  g_fscache_pages.store(pages);
  kret(kst::kSuccess);
}
KERNEL_BRIDGE(FscInvalidateIdleBlocks) { kret(0); }

KERNEL_BRIDGE(NtCreateDirectoryObject) {
  uint32_t h = karg(0);
  if (h && bridge_buf_ok(h, 4, "NtCreateDirectoryObject")) st32(h, kHandleDirectoryObject);
  kret(0);
}
KERNEL_BRIDGE(NtOpenDirectoryObject) {
  uint32_t h = karg(0);
  if (h && bridge_buf_ok(h, 4, "NtOpenDirectoryObject")) st32(h, 0);
  kret(kst::kObjectNameNotFound);
}
KERNEL_BRIDGE(NtQueryDirectoryObject) {
  uint32_t h = karg(0), len = karg(2), ret = karg(5);
  if (len < 12) return kret(kst::kInvalidParameter);
  if (h != kHandleDirectoryObject) return kret(kst::kInvalidHandle);
  if (ret && bridge_buf_ok(ret, 4, "NtQueryDirectoryObject")) st32(ret, 0);
  kret(fst::kNoMoreEntries);
}

// ---- host twins (reached only through the table of direct implementations) ------------------------

uint32_t xbox_IoCreateDevice(void* driver, uint32_t ext_size, const XboxAnsiString* name, uint32_t type,
                             bool exclusive, void** out) {
  (void)driver;
  (void)exclusive;
  void* dev = calloc(1, 24 + size_t(ext_size));
  if (out) *out = dev;
  xbox_log(kLogDebug, "IO", "IoCreateDevice: '%.*s' type=%u ext_size=%u \xE2\x86\x92 %p",
           name && name->Buffer ? int(name->Length) : 0, name && name->Buffer ? name->Buffer : "", type, ext_size, dev);
  return dev ? kst::kSuccess : kst::kInsufficientResources;
}

void xbox_IoDeleteDevice(void* device) {
  xbox_log(kLogDebug, "IO", "IoDeleteDevice: %p", device);
  free(device);
}

void xbox_IoInitializeIrp(void* irp, uint16_t packet_size, uint8_t stack_size) {
  (void)stack_size;
  if (irp) memset(irp, 0, packet_size);
}

void xbox_IoStartPacket(void*, void*, uint32_t*, void*) {}
void xbox_IoStartNextPacket(void*, bool) {}
void xbox_IoStartNextPacketByKey(void*, bool, uint32_t) {}
void xbox_IoMarkIrpMustComplete(void*) {}
void xbox_IofCompleteRequest(void*, int8_t) {}

uint32_t xbox_IoSetIoCompletion(void* completion, void* key, void* context, uint32_t status, uint32_t information) {
  (void)key;
  (void)context;
  (void)information;
  xbox_log(kLogTrace, "IO", "IoSetIoCompletion: completion=%p status=0x%08X (stubbed)", completion, status);
  return kst::kSuccess;
}

uint32_t xbox_IoSynchronousDeviceIoControlRequest(uint32_t code, void* device, void*, uint32_t, void*, uint32_t,
                                                  uint32_t* returned, bool) {
  if (returned) *returned = 0;
  xbox_log(kLogTrace, "IO", "IoSynchronousDeviceIoControlRequest: ioctl=0x%08X device=%p (stubbed)", code, device);
  return kst::kSuccess;
}

void* xbox_IoBuildDeviceIoControlRequest(uint32_t, void*, void*, uint32_t, void*, uint32_t, bool, void*,
                                         XboxIoStatus* iosb) {
  if (iosb) *iosb = XboxIoStatus{};
  return nullptr;
}

uint32_t xbox_IoSynchronousFsdRequest(uint32_t major, void* device, void*, uint32_t, const int64_t*) {
  xbox_log(kLogTrace, "IO", "IoSynchronousFsdRequest: major=%u device=%p (stubbed)", major, device);
  return kst::kSuccess;
}

void* xbox_IoBuildSynchronousFsdRequest(uint32_t major, void*, void*, uint32_t length, const int64_t*, void*,
                                        XboxIoStatus* iosb) {
  if (iosb) *iosb = XboxIoStatus{};
  xbox_log(kLogWarn, "IO", "IoBuildSynchronousFsdRequest: major=%u len=%u - no driver stack, returning NULL", major,
           length);
  return nullptr;
}

uint32_t xbox_IofCallDriver(void* device, void* irp) {
  xbox_log(kLogTrace, "IO", "IofCallDriver: device=%p irp=%p (stubbed)", device, irp);
  return kst::kSuccess;
}

uint32_t xbox_IoInvalidDeviceRequest(void*, void*) { return fst::kInvalidDeviceRequest; }
