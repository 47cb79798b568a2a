// Events, semaphores, mutants and their host counterparts; the shadow table of dispatcher records;
// waits on records and on handles.
#include "kernel/kernel_sync.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <string>

#include "host/thread.h"
#include "kernel/kernel_bridge.h"
#include "kernel/kernel_ob.h"
#include "kernel/kernel_time.h"

using gx::ld;
using kx::Ref;
using kx::sync::Event;
using kx::sync::Mutex;
using kx::sync::Semaphore;
using kx::sync::Waitable;

extern uint32_t g_loader_wait_token;

void ke_write_header(uint32_t va, uint8_t type, uint8_t size, int32_t signal_state) {
  gx::st<uint8_t>(va + 0, type);
  gx::st<uint8_t>(va + 1, 0);
  gx::st<uint8_t>(va + 2, size);
  gx::st<uint8_t>(va + 3, 0);
  gx::st<int32_t>(va + 4, signal_state);
  gx::st<uint32_t>(va + 8, va + 8);
  gx::st<uint32_t>(va + 12, va + 8);
}

namespace {

int32_t atomic_add_guest(uint32_t va, int32_t d) {
  return std::atomic_ref<int32_t>(*reinterpret_cast<int32_t*>(gx::hp(va))).fetch_add(d) + d;
}

// --- shadow table ---

std::mutex g_ke_shadow_cs;
KernelEventShadow* g_ke_shadow = nullptr;
uint32_t g_ke_shadow_size = 0;

KernelEventShadow* find_entry_locked(uint32_t va) {
  for (uint32_t i = 0; i < g_ke_shadow_size; i++)
    if (g_ke_shadow[i].kind != 0 && g_ke_shadow[i].va == va) return &g_ke_shadow[i];
  return nullptr;
}

bool title_kevents_on() {
  static const bool on = [] {
    const char* v = getenv("RECOMP_TITLE_KEVENTS");
    return v && v[0] == '1';
  }();
  return on;
}

bool title_event_qualifies(uint32_t va) {
  if (va < 0x10000 || (va & 3) || (va & 0x7C000000u)) return false;
  uint8_t type = ld<uint8_t>(va);
  return (type == 0 || type == 1) && ld<uint8_t>(va + 2) == 4;
}

// --- process-local names ---

// Named events, semaphores and mutants are shared only inside this process: the name table keeps
// one reference per name; a name whose object nobody else holds any more is forgotten on the next
// creation.
std::mutex s_named_lock;
std::map<std::string, Ref<kx::HostObject>>& named_table() {
  static auto* m = new std::map<std::string, Ref<kx::HostObject>>;
  return *m;
}

enum class NameResult { Created, Existed, Mismatch };

template <class T, class Make>
NameResult named_object(const std::string& name, kx::HostObject::Kind kind, Make make, Ref<T>* out) {
  std::lock_guard<std::mutex> lk(s_named_lock);
  auto& table = named_table();
  for (auto it = table.begin(); it != table.end();) {
    if (it->second->ref_count() == 1)
      it = table.erase(it);
    else
      ++it;
  }
  auto it = table.find(name);
  if (it != table.end()) {
    if (it->second->kind() != kind) return NameResult::Mismatch;
    *out = Ref<T>::share(static_cast<T*>(it->second.get()));
    return NameResult::Existed;
  }
  Ref<T> obj = make();
  table[name] = Ref<kx::HostObject>::share(obj.get());
  *out = std::move(obj);
  return NameResult::Created;
}

// The object name of guest attributes as an 8-bit string (empty: none).
std::string attr_object_name(uint32_t attrs) {
  if (!attrs) return {};
  uint32_t name = ld<uint32_t>(attrs + 4);
  if (!name) return {};
  uint16_t len = ld<uint16_t>(name), max = ld<uint16_t>(name + 2);
  uint32_t text = ld<uint32_t>(name + 4);
  if (!text || max < len || len == 0) return {};
  if (!bridge_buf_ok(text, len, "object name")) return {};
  return std::string(reinterpret_cast<const char*>(gx::hp(text)), len);
}

uint32_t status_of_name(NameResult r) {
  return r == NameResult::Existed ? kst::kObjectNameExists : kst::kSuccess;
}

template <class T>
T* as(kx::HostObject* o, kx::HostObject::Kind k) {
  return o && o->kind() == k ? static_cast<T*>(o) : nullptr;
}

}  // namespace

