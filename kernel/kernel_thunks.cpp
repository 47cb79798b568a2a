#include "kernel/kernel_thunks.h"

#include <algorithm>
#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#ifdef _WIN32
#include <windows.h>
#endif

#include "host/sys.h"
#include "kernel/kernel_bridge.h"
#include "kernel/kernel_cpu.h"
#include "kernel/kernel_irql.h"
#include "kernel/kernel_log.h"
#include "kernel/kernel_settings.h"
#include "kernel/kernel_time.h"
#include "runtime/guest_heap.h"
#include "runtime/guest_regs.h"
#include "runtime/hle_diag.h"
#include "runtime/nv2a_ack.h"
#include "runtime/recomp_dispatch.h"
#include "runtime/xbox_memory_layout.h"


namespace {
constexpr uint32_t kSlots = 378;
constexpr uint32_t kSyntheticBase = 0xFE000000u;
constexpr uint32_t kSyntheticSpan = 0x5E7;  // last byte of slot 377's word
constexpr uint32_t kDataPage = 0x740000;

uint32_t g_thunk_table_base = 0x0036B7C0;
uint32_t g_thunk_table_count = kSlots;
bool g_thunk_table_known = false;  // set once the image's table address was given
const uint16_t* g_ordinal_remap = nullptr;
uint32_t g_ordinal_remap_len = 0;

uint32_t g_slot_ordinals[kSlots];
recomp_fn g_slot_bridges[kSlots];
uint32_t g_slot_arg_bytes[kSlots];
uint8_t g_slot_arg_unknown[kSlots];
std::atomic<uint8_t> s_slot_warned[kSlots];

uint32_t g_launch_data_va = 0;

// Direct implementations (not called by the guest).
void* xbox_kernel_thunk_table[kSlots];

// Dispatch bookkeeping.
int64_t s_log_budget = -1;
int s_watch_read = 0;
uint32_t s_watch_last = 0xDEADBEEF;
int s_loader_trace = -1;
double s_slowcall_ms = -1;
std::atomic<unsigned long> s_slowcall_main{0};
std::atomic<int> s_slowcall_lines{0};
std::atomic<int> s_loader_lines{0};
std::atomic<int> s_rstack_lines{0};
uint64_t s_summary_tick = 0;
bool s_summary_started = false;

double s_frame_file_ms = 0, s_frame_other_ms = 0, s_frame_worst_ms = 0;
uint32_t s_frame_file_calls = 0;
char s_frame_worst[96];
double s_frame_by_ordinal[400];
uint8_t s_class_cache[512];

// The numbers of the built-in ordinal list used when the image gives no table.
const uint32_t g_thunk_ordinals[] = {
    1,   2,   3,   4,   8,   15,  16,  17,  23,  24,  40,  41,  42,  44,  46,  47,  49,  62,  65,  67,  69,
    71,  74,  81,  83,  84,  85,  86,  87,  95,  97,  98,  99,  100, 107, 109, 113, 119, 124, 126, 127, 128,
    129, 137, 139, 142, 143, 145, 149, 150, 151, 153, 156, 158, 159, 160, 161, 164, 165, 166, 168, 169, 170,
    171, 173, 175, 176, 178, 179, 180, 181, 182, 184, 187, 189, 190, 193, 195, 196, 197, 198, 199, 200, 202,
    203, 207, 210, 211, 215, 217, 218, 219, 222, 225, 226, 228, 233, 234, 236, 238, 246, 247, 250, 252, 253,
    255, 256, 258, 259, 260, 269, 277, 279, 289, 291, 294, 301, 302, 304, 305, 308, 312, 322, 323, 324, 325,
    326, 327, 328, 335, 336, 337, 338, 339, 340, 344, 345, 346, 347, 349, 353, 354, 355, 356, 357, 358, 359,
    0};

// Reads a number written in decimal, hexadecimal (0x) or octal (leading 0).
long long parse_c_number(const char* s) { return strtoll(s, nullptr, 0); }

struct DataExport {
  uint32_t ordinal;
  uint32_t va;
};
const DataExport kDataExports[] = {
    {322, 0x740000}, {324, 0x740010}, {156, 0x740020}, {164, 0x740030}, {259, 0x740040}, {16, 0x740050},
    {326, 0x740060}, {64, 0x740070},  {70, 0x740080},  {22, 0x740090},  {30, 0x7400A0},  {31, 0x7400B0},
    {71, 0x7400C0},  {157, 0x7400D0}, {356, 0x7400E0}, {323, 0x740100}, {325, 0x740110}, {353, 0x740120},
    {354, 0x740130}, {355, 0x740300}, {41, 0x740420},  {42, 0x740460},  {40, 0x7404A0},  {357, 0x740500},
};

uint32_t data_export_va(uint32_t ordinal) {
  for (const DataExport& d : kDataExports)
    if (d.ordinal == ordinal) return d.va;
  return 0;
}

// Host copies of the data exports for the direct-implementation table.
uint8_t s_host_data_page[0x600];

// Makes console memory writable and returns the previous protection (Windows; guest memory is
// always writable on other hosts).
uint32_t make_writable(uint32_t va, uint32_t size) {
#ifdef _WIN32
  DWORD old = 0;
  VirtualProtect(reinterpret_cast<void*>(g_xbox_mem_offset + va), size, PAGE_READWRITE, &old);
  return uint32_t(old);
#else
  (void)va;
  (void)size;
  return 0;
#endif
}

void restore_protection(uint32_t va, uint32_t size, uint32_t previous) {
#ifdef _WIN32
  DWORD old = 0;
  if (previous) VirtualProtect(reinterpret_cast<void*>(g_xbox_mem_offset + va), size, previous, &old);
#else
  (void)va;
  (void)size;
  (void)previous;
#endif
}

void write_ansi_string(uint32_t header, uint32_t text_va, const char* text) {
  uint16_t len = uint16_t(strlen(text));
  gx::st<uint16_t>(header, len);
  gx::st<uint16_t>(header + 2, uint16_t(len + 1));
  gx::st<uint32_t>(header + 4, text_va);
  memcpy(gx::hp(text_va), text, len + 1u);
}

void write_data_page() {
  using gx::st;
  gx::fill(kDataPage, 0, 0x600);
  st<uint32_t>(0x740000, 0);
  st<uint8_t>(0x740004, 0xA1);
  st<uint8_t>(0x740005, 0xB1);
  st<uint16_t>(0x740010, 1);
  st<uint16_t>(0x740012, 0);
  st<uint16_t>(0x740014, 5849);
  st<uint16_t>(0x740016, 0);
  st<uint32_t>(0x740020, uint32_t(xbox_TickCountMs()));

  g_launch_data_va = 0;
  const char* cmd = getenv("RECOMP_CMDLINE");
  if (cmd && *cmd) {
    uint32_t page = xbox_HeapAlloc(7168, 4096);
    if (page) {
      gx::fill(page, 0, 7168);
      st<uint32_t>(page, 3);
      st<uint32_t>(page + 4, uint32_t(KESTR_TITLE_ID));
      size_t n = std::min<size_t>(strlen(cmd), 3071);
      memcpy(gx::hp(page + 1024), cmd, n);
      st<uint8_t>(page + 1024 + uint32_t(n), 0);
      g_launch_data_va = page;
    }
    printf("  Launch data: type 3 at 0x%08X, command line %s\n", g_launch_data_va, cmd);
  }
  st<uint32_t>(0x740030, g_launch_data_va);

  st<uint32_t>(0x740040, 0x740040);
  st<uint32_t>(0x740050, 0x740050);
  st<uint32_t>(0x740070, 0);
  st<uint32_t>(0x740080, 0);
  st<uint32_t>(0x740090, 0x740090);
  st<uint32_t>(0x7400A0, 0x7400A0);
  st<uint32_t>(0x7400B0, 0x7400B0);
  st<uint32_t>(0x7400C0, 0x7400C0);
  st<uint32_t>(0x7400D0, 10000);
  st<uint32_t>(0x7400E0, 0);
  // IDE channel block: 512 zero bytes with an empty list head at +0x28.
  st<uint32_t>(0x740528, 0x740528);
  st<uint32_t>(0x74052C, 0x740528);
  // Keys and public-key data stay zero.
  write_ansi_string(0x740060, 0x7404B0, "\\Device\\CdRom0\\default.xbe");
  write_ansi_string(0x740420, 0x740430, "CASTWRIGHT VIRTUAL HDD");
  write_ansi_string(0x740460, 0x740470, "CW0000000000");
  st<uint32_t>(0x7404A0, 3);
  printf("  Kernel data exports: initialized at Xbox VA 0x%08X\n", kDataPage);
}

void fill_slot(uint32_t slot, uint32_t ordinal) {
  g_slot_ordinals[slot] = ordinal;
  g_slot_bridges[slot] = bridge_for_ordinal(ordinal);
  uint32_t bytes = 0;
  bool unknown = true;
  if (ordinal >= 1 && ordinal <= kSlots) {
    uint8_t e = stdcall_args_for_ordinal(ordinal);
    bytes = e >= 128 ? 0 : e;
    unknown = e == 255;
  }
  g_slot_arg_bytes[slot] = bytes;
  g_slot_arg_unknown[slot] = unknown ? 1 : 0;
}

// 1 = file call, 2 = other call.
int classify(uint32_t ordinal) {
  if (ordinal < 512 && s_class_cache[ordinal]) return s_class_cache[ordinal];
  const char* name = kernel_ordinal_name(ordinal);
  int c = 2;
  if (name && ((strncmp(name, "Nt", 2) == 0 && strstr(name, "File")) || strcmp(name, "NtClose") == 0)) c = 1;
  if (ordinal < 512) s_class_cache[ordinal] = uint8_t(c);
  return c;
}

bool file_name_of(uint32_t handle, char* out, size_t size) {
  return g_kernel_file_name_of && g_kernel_file_name_of(handle, out, size);
}

void print_summary(uint32_t ordinal, int32_t slot) {
  fprintf(stderr, "  [KERNEL] summary: %lld total calls, latest ordinal %u (slot %d) esp=0x%08X\n",
          (long long)g_kernel_call_count, ordinal, slot, g_esp);
  bool used[kSlots] = {};
  for (int line = 0; line < 6; line++) {
    int best = -1;
    for (uint32_t o = 0; o < kSlots; o++) {
      if (used[o] || g_ordinal_calls[o] == 0) continue;
      if (best < 0 || g_ordinal_calls[o] > g_ordinal_calls[best]) best = int(o);
    }
    if (best < 0) break;
    used[best] = true;
    fprintf(stderr, "  [KERNEL]   ordinal %3d x%llu\n", best, (unsigned long long)g_ordinal_calls[best]);
  }
  fflush(stderr);
}
}  // namespace

