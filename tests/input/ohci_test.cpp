// The emulated USB host controllers: register semantics, the descriptor walk against the emulated
// gamepad, arrivals, interrupt delivery on kernel fakes, and trapped accesses.
#include <cstring>
#include <string>

#ifdef _WIN32
#include <windows.h>
#else
#include <ucontext.h>
#endif

#include "guest/testing.h"
#include "host/vm.h"
#include "input/input.h"
#include "input/input_internal.h"
#include "input/ohci.h"
#include "input/ohci_internal.h"
#include "kernel/kernel_irql.h"
#include "runtime/crash.h"

namespace ohcitest {
namespace {

using namespace gx;
namespace oh = input::ohci;

class OhciTest : public gx::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    for (const char* e : {"RECOMP_USB_TRACE", "RECOMP_USB_HC", "RECOMP_USB_NDP", "RECOMP_USB_PADS", "RECOMP_USB_PORT",
                          "RECOMP_USB_STATS", "RECOMP_INPUT_DIAG", "RECOMP_PAD_SCRIPT"})
      unsetenv(e);
    input::detail::reset_usb();
    oh::ResetForTests();
  }
  void TearDown() override {
    for (auto& c : g_connected_isr) c = 0;
    oh::ResetForTests();
    GuestTest::TearDown();
  }
  uint32_t Reg(uint32_t off) { return oh::s_hc[0].regs[off / 4].load(); }
  void Set(uint32_t off, uint32_t v) { oh::s_hc[0].regs[off / 4].store(v); }
  // Operational, master and root-hub-change interrupts enabled: the first gamepad arrives.
  void Arrive() {
    Set(0x04, 0x80);
    Set(0x10, 0x80000040);
    ::testing::internal::CaptureStdout();
    EXPECT_TRUE(oh::Poll());
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("device arriving on port 1"), std::string::npos) << out;
    Set(0x0C, 0);
  }
  // An ED with the given TDs (each: control word, buffer, length) ending at an empty tail TD.
  va Ed(uint32_t info, std::initializer_list<std::tuple<uint32_t, va, uint32_t>> tds) {
    va tail = alloc(16, 16);
    std::vector<va> t;
    for (size_t k = 0; k < tds.size(); k++) t.push_back(alloc(16, 16));
    size_t k = 0;
    for (auto& [ctl, buf, len] : tds) {
      st<u32>(t[k], ctl);
      st<u32>(t[k] + 4, buf);
      st<u32>(t[k] + 8, k + 1 < t.size() ? t[k + 1] : tail);
      st<u32>(t[k] + 12, buf + len - 1);
      k++;
    }
    va ed = alloc(16, 16);
    st<u32>(ed, info);
    st<u32>(ed + 4, tail);
    st<u32>(ed + 8, t.empty() ? tail : t[0]);
    st<u32>(ed + 12, 0);
    tds_ = t;
    return ed;
  }
  std::vector<va> tds_;
};

TEST_F(OhciTest, StartValues) {
  EXPECT_EQ(Reg(0x00), 0x10u);
  EXPECT_EQ(Reg(0x34), 0x27782EDFu);
  EXPECT_EQ(Reg(0x40), 0x3E67u);
  EXPECT_EQ(Reg(0x44), 0x628u);
  EXPECT_EQ(Reg(0x48), 0x202u);
  EXPECT_EQ(Reg(0x54), 0x100u);
  EXPECT_EQ(Reg(0x58), 0x100u);
  EXPECT_EQ(Reg(0x5C), 0u);
}

TEST_F(OhciTest, PortResetAndChangeBits) {
  Set(0x54, 0x10101);  // powered, connected, connect-status-change
  oh::Write(0, 0x54, 0x10, 4);
  EXPECT_EQ(Reg(0x54), 0x10101u | 2u | (1u << 20));
  EXPECT_EQ(Reg(0x0C) & 0x40, 0x40u);
  oh::Write(0, 0x54, 0x00010000, 4);
  EXPECT_EQ(Reg(0x54), 0x103u | (1u << 20));
  oh::Write(0, 0x54, 1, 4);  // clear port enable
  EXPECT_EQ(Reg(0x54) & 2, 0u);
  oh::Write(0, 0x54, 0x200, 4);  // clear power
  EXPECT_EQ(Reg(0x54) & 0x100, 0u);
  // A port without a device is not enabled by a reset.
  oh::Write(0, 0x58, 0x10, 4);
  EXPECT_EQ(Reg(0x58) & 2, 0u);
}

TEST_F(OhciTest, FrameNumberAdvancesEveryEightReads) {
  uint32_t before = oh::Read(0, 0x3C, 4);
  for (int k = 0; k < 7; k++) oh::Read(0, 0x3C, 4);
  EXPECT_EQ(oh::Read(0, 0x3C, 4), before + 1);
  EXPECT_EQ(oh::Read(0, 0x00, 1), 0x10u);
  EXPECT_EQ(oh::Read(0, 0x100, 4), 0u);
}