// Host name of an object: "Local\xbox_" + the guest name with backslashes as "_", at most 244
// characters of the name. Null when the attributes carry no usable name.
const char* bridge_object_name(uint32_t attrs, char* buffer) {
  std::string n = attr_object_name(attrs);
  if (n.empty()) return nullptr;
  if (n.size() > 244) n.resize(244);
  for (char& c : n)
    if (c == '\\') c = '_';
  snprintf(buffer, 256, "Local\\xbox_%s", n.c_str());
  return buffer;
}

uint32_t ob_named_object(const char* name, kx::HostObject::Kind kind,
                         const std::function<kx::Ref<kx::HostObject>()>& make, kx::Ref<kx::HostObject>* out) {
  NameResult r = named_object<kx::HostObject>(name, kind, make, out);
  return r == NameResult::Mismatch ? kst::kObjectTypeMismatch : status_of_name(r);
}

// --- shadow helpers ---

Ref<Waitable> ke_shadow_lookup(uint32_t va) {
  if (!va) return nullptr;
  std::lock_guard<std::mutex> lk(g_ke_shadow_cs);
  KernelEventShadow* e = find_entry_locked(va);
  return e ? Ref<Waitable>::share(e->object) : nullptr;
}

// Index of a free entry (growing the table), or -1. Table lock held.
static int ke_shadow_free_slot() {
  for (uint32_t i = 0; i < g_ke_shadow_size; i++)
    if (g_ke_shadow[i].kind == 0) return static_cast<int>(i);
  uint32_t cap = g_ke_shadow_size ? g_ke_shadow_size * 2 : 4096;
  auto* grown = new (std::nothrow) KernelEventShadow[cap]();
  if (!grown) return -1;
  if (g_ke_shadow) memcpy(grown, g_ke_shadow, sizeof(KernelEventShadow) * g_ke_shadow_size);
  delete[] g_ke_shadow;
  int slot = static_cast<int>(g_ke_shadow_size);
  g_ke_shadow = grown;
  g_ke_shadow_size = cap;
  return slot;
}

void ke_shadow_insert(uint32_t va, Ref<Waitable> object) {
  if (!va || !object) return;
  Waitable* old = nullptr;
  {
    std::lock_guard<std::mutex> lk(g_ke_shadow_cs);
    KernelEventShadow* e = find_entry_locked(va);
    if (e) {
      if (e->object != object.get()) old = e->object;
      else object->release_ref();  // the entry already holds a reference
      e->object = object.detach();
      e->kind = 1;
    } else {
      int slot = ke_shadow_free_slot();
      if (slot < 0) {
        fprintf(stderr, "  [KERNEL] Ke shadow: out of memory; dropping VA 0x%08X\n", va);
        return;  // `object` releases the new object
      }
      g_ke_shadow[slot] = {va, object.detach(), 1};
    }
  }
  if (old) old->release_ref();
}

uint32_t ke_shadow_count() {
  std::lock_guard<std::mutex> lk(g_ke_shadow_cs);
  uint32_t n = 0;
  for (uint32_t i = 0; i < g_ke_shadow_size; i++) n += g_ke_shadow[i].kind != 0;
  return n;
}

uint32_t ke_shadow_capacity() {
  std::lock_guard<std::mutex> lk(g_ke_shadow_cs);
  return g_ke_shadow_size;
}

Ref<Event> ke_guest_event(uint32_t va, uint8_t* type) {
  if (!title_kevents_on() || !title_event_qualifies(va)) return nullptr;
  uint8_t t = ld<uint8_t>(va);
  if (type) *type = t;
  std::lock_guard<std::mutex> lk(g_ke_shadow_cs);
  if (KernelEventShadow* e = find_entry_locked(va)) {
    if (e->kind == 2) return Ref<Event>::share(static_cast<Event*>(e->object));
    return nullptr;
  }
  int slot = ke_shadow_free_slot();
  if (slot < 0) return nullptr;
  auto* ev = new Event(t == 0, ld<int32_t>(va + 4) != 0);
  g_ke_shadow[slot] = {va, ev, 2};
  static int reported = 0;
  if (reported < 16) {
    reported++;
    fprintf(stderr, "  [KERNEL] event 0x%08X built by the title: host event created (%s)\n", va,
            t == 1 ? "synchronization" : "notification");
  }
  return Ref<Event>::share(ev);
}

int ke_header_is_sync_event(uint32_t va) {
  if (!va) return 0;
  uint8_t type = ld<uint8_t>(va), size = ld<uint8_t>(va + 2);
  return (type == 1 && size == 4) || (type == 9 && size == 10) || (type == 5 && size == 5);
}

int bridge_set_event_va(uint32_t va) {
  if (auto ev = ke_guest_event(va, nullptr)) {
    gx::st<int32_t>(va + 4, 1);
    ev->set();
    return 1;
  }
  Ref<Waitable> o = ke_shadow_lookup(va);
  if (auto* ev = as<Event>(o.get(), kx::HostObject::Kind::Event)) {
    ev->set();
    return 1;
  }
  return 0;
}