thread_local bool g_xbox_guest_main = false;
thread_local bool g_xbox_reader = false;
uint32_t g_loader_wait_token = 0;
uint32_t g_kernel_watch_va = 0;
uint64_t g_ordinal_calls[378];
uint64_t g_kernel_call_count = 0;
bool (*g_kernel_file_name_of)(uint32_t handle, char* out, size_t size) = nullptr;

namespace {
// From program start: dispatch knows the kernel's call targets, the memory layout reports the
// image's thunk table here, the acknowledge pass keeps the kernel's millisecond clock, and the
// diagnostics report show the kernel's vertical-blank rate.
[[maybe_unused]] const bool s_registered = [] {
  recomp_set_kernel_lookup(recomp_lookup_kernel);
  xbox_MemoryLayoutSetThunkObserver(xbox_kernel_set_thunk_address);
  xbox_Nv2aSetClock(xbox_TickCountMs);
  kestr_DiagSetVblankSource(xbox_VblankHz);
  return true;
}();
}  // namespace

void xbox_kernel_set_thunk_address(uint32_t base, uint32_t count) {
  if (base == 0) return;
  g_thunk_table_base = base;
  g_thunk_table_known = true;
  if (count > kSlots) {
    printf("  Kernel thunk bridge: XBE declares %u thunk slots, clamping to %d\n", count, int(kSlots));
    count = kSlots;
  }
  if (count) g_thunk_table_count = count;
}

