// Kernel test fixture: a fresh guest space (GuestTest), a temporary working folder (the kernel
// writes kernel_state.bin and its log there), the kernel tables at their start values, and direct
// calls of bridges with the kernel-call stack shape (arguments at g_esp, return address popped).
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "guest/testing.h"
#include "kernel/kernel_bridge.h"
#include "kernel/kernel_cpu.h"
#include "kernel/kernel_settings.h"
#include "kernel/kernel_thunks.h"
#include "kcall_fixture.h"

namespace kx_test {

class KernelTest : public gx::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    char buf[4096];
    ASSERT_NE(getcwd(buf, sizeof buf), nullptr);
    old_cwd_ = buf;
    char tmpl[] = "/tmp/kestr_kernel_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    ASSERT_EQ(chdir(dir_.c_str()), 0);
    // Never pin the test process to one processor.
    setenv("RECOMP_GUEST_CORES", "all", 1);
    for (const char* v : {"RECOMP_KERNEL_LOG_BUDGET", "RECOMP_SLOWCALL_MS", "RECOMP_KERNEL_WATCH",
                          "RECOMP_KERNEL_WATCH_ALL", "RECOMP_LOADER_TRACE", "RECOMP_CMDLINE", "RECOMP_LANGUAGE",
                          "RECOMP_GAME_REGION", "RECOMP_SPEAKERS", "RECOMP_GUEST_LOCK", "RECOMP_GUEST_BOOST",
                          "RECOMP_BUGCHECK_STOP", "RECOMP_SHUTDOWN_NOTIFY", "XBOX_LOG_LEVEL", "XBOX_KERNEL_LOG"})
      unsetenv(v);
    guest_cpu_reset_for_tests();
    xbox_kernel_reset_for_tests();
    xbox_settings_reset_for_tests();
    g_xbox_guest_main = false;
  }
  void TearDown() override {
    if (t_guest_held) guest_cpu_part();
    t_guest_thread = false;
    g_xbox_guest_main = false;
    unsetenv("RECOMP_GUEST_CORES");
    guest_cpu_reset_for_tests();
    xbox_kernel_reset_for_tests();
    xbox_settings_reset_for_tests();
    EXPECT_EQ(chdir(old_cwd_.c_str()), 0);
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
    EXPECT_FALSE(ec) << dir_ << ": " << ec.message();
    GuestTest::TearDown();
  }

  // Calls a bridge as the dispatcher would: arguments at g_esp, g_esp restored afterwards.
  template <class... A>
  uint32_t kcall(void (*bridge)(), A... a) {
    return kcall32(bridge, a...);
  }

  std::string dir_, old_cwd_;
};

}  // namespace kx_test

// Names the kernel tests use unqualified (declared inside each test file's unnamed namespace, where
// gx::st wins over the status-code namespace kst).
#define KX_KERNEL_TEST_NAMES  \
  using gx::fill;             \
  using gx::hp;               \
  using gx::i32;              \
  using gx::ld;               \
  using gx::push;             \
  using gx::st;               \
  using gx::u16;              \
  using gx::u32;              \
  using gx::u64;              \
  using gx::u8;               \
  using gx::va;               \
  using gx::testing::Fake;    \
  using gx::testing::FakeCall; \
  using kx_test::KernelTest