// --- record exports ---

KERNEL_BRIDGE(KeInitializeEvent) {
  uint32_t ev = karg(0), type = karg(1), state = karg(2);
  kret(0);
  if (!ev) return;
  ke_shadow_insert(ev, kx::make_ref<Event>(type == 0, state != 0));
  ke_write_header(ev, type ? 1 : 0, 4, state ? 1 : 0);
}

// An event the kernel knows only through the shadow table: the record's signal state written as
// `state`, then `op` on the host event; answers what `op` answered (0 for no event).
static uint32_t shadow_event_change(uint32_t ev, int32_t state, bool (Event::*op)()) {
  Ref<Waitable> o = ke_shadow_lookup(ev);
  if (!o) return 0;
  gx::st<int32_t>(ev + 4, state);
  auto* e = as<Event>(o.get(), kx::HostObject::Kind::Event);
  return e ? (e->*op)() : 0;
}

KERNEL_BRIDGE(KeSetEvent) {
  uint32_t ev = karg(0);
  if (auto t = ke_guest_event(ev, nullptr)) {
    uint32_t prev = ld<int32_t>(ev + 4) != 0;
    gx::st<int32_t>(ev + 4, 1);
    t->set();
    kret(prev);
    return;
  }
  kret(shadow_event_change(ev, 1, &Event::set));
}

KERNEL_BRIDGE(KeResetEvent) {
  uint32_t ev = karg(0);
  if (auto t = ke_guest_event(ev, nullptr)) {
    uint32_t prev = static_cast<uint32_t>(ld<int32_t>(ev + 4));
    gx::st<int32_t>(ev + 4, 0);
    t->reset();
    kret(prev);
    return;
  }
  kret(shadow_event_change(ev, 0, &Event::reset));
}

KERNEL_BRIDGE(KePulseEvent) {
  uint32_t ev = karg(0);
  if (auto t = ke_guest_event(ev, nullptr)) {
    uint32_t prev = static_cast<uint32_t>(ld<int32_t>(ev + 4));
    t->pulse();
    gx::st<int32_t>(ev + 4, 0);
    kret(prev);
    return;
  }
  kret(shadow_event_change(ev, 0, &Event::pulse));
}

KERNEL_BRIDGE(KeSetEventBoostPriority) {
  uint32_t ev = karg(0);
  kret(0);
  if (auto t = ke_guest_event(ev, nullptr)) {
    gx::st<int32_t>(ev + 4, 1);
    t->set();
    return;
  }
  Ref<Waitable> o = ke_shadow_lookup(ev);
  if (auto* e = as<Event>(o.get(), kx::HostObject::Kind::Event)) {
    gx::st<int32_t>(ev + 4, 1);
    e->set();
  }
}

KERNEL_BRIDGE(KeInitializeSemaphore) {
  uint32_t sem = karg(0);
  int32_t count = static_cast<int32_t>(karg(1)), limit = static_cast<int32_t>(karg(2));
  kret(0);
  if (!sem) return;
  if (limit <= 0 || count < 0 || count > limit) {
    fprintf(stderr, "  [KERNEL] KeInitializeSemaphore: CreateSemaphoreW failed (error %u)\n",
            static_cast<unsigned>(kx::sync::kErrInvalidParameter));
    return;
  }
  ke_shadow_insert(sem, kx::make_ref<Semaphore>(count, limit));
  ke_write_header(sem, kKeTypeSemaphore, 5, count);
  gx::st<int32_t>(sem + 16, limit);
}

KERNEL_BRIDGE(KeReleaseSemaphore) {
  uint32_t sem = karg(0);
  int32_t adjustment = static_cast<int32_t>(karg(2));
  Ref<Waitable> o = ke_shadow_lookup(sem);
  auto* s = as<Semaphore>(o.get(), kx::HostObject::Kind::Semaphore);
  int32_t prev = 0;
  if (!s || !s->release(adjustment, &prev)) {
    kret(0);
    return;
  }
  atomic_add_guest(sem + 4, adjustment);
  kret(static_cast<uint32_t>(prev));
}

KERNEL_BRIDGE(KeInitializeMutant) {
  uint32_t m = karg(0), owner = karg(1);
  kret(0);
  if (!m) return;
  ke_shadow_insert(m, kx::make_ref<Mutex>(owner != 0));
  ke_write_header(m, kKeTypeMutant, 8, owner ? 0 : 1);
  gx::st<uint32_t>(m + 24, 0u);
  gx::st<uint8_t>(m + 28, 0);
}

