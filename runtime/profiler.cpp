// The all-thread sampler, the timed instruction-pointer sampler and the stack dump.
//
// Windows suspends each thread and reads its context; Linux sends the thread a signal whose handler
// records the interrupted instruction address (and, for stack dumps, the return addresses) into one
// preallocated request slot, so nothing is allocated while a thread is stopped.
#include "runtime/profiler.h"

#include <algorithm>
#include <cerrno>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "guest/gx.h"
#include "host/thread.h"
#include "host/vm.h"
#include "runtime/xbox_memory_layout.h"

// The held guest critical sections (the lock family).
void xbox_DumpHeldLocks(FILE* f);

#ifdef _WIN32
#include <windows.h>
#include <tlhelp32.h>
#else
#include <dirent.h>
#include <execinfo.h>
#include <signal.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>
#endif

uint64_t recomp_counter_ms(uint64_t counter, uint64_t frequency) {
  if (!frequency) return 0;
  return uint64_t((unsigned __int128)counter * 1000 / frequency);
}

namespace {

uint64_t now_ms() { return recomp_counter_ms(kx::thread::counter(), kx::thread::counter_frequency()); }

unsigned long self_tid() {
#ifdef _WIN32
  return GetCurrentThreadId();
#else
  return static_cast<unsigned long>(syscall(SYS_gettid));
#endif
}

unsigned long tick_count() {
#ifdef _WIN32
  return GetTickCount();
#else
  return static_cast<unsigned long>(now_ms());
#endif
}

// Thread ids of this process except the calling thread.
int list_threads(std::vector<unsigned long>& out) {
  out.clear();
  unsigned long me = self_tid();
#ifdef _WIN32
  HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snap == INVALID_HANDLE_VALUE) return -1;
  THREADENTRY32 te;
  te.dwSize = sizeof te;
  DWORD pid = GetCurrentProcessId();
  for (BOOL ok = Thread32First(snap, &te); ok; ok = Thread32Next(snap, &te))
    if (te.th32OwnerProcessID == pid && te.th32ThreadID != me) out.push_back(te.th32ThreadID);
  CloseHandle(snap);
#else
  DIR* d = opendir("/proc/self/task");
  if (!d) return -1;
  while (dirent* e = readdir(d)) {
    if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
    unsigned long tid = strtoul(e->d_name, nullptr, 10);
    if (tid != me) out.push_back(tid);
  }
  closedir(d);
#endif
  return int(out.size());
}

// Writes `text` to `path` through a temporary name and a rename over the old file.
bool replace_file(const char* path, const std::string& text) {
  std::string tmp = std::string(path) + "." + std::to_string(static_cast<unsigned long>(
#ifdef _WIN32
                                                  GetCurrentProcessId()
#else
                                                  getpid()
#endif
                                                      )) +
                    ".tmp";
  FILE* f = fopen(tmp.c_str(), "wb");
  if (!f) return false;
  bool ok = fwrite(text.data(), 1, text.size(), f) == text.size();
  ok = (fclose(f) == 0) && ok;
  if (!ok) {
    remove(tmp.c_str());
    return false;
  }
#ifdef _WIN32
  return MoveFileExA(tmp.c_str(), path, MOVEFILE_REPLACE_EXISTING) != 0;
#else
  return rename(tmp.c_str(), path) == 0;
#endif
}

// ---- sampling one thread ----------------------------------------------------------------------------------

std::mutex s_sample_lock;

#ifndef _WIN32
constexpr int kMaxFrames = 64;
struct SampleRequest {
  std::atomic<int> state{0};  // 0 idle, 1 requested, 2 writing, 3 done
  int want_stack = 0;
  long target = 0;  // the thread asked; a late signal on another thread is ignored
  uint64_t ip = 0;
  int n = 0;
  void* frames[kMaxFrames];
};
SampleRequest s_req;

int sample_signal() { return SIGRTMIN + 7; }

void on_sample(int, siginfo_t*, void* ctx) {
  int saved = errno;
  if (syscall(SYS_gettid) != s_req.target) {
    errno = saved;
    return;
  }
  int expect = 1;
  if (!s_req.state.compare_exchange_strong(expect, 2)) {
    errno = saved;
    return;
  }
  auto* uc = static_cast<ucontext_t*>(ctx);
  s_req.ip = uint64_t(uc->uc_mcontext.gregs[REG_RIP]);
  s_req.n = s_req.want_stack ? backtrace(s_req.frames, kMaxFrames) : 0;
  errno = saved;
  s_req.state.store(3, std::memory_order_release);
}

