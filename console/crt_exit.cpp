// The console runtime library's exit table and exit path. atexit appends console addresses of
// functions to a table in guest memory (its first entry at the address held in kTableBegin, its
// next free entry at the address held in kTableEnd); exit calls the entries from the last to the
// first and then leaves through the kernel. Everything runs under the runtime's exit lock.
#include <cstdio>
#include <mutex>
#include <vector>

#include "console/crt.h"
#include "runtime/guest_heap.h"

using namespace gx;

namespace {
constexpr va kTableEnd = 0x3CBA70;    // word: address of the next free entry
constexpr va kTableBegin = 0x3CBA74;  // word: address of the first entry
constexpr va kExitKernelSlot = 0x2C7900;  // kernel thunk slot the exit path leaves through
constexpr u32 kFirstEntries = 32;
constexpr u32 kMaxGrowth = 512;        // entries added at most in one growth
constexpr u32 kQuickRebootRoutine = 2;  // the routine handed to the kernel's exit

std::recursive_mutex& exit_lock() {
  static std::recursive_mutex m;
  return m;
}

// Runs the table's entries from the last to the first; entries of 0 are skipped. The entries are
// taken before the first call: functions that register during the walk (and may move the table)
// are not run.
void walk_table(va from) {
  std::vector<u32> entries = crt::exit_list();
  for (size_t i = entries.size(); i-- > 0;)
    if (entries[i]) recomp_icall(entries[i], from);
}

// Appends one entry, taking or growing the table as needed; false when the heap refuses.
bool append(va fn) {
  va begin = ld<u32>(kTableBegin), end = ld<u32>(kTableEnd);
  if (!begin || end < begin) {
    begin = xbox_HeapAlloc(kFirstEntries * 4, 4);
    if (!begin) return false;
    end = begin;
  }
  u32 used = (end - begin) / 4;
  u32 capacity = xbox_HeapBlockAt(begin) / 4;  // 0 for a table that is not a heap block
  if (used >= capacity) {
    u32 grow = used < kFirstEntries ? kFirstEntries : (used < kMaxGrowth ? used : kMaxGrowth);
    va bigger = xbox_HeapAlloc((used + grow) * 4, 4);
    if (!bigger) return false;
    copy(bigger, begin, used * 4);
    if (capacity) xbox_HeapFree(begin);
    begin = bigger;
    end = bigger + used * 4;
  }
  st<u32>(end, fn);
  st<u32>(kTableBegin, begin);
  st<u32>(kTableEnd, end + 4);
  return true;
}
}  // namespace

namespace crt {
const std::vector<u32>& exit_list() {
  static std::vector<u32> snapshot;
  std::vector<u32> now;
  va begin = ld<u32>(kTableBegin), end = ld<u32>(kTableEnd);
  if (begin && end > begin)
    for (va p = begin; p < end; p += 4) now.push_back(ld<u32>(p));
  if (now != snapshot) snapshot = now;  // unchanged contents keep the same storage
  return snapshot;
}
void exit_list_reset() {
  st<u32>(kTableBegin, 0);
  st<u32>(kTableEnd, 0);
}
void exit_list_run() {
  std::lock_guard<std::recursive_mutex> lk(exit_lock());
  walk_table(0x001403BF);
  st<u32>(kTableEnd, ld<u32>(kTableBegin));
}
}  // namespace crt

// atexit (function): cdecl; EAX = 0, or -1 when the table could not grow.
GX_FN(0013D945, 0) {
  std::lock_guard<std::recursive_mutex> lk(exit_lock());
  f.reti(append(f.arg(0)) ? 0 : -1);
}

// The exit worker (code, quick, return to caller): cdecl. Unless quick, calls the exit table from
// the last entry to the first; then, unless asked to return, leaves through the kernel routine of
// the exit thunk slot, which ends the process.
GX_FN(001403BF, 0) {
  std::lock_guard<std::recursive_mutex> lk(exit_lock());
  u32 code = f.arg(0), quick = f.arg(1), back = f.arg(2);
  if (!quick) walk_table(f.addr);
  if (back) return;
  std::fprintf(stderr, "[CRT] exit(%d)\n", static_cast<i32>(code));
  std::fflush(stderr);
  u32 esp = f.r.esp;
  f.icall(ld<u32>(kExitKernelSlot), kQuickRebootRoutine);
  f.r.esp = esp;
}

// exit (code): cdecl; runs the exit table, then leaves.
GX_FN(00140483, 0) { f.call<sub_001403BF>(f.arg(0), 0u, 0u); }

// _exit (code): cdecl; leaves without running the exit table.
GX_FN(0014048F, 0) { f.call<sub_001403BF>(f.arg(0), 1u, 0u); }
