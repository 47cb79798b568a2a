// The acknowledge thread: the graphics processor's answers to the game's polling loops.
#include "runtime/nv2a_ack.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "guest/gx.h"
#include "host/vm.h"
#include "runtime/xbox_memory_layout.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sched.h>
#include <time.h>
#endif

namespace {

struct AckEntry {
  uint32_t offset, mask;
};
constexpr AckEntry kAckTable[8] = {{0x100410, 0x00010000}, {0x000100, 0xFFFFFFFF}, {0x001100, 0xFFFFFFFF},
                                   {0x002100, 0xFFFFFFFF}, {0x400100, 0xFFFFFFFF}, {0x600100, 0xFFFFFFFF},
                                   {0x008100, 0xFFFFFFFF}, {0x008700, 0x00000011}};
constexpr uint32_t kRegIntr = 0x000100, kRegCrtcIntr = 0x600100, kVblankBit = 1u << 24;
constexpr uint32_t kRegFifo1 = 0x002400, kRegFifo2 = 0x003214;
constexpr uint32_t kRegPut = 0x800040, kRegGet = 0x800044, kRegCrtcStart = 0x600800;
constexpr uint32_t kApuCounter = 0xFE820010, kKernelTick = 0x00740020;

struct Triple {
  uint32_t slot, a, b;
};
std::mutex s_reg_lock;
Triple s_fences[4], s_counters[4], s_frames[4];
std::atomic<int> s_nfences{0}, s_ncounters{0}, s_nframes{0};

uint32_t s_dsp[8];
int s_ndsp = 0;
uint32_t s_poke_addr[8], s_poke_val[8];
int s_npoke = 0;

std::atomic<uint32_t> s_stop{0};
std::atomic<bool> s_running{false};
std::thread* s_thread = nullptr;

std::atomic<uint32_t> s_vblank_count{0};
std::atomic<bool> s_vblank_owned{false};
std::atomic<uint32_t> s_fb_va{0}, s_fb_pitch{0};
std::atomic<uint64_t> s_last_flip{0};
uint64_t s_last_fc_pass = 0;
uint32_t s_last_put = 0, s_put_lo = 0, s_put_hi = 0;
uint64_t s_last_put_time = 0, s_last_report = 0, s_last_fb_trace = 0;
uint32_t s_last_fb_sum = 0, s_last_crtc = 0;
bool s_have_fb_sum = false;
int s_wraps = 0;
int s_wrap_trace = -1;
uint32_t s_report_ms = 0;
bool s_contig = false, s_mcpx = false;
uint32_t s_sleep_us = 0;
Nv2aScanFn s_scan = nullptr;
Nv2aReportFn s_report = nullptr;

bool committed(uint32_t va) {
  kx::vm::Region r;
  return g_xbox_mem_offset && kx::vm::query(gx::hp(va), r) && r.state == kx::vm::State::Committed &&
         (r.prot & kx::vm::kRW) == kx::vm::kRW;
}

// A console address the thread may read and write as a 32-bit word.
bool valid(uint32_t a) {
  if (a < 0x4000) return false;
  if (xbox_ram_range_ok(a, 4)) return true;
  return s_contig && a >= 0x80000000u && uint64_t(a) + 4 <= 0x84000000ull;
}

inline uint32_t* reg(uint8_t* ap, uint32_t off) { return reinterpret_cast<uint32_t*>(ap + off); }
inline uint32_t rd(uint32_t* p) { return __atomic_load_n(p, __ATOMIC_RELAXED); }
void clear_bits(uint32_t* p, uint32_t mask) {
  uint32_t v = rd(p);
  while ((v & mask) && !__atomic_compare_exchange_n(p, &v, v & ~mask, false, __ATOMIC_SEQ_CST, __ATOMIC_RELAXED)) {
  }
}
void set_bits(uint32_t* p, uint32_t bits) {
  uint32_t v = rd(p);
  while ((v & bits) != bits &&
         !__atomic_compare_exchange_n(p, &v, v | bits, false, __ATOMIC_SEQ_CST, __ATOMIC_RELAXED)) {
  }
}

std::atomic<uint64_t (*)()> s_clock_ms{nullptr};
uint64_t now_ms() {
  uint64_t (*clock)() = s_clock_ms.load(std::memory_order_acquire);
  if (clock) return clock();
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}

// Parses "a,b,c" (base-0 numbers) up to `max` entries; stops at the first entry that is not a number.
template <class F>
int parse_list(const char* text, size_t limit, int max, F&& take) {
  char buf[256];
  size_t n = strlen(text);
  if (n > limit) n = limit;
  memcpy(buf, text, n);
  buf[n] = 0;
  int count = 0;
  char* p = buf;
  while (count < max && *p) {
    char* end = nullptr;
    unsigned long a = strtoul(p, &end, 0);
    if (end == p) break;
    unsigned long v = 0;
    if (*end == ':') {
      char* vs = end + 1;
      v = strtoul(vs, &end, 0);
      if (end == vs) v = 0;
    }
    take(count++, uint32_t(a), uint32_t(v));
    if (*end != ',') break;
    p = end + 1;
  }
  return count;
}

void read_lists() {
  s_ndsp = 0;
  s_npoke = 0;
  if (const char* e = getenv("RECOMP_DSP_ACK")) {
    s_ndsp = parse_list(e, 127, 8, [](int i, uint32_t a, uint32_t) { s_dsp[i] = a; });
    if (s_ndsp > 0) printf("  DSP ack: %d command word(s) will be completed immediately\n", s_ndsp);
  }
  if (const char* e = getenv("RECOMP_POKE")) {
    s_npoke = parse_list(e, 191, 8, [](int i, uint32_t a, uint32_t v) {
      s_poke_addr[i] = a;
      s_poke_val[i] = v;
    });
    if (s_npoke > 0) printf("  POKE: holding %d guest global(s) -- bring-up probe, not a fix\n", s_npoke);
  }
  fflush(stdout);
}

int add_triple(Triple* list, std::atomic<int>& n, uint32_t slot, uint32_t a, uint32_t b) {
  std::lock_guard<std::mutex> lk(s_reg_lock);
  int i = n.load();
  if (i >= 4) return -1;
  list[i] = {slot, a, b};
  n.store(i + 1);
  return 0;
}

void scan(uint32_t from, uint32_t to) {
  if (s_scan) s_scan((from & 0x0FFFFFFF) | 0x80000000u, (to & 0x0FFFFFFF) | 0x80000000u);
}

void pass_delay() {
  if (s_sleep_us) {
#ifdef _WIN32
    using DelayFn = LONG(WINAPI*)(BOOLEAN, PLARGE_INTEGER);
    static DelayFn delay =
        reinterpret_cast<DelayFn>(reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtDelayExecution")));
    if (delay) {
      LARGE_INTEGER li;
      li.QuadPart = -10LL * s_sleep_us;
      delay(FALSE, &li);
      return;
    }
    Sleep(0);
#else
    timespec ts{time_t(s_sleep_us / 1000000), long(s_sleep_us % 1000000) * 1000};
    nanosleep(&ts, nullptr);
#endif
    return;
  }
#ifdef _WIN32
  Sleep(0);
#else
  sched_yield();
#endif
}

}  // namespace

void nv2a_ack_pass(uint8_t* ap) {
  // 1. Interrupt and busy bits.
  bool owned = s_vblank_owned.load();
  for (const AckEntry& e : kAckTable) {
    if (owned && e.offset == kRegCrtcIntr) continue;
    uint32_t mask = e.mask;
    if (owned && e.offset == kRegIntr) mask &= ~kVblankBit;
    uint32_t* p = reg(ap, e.offset);
    if (rd(p) & mask) clear_bits(p, mask);
  }
  if (owned && rd(reg(ap, kRegCrtcIntr)) != 0) {
    __atomic_store_n(reg(ap, kRegCrtcIntr), 0u, __ATOMIC_SEQ_CST);
    clear_bits(reg(ap, kRegIntr), kVblankBit);
  }
  // 2. FIFO empty.
  set_bits(reg(ap, kRegFifo1), 0x10);
  set_bits(reg(ap, kRegFifo2), 0x10);
  // 3. Fence mirrors.
  for (int i = 0, n = s_nfences.load(); i < n; i++) {
    const Triple& f = s_fences[i];
    if (!valid(f.slot)) continue;
    uint32_t p = gx::ld<uint32_t>(f.slot);
    if (!valid(p + f.b) || !valid(p + f.a)) continue;
    uint32_t target = gx::ld<uint32_t>(p + f.b);
    if (!valid(target)) continue;
    uint32_t put = gx::ld<uint32_t>(p + f.a);
    if (gx::ld<uint32_t>(target) != put) gx::st<uint32_t>(target, put);
  }
  // 4. Command words.
  for (int i = 0; i < s_ndsp; i++)
    if (valid(s_dsp[i]) && gx::ld<uint32_t>(s_dsp[i]) != 0) gx::st<uint32_t>(s_dsp[i], 0);
  // 5. Pokes.
  for (int i = 0; i < s_npoke; i++)
    if (valid(s_poke_addr[i]) && gx::ld<uint32_t>(s_poke_addr[i]) != s_poke_val[i])
      gx::st<uint32_t>(s_poke_addr[i], s_poke_val[i]);
  // 6. Counter mirrors.
  for (int i = 0, n = s_ncounters.load(); i < n; i++) {
    const Triple& c = s_counters[i];
    if (!valid(c.slot)) continue;
    uint32_t p = gx::ld<uint32_t>(c.slot);
    if (!valid(p + c.a) || !valid(p + c.b)) continue;
    uint32_t v = gx::ld<uint32_t>(p + c.a);
    if (gx::ld<uint32_t>(p + c.b) != v) gx::st<uint32_t>(p + c.b, v);
  }
  uint64_t now = now_ms();
  // 7. Frame counters while the game does not present.
  if (int n = s_nframes.load()) {
    uint64_t flip = s_last_flip.load();
    if (now - s_last_fc_pass >= 16 && (flip == 0 || now - flip >= 2000)) {
      s_last_fc_pass = now;
      for (int i = 0; i < n; i++) {
        const Triple& f = s_frames[i];
        if (!valid(f.slot)) continue;
        uint32_t p = gx::ld<uint32_t>(f.slot);
        if (valid(p + f.a)) gx::st<uint32_t>(p + f.a, gx::ld<uint32_t>(p + f.a) + 1);
      }
    }
  }
  // 8. Frame-buffer trace.
  uint32_t fb = s_fb_va.load(), pitch = s_fb_pitch.load();
  if (g_nv2a_pb_enabled && fb && pitch && now - s_last_fb_trace >= 1000 && xbox_ram_range_ok(fb, uint64_t(pitch) * 480)) {
    s_last_fb_trace = now;
    uint32_t words = pitch * 480 / 4, sum = 0, nonzero = 0;
    for (uint32_t i = 0; i < words; i++) {
      uint32_t w = gx::ld<uint32_t>(fb + 4 * i);
      sum = sum * 33 + w;
      nonzero += w != 0;
    }
    fprintf(stderr, "  [FB] 0x%08X sum=%08X nonzero=%u/%u %s\n", fb, sum, nonzero, words,
            (s_have_fb_sum && sum == s_last_fb_sum) ? "same" : "CHANGED");
    s_last_fb_sum = sum;
    s_have_fb_sum = true;
  }
  // 9. Push buffer: GET follows PUT.
  uint32_t put = rd(reg(ap, kRegPut));
  if (put != s_last_put || now - s_last_put_time > 2000) {
    if (put) {
      if (!s_put_lo || put < s_put_lo) s_put_lo = put;
      if (!s_put_hi || put > s_put_hi) s_put_hi = put;
    }
    uint32_t prev = s_last_put;
    if (prev) {
      if (prev < put) {
        scan(prev, put);
      } else if (prev > put) {
        if (prev < s_put_hi) scan(prev, s_put_hi);
        if (s_put_lo < put) scan(s_put_lo, put);
        if (s_wrap_trace < 0) s_wrap_trace = getenv("RECOMP_PB_WRAP_TRACE") ? 1 : 0;
        if (s_wrap_trace == 1 && s_wraps < 8) {
          s_wraps++;
          fprintf(stderr, "  [NV2A] pushbuffer wrapped (0x%08X -> 0x%08X)\n", prev, put);
        }
      }
    }
    if (!s_report_ms) {
      s_report_ms = 10000;
      if (const char* e = getenv("RECOMP_PB_REPORT_MS")) {
        unsigned long v = strtoul(e, nullptr, 10);
        if (v >= 100) s_report_ms = uint32_t(v);
      }
    }
    if (g_nv2a_pb_enabled && now - s_last_report >= s_report_ms) {
      s_last_report = now;
      if (s_report) s_report();
    }
    __atomic_store_n(reg(ap, kRegGet), put, __ATOMIC_SEQ_CST);
    s_last_put = put;
    s_last_put_time = now;
    if (g_nv2a_pb_enabled) {
      uint32_t get = rd(reg(ap, kRegGet));
      fprintf(stderr, "  [NV2A] DMA_PUT = 0x%08X  DMA_GET = 0x%08X%s\n", put, get, get != put ? "  (GPU behind)" : "");
      fflush(stderr);
    }
  }
  // 10. Display start.
  if (g_nv2a_pb_enabled) {
    uint32_t start = rd(reg(ap, kRegCrtcStart));
    if (start != s_last_crtc) {
      s_last_crtc = start;
      fprintf(stderr, "  [NV2A] PCRTC_START = 0x%08X\n", start);
    }
  }
  // 11. The audio processor's frame counter.
  if (s_mcpx && !g_apu_mmio_trapped) gx::st<uint32_t>(kApuCounter, gx::ld<uint32_t>(kApuCounter) + 1);
  // 12. The kernel data page's millisecond tick.
  if (s_clock_ms.load(std::memory_order_acquire) && xbox_ram_range_ok(kKernelTick, 4))
    gx::st<uint32_t>(kKernelTick, uint32_t(now));
}

void nv2a_ack_thread(uint8_t* ap) {
  s_sleep_us = 0;
  if (const char* e = getenv("RECOMP_ACK_SLEEP_US"); e && *e) s_sleep_us = uint32_t(strtoul(e, nullptr, 10));
  while (!s_stop.load()) {
    nv2a_ack_pass(ap);
    pass_delay();
  }
  s_running.store(false);
}

bool xbox_Nv2aAckStart(uint8_t* aperture, size_t* registers) {
  if (registers) *registers = 8;
  if (!aperture || s_thread) return false;
  read_lists();
  s_contig = committed(xbox_layout::kContiguous);
  s_mcpx = committed(kApuCounter);
  s_stop.store(0);
  s_running.store(true);
  try {
    s_thread = new std::thread(nv2a_ack_thread, aperture);
  } catch (...) {
    s_running.store(false);
    s_thread = nullptr;
    return false;
  }
  return true;
}

void xbox_Nv2aSetClock(uint64_t (*clock_ms)()) { s_clock_ms.store(clock_ms, std::memory_order_release); }

void xbox_Nv2aAckStop() {
  if (!s_thread) return;
  s_stop.store(1);
  for (int i = 0; i < 1000 && s_running.load(); i++) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  if (s_running.load()) s_thread->detach();
  else s_thread->join();
  delete s_thread;
  s_thread = nullptr;
}

int xbox_Nv2aMirrorFence(uint32_t slot, uint32_t put_offset, uint32_t get_offset) {
  if (add_triple(s_fences, s_nfences, slot, put_offset, get_offset) < 0) return -1;
  printf("  NV2A fence mirror: device at 0x%08X, PUT +0x%X -> *(GET +0x%X)\n", slot, put_offset, get_offset);
  fflush(stdout);
  return 0;
}

int xbox_Nv2aMirrorCounter(uint32_t slot, uint32_t src_offset, uint32_t dst_offset) {
  if (add_triple(s_counters, s_ncounters, slot, src_offset, dst_offset) < 0) return -1;
  printf("  NV2A counter mirror: device at 0x%08X, +0x%X -> +0x%X\n", slot, src_offset, dst_offset);
  fflush(stdout);
  return 0;
}

int xbox_Nv2aFrameCounter(uint32_t slot, uint32_t offset) {
  if (add_triple(s_frames, s_nframes, slot, offset, 0) < 0) return -1;
  printf("  Frame counter: device at 0x%08X, count +0x%X @ %d Hz\n", slot, offset, 62);
  fflush(stdout);
  return 0;
}

void xbox_Nv2aFrameCounterFlip() {
  uint64_t t = now_ms();
  s_last_flip.store(t ? t : 1);
  for (int i = 0, n = s_nframes.load(); i < n; i++) {
    const Triple& f = s_frames[i];
    if (!valid(f.slot)) continue;
    uint32_t p = gx::ld<uint32_t>(f.slot);
    if (valid(p + f.a)) gx::st<uint32_t>(p + f.a, gx::ld<uint32_t>(p + f.a) + 1);
  }
}

void xbox_Nv2aCountVblank() { s_vblank_count.fetch_add(1); }
uint32_t xbox_Nv2aVblankCount() { return s_vblank_count.load(); }

void xbox_Nv2aRaiseVblank() {
  uint8_t* ap = xbox_GetNv2aAperture();
  if (!ap) return;
  s_vblank_owned.store(true);
  set_bits(reg(ap, kRegIntr), kVblankBit);
}

void xbox_SetDisplayFramebuffer(uint32_t va, uint32_t pitch) {
  s_fb_va.store(va);
  s_fb_pitch.store(pitch);
}

uint32_t xbox_GetDisplayFramebuffer(uint32_t* pitch) {
  if (pitch) *pitch = s_fb_pitch.load();
  return s_fb_va.load();
}

void xbox_Nv2aSetScanner(Nv2aScanFn scan_fn, Nv2aReportFn report_fn) {
  s_scan = scan_fn;
  s_report = report_fn;
}

void xbox_Nv2aAckResetForTests() {
  std::lock_guard<std::mutex> lk(s_reg_lock);
  s_nfences.store(0);
  s_ncounters.store(0);
  s_nframes.store(0);
  s_vblank_owned.store(false);
  s_last_flip.store(0);
}
