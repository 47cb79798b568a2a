#include "kernel/kernel_except.h"

#include <cfenv>
#include <cstdio>
#include <cstring>

#ifdef _WIN32
#include <windows.h>
#else
#include <csignal>
#include <fstream>
#include <string>
#endif

#include "kernel/kernel_bridge.h"
#include "kernel/kernel_thunks.h"
#include "runtime/recomp_dispatch.h"
#include "runtime/xbox_memory_layout.h"

int g_raise_count = 0;

namespace {
constexpr uint32_t kUnwindCode = 0xC0000027;

bool host_debugger_attached() {
#ifdef _WIN32
  return IsDebuggerPresent() != 0;
#else
  std::ifstream f("/proc/self/status");
  std::string line;
  while (std::getline(f, line)) {
    if (line.rfind("TracerPid:", 0) == 0) return atoi(line.c_str() + 10) != 0;
  }
  return false;
#endif
}

void host_break() {
#ifdef _WIN32
  DebugBreak();
#else
  raise(SIGTRAP);
#endif
}

recomp_fn find_handler(uint32_t va) { return kernel_find_guest_fn(va); }

// Guest text at va, or "?" when absent.
const char* guest_text(uint32_t va) { return va ? reinterpret_cast<const char*>(gx::hp(va)) : "?"; }
}  // namespace

void xbox_guest_backtrace(int count) {
  uint32_t esp = g_esp;
  if (!esp || !g_xbox_code_hi) return;
  int printed = 0;
  for (uint32_t i = 0; i < 256 && printed < count; i++) {
    uint32_t w = gx::ld<uint32_t>(esp + 4 * i);
    if (w >= g_xbox_code_lo && w < g_xbox_code_hi) {
      fprintf(stderr, "  [CS]     guest 0x%08X\n", w);
      printed++;
    }
  }
}

void xbox_DbgBreakPoint() {
  xbox_log(kLogWarn, "HAL", "DbgBreakPoint called by title");
  if (host_debugger_attached()) host_break();
}

void xbox_RtlRip(const char* api, const char* expression, const char* message) {
  xbox_log(kLogError, "RTL", "RtlRip: %s - %s: %s", api ? api : "?", expression ? expression : "?",
           message ? message : "?");
}

KERNEL_BRIDGE(RtlUnwind) {
  uint32_t target = karg(0), record = karg(2);
  GuestRegisterFile& r = regs();
  bool built = false;
  if (record == 0) {
    r.esp -= 80;
    gx::fill(r.esp, 0, 80);
    gx::st<uint32_t>(r.esp, kUnwindCode);
    record = r.esp;
    built = true;
  }
  gx::st<uint32_t>(record + 4, gx::ld<uint32_t>(record + 4) | (target == 0 ? 6u : 2u));

  uint64_t limit = xbox_GetMappedSize() ? xbox_GetMappedSize() : xbox_layout::kDefaultRam;
  uint32_t head_va = r.fs_base;
  uint32_t d = gx::ld<uint32_t>(head_va);
  uint32_t prev = 0;
  bool reached = false;
  for (uint32_t n = 0; n < 1048576; n++) {
    if (d - 0x10000u > 0xFFFEFFFEu) break;
    if (d == target) {
      gx::st<uint32_t>(head_va, target);
      reached = true;
      break;
    }
    if ((d & 3) != 0 || d >= limit || d <= prev) break;
    uint32_t next = gx::ld<uint32_t>(d);
    uint32_t handler = gx::ld<uint32_t>(d + 4);
    gx::st<uint32_t>(head_va, next);
    if (handler) {
      if (recomp_fn f = find_handler(handler)) {
        gx::push(0);
        gx::push(0);
        gx::push(d);
        gx::push(record);
        gx::push(0);
        f();
        r.esp += 16;
      }
    }
    prev = d;
    d = next;
  }
  if (!reached && target != 0 && target != 0xFFFFFFFFu) gx::st<uint32_t>(head_va, target);
  if (built) r.esp += 80;
  kret(0);
}