KERNEL_BRIDGE(KeReleaseMutant) {
  Ref<Waitable> o = ke_shadow_lookup(karg(0));
  if (auto* m = as<Mutex>(o.get(), kx::HostObject::Kind::Mutex)) m->release();
  kret(0);
}

// --- direct implementations ---

uint32_t xbox_NtCreateEvent(Ref<Event>* out, uint32_t type, uint32_t initial) {
  if (!out) return kst::kInvalidParameter;
  *out = kx::make_ref<Event>(type == 0, initial != 0);
  xbox_log(kLogDebug, "SYNC", "NtCreateEvent: handle=%p, type=%s, initial=%d", static_cast<void*>(out->get()),
           type == 1 ? "synchronization" : "notification", static_cast<int>(initial));
  return kst::kSuccess;
}

uint32_t xbox_NtSetEvent(kx::HostObject* event, int32_t* previous) {
  auto* e = as<Event>(event, kx::HostObject::Kind::Event);
  if (!e) {
    xbox_log(kLogError, "SYNC", "NtSetEvent: SetEvent failed for handle %p (error %u)", static_cast<void*>(event),
             static_cast<unsigned>(kx::sync::kErrInvalidHandle));
    return kst::kInvalidHandle;
  }
  bool prev = e->set();
  if (previous) *previous = prev;
  return kst::kSuccess;
}

uint32_t xbox_NtClearEvent(kx::HostObject* event) {
  auto* e = as<Event>(event, kx::HostObject::Kind::Event);
  if (!e) {
    xbox_log(kLogError, "SYNC", "NtClearEvent: ResetEvent failed (error %u)",
             static_cast<unsigned>(kx::sync::kErrInvalidHandle));
    return kst::kInvalidHandle;
  }
  e->reset();
  return kst::kSuccess;
}

uint32_t xbox_NtCreateSemaphore(Ref<Semaphore>* out, int32_t initial, int32_t maximum) {
  if (!out || maximum <= 0 || initial < 0 || initial > maximum) return kst::kInvalidParameter;
  *out = kx::make_ref<Semaphore>(initial, maximum);
  xbox_log(kLogDebug, "SYNC", "NtCreateSemaphore: handle=%p, initial=%d, max=%d", static_cast<void*>(out->get()),
           initial, maximum);
  return kst::kSuccess;
}

uint32_t xbox_NtReleaseSemaphore(kx::HostObject* semaphore, int32_t count, int32_t* previous) {
  if (count <= 0) return kst::kInvalidParameter;
  auto* s = as<Semaphore>(semaphore, kx::HostObject::Kind::Semaphore);
  if (s && s->release(count, previous)) return kst::kSuccess;
  uint32_t err = s ? kx::sync::last_error() : static_cast<uint32_t>(kx::sync::kErrInvalidHandle);
  xbox_log(kLogError, "SYNC", "NtReleaseSemaphore: failed for handle %p (error %u)", static_cast<void*>(semaphore),
           static_cast<unsigned>(err));
  return err == kx::sync::kErrTooManyPosts ? kst::kSemaphoreLimitExceeded : kst::kInvalidHandle;
}

uint32_t xbox_NtCreateMutant(Ref<Mutex>* out, bool initial_owner) {
  if (!out) return kst::kInvalidParameter;
  *out = kx::make_ref<Mutex>(initial_owner);
  xbox_log(kLogDebug, "SYNC", "NtCreateMutant: handle=%p initial_owner=%d", static_cast<void*>(out->get()),
           initial_owner ? 1 : 0);
  return kst::kSuccess;
}

uint32_t xbox_NtReleaseMutant(kx::HostObject* mutant, int32_t* previous) {
  auto* m = as<Mutex>(mutant, kx::HostObject::Kind::Mutex);
  int32_t count = 0;
  bool owned = false;
  if (m) {
    int32_t rec = 0;
    m->query(&rec, &owned, nullptr);
    count = 1 - rec;
  }
  if (m && m->release()) {
    if (previous) *previous = count;
    return kst::kSuccess;
  }
  uint32_t err = m ? kx::sync::last_error() : static_cast<uint32_t>(kx::sync::kErrInvalidHandle);
  xbox_log(kLogError, "SYNC", "NtReleaseMutant: ReleaseMutex failed (error %u)", static_cast<unsigned>(err));
  return err == kx::sync::kErrNotOwner ? kst::kMutantNotOwned : kst::kInvalidHandle;
}

uint32_t xbox_GuestSetEvent(uint32_t handle) {
  Ref<kx::HostObject> o = ob_ref_handle(handle);
  if (!o) return kst::kInvalidHandle;
  return xbox_NtSetEvent(o.get(), nullptr);
}