void xbox_kernel_get_thunk_address(uint32_t* base, uint32_t* count) {
  if (base) *base = g_thunk_table_base;
  if (count) *count = g_thunk_table_count;
}

void xbox_kernel_set_ordinal_remap(const uint16_t* table, uint32_t length) {
  g_ordinal_remap = table;
  g_ordinal_remap_len = table ? length : 0;
}

uint32_t kernel_slot_ordinal(uint32_t slot) { return slot < kSlots ? g_slot_ordinals[slot] : 0; }
uint32_t kernel_slot_arg_bytes(uint32_t slot) { return slot < kSlots ? g_slot_arg_bytes[slot] : 0; }
bool kernel_slot_arg_unknown(uint32_t slot) { return slot < kSlots && g_slot_arg_unknown[slot]; }
recomp_fn kernel_slot_bridge(uint32_t slot) { return slot < kSlots ? g_slot_bridges[slot] : nullptr; }
uint32_t xbox_launch_data_va() { return g_launch_data_va; }

recomp_fn recomp_lookup_kernel(uint32_t va) {
  uint32_t d = va - kSyntheticBase;
  if (va < kSyntheticBase || d > kSyntheticSpan) return nullptr;
  g_kernel_dispatch_slot = int32_t(d / 4);
  return kernel_thunk_dispatch;
}

