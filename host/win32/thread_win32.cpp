// Threads on Windows. A suspension that finds the thread inside a no-suspend stretch (it holds the
// dispatcher lock) lets it go again at once and the thread stops itself when the stretch ends.
#include <windows.h>

#include <atomic>
#include <cstdlib>

#include "host/thread.h"
#include "host/thread_suspend.h"

namespace kx::thread {

struct Native {
  HANDLE handle = nullptr;
  DWORD tid = 0;
  std::atomic<int> want_suspend{0};
  std::atomic<int> no_suspend{0};
  std::atomic<int> held{0};  // suspended by SuspendThread
  void (*body)(void*) = nullptr;
  void* arg = nullptr;
};

namespace {

thread_local Native* t_self = nullptr;

// at_exit calls live in fiber-local storage, whose callback the system runs as the thread ends.
// Not in a thread_local object with a destructor: thread-local storage is emulated on the heap in
// this build, and a thread started through the pthread library has it freed before those
// destructors run.
struct ExitCall {
  void (*fn)(void*);
  void* arg;
  ExitCall* next;
};
std::atomic<bool> g_process_exiting{false};
using ShutdownQuery = BOOLEAN(NTAPI*)();
ShutdownQuery g_shutdown_in_progress = nullptr;  // ntdll's RtlDllShutdownInProgress

void WINAPI run_exit_calls(void* p) {
  // At process exit (after exit(), or inside ExitProcess) the statics the calls reach may be
  // destroyed and the other threads are gone, perhaps holding locks the calls take: leave them be.
  if (g_process_exiting.load() || (g_shutdown_in_progress && g_shutdown_in_progress())) return;
  for (auto* c = static_cast<ExitCall*>(p); c;) {
    ExitCall* next = c->next;
    c->fn(c->arg);
    delete c;
    c = next;
  }
}

DWORD exit_call_slot() {
  static DWORD slot = [] {
    if (HMODULE ntdll = GetModuleHandleA("ntdll.dll"))
      g_shutdown_in_progress = reinterpret_cast<ShutdownQuery>(
          reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlDllShutdownInProgress")));
    std::atexit([] { g_process_exiting.store(true); });
    return FlsAlloc(run_exit_calls);
  }();
  return slot;
}

void hold_while_suspended(Native* n) {
  while (n->want_suspend.load(std::memory_order_acquire)) Sleep(1);
}

DWORD WINAPI entry(LPVOID p) {
  auto* n = static_cast<Native*>(p);
  t_self = n;
  n->body(n->arg);
  t_self = nullptr;
  return 0;
}

}  // namespace

Native* start(void (*body)(void*), void* arg, uint32_t stack_bytes) {
  auto* n = new Native;
  n->body = body;
  n->arg = arg;
  n->handle = CreateThread(nullptr, stack_bytes, entry, n, CREATE_SUSPENDED, &n->tid);
  if (!n->handle) {
    delete n;
    return nullptr;
  }
  ResumeThread(n->handle);
  return n;
}

Native* adopt_current() {
  if (t_self) return t_self;
  auto* n = new Native;
  DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &n->handle, 0, FALSE,
                  DUPLICATE_SAME_ACCESS);
  n->tid = GetCurrentThreadId();
  t_self = n;
  return n;
}

void release(Native* n) {
  if (!n) return;
  if (t_self == n) t_self = nullptr;
  if (n->handle) CloseHandle(n->handle);
  delete n;
}

void at_exit(void (*fn)(void*), void* arg) {
  DWORD slot = exit_call_slot();
  if (slot == FLS_OUT_OF_INDEXES) return;
  auto* head = static_cast<ExitCall*>(FlsGetValue(slot));
  FlsSetValue(slot, new ExitCall{fn, arg, head});
}

uint32_t current_id() { return GetCurrentThreadId(); }
uint32_t id(const Native* n) { return n ? n->tid : 0; }

bool suspend(Native* n) {
  if (!n) return false;
  if (suspension::request(n, t_self, hold_while_suspended)) return true;
  if (SuspendThread(n->handle) == static_cast<DWORD>(-1)) {
    n->want_suspend.store(0);
    return false;
  }
  if (n->no_suspend.load(std::memory_order_acquire) > 0)
    ResumeThread(n->handle);  // it stops itself at no_suspend_end
  else
    n->held.store(1);
  return true;
}

bool resume(Native* n) {
  if (!n) return false;
  n->want_suspend.store(0, std::memory_order_release);
  if (n->held.exchange(0)) return ResumeThread(n->handle) != static_cast<DWORD>(-1);
  return true;
}

void no_suspend_begin() { suspension::stretch_begin(t_self); }
void no_suspend_end() { suspension::stretch_end(t_self, hold_while_suspended); }

bool set_priority(Native* n, int level) { return n && SetThreadPriority(n->handle, level) != 0; }

bool set_affinity(Native* n, uint64_t mask) {
  return n && SetThreadAffinityMask(n->handle, static_cast<DWORD_PTR>(mask)) != 0;
}

bool yield() { return SwitchToThread() != 0; }

void sleep_ms(uint32_t ms) { Sleep(ms); }

void raise_timer_resolution() {
  using Fn = UINT(WINAPI*)(UINT);
  if (HMODULE m = LoadLibraryA("winmm.dll"))
    if (Fn f = reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(m, "timeBeginPeriod")))) f(1);
}

uint64_t counter() {
  LARGE_INTEGER c;
  QueryPerformanceCounter(&c);
  return static_cast<uint64_t>(c.QuadPart);
}

uint64_t counter_frequency() {
  LARGE_INTEGER f;
  QueryPerformanceFrequency(&f);
  return static_cast<uint64_t>(f.QuadPart);
}

}  // namespace kx::thread
