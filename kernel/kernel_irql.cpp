// IRQL, interrupt objects and the vertical blank.
#include "kernel/kernel_irql.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "host/thread.h"
#include "kernel/kernel_bridge.h"
#include "kernel/kernel_log.h"
#include "runtime/nv2a_ack.h"
#include "runtime/recomp_dispatch.h"

thread_local uint8_t g_current_irql = 0;
long g_irql_raised_count = 0;
uint32_t g_connected_isr[32] = {};

namespace {

std::atomic<long>& raised() { return reinterpret_cast<std::atomic<long>&>(g_irql_raised_count); }
std::atomic<long> s_transitions{0};

struct Holder {
  std::atomic<uint32_t> tid{0};
  const void* host_ret = nullptr;
  uint32_t guest_ret = 0;
  uint32_t esp = 0;
};
Holder s_holders[8];

int s_trace = -1;  // RECOMP_IRQL_TRACE present (read once)
std::atomic<int> s_traced{0};
std::atomic<int> s_lower_bugs{0};

std::recursive_mutex& isr_cs() {
  static std::recursive_mutex* cs = new std::recursive_mutex;  // created once, never destroyed
  return *cs;
}

bool guest_mapped() { return g_xbox_mem_offset != 0; }

void write_level(uint8_t level) {
  g_current_irql = level;
  if (g_fs_base && guest_mapped()) gx::st<uint8_t>(g_fs_base + 0x24, level);
}

bool trace_on() {
  if (s_trace < 0) s_trace = getenv("RECOMP_IRQL_TRACE") ? 1 : 0;
  return s_trace == 1;
}

// Tracks a crossing of level 2.
void track(uint8_t old_level, uint8_t new_level, const void* host_ret) {
  bool raise = old_level < 2 && new_level >= 2;
  bool lower = old_level >= 2 && new_level < 2;
  if (!raise && !lower) return;
  uint32_t tid = kx::thread::current_id();
  long depth;
  if (raise) {
    // Counted under the interrupt-service lock: interrupt-level code that has checked that no thread
    // is raised keeps new raisers out until it is done (one console processor never ran both).
    isr_cs().lock();
    depth = raised().fetch_add(1) + 1;
    isr_cs().unlock();
    s_transitions.fetch_add(1);
    for (Holder& h : s_holders) {
      uint32_t expect = 0;
      if (h.tid.compare_exchange_strong(expect, tid)) {
        h.host_ret = host_ret;
        uint32_t esp = g_esp;
        h.esp = esp;
        h.guest_ret = (esp && guest_mapped()) ? gx::ld<uint32_t>(esp) : 0;
        break;
      }
    }
  } else {
    depth = raised().fetch_sub(1) - 1;
    s_transitions.fetch_add(1);
    for (Holder& h : s_holders) {
      uint32_t expect = tid;
      if (h.tid.load() == tid && h.tid.compare_exchange_strong(expect, 0)) break;
    }
  }
  if (trace_on() && s_traced.fetch_add(1) < 20) {
    fprintf(stderr, "  [IRQL] tid %lu %s %d->%d depth=%ld\n", (unsigned long)tid, raise ? "raise" : "lower",
            old_level, new_level, depth);
    fflush(stderr);
  }
}

// Vertical-blank rate and schedule.
std::atomic<uint32_t> g_vblank_mhz{0};
int s_vblank_env = -1;      // RECOMP_VBLANK present
int s_vblank_hz_env = -1;   // RECOMP_VBLANK_HZ set and not empty
void (*g_vblank_hook)() = nullptr;
uint64_t s_vb_freq = 0;
uint64_t s_vb_due = 0;
int s_vb_reports = 0;

uint32_t vblank_mhz() {
  uint32_t v = g_vblank_mhz.load();
  if (v) return v;
  v = 59940;
  const char* e = getenv("RECOMP_VBLANK_HZ");
  if (e && *e) {
    char* end = nullptr;
    double hz = strtod(e, &end);
    if (end != e && hz >= 20.0 && hz <= 240.0) v = uint32_t(std::lround(hz * 1000.0));
  }
  uint32_t expect = 0;
  g_vblank_mhz.compare_exchange_strong(expect, v);
  return g_vblank_mhz.load();
}

}  // namespace

