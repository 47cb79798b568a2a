// Set-up for the tests of the streaming library's file service: the kernel with a temporary game
// folder, the real platform-library file, thread and event routines over it, the kernel's critical
// sections behind the image's thunk slots, allocation callbacks over a test region, the library
// initialised with 30 file entries and 32 requests, and the archive helpers of the sound engine
// core as stand-ins that behave like them.
#pragma once
#include <atomic>
#include <chrono>
#include <cctype>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "game/file_system/streaming/files.h"
#include "runtime/guest_heap.h"
#include "tests/console/platform_fixture.h"

extern "C" {
void bridge_RtlInitializeCriticalSection();
void bridge_RtlEnterCriticalSection();
void bridge_RtlLeaveCriticalSection();
}

GX_DECL(0014B220);  // request table: initialise
GX_DECL(0014B020);  // request table: allocation callbacks
GX_DECL(000157E5);  // SetEvent

namespace file_service_test {

using namespace gx;
using gx::testing::Fake;
using gx::testing::FakeCall;
namespace req = game::streaming::req;

inline void cs_call(void (*bridge)()) {
  GuestRegisterFile& r = regs();
  pop();
  bridge();
  r.esp += 4;
}
inline void cs_init() { cs_call(bridge_RtlInitializeCriticalSection); }
inline void cs_enter() { cs_call(bridge_RtlEnterCriticalSection); }
inline void cs_leave() { cs_call(bridge_RtlLeaveCriticalSection); }
constexpr va kCsInit = 0x00F90000, kCsEnter = 0x00F90010, kCsLeave = 0x00F90020;
// Routines the service thread calls (allocation callbacks, completion callback) are host entries
// behind the lookup, not fakes: they keep their records under a lock of their own.
constexpr va kAlloc = 0x00500300, kFree = 0x00500310, kCallback = 0x00500400;
struct Done {
  u32 id;
  i32 status;
  u32 user;
};
class FileServiceTest;
inline FileServiceTest* g_fixture = nullptr;
inline void alloc_entry();
inline void free_entry();
inline std::mutex g_done_m;
inline std::vector<Done> g_done;
inline void callback_entry() {
  GuestRegisterFile& g = regs();
  std::lock_guard<std::mutex> l(g_done_m);
  g_done.push_back({ld<u32>(g.esp + 4), ld<i32>(g.esp + 8), ld<u32>(g.esp + 12)});
  g.esp += 4;
}
inline recomp_fn (*g_next_lookup)(uint32_t) = nullptr;
inline recomp_fn cs_lookup(uint32_t addr) {
  if (addr == kCsInit) return cs_init;
  if (addr == kCsEnter) return cs_enter;
  if (addr == kCsLeave) return cs_leave;
  if (addr == kAlloc) return alloc_entry;
  if (addr == kFree) return free_entry;
  if (addr == kCallback) return callback_entry;
  return g_next_lookup ? g_next_lookup(addr) : nullptr;
}

// A cdecl call from a fake's body or a host thread (the stack put back after).
template <class... A>
u32 guest_call(fn_t fn, A... a) {
  GuestRegisterFile& g = regs();
  u32 esp = g.esp;
  detail::push_rev(static_cast<u32>(a)...);
  push(0x0BADC0DEu);
  fn();
  g.esp = esp;
  return g.eax;
}

// A thiscall from a fake's body (the callee pops its arguments).
template <class... A>
u32 guest_this(fn_t fn, u32 self, A... a) {
  GuestRegisterFile& g = regs();
  u32 esp = g.esp;
  detail::push_rev(static_cast<u32>(a)...);
  push(0x0BADC0DEu);
  g.ecx = self;
  fn();
  g.esp = esp;
  return g.eax;
}

class FileServiceTest : public platform_test::PlatformTest {
 protected:
  static constexpr va kHeapStart = 0x02000000, kHeapEnd = 0x03000000;

