#include "kernel/kernel_firmware.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <shared_mutex>
#include <thread>

#include "kernel/kernel_bridge.h"
#include "kernel/kernel_file.h"
#include "kernel/kernel_sync.h"
#include "runtime/crash.h"

namespace {
std::shared_mutex g_shutdown_lock;
uint32_t g_shutdown_reg[256];
uint32_t g_shutdown_count = 0;

[[noreturn]] void end_process(int code) {
  fflush(stdout);
  fflush(stderr);
  std::_Exit(code);
}

// Takes the first registration out of the table; 0 when none is left.
uint32_t take_first() {
  std::unique_lock<std::shared_mutex> lk(g_shutdown_lock);
  if (g_shutdown_count == 0) return 0;
  uint32_t reg = g_shutdown_reg[0];
  memmove(g_shutdown_reg, g_shutdown_reg + 1, (g_shutdown_count - 1) * sizeof(uint32_t));
  g_shutdown_count--;
  return reg;
}
}  // namespace

void xbox_HalReturnToFirmware(uint32_t routine) {
  xbox_log(kLogInfo, "HAL", "HalReturnToFirmware: routine=%u (exiting)", routine);
  fprintf(stderr, "[EXIT] HalReturnToFirmware routine=%u\n", routine);
  end_process(0);
}

void xbox_HalInitiateShutdown() {
  xbox_log(kLogInfo, "HAL", "HalInitiateShutdown (exiting)");
  fprintf(stderr, "[EXIT] HalInitiateShutdown\n");
  end_process(0);
}

void bridge_bugcheck_end(uint32_t code) {
  const char* v = getenv("RECOMP_BUGCHECK_STOP");
  if (v && *v && v[0] != '0') {
    fprintf(stderr, "[EXIT] bug check 0x%08X: RECOMP_BUGCHECK_STOP is set, stopping as a console does\n", code);
    end_process(int(code));
  }
  kret(0);
}

uint32_t xbox_shutdown_registrations(uint32_t* out, uint32_t max) {
  std::shared_lock<std::shared_mutex> lk(g_shutdown_lock);
  uint32_t n = g_shutdown_count < max ? g_shutdown_count : max;
  for (uint32_t i = 0; i < n; i++) out[i] = g_shutdown_reg[i];
  return g_shutdown_count;
}

void xbox_shutdown_reset_for_tests() {
  std::unique_lock<std::shared_mutex> lk(g_shutdown_lock);
  g_shutdown_count = 0;
}

KERNEL_BRIDGE(HalReturnToFirmware) {
  uint32_t routine = karg(0);
  // Launch data report.
  uint32_t page = gx::ld<uint32_t>(0x740030);
  if (page) {
    char path[64];
    uint32_t n = 0;
    for (; n < 63; n++) {
      char ch = char(gx::ld<uint8_t>(page + 8 + n));
      if (!ch) break;
      path[n] = ch;
    }
    path[n] = 0;
    fprintf(stderr, "  [KERNEL] launch data page 0x%08X: type=%u titleid=0x%08X path='%s'\n", page,
            gx::ld<uint32_t>(page), gx::ld<uint32_t>(page + 4), path);
    fprintf(stderr, "  [KERNEL]   launch data:");
    for (uint32_t i = 0; i < 8; i++) fprintf(stderr, " %08X", gx::ld<uint32_t>(page + 1024 + 4 * i));
    fprintf(stderr, "\n");
  } else {
    fprintf(stderr, "  [KERNEL] no launch data page set\n");
  }
  // Stack report.
  uint32_t esp = g_esp;
  fprintf(stderr, "  [KERNEL] exit requested, guest esp=0x%08X:\n", esp);
  for (uint32_t i = 0; i < 200; i++) {
    uint64_t a = uint64_t(esp) + 4 * i;
    if (a < 0x00010000 || a + 3 > 0x03FFFFFF) break;
    fprintf(stderr, "    GS %08X %08X\n", uint32_t(a), gx::ld<uint32_t>(uint32_t(a)));
  }
  fflush(stderr);
  xbox_PeekSample("exit peek");
  fprintf(stderr, "  [KERNEL] HalReturnToFirmware: routine=%u - title is exiting\n", routine);
  fflush(stderr);
  // Shutdown notifications.
  const char* notify = getenv("RECOMP_SHUTDOWN_NOTIFY");
  if (notify && notify[0] == '1') {
    while (uint32_t reg = take_first()) {
      uint32_t routine_va = gx::ld<uint32_t>(reg);
      bridge_call_user_apc(routine_va, reg, 0, 0);
    }
  }
  // Movie wait (the movie module installs its query).
  if (g_xbox_video_is_playing) {
    int waited = 0;
    while (waited < 60000 && g_xbox_video_is_playing()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      waited += 50;
    }
    if (waited) fprintf(stderr, "  [KERNEL] waited %dms for the video to finish\n", waited);
  }
  xbox_HalReturnToFirmware(routine);
}

KERNEL_BRIDGE(HalInitiateShutdown) { xbox_HalInitiateShutdown(); }

KERNEL_BRIDGE(HalIsResetOrShutdownPending) { kret(0); }

KERNEL_BRIDGE(HalRegisterShutdownNotification) {
  uint32_t reg = karg(0), reg_flag = karg(1) & 0xFF;
  {
    std::unique_lock<std::shared_mutex> lk(g_shutdown_lock);
    for (uint32_t i = 0; i < g_shutdown_count; i++) {
      if (g_shutdown_reg[i] == reg) {
        memmove(g_shutdown_reg + i, g_shutdown_reg + i + 1, (g_shutdown_count - i - 1) * sizeof(uint32_t));
        g_shutdown_count--;
        break;
      }
    }
    if (reg_flag && reg && g_shutdown_count < 256) {
      int32_t prio = int32_t(gx::ld<uint32_t>(reg + 4));
      uint32_t at = g_shutdown_count;
      for (uint32_t i = 0; i < g_shutdown_count; i++) {
        if (int32_t(gx::ld<uint32_t>(g_shutdown_reg[i] + 4)) < prio) {
          at = i;
          break;
        }
      }
      memmove(g_shutdown_reg + at + 1, g_shutdown_reg + at, (g_shutdown_count - at) * sizeof(uint32_t));
      g_shutdown_reg[at] = reg;
      g_shutdown_count++;
    }
  }
  kret(0);
}

KERNEL_BRIDGE(KeBugCheck) {
  uint32_t code = karg(0);
  fprintf(stderr, "  [KERNEL] *** KeBugCheck: code=0x%08X ***\n", code);
  fflush(stderr);
  bridge_bugcheck_end(code);
}

KERNEL_BRIDGE(KeBugCheckEx) {
  uint32_t code = karg(0);
  fprintf(stderr, "  [KERNEL] *** KeBugCheckEx: code=0x%08X (0x%08X, 0x%08X, 0x%08X, 0x%08X) ***\n", code, karg(1),
          karg(2), karg(3), karg(4));
  fflush(stderr);
  bridge_bugcheck_end(code);
}

KERNEL_BRIDGE(KiBugCheckData) { kret(0x740500); }
