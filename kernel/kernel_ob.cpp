// Kernel objects and handles: the guest handle table, guest objects made by ObCreateObject and the
// handle-level exports.
#include "kernel/kernel_ob.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <string>

#include "host/thread.h"
#include "kernel/kernel_bridge.h"
#include "kernel/kernel_thread.h"
#include "runtime/guest_heap.h"
#include "runtime/recomp_dispatch.h"

using gx::ld;

namespace {

// --- handle table ---

struct ObEntry {
  ob_value object;  // 0 = free
  uint32_t next;    // next free handle
};
constexpr uint32_t kPageEntries = 64;
constexpr uint32_t kNoFree = 0xFFFFFFFFu;

// Recursive like the host critical section it stands for; a plain static needs no creation race.
std::recursive_mutex s_ob_lock;
ObEntry** s_ob_root = nullptr;
uint32_t s_ob_root_cap = 0;           // page pointers
uint32_t s_ob_next_needing_pool = 0;  // table size in handle values
uint32_t s_ob_first_free = kNoFree;
uint32_t s_ob_count = 0;

ObEntry* entry_of(uint32_t h) {  // under the lock; h below the table size
  return &s_ob_root[h / 256][(h / 4) % kPageEntries];
}

bool ob_trace() { return kernel_log_budget() >= g_kernel_call_count; }

void (*s_close_hooks[8])(uint32_t);
std::atomic<int> s_close_hook_count{0};

// --- guest objects ---

struct ObNode {
  ObNode* next;
  uint32_t body;
  std::string name;  // last path component; empty for none
};
std::atomic<uint32_t> s_ex_lock{0};
ObNode* g_ob_list = nullptr;

int32_t* hostp32(uint32_t va) { return reinterpret_cast<int32_t*>(gx::hp(va)); }
int32_t atomic_add(uint32_t va, int32_t d) {  // returns the new value
  return std::atomic_ref<int32_t>(*hostp32(va)).fetch_add(d) + d;
}

uint32_t hdr_ptr(uint32_t body) { return body - 16; }
uint32_t hdr_handles(uint32_t body) { return body - 12; }
uint32_t hdr_type(uint32_t body) { return body - 8; }
uint32_t hdr_flags(uint32_t body) { return body - 4; }

ObNode* find_node_locked(uint32_t body) {
  for (ObNode* n = g_ob_list; n; n = n->next)
    if (n->body == body) return n;
  return nullptr;
}

bool iequal(const std::string& a, const char* b) {
  size_t n = strlen(b);
  if (a.size() != n) return false;
  for (size_t i = 0; i < n; i++) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

ObNode* find_name_locked(const char* name) {
  for (ObNode* n = g_ob_list; n; n = n->next)
    if (!n->name.empty() && (ld<uint32_t>(hdr_flags(n->body)) & kObFlagInNameSpace) && iequal(n->name, name)) return n;
  return nullptr;
}

std::string last_component(const char* text, size_t len) {
  size_t start = 0;
  for (size_t i = 0; i < len; i++)
    if (text[i] == '\\') start = i + 1;
  return std::string(text + start, len - start);
}

uint32_t call_routine(uint32_t routine, std::initializer_list<uint32_t> args) {
  uint32_t a[4];
  uint32_t n = 0;
  for (uint32_t v : args) a[n++] = v;
  return bridge_call_guest(routine, n, a);
}

uint32_t store_out(uint32_t va, uint32_t v) {
  if (va) gx::st<uint32_t>(va, v);
  return v;
}

// A handle for a guest object's token; adds to its handle count. Status.
uint32_t open_handle_for(uint32_t body, uint32_t out) {
  uint32_t h = bridge_handle_token(ob_token(body));
  if (!h) {
    ob_deref(body);
    return kst::kInsufficientResources;
  }
  store_out(out, h);
  atomic_add(hdr_handles(body), 1);
  return kst::kSuccess;
}

}  // namespace

// --- locks ---

void ob_lock() { s_ob_lock.lock(); }
void ob_unlock() { s_ob_lock.unlock(); }

void ex_spin_lock() {
  while (s_ex_lock.exchange(1, std::memory_order_acquire) != 0) kx::thread::yield();
}
void ex_spin_unlock() { s_ex_lock.store(0, std::memory_order_release); }

bool ob_is_fixed_pseudo_handle(uint32_t h) {
  return h == kHandleDirectoryObject || h == kHandleSymlink || (h >= kHandleSymlinkFirst && h <= kHandleSymlinkLast) ||
         h == kHandleCdromDevice || h == kHandleFirstThread || h == kHandleSystemThread;
}

void ob_register_close_hook(void (*hook)(uint32_t)) {
  int i = s_close_hook_count.load();
  if (i < 8) {
    s_close_hooks[i] = hook;
    s_close_hook_count.store(i + 1);
  }
}

// --- handle table ---

uint32_t bridge_handle_token(ob_value object) {
  uint32_t h = 0;
  uint32_t count = 0;
  {
    std::lock_guard<std::recursive_mutex> lk(s_ob_lock);
    if (s_ob_first_free == kNoFree) {
      uint32_t size = s_ob_next_needing_pool;
      uint32_t page_index = size / 256;
      auto* page = new (std::nothrow) ObEntry[kPageEntries]();
      if (!page) goto oom;
      if (page_index >= s_ob_root_cap) {
        auto** root = new (std::nothrow) ObEntry*[s_ob_root_cap + 8]();
        if (!root) {
          delete[] page;
          goto oom;
        }
        if (s_ob_root) memcpy(root, s_ob_root, sizeof(ObEntry*) * s_ob_root_cap);
        delete[] s_ob_root;
        s_ob_root = root;
        s_ob_root_cap += 8;
      }
      s_ob_root[page_index] = page;
      for (uint32_t i = 0; i < kPageEntries; i++) page[i].next = i + 1 < kPageEntries ? size + 4 * (i + 1) : kNoFree;
      s_ob_next_needing_pool = size + 256;
      if (size == 0) {
        s_ob_first_free = 4;  // handle 0 is never given out
      } else {
        s_ob_first_free = size;
      }
    }
    h = s_ob_first_free;
    ObEntry* e = entry_of(h);
    s_ob_first_free = e->next;
    e->object = object;
    e->next = kNoFree;
    count = ++s_ob_count;
  }
  if (count > 16383 && (count & (count - 1)) == 0) fprintf(stderr, "[HANDLES] %u open\n", count);
  return h;
oom:
  fprintf(stderr, "  [BRIDGE] out of memory for a new handle\n");
  return 0;
}

uint32_t bridge_write_handle(uint32_t va, ob_value object) {
  if (va == 0) {
    if (kx::HostObject* o = ob_as_host(object)) o->release_ref();
    return kst::kSuccess;
  }
  if (object == 0 || object == kObCurrentProcess) {
    gx::st<uint32_t>(va, 0u);
    return kst::kSuccess;
  }
  uint32_t h = bridge_handle_token(object);
  if (h == 0) {
    if (kx::HostObject* o = ob_as_host(object)) o->release_ref();
    return kst::kInsufficientResources;
  }
  gx::st<uint32_t>(va, h);
  return kst::kSuccess;
}

ob_value bridge_take_handle(uint32_t handle) {
  uint32_t h = handle & ~3u;
  std::lock_guard<std::recursive_mutex> lk(s_ob_lock);
  if (h == 0 || h >= s_ob_next_needing_pool) return 0;
  ObEntry* e = entry_of(h);
  if (!e->object) return 0;
  ob_value v = e->object;
  e->object = 0;
  e->next = s_ob_first_free;
  s_ob_first_free = h;
  s_ob_count--;
  return v;
}

ob_value bridge_resolve_handle(uint32_t handle) {
  if (handle == 0xFFFFFFFFu) return kObCurrentProcess;
  if (handle == 0xFFFFFFFEu) return kObCurrentThread;
  uint32_t h = handle & ~3u;
  std::lock_guard<std::recursive_mutex> lk(s_ob_lock);
  // Only the table's own handles and the two pseudo-handles above stand for objects: any other
  // value is an invalid handle, never a raw host handle.
  if (h >= s_ob_next_needing_pool) return 0;
  return entry_of(h)->object;
}

kx::Ref<kx::HostObject> ob_ref_handle(uint32_t handle) {
  if (handle == 0xFFFFFFFEu) return kx::Ref<kx::HostObject>::share(kx::sync::current_thread());
  if (handle == 0xFFFFFFFFu) return nullptr;
  uint32_t h = handle & ~3u;
  std::lock_guard<std::recursive_mutex> lk(s_ob_lock);
  if (h >= s_ob_next_needing_pool) return nullptr;
  return kx::Ref<kx::HostObject>::share(ob_as_host(entry_of(h)->object));
}

kx::Ref<kx::sync::Waitable> ob_ref_waitable(uint32_t handle) {
  kx::Ref<kx::HostObject> o = ob_ref_handle(handle);
  auto* w = dynamic_cast<kx::sync::Waitable*>(o.get());
  if (!w) return nullptr;
  o.detach();
  return kx::Ref<kx::sync::Waitable>::adopt(w);
}

uint32_t ob_handle_count() {
  std::lock_guard<std::recursive_mutex> lk(s_ob_lock);
  return s_ob_count;
}

uint32_t ob_table_size() {
  std::lock_guard<std::recursive_mutex> lk(s_ob_lock);
  return s_ob_next_needing_pool;
}

void ob_reset_for_tests() {
  std::lock_guard<std::recursive_mutex> lk(s_ob_lock);
  for (uint32_t p = 0; p < s_ob_next_needing_pool / 256; p++) {
    for (uint32_t i = 0; i < kPageEntries; i++)
      if (kx::HostObject* o = ob_as_host(s_ob_root[p][i].object)) o->release_ref();
    delete[] s_ob_root[p];
  }
  delete[] s_ob_root;
  s_ob_root = nullptr;
  s_ob_root_cap = 0;
  s_ob_next_needing_pool = 0;
  s_ob_first_free = kNoFree;
  s_ob_count = 0;
  ex_spin_lock();
  while (g_ob_list) {
    ObNode* n = g_ob_list;
    g_ob_list = n->next;
    delete n;
  }
  ex_spin_unlock();
}

// --- guest objects ---

bool ob_is_registered(uint32_t body) {
  ex_spin_lock();
  bool found = find_node_locked(body) != nullptr;
  ex_spin_unlock();
  return body != 0 && found;
}

uint32_t ob_find_name(const char* name) {
  ex_spin_lock();
  ObNode* n = find_name_locked(name);
  uint32_t body = n ? n->body : 0;
  ex_spin_unlock();
  return body;
}

bool ob_attr_name(uint32_t attributes, char* out, uint32_t out_size) {
  if (!out || out_size == 0) return false;
  out[0] = 0;
  if (!attributes) return false;
  uint32_t name = ld<uint32_t>(attributes + 4);
  if (!name) return false;
  uint16_t len = ld<uint16_t>(name);
  uint32_t text = ld<uint32_t>(name + 4);
  if (!text || len == 0) return false;
  std::string s = last_component(reinterpret_cast<const char*>(gx::hp(text)), len);
  if (s.size() >= out_size) s.resize(out_size - 1);
  memcpy(out, s.c_str(), s.size() + 1);
  return !s.empty();
}

int32_t ob_ref(uint32_t body) {
  if (!ob_is_registered(body)) return 0;
  return atomic_add(hdr_ptr(body), 1);
}

void ob_deref(uint32_t body) {
  if (!ob_is_registered(body)) return;
  if (atomic_add(hdr_ptr(body), -1) != 0) return;
  uint32_t type = ld<uint32_t>(hdr_type(body));
  bool named = ld<uint32_t>(hdr_flags(body)) & kObFlagNamed;
  uint32_t base = named ? body - 32 : body - 16;
  if (type) {
    uint32_t del = ld<uint32_t>(type + 12);
    if (del) call_routine(del, {body});
  }
  ex_spin_lock();
  ObNode** pp = &g_ob_list;
  ObNode* gone = nullptr;
  while (*pp) {
    if ((*pp)->body == body) {
      gone = *pp;
      *pp = gone->next;
      break;
    }
    pp = &(*pp)->next;
  }
  ex_spin_unlock();
  delete gone;
  uint32_t fr = type ? ld<uint32_t>(type + 4) : 0;
  if (fr)
    call_routine(fr, {base});
  else
    xbox_HeapFree(base);
}

void ob_maybe_unname(uint32_t body) {
  if (!ob_is_registered(body)) return;
  bool drop = false;
  ex_spin_lock();
  uint32_t flags = ld<uint32_t>(hdr_flags(body));
  if (ld<int32_t>(hdr_handles(body)) == 0 && (flags & kObFlagInNameSpace) && !(flags & kObFlagPermanent)) {
    gx::st<uint32_t>(hdr_flags(body), flags & ~kObFlagInNameSpace);
    drop = true;
  }
  ex_spin_unlock();
  if (drop) ob_deref(body);
}

void ob_close_handle(uint32_t body) {
  if (!ob_is_registered(body)) return;
  int32_t before = atomic_add(hdr_handles(body), -1) + 1;
  uint32_t type = ld<uint32_t>(hdr_type(body));
  uint32_t close = type ? ld<uint32_t>(type + 8) : 0;
  if (close) call_routine(close, {body, static_cast<uint32_t>(before)});
  ob_maybe_unname(body);
  ob_deref(body);
}

// --- exports ---

KERNEL_BRIDGE(ObCreateObject) {
  uint32_t type = karg(0), attrs = karg(1), size = karg(2), out = karg(3);
  store_out(out, 0);
  std::string name;
  bool named = false;
  if (attrs && ld<uint32_t>(attrs + 4)) {
    char buf[512];
    if (!ob_attr_name(attrs, buf, sizeof buf)) {
      kret(kst::kObjectNameInvalid);
      return;
    }
    name = buf;
    named = true;
  }
  uint32_t rounded = (size + 3) & ~3u;
  uint32_t total = named ? 32 + rounded + static_cast<uint32_t>(name.size()) : 16 + size;
  uint32_t base = 0;
  uint32_t alloc = type ? ld<uint32_t>(type) : 0;
  bool by_type = alloc && recomp_resolve(alloc);
  if (by_type) {
    base = call_routine(alloc, {total, ld<uint32_t>(type + 24)});
    if (base == kst::kUnsuccessful) base = 0;
  } else if (total > 4056) {
    base = xbox_HeapAlloc((total + 4095) & ~4095u, 4096);
  } else {
    base = xbox_HeapAlloc(((total + 8 + 31) & ~31u) - 8, 16);
  }
  if (!base) {
    kret(kst::kInsufficientResources);
    return;
  }
  uint32_t body;
  if (named) {
    body = base + 32;
    uint32_t text = body + rounded;
    gx::st<uint32_t>(base + 0, 0u);
    gx::st<uint32_t>(base + 4, 0u);
    gx::st<uint16_t>(base + 8, static_cast<uint16_t>(name.size()));
    gx::st<uint16_t>(base + 10, static_cast<uint16_t>(name.size()));
    gx::st<uint32_t>(base + 12, text);
    memcpy(gx::hp(text), name.data(), name.size());
  } else {
    body = base + 16;
  }
  gx::st<int32_t>(hdr_ptr(body), 1);
  gx::st<int32_t>(hdr_handles(body), 0);
  gx::st<uint32_t>(hdr_type(body), type);
  gx::st<uint32_t>(hdr_flags(body), named ? kObFlagNamed : 0u);
  auto* node = new (std::nothrow) ObNode{nullptr, body, name};
  if (!node) {
    if (by_type && ld<uint32_t>(type + 4))
      call_routine(ld<uint32_t>(type + 4), {base});
    else
      xbox_HeapFree(base);
    kret(kst::kInsufficientResources);
    return;
  }
  ex_spin_lock();
  node->next = g_ob_list;
  g_ob_list = node;
  ex_spin_unlock();
  store_out(out, body);
  kret(kst::kSuccess);
}

KERNEL_BRIDGE(ObInsertObject) {
  uint32_t obj = karg(0), attrs = karg(1), out = karg(3);
  uint32_t attr_flags = attrs ? ld<uint32_t>(attrs + 8) : 0;
  store_out(out, 0);
  ex_spin_lock();
  ObNode* node = find_node_locked(obj);
  if (!node) {
    ex_spin_unlock();
    kret(kst::kNotImplemented);
    return;
  }
  uint32_t status = kst::kSuccess;
  uint32_t flags = ld<uint32_t>(hdr_flags(obj));
  if ((flags & kObFlagNamed) && !node->name.empty()) {
    ObNode* existing = find_name_locked(node->name.c_str());
    if (existing && existing != node) {
      uint32_t other = existing->body;
      bool same_type = ld<uint32_t>(hdr_type(other)) == ld<uint32_t>(hdr_type(obj));
      ex_spin_unlock();
      if (!(attr_flags & kObjOpenIf)) {
        ob_deref(obj);
        kret(kst::kObjectNameCollision);
        return;
      }
      if (!same_type) {
        ob_deref(obj);
        kret(kst::kObjectTypeMismatch);
        return;
      }
      ob_ref(other);
      ob_deref(obj);
      if (attr_flags & kObjPermanent) {
        ex_spin_lock();
        gx::st<uint32_t>(hdr_flags(other), ld<uint32_t>(hdr_flags(other)) | kObFlagPermanent);
        ex_spin_unlock();
      }
      kret(open_handle_for(other, out) == kst::kSuccess ? kst::kObjectNameExists : kst::kInsufficientResources);
      return;
    }
    // Entering the name space is decided under the lock, so two objects of one name cannot both
    // get in.
    flags |= kObFlagInNameSpace;
    gx::st<uint32_t>(hdr_flags(obj), flags);
    atomic_add(hdr_ptr(obj), 1);
  }
  if (attr_flags & kObjPermanent) gx::st<uint32_t>(hdr_flags(obj), ld<uint32_t>(hdr_flags(obj)) | kObFlagPermanent);
  ex_spin_unlock();
  if (out) status = open_handle_for(obj, out);
  kret(status);
}

KERNEL_BRIDGE(ObMakeTemporaryObject) {
  uint32_t obj = karg(0);
  if (ob_is_registered(obj)) {
    ex_spin_lock();
    gx::st<uint32_t>(hdr_flags(obj), ld<uint32_t>(hdr_flags(obj)) & ~kObFlagPermanent);
    ex_spin_unlock();
    ob_maybe_unname(obj);
  }
  kret(0);
}

KERNEL_BRIDGE(ObfReferenceObject) { kret(static_cast<uint32_t>(ob_ref(g_ecx))); }

KERNEL_BRIDGE(ObfDereferenceObject) {
  ob_deref(g_ecx);
  kret(0);
}

KERNEL_BRIDGE(ObReferenceObjectByPointer) {
  uint32_t obj = karg(0), type = karg(1);
  if (ob_is_registered(obj)) {
    if (ld<uint32_t>(hdr_type(obj)) != type) {
      kret(kst::kObjectTypeMismatch);
      return;
    }
    ob_ref(obj);
  }
  kret(kst::kSuccess);
}

KERNEL_BRIDGE(ObOpenObjectByPointer) {
  uint32_t obj = karg(0), type = karg(1), out = karg(2);
  store_out(out, 0);
  if (!ob_is_registered(obj)) {
    kret(kst::kNotImplemented);
    return;
  }
  if (ld<uint32_t>(hdr_type(obj)) != type) {
    kret(kst::kObjectTypeMismatch);
    return;
  }
  ob_ref(obj);
  kret(open_handle_for(obj, out));
}

KERNEL_BRIDGE(ObOpenObjectByName) {
  uint32_t attrs = karg(0), type = karg(1), out = karg(3);
  char name[512];
  bool has = ob_attr_name(attrs, name, sizeof name);
  store_out(out, 0);
  uint32_t obj = has ? ob_find_name(name) : 0;
  if (!obj) {
    kret(kst::kObjectNameNotFound);
    return;
  }
  if (type && ld<uint32_t>(hdr_type(obj)) != type) {
    kret(kst::kObjectTypeMismatch);
    return;
  }
  ob_ref(obj);
  kret(open_handle_for(obj, out));
}

KERNEL_BRIDGE(ObReferenceObjectByName) {
  uint32_t name = karg(0), out = karg(4);
  if (!name) {
    kret(kst::kInvalidParameter);
    return;
  }
  uint16_t len = ld<uint16_t>(name);
  uint32_t text = ld<uint32_t>(name + 4);
  std::string full = text ? std::string(reinterpret_cast<const char*>(gx::hp(text)), len) : std::string();
  std::string last = last_component(full.data(), full.size());
  uint32_t obj = last.empty() ? 0 : ob_find_name(last.c_str());
  if (obj) {
    ob_ref(obj);
    store_out(out, obj);
    kret(kst::kSuccess);
    return;
  }
  if (text)
    xbox_log(kLogWarn, "OB", "ObReferenceObjectByName: '%.*s' (not found - stubbed)", static_cast<int>(full.size()),
             full.data());
  else
    xbox_log(kLogWarn, "OB", "ObReferenceObjectByName: '%.*s' (not found - stubbed)", 6, "<null>");
  store_out(out, 0);
  kret(kst::kObjectNameNotFound);
}

KERNEL_BRIDGE(ObReferenceObjectByHandle) {
  uint32_t handle = karg(0), type = karg(1), out = karg(2);
  ob_value v = bridge_resolve_handle(handle);
  if (ob_is_token(v) && ob_token_va(v)) {
    uint32_t body = ob_token_va(v);
    if (type && ld<uint32_t>(hdr_type(body)) != type) {
      store_out(out, 0);
      kret(kst::kObjectTypeMismatch);
      return;
    }
    ob_ref(body);
    store_out(out, body);
    kret(kst::kSuccess);
    return;
  }
  uint32_t thread_obj = bridge_thread_object(handle);
  if (thread_obj) {
    store_out(out, thread_obj);
    kret(kst::kSuccess);
    return;
  }
  store_out(out, 0);
  if (handle == 0xFFFFFFFEu || handle > 0x47FFFFFFu) {
    kret(kst::kSuccess);
  } else if (v && !ob_is_token(v)) {
    kret(type == kObTypeThread ? kst::kObjectTypeMismatch : kst::kSuccess);
  } else {
    kret(kst::kInvalidHandle);
  }
}

KERNEL_BRIDGE(NtClose) {
  uint32_t handle = karg(0);
  if (ob_trace()) {
    fprintf(stderr, "  [KERNEL] NtClose: handle=0x%08X\n", handle);
    fflush(stderr);
  }
  int hooks = s_close_hook_count.load();
  for (int i = 0; i < hooks; i++) s_close_hooks[i](handle);
  if (ob_is_fixed_pseudo_handle(handle)) {
    kret(kst::kSuccess);
    return;
  }
  ob_value v = bridge_take_handle(handle);
  if (!v) {
    kret(kst::kInvalidHandle);
    return;
  }
  if (ob_is_token(v)) {
    ob_close_handle(ob_token_va(v));
  } else if (kx::HostObject* o = ob_as_host(v)) {
    o->on_handle_close();
    o->release_ref();
  }
  kret(kst::kSuccess);
}

KERNEL_BRIDGE(NtDuplicateObject) {
  uint32_t source = karg(0), target = karg(1), options = karg(2);
  if (!target) {
    kret(kst::kInvalidParameter);
    return;
  }
  ob_value v = bridge_resolve_handle(source);
  if (ob_is_token(v)) {
    uint32_t body = ob_token_va(v);
    ob_ref(body);
    if (options & 1) {
      bridge_take_handle(source);
      ob_close_handle(body);
    }
    uint32_t h = bridge_handle_token(ob_token(body));
    if (!h) {
      ob_deref(body);
      kret(kst::kInsufficientResources);
      return;
    }
    gx::st<uint32_t>(target, h);
    atomic_add(hdr_handles(body), 1);
    kret(kst::kSuccess);
    return;
  }
  kx::Ref<kx::HostObject> dup = ob_ref_handle(source);
  if (!dup) {
    static std::atomic<int> failures{0};
    if (failures.fetch_add(1) < 8) {
      fprintf(stderr, "  [KERNEL] NtDuplicateObject: token=0x%08X handle=%p failed (error %lu)\n", source,
             reinterpret_cast<void*>(static_cast<uintptr_t>(v)), 6ul);
      fflush(stderr);
    }
    gx::st<uint32_t>(target, 0u);
    kret(kst::kInvalidHandle);
    return;
  }
  if ((options & 1) && source != 0xFFFFFFFEu) {
    ob_value old = bridge_take_handle(source);
    if (kx::HostObject* o = ob_as_host(old)) o->release_ref();
  }
  kret(bridge_write_handle(target, ob_host(dup.detach())));
}

KERNEL_BRIDGE(ObDirectoryObjectType) {
  gx::st<uint32_t>(kObDirectoryObjectType, kObDirectoryObjectType);
  kret(kObDirectoryObjectType);
}

KERNEL_BRIDGE(ObpObjectHandleTable) {
  gx::st<uint32_t>(kObpObjectHandleTable, kObpObjectHandleTable);
  kret(kObpObjectHandleTable);
}

KERNEL_BRIDGE(ObSymbolicLinkObjectType) {
  gx::st<uint32_t>(kObSymbolicLinkObjectType, kObSymbolicLinkObjectType);
  kret(kObSymbolicLinkObjectType);
}

const char* bridge_get_xbox_path(uint32_t attributes_va);

ob_value bridge_build_oa(uint32_t guest_attributes, ObHostAttributes* out) {
  ObHostAttributes a;
  a.name = bridge_get_xbox_path(guest_attributes);
  if (a.name) {
    size_t n = strlen(a.name);
    a.length = static_cast<uint16_t>(n > 0xFFFE ? 0xFFFE : n);
    a.maximum = static_cast<uint16_t>(a.length + 1);
  }
  uint32_t root = guest_attributes ? ld<uint32_t>(guest_attributes) : 0;
  if (root != 0 && root != 0xFFFFFFFDu) a.root = bridge_resolve_handle(root);
  if (out) *out = a;
  return a.root;
}