TEST_F(OhciTest, StatusIsWriteOneToClearAndResetClearsInterrupts) {
  Set(0x0C, 0x47);
  oh::Write(0, 0x0C, 0x04, 4);
  EXPECT_EQ(Reg(0x0C), 0x43u);
  EXPECT_EQ(oh::s_hc[0].acks, 1u);
  oh::Write(0, 0x10, 0x80000002, 4);
  oh::Write(0, 0x14, 0x2, 4);
  EXPECT_EQ(Reg(0x10), 0x80000000u);
  Set(0x04, 0x80 | 0x3C);
  oh::Write(0, 0x08, 0x4, 4);
  oh::Write(0, 0x08, 0x1, 4);
  EXPECT_EQ(Reg(0x04), 0x3Cu);
  EXPECT_EQ(Reg(0x08), 0x4u);
  EXPECT_EQ(Reg(0x0C), 0u);
  EXPECT_EQ(Reg(0x10), 0u);
  oh::Write(0, 0x48, 0x1234, 4);
  EXPECT_EQ(Reg(0x48), 0x1202u);  // keeps its port count
}

TEST_F(OhciTest, StringDescriptorStallsTheEndpoint) {
  Arrive();
  va setup = alloc(8);
  const uint8_t get_string[8] = {0x80, 0x06, 0x00, 0x03, 0x00, 0x00, 0xFF, 0x00};
  place(setup, get_string, 8);
  va buf = alloc(64);
  va ed = Ed(0, {{0u, setup, 8u}, {2u << 19, buf, 64u}});
  Set(0x20, ed);
  Set(0x04, 0x80 | 0x10);
  ::testing::internal::CaptureStdout();
  EXPECT_TRUE(oh::Poll());
  std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("STALL: unhandled control request 80 06 value 0300 index 0000 len 255"), std::string::npos) << out;
  EXPECT_EQ(ld<u32>(tds_[0]) >> 28, 0u);
  EXPECT_EQ(ld<u32>(tds_[1]) >> 28, 4u);
  EXPECT_EQ(ld<u32>(ed + 8) & 1, 1u);  // halted
  EXPECT_EQ(Reg(0x30), tds_[1]);       // the done queue, newest first
  EXPECT_EQ(ld<u32>(tds_[1] + 8), tds_[0]);
  EXPECT_EQ(Reg(0x0C) & 2, 2u);
}

TEST_F(OhciTest, DeviceDescriptorIsCopiedInParts) {
  Arrive();
  va setup = alloc(8);
  const uint8_t get_device[8] = {0x80, 0x06, 0x00, 0x01, 0x00, 0x00, 0x12, 0x00};
  place(setup, get_device, 8);
  va buf1 = alloc(8), buf2 = alloc(16);
  va ed = Ed(0, {{0u, setup, 8u}, {(2u << 19) | (1u << 18), buf1, 8u}, {(2u << 19) | (1u << 18), buf2, 16u}});
  Set(0x20, ed);
  Set(0x04, 0x80 | 0x10);
  EXPECT_TRUE(oh::Poll());
  uint8_t expect[18];
  ASSERT_EQ(usb_gamepad_control(0, get_device, expect, 64), 18);
  EXPECT_EQ(memcmp(hp(buf1), expect, 8), 0);
  EXPECT_EQ(memcmp(hp(buf2), expect + 8, 10), 0);
  EXPECT_EQ(ld<u32>(tds_[2] + 4), buf2 + 10);  // short, rounding allowed: advanced by what moved
  EXPECT_EQ(ld<u32>(tds_[2]) >> 28, 0u);
  EXPECT_EQ(ld<u32>(tds_[1] + 4), 0u);  // all of it moved
}

TEST_F(OhciTest, InterruptInOf32BytesReceives20AndUnderruns) {
  Arrive();
  va hcca = alloc(256, 256);
  va buf = alloc(32);
  va ed = Ed(1u << 7, {{2u << 19, buf, 32u}});
  st<u32>(hcca, ed);
  Set(0x18, hcca);
  Set(0x04, 0x80 | 0x04);
  ::testing::internal::CaptureStdout();
  EXPECT_TRUE(oh::Poll());
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(ld<u32>(tds_[0]) >> 28, 9u);
  EXPECT_EQ(ld<u32>(tds_[0] + 4), buf + 20);
  EXPECT_EQ(ld<u32>(ed + 8) & 1, 1u);
  EXPECT_EQ(ld<u8>(buf + 1), 20);  // the report's length byte
  EXPECT_EQ(ld<u32>(hcca + 0x84), tds_[0]);
  EXPECT_EQ(ld<u32>(hcca + 0x80), Reg(0x3C));
  EXPECT_EQ(Reg(0x3C), 8u);  // two frames: the arrival's and this one
}