unsigned kernel_log_budget() {
  if (s_log_budget < 0) {
    const char* v = getenv("RECOMP_KERNEL_LOG_BUDGET");
    long long n = v ? parse_c_number(v) : 200;
    s_log_budget = n < 0 ? 0 : n;
  }
  return unsigned(s_log_budget);
}

void kernel_thunk_dispatch() {
  GuestRegisterFile& r = regs();
  guest_cpu_release_for_call();
  r.dispatch_depth++;
  int32_t slot = r.kernel_dispatch_slot;
  if (!g_xbox_guest_main) guest_cpu_kernel_yield();

  if (slot < 0 || slot >= int32_t(kSlots)) {
    fprintf(stderr, "  [KERNEL] bad slot %d\n", slot);
    r.esp += 4;
    r.eax = 0;
  } else {
    uint64_t count = ++g_kernel_call_count;
    uint32_t ordinal = g_slot_ordinals[slot];
    recomp_fn bridge = g_slot_bridges[slot];
    if (ordinal < kSlots) g_ordinal_calls[ordinal]++;
    bool traced = kernel_log_budget() >= count;
    if (traced) {
      fprintf(stderr, "  [KERNEL] #%lld: ordinal %u (slot %d) esp=0x%08X ret=0x%08X\n", (long long)count, ordinal,
              slot, r.esp, r.esp ? gx::ld<uint32_t>(r.esp) : 0u);
      fflush(stderr);
    }
    // Summary about every two seconds of calls.
    uint64_t tick = xbox_TickCountMs();
    if (!s_summary_started) {
      s_summary_started = true;
      s_summary_tick = tick;
    } else if (tick - s_summary_tick > 1999 && count > 200) {
      print_summary(ordinal, slot);
      s_summary_tick = tick;
    }
    // Pop the return address.
    r.kernel_caller = r.esp ? gx::ld<uint32_t>(r.esp) : 0;
    r.esp += 4;

    // Watch.
    if (!s_watch_read) {
      s_watch_read = 1;
      const char* w = getenv("RECOMP_KERNEL_WATCH");
      g_kernel_watch_va = w ? uint32_t(parse_c_number(w)) : 0;
    }
    uint32_t watch_before = 0;
    if (g_kernel_watch_va) {
      watch_before = gx::ld<uint32_t>(g_kernel_watch_va);
      if (getenv("RECOMP_KERNEL_WATCH_ALL") && watch_before != s_watch_last) {
        fprintf(stderr, "  [KWATCH] 0x%08X = %08X before ordinal %u (call #%lld)\n", g_kernel_watch_va, watch_before,
                ordinal, (long long)count);
        s_watch_last = watch_before;
      }
    }
    // Loader trace.
    if (s_loader_trace < 0) s_loader_trace = getenv("RECOMP_LOADER_TRACE") ? 1 : 0;
    uint64_t loader_start = 0;
    bool loader_timed = s_loader_trace && g_xbox_reader;
    if (loader_timed) loader_start = xbox_KeQueryPerformanceCounter();
    // Slow-call threshold.
    if (s_slowcall_ms < 0) {
      const char* v = getenv("RECOMP_SLOWCALL_MS");
      s_slowcall_ms = (v && *v) ? atof(v) : 20.0;
    }
    static thread_local unsigned long t_host_tid = 0;
    if (!t_host_tid) t_host_tid = kx::sys::thread_id();
    const unsigned long me = t_host_tid;
    if (s_slowcall_main.load(std::memory_order_relaxed) == 0) {
      unsigned long expected = 0;
      s_slowcall_main.compare_exchange_strong(expected, me);
    }
    uint32_t a[4] = {0, 0, 0, 0};
    uint64_t slow_start = 0;
    if (s_slowcall_ms > 0) {
      for (int i = 0; i < 4; i++) a[i] = gx::ld<uint32_t>(r.esp + 4 * i);
      slow_start = xbox_KeQueryPerformanceCounter();
    }

    if (bridge) {
      bridge();
    } else {
      if (!s_slot_warned[slot].exchange(1)) {
        fprintf(stderr, "  [KERNEL] WARNING: no bridge for ordinal %u (slot %d), returning 0\n", ordinal, slot);
        if (g_slot_arg_unknown[slot])
          fprintf(stderr,
                  "  [KERNEL]   ordinal %u has no entry in stdcall_args_for_ordinal(). If it takes arguments, this "
                  "call is corrupting the caller's stack -- add its argument size there before anything else.\n",
                  ordinal);
        fflush(stderr);
      }
      r.eax = 0;
    }

    if (bridge && loader_timed) {
      double ms = double(xbox_KeQueryPerformanceCounter() - loader_start) * 1000.0 /
                  double(xbox_KeQueryPerformanceFrequency());
      if (ordinal == 234) g_loader_wait_token = gx::ld<uint32_t>(r.esp);
      if (ms >= 1.0 && ordinal != 99 && s_loader_lines.fetch_add(1) < 4000)
        fprintf(stderr, "  [LOADER] tid=%lu ordinal %u ret=0x%08X arg0=%08X arg1=%08X %.1f ms t=%llu\n", me, ordinal,
                r.kernel_caller, gx::ld<uint32_t>(r.esp), gx::ld<uint32_t>(r.esp + 4), ms,
                (unsigned long long)xbox_TickCountMs());
    }

    if (s_slowcall_ms > 0) {
      double t = double(xbox_KeQueryPerformanceCounter() - slow_start) * 1000.0 /
                 double(xbox_KeQueryPerformanceFrequency());
      bool main_thread = s_slowcall_main.load() == me;
      int cls = classify(ordinal);
      const char* name = kernel_ordinal_name(ordinal);
      bool open_call = name && (strcmp(name, "NtCreateFile") == 0 || strcmp(name, "NtOpenFile") == 0);
      if (main_thread) {
        if (cls == 1) {
          s_frame_file_calls++;
          s_frame_file_ms += t;
          if (t > s_frame_worst_ms) {
            s_frame_worst_ms = t;
            char fname[72];
            if (!open_call && file_name_of(a[0], fname, sizeof fname))
              snprintf(s_frame_worst, sizeof s_frame_worst, "%s %s", name, fname);
            else
              snprintf(s_frame_worst, sizeof s_frame_worst, "%s", name ? name : "");
          }
        } else {
          s_frame_other_ms += t;
          if (ordinal < 400) s_frame_by_ordinal[ordinal] += t;
        }
      }
      if (t >= s_slowcall_ms && (cls == 1 || main_thread) && s_slowcall_lines.fetch_add(1) < 3000) {
        char nbuf[32];
        if (!name) {
          snprintf(nbuf, sizeof nbuf, "ordinal%u", ordinal);
        }
        char suffix[96] = "";
        if (cls == 1) {
          uint32_t handle = a[0];
          if (open_call) handle = a[0] ? gx::ld<uint32_t>(a[0]) : 0;
          char fname[72];
          if (file_name_of(handle, fname, sizeof fname)) snprintf(suffix, sizeof suffix, " file \"%s\"", fname);
        }
        fprintf(stderr, "[SLOWCALL] %.1f ms %s (%u) thread %lu%s from 0x%08X args %08X %08X %08X %08X%s\n", t,
                name ? name : nbuf, ordinal, me, main_thread ? " main" : "", r.kernel_caller, a[0], a[1], a[2], a[3],
                suffix);
        fflush(stderr);
      }
    }

    r.esp += g_slot_arg_bytes[slot];

    if (g_kernel_watch_va) {
      uint32_t after = gx::ld<uint32_t>(g_kernel_watch_va);
      if (after != watch_before)
        fprintf(stderr, "  [KWATCH] ordinal %u changed Xbox VA 0x%08X: %08X -> %08X\n", ordinal, g_kernel_watch_va,
                watch_before, after);
    }
    if (kernel_log_budget() >= g_kernel_call_count) {
      fprintf(stderr, "  [KERNEL] \xE2\x86\x92 returned 0x%08X\n", r.eax);
      fflush(stderr);
    }
  }

  r.dispatch_depth--;
  if (r.dispatch_depth == 0) guest_cpu_retake_after_call();
}

