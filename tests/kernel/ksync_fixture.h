// Fixture for the thread, object and synchronisation tests: the kernel fixture plus a fresh guest
// heap, handle table, shadow table and thread-object table, and host threads that run with a guest
// stack of their own.
#pragma once
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "kernel/kernel_ob.h"
#include "kernel/kernel_sync.h"
#include "kernel/kernel_thread.h"
#include "kernel_fixture.h"
#include "runtime/guest_heap.h"

extern "C" void bridge_NtDuplicateObject();

namespace kx_test {

class SyncTest : public KernelTest {
 protected:
  void SetUp() override {
    KernelTest::SetUp();
    xbox_HeapReset();
    // The fixture's own placements start at 0x01000000, inside the guest heap's range: keep the
    // heap above them.
    ASSERT_EQ(xbox_HeapAlloc(0x02000000u - 0x00F80000u, 16), 0x00F80000u);
    ob_reset_for_tests();
    ke_shadow_reset_for_tests();
    xbox_thread_reset_for_tests();
  }
  void TearDown() override {
    ob_reset_for_tests();
    ke_shadow_reset_for_tests();
    xbox_thread_reset_for_tests();
    KernelTest::TearDown();
  }

  // A host thread with a 64 KB guest stack of its own running `body`.
  std::thread guest_thread(std::function<void()> body) {
    uint32_t top = alloc(0x10000, 16) + 0x10000 - 16;
    return std::thread([top, body] {
      regs() = GuestRegisterFile{};
      regs().esp = top;
      body();
    });
  }

  // A guest handle for the calling thread (a duplicate of -2).
  uint32_t self_handle() {
    uint32_t out = alloc(4);
    EXPECT_EQ(kcall(bridge_NtDuplicateObject, 0xFFFFFFFEu, out, 2u), 0u);
    return gx::ld<uint32_t>(out);
  }

  // Console relative timeout of `ms` milliseconds, placed in guest memory.
  uint32_t rel_timeout(int64_t ms) {
    uint32_t t = alloc(8);
    gx::st<int64_t>(t, -ms * 10000);
    return t;
  }


 public:
  static bool wait_until(const std::function<bool()>& cond, int ms = 2000) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
      if (cond()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return cond();
  }
};

}  // namespace kx_test