KERNEL_BRIDGE(RtlRaiseException) {
  uint32_t record = karg(0);
  uint32_t code = record ? gx::ld<uint32_t>(record) : 0;
  int n = ++g_raise_count;
  if (n <= 10) {
    fprintf(stderr, "  [KERNEL] RtlRaiseException: record=0x%08X code=0x%08X (#%d)\n", record, code, n);
    fflush(stderr);
  }
  if (code >= 0xC0000090u && code <= 0xC0000096u) feclearexcept(FE_ALL_EXCEPT);
  kret(0);
}

KERNEL_BRIDGE(RtlRaiseStatus) {
  fprintf(stderr, "  [KERNEL] RtlRaiseStatus: 0x%08X (swallowed)\n", karg(0));
  kret(0);
}

KERNEL_BRIDGE(ExRaiseStatus) {
  fprintf(stderr, "  [KERNEL] ExRaiseStatus: status 0x%08X, not dispatched\n", karg(0));
  fflush(stderr);
  kret(0);
}

KERNEL_BRIDGE(ExRaiseException) {
  fprintf(stderr, "  [KERNEL] ExRaiseException: record 0x%08X, not dispatched\n", karg(0));
  fflush(stderr);
  kret(0);
}

KERNEL_BRIDGE(RtlCaptureContext) {
  uint32_t c = karg(0);
  GuestRegisterFile& r = regs();
  if (c) {
    gx::st<uint32_t>(c + 520, r.edi);
    gx::st<uint32_t>(c + 524, r.esi);
    gx::st<uint32_t>(c + 528, r.ebx);
    gx::st<uint32_t>(c + 532, r.edx);
    gx::st<uint32_t>(c + 536, r.ecx);
    gx::st<uint32_t>(c + 540, r.eax);
    gx::st<uint32_t>(c + 544, r.ebp);
    gx::st<uint32_t>(c + 548, r.kernel_caller);
    gx::st<uint16_t>(c + 552, 8);
    gx::st<uint32_t>(c + 556, 0x202);
    gx::st<uint32_t>(c + 560, r.esp + 4);
    gx::st<uint16_t>(c + 564, 16);
  }
  kret(0);
}

KERNEL_BRIDGE(RtlGetCallersAddress) {
  if (uint32_t a = karg(0)) gx::st<uint32_t>(a, 0);
  if (uint32_t b = karg(1)) gx::st<uint32_t>(b, 0);
  kret(0);
}

KERNEL_BRIDGE(RtlWalkFrameChain) { kret(0); }
KERNEL_BRIDGE(RtlCaptureStackBackTrace) { kret(0); }

KERNEL_BRIDGE(DbgPrint) {
  if (kernel_log_budget() >= g_kernel_call_count) {
    uint32_t fmt = karg(0);
    char text[513];
    size_t n = 0;
    if (fmt) {
      for (; n < 512; n++) {
        char ch = char(gx::ld<uint8_t>(fmt + uint32_t(n)));
        if (!ch) break;
        text[n] = ch;
      }
    }
    text[n] = 0;
    fprintf(stderr, "%s\n", text);
    fflush(stderr);
  }
  kret(0);
}

KERNEL_BRIDGE(DbgBreakPoint) {
  xbox_DbgBreakPoint();
  kret(0);
}

KERNEL_BRIDGE(DbgBreakPointWithStatus) {
  if (host_debugger_attached()) host_break();
  kret(0);
}

KERNEL_BRIDGE(DbgPrompt) { kret(0); }
KERNEL_BRIDGE(DbgLoadImageSymbols) { kret(0); }
KERNEL_BRIDGE(DbgUnLoadImageSymbols) { kret(0); }
KERNEL_BRIDGE(KdDebuggerEnabled) { kret(0); }
KERNEL_BRIDGE(KdDebuggerNotPresent) { kret(1); }

KERNEL_BRIDGE(RtlAssert) {
  uint32_t assertion = karg(0), file = karg(1), line = karg(2);
  xbox_log(kLogError, "RTL", "RtlAssert: %s:%u %s", guest_text(file), line, guest_text(assertion));
  kret(0);
}

KERNEL_BRIDGE(RtlRip) {
  uint32_t api = karg(0), expr = karg(1), msg = karg(2);
  xbox_RtlRip(api ? guest_text(api) : nullptr, expr ? guest_text(expr) : nullptr, msg ? guest_text(msg) : nullptr);
  kret(0);
}