void install_handler() {
  static std::once_flag once;
  std::call_once(once, [] {
    void* warm[4];
    backtrace(warm, 4);  // loads the unwinder outside any handler
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_sigaction = on_sample;
    sa.sa_flags = SA_SIGINFO | SA_RESTART | SA_ONSTACK;
    sigemptyset(&sa.sa_mask);
    sigaction(sample_signal(), &sa, nullptr);
  });
}

// Interrupts the thread and waits for its handler; false when it did not answer in time.
bool request(unsigned long tid, bool stack) {
  install_handler();
  s_req.want_stack = stack ? 1 : 0;
  s_req.n = 0;
  s_req.ip = 0;
  s_req.target = long(tid);
  s_req.state.store(1);
  if (syscall(SYS_tgkill, getpid(), pid_t(tid), sample_signal()) != 0) {
    s_req.state.store(0);
    return false;
  }
  uint64_t start = now_ms();
  while (s_req.state.load(std::memory_order_acquire) != 3) {
    if (now_ms() - start > 100) {
      int expect = 1;
      if (s_req.state.compare_exchange_strong(expect, 0)) return false;
    }
    sched_yield();
  }
  s_req.state.store(0);
  return true;
}
#endif

}  // namespace

uint64_t recomp_sample_ip(unsigned long tid) {
  std::lock_guard<std::mutex> lk(s_sample_lock);
#ifdef _WIN32
  HANDLE h = OpenThread(THREAD_SUSPEND_RESUME | THREAD_GET_CONTEXT | THREAD_QUERY_INFORMATION, FALSE, DWORD(tid));
  if (!h) return 0;
  uint64_t ip = 0;
  if (SuspendThread(h) != DWORD(-1)) {
    CONTEXT ctx;
    memset(&ctx, 0, sizeof ctx);
    ctx.ContextFlags = CONTEXT_CONTROL;
    if (GetThreadContext(h, &ctx)) ip = ctx.Rip;
    ResumeThread(h);
  }
  CloseHandle(h);
  return ip;
#else
  return request(tid, false) ? s_req.ip : 0;
#endif
}

int recomp_sample_stack(unsigned long tid, uint64_t* frames, int max) {
  std::lock_guard<std::mutex> lk(s_sample_lock);
  int n = 0;
#ifdef _WIN32
  using QueryFn = LONG(NTAPI*)(HANDLE, int, PVOID, ULONG, PULONG);
  static QueryFn query = reinterpret_cast<QueryFn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtQueryInformationThread")));
  struct BasicInfo {
    LONG exit_status;
    PVOID teb;
    HANDLE client[2];
    ULONG_PTR affinity;
    LONG priority, base_priority;
  } bi;
  HANDLE h = OpenThread(THREAD_SUSPEND_RESUME | THREAD_GET_CONTEXT | THREAD_QUERY_INFORMATION, FALSE, DWORD(tid));
  if (!h) return 0;
  uint64_t lo = 0, hi = ~0ull;
  if (query && query(h, 0, &bi, sizeof bi, nullptr) == 0 && bi.teb) {
    NT_TIB* tib = static_cast<NT_TIB*>(bi.teb);
    lo = uint64_t(tib->StackLimit);
    hi = uint64_t(tib->StackBase);
  }
  if (SuspendThread(h) != DWORD(-1)) {
    CONTEXT ctx;
    memset(&ctx, 0, sizeof ctx);
    ctx.ContextFlags = CONTEXT_FULL;
    if (GetThreadContext(h, &ctx)) {
      for (int i = 0; i < max && i < 48; i++) {
        if (!ctx.Rip) break;
        frames[n++] = ctx.Rip;
        DWORD64 base = 0;
        PRUNTIME_FUNCTION fn = RtlLookupFunctionEntry(ctx.Rip, &base, nullptr);
        if (!fn) {
          if (i != 0 || ctx.Rsp < lo || ctx.Rsp + 8 > hi) break;
          ctx.Rip = *reinterpret_cast<DWORD64*>(ctx.Rsp);  // a leaf: the return address is on top
          ctx.Rsp += 8;
        } else {
          PVOID handler_data = nullptr;
          DWORD64 establisher = 0;
          RtlVirtualUnwind(UNW_FLAG_NHANDLER, base, ctx.Rip, fn, &ctx, &handler_data, &establisher, nullptr);
        }
        if (ctx.Rsp < lo || ctx.Rsp >= hi) break;
      }
    }
    ResumeThread(h);
  }
  CloseHandle(h);
#else
  if (!request(tid, true)) return 0;
  // The handler's own frames come first: start at the interrupted instruction.
  int first = -1;
  for (int i = 0; i < s_req.n; i++)
    if (uint64_t(reinterpret_cast<uintptr_t>(s_req.frames[i])) == s_req.ip) {
      first = i;
      break;
    }
  if (first < 0) {
    if (max > 0) frames[n++] = s_req.ip;
  } else {
    for (int i = first; i < s_req.n && n < max && n < 48; i++) frames[n++] = uint64_t(reinterpret_cast<uintptr_t>(s_req.frames[i]));
  }
#endif
  return n;
}

