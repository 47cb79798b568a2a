#include "boot/startup.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#ifdef _WIN32
#include <windows.h>
// windows.h first
#include <dbghelp.h>
#endif

#include "app/fb_window.h"
#include "app/settings.h"
#include "kernel/kernel_hal.h"
#include "host/fault.h"
#include "host/sys.h"
#include "kernel/kernel_path.h"
#include "kernel/kernel_thunks.h"
#include "runtime/crash.h"
#include "audio/apu.h"
#include "input/ohci.h"
#include "runtime/guest_regs.h"
#include "runtime/hle_diag.h"
#include "runtime/profiler.h"
#include "runtime/nv2a_ack.h"
#include "runtime/recomp_dispatch.h"
#include "runtime/xbox_memory_layout.h"

extern "C" void sub_000111DB();



uint32_t g_kestr_expected_title_id = static_cast<uint32_t>(KESTR_TITLE_ID);
void* g_apu_state = nullptr;

namespace {
constexpr uint32_t kEntry = 0x000111DB;
constexpr size_t kMaxPath = 260;


bool read_file(const char* path, std::vector<uint8_t>& out, bool& opened) {
  opened = false;
  FILE* f = fopen(path, "rb");
  if (!f) return false;
  opened = true;
  bool ok = fseek(f, 0, SEEK_END) == 0;
  long len = ok ? ftell(f) : -1;
  if (len <= 0 || fseek(f, 0, SEEK_SET) != 0) {
    fclose(f);
    return false;
  }
  try {
    out.resize(static_cast<size_t>(len));
  } catch (...) {
    fclose(f);
    return false;
  }
  size_t got = fread(out.data(), 1, out.size(), f);
  fclose(f);
  if (got != out.size()) {
    out.clear();
    out.shrink_to_fit();
    return false;
  }
  return true;
}

void init_symbols() {
#ifdef _WIN32
  SymSetOptions(SYMOPT_DEFERRED_LOADS | SYMOPT_UNDNAME);
  SymInitialize(GetCurrentProcess(), nullptr, TRUE);
#endif
}
}  // namespace

int kestr_ApplyDebugEnvFile(const char* path) {
  FILE* f = fopen(path, "r");
  if (!f) return 0;
  int set = 0;
  char line[512];
  for (;;) {
    // One line of at most 511 bytes with its line feed. A longer line is skipped whole: its cut-off
    // rest is not read as a line of its own, and its first part is not taken as a (cut) value. A NUL
    // byte ends the text of its line only.
    size_t n = 0;
    int ch = 0;
    bool overlong = false;
    while ((ch = fgetc(f)) != EOF) {
      if (n < sizeof line - 1) line[n++] = static_cast<char>(ch);
      else overlong = true;
      if (ch == '\n') break;
    }
    if (n == 0 && ch == EOF) break;
    line[n] = 0;
    if (overlong) continue;
    size_t cut = strcspn(line, "\r\n#");
    line[cut] = 0;
    if (line[0] == ' ') continue;
    char* eq = strchr(line, '=');
    if (!eq || eq == line) continue;
    *eq = 0;
    const char* name = line;
    const char* value = eq + 1;
    if (kx::sys::has_env(name)) continue;
    if (!kx::sys::set_env(name, value)) continue;
    fprintf(stderr, "[DEBUG] %s=%s (debug.env)\n", name, value);
    set++;
  }
  fclose(f);
  return set;
}

int kestr_ApplyDebugEnv(const std::string& exe_path) {
  size_t sep = exe_path.find_last_of("/\\");
  std::string folder = sep == std::string::npos ? std::string() : exe_path.substr(0, sep + 1);
  std::string path = folder + "debug.env";
  // A path that does not fit is skipped whole; a cut path could name some other file.
  if (path.size() + 1 > kMaxPath) return 0;
  return kestr_ApplyDebugEnvFile(path.c_str());
}

XbeEdition xbe_check_edition(const uint8_t* image, size_t size, uint32_t expected_title_id) {
  XbeEdition e;
  e.title_compared = expected_title_id != 0;
  if (size < 384 || memcmp(image, "XBEH", 4) != 0) return e;
  uint32_t base = xbe_read32(image, size, 0x104);
  uint32_t stored = xbe_read32(image, size, 0x128);
  e.entry_matched = stored == (kEntry ^ xbox_layout::kEntryRetail) || stored == (kEntry ^ xbox_layout::kEntryDebug);
  e.entry = e.entry_matched ? kEntry : (stored ^ xbox_layout::kEntryRetail);
  uint32_t cert = xbe_read32(image, size, 0x118);
  uint64_t cert_off = uint64_t(cert) - base;
  if (cert >= base && cert_off + 12 <= size) e.title_id = xbe_read32(image, size, cert_off + 8);
  e.sections = xbe_read32(image, size, 0x11C);
  uint32_t sh = xbe_read32(image, size, 0x120);
  uint64_t sh_off = uint64_t(sh) - base;
  if (sh >= base && sh_off + 12 <= size) {
    e.code_va = xbe_read32(image, size, sh_off + 4);
    e.code_size = xbe_read32(image, size, sh_off + 8);
  }
  e.accepted = e.entry_matched && (!e.title_compared || e.title_id == expected_title_id) && e.sections == 13 && e.code_va == 0x00011000 &&
               e.code_size == 2440292;
  return e;
}