// --- handle exports ---

KERNEL_BRIDGE(NtCreateEvent) {
  uint32_t out = karg(0), attrs = karg(1), type = karg(2), initial = karg(3);
  if (type >= 2) {
    kret(kst::kInvalidParameter);
    return;
  }
  char name[256];
  Ref<Event> ev;
  uint32_t status;
  if (bridge_object_name(attrs, name)) {
    NameResult r = named_object<Event>(
        name, kx::HostObject::Kind::Event, [&] { return kx::make_ref<Event>(type == 0, (initial & 0xFF) != 0); }, &ev);
    status = r == NameResult::Mismatch ? kst::kObjectTypeMismatch : status_of_name(r);
  } else {
    status = xbox_NtCreateEvent(&ev, type, initial);
  }
  uintptr_t host = reinterpret_cast<uintptr_t>(ev.get());
  if (ev && out) {
    if (bridge_write_handle(out, ob_host(ev.detach())) != kst::kSuccess) status = kst::kInsufficientResources;
  }
  fprintf(stderr, "  [BRIDGE] NtCreateEvent: handle_ptr=0x%08X type=%u init=%u \xE2\x86\x92 status=0x%08X handle=0x%08X\n",
          out, type, initial, status, static_cast<uint32_t>(host));
  kret(status);
}

static void set_like(uint32_t (*op)(Event*), bool logs) {
  uint32_t handle = karg(0), prev_out = karg(1);
  if (logs && g_loader_wait_token != 0 && g_loader_wait_token == handle) {
    static std::atomic<int> shown{0};
    if (shown.fetch_add(1) < 3000)
      fprintf(stderr, "  [LOADER] set %08X by tid=%lu ret=0x%08X t=%llu\n", handle,
              static_cast<unsigned long>(kx::thread::current_id()), g_xbox_kernel_caller,
              static_cast<unsigned long long>(xbox_TickCountMs()));
  }
  Ref<kx::HostObject> o = ob_ref_handle(handle);
  if (!o) {
    kret(kst::kInvalidHandle);
    return;
  }
  auto* e = as<Event>(o.get(), kx::HostObject::Kind::Event);
  if (prev_out) gx::st<uint32_t>(prev_out, e && e->state() ? 1u : 0u);
  if (!e) {
    if (logs) xbox_NtSetEvent(o.get(), nullptr);  // logs the failure
    kret(kst::kObjectTypeMismatch);
    return;
  }
  op(e);
  kret(kst::kSuccess);
}

KERNEL_BRIDGE(NtSetEvent) {
  set_like([](Event* e) { return static_cast<uint32_t>(e->set()); }, true);
}

KERNEL_BRIDGE(NtPulseEvent) {
  set_like([](Event* e) { return static_cast<uint32_t>(e->pulse()); }, false);
}

KERNEL_BRIDGE(NtClearEvent) {
  Ref<kx::HostObject> o = ob_ref_handle(karg(0));
  if (!o) {
    kret(kst::kInvalidHandle);
    return;
  }
  uint32_t s = xbox_NtClearEvent(o.get());
  kret(s == kst::kInvalidHandle ? kst::kObjectTypeMismatch : s);
}

KERNEL_BRIDGE(NtCreateSemaphore) {
  uint32_t out = karg(0), attrs = karg(1);
  int32_t initial = static_cast<int32_t>(karg(2)), maximum = static_cast<int32_t>(karg(3));
  if (maximum <= 0 || initial < 0 || maximum < initial) {
    kret(kst::kInvalidParameter);
    return;
  }
  char name[256];
  Ref<Semaphore> s;
  uint32_t status;
  if (bridge_object_name(attrs, name)) {
    NameResult r = named_object<Semaphore>(
        name, kx::HostObject::Kind::Semaphore, [&] { return kx::make_ref<Semaphore>(initial, maximum); }, &s);
    status = r == NameResult::Mismatch ? kst::kObjectTypeMismatch : status_of_name(r);
  } else if (!out) {
    status = kst::kInvalidParameter;
  } else {
    status = xbox_NtCreateSemaphore(&s, initial, maximum);
  }
  if (s && out && bridge_write_handle(out, ob_host(s.detach())) != kst::kSuccess) status = kst::kInsufficientResources;
  kret(status);
}