// ---- stack dump -------------------------------------------------------------------------------------------------

namespace {

// A guest word, 0 when the address is 0 or not readable.
uint32_t guest_word(uint32_t va) {
  if (!va || !g_xbox_mem_offset) return 0;
  if (xbox_ram_range_ok(va, 4)) return gx::ld<uint32_t>(va);
  kx::vm::Region r;
  if (kx::vm::query(gx::hp(va), r) && r.state == kx::vm::State::Committed && (r.prot & kx::vm::kRead) &&
      uint64_t(reinterpret_cast<uintptr_t>(gx::hp(va))) + 4 <= r.base + r.size)
    return gx::ld<uint32_t>(va);
  return 0;
}
bool guest_readable(uint32_t va, uint32_t size) {
  if (!va || !g_xbox_mem_offset) return false;
  if (xbox_ram_range_ok(va, size)) return true;
  kx::vm::Region r;
  return kx::vm::query(gx::hp(va), r) && r.state == kx::vm::State::Committed && (r.prot & kx::vm::kRead) &&
         uint64_t(reinterpret_cast<uintptr_t>(gx::hp(va))) + size <= r.base + r.size;
}

void dump_queue(FILE* f, const char* name, uint32_t q) {
  uint32_t head = guest_word(q + 8);
  fprintf(f, "  %s count %u flags %X head %08X tail %08X:", name, guest_word(q), guest_word(q + 4), head,
          guest_word(q + 12));
  uint32_t node = head;
  for (int i = 0; i < 12 && node && guest_readable(node, 18); i++) {
    fprintf(f, " [id %08X op %u fl %X st %d pr %u]", guest_word(node + 4), guest_word(node + 8), guest_word(node + 12),
            int(gx::ld<int8_t>(node + 16)), unsigned(gx::ld<uint8_t>(node + 17)));
    node = guest_word(node);
  }
  fprintf(f, "\n");
}

void dump_io_workers(FILE* f) {
  uint32_t arr = guest_word(0x0054AD5C);
  if (!arr) return;
  for (uint32_t i = 0; i < 32; i++) {
    uint32_t ctx = arr + i * 184;
    uint32_t run = guest_word(ctx), ev = guest_word(ctx + 0x88);
    if (!run && !ev) continue;
    fprintf(f, "io ctx %u at %08X: run %u cur %08X event %08X threshold %d b0 %u\n", i, ctx, run,
            guest_word(ctx + 0x10), ev, int32_t(guest_word(ctx + 0xB4)), guest_word(ctx + 0xB0));
    dump_queue(f, "pending", ctx + 0x14);
    dump_queue(f, "done", ctx + 0x4C);
  }
}

}  // namespace

void kestr_StackDumpTo(const char* path) {
  FILE* f = fopen(path, "ab");
  if (!f) return;
  fprintf(f, "# dump at tick %lu\n", tick_count());
  std::vector<unsigned long> tids;
  list_threads(tids);
  uint64_t frames[48];
  for (unsigned long tid : tids) {
    int n = recomp_sample_stack(tid, frames, 48);
    fprintf(f, "thread %lu:", tid);
    for (int i = 0; i < n; i++) fprintf(f, " %llx", (unsigned long long)frames[i]);
    fprintf(f, "\n");
  }
  xbox_DumpHeldLocks(f);
  dump_io_workers(f);
  fclose(f);
}

// ---- the all-thread sampler --------------------------------------------------------------------------------------