// ---- IRQL -------------------------------------------------------------------------------------------

uint8_t xbox_KfRaiseIrql(uint8_t level) {
  uint8_t old = g_current_irql;
  if (level < old)
    xbox_log(kLogWarn, "HAL", "KfRaiseIrql: attempt to lower IRQL from %d to %d (use KfLowerIrql)", old, level);
  track(old, level, __builtin_return_address(0));
  write_level(level);
  return old;
}

void xbox_KfLowerIrql(uint8_t level) {
  uint8_t old = g_current_irql;
  if (level > old) {
    if (s_lower_bugs.fetch_add(1) < 20) {
      fprintf(stderr, "  [IRQLBUG] tid %lu KfLowerIrql(%d) while at %d -- counted as a raise, depth is now stuck\n",
              (unsigned long)kx::thread::current_id(), level, old);
      fflush(stderr);
    }
    xbox_log(kLogWarn, "HAL", "KfLowerIrql: attempt to raise IRQL from %d to %d (use KfRaiseIrql)", old, level);
  }
  track(old, level, __builtin_return_address(0));
  write_level(level);
}

uint8_t xbox_KeRaiseIrqlToDpcLevel() {
  uint8_t old = g_current_irql;
  track(old, 2, __builtin_return_address(0));
  write_level(2);
  return old;
}

uint8_t xbox_CurrentIrql() { return g_current_irql; }

uint8_t xbox_IrqlEnterInterrupt(uint8_t level) {
  isr_cs().lock();
  uint8_t old = g_current_irql;
  if (level != old) {
    track(old, level, __builtin_return_address(0));
    write_level(level);
  }
  return old;
}

void xbox_IrqlLeaveInterrupt(uint8_t previous) {
  uint8_t cur = g_current_irql;
  if (previous != cur) {
    track(cur, previous, __builtin_return_address(0));
    write_level(previous);
  }
  isr_cs().unlock();
}

void xbox_IsrLock() { isr_cs().lock(); }
void xbox_IsrUnlock() { isr_cs().unlock(); }

bool xbox_IsrLockWhenLowered(uint32_t max_ms) {
  // Transitions count at the last wait that timed out: while no crossing happened since, the raised
  // threads are stuck (a KfLowerIrql that raised) and waiting again would only slow every delivery.
  static std::atomic<long> s_stuck_at{-1};
  uint64_t freq = kx::thread::counter_frequency();
  uint64_t start = kx::thread::counter();
  for (;;) {
    isr_cs().lock();
    long others = raised().load() - (g_current_irql >= 2 ? 1 : 0);
    if (others <= 0) return true;
    if (s_transitions.load() == s_stuck_at.load()) return false;
    isr_cs().unlock();
    if (uint64_t((unsigned __int128)(kx::thread::counter() - start) * 1000 / freq) >= max_ms) break;
    kx::thread::yield();
  }
  isr_cs().lock();
  s_stuck_at.store(s_transitions.load());
  return false;
}

uint32_t xbox_RunAtInterruptLevel(void (*routine)(), uint8_t irql) {
  xbox_IsrLockWhenLowered(4);
  uint8_t prev = xbox_IrqlEnterInterrupt(irql);
  routine();
  xbox_IrqlLeaveInterrupt(prev);
  xbox_IsrUnlock();
  return g_eax;
}

int xbox_IrqlBlocksInterrupts() { return raised().load() > 0 ? 1 : 0; }
long xbox_IrqlRaisedCount() { return raised().load(); }
long xbox_IrqlTransitions() { return s_transitions.load(); }

