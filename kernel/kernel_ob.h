// Kernel objects and handles: the guest handle table, the registry of guest objects made by
// ObCreateObject, and the helpers every kernel family uses to give out, resolve and close handles.
//
// A guest handle is a multiple of 4 indexing one process-wide table. An entry holds a "host object
// value" (ob_value):
//   - a host object: the address of a kx::HostObject (host/sync.h); the table owns one reference;
//   - a guest-object token: kObTokenBase + console address of a guest object body.
// Pseudo-handles: -1 (current process) and -2 (current thread) resolve to kObCurrentProcess and
// kObCurrentThread. Any other value at or beyond the table size is an invalid handle (resolves to 0).
#pragma once
#include <cstdint>

#include "host/sync.h"

using ob_value = uint64_t;

constexpr ob_value kObTokenBase = 0x7E0000000000ull;
constexpr ob_value kObCurrentProcess = 0xFFFFFFFFFFFFFFFFull;  // -1
constexpr ob_value kObCurrentThread = 0xFFFFFFFFFFFFFFFEull;   // -2

// Guest pseudo-handles given out by other families; NtClose accepts them without closing anything.
constexpr uint32_t kHandleFirstThread = 0xBEEF0001;       // inline first thread (PsCreateSystemThreadEx)
constexpr uint32_t kHandleSystemThread = 0xBEEF0002;      // PsCreateSystemThread
constexpr uint32_t kHandleDirectoryObject = 0xBEEF0010;   // directory object (I/O manager)
constexpr uint32_t kHandleSymlink = 0xDEAD0001;           // symbolic links 0xDEAD0001, 0xDEAE0000..0xDEAE03FF
constexpr uint32_t kHandleSymlinkFirst = 0xDEAE0000;
constexpr uint32_t kHandleSymlinkLast = 0xDEAE03FF;
constexpr uint32_t kHandleCdromDevice = 0xDECD0001;       // optical-drive device
bool ob_is_fixed_pseudo_handle(uint32_t handle);

// Object types in the kernel data page.
constexpr uint32_t kObTypeThread = 0x740040;
constexpr uint32_t kObTypeEvent = 0x740050;
constexpr uint32_t kObTypeIoCompletion = 0x740070;
constexpr uint32_t kObTypeDevice = 0x740080;
constexpr uint32_t kObTypeMutant = 0x740090;
constexpr uint32_t kObTypeSemaphore = 0x7400A0;
constexpr uint32_t kObTypeTimer = 0x7400B0;
constexpr uint32_t kObTypeFile = 0x7400C0;
constexpr uint32_t kObDirectoryObjectType = 0x740540;
constexpr uint32_t kObpObjectHandleTable = 0x740548;
constexpr uint32_t kObSymbolicLinkObjectType = 0x740550;

// --- host object values ---
inline ob_value ob_host(kx::HostObject* o) { return static_cast<ob_value>(reinterpret_cast<uintptr_t>(o)); }
inline ob_value ob_token(uint32_t body_va) { return kObTokenBase + body_va; }
inline bool ob_is_token(ob_value v) { return (v >> 32) == (kObTokenBase >> 32); }
inline uint32_t ob_token_va(ob_value v) { return static_cast<uint32_t>(v); }
// The host object a value stands for: null for 0, tokens and pseudo-handles.
inline kx::HostObject* ob_as_host(ob_value v) {
  if (v == 0 || ob_is_token(v) || v == kObCurrentProcess || v == kObCurrentThread) return nullptr;
  return reinterpret_cast<kx::HostObject*>(static_cast<uintptr_t>(v));
}

// --- handle table ---
// Enters / leaves the table lock (created on first use).
void ob_lock();
void ob_unlock();
// New guest handle holding `object` (the table takes over the caller's reference of a host
// object), or 0 when memory runs out (the object is left to the caller then).
uint32_t bridge_handle_token(ob_value object);
// Allocates a handle for `object` and stores it at guest address `va`. va 0 stores nothing (the
// object is released); object 0 or -1 stores handle 0. On failure a host object is released and
// 0xC000009A returned. Status 0 on success.
uint32_t bridge_write_handle(uint32_t va, ob_value object);
// Frees the handle's entry and returns what it held (ownership passes to the caller), or 0 when
// the handle is not in use.
ob_value bridge_take_handle(uint32_t handle);
// What the handle holds, without freeing it: a host object, a token, kObCurrentProcess /
// kObCurrentThread for -1 / -2, or 0 (free entry, fixed pseudo-handle or any value beyond the table).
// The value is only valid while the handle stays open; use ob_ref_handle to keep a host object.
ob_value bridge_resolve_handle(uint32_t handle);
// The host object behind a handle with a reference of its own (null when none). -2 gives the calling
// thread's HostThread.
kx::Ref<kx::HostObject> ob_ref_handle(uint32_t handle);
// Same, when the object is waitable (events, semaphores, mutexes, threads, timers...).
kx::Ref<kx::sync::Waitable> ob_ref_waitable(uint32_t handle);
// Handles in use and the table size in handle values.
uint32_t ob_handle_count();
uint32_t ob_table_size();
// Called from NtClose with the guest handle before it is closed (the file family forgets its
// per-handle notes there). Up to 8 hooks.
void ob_register_close_hook(void (*hook)(uint32_t handle));

// --- guest objects (ObCreateObject) ---
// Guest object header before the body.
constexpr uint32_t kObHeaderSize = 16;
constexpr uint32_t kObNameRecordSize = 16;
constexpr uint32_t kObFlagNamed = 1, kObFlagPermanent = 2, kObFlagInNameSpace = 4;
constexpr uint32_t kObjOpenIf = 0x80, kObjPermanent = 0x10;

// True when the body was made by ObCreateObject and is still alive.
bool ob_is_registered(uint32_t body);
// Body of an object in the name space with that name (case-insensitive), or 0.
uint32_t ob_find_name(const char* name);
// Host copy of the last path component of a guest object-attributes record's name, or empty.
bool ob_attr_name(uint32_t attributes, char* out, uint32_t out_size);
void ob_deref(uint32_t body);
void ob_close_handle(uint32_t body);
void ob_maybe_unname(uint32_t body);
// Adds one pointer reference to a registered object; returns the new count (0 when unregistered).
int32_t ob_ref(uint32_t body);

// The kernel spin lock guarding the guest-object registry; the interlocked list exports and the
// device queues share it.
void ex_spin_lock();
void ex_spin_unlock();
// Forget every handle and guest object (tests with a fresh guest address space). Host objects in the
// table are released.
void ob_reset_for_tests();

// Host view of a guest object-attributes record: the object name (from bridge_get_xbox_path; length
// without the terminator, maximum with it; an absent name has length 0 and no text), the root
// directory resolved as a handle (a root of 0 or -3 gives none) and attributes 0.
struct ObHostAttributes {
  ob_value root = 0;
  const char* name = nullptr;
  uint16_t length = 0;
  uint16_t maximum = 0;
  uint32_t attributes = 0;
};
// Fills *out and returns the resolved root.
ob_value bridge_build_oa(uint32_t guest_attributes, ObHostAttributes* out);