int kestr_WinMain(void*, void*, char*, int) {
  // Output unbuffered: the launcher's run log gets every line as it is written.
  setvbuf(stdout, nullptr, _IONBF, 0);
  setvbuf(stderr, nullptr, _IONBF, 0);
  // Switches from debug.env beside the program, then the settings (which may export more), then
  // the window's title.
  kestr_ApplyDebugEnv(kx::sys::exe_path());
  xbox_HalSetWindowHooks(xbox_FramebufferWindowSet, xbox_FramebufferWindowStart);
  kestr_SettingsInit();
  xbox_FramebufferWindowSetGameName("Tamblin Quorrel and the Warden of Drummoor");
  // Banner and version.
  puts("=== Tamblin Quorrel and the Warden of Drummoor - Static Recompilation ===");
  printf("[VERSION] kestr (%s build, built %s), commit %s\n", "release v0.1.0", "2026-11-10", "kestr-v0.1.0");
  puts("Loading XBE...");
  // Symbols for crash reports, and the crash handler first in the exception chain.
  init_symbols();
  kx::fault::install();
  kx::fault::add(veh_handler, true);
  // game\default.xbe, read whole.
  const uint32_t expected = g_kestr_expected_title_id;
  const char* kFailLoad = "Failed to load default.xbe.\nPlace the game files in the 'game' subdirectory.";
  std::vector<uint8_t> image;
  bool opened = false;
  if (!read_file("game/default.xbe", image, opened)) {
    if (!opened) fprintf(stderr, "Cannot open XBE: %s\n", "game\\default.xbe");
    kx::sys::message_box(kFailLoad, "Recomp");
    return 1;
  }
  printf("XBE loaded: %zu bytes\n", image.size());
  // Only the edition the translated code was made from runs.
  XbeEdition e = xbe_check_edition(image.data(), image.size(), expected);
  printf("[BOOT] edition check compares %s\n",
         e.title_compared ? "title ID, entry point, section count and code range"
                          : "entry point, section count and code range (no title ID configured; title ID not compared)");
  if (!e.accepted) {
    printf("XBE edition mismatch: title ID %08X entry %08X, %u sections, code %08X %u bytes, %zu bytes in all; expected "
           "title ID %08X entry %08X, %u sections, code %08X %u bytes (3190784 bytes)\n",
           e.title_id, e.entry, e.sections, e.code_va, e.code_size, image.size(), expected, kEntry, 13u, 0x00011000u,
           2440292u);
    char text[640];
    snprintf(text, sizeof text,
             "This recompile is made from the NTSC-US (USA) release of Tamblin Quorrel and the Warden of Drummoor.\n\n"
             "The default.xbe in the 'game' folder is a different edition (title ID %08X, %zu bytes, %u sections),\n"
             "whose code does not match, so it cannot run.\n\n"
             "Please use the NTSC-US (USA) release (default.xbe: title ID %08X, 3190784 bytes).",
             e.title_id, image.size(), e.sections, expected);
    kx::sys::message_box(text, "Unsupported game version");
    return 1;
  }
  // The console address space with the image's sections in it.
  puts("Initializing Xbox memory layout...");
  if (!xbox_MemoryLayoutInit(image.data(), image.size())) {
    kx::sys::message_box(
        "Failed to initialize Xbox memory layout.\nThe required virtual address range may be unavailable.", "Recomp");
    return 1;
  }
  // The layout has set g_xbox_mem_offset (fixed for the run); report it.
  printf("Xbox memory mapped. Offset: 0x%llX\n", static_cast<unsigned long long>(xbox_GetMemoryOffset()));
  // Emulated audio processor (only on request).
  if (kx::sys::has_env("RECOMP_AC97_READY")) {
    g_apu_state = mcpx_apu_init_standalone(xbox_GetMemoryBase());
    printf("[BOOT] emulated APU %s\n", g_apu_state ? "up" : "FAILED to initialise");
  }
  // Kernel replacement, console paths, and the kernel bridge (data page, the image's thunk table).
  puts("Initializing Xbox kernel replacement...");
  xbox_kernel_init();
  if (!xbox_path_init("game", nullptr)) {
    kx::sys::message_box("The game folder's path is too long (more than 260 characters).\nMove the game to a folder "
                         "with a shorter path.",
                         "Recomp");
    return 1;
  }
  puts("Initializing kernel bridge...");
  xbox_kernel_bridge_init();
  // USB devices, profiler, diagnostics, and the push-buffer fence mirror of the graphics device.
  xbox_OhciInit();
  recomp_profiler_start();
  kestr_DiagInit();
  xbox_Nv2aMirrorFence(0x00275FE8, 0x2C, 0x30);
  // The main thread's guest stack.
  regs().esp = xbox_layout::kInitialEsp;
  printf("\n=== Initialization complete ===\n");
  printf("Entry point: 0x%08X\n", kEntry);
  printf("ESP: 0x%08X\n", regs().esp);
  // Flat dispatch table for indirect calls, and the watchdog.
  if (!recomp_dispatch_init())
    fprintf(stderr, "[BOOT] flat dispatch unavailable; indirect calls will use the binary search\n");
  xbox_WatchdogStart();
  // The game.
  puts("\nStarting game...");
  fflush(stdout);
  // The hardware watch belongs to this (main) thread.
  xbox_WatchStartup();
  // The timed instruction-pointer sampler, on request.
  if (const char* prof = getenv("RECOMP_PROFILE"); prof && prof[0]) {
    static char s_prof_arg[64];
    snprintf(s_prof_arg, sizeof s_prof_arg, "%s", prof);
    printf("[PROFILE] game thread %lu; sampling as %s (delay s, length s)\n", kx::sys::thread_id(), s_prof_arg);
    std::thread([] { prof_thread(s_prof_arg); }).detach();
  }
  sub_000111DB();
  // The entry point returned: the kernel goes before the address space it works in.
  puts("\nGame returned. Cleaning up...");
  xbox_kernel_shutdown();
  xbox_MemoryLayoutShutdown();
  return 0;
}