void xbox_IrqlDumpHolders() {
  fprintf(stderr, "  [IRQLHOLD] depth=%d transitions=%d, raised threads:\n", int(raised().load()),
          int(s_transitions.load()));
  for (Holder& h : s_holders) {
    uint32_t tid = h.tid.load();
    if (tid)
      fprintf(stderr, "  [IRQLHOLD]   tid %lu raised from host %p, guest ret %08X (esp %08X)\n", (unsigned long)tid,
              h.host_ret, h.guest_ret, h.esp);
  }
  fflush(stderr);
}

uint32_t xbox_GetConnectedInterrupt(uint32_t level) { return level < 32 ? g_connected_isr[level] : 0; }

// ---- bridges ------------------------------------------------------------------------------------------

KERNEL_BRIDGE(KfRaiseIrql) { kret(xbox_KfRaiseIrql(uint8_t(g_ecx))); }
KERNEL_BRIDGE(KfLowerIrql) {
  xbox_KfLowerIrql(uint8_t(g_ecx));
  kret(0);
}
KERNEL_BRIDGE(KeRaiseIrqlToDpcLevel) { kret(xbox_KeRaiseIrqlToDpcLevel()); }
KERNEL_BRIDGE(KeRaiseIrqlToSynchLevel) { kret(xbox_KfRaiseIrql(28)); }
KERNEL_BRIDGE(KeGetCurrentIrql) { kret(g_current_irql); }
KERNEL_BRIDGE(KiUnlockDispatcherDatabase) {
  xbox_KfLowerIrql(uint8_t(g_ecx));
  kret(0);
}

KERNEL_BRIDGE(KeInitializeInterrupt) {
  uint32_t rec = karg(0), routine = karg(1), context = karg(2), vector = karg(3), irql = karg(4), mode = karg(5);
  if (bridge_buf_ok(rec, 44, "KeInitializeInterrupt")) {
    gx::st<uint32_t>(rec + 0, routine);
    gx::st<uint32_t>(rec + 4, context);
    gx::st<uint32_t>(rec + 8, vector > 47 ? vector - 48 : vector);
    gx::st<uint8_t>(rec + 12, uint8_t(irql));
    gx::st<uint8_t>(rec + 16, 0);
    gx::st<uint8_t>(rec + 18, uint8_t(mode));
  }
  kret(0);
}

KERNEL_BRIDGE(KeConnectInterrupt) {
  uint32_t rec = karg(0);
  if (!rec) return kret(1);
  if (gx::ld<uint8_t>(rec + 16)) return kret(0);
  uint32_t level = gx::ld<uint32_t>(rec + 8);
  if (level >= 32) return kret(1);
  gx::st<uint8_t>(rec + 16, 1);
  reinterpret_cast<std::atomic<uint32_t>&>(g_connected_isr[level]).store(rec);
  fprintf(stderr, "  [KERNEL] KeConnectInterrupt: vector %u -> routine 0x%08X context 0x%08X\n", level,
          gx::ld<uint32_t>(rec), gx::ld<uint32_t>(rec + 4));
  fflush(stderr);
  kret(1);
}

KERNEL_BRIDGE(KeDisconnectInterrupt) {
  uint32_t rec = karg(0);
  if (!rec) return kret(0);
  uint8_t connected = gx::ld<uint8_t>(rec + 16);
  if (connected) {
    gx::st<uint8_t>(rec + 16, 0);
    uint32_t level = gx::ld<uint32_t>(rec + 8);
    if (level < 32) {
      uint32_t expect = rec;
      reinterpret_cast<std::atomic<uint32_t>&>(g_connected_isr[level]).compare_exchange_strong(expect, 0);
    }
  }
  kret(connected);
}

KERNEL_BRIDGE(KeSynchronizeExecution) {
  uint32_t routine = karg(1), context = karg(2);
  recomp_fn fn = routine ? recomp_resolve(routine) : nullptr;
  if (!fn) {
    fprintf(stderr, "  [KERNEL] KeSynchronizeExecution: routine 0x%08X not in dispatch\n", routine);
    fflush(stderr);
    return kret(0);
  }
  uint32_t esp = g_esp;
  gx::push(context);
  gx::push(0);
  xbox_IsrLock();
  fn();
  xbox_IsrUnlock();
  g_esp = esp;
}

