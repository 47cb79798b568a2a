// Return to firmware, shutdown, shutdown notifications and bug checks.
#include <gtest/gtest.h>

#include "kernel/kernel_firmware.h"
#include "tests/kernel/kernel_fixture.h"

extern "C" void bridge_HalReturnToFirmware();
extern "C" void bridge_HalInitiateShutdown();
extern "C" void bridge_HalIsResetOrShutdownPending();
extern "C" void bridge_HalRegisterShutdownNotification();
extern "C" void bridge_KeBugCheck();
extern "C" void bridge_KeBugCheckEx();
extern "C" void bridge_KiBugCheckData();


namespace {

KX_KERNEL_TEST_NAMES;

class Firmware : public KernelTest {
 protected:
  void SetUp() override {
    KernelTest::SetUp();
    xbox_shutdown_reset_for_tests();
  }
  void TearDown() override {
    xbox_shutdown_reset_for_tests();
    KernelTest::TearDown();
  }
  // A registration: routine at +0, priority at +4.
  va reg(va routine, int32_t priority) {
    va r = alloc(16);
    st<u32>(r, routine);
    st<i32>(r + 4, priority);
    return r;
  }
  std::vector<u32> registered() {
    u32 out[256];
    u32 n = xbox_shutdown_registrations(out, 256);
    return std::vector<u32>(out, out + n);
  }
};

TEST_F(Firmware, RegistrationsKeepDescendingPriority) {
  va a = reg(0x00400000, 5), b = reg(0x00400010, 9), c = reg(0x00400020, 5), d = reg(0x00400030, 7);
  for (va r : {a, b, c, d}) EXPECT_EQ(kcall(bridge_HalRegisterShutdownNotification, r, 1u), 0u);
  EXPECT_EQ(registered(), (std::vector<u32>{b, d, a, c}));
  kcall(bridge_HalRegisterShutdownNotification, d, 0u);  // unregister
  EXPECT_EQ(registered(), (std::vector<u32>{b, a, c}));
  kcall(bridge_HalRegisterShutdownNotification, a, 0x100u);  // register flag is the low byte only: 0
  EXPECT_EQ(registered(), (std::vector<u32>{b, c}));
  kcall(bridge_HalRegisterShutdownNotification, a, 1u);
  kcall(bridge_HalRegisterShutdownNotification, a, 1u);  // registering again moves it, never doubles
  EXPECT_EQ(registered(), (std::vector<u32>{b, c, a}));
}

TEST_F(Firmware, TableHoldsAtMost256) {
  va first = 0;
  for (int i = 0; i < 257; i++) {
    va r = reg(0x00400000, 1);
    if (!first) first = r;
    kcall(bridge_HalRegisterShutdownNotification, r, 1u);
  }
  EXPECT_EQ(registered().size(), 256u);
  EXPECT_EQ(registered()[0], first);
}

TEST_F(Firmware, ReturnToFirmwareRunsNotificationsInOrderAndExits) {
  va a = reg(0x00400000, 5), b = reg(0x00400010, 9), c = reg(0x00400020, 5);
  for (va r : {a, b, c}) kcall(bridge_HalRegisterShutdownNotification, r, 1u);
  for (int i = 0; i < 3; i++) {
    fake(0x00400000 + 0x10 * i, 0, 3).body = [i](Fake&, FakeCall& call) {
      fprintf(stderr, "notify %d arg1=%u arg2=%u\n", i, call.arg(1), call.arg(2));
    };
  }
  setenv("RECOMP_SHUTDOWN_NOTIFY", "1", 1);
  EXPECT_EXIT(kcall(bridge_HalReturnToFirmware, 2u), ::testing::ExitedWithCode(0),
              "  \\[KERNEL\\] no launch data page set\n"
              "  \\[KERNEL\\] exit requested, guest esp=0x[0-9A-F]{8}:\n"
              "(    GS [0-9A-F]{8} [0-9A-F]{8}\n)+"
              "  \\[KERNEL\\] HalReturnToFirmware: routine=2 - title is exiting\n"
              // Each routine runs through the user-APC call, which may not see the test fakes: then it
              // names the routine it could not find, in the same order.
              "(notify 1 arg1=0 arg2=0|  \\[KERNEL\\] user APC 0x00400010 not in dispatch)\n"
              "(notify 0 arg1=0 arg2=0|  \\[KERNEL\\] user APC 0x00400000 not in dispatch)\n"
              "(notify 2 arg1=0 arg2=0|  \\[KERNEL\\] user APC 0x00400020 not in dispatch)\n"
              "\\[[0-9:.]+\\] INFO  \\[HAL   \\] HalReturnToFirmware: routine=2 \\(exiting\\)\n"
              "\\[EXIT\\] HalReturnToFirmware routine=2\n");
  unsetenv("RECOMP_SHUTDOWN_NOTIFY");
  // Without the switch no notification runs.
  EXPECT_EXIT(kcall(bridge_HalReturnToFirmware, 1u), ::testing::ExitedWithCode(0),
              "title is exiting\n\\[[0-9:.]+\\] INFO  \\[HAL   \\] HalReturnToFirmware: routine=1 \\(exiting\\)\n"
              "\\[EXIT\\] HalReturnToFirmware routine=1\n$");
}

TEST_F(Firmware, ReturnToFirmwareReportsTheLaunchData) {
  va page = alloc(7168, 4096);
  st<u32>(page, 3);
  st<u32>(page + 4, 0x4B580001);
  place_str(page + 8, "d:\\default.xbe");
  place_u32s(page + 1024, {1, 2, 3, 4, 5, 6, 7, 8, 9});
  st<u32>(0x740030, page);
  char want[200];
  snprintf(want, sizeof want,
           "  \\[KERNEL\\] launch data page 0x%08X: type=3 titleid=0x4B580001 path='d:\\\\default.xbe'\n"
           "  \\[KERNEL\\]   launch data: 00000001 00000002 00000003 00000004 00000005 00000006 00000007 00000008\n",
           page);
  EXPECT_EXIT(kcall(bridge_HalReturnToFirmware, 3u), ::testing::ExitedWithCode(0), want);
}

TEST_F(Firmware, StackReportStaysInsideGuestRam) {
  regs().esp = 0x03FFFFF0;
  gx::st<u32>(0x03FFFFF0, 0xAABBCCDD);
  EXPECT_EXIT(kcall(bridge_HalReturnToFirmware, 0u), ::testing::ExitedWithCode(0),
              "guest esp=0x03FFFFEC:\n    GS 03FFFFEC [0-9A-F]{8}\n    GS 03FFFFF0 AABBCCDD\n    GS 03FFFFF4 00000000\n"
              "    GS 03FFFFF8 00000000\n    GS 03FFFFFC 00000000\n  \\[KERNEL\\] HalReturnToFirmware");
}

TEST_F(Firmware, InitiateShutdownExitsAtOnce) {
  va a = reg(0x00400000, 5);
  kcall(bridge_HalRegisterShutdownNotification, a, 1u);
  fake(0x00400000, 0, 3).body = [](Fake&, FakeCall&) { fprintf(stderr, "notified\n"); };
  setenv("RECOMP_SHUTDOWN_NOTIFY", "1", 1);
  EXPECT_EXIT(kcall(bridge_HalInitiateShutdown), ::testing::ExitedWithCode(0),
              "^\\[[0-9:.]+\\] INFO  \\[HAL   \\] HalInitiateShutdown \\(exiting\\)\n\\[EXIT\\] HalInitiateShutdown\n$");
  unsetenv("RECOMP_SHUTDOWN_NOTIFY");
  EXPECT_EQ(kcall(bridge_HalIsResetOrShutdownPending), 0u);
}

TEST_F(Firmware, BugChecks) {
  struct Case {
    const char* stop;  // RECOMP_BUGCHECK_STOP, null = unset
    bool stops;
  } cases[] = {{nullptr, false}, {"0", false}, {"", false}, {"1", true}, {"yes", true}};
  for (const Case& c : cases) {
    if (c.stop)
      setenv("RECOMP_BUGCHECK_STOP", c.stop, 1);
    else
      unsetenv("RECOMP_BUGCHECK_STOP");
    if (c.stops) {
      EXPECT_EXIT(kcall(bridge_KeBugCheck, 0x1Eu), ::testing::ExitedWithCode(0x1E),
                  "  \\[KERNEL\\] \\*\\*\\* KeBugCheck: code=0x0000001E \\*\\*\\*\n"
                  "\\[EXIT\\] bug check 0x0000001E: RECOMP_BUGCHECK_STOP is set, stopping as a console does\n");
    } else {
      regs().eax = 99;
      testing::internal::CaptureStderr();
      EXPECT_EQ(kcall(bridge_KeBugCheck, 0x1Eu), 0u);
      EXPECT_EQ(kcall(bridge_KeBugCheckEx, 0x7Fu, 1u, 2u, 3u, 4u), 0u);
      EXPECT_EQ(testing::internal::GetCapturedStderr(),
                "  [KERNEL] *** KeBugCheck: code=0x0000001E ***\n"
                "  [KERNEL] *** KeBugCheckEx: code=0x0000007F (0x00000001, 0x00000002, 0x00000003, 0x00000004) ***\n");
    }
  }
  unsetenv("RECOMP_BUGCHECK_STOP");
  EXPECT_EQ(kcall(bridge_KiBugCheckData), 0x740500u);
}

}  // namespace
