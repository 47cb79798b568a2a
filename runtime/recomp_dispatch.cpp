#include "runtime/recomp_dispatch.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "guest/gx.h"
#include "runtime/guest_regs.h"
#include "runtime/xbox_memory_layout.h"

recomp_fn* g_flat_table = nullptr;
uint64_t g_icall_count = 0;
uint32_t g_icall_trace[16];
uint32_t g_icall_trace_idx = 0;
recomp_fn (*g_recomp_lookup_hook)(uint32_t) = nullptr;
bool (*g_recomp_missing_hook)(uint32_t) = nullptr;
bool (*g_recomp_override_hook)(uint32_t) = nullptr;

namespace {
struct NotCode {
  std::atomic<uint32_t> va;
  std::atomic<uint64_t> count;
};
NotCode s_not_code[16];
std::atomic<uint32_t> s_not_code_n{0};
std::mutex s_not_code_lock;
std::atomic<int> s_unimpl_reports{0};

}  // namespace

int recomp_dispatch_init() {
  if (g_flat_table) return 1;
  g_flat_table = static_cast<recomp_fn*>(calloc(kFlatEntries, sizeof(recomp_fn)));
  if (!g_flat_table) return 0;
  for (uint32_t i = 0; i < g_recomp_table_count; i++) {
    uint32_t va = g_recomp_table[i].va;
    if (va >= kRecompFirst && va <= kRecompLast) g_flat_table[va - kRecompFirst] = g_recomp_table[i].fn;
  }
  return 1;
}

void recomp_dispatch_shutdown() {
  free(g_flat_table);
  g_flat_table = nullptr;
}

recomp_fn recomp_lookup_binary(uint32_t va) {
  uint32_t lo = 0, hi = g_recomp_table_count;
  while (lo < hi) {
    uint32_t probe = lo + (hi - lo) / 2;
    uint32_t pv = g_recomp_table[probe].va;
    if (pv < va) lo = probe + 1;
    else if (pv > va) hi = probe;
    else return g_recomp_table[probe].fn;
  }
  return nullptr;
}

recomp_fn recomp_lookup(uint32_t va) {
  if (g_flat_table) {
    if (va >= kRecompFirst && va <= kRecompLast) return g_flat_table[va - kRecompFirst];
    return nullptr;
  }
  return recomp_lookup_binary(va);
}

namespace {
recomp_fn (*s_kernel_lookup)(uint32_t va) = nullptr;
}  // namespace

void recomp_set_kernel_lookup(recomp_fn (*lookup)(uint32_t va)) { s_kernel_lookup = lookup; }

recomp_fn recomp_resolve(uint32_t target) {
  if (g_recomp_lookup_hook) {
    if (recomp_fn f = g_recomp_lookup_hook(target)) return f;
  }
  if (recomp_fn f = recomp_lookup_manual(target)) return f;
  if (recomp_fn f = recomp_lookup(target)) return f;
  return s_kernel_lookup ? s_kernel_lookup(target) : nullptr;
}

void recomp_icall(uint32_t target, uint32_t ret_va) {
  GuestRegisterFile& r = regs();
  uint32_t esp0 = r.esp;
  r.esp = esp0 - 4;
  gx::st<uint32_t>(r.esp, ret_va);
  // The trace ring and the count are diagnostics shared by every guest thread: single relaxed loads
  // and stores (plain moves), where an update lost to another thread does not matter.
  uint32_t idx = __atomic_load_n(&g_icall_trace_idx, __ATOMIC_RELAXED);
  __atomic_store_n(&g_icall_trace[idx & 15], target, __ATOMIC_RELAXED);
  __atomic_store_n(&g_icall_trace_idx, idx + 1, __ATOMIC_RELAXED);
  __atomic_store_n(&g_icall_count, __atomic_load_n(&g_icall_count, __ATOMIC_RELAXED) + 1, __ATOMIC_RELAXED);
  if (target > 0xFDFFFFFFu || g_xbox_code_hi == 0 || (target >= g_xbox_code_lo && target < g_xbox_code_hi)) {
    // Fast path: a flat-table hit gives the same function the full order would (the manual entries
    // are never in the table), unless a test has a lookup hook installed.
    if (g_flat_table && !g_recomp_lookup_hook && target - kRecompFirst <= kRecompLast - kRecompFirst) {
      if (recomp_fn f = g_flat_table[target - kRecompFirst]) {
        f();
        return;
      }
    }
    if (recomp_fn f = recomp_resolve(target)) {
      f();
      return;
    }
    recomp_icall_fail_log(target);
  } else {
    recomp_icall_not_code_log(target);
  }
  r.esp = esp0;
  r.eax = 0;
}

