#include "host/debugwatch.h"

#include <windows.h>

#include <mutex>

namespace kx::debugwatch {

namespace {
std::mutex g_lock;
unsigned long g_tid = 0;

bool set(unsigned long tid, uintptr_t addr, uint64_t control) {
  bool self = tid == GetCurrentThreadId();
  HANDLE h = self ? GetCurrentThread()
                  : OpenThread(THREAD_SUSPEND_RESUME | THREAD_GET_CONTEXT | THREAD_SET_CONTEXT, FALSE, tid);
  if (!h) return false;
  if (!self) SuspendThread(h);
  CONTEXT c;
  ZeroMemory(&c, sizeof c);
  c.ContextFlags = CONTEXT_DEBUG_REGISTERS;
  bool ok = GetThreadContext(h, &c) != 0;
  if (ok) {
    c.Dr0 = addr;
    c.Dr1 = addr + 4;
    c.Dr6 = 0;
    c.Dr7 = control;
    ok = SetThreadContext(h, &c) != 0;
  }
  if (!self) {
    ResumeThread(h);
    CloseHandle(h);
  }
  return ok;
}
}  // namespace

int signal() { return 0; }

bool thread_exists(unsigned long tid) {
  if (tid == 0) return false;
  HANDLE h = OpenThread(THREAD_SUSPEND_RESUME | THREAD_GET_CONTEXT | THREAD_SET_CONTEXT, FALSE, tid);
  if (!h) return false;
  CloseHandle(h);
  return true;
}

bool arm(unsigned long tid, uintptr_t addr, bool read) {
  std::lock_guard<std::mutex> lk(g_lock);
  // Both breakpoints enabled, 4 bytes; write-only or read/write.
  bool ok = set(tid, addr, read ? 0x00FF0005 : 0x00DD0005);
  if (ok) g_tid = tid;
  return ok;
}

void disarm() {
  std::lock_guard<std::mutex> lk(g_lock);
  if (g_tid) set(g_tid, 0, 0);
  g_tid = 0;
}

}  // namespace kx::debugwatch
