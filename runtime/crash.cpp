#include "runtime/crash.h"

#include "audio/apu.h"
#include "input/ohci.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#ifdef _WIN32
#include <windows.h>
// windows.h first
#include <dbghelp.h>
#else
#include <dlfcn.h>
#endif

#include "host/debugwatch.h"
#include "host/sys.h"
#include "host/vm.h"
#include "runtime/guest_regs.h"
#include "runtime/recomp_dispatch.h"
#include "runtime/xbox_memory_layout.h"

using kx::fault::Action;
using kx::fault::Info;
using kx::fault::Kind;

namespace {

constexpr uint32_t kTrapFlag = 0x100;

thread_local bool s_ac97_stepping = false;
thread_local bool s_watch_stepping = false;

// Hardware watch.
std::atomic<uint32_t> g_watch_va{0};
std::atomic<int> g_watch_read{0};
std::atomic<unsigned long> g_watch_tid{0};
std::atomic<int> g_watch_hits{0};

// Page watch.
namespace pw {
std::atomic<uint32_t> g_watch_va{0};
std::atomic<uint8_t*> g_watch_page{nullptr};
std::atomic<uint32_t> g_watch_last{0};
void* g_watch_veh = nullptr;
uint32_t g_watch_root = 0, g_watch_derefs = 0, g_watch_off = 0;
}  // namespace pw

// Watchdog.
unsigned g_dog_secs = 0;
GuestRegisterFile* g_dog_regs = nullptr;

uint8_t* host(uint32_t va) { return reinterpret_cast<uint8_t*>(g_xbox_mem_offset + va); }

bool in_window(uint64_t a, uint64_t lo, uint64_t size) { return a >= lo && a + 4 <= lo + size; }

// [a, a + 4) lies inside one window that exists; every guest word the reports read is checked
// here first, so a wild pointer never faults inside a handler.
bool readable(uint32_t a) {
  if (g_xbox_mem_offset == 0) return false;
  uint64_t ram = xbox_GetMappedSize();
  if (ram && in_window(a, 0x00010000, ram)) return true;
  if (in_window(a, xbox_layout::kContiguous, xbox_layout::kContiguousSize)) return true;
  if (xbox_GetNv2aAperture() && in_window(a, xbox_layout::kNv2a, xbox_layout::kNv2aSize)) return true;
  if (in_window(a, xbox_layout::kMcpx, xbox_layout::kMcpxSize)) {
    if (g_apu_mmio_trapped && a < xbox_layout::kApuTrapEnd) return false;
    if (xbox_OhciOwnsAddress(a)) return false;
    return true;
  }
  return in_window(a, xbox_layout::kFlash, xbox_layout::kFlashSize);
}

uint32_t word(uint32_t a) {
  uint32_t v;
  memcpy(&v, host(a), 4);
  return v;
}

float as_float(uint32_t v) {
  float f;
  memcpy(&f, &v, 4);
  return f;
}

void set_trap_flag(kx::fault::Context& ctx, bool on) {
  uint64_t f = ctx.flags();
  ctx.set_flags(on ? (f | kTrapFlag) : (f & ~uint64_t(kTrapFlag)));
}

bool console_address(uintptr_t host_addr, uint32_t* va) {
  uintptr_t off = g_xbox_mem_offset;
  if (off == 0 || host_addr < off || host_addr - off > 0xFFFFFFFFull) return false;
  *va = static_cast<uint32_t>(host_addr - off);
  return true;
}

// Chain syntax: "[[0x1234]]+8" = start at 0x1234, dereference twice, add 8.
struct Chain {
  uint32_t number = 0, derefs = 0, off = 0;
  bool plus = false;
};
const char* parse_chain(const char* s, Chain& c) {
  c = Chain{};
  while (*s == '[') {
    c.derefs++;
    s++;
  }
  char* end = nullptr;
  unsigned long n = strtoul(s, &end, 0);
  if (end == s) return nullptr;
  c.number = static_cast<uint32_t>(n);
  s = end;
  while (*s == ']') s++;
  if (*s == '+') {
    c.plus = true;
    s++;
    c.off = static_cast<uint32_t>(strtoul(s, &end, 0));
    s = end;
  }
  return s;
}

// Follows a chain; false when a pointer on the way is unreadable or zero.
bool follow(const Chain& c, uint32_t* out) {
  uint32_t p = c.number;
  for (uint32_t i = 0; i < c.derefs; i++) {
    if (!readable(p)) return false;
    p = word(p);
    if (p == 0) return false;
  }
  *out = p + c.off;
  return true;
}

void print_icall_ring() {
  fprintf(stderr, "  recent ICALL targets:");
  for (uint32_t k = 0; k < 16; k++) fprintf(stderr, " %08X", g_icall_trace[(g_icall_trace_idx + k) & 15]);
  fprintf(stderr, "\n");
}

uintptr_t own_image_base() {
#ifdef _WIN32
  return reinterpret_cast<uintptr_t>(GetModuleHandleW(nullptr));
#else
  Dl_info di;
  if (dladdr(reinterpret_cast<void*>(&own_image_base), &di) && di.dli_fbase)
    return reinterpret_cast<uintptr_t>(di.dli_fbase);
  return 0;
#endif
}

// Name and displacement of a host code address, when the symbols know it.
bool host_symbol(uint64_t addr, char* name, size_t cap, uint64_t* disp) {
#ifdef _WIN32
  alignas(SYMBOL_INFO) char buf[sizeof(SYMBOL_INFO) + 256];
  auto* si = reinterpret_cast<SYMBOL_INFO*>(buf);
  memset(buf, 0, sizeof buf);
  si->SizeOfStruct = sizeof(SYMBOL_INFO);
  si->MaxNameLen = 255;
  DWORD64 d = 0;
  if (!SymFromAddr(GetCurrentProcess(), addr, &d, si)) return false;
  snprintf(name, cap, "%s", si->Name);
  *disp = d;
  return true;
#else
  Dl_info di;
  if (!dladdr(reinterpret_cast<void*>(addr), &di) || !di.dli_sname) return false;
  snprintf(name, cap, "%.255s", di.dli_sname);
  *disp = addr - reinterpret_cast<uintptr_t>(di.dli_saddr);
  return true;
#endif
}

void crash_report(Info& info) {
  GuestRegisterFile& g = regs();
  uint64_t ip = info.ctx.ip();
  fprintf(stderr, "[CRASH] Access violation at RIP=0x%llX, fault addr=0x%llX (%s)\n",
          static_cast<unsigned long long>(ip), static_cast<unsigned long long>(info.address),
          info.access == kx::fault::Access::Read ? "read" : "write");
  fprintf(stderr, "  Xbox regs: eax=0x%08X ecx=0x%08X edx=0x%08X esp=0x%08X\n", g.eax, g.ecx, g.edx, g.esp);
  fprintf(stderr, "  Xbox regs: ebx=0x%08X esi=0x%08X edi=0x%08X\n", g.ebx, g.esi, g.edi);
  fprintf(stderr, "  Xbox VA of fault: 0x%08X\n", static_cast<uint32_t>(info.address - g_xbox_mem_offset));
  print_guest_context(ip);
  fprintf(stderr, "  Native stack (first 8 return addrs):\n");
  uintptr_t base = own_image_base();
  const uint64_t* sp = reinterpret_cast<const uint64_t*>(info.ctx.gpr(4));
  for (int i = 0; sp && i < 64; i++) {
    uint64_t v = sp[i];
    if (v == 0) break;
    if (base && v >= base && v < base + 0x10000000ull)
      fprintf(stderr, "    [%d] 0x%llX\n", i, static_cast<unsigned long long>(v));
  }
  fflush(stderr);
}

void page_watch_report(uint32_t a, uint32_t old, uint32_t now) {
  uint32_t esp = g_esp;
  fprintf(stderr, "[WATCH] [%08X] %08X -> %08X  (esp=%08X)\n", a, old, now, esp);
  if (esp) {
    int shown = 0;
    for (uint32_t off = 0; off <= 1020 && shown < 12; off += 4) {
      if (!readable(esp + off)) continue;
      uint32_t w = word(esp + off);
      if (w >= g_xbox_code_lo && w < g_xbox_code_hi) {
        fprintf(stderr, "         [esp+%-4u] %08X\n", off, w);
        shown++;
      }
    }
    if (getenv("RECOMP_WATCH_RAW")) {
      int raw = 0;
      for (uint32_t off = 0; off <= 1020 && raw < 24; off += 4) {
        if (!readable(esp + off)) continue;
        fprintf(stderr, "         raw[esp+%-4u] %08X\n", off, word(esp + off));
        raw++;
      }
    }
  }
  fflush(stderr);
}

void watch_resolver() {
  for (int attempt = 0; attempt < 15000; attempt++) {
    if (pw::g_watch_page.load()) return;
    Chain c;
    c.number = pw::g_watch_root;
    c.derefs = pw::g_watch_derefs;
    c.off = pw::g_watch_off;
    uint32_t a;
    if (follow(c, &a) && readable(a) && watch_arm(a)) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (!pw::g_watch_page.load())
    fprintf(stderr, "  WATCH: %u-deep chain from 0x%08X never resolved\n", pw::g_watch_derefs, pw::g_watch_root);
}

void xbox_watchdog_thread() {
  std::this_thread::sleep_for(std::chrono::seconds(g_dog_secs));
  const GuestRegisterFile& m = *g_dog_regs;
  uint32_t esp = m.esp;
  fprintf(stderr,
          "[WATCHDOG] no exit after %us; guest esp=0x%08X\n  regs: eax=%08X ecx=%08X edx=%08X ebx=%08X esi=%08X "
          "edi=%08X\n",
          g_dog_secs, esp, m.eax, m.ecx, m.edx, m.ebx, m.esi, m.edi);
  fprintf(stderr, "  icalls so far: %llu\n", static_cast<unsigned long long>(g_icall_count));
  print_icall_ring();
  xbox_PeekSample("peek");
  if (uint8_t* nv = xbox_GetNv2aAperture()) {
    auto nw = [nv](uint32_t off) {
      uint32_t v;
      memcpy(&v, nv + off, 4);
      return v;
    };
    fprintf(stderr, "  NV2A USER  PUT=%08X GET=%08X\n  NV2A PFIFO PUT=%08X GET=%08X REF=%08X SUBR=%08X\n", nw(0x800040),
            nw(0x800044), nw(0x3240), nw(0x3244), nw(0x3248), nw(0x324C));
  }
  if (esp) {
    for (uint32_t i = 0; i < 400; i++) {
      uint64_t a = uint64_t(esp) + 4ull * i;
      if (a < xbox_layout::kStackLow || a > 0x00F7FFEF || !readable(static_cast<uint32_t>(a))) break;
      fprintf(stderr, "    GS %08X %08X\n", static_cast<uint32_t>(a), word(static_cast<uint32_t>(a)));
    }
  }
  fflush(stderr);
  fflush(stdout);
  std::_Exit(3);
}

}  // namespace

Action veh_handler(Info& info) {
  if (info.kind == Kind::SingleStep) {
    uint32_t wva = g_watch_va.load();
    if (!wva) return Action::ContinueSearch;
    uint64_t* dr6 = info.ctx.dr(6);
    if (!dr6 || !(*dr6 & 3)) return Action::ContinueSearch;
    int hit = g_watch_hits.fetch_add(1);
    if (hit < 200) {
      uint32_t w0 = readable(wva) ? word(wva) : 0, w1 = readable(wva + 4) ? word(wva + 4) : 0;
      uint32_t esp = g_esp;
      uint32_t s[3] = {0, 0, 0};
      for (int i = 0; i < 3; i++) s[i] = readable(esp + 4 * i) ? word(esp + 4 * i) : 0;
      fprintf(stderr, "[WATCH] %s: %08X %08X (%g %g) RIP=0x%llX guest esp=%08X ret %08X %08X %08X\n",
              g_watch_read.load() ? "access" : "write", w0, w1, as_float(w0), as_float(w1),
              static_cast<unsigned long long>(info.ctx.ip()), esp, s[0], s[1], s[2]);
    }
    *dr6 = 0;
    return Action::ContinueExecution;
  }
  if (info.kind != Kind::AccessViolation) return Action::ContinueSearch;
  uint32_t va = 0;
  bool guest = console_address(info.address, &va);
  // The graphics register aperture is left to the system without a report.
  if (guest && va >= xbox_layout::kNv2a && va <= 0xFDFFFFFF) return Action::ContinueSearch;
  bool is_write = info.access != kx::fault::Access::Read;
  if (guest && va >= xbox_layout::kMcpx && va < xbox_layout::kMcpx + 0x80000 &&
      apu_hook_handle_mmio(&info.ctx, info.address, va, is_write))
    return Action::ContinueExecution;
  if (guest && xbox_OhciOwnsAddress(va) &&
      xbox_OhciHandleMmio(&info.ctx, va))
    return Action::ContinueExecution;
  crash_report(info);
  return Action::ContinueSearch;
}

void print_guest_context(uint64_t host_ip) {
  char name[256];
  uint64_t disp = 0;
  if (host_symbol(host_ip, name, sizeof name, &disp))
    fprintf(stderr, "  in %s+0x%llX\n", name, static_cast<unsigned long long>(disp));
  uint32_t esp = g_esp;
  int shown = 0;
  if (g_xbox_mem_offset && esp) {
    fprintf(stderr, "  guest stack (return addresses, innermost first):\n");
    for (uint32_t i = 0; i < 256 && shown < 24; i++) {
      uint32_t a = esp + 4 * i;
      if (!readable(a)) continue;
      uint32_t w = word(a);
      if (w > g_xbox_code_lo && w < g_xbox_code_hi) {
        fprintf(stderr, "    [esp+%-4d] 0x%08X\n", static_cast<int>(4 * i), w);
        shown++;
      }
    }
  }
  if (shown == 0) {
    fprintf(stderr, "    (no return addresses in range)\n");
    print_icall_ring();
    for (uint32_t i = 0; g_xbox_mem_offset && i < 20; i++) {
      uint32_t a = esp + 4 * i;
      if (!readable(a)) break;
      fprintf(stderr, "    raw[esp+%-4d] 0x%08X\n", static_cast<int>(4 * i), word(a));
    }
  }
}

Action ac97_write_veh(Info& info) {
  if (!g_ac97_trap_armed || g_xbox_mem_offset == 0) return Action::ContinueSearch;
  uint8_t* page = host(xbox_layout::kAc97Page);
  if (info.kind == Kind::AccessViolation && info.access == kx::fault::Access::Write &&
      info.address >= reinterpret_cast<uintptr_t>(page) && info.address < reinterpret_cast<uintptr_t>(page) + 4096) {
    if (!kx::vm::protect(page, 4096, kx::vm::kRW)) return Action::ContinueSearch;
    s_ac97_stepping = true;
    set_trap_flag(info.ctx, true);
    return Action::ContinueExecution;
  }
  if (info.kind == Kind::SingleStep && s_ac97_stepping) {
    s_ac97_stepping = false;
    for (int i = 0; i < 8; i++) {
      uint8_t* ctl = page + 0x100 + 16 * i + 0x0B;
      if (*ctl & 2) *ctl = static_cast<uint8_t>(*ctl & ~2);
    }
    kx::vm::protect(page, 4096, kx::vm::kRead);
    set_trap_flag(info.ctx, false);
    return Action::ContinueExecution;
  }
  return Action::ContinueSearch;
}

Action watch_veh(Info& info) {
  uint8_t* page = pw::g_watch_page.load();
  if (!page) return Action::ContinueSearch;
  if (info.kind == Kind::AccessViolation && info.access == kx::fault::Access::Write &&
      info.address >= reinterpret_cast<uintptr_t>(page) && info.address < reinterpret_cast<uintptr_t>(page) + 4096) {
    if (!kx::vm::protect(page, 4096, kx::vm::kRW)) return Action::ContinueSearch;
    s_watch_stepping = true;
    set_trap_flag(info.ctx, true);
    return Action::ContinueExecution;
  }
  if (info.kind == Kind::SingleStep && s_watch_stepping) {
    s_watch_stepping = false;
    uint32_t a = pw::g_watch_va.load();
    uint32_t now = word(a), old = pw::g_watch_last.load();
    if (now != old) {
      pw::g_watch_last.store(now);
      page_watch_report(a, old, now);
    }
    kx::vm::protect(page, 4096, kx::vm::kRead);
    set_trap_flag(info.ctx, false);
    return Action::ContinueExecution;
  }
  return Action::ContinueSearch;
}

void xbox_WatchStartup() {
  g_watch_tid.store(kx::sys::thread_id());
  const char* v = getenv("RECOMP_WATCH");
  if (!v || !*v || g_xbox_mem_offset == 0) return;
  uint32_t a = static_cast<uint32_t>(strtoul(v, nullptr, 16)) & ~3u;
  g_watch_read.store(0);
  g_watch_va.store(a);
  kx::fault::install();
  bool ok = kx::debugwatch::arm(g_watch_tid.load(), reinterpret_cast<uintptr_t>(host(a)), false);
  fprintf(stderr, "[WATCH] %08X..%08X: %s\n", a, a + 7, ok ? "armed" : "SetThreadContext failed");
}

void kestr_WatchArm(uint32_t va, int read) {
  unsigned long tid = g_watch_tid.load();
  if (!kx::debugwatch::thread_exists(tid)) {
    fprintf(stderr, "[WATCH] no main thread to arm\n");
    return;
  }
  uint32_t a = va & ~3u;
  g_watch_read.store(read ? 1 : 0);
  g_watch_va.store(a);
  kx::fault::install();
  bool ok = kx::debugwatch::arm(tid, reinterpret_cast<uintptr_t>(host(a)), read != 0);
  fprintf(stderr, "[WATCH] %08X..%08X %s on thread %lu: %s\n", a, a + 7, read ? "read/write" : "write", tid,
          ok ? "armed" : "SetThreadContext failed");
}

int watch_arm(uint32_t a) {
  if (!readable(a)) {
    fprintf(stderr, "  WATCH: 0x%08X is not in a mapped window; not armed\n", a);
    return 0;
  }
  uint8_t* page = host(a & ~0xFFFu);
  pw::g_watch_va.store(a);
  pw::g_watch_last.store(word(a));
  kx::fault::install();
  pw::g_watch_veh = kx::fault::add(watch_veh, true);
  pw::g_watch_page.store(page);
  if (!kx::vm::protect(page, 4096, kx::vm::kRead)) {
    kx::fault::remove(pw::g_watch_veh);
    pw::g_watch_veh = nullptr;
    pw::g_watch_page.store(nullptr);
    fprintf(stderr, "  WATCH: cannot trap 0x%08X; not armed\n", a);
    return 0;
  }
  fprintf(stderr, "  WATCH: writes to the page of 0x%08X are trapped (current %08X)\n", a, pw::g_watch_last.load());
  fflush(stderr);
  return 1;
}

void xbox_WatchInit() {
  const char* v = getenv("RECOMP_WATCH");
  if (!v || !*v || !xbox_GetMemoryBase() || pw::g_watch_page.load()) return;
  Chain c;
  if (!parse_chain(v, c)) return;
  if (c.derefs == 0) {
    watch_arm(c.number + c.off);
    return;
  }
  pw::g_watch_root = c.number;
  pw::g_watch_derefs = c.derefs;
  pw::g_watch_off = c.off;
  fprintf(stderr, "  WATCH: resolving %u-deep chain from 0x%08X +0x%X\n", c.derefs, c.number, c.off);
  std::thread(watch_resolver).detach();
}

void xbox_PeekSample(const char* label) {
  const char* env = getenv("RECOMP_PEEK");
  if (!env || !*env || !xbox_GetMemoryBase()) return;
  char list[256];
  snprintf(list, sizeof list, "%s", env);
  fprintf(stderr, "  %s:", label ? label : "peek");
  const char* s = list;
  while (*s) {
    Chain c;
    const char* end = parse_chain(s, c);
    if (!end) break;
    uint32_t p = c.number;
    bool bad = false;
    for (uint32_t i = 0; i < c.derefs; i++) {
      if (!readable(p)) {
        fprintf(stderr, " [%08X]=??", c.plus ? p + c.off : p);
        bad = true;
        break;
      }
      p = word(p);
      if (p == 0) {
        fprintf(stderr, " [%08X]=??", c.off);
        bad = true;
        break;
      }
    }
    if (!bad) {
      uint32_t a = p + c.off;
      if (readable(a))
        fprintf(stderr, " [%08X]=%08X", a, word(a));
      else
        fprintf(stderr, " [%08X]=??", a);
    }
    s = end;
    while (*s && *s != ',') s++;
    if (*s == ',') s++;
  }
  fprintf(stderr, "\n");
  fflush(stderr);
}

void xbox_WatchdogStart() {
  const char* v = getenv("RECOMP_WATCHDOG_SECS");
  if (!v || !*v) return;
  unsigned long secs = strtoul(v, nullptr, 10);
  if (secs == 0) return;
  g_dog_secs = static_cast<unsigned>(secs);
  g_dog_regs = &regs();
  std::thread(xbox_watchdog_thread).detach();
}