KERNEL_BRIDGE(NtReleaseSemaphore) {
  uint32_t handle = karg(0), prev_out = karg(2);
  int32_t count = static_cast<int32_t>(karg(1));
  Ref<kx::HostObject> o = ob_ref_handle(handle);
  if (count <= 0) {
    kret(kst::kInvalidParameter);
    return;
  }
  if (!o) {
    kret(kst::kInvalidHandle);
    return;
  }
  int32_t prev = 0;
  uint32_t s = xbox_NtReleaseSemaphore(o.get(), count, &prev);
  if (s == kst::kSuccess && prev_out) gx::st<int32_t>(prev_out, prev);
  kret(s == kst::kInvalidHandle ? kst::kObjectTypeMismatch : s);
}

KERNEL_BRIDGE(NtCreateMutant) {
  uint32_t out = karg(0), attrs = karg(1);
  bool owner = (karg(2) & 0xFF) != 0;
  char name[256];
  Ref<Mutex> m;
  uint32_t status;
  if (bridge_object_name(attrs, name)) {
    NameResult r =
        named_object<Mutex>(name, kx::HostObject::Kind::Mutex, [&] { return kx::make_ref<Mutex>(owner); }, &m);
    status = r == NameResult::Mismatch ? kst::kObjectTypeMismatch : status_of_name(r);
  } else {
    status = xbox_NtCreateMutant(&m, owner);
  }
  if (m && out && bridge_write_handle(out, ob_host(m.detach())) != kst::kSuccess) status = kst::kInsufficientResources;
  kret(status);
}

KERNEL_BRIDGE(NtReleaseMutant) {
  uint32_t handle = karg(0), prev_out = karg(1);
  Ref<kx::HostObject> o = ob_ref_handle(handle);
  if (!o) {
    kret(kst::kInvalidHandle);
    return;
  }
  int32_t prev = 0;
  uint32_t s = xbox_NtReleaseMutant(o.get(), &prev);
  if (s == kst::kSuccess && prev_out) gx::st<int32_t>(prev_out, prev);
  kret(s == kst::kInvalidHandle ? kst::kObjectTypeMismatch : s);
}

// Query of a handle's basic information; the routine is named as in the host's native library.
uint32_t bridge_nt_query(const char* routine, uint32_t handle, uint32_t buffer, uint32_t length) {
  Ref<kx::HostObject> o = ob_ref_handle(handle);
  if (!o) return kst::kInvalidHandle;
  if (length < 8) return kst::kInfoLengthMismatch;
  if (!buffer || !bridge_buf_ok(buffer, length, routine)) return kst::kAccessViolation;
  if (strcmp(routine, "NtQueryEvent") == 0) {
    auto* e = as<Event>(o.get(), kx::HostObject::Kind::Event);
    if (!e) return kst::kObjectTypeMismatch;
    gx::st<uint32_t>(buffer, e->manual_reset() ? 0u : 1u);
    gx::st<uint32_t>(buffer + 4, e->state() ? 1u : 0u);
    return kst::kSuccess;
  }
  if (strcmp(routine, "NtQuerySemaphore") == 0) {
    auto* s = as<Semaphore>(o.get(), kx::HostObject::Kind::Semaphore);
    if (!s) return kst::kObjectTypeMismatch;
    gx::st<int32_t>(buffer, s->count());
    gx::st<int32_t>(buffer + 4, s->maximum());
    return kst::kSuccess;
  }
  if (strcmp(routine, "NtQueryMutant") == 0) {
    auto* m = as<Mutex>(o.get(), kx::HostObject::Kind::Mutex);
    if (!m) return kst::kObjectTypeMismatch;
    int32_t rec = 0;
    bool owned = false, abandoned = false;
    m->query(&rec, &owned, &abandoned);
    gx::st<int32_t>(buffer, 1 - rec);
    gx::st<uint8_t>(buffer + 4, owned ? 1 : 0);
    gx::st<uint8_t>(buffer + 5, abandoned ? 1 : 0);
    return kst::kSuccess;
  }
  return kst::kNotImplemented;
}

KERNEL_BRIDGE(NtQueryEvent) { kret(bridge_nt_query("NtQueryEvent", karg(0), karg(1), 8)); }
KERNEL_BRIDGE(NtQuerySemaphore) { kret(bridge_nt_query("NtQuerySemaphore", karg(0), karg(1), 8)); }
KERNEL_BRIDGE(NtQueryMutant) { kret(bridge_nt_query("NtQueryMutant", karg(0), karg(1), 8)); }

// --- waits ---

uint64_t ke_timeout_ms_value(int64_t t) {
  if (t == 0) return 0;
  // The magnitude of a relative interval, INT64_MIN included, as an unsigned count.
  if (t < 0) return (0 - static_cast<uint64_t>(t)) / 10000ull + ((0 - static_cast<uint64_t>(t)) % 10000ull != 0);
  uint64_t now = 0;
  xbox_KeQuerySystemTime(&now);
  if (static_cast<uint64_t>(t) <= now) return 0;
  uint64_t left = static_cast<uint64_t>(t) - now;
  return left / 10000ull + (left % 10000ull != 0);
}