recomp_fn kernel_find_guest_fn(uint32_t va) {
  recomp_fn f = g_recomp_lookup_hook ? g_recomp_lookup_hook(va) : nullptr;
  if (!f) f = recomp_lookup(va);
  if (!f) f = recomp_lookup_manual(va);
  if (!f) f = recomp_lookup_kernel(va);
  return f;
}

uint32_t bridge_call_guest(uint32_t target, uint32_t argc, const uint32_t* args) {
  recomp_fn f = kernel_find_guest_fn(target);
  if (!f) {
    fprintf(stderr, "  [KERNEL] driver routine 0x%08X not in dispatch\n", target);
    return kst::kUnsuccessful;
  }
  GuestRegisterFile& r = regs();
  uint32_t esp = r.esp;
  for (uint32_t i = argc; i-- > 0;) {
    r.esp -= 4;
    gx::st<uint32_t>(r.esp, args[i]);
  }
  r.esp -= 4;
  gx::st<uint32_t>(r.esp, 0);
  f();
  r.esp = esp;
  return r.eax;
}

void loader_read_stack() {
  if (s_loader_trace < 0) s_loader_trace = getenv("RECOMP_LOADER_TRACE") ? 1 : 0;
  if (!s_loader_trace || g_xbox_guest_main) return;
  if (s_rstack_lines.fetch_add(1) >= 4000) return;
  char line[300];
  uint32_t esp = g_esp;
  int n = snprintf(line, sizeof line, "  [RSTACK] tid=%lu h=%08X:", kx::sys::thread_id(), gx::ld<uint32_t>(esp));
  int found = 0;
  for (int i = 0; i < 160 && found < 12 && n <= 243; i++) {
    uint32_t w = gx::ld<uint32_t>(esp + 4 * uint32_t(i));
    if (w >= 0x00011000 && w <= 0x0026FFFF) {
      n += snprintf(line + n, sizeof line - size_t(n), " %08X", w);
      found++;
    }
  }
  fprintf(stderr, "%s\n", line);
}