  void SetUp() override {
    PlatformTest::SetUp();
    // The guest heap (thread stacks) keeps clear of the test's data region and allocation region.
    va reserved = xbox_HeapAlloc(0x2100000, 4096);
    ASSERT_TRUE(reserved && reserved <= 0x01000000u && reserved + 0x2100000u >= kHeapEnd) << std::hex << reserved;
    st<u32>(0x2C7880, kCsInit);
    st<u32>(0x2C7810, kCsEnter);
    st<u32>(0x2C780C, kCsLeave);
    g_next_lookup = g_recomp_lookup_hook;
    g_recomp_lookup_hook = cs_lookup;
    heap_next_ = kHeapStart;
    g_fixture = this;
    {
      std::lock_guard<std::mutex> l(g_done_m);
      g_done.clear();
    }
    archive_helpers();
    ststr(0x2DCCC0, "%s%s");
    ststr(0x2DCCB4, "%s%s\\%s");
    st<u32>(game::streaming::kPathPrefix, str("D:\\"));
    st<i32>(game::streaming::kRetryCount, 0);
    st<i32>(game::streaming::kUrgentLevel, 10);
    for (va tag : {req::kBlockTag, req::kNameTag, req::kDirectoryTag, req::kMountTag, 0x2DCC78u, 0x2DCC68u})
      ststr(tag, "tag");
    st<u8>(req::kEmptyText, 0);
    call_cdecl(sub_0014B020, kAlloc, kFree);
    ASSERT_EQ(call_cdecl(sub_0014B220, 30u, 100u, 32u) & 0xFF, 1u);
  }