uint32_t ke_host_wait_ms(uint64_t ms) { return ms >= kx::sync::kInfinite ? kx::sync::kInfinite : static_cast<uint32_t>(ms); }

uint32_t ke_timeout_ms(uint32_t timeout_va) {
  if (!timeout_va) return kx::sync::kInfinite;
  return ke_host_wait_ms(ke_timeout_ms_value(ld<int64_t>(timeout_va)));
}

uint32_t ke_wait_status_single(uint32_t r) {
  if (r == kx::sync::kWaitObject0) return kst::kSuccess;
  if (r == kx::sync::kWaitAbandoned0) return kst::kAbandoned;
  if (r == kx::sync::kWaitIoCompletion) return kst::kUserApc;
  if (r == kx::sync::kWaitTimeout) return kst::kTimeout;
  return kst::kUnsuccessful;
}

uint32_t ke_wait_status_multiple(uint32_t r, uint32_t count) {
  if (r < count) return r;
  if (r >= kx::sync::kWaitAbandoned0 && r < kx::sync::kWaitAbandoned0 + count) return r;
  if (r == kx::sync::kWaitIoCompletion) return kst::kUserApc;
  if (r == kx::sync::kWaitTimeout) return kst::kTimeout;
  return kst::kUnsuccessful;
}

uint32_t xbox_KeWaitForSingleObject(Waitable* object, uint32_t ms, bool alertable) {
  if (!object) return kst::kUnsuccessful;
  return ke_wait_status_single(kx::sync::wait_one(object, ms, alertable));
}

bool ke_queue_apc(kx::sync::HostThread* thread, std::function<void()> routine) {
  return thread && thread->queue_apc(std::move(routine));
}

kx::sync::HostThread* ke_current_thread() { return kx::sync::current_thread(); }

namespace {

// The host object of a record-based wait and how its record is reset after a satisfied wait.
struct KeTarget {
  Ref<Waitable> obj;
  uint32_t va = 0;
  enum { None, Title, Shadow } reset = None;
};

KeTarget ke_target(uint32_t va) {
  KeTarget t;
  t.va = va;
  uint8_t type = 0;
  if (Ref<Event> ev = ke_guest_event(va, &type)) {
    // Bring the host event in line with the record the title wrote.
    if (ld<int32_t>(va + 4) != 0) {
      ev->set();
    } else {
      ev->reset();
      if (ld<int32_t>(va + 4) != 0) ev->set();
    }
    if (type == 1) t.reset = KeTarget::Title;
    t.obj = std::move(ev);
    return t;
  }
  if (Ref<Waitable> o = ke_shadow_lookup(va)) {
    if (ke_header_is_sync_event(va)) t.reset = KeTarget::Shadow;
    t.obj = std::move(o);
    return t;
  }
  if (va != 0 && (va & ~3u) < ob_table_size()) t.obj = ob_ref_waitable(va);
  return t;
}

void ke_apply_reset(const KeTarget& t) {
  if (t.reset == KeTarget::None) return;
  if (t.reset == KeTarget::Shadow && ld<uint8_t>(t.va) == kKeTypeSemaphore)
    atomic_add_guest(t.va + 4, -1);
  else
    gx::st<int32_t>(t.va + 4, 0);
}

}  // namespace

KERNEL_BRIDGE(KeWaitForSingleObject) {
  uint32_t obj = karg(0), alertable = karg(3) & 0xFF, timeout = karg(4);
  KeTarget t = ke_target(obj);
  if (!t.obj) {
    kret(kst::kUnsuccessful);
    return;
  }
  uint32_t s = ke_wait_status_single(kx::sync::wait_one(t.obj.get(), ke_timeout_ms(timeout), alertable != 0));
  if (s == kst::kSuccess) ke_apply_reset(t);
  kret(s);
}

KERNEL_BRIDGE(KeWaitForMultipleObjects) {
  uint32_t count = karg(0), array = karg(1), type = karg(2), alertable = karg(5) & 0xFF, timeout = karg(6);
  // More than 64 objects cannot be waited on as one wait: refused rather than cut short, which
  // would report success while objects past the 64th were never waited on.
  if (count == 0 || count > kx::sync::kMaxWaitObjects) {
    kret(kst::kInvalidParameter);
    return;
  }
  KeTarget targets[kx::sync::kMaxWaitObjects];
  Waitable* objs[kx::sync::kMaxWaitObjects];
  for (uint32_t i = 0; i < count; i++) {
    targets[i] = ke_target(array ? ld<uint32_t>(array + 4 * i) : 0);
    objs[i] = targets[i].obj.get();
    if (!objs[i]) {
      kret(kst::kUnsuccessful);
      return;
    }
  }
  uint32_t r = kx::sync::wait(objs, count, type == 0, ke_timeout_ms(timeout), alertable != 0);
  uint32_t s = ke_wait_status_multiple(r, count);
  if (type == 0 && s == kst::kSuccess) {
    for (uint32_t i = 0; i < count; i++) ke_apply_reset(targets[i]);
  } else if (type != 0 && r < count) {
    ke_apply_reset(targets[r]);
  }
  kret(s);
}