void xbox_kernel_frame_stats(double* file_ms, double* other_ms, uint32_t* file_calls, double* worst_ms,
                             char* worst_text, size_t worst_size, double* top_ms, char* top_name, size_t top_size) {
  int best = 0;
  for (int o = 1; o < 400; o++)
    if (s_frame_by_ordinal[o] > s_frame_by_ordinal[best]) best = o;
  double top = s_frame_by_ordinal[best];
  if (top_ms) *top_ms = top;
  if (top_name && top_size) {
    if (!(top > 0)) {
      snprintf(top_name, top_size, "-");
    } else if (const char* nm = kernel_ordinal_name(uint32_t(best))) {
      snprintf(top_name, top_size, "%s", nm);
    } else {
      snprintf(top_name, top_size, "ordinal%u", unsigned(best));
    }
  }
  memset(s_frame_by_ordinal, 0, sizeof s_frame_by_ordinal);
  if (file_ms) *file_ms = s_frame_file_ms;
  if (other_ms) *other_ms = s_frame_other_ms;
  if (file_calls) *file_calls = s_frame_file_calls;
  if (worst_ms) *worst_ms = s_frame_worst_ms;
  if (worst_text && worst_size) snprintf(worst_text, worst_size, "%s", s_frame_worst);
  s_frame_file_ms = s_frame_other_ms = s_frame_worst_ms = 0;
  s_frame_file_calls = 0;
  s_frame_worst[0] = 0;
}

