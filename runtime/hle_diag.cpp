// The diagnostics thread, the report writer and the shared diagnostics block.
#include "runtime/hle_diag.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <sys/stat.h>

#include "guest/gx.h"
#include "host/sys.h"
#include "host/thread.h"
#include "host/vm.h"
#include "runtime/crash.h"
#include "runtime/profiler.h"
#include "runtime/xbox_memory_layout.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
extern char** environ;
extern char __executable_start;
#endif

namespace fs = std::filesystem;

namespace {

constexpr char kSep =
#ifdef _WIN32
    '\\';
#else
    '/';
#endif

std::string s_block_name =
#ifdef _WIN32
    "Local\\kestr_diag";
#else
    "/kestr_diag";
#endif
std::string s_program_folder;  // empty: the executable's folder
int (*s_keys)() = nullptr;
uint32_t s_capture_polls = 150, s_capture_interval = 100;
DiagSources s_src;
double (*s_vblank_hz)() = nullptr;

uint8_t* s_block = nullptr;
#ifdef _WIN32
HANDLE s_mapping = nullptr;
#endif
std::thread* s_thread = nullptr;
std::atomic<bool> s_stop{false};

template <class T>
void put(size_t off, T v) {
  memcpy(s_block + off, &v, sizeof v);
}
template <class T>
T get(size_t off) {
  T v;
  memcpy(&v, s_block + off, sizeof v);
  return v;
}
// Fields the other process writes are read as volatile words.
uint32_t get_shared(size_t off) { return __atomic_load_n(reinterpret_cast<uint32_t*>(s_block + off), __ATOMIC_ACQUIRE); }
void put_text(size_t off, size_t cap, const std::string& s) {
  size_t n = std::min(s.size(), cap - 1);
  memcpy(s_block + off, s.data(), n);
  memset(s_block + off + n, 0, cap - n);
}

std::string program_folder() { return s_program_folder.empty() ? kx::sys::exe_dir() : s_program_folder; }
std::string join(const std::string& a, const std::string& b) { return a + kSep + b; }

uint32_t guest_word(uint32_t va) {
  return (g_xbox_mem_offset && xbox_ram_range_ok(va, 4)) ? gx::ld<uint32_t>(va) : 0;
}

uint64_t ms_now() { return recomp_counter_ms(kx::thread::counter(), kx::thread::counter_frequency()); }

struct LocalTime {
  int year, month, day, hour, minute, second, ms;
};
LocalTime local_time() {
  auto now = std::chrono::system_clock::now();
  time_t t = std::chrono::system_clock::to_time_t(now);
  tm lt{};
#ifdef _WIN32
  localtime_s(&lt, &t);
#else
  localtime_r(&t, &lt);
#endif
  int ms = int(std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
  return {lt.tm_year + 1900, lt.tm_mon + 1, lt.tm_mday, lt.tm_hour, lt.tm_min, lt.tm_sec, ms};
}

// The folder a requested report goes to: inside the program's own folder only. A request naming a
// folder elsewhere (or climbing out with "..") is written to reports/<its last component> instead.
std::string safe_report_folder(const std::string& requested) {
  std::error_code ec;
  fs::path base = fs::weakly_canonical(fs::path(program_folder()), ec).lexically_normal();
  fs::path req(requested);
  fs::path p = (req.is_relative() ? base / req : req).lexically_normal();
  fs::path rel = p.lexically_relative(base);
  bool inside = !requested.empty() && !rel.empty() && rel.native() != fs::path(".").native();
  for (const auto& part : rel)
    if (part == "..") inside = false;
  if (inside) return p.string();
  std::string name;
  for (char c : req.filename().string())
    if (isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.') name += c;
  if (name.empty() || name == "." || name == "..") name = "request";
  return join(join(base.string(), "reports"), name);
}

std::string last_component(const std::string& folder) {
  size_t p = folder.find_last_of("/\\");
  return p == std::string::npos ? folder : folder.substr(p + 1);
}

bool copy_one(const std::string& from, const std::string& to) {
  std::error_code ec;
  return fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec) && !ec;
}

}  // namespace

void kestr_DiagSetSources(const DiagSources& sources) { s_src = sources; }
void kestr_DiagSetVblankSource(double (*vblank_hz)()) { s_vblank_hz = vblank_hz; }

uint32_t kestr_DiagTick() {
#ifdef _WIN32
  return GetTickCount();
#else
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return uint32_t(uint64_t(ts.tv_sec) * 1000 + uint64_t(ts.tv_nsec) / 1000000);
#endif
}

void kestr_DiagWriteReport(const char* folder, int frames, char* summary) {
  fflush(stdout);
  fflush(stderr);
  std::error_code ec;
  fs::create_directories(folder, ec);
  std::string dir = folder;
  // State.
  if (FILE* f = fopen(join(dir, "state.txt").c_str(), "wb")) {
    LocalTime t = local_time();
    fprintf(f, "time %04u-%02u-%02u %02u:%02u:%02u.%03u\n", t.year, t.month, t.day, t.hour, t.minute, t.second, t.ms);
    std::string exe = kx::sys::exe_path();
    struct stat sb;
    if (stat(exe.c_str(), &sb) == 0) {
      time_t mt = sb.st_mtime;
      tm lt{};
#ifdef _WIN32
      localtime_s(&lt, &mt);
#else
      localtime_r(&mt, &lt);
#endif
      fprintf(f, "exe %s, %lu bytes, built %04u-%02u-%02u %02u:%02u:%02u\n", exe.c_str(), (unsigned long)sb.st_size,
              lt.tm_year + 1900, lt.tm_mon + 1, lt.tm_mday, lt.tm_hour, lt.tm_min, lt.tm_sec);
    }
    fprintf(f, "image base %llx, guest -> host offset %llx\n", (unsigned long long)get<uint64_t>(diag::kModule),
            (unsigned long long)g_xbox_mem_offset);
    fprintf(f, "frames presented %u, %u ms since the last, %.1f fps\n", s_src.swap_count ? s_src.swap_count() : 0,
            s_src.ms_since_swap ? s_src.ms_since_swap() : 0, double(s_src.fps ? s_src.fps() : 0.0f));
    fprintf(f, "frame rate setting %u, vblank %.3f Hz\n", s_src.frame_rate ? s_src.frame_rate() : 0, s_vblank_hz ? s_vblank_hz() : 0.0);
    uint32_t w[7];
    for (int i = 0; i < 7; i++) w[i] = guest_word(0x0038BA6C + 4 * uint32_t(i));
    fprintf(f, "game clock %08X: frames %u time %u ms step %u div %u origin %u fixed %u min %u\n", 0x38BA6Cu, w[0],
            w[1], w[2], w[3], w[4], w[5], w[6]);
    fprintf(f, "\nenvironment (RECOMP_*, WINE*):\n");
#ifdef _WIN32
    char** env = _environ;
#else
    char** env = environ;
#endif
    for (char** e = env; e && *e; e++)
      if (strncmp(*e, "RECOMP_", 7) == 0 || strncmp(*e, "WINE", 4) == 0) fprintf(f, "  %s\n", *e);
    fclose(f);
  }
  // Stacks.
  kestr_StackDumpTo(join(dir, "stacks.txt").c_str());
  // Frames from the renderer.
  bool captured = false;
  int before = s_src.capture_bursts ? s_src.capture_bursts() : 0;
  if (s_src.capture_burst) s_src.capture_burst(folder, frames);
  for (uint32_t i = 0; i < s_capture_polls && !captured; i++) {
    std::this_thread::sleep_for(std::chrono::milliseconds(s_capture_interval));
    captured = s_src.capture_bursts && s_src.capture_bursts() != before;
  }
  // Logs and settings.
  if (FILE* f = fopen(join(dir, "files.txt").c_str(), "wb")) {
    fprintf(f, "copied by the game:\n");
    struct {
      const char* name;
      std::string from;
    } files[] = {{"last_run.log", std::string("..") + kSep + "logs" + kSep + "last_run.log"},
                 {"kestr_run.log", "kestr_run.log"},
                 {"xbox_kernel.log", "xbox_kernel.log"},
                 {"kestr.toml", "kestr.toml"},
                 {"debug.env", "debug.env"}};
    for (auto& c : files)
      fprintf(f, "  %-16s %s\n", c.name, copy_one(c.from, join(dir, c.name)) ? "copied" : "missing");
    fclose(f);
  }
  snprintf(summary, 256, "state, stacks, logs; %d frame%s %s", frames, frames == 1 ? "" : "s",
           captured ? "captured" : "NOT captured (no frame presented in 15 s: loading or hung)");
  fprintf(stderr, "[DIAG] report %s: %s\n", folder, summary);
}

namespace {

// ---- development switches read at the first poll ------------------------------------------------------------------

struct Switches {
  bool read = false;
  uint64_t start = 0;
  long selftest_at = -1;  // ms after start, -1 none
  bool selftest_done = false;
  uint32_t snaps[16];
  int nsnaps = 0, next_snap = 0;
  std::string watch_text;
  long watch_at = -1;
  unsigned watch_nth = 1;
  bool watch_done = false;
} s_sw;

void read_switches() {
  s_sw = Switches{};
  s_sw.read = true;
  s_sw.start = ms_now();
  if (const char* v = getenv("RECOMP_DIAG_SELFTEST")) {
    long secs = strtol(v, nullptr, 10);
    if (secs >= 1) s_sw.selftest_at = secs * 1000;
  }
  if (const char* v = getenv("RECOMP_DIAG_SNAP")) {
    const char* p = v;
    while (*p && s_sw.nsnaps < 16) {
      char* end = nullptr;
      unsigned long s = strtoul(p, &end, 10);
      if (end == p) break;
      s_sw.snaps[s_sw.nsnaps++] = uint32_t(s);
      if (*end != ',') break;
      p = end + 1;
    }
  }
  if (const char* v = getenv("RECOMP_DIAG_WATCHSTR")) {
    std::string s = v;
    size_t at = s.rfind('@');
    if (at != std::string::npos && at < 128 && at > 0) {
      s_sw.watch_text = s.substr(0, at);
      std::string rest = s.substr(at + 1);
      size_t hash = rest.find('#');
      s_sw.watch_at = strtol(rest.substr(0, hash).c_str(), nullptr, 10) * 1000;
      if (hash != std::string::npos) {
        long n = strtol(rest.substr(hash + 1).c_str(), nullptr, 10);
        s_sw.watch_nth = n >= 1 ? unsigned(n) : 1;
      }
    }
  }
}

// Committed, readable pages that are not guard pages (host protection none).
bool page_readable(uint32_t va) {
  kx::vm::Region r;
  return kx::vm::query(gx::hp(va), r) && r.state == kx::vm::State::Committed && (r.prot & kx::vm::kRead);
}

void write_snapshot(uint32_t secs) {
  std::string dir = join(program_folder(), "snaps");
  std::error_code ec;
  fs::create_directories(dir, ec);
  char name[64];
  snprintf(name, sizeof name, "snap_%u.bin", secs);
  std::string path = join(dir, name);
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return;
  static const uint8_t zero[4096] = {};
  for (int part = 0; part < 2; part++) {
    uint32_t lo = part ? 0x80000000u : 0, hi = part ? 0x84000000u : 0x04000000u;
    for (uint64_t va = lo; va < hi; va += 4096)
      fwrite(page_readable(uint32_t(va)) ? gx::hp(uint32_t(va)) : zero, 1, 4096, f);
  }
  fclose(f);
  fprintf(stderr, "[DIAG] snapshot %s at %lu ms\n", path.c_str(), (unsigned long)(ms_now() - s_sw.start));
}

void watch_string() {
  const std::string& t = s_sw.watch_text;
  unsigned seen = 0;
  const uint32_t ranges[2][2] = {{0x80000000u, 0x83FF0000u}, {0x00010000u, 0x04000000u}};
  for (auto& rg : ranges) {
    for (uint64_t page = rg[0]; page < rg[1]; page += 4096) {
      if (!page_readable(uint32_t(page))) continue;
      const uint8_t* p = gx::hp(uint32_t(page));
      for (size_t off = 0; off + t.size() <= 4096; off++) {
        if (p[off] != uint8_t(t[0]) || memcmp(p + off, t.data(), t.size()) != 0) continue;
        if (++seen == s_sw.watch_nth) {
          uint32_t va = uint32_t(page + off);
          fprintf(stderr, "[DIAG] watch string \"%s\" at %08X\n", t.c_str(), va);
          kestr_WatchArm(va, 1);
          return;
        }
      }
    }
  }
  fprintf(stderr, "[DIAG] watch string \"%s\" not found\n", t.c_str());
}

// ---- the poll ---------------------------------------------------------------------------------------------------------

bool s_r_down = false;
uint32_t s_poll = 0;

int read_keys() {
  if (s_keys) return s_keys();
#ifdef _WIN32
  int k = 0;
  if (GetAsyncKeyState(VK_CONTROL) & 0x8000) k |= 1;
  if (GetAsyncKeyState(VK_SHIFT) & 0x8000) k |= 2;
  if (GetAsyncKeyState('R') & 0x8000) k |= 4;
  return k;
#else
  return 0;
#endif
}

void heartbeat() {
  put<uint32_t>(diag::kHeartbeat, get<uint32_t>(diag::kHeartbeat) + 1);
  put<uint64_t>(diag::kGuestOffset, uint64_t(g_xbox_mem_offset));
  put<uint32_t>(diag::kFrames, s_src.swap_count ? s_src.swap_count() : 0);
  put<uint32_t>(diag::kMsSinceSwap, s_src.ms_since_swap ? s_src.ms_since_swap() : 0);
  put<float>(diag::kFps, s_src.fps ? s_src.fps() : 0.0f);
  put<uint32_t>(diag::kClockFrames, guest_word(0x0038BA6C));
  put<uint32_t>(diag::kClockTime, guest_word(0x0038BA70));
  put<uint32_t>(diag::kClockStep, guest_word(0x0038BA74));
  put<uint32_t>(diag::kClockMinStep, guest_word(0x0038BA84));
  put<uint32_t>(diag::kFrameRate, s_src.frame_rate ? s_src.frame_rate() : 0);
}

void report_done(const std::string& folder) {
  put_text(diag::kLastReport, 64, last_component(folder));
  put<uint32_t>(diag::kReports, get<uint32_t>(diag::kReports) + 1);
}

void poll() {
  if (!s_sw.read) read_switches();
  // Ctrl+Shift+R, on the edge of R.
  int k = read_keys();
  bool press = false;
  if ((k & 3) != 3) {
    s_r_down = false;
  } else {
    bool r = (k & 4) != 0;
    if (r && !s_r_down) press = true;
    s_r_down = r;
  }
  uint64_t since = ms_now() - s_sw.start;
  if (s_sw.selftest_at >= 0 && !s_sw.selftest_done && since >= uint64_t(s_sw.selftest_at)) {
    s_sw.selftest_done = true;
    press = true;
  }
  if (s_sw.next_snap < s_sw.nsnaps && since >= uint64_t(s_sw.snaps[s_sw.next_snap]) * 1000 && g_xbox_mem_offset) {
    write_snapshot(s_sw.snaps[s_sw.next_snap++]);
  }
  if (!s_sw.watch_done && s_sw.watch_at >= 0 && since >= uint64_t(s_sw.watch_at) && g_xbox_mem_offset) {
    s_sw.watch_done = true;
    watch_string();
  }
  if (!press && (++s_poll % 5) != 0) return;
  heartbeat();
  uint32_t seq = get_shared(diag::kRequestSeq);
  if (seq != get<uint32_t>(diag::kHandledSeq)) {
    char req[260];
    memcpy(req, s_block + diag::kRequestFolder, 259);
    req[259] = 0;
    uint32_t frames = get_shared(diag::kRequestFrames);
    if (frames < 1 || frames > 16) frames = 8;
    std::string folder = safe_report_folder(req);
    char summary[256];
    kestr_DiagWriteReport(folder.c_str(), int(frames), summary);
    put_text(diag::kSummary, 256, summary);
    report_done(folder);
    __atomic_store_n(reinterpret_cast<uint32_t*>(s_block + diag::kHandledSeq), seq, __ATOMIC_RELEASE);
  } else if (press) {
    uint32_t announced = get_shared(diag::kWindowTick);
    if (announced && kestr_DiagTick() - announced < 3000) {
      put<uint32_t>(diag::kIgnoredPresses, get<uint32_t>(diag::kIgnoredPresses) + 1);
      return;
    }
    std::string reports = join(program_folder(), "reports");
    std::error_code ec;
    fs::create_directories(reports, ec);
    LocalTime t = local_time();
    char name[32];
    snprintf(name, sizeof name, "%04u%02u%02u_%02u%02u%02u", t.year, t.month, t.day, t.hour, t.minute, t.second);
    std::string folder = join(reports, name);
    char summary[256];
    kestr_DiagWriteReport(folder.c_str(), 8, summary);
    if (FILE* f = fopen(join(folder, "report.txt").c_str(), "wb")) {
      fprintf(f, "kestr diagnostics report (Ctrl+Shift+R in the game, no diagnostics window)\n%s\n", summary);
      fclose(f);
    }
    report_done(folder);
  }
}

void diag_thread() {
  while (!s_stop.load()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    poll();
  }
}

bool map_block() {
#ifdef _WIN32
  s_mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, DWORD(diag::kSize),
                                 s_block_name.c_str());
  if (!s_mapping) return false;
  s_block = static_cast<uint8_t*>(MapViewOfFile(s_mapping, FILE_MAP_ALL_ACCESS, 0, 0, diag::kSize));
  if (!s_block) {
    CloseHandle(s_mapping);
    s_mapping = nullptr;
    return false;
  }
#else
  int fd = shm_open(s_block_name.c_str(), O_CREAT | O_RDWR, 0600);
  if (fd < 0) return false;
  if (ftruncate(fd, off_t(diag::kSize)) != 0) {
    close(fd);
    return false;
  }
  void* p = mmap(nullptr, diag::kSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  close(fd);
  if (p == MAP_FAILED) return false;
  s_block = static_cast<uint8_t*>(p);
#endif
  return true;
}

}  // namespace

int kestr_DiagInit() {
  if (s_block) return 1;
  if (!map_block()) return 0;
  memset(s_block, 0, diag::kSize);
  put<uint32_t>(diag::kPid, uint32_t(kx::sys::process_id()));
  put<uint64_t>(diag::kGuestOffset, uint64_t(g_xbox_mem_offset));
#ifdef _WIN32
  put<uint64_t>(diag::kModule, uint64_t(reinterpret_cast<uintptr_t>(GetModuleHandleA(nullptr))));
#else
  put<uint64_t>(diag::kModule, uint64_t(reinterpret_cast<uintptr_t>(&__executable_start)));
#endif
  put_text(diag::kExeFolder, 260, kx::sys::exe_dir());
  put<uint32_t>(diag::kVersion, 1);
  std::atomic_thread_fence(std::memory_order_seq_cst);
  memcpy(s_block + diag::kMagic, "KSDG", 4);
  s_stop.store(false);
  s_poll = 0;
  s_r_down = false;
  s_sw.read = false;
  s_thread = new std::thread(diag_thread);
  return 1;
}

uint8_t* kestr_DiagBlock() { return s_block; }

void kestr_DiagTestSetup(const char* block_name, const char* program_folder, int (*keys)(), uint32_t capture_polls,
                         uint32_t capture_interval_ms) {
  if (block_name) s_block_name = block_name;
  s_program_folder = program_folder ? program_folder : "";
  s_keys = keys;
  s_capture_polls = capture_polls;
  s_capture_interval = capture_interval_ms;
}

void kestr_DiagShutdownForTests() {
  if (s_thread) {
    s_stop.store(true);
    s_thread->join();
    delete s_thread;
    s_thread = nullptr;
  }
  if (s_block) {
#ifdef _WIN32
    UnmapViewOfFile(s_block);
    CloseHandle(s_mapping);
    s_mapping = nullptr;
#else
    munmap(s_block, diag::kSize);
    shm_unlink(s_block_name.c_str());
#endif
    s_block = nullptr;
  }
}