KERNEL_BRIDGE(HalGetInterruptVector) {
  uint32_t level = karg(0), irql = karg(1);
  if (level > 26) return kret(0);
  if (irql) gx::st<uint8_t>(irql, uint8_t(26 - level));
  kret(48 + level);
}

KERNEL_BRIDGE(HalDisableSystemInterrupt) { kret(0); }
KERNEL_BRIDGE(HalEnableSystemInterrupt) { kret(0); }
KERNEL_BRIDGE(HalRequestSoftwareInterrupt) { kret(0); }
KERNEL_BRIDGE(HalClearSoftwareInterrupt) { kret(0); }

// ---- vertical blank -------------------------------------------------------------------------------------

double xbox_VblankHz() { return vblank_mhz() / 1000.0; }

void xbox_SetVblankHz(double hz) {
  if (s_vblank_hz_env < 0) {
    const char* e = getenv("RECOMP_VBLANK_HZ");
    s_vblank_hz_env = (e && *e) ? 1 : 0;
  }
  if (s_vblank_hz_env == 1 || !(hz >= 20.0 && hz <= 240.0)) return;
  g_vblank_mhz.store(uint32_t(std::lround(hz * 1000.0)));
  fprintf(stderr, "  [NV2A] vblank at %.2f Hz (the title's refresh rate)\n", hz);
}

void xbox_SetVblankHook(void (*routine)()) { g_vblank_hook = routine; }

uint64_t xbox_VblankPeriod(uint64_t frequency) {
  uint32_t mhz = vblank_mhz();
  if (mhz == 59940) return uint64_t((unsigned __int128)frequency * 1001 / 60000);
  return uint64_t((unsigned __int128)frequency * 1000 / mhz);
}

bool xbox_VblankStepAt(uint64_t counter, uint64_t frequency) {
  uint64_t period = xbox_VblankPeriod(frequency);
  if (period == 0) period = 1;
  if (s_vb_due && counter <= s_vb_due + 4 * period) {
    if (counter < s_vb_due) return false;
    s_vb_due += period;  // phase kept
  } else {
    s_vb_due = counter + period;  // first blank, or resynchronised after a stall
  }
  xbox_Nv2aCountVblank();
  if (g_vblank_hook) g_vblank_hook();
  uint32_t rec = reinterpret_cast<std::atomic<uint32_t>&>(g_connected_isr[3]).load();
  if (rec) {
    xbox_Nv2aRaiseVblank();
    uint32_t routine = gx::ld<uint32_t>(rec);
    recomp_fn fn = routine ? recomp_resolve(routine) : nullptr;
    const char* report;
    if (!fn) {
      report = "not callable";
    } else {
      uint32_t esp = g_esp;
      gx::push(gx::ld<uint32_t>(rec + 4));
      gx::push(rec);
      gx::push(0);
      // The routine never runs while a guest thread holds a raised IRQL.
      uint32_t eax = xbox_RunAtInterruptLevel(fn, 16);
      g_esp = esp;
      report = (eax & 1) ? "claimed it" : "declined it";
    }
    if (s_vb_reports < 3) {
      s_vb_reports++;
      fprintf(stderr, "  [NV2A] vblank -> ISR %s\n", report);
    }
    fflush(stderr);
  }
  return true;
}

void xbox_VblankStep() {
  if (s_vblank_env < 0) s_vblank_env = getenv("RECOMP_VBLANK") ? 1 : 0;
  if (s_vblank_env != 1) return;
  if (!s_vb_freq) s_vb_freq = kx::thread::counter_frequency();
  xbox_VblankStepAt(kx::thread::counter(), s_vb_freq);
}

void xbox_irql_reset_for_tests() {
  s_trace = -1;
  s_vblank_env = -1;
  s_vblank_hz_env = -1;
  g_vblank_mhz.store(0);
  s_vb_freq = 0;
  s_vb_due = 0;
  s_vb_reports = 0;
  g_vblank_hook = nullptr;
  for (auto& c : g_connected_isr) c = 0;
}