void* xbox_resolve_ordinal(uint32_t ordinal) {
  if (uint32_t va = data_export_va(ordinal)) return s_host_data_page + (va - kDataPage);
  if (recomp_fn b = bridge_for_ordinal(ordinal)) return reinterpret_cast<void*>(b);
  xbox_log(kLogError, "THUNK", "Unresolved kernel ordinal %u", ordinal);
  return nullptr;
}

void xbox_unresolved_thunk() {
  xbox_log(kLogError, "THUNK", "Call to unresolved kernel thunk! Return address is on the stack.");
}

void xbox_kernel_init() {
  xbox_log_open();
  xbox_log(kLogInfo, "THUNK", "=== Xbox Kernel Replacement Layer initializing ===");
  xbox_log(kLogInfo, "THUNK", "Kernel version: %u.%u.%u.%u (emulated)", 1u, 0u, 5849u, 1u);
  // Host copies of the version and hardware data.
  uint16_t ver[4] = {1, 0, 5849, 1};
  memcpy(s_host_data_page + 0x10, ver, sizeof ver);
  s_host_data_page[4] = 0xA1;
  s_host_data_page[5] = 0xB1;

  uint32_t ordinals[kSlots] = {};
  uint32_t n = 0;
  bool have_table = g_thunk_table_known && g_xbox_mem_offset != 0 &&
                    xbox_ram_range_ok(g_thunk_table_base, 4 * g_thunk_table_count);
  if (have_table) {
    for (uint32_t i = 0; i < g_thunk_table_count && i < kSlots; i++) {
      uint32_t w = gx::ld<uint32_t>(g_thunk_table_base + 4 * i);
      if (w == 0) break;
      ordinals[n++] = w & 0x7FFFFFFFu;
    }
  } else {
    for (uint32_t i = 0; g_thunk_ordinals[i] && n < kSlots; i++) ordinals[n++] = g_thunk_ordinals[i];
  }
  uint32_t resolved = 0, unresolved = 0;
  for (uint32_t s = 0; s < kSlots; s++) {
    void* impl = s < n ? xbox_resolve_ordinal(ordinals[s]) : nullptr;
    if (s < n) {
      if (impl)
        resolved++;
      else
        unresolved++;
    }
    xbox_kernel_thunk_table[s] = impl ? impl : reinterpret_cast<void*>(&xbox_unresolved_thunk);
  }
  xbox_log(kLogInfo, "THUNK", "Thunk table: %u/%u resolved, %u unresolved", resolved, kSlots, unresolved);
  if (unresolved) xbox_log(kLogWarn, "THUNK", "WARNING: %u kernel imports are unresolved - game may crash!", unresolved);
  xbox_log(kLogInfo, "THUNK", "=== Xbox Kernel Replacement Layer ready ===");
}

