// Set-up for the streaming-library tests: the kernel's critical sections behind the image's thunk
// slots, and stand-ins for the platform library's events, threads, sleeps, tick count and timed
// callback that behave like the real routines. Threads are real: each runs its guest start routine
// on a host thread with a guest stack and register file of its own.
#pragma once
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "game/file_system/streaming/streaming.h"
#include "guest/testing.h"

extern "C" {
void bridge_RtlInitializeCriticalSection();
void bridge_RtlEnterCriticalSection();
void bridge_RtlLeaveCriticalSection();
}

namespace streaming_test {

using namespace gx;
using namespace gx::testing;

// The host side of the stand-ins (shared by every thread of a test).
struct Platform {
  struct Event {
    std::mutex m;
    std::condition_variable cv;
    bool signalled = false;
  };
  struct Thread {
    std::thread host;
    std::mutex m;
    std::condition_variable cv;
    bool resumed = false;
    std::atomic<bool> ended{false};
    std::atomic<u32> exit_code{259};
    u32 id = 0;
  };
  std::mutex m;
  std::map<u32, std::shared_ptr<Event>> events;
  std::map<u32, std::shared_ptr<Thread>> threads;
  u32 next_handle = 0x100;
  u32 next_thread_id = 0x2000;
  bool refuse_events = false;
  std::atomic<u32> tick_count{0};
  // Timed callbacks armed: (delay, callback), and cancels.
  std::vector<std::pair<u32, u32>> armed;
  std::vector<u32> cancelled;
  std::vector<std::pair<u32, i32>> priorities;  // (handle, priority)