TEST_F(OhciTest, SecondPadArrivesOnTheNextPortAfterTheFirstIsConfigured) {
  setenv("RECOMP_USB_PADS", "2", 1);
  setenv("RECOMP_USB_PORT", "1", 1);
  oh::ResetForTests();
  Arrive();
  EXPECT_EQ(Reg(0x58) & 0x10001, 0x10001u);  // port index 1
  EXPECT_EQ(Reg(0x54) & 1, 0u);
  for (int k = 0; k < 60; k++) oh::Poll();
  EXPECT_EQ(oh::Plugged(), 1);  // not before the first is configured
  const uint8_t set_config[8] = {0x00, 0x09, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00};
  uint8_t data[64];
  usb_gamepad_control(0, set_config, data, 64);
  ::testing::internal::CaptureStdout();
  for (int k = 0; k < 50; k++) oh::Poll();
  EXPECT_EQ(oh::Plugged(), 1);
  oh::Poll();
  std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(oh::Plugged(), 2);
  EXPECT_EQ(Reg(0x54) & 0x10001, 0x10001u);  // port index 0
  EXPECT_NE(out.find("[OHCI0] pad 2 arriving on port 1\n"), std::string::npos) << out;
  unsetenv("RECOMP_USB_PADS");
  unsetenv("RECOMP_USB_PORT");
}

TEST_F(OhciTest, UnacknowledgedStatusStopsTheThreadAfter201Deliveries) {
  va obj = words({0x00124560, 0xABCD});
  g_connected_isr[1] = obj;
  auto& isr = fake(0x00124560, 8);
  Set(0x04, 0x80);
  Set(0x10, 0x80000004);  // start of frame
  ::testing::internal::CaptureStdout();
  int polls = 0;
  while (oh::Poll() && polls < 1000) polls++;
  std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(isr.count(), 201u);
  EXPECT_EQ(polls, 201);
  EXPECT_EQ(isr.calls[0].ret, 0xDEADBEEFu);
  EXPECT_EQ(isr.calls[0].arg(0), obj);
  EXPECT_EQ(isr.calls[0].arg(1), 0xABCDu);
  EXPECT_NE(out.find("status 00000004 delivered 200 times with no acknowledgement; stopping"), std::string::npos);
  EXPECT_NE(out.find("raised 00000004 -> ISR declined it"), std::string::npos);
}

TEST_F(OhciTest, WaitingForAnOperationalControllerNeverEndsTheThread) {
  ::testing::internal::CaptureStdout();
  for (int k = 0; k < 2000; k++) ASSERT_TRUE(oh::Poll()) << k;
  std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("not operational after 6000 ms; still waiting"), std::string::npos) << out;
}

TEST_F(OhciTest, UndecodedAccessIsCountedAndReported) {
  oh::SetOnForTests(true);
#ifdef _WIN32
  CONTEXT native{};
#else
  ucontext_t native{};
#endif
  kx::fault::Context ctx;
  ctx.native = &native;
  uint8_t code[8] = {0xFF, 0x00, 0x90, 0x90, 0x90, 0x90};  // inc dword [rax]
  ctx.ip() = reinterpret_cast<uint64_t>(code);
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(xbox_OhciHandleMmio(&ctx, 0xFED08010), 0);
  std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("[OHCI1] undecoded access at +0x010: FF 00 90 90 90 90"), std::string::npos) << out;
  EXPECT_EQ(oh::s_hc[1].undecoded, 1u);
  EXPECT_EQ(xbox_OhciOwnsAddress(0xFED08FFF), 1);
  EXPECT_EQ(xbox_OhciOwnsAddress(0xFED09000), 0);
  oh::SetOnForTests(false);
  EXPECT_EQ(xbox_OhciOwnsAddress(0xFED00000), 0);
}

template <class T>
void poke(va a, T v) {
  *reinterpret_cast<volatile T*>(hp(a)) = v;
}
template <class T>
T peek(va a) {
  return *reinterpret_cast<volatile T*>(hp(a));
}

TEST_F(OhciTest, ARealTrapRoundTripThroughTheCrashHandler) {
  oh::SetOnForTests(true);
  Set(0x54, 0x10101);
  ASSERT_TRUE(kx::vm::protect(hp(0xFED00000), 4096, kx::vm::kNone));
  ASSERT_TRUE(kx::vm::protect(hp(0xFED08000), 4096, kx::vm::kNone));
  kx::fault::install();
  void* token = kx::fault::add(veh_handler, true);
  poke<u32>(0xFED00054, 0x00010000);
  u32 port = peek<u32>(0xFED00054);
  u32 writes = oh::s_hc[0].writes;
  st<u32>(0xFED08010, 0x80000000u);
  u8 rev = peek<u8>(0xFED08000);
  u16 fm = ld<u16>(0xFED0003C);
  kx::fault::remove(token);
  kx::vm::protect(hp(0xFED00000), 4096, kx::vm::kRW);
  kx::vm::protect(hp(0xFED08000), 4096, kx::vm::kRW);
  EXPECT_EQ(writes, 1u);
  EXPECT_EQ(port, 0x101u);
  EXPECT_EQ(oh::s_hc[1].regs[0x10 / 4].load(), 0x80000000u);
  EXPECT_EQ(rev, 0x10);
  EXPECT_EQ(fm, 0);
  oh::SetOnForTests(false);
}

}  // namespace
}  // namespace ohcitest