namespace {

struct IpCount {
  uint64_t ip;
  uint32_t count;
};
IpCount s_all[65536];
uint32_t s_all_total = 0;
std::mutex s_all_lock;  // the table, between the sampler and an explicit write
std::atomic<bool> s_stop{false};
std::atomic<int> s_threads_running{0};

void count_ip(uint64_t ip) {
  uint32_t i = uint32_t((ip * 0x9E3779B97F4A7C15ull) >> 48);
  for (uint32_t n = 0; n < 65536; n++, i = (i + 1) & 0xFFFF) {
    if (s_all[i].count && s_all[i].ip == ip) {
      s_all[i].count++;
      break;
    }
    if (!s_all[i].count) {
      s_all[i] = {ip, 1};
      break;
    }
  }
  s_all_total++;
}

void write_profile_locked() {
  std::vector<IpCount> used;
  for (const IpCount& e : s_all)
    if (e.count) used.push_back(e);
  std::stable_sort(used.begin(), used.end(), [](const IpCount& a, const IpCount& b) { return a.count > b.count; });
  std::string text;
  char line[64];
  snprintf(line, sizeof line, "# %u samples\n", s_all_total);
  text += line;
  for (size_t i = 0; i < used.size() && i < 3000; i++) {
    snprintf(line, sizeof line, "%llx %u\n", (unsigned long long)used[i].ip, used[i].count);
    text += line;
  }
  replace_file("profile.txt", text);
}

void all_thread_sampler() {
  kx::thread::raise_timer_resolution();
  uint64_t last_write = now_ms();
  std::vector<unsigned long> tids;
  tids.reserve(256);
  while (!s_stop.load()) {
    if (list_threads(tids) < 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      continue;
    }
    for (unsigned long tid : tids) {
      uint64_t ip = recomp_sample_ip(tid);
      if (ip) {
        std::lock_guard<std::mutex> lk(s_all_lock);
        count_ip(ip);
      }
    }
    if (now_ms() - last_write >= 10000) {
      last_write = now_ms();
      std::lock_guard<std::mutex> lk(s_all_lock);
      write_profile_locked();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  s_threads_running.fetch_sub(1);
}

bool f11_pressed() {
#ifdef _WIN32
  return (GetAsyncKeyState(VK_F11) & 1) != 0;
#else
  return false;  // no global key state without a window
#endif
}

void stack_dump_thread() {
  while (!s_stop.load()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (f11_pressed()) {
      kestr_StackDumpTo("stacks.txt");
      fprintf(stderr, "[PROFILE] thread stacks appended to stacks.txt\n");
    }
  }
  s_threads_running.fetch_sub(1);
}

}  // namespace

void recomp_profiler_write_profile() {
  std::lock_guard<std::mutex> lk(s_all_lock);
  write_profile_locked();
}

void recomp_profiler_start() {
  s_stop.store(false);
  s_threads_running.fetch_add(1);
  std::thread(stack_dump_thread).detach();
  const char* p = getenv("RECOMP_PROFILE");
  if (p && *p && *p != '0') {
    fprintf(stderr, "[PROFILE] sampling all threads; writing profile.txt every 10 s\n");
    s_threads_running.fetch_add(1);
    std::thread(all_thread_sampler).detach();
  }
}

void recomp_profiler_stop_for_tests() {
  s_stop.store(true);
  while (s_threads_running.load() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  s_stop.store(false);
}

// ---- the timed instruction-pointer sampler -------------------------------------------------------------------------

namespace {
struct RipEntry {
  uint32_t tid;
  uint64_t ip;
  uint32_t count;
};
RipEntry s_rips[65536];
}  // namespace

void prof_thread(const char* arg) {
  unsigned delay = 10, length = 10;
  if (arg) sscanf(arg, "%u,%u", &delay, &length);
  std::this_thread::sleep_for(std::chrono::seconds(delay));
  memset(s_rips, 0, sizeof s_rips);
  uint64_t total = 0;
  uint64_t end = now_ms() + uint64_t(length) * 1000;
  std::vector<unsigned long> tids;
  tids.reserve(256);
  while (now_ms() < end) {
    list_threads(tids);
    for (unsigned long tid : tids) {
      uint64_t ip = recomp_sample_ip(tid);
      if (!ip) continue;
      uint32_t t32 = uint32_t(tid);
      uint32_t i = ((uint32_t(ip >> 4) * 0x9E3779B1u) ^ t32) & 0xFFFF;
      for (uint32_t n = 0; n < 65536; n++, i = (i + 1) & 0xFFFF) {
        RipEntry& e = s_rips[i];
        if (e.count && e.tid == t32 && e.ip == ip) {
          e.count++;
          break;
        }
        if (!e.count) {
          e = {t32, ip, 1};
          break;
        }
      }
      total++;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  FILE* f = fopen("profile_rips.txt", "wb");
  if (!f) return;
  std::vector<uint32_t> order;
  for (uint32_t i = 0; i < 65536; i++)
    if (s_rips[i].count >= 3) order.push_back(i);
  // Highest count first; equal counts by the lower index.
  std::stable_sort(order.begin(), order.end(), [](uint32_t a, uint32_t b) { return s_rips[a].count > s_rips[b].count; });
  fprintf(f, "# %llu samples\n", (unsigned long long)total);
  for (uint32_t i : order) {
    fprintf(f, "%lu %016llX %u\n", (unsigned long)s_rips[i].tid, (unsigned long long)s_rips[i].ip, s_rips[i].count);
    s_rips[i].count = 0;
  }
  fclose(f);
  fprintf(stderr, "[PROFILE] %llu samples written to profile_rips.txt\n", (unsigned long long)total);
}