void recomp_ijump(uint32_t target) {
  if (recomp_fn f = recomp_resolve(target)) {
    f();
    return;
  }
  recomp_icall_fail_log(target);
  GuestRegisterFile& r = regs();
  r.esp += 4;
  r.eax = 0;
}

void recomp_icall_fail_log(uint32_t va) {
  fprintf(stderr, "[ICALL] Failed to resolve VA 0x%08X (total calls: %llu)\n", va,
          static_cast<unsigned long long>(g_icall_count));
  fprintf(stderr, "  Recent ICALL targets:\n");
  for (int k = 0; k < 16; k++) {
    uint32_t t = g_icall_trace[(g_icall_trace_idx + k) & 15];
    if (t) fprintf(stderr, "    [%2d] 0x%08X\n", k, t);
  }
  fflush(stderr);
}

void recomp_icall_not_code_log(uint32_t va) {
  NotCode* e = nullptr;
  uint32_t n = s_not_code_n.load(std::memory_order_acquire);
  for (uint32_t i = 0; i < n; i++) {
    if (s_not_code[i].va.load(std::memory_order_relaxed) == va) {
      e = &s_not_code[i];
      break;
    }
  }
  if (!e) {
    std::lock_guard<std::mutex> lk(s_not_code_lock);
    n = s_not_code_n.load();
    for (uint32_t i = 0; i < n; i++) {
      if (s_not_code[i].va.load() == va) e = &s_not_code[i];
    }
    if (!e) {
      if (n >= 16) return;
      e = &s_not_code[n];
      e->va.store(va);
      e->count.store(0);
      s_not_code_n.store(n + 1, std::memory_order_release);
    }
  }
  uint64_t c = e->count.fetch_add(1) + 1;
  uint64_t p = 1;
  while (p < c && p <= UINT64_MAX / 10) p *= 10;
  if (p == c) {
    fprintf(stderr,
            "[ICALL] target 0x%08X is not code -- skipped %llu time(s) (null or wild function pointer, at call "
            "#%llu)\n",
            va, static_cast<unsigned long long>(c), static_cast<unsigned long long>(g_icall_count));
    fflush(stderr);
  }
}

void recomp_unimpl(const char* text, uint32_t va) {
  const char* trap = getenv("RECOMP_UNIMPL_TRAP");
  if (trap && trap[0] && trap[0] != '0') {
    fprintf(stderr,
            "[UNIMPL] untranslated instruction REACHED: `%s` at 0x%08X (a no-op; set RECOMP_UNIMPL_TRAP=1 to stop "
            "here)\n",
            text, va);
    fflush(stderr);
    abort();
  }
  if (s_unimpl_reports.fetch_add(1) < 50) {
    fprintf(stderr,
            "[UNIMPL] untranslated instruction REACHED: `%s` at 0x%08X (a no-op; set RECOMP_UNIMPL_TRAP=1 to stop "
            "here)\n",
            text, va);
    fflush(stderr);
  }
}

uint32_t recomp_get_count() { return g_recomp_table_count; }
size_t recomp_dispatch_flat_bytes() { return g_flat_table ? kFlatEntries * sizeof(recomp_fn) : 0; }
uint32_t recomp_call_all() {
  for (uint32_t i = 0; i < g_recomp_table_count; i++) g_recomp_table[i].fn();
  return g_recomp_table_count;
}