  void TearDown() override {
    // The service thread leaves its loop once the shutdown word is set and it is woken.
    va slot = ld<u32>(req::kSlots);
    if (slot && ld<u32>(slot + req::kRunning)) {
      game::streaming::st_shared(req::kShutdown, 1);
      call_std(sub_000157E5, ld<u32>(slot + req::kWake + 4));
      auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
      while (game::streaming::ld_shared(slot + req::kRunning) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      EXPECT_EQ(game::streaming::ld_shared(slot + req::kRunning), 0u) << "the service thread did not end";
    }
    g_recomp_lookup_hook = g_next_lookup;
    g_recomp_missing_hook = g_next_missing;
    PlatformTest::TearDown();
  }

  // The directory helpers of the sound engine core (name compare: ECX, EAX; offset field: EAX
  // width, EDI field; kind: the directory) stand behind the missing-function hook: the service
  // thread calls them, and two take register arguments.
  static bool register_helpers(uint32_t addr) {
    GuestRegisterFile& g = regs();
    if (addr == 0x0014B7A0) {
      va a = g.ecx, b = g.eax;
      u32 res = 0;
      for (;; a++, b++) {
        int x = std::tolower(ld<u8>(a)), y = std::tolower(ld<u8>(b));
        if (x != y) {
          res = static_cast<u32>(x - y);
          break;
        }
        if (!x) break;
      }
      g.eax = res;
    } else if (addr == 0x0014B7F0) {
      u32 w = g.eax;
      va p = g.edi;
      u32 lo = 0, hi = 0;
      for (u32 i = 0; i < w; i++) {
        hi = (hi << 8) | (lo >> 24);
        lo = (lo << 8) | ld<u8>(p + i);
      }
      g.eax = lo;
      g.edx = w > 4 ? hi : 0;
    } else if (addr == 0x0014B840) {
      va p = ld<u32>(g.esp + 4);
      u8 b0 = ld<u8>(p), b1 = ld<u8>(p + 1), b2 = ld<u8>(p + 2), b3 = ld<u8>(p + 3);
      g.eax = (b0 == 0xC0 && b1 == 0xFB)                          ? 1
              : (b0 == 'B' && b1 == 'I' && b2 == 'G' && b3 == 'F') ? 2
              : (b0 == 'B' && b1 == 'I' && b2 == 'G')              ? 3
                                                                   : 0;
    } else {
      return g_next_missing ? g_next_missing(addr) : false;
    }
    g.esp += 4;
    return true;
  }
  static inline bool (*g_next_missing)(uint32_t) = nullptr;

  void archive_helpers() {
    g_next_missing = g_recomp_missing_hook;
    g_recomp_missing_hook = register_helpers;
  }

  // A 'BIGF' archive of the given entries: directory then data, big-endian fields.
  static std::string bigf(const std::vector<std::pair<std::string, std::string>>& entries) {
    u32 dir = 16;
    for (auto& e : entries) dir += 8 + static_cast<u32>(e.first.size()) + 1;
    std::string out = "BIGF";
    auto be32 = [&](u32 v) {
      for (int i = 3; i >= 0; i--) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    };
    be32(0);
    be32(0);
    be32(dir);
    u32 off = dir;
    for (auto& e : entries) {
      be32(off);
      be32(static_cast<u32>(e.second.size()));
      out += e.first;
      out.push_back('\0');
      off += static_cast<u32>(e.second.size());
    }
    for (auto& e : entries) out += e.second;
    return out;
  }
  static std::string pattern(u32 n, u32 seed = 0) {
    std::string s(n, '\0');
    for (u32 i = 0; i < n; i++) s[i] = static_cast<char>((i * 7 + seed + i / 251) & 0xFF);
    return s;
  }
 public:
  va heap_alloc(u32 size) {
    std::lock_guard<std::mutex> l(heap_m_);
    va a = (heap_next_ + 15) & ~15u;
    if (a + size >= kHeapEnd) return 0;
    heap_next_ = a + (size ? size : 1);
    fill(a, 0xCD, size);
    live_.insert(a);
    return a;
  }
  void heap_free(va a) {
    std::lock_guard<std::mutex> l(heap_m_);
    if (a) {
      EXPECT_EQ(live_.erase(a), 1u) << "free of a block not allocated: " << std::hex << a;
    }
  }
 protected:
  bool live(va a) {
    std::lock_guard<std::mutex> l(heap_m_);
    return live_.count(a) != 0;
  }
  // The game's heaps over the same test allocator: new on a reference, allocate and free through a
  // reference, delete, new on the small heap; the heap constructor and atexit do nothing.
  void game_heaps() {
    fake(0x0001A4F0, 0, 2).body = [this](Fake&, FakeCall& c) {
      regs().eax = heap_alloc(c.arg(0));
      tags_.push_back(ld<u32>(c.arg(1) + 4));
    };
    fake(0x00016F00, 4).body = [this](Fake&, FakeCall& c) {
      regs().eax = heap_alloc(c.arg(0));
      tags_.push_back(ld<u32>(c.ecx + 4));
    };
    fake(0x00016ED0, 12).body = [this](Fake&, FakeCall& c) { regs().eax = heap_alloc(c.arg(0)); };
    fake(0x00016F30, 4).body = [this](Fake&, FakeCall& c) { heap_free(c.arg(0)); };
    fake(0x0001A510, 0, 1).body = [this](Fake&, FakeCall& c) { heap_free(c.arg(0)); };
    fake(0x0001A530, 0, 1).body = [this](Fake&, FakeCall& c) { regs().eax = heap_alloc(c.arg(0)); };
    fake(0x001A6A90, 20);
    fake(0x0013D945, 0, 1);
  }
  std::vector<u32> tags_;
  std::vector<Done> done() {
    std::lock_guard<std::mutex> l(g_done_m);
    return g_done;
  }
  std::string bytes(va a, u32 n) { return std::string(reinterpret_cast<const char*>(hp(a)), n); }
  size_t live_blocks() {
    std::lock_guard<std::mutex> l(heap_m_);
    return live_.size();
  }

  std::mutex heap_m_;
  va heap_next_ = 0;
  std::set<va> live_;
};

}  // namespace file_service_test

namespace file_service_test {
inline void alloc_entry() {
  GuestRegisterFile& g = regs();
  g.eax = g_fixture->heap_alloc(ld<u32>(g.esp + 8));
  g.esp += 4;
}
inline void free_entry() {
  GuestRegisterFile& g = regs();
  g_fixture->heap_free(ld<u32>(g.esp + 4));
  g.esp += 4;
}
}  // namespace file_service_test