static uint32_t nt_wait_single(uint32_t handle, uint32_t alertable, uint32_t timeout, bool ex) {
  Ref<Waitable> o = ob_ref_waitable(handle);
  if (ex) {
    static std::atomic<int> shown{0};
    if (shown.fetch_add(1) < 20) {
      fprintf(stderr, "  [KERNEL] NtWaitForSingleObjectEx: token=0x%08X handle=%p timeout=%s\n", handle,
              static_cast<void*>(o.get()), timeout ? "finite" : "INFINITE");
      fflush(stderr);
    }
  }
  if (!o) return kst::kUnsuccessful;
  return ke_wait_status_single(kx::sync::wait_one(o.get(), ke_timeout_ms(timeout), (alertable & 0xFF) != 0));
}

KERNEL_BRIDGE(NtWaitForSingleObject) { kret(nt_wait_single(karg(0), karg(1), karg(2), false)); }
KERNEL_BRIDGE(NtWaitForSingleObjectEx) { kret(nt_wait_single(karg(0), karg(2), karg(3), true)); }

KERNEL_BRIDGE(NtWaitForMultipleObjectsEx) {
  uint32_t count = karg(0), array = karg(1), type = karg(2), alertable = karg(4) & 0xFF, timeout = karg(5);
  if (!array || count == 0 || count > kx::sync::kMaxWaitObjects || type > 1) {
    kret(kst::kInvalidParameter);
    return;
  }
  Ref<Waitable> refs[kx::sync::kMaxWaitObjects];
  Waitable* objs[kx::sync::kMaxWaitObjects];
  for (uint32_t i = 0; i < count; i++) {
    refs[i] = ob_ref_waitable(ld<uint32_t>(array + 4 * i));
    objs[i] = refs[i].get();
    if (!objs[i]) {
      kret(kst::kInvalidHandle);
      return;
    }
  }
  if (type == 0) {
    for (uint32_t i = 0; i < count; i++)
      for (uint32_t j = 0; j < i; j++)
        if (objs[i] == objs[j]) {
          kret(kst::kInvalidParameterMix);
          return;
        }
  }
  static std::atomic<int> shown{0};
  if (shown.fetch_add(1) < 20) {
    fprintf(stderr, "  [KERNEL] NtWaitForMultipleObjectsEx: count=%u type=%u timeout=%s\n", count, type,
            timeout ? "finite" : "INFINITE");
    for (uint32_t i = 0; i < count; i++)
      fprintf(stderr, "      [%u] token=0x%08X host=%p\n", i, ld<uint32_t>(array + 4 * i), static_cast<void*>(objs[i]));
    fflush(stderr);
  }
  uint32_t r = kx::sync::wait(objs, count, type == 0, ke_timeout_ms(timeout), alertable != 0);
  kret(ke_wait_status_multiple(r, count));
}

KERNEL_BRIDGE(NtSignalAndWaitForSingleObjectEx) {
  uint32_t sig = karg(0), wait = karg(1), alertable = karg(3) & 0xFF, timeout = karg(4);
  Ref<Waitable> s = ob_ref_waitable(sig), w = ob_ref_waitable(wait);
  if (!s || !w) {
    kret(kst::kInvalidHandle);
    return;
  }
  uint32_t r = kx::sync::signal_and_wait(s.get(), w.get(), ke_timeout_ms(timeout), alertable != 0);
  if (r == kx::sync::kWaitFailed && kx::sync::last_error() == kx::sync::kErrInvalidHandle) {
    kret(kst::kObjectTypeMismatch);
    return;
  }
  kret(ke_wait_status_single(r));
}

void ke_shadow_reset_for_tests() {
  std::lock_guard<std::mutex> lk(g_ke_shadow_cs);
  for (uint32_t i = 0; i < g_ke_shadow_size; i++)
    if (g_ke_shadow[i].kind) g_ke_shadow[i].object->release_ref();
  delete[] g_ke_shadow;
  g_ke_shadow = nullptr;
  g_ke_shadow_size = 0;
}