void recomp_missing(uint32_t va, int pops) {
  if (g_recomp_missing_hook && g_recomp_missing_hook(va)) return;
  static std::mutex lock;
  static uint32_t reported[256];
  static uint32_t nreported;
  bool first = true;
  {
    std::lock_guard<std::mutex> lk(lock);
    for (uint32_t i = 0; i < nreported; i++) first &= reported[i] != va;
    if (first && nreported < 256) reported[nreported++] = va;
  }
  if (first) {
    fprintf(stderr, "[MISSING] sub_%08X\n", va);
    fflush(stderr);
  }
  const char* cont = getenv("RECOMP_MISSING_CONTINUE");
  if (!cont || !cont[0] || cont[0] == '0') {
    fprintf(stderr, "[MISSING] stopping: no translation for 0x%08X (RECOMP_MISSING_CONTINUE=1 returns 0 instead)\n", va);
    fflush(stderr);
    std::_Exit(4);
  }
  GuestRegisterFile& r = regs();
  r.eax = 0;
  r.esp += 4 + static_cast<uint32_t>(pops > 0 ? pops : 0);
}

void recomp_missing_bridge(const char* name) {
  static std::atomic<int> lines{0};
  if (lines.fetch_add(1) < 64) {
    fprintf(stderr, "  [KERNEL] %s is not built; answering STATUS_NOT_IMPLEMENTED\n", name);
    fflush(stderr);
  }
  regs().eax = 0xC0000002u;
}

// ---- setjmp / longjmp -------------------------------------------------------------------------

namespace {
struct JmpSlot {
  uint32_t guest;
  std::jmp_buf host;
};
thread_local JmpSlot s_jmp[32];
thread_local uint32_t s_jmp_used = 0;
}  // namespace

std::jmp_buf* recomp_setjmp_slot(uint32_t jb) {
  for (uint32_t i = 0; i < s_jmp_used; i++) {
    if (s_jmp[i].guest == jb) return &s_jmp[i].host;
  }
  if (s_jmp_used < 32) {
    s_jmp[s_jmp_used].guest = jb;
    return &s_jmp[s_jmp_used++].host;
  }
  s_jmp[31].guest = jb;
  return &s_jmp[31].host;
}

int recomp_guest_longjmp(uint32_t jb, int value) {
  for (int n = static_cast<int>(s_jmp_used) - 1; n >= 0; n--) {
    if (s_jmp[n].guest != jb) continue;
    GuestRegisterFile& r = regs();
    uint32_t fp = gx::ld<uint32_t>(jb + 0);
    r.ebx = gx::ld<uint32_t>(jb + 4);
    r.edi = gx::ld<uint32_t>(jb + 8);
    r.esi = gx::ld<uint32_t>(jb + 12);
    r.esp = gx::ld<uint32_t>(jb + 16) + 4;
    r.ebp = r.seh_ebp = fp;
    s_jmp_used = static_cast<uint32_t>(n) + 1;
    std::longjmp(s_jmp[n].host, value ? value : 1);
  }
  return 0;
}

uint32_t recomp_setjmp_used() { return s_jmp_used; }
void recomp_setjmp_reset() { s_jmp_used = 0; }

// ---- x87 single precision ------------------------------------------------------------------------

double recomp_fp_round24(double x) {
  double a = std::fabs(x);
  if (x == 0.0 || std::isnan(x) || std::isinf(x) || (a <= 3.4028234663852886e38 && a >= 1.1754943508222875e-38))
    return static_cast<double>(static_cast<float>(x));
  int e = 0;
  double m = std::frexp(x, &e);  // 0.5 <= |m| < 1: rounding m to a float keeps 24 significant bits
  return std::ldexp(static_cast<double>(static_cast<float>(m)), e);
}