void xbox_kernel_bridge_init() {
  xbox_state_load();
  guest_cpu_join();
  g_xbox_guest_main = true;

  // Slots the image does not import answer as unknown ordinals (no bridge, argument size unknown).
  memset(g_slot_arg_unknown, 1, sizeof g_slot_arg_unknown);
  uint32_t base = g_thunk_table_base, count = g_thunk_table_count;
  printf("  Kernel thunk bridge: resolving %d entries at 0x%08X\n", int(count), base);
  uint32_t table_protection = make_writable(base, 4 * count);
  write_data_page();

  uint32_t processed = 0, bridged = 0, stubs = 0;
  for (uint32_t i = 0; i < count && i < kSlots; i++) {
    uint32_t va = base + 4 * i;
    uint32_t w = gx::ld<uint32_t>(va);
    if (!(w & 0x80000000u)) continue;
    uint32_t ordinal = w & 0x7FFFFFFFu;
    if (g_ordinal_remap && ordinal < g_ordinal_remap_len && g_ordinal_remap[ordinal]) ordinal = g_ordinal_remap[ordinal];
    processed++;
    g_slot_ordinals[i] = ordinal;
    if (uint32_t dva = data_export_va(ordinal)) {
      gx::st<uint32_t>(va, dva);
      bridged++;
      continue;
    }
    fill_slot(i, ordinal);
    uint32_t synthetic = kSyntheticBase + 4 * i;
    gx::st<uint32_t>(va, synthetic);
    if (g_slot_bridges[i]) {
      bridged++;
    } else {
      stubs++;
      printf("  [KERNEL] unbridged function thunk: ordinal %lu (slot %u, VA 0x%08X)\n", (unsigned long)ordinal, i,
             synthetic);
    }
  }
  // Extra thunks just before the table.
  uint32_t extra_protection = 0;
  if (base >= 64) {
    extra_protection = make_writable(base - 64, 64);
    for (uint32_t i = 1; i <= 16; i++) {
      uint32_t slot = count + i;
      if (slot > kSlots - 1) break;
      uint32_t va = base - 4 * i;
      uint32_t w = gx::ld<uint32_t>(va);
      uint32_t ordinal = w & 0x7FFFFFFFu;
      if (!(w & 0x80000000u) || ordinal < 1 || ordinal > 366) continue;
      fill_slot(slot, ordinal);
      gx::st<uint32_t>(va, kSyntheticBase + 4 * slot);
      processed++;
      if (g_slot_bridges[slot])
        bridged++;
      else
        stubs++;
      printf("  [KERNEL] extra thunk at 0x%08X: ordinal %u (slot %d)\n", va, ordinal, int(slot));
    }
  }
  restore_protection(base, 4 * count, table_protection);
  if (base >= 64) restore_protection(base - 64, 64, extra_protection);
  printf("  Kernel thunk bridge: %d/%d resolved (%d bridged, %d stub)\n", int(processed), int(count), int(bridged),
         int(stubs));
  printf("  Synthetic VA range: 0x%08X-0x%08X\n", kSyntheticBase, kSyntheticBase + 4 * processed - 4);
}

void xbox_kernel_shutdown() {
  xbox_log(kLogInfo, "THUNK", "=== Xbox Kernel Replacement Layer shutting down ===");
  xbox_log_close();
  for (void*& p : xbox_kernel_thunk_table) p = nullptr;
}

void xbox_kernel_reset_for_tests() {
  g_thunk_table_base = 0x0036B7C0;
  g_thunk_table_count = kSlots;
  g_thunk_table_known = false;
  g_ordinal_remap = nullptr;
  g_ordinal_remap_len = 0;
  memset(g_slot_ordinals, 0, sizeof g_slot_ordinals);
  memset(g_slot_bridges, 0, sizeof g_slot_bridges);
  memset(g_slot_arg_bytes, 0, sizeof g_slot_arg_bytes);
  memset(g_slot_arg_unknown, 0, sizeof g_slot_arg_unknown);
  for (auto& w : s_slot_warned) w.store(0);
  memset(g_ordinal_calls, 0, sizeof g_ordinal_calls);
  g_kernel_call_count = 0;
  s_log_budget = -1;
  s_watch_read = 0;
  s_watch_last = 0xDEADBEEF;
  g_kernel_watch_va = 0;
  s_loader_trace = -1;
  s_slowcall_ms = -1;
  s_slowcall_main.store(0);
  s_slowcall_lines.store(0);
  s_loader_lines.store(0);
  s_rstack_lines.store(0);
  s_summary_started = false;
  s_summary_tick = 0;
  s_frame_file_ms = s_frame_other_ms = s_frame_worst_ms = 0;
  s_frame_file_calls = 0;
  s_frame_worst[0] = 0;
  memset(s_frame_by_ordinal, 0, sizeof s_frame_by_ordinal);
  memset(s_class_cache, 0, sizeof s_class_cache);
  g_launch_data_va = 0;
  g_loader_wait_token = 0;
}
