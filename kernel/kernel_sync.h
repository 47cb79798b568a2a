// Events, semaphores, mutants, the shadow table of dispatcher records, waits and the APC queue of
// guest threads.
//
// Host objects are those of host/sync.h (kx::sync::Event, Semaphore, Mutex, HostThread). A guest
// dispatcher record (console address of its 16-byte header) is carried by the host object its
// initialiser made, found through the shadow table g_ke_shadow (KernelEventShadow entries).
#pragma once
#include <cstdint>

#include "host/sync.h"

// --- dispatcher records ---
constexpr uint8_t kKeTypeNotificationEvent = 0;
constexpr uint8_t kKeTypeSynchronizationEvent = 1;
constexpr uint8_t kKeTypeMutant = 2;
constexpr uint8_t kKeTypeSemaphore = 5;
constexpr uint8_t kKeTypeNotificationTimer = 8;
constexpr uint8_t kKeTypeSynchronizationTimer = 9;

// Writes a dispatcher header: type, absolute 0, size (32-bit words), inserted 0, signal state, and
// an empty wait list (both links at the list head's own address).
void ke_write_header(uint32_t va, uint8_t type, uint8_t size, int32_t signal_state);

// --- shadow table ---
struct KernelEventShadow {
  uint32_t va;                   // console address of the record
  kx::sync::Waitable* object;    // host object (the table holds one reference)
  uint32_t kind;                 // 0 free, 1 made by a record initialiser, 2 title-built event
};

// Host object carrying the record at `va` (any kind), with a reference of its own; null for va 0
// or no entry.
kx::Ref<kx::sync::Waitable> ke_shadow_lookup(uint32_t va);
// Makes `object` the record's host object (takes over the caller's reference). An existing entry
// for the address gets the new object (the old one is released). When no entry can be had the
// object is released and "  [KERNEL] Ke shadow: out of memory; dropping VA 0x%08X\n" printed.
void ke_shadow_insert(uint32_t va, kx::Ref<kx::sync::Waitable> object);
// Entries in use (tests and diagnostics) and capacity.
uint32_t ke_shadow_count();
uint32_t ke_shadow_capacity();
// Host event of a title-built event (made on first use when RECOMP_TITLE_KEVENTS is on and the
// record qualifies), or null; the record's type byte goes to *type when it qualifies.
kx::Ref<kx::sync::Event> ke_guest_event(uint32_t va, uint8_t* type);
// 1 for records the console resets when a wait is satisfied (synchronization event, synchronization
// timer, semaphore), else 0.
int ke_header_is_sync_event(uint32_t va);
// Sets the host counterpart of an event record; 1 when there was one, else 0.
int bridge_set_event_va(uint32_t va);
// NtSetEvent on a guest handle (used by the controller family).
uint32_t xbox_GuestSetEvent(uint32_t handle);

// --- direct implementations with host values ---
uint32_t xbox_NtCreateEvent(kx::Ref<kx::sync::Event>* out, uint32_t type, uint32_t initial);
uint32_t xbox_NtSetEvent(kx::HostObject* event, int32_t* previous);
uint32_t xbox_NtClearEvent(kx::HostObject* event);
uint32_t xbox_NtCreateSemaphore(kx::Ref<kx::sync::Semaphore>* out, int32_t initial, int32_t maximum);
uint32_t xbox_NtReleaseSemaphore(kx::HostObject* semaphore, int32_t count, int32_t* previous);
uint32_t xbox_NtCreateMutant(kx::Ref<kx::sync::Mutex>* out, bool initial_owner);
uint32_t xbox_NtReleaseMutant(kx::HostObject* mutant, int32_t* previous);

// --- waits ---
// Console timeout (pointer to a signed 64-bit count of 100 ns units, 0 = none) to host milliseconds
// (kx::sync::kInfinite without a pointer). A wait longer than a host wait can express
// (0xFFFFFFFE ms, about 49.7 days) waits without end.
uint32_t ke_timeout_ms(uint32_t timeout_va);
// The console timeout as whole milliseconds, rounded up, in full 64 bits (a relative INT64_MIN is
// about 29,000 years); ke_host_wait_ms bounds it for a host wait as above.
uint64_t ke_timeout_ms_value(int64_t t);
uint32_t ke_host_wait_ms(uint64_t ms);
// Host wait result to console status for a single wait / a wait on `count` objects.
uint32_t ke_wait_status_single(uint32_t host_result);
uint32_t ke_wait_status_multiple(uint32_t host_result, uint32_t count);
// One wait on a host object with a console timeout (host milliseconds); result: console status of a
// single wait. Used by the queue family for queue removal.
uint32_t xbox_KeWaitForSingleObject(kx::sync::Waitable* object, uint32_t ms, bool alertable);

// --- APCs ---
// Queues a host routine to run on `thread` during its next alertable wait (delays and waits with
// the alertable flag). The timer family delivers timer routines to the setting thread this way.
// False when the thread has ended.
bool ke_queue_apc(kx::sync::HostThread* thread, std::function<void()> routine);
// The calling thread (for a later ke_queue_apc).
kx::sync::HostThread* ke_current_thread();
// Calls a guest routine with three arguments as an APC does (saves and restores g_esp and g_eax).
void bridge_call_user_apc(uint32_t routine, uint32_t a1, uint32_t a2, uint32_t a3);
// Forget every shadow (tests with a fresh guest address space).
void ke_shadow_reset_for_tests();
// Host name of guest object attributes ("Local\xbox_" + name, backslashes as "_", at most 244
// characters of the name) in the caller's 256-character buffer, or null when there is no name.
const char* bridge_object_name(uint32_t attrs, char* buffer);
// The process-local object of a host name (from bridge_object_name): the existing one when the
// name is taken by an object of `kind`, else a new one from `make`. Returns the status a create
// export answers: success for a new object, object-name-exists for an existing one, or
// object-type-mismatch (nothing in *out) when the name belongs to another kind of object.
uint32_t ob_named_object(const char* name, kx::HostObject::Kind kind,
                         const std::function<kx::Ref<kx::HostObject>()>& make, kx::Ref<kx::HostObject>* out);
// Basic information of a handle's host object in the console layout (routine "NtQueryEvent",
// "NtQuerySemaphore" or "NtQueryMutant").
uint32_t bridge_nt_query(const char* routine, uint32_t handle, uint32_t buffer, uint32_t length);
