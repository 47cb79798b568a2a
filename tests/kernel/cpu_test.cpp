// Guest-processor sharing: the core mask, the sharing switch and the guest lock.
#include <gtest/gtest.h>
#ifdef _WIN32
#include <windows.h>
#endif

#include <atomic>
#include <thread>

#include "tests/kernel/kernel_fixture.h"


namespace {

KX_KERNEL_TEST_NAMES;

class Cpu : public KernelTest {};

TEST_F(Cpu, SwitchesDecideMaskAndSharing) {
  struct Case {
    const char* cores;  // null = unset
    const char* boost;
    uint64_t mask;      // ~0 = the host default (1 or 4)
    int shared;
    bool message;
  } cases[] = {{"all", nullptr, 0, 0, false},  {"3", nullptr, 3, 1, true},    {"0", nullptr, 0, 1, false},
               {"3", "keep", 3, 0, true},      {nullptr, nullptr, ~0ull, 1, true}, {"", "other", ~0ull, 1, true}};
  for (const Case& c : cases) {
    guest_cpu_reset_for_tests();
    if (c.cores)
      setenv("RECOMP_GUEST_CORES", c.cores, 1);
    else
      unsetenv("RECOMP_GUEST_CORES");
    if (c.boost)
      setenv("RECOMP_GUEST_BOOST", c.boost, 1);
    else
      unsetenv("RECOMP_GUEST_BOOST");
    testing::internal::CaptureStdout();
    uint64_t mask = xbox_GuestCoreMask();
    xbox_GuestCoreMask();  // decided once: one message at most
    std::string out = testing::internal::GetCapturedStdout();
    uint64_t want = c.mask;
    if (want == ~0ull) want = std::thread::hardware_concurrency() < 3 ? 1 : 4;
    EXPECT_EQ(mask, want) << (c.cores ? c.cores : "unset");
    EXPECT_EQ(xbox_GuestCoreShared(), c.shared) << (c.cores ? c.cores : "unset");
    if (c.message) {
      char line[128];
      snprintf(line, sizeof line, "  [KERNEL] guest threads share logical CPUs 0x%llX (RECOMP_GUEST_CORES=all: off)\n",
               (unsigned long long)want);
      EXPECT_EQ(out, line);
    } else {
      EXPECT_EQ(out, "");
    }
  }
  unsetenv("RECOMP_GUEST_BOOST");
  setenv("RECOMP_GUEST_CORES", "all", 1);
}

TEST_F(Cpu, PinningAThreadSetsItsAffinity) {
  setenv("RECOMP_GUEST_CORES", "1", 1);
  guest_cpu_reset_for_tests();
  bool pinned = false;
  std::thread t([&] {
    testing::internal::CaptureStdout();
    xbox_PinToGuestCore();
    testing::internal::GetCapturedStdout();
#ifdef _WIN32
    // The thread's mask is read back by setting it to itself.
    HANDLE self = GetCurrentThread();
    DWORD_PTR mask = SetThreadAffinityMask(self, 1);
    if (mask) SetThreadAffinityMask(self, mask);
    pinned = mask == 1;
#else
    cpu_set_t set;
    CPU_ZERO(&set);
    pthread_getaffinity_np(pthread_self(), sizeof set, &set);
    pinned = CPU_COUNT(&set) == 1 && CPU_ISSET(0, &set);
#endif
  });
  t.join();
  EXPECT_TRUE(pinned);
  setenv("RECOMP_GUEST_CORES", "all", 1);
}

TEST_F(Cpu, GuestLockLetsOneGuestThreadRun) {
  setenv("RECOMP_GUEST_LOCK", "1", 1);
  testing::internal::CaptureStdout();
  EXPECT_EQ(guest_cpu_enabled(), 1);
  testing::internal::GetCapturedStdout();
  guest_cpu_join();
  EXPECT_TRUE(t_guest_thread);
  EXPECT_TRUE(t_guest_held);
  std::atomic<int> stage{0};
  std::thread other([&] {
    stage = 1;
    guest_cpu_join();  // blocks until the main thread lets go
    stage = 2;
    guest_cpu_part();
  });
  while (stage.load() == 0) std::this_thread::yield();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(stage.load(), 1);
  guest_cpu_release_for_call();  // entering a kernel call lets the other thread run
  other.join();
  EXPECT_EQ(stage.load(), 2);
  EXPECT_FALSE(t_guest_held);
  guest_cpu_retake_after_call();
  EXPECT_TRUE(t_guest_held);
  guest_cpu_part();
  EXPECT_FALSE(t_guest_thread);
  EXPECT_FALSE(t_guest_held);
}

TEST_F(Cpu, LockOffByDefault) {
  testing::internal::CaptureStdout();
  EXPECT_EQ(guest_cpu_enabled(), 0);
  guest_cpu_join();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_TRUE(t_guest_thread);
  EXPECT_FALSE(t_guest_held);
  guest_cpu_part();
}

}  // namespace