  std::shared_ptr<Event> event(u32 h) {
    std::lock_guard<std::mutex> l(m);
    auto it = events.find(h);
    return it == events.end() ? nullptr : it->second;
  }
  std::shared_ptr<Thread> thread(u32 h) {
    std::lock_guard<std::mutex> l(m);
    auto it = threads.find(h);
    return it == threads.end() ? nullptr : it->second;
  }
  void join_all() {
    std::map<u32, std::shared_ptr<Thread>> all;
    {
      std::lock_guard<std::mutex> l(m);
      all = threads;
    }
    for (auto& [h, t] : all) {
      {
        std::lock_guard<std::mutex> l(t->m);
        t->resumed = true;
      }
      t->cv.notify_all();
      if (t->host.joinable()) t->host.join();
    }
  }
};

inline Platform* g_platform = nullptr;
inline u32 g_thread_id_of_main = 0x1000;
inline thread_local u32 t_thread_id = 0;

// A cdecl call of a translated function from a host thread of the test (the stack put back after).
template <class... A>
u32 guest_call(fn_t fn, A... a) {
  GuestRegisterFile& g = regs();
  u32 esp = g.esp;
  detail::push_rev(a...);
  push(0x0BADC0DE);
  fn();
  g.esp = esp;
  return g.eax;
}

// Host entry points behind the thunk slots: stdcall (critical section), served by the kernel.
inline void thunk_call(void (*bridge)()) {
  GuestRegisterFile& r = regs();
  u32 ret = pop();
  (void)ret;
  bridge();
  r.esp += 4;
}
inline void thunk_init() { thunk_call(bridge_RtlInitializeCriticalSection); }
inline void thunk_enter() { thunk_call(bridge_RtlEnterCriticalSection); }
inline void thunk_leave() { thunk_call(bridge_RtlLeaveCriticalSection); }

constexpr va kThunkInit = 0x00F90000, kThunkEnter = 0x00F90010, kThunkLeave = 0x00F90020;
inline recomp_fn (*g_chained_lookup)(uint32_t) = nullptr;
inline recomp_fn thunk_lookup(uint32_t addr) {
  if (addr == kThunkInit) return thunk_init;
  if (addr == kThunkEnter) return thunk_enter;
  if (addr == kThunkLeave) return thunk_leave;
  return g_chained_lookup ? g_chained_lookup(addr) : nullptr;
}

class StreamingTest : public GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    platform_ = std::make_unique<Platform>();
    g_platform = platform_.get();
    t_thread_id = g_thread_id_of_main;
    // The image's kernel thunk slots 48, 20 and 19.
    st<u32>(0x2C7880, kThunkInit);
    st<u32>(0x2C7810, kThunkEnter);
    st<u32>(0x2C780C, kThunkLeave);
    g_chained_lookup = g_recomp_lookup_hook;
    g_recomp_lookup_hook = thunk_lookup;
  }
  void TearDown() override {
    platform_->join_all();
    g_recomp_lookup_hook = g_chained_lookup;
    g_platform = nullptr;
    GuestTest::TearDown();
  }

  // The platform's events, waits and handles (CreateEvent, SetEvent, WaitForSingleObject,
  // CloseHandle), each stdcall.
  void platform_events() {
    fake(0x00015784, 16).body = [](Fake&, FakeCall&) {
      Platform& p = *g_platform;
      std::lock_guard<std::mutex> l(p.m);
      if (p.refuse_events) {
        regs().eax = 0;
        return;
      }
      u32 h = p.next_handle++;
      p.events[h] = std::make_shared<Platform::Event>();
      regs().eax = h;
    };
    fake(0x000157E5, 4).body = [](Fake&, FakeCall& c) {
      auto e = g_platform->event(c.arg(0));
      regs().eax = e ? 1 : 0;
      if (!e) return;
      {
        std::lock_guard<std::mutex> l(e->m);
        e->signalled = true;
      }
      e->cv.notify_one();
    };
    fake(0x000159B2, 8).body = [](Fake&, FakeCall& c) {
      auto e = g_platform->event(c.arg(0));
      if (!e) {
        regs().eax = 0xFFFFFFFFu;
        return;
      }
      std::unique_lock<std::mutex> l(e->m);
      e->cv.wait(l, [&] { return e->signalled; });
      e->signalled = false;  // auto-reset
      regs().eax = 0;
    };
    fake(0x00011B32, 4).body = [](Fake&, FakeCall& c) {
      Platform& p = *g_platform;
      std::lock_guard<std::mutex> l(p.m);
      regs().eax = p.events.erase(c.arg(0)) ? 1 : 0;
      if (p.threads.count(c.arg(0))) regs().eax = 1;
    };
  }

  // The platform's threads (CreateThread, ResumeThread, SetThreadPriority, GetExitCodeThread,
  // GetCurrentThreadId) and sleeps (SleepEx).
  void platform_threads() {
    fake(0x00011DD1, 24).body = [this](Fake&, FakeCall& c) {
      Platform& p = *g_platform;
      auto t = std::make_shared<Platform::Thread>();
      u32 h;
      {
        std::lock_guard<std::mutex> l(p.m);
        h = p.next_handle++;
        t->id = p.next_thread_id++;
        p.threads[h] = t;
      }
      if (c.arg(5)) st<u32>(c.arg(5), t->id);
      u32 entry = c.arg(2), param = c.arg(3);
      u32 top = stack_top_++ * 0x10000 + 0x00E00000 + 0xFFF0;
      bool suspended = c.arg(4) & 4;
      t->resumed = !suspended;
      t->host = std::thread([t, entry, param, top] {
        {
          std::unique_lock<std::mutex> l(t->m);
          t->cv.wait(l, [&] { return t->resumed; });
        }
        regs() = GuestRegisterFile{};
        regs().esp = top;
        regs().fs_base = 0x00004000;
        t_thread_id = t->id;
        push(param);
        recomp_icall(entry, 0);
        t->exit_code = regs().eax;
        t->ended = true;
      });
      regs().eax = h;
    };
    fake(0x00011BDA, 4).body = [](Fake&, FakeCall& c) {
      auto t = g_platform->thread(c.arg(0));
      regs().eax = t ? 1 : 0xFFFFFFFFu;
      if (!t) return;
      {
        std::lock_guard<std::mutex> l(t->m);
        t->resumed = true;
      }
      t->cv.notify_all();
    };
    fake(0x00011B88, 8).body = [](Fake&, FakeCall& c) {
      std::lock_guard<std::mutex> l(g_platform->m);
      g_platform->priorities.push_back({c.arg(0), static_cast<i32>(c.arg(1))});
      regs().eax = 1;
    };
    fake(0x00011C56, 8).body = [](Fake&, FakeCall& c) {
      auto t = g_platform->thread(c.arg(0));
      if (!t) {
        regs().eax = 0;
        return;
      }
      st<u32>(c.arg(1), t->ended ? t->exit_code.load() : 259u);
      regs().eax = 1;
    };
    fake(0x00011E3F, 0).body = [](Fake&, FakeCall&) { regs().eax = t_thread_id; };
    fake(0x00015960, 8).body = [](Fake&, FakeCall& c) {
      std::this_thread::sleep_for(std::chrono::milliseconds(c.arg(0)));
      regs().eax = 0;
    };
  }

  // The millisecond tick count (a fixed clock the test moves), the timed callback and its cancel,
  // floor and the float-to-integer truncation.
  void platform_clock() {
    fake(0x00195190, 0).body = [](Fake&, FakeCall&) { regs().eax = g_platform->tick_count.load(); };
    fake(0x00247768, 20).body = [](Fake&, FakeCall& c) {
      std::lock_guard<std::mutex> l(g_platform->m);
      g_platform->armed.push_back({c.arg(0), c.arg(2)});
      regs().eax = 0x7000 + static_cast<u32>(g_platform->armed.size());
    };
    fake(0x0024788C, 4).body = [](Fake&, FakeCall& c) {
      std::lock_guard<std::mutex> l(g_platform->m);
      g_platform->cancelled.push_back(c.arg(0));
    };
    fake(0x0013F94B, 0, 2).body = [](Fake&, FakeCall& c) {
      u64 bits = (static_cast<u64>(c.arg(1)) << 32) | c.arg(0);
      double d;
      std::memcpy(&d, &bits, 8);
      x87::push(std::floor(d));
    };
    fake(0x0013E9F8, 0).body = [](Fake&, FakeCall&) {
      i64 v = static_cast<i64>(x87::pop());
      regs().eax = static_cast<u32>(v);
      regs().edx = static_cast<u32>(static_cast<u64>(v) >> 32);
    };
  }

  // A guest stack of its own for a host thread the test starts.
  u32 stack_for_thread() { return stack_top_++ * 0x10000 + 0x00E00000 + 0xFFF0; }

  std::unique_ptr<Platform> platform_;
  u32 stack_top_ = 0;
};

}  // namespace streaming_test
