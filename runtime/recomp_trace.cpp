// Call tracing, the entry-count profile and the debug-output service.
#include "runtime/recomp_trace.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "guest/gx.h"
#include "runtime/guest_regs.h"
#include "runtime/xbox_memory_layout.h"

namespace {

int s_init = 0;
long long s_budget = 0;
bool s_profile = false;
uint64_t s_report_every = 20000000;
uint64_t s_calls = 0;

constexpr uint32_t kSlots = 8192;
struct ProfileEntry {
  uint32_t va;
  uint64_t count;
};
ProfileEntry s_table[kSlots];
const char* s_names[kSlots];
int s_used = 0;
bool s_full = false;

void init() {
  if (s_init) return;
  s_init = 1;
  s_budget = 400000;
  if (const char* b = getenv("RECOMP_TRACE_BUDGET")) {
    s_budget = strtoll(b, nullptr, 0);
    if (s_budget < 0) s_budget = 0;
  }
  if (const char* p = getenv("RECOMP_TRACE_PROFILE")) {
    s_profile = true;
    long long n = strtoll(p, nullptr, 0);
    s_report_every = n > 1 ? uint64_t(n) : 20000000;
    atexit(recomp_trace_profile_report);
  }
}

bool take_line() {
  if (s_budget <= 0) return false;
  s_budget--;
  return true;
}

uint32_t word(uint32_t va) { return xbox_ram_range_ok(va, 4) ? gx::ld<uint32_t>(va) : 0; }

void count_entry(const char* name, uint32_t va) {
  uint32_t i = (va * 0x9E3779B1u) & (kSlots - 1);
  for (uint32_t n = 0; n < kSlots; n++, i = (i + 1) & (kSlots - 1)) {
    if (s_table[i].count && s_table[i].va == va) {
      s_table[i].count++;
      return;
    }
    if (!s_table[i].count) {
      s_table[i] = {va, 1};
      s_names[i] = name;
      s_used++;
      return;
    }
  }
  s_full = true;
}

}  // namespace

void recomp_trace_profile_report() {
  uint32_t idx[kSlots];
  uint32_t n = 0;
  for (uint32_t i = 0; i < kSlots; i++)
    if (s_table[i].count) idx[n++] = i;
  std::stable_sort(idx, idx + n, [](uint32_t a, uint32_t b) { return s_table[a].count > s_table[b].count; });
  fprintf(stderr, "\n[PROFILE] %d functions entered%s, hottest first:\n", s_used,
          s_full ? " (table full, some dropped)" : "");
  for (uint32_t k = 0; k < n && k < 40; k++) {
    const ProfileEntry& e = s_table[idx[k]];
    fprintf(stderr, "  %14llu  %s (0x%08X)\n", (unsigned long long)e.count, s_names[idx[k]] ? s_names[idx[k]] : "?",
            e.va);
  }
  fflush(stderr);
}

void recomp_trace_enter(const char* name, uint32_t va) {
  init();
  if (s_profile) {
    count_entry(name, va);
    if (++s_calls % s_report_every == 0) recomp_trace_profile_report();
    return;
  }
  if (!take_line()) return;
  GuestRegisterFile& r = regs();
  fprintf(stderr, "[TRACE] -> %s (0x%08X)  from=%08X esp=%08X eax=%08X ecx=%08X esi=%08X edi=%08X ebx=%08X\n", name, va,
          word(r.esp), r.esp, r.eax, r.ecx, r.esi, r.edi, r.ebx);
  if (const char* a = getenv("RECOMP_TRACE_ARGS")) {
    long v = strtol(a, nullptr, 0);
    int n = (v >= 1 && v <= 32) ? int(v) : 8;
    uint32_t args[32];
    fprintf(stderr, "         args:");
    for (int i = 0; i < n; i++) {
      args[i] = word(r.esp + 4 + 4 * uint32_t(i));
      fprintf(stderr, " %d=%08X", i, args[i]);
    }
    fprintf(stderr, "\n");
    if (getenv("RECOMP_TRACE_DEREF")) {
      for (int i = 0; i < n; i++) {
        if (args[i] < 0x10000 || args[i] > 0x03FFFFFF) continue;
        fprintf(stderr, "         arg%d -> [%08X]:", i, args[i]);
        for (uint32_t k = 0; k < 12; k++) fprintf(stderr, " %08X", word(args[i] + 4 * k));
        fprintf(stderr, "\n");
      }
      if (r.eax >= 0x10001 && r.eax <= 0x03FFFFFF) {
        fprintf(stderr, "         [eax=%08X]:", r.eax);
        for (uint32_t k = 0; k < 24; k++) fprintf(stderr, " %08X", word(r.eax + 4 * k));
        fprintf(stderr, "\n");
      }
    }
  }
  fflush(stderr);
}

void recomp_trace_exit(const char* name, uint32_t va) {
  init();
  if (s_profile || !take_line()) return;
  GuestRegisterFile& r = regs();
  fprintf(stderr, "[TRACE] <- %s (0x%08X)  esp=%08X eax=%08X ecx=%08X esi=%08X edi=%08X ebx=%08X\n", name, va, r.esp,
          r.eax, r.ecx, r.esi, r.edi, r.ebx);
  fflush(stderr);
}

void recomp_trace_esp(const char* text, const char* where) {
  init();
  if (s_profile || !take_line()) return;
  GuestRegisterFile& r = regs();
  fprintf(stderr, "[ESP] %s @%s  esp=%08X esi=%08X edi=%08X\n", text, where, r.esp, r.esi, r.edi);
  fflush(stderr);
}

void recomp_debug_service(uint32_t service, uint32_t argument) {
  if (service == 1) {
    if (argument && xbox_ram_range_ok(argument, 8)) {
      uint16_t len = gx::ld<uint16_t>(argument);
      uint32_t buf = gx::ld<uint32_t>(argument + 4);
      if (len && buf && xbox_ram_range_ok(buf, len)) {
        const char* text = reinterpret_cast<const char*>(gx::hp(buf));
        fprintf(stderr, "[GUEST] %.*s", int(len), text);
        if (text[len - 1] != '\n') fputc('\n', stderr);
      }
    }
  } else {
    fprintf(stderr, "[GUEST] DebugService %u (arg 0x%08X), ignored\n", service, argument);
  }
  fflush(stderr);
}

void recomp_trace_reset_for_tests() {
  s_init = 0;
  s_profile = false;
  s_calls = 0;
  memset(s_table, 0, sizeof s_table);
  memset(s_names, 0, sizeof s_names);
  s_used = 0;
  s_full = false;
}
