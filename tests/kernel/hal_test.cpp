// The hardware-abstraction answers: SMBus table, video encoder options, ports, PCI space and the
// floating-point state save.
#include <xmmintrin.h>

#include <cstdlib>
#include <string>

#include <gmock/gmock.h>

#include "guest/testing.h"
#include "kcall_fixture.h"
#include "kernel/kernel_bridge.h"
#include "kernel/kernel_hal.h"
#include "runtime/nv2a_ack.h"
#include "runtime/xbox_memory_layout.h"

using namespace gx;
using ::testing::HasSubstr;

extern "C" {
void bridge_HalReadSMBusValue();
void bridge_HalReadSMCTrayState();
void bridge_HalReadWritePCISpace();
void bridge_READ_PORT_BUFFER_USHORT();
void bridge_AvSetDisplayMode();
void bridge_AvSendTVEncoderOption();
void bridge_AvGetSavedDataAddress();
void bridge_AvSetSavedDataAddress();
void bridge_KeSaveFloatingPointState();
void bridge_KeRestoreFloatingPointState();
}

namespace {
using kx_test::kcall;
class HalTest : public gx::testing::GuestTest {};
}  // namespace

TEST_F(HalTest, SmbusAnswerTable) {
  struct {
    u32 slave, cmd, value;
  } cases[] = {{0x98, 0x00, 35},   {0x98, 0x01, 40},   {0x98, 0x07, 30},   {0x20, 0x01, 0x50}, {0x20, 0x03, 0x60},
               {0x20, 0x04, 0x04}, {0x20, 0x09, 40},   {0x20, 0x0A, 35},   {0x20, 0x0E, 0},    {0x20, 0x11, 0},
               {0x20, 0x10, 50},   {0x20, 0x42, 0},    {0xD4, 0x05, 0},    {0x42, 0x01, 0},    {0x120, 0x103, 0x60}};
  va out = alloc(4);
  for (auto& c : cases) {
    gx::st<u32>(out, 0xDEADBEEF);
    EXPECT_EQ(kcall(bridge_HalReadSMBusValue, c.slave, c.cmd, 0u, out), kst::kSuccess);
    EXPECT_EQ(ld<u32>(out), c.value) << std::hex << c.slave << " " << c.cmd;
  }
  EXPECT_EQ(kcall(bridge_HalReadSMBusValue, 0x20u, 0x03u, 0u, 0u), kst::kInvalidParameter);
}

TEST_F(HalTest, TrayStatePciAndPortBuffers) {
  va state = alloc(4), count = words({9});
  EXPECT_EQ(kcall(bridge_HalReadSMCTrayState, state, count), kst::kSuccess);
  EXPECT_EQ(ld<u32>(state), 0x60u);
  EXPECT_EQ(ld<u32>(count), 0u);
  va buf = alloc(8);
  fill(buf, 0x5A, 8);
  kcall(bridge_HalReadWritePCISpace, 0u, 1u, 8u, buf, 6u, 0u);
  EXPECT_EQ(ld<u32>(buf), 0u);
  EXPECT_EQ(ld<u16>(buf + 4), 0u);
  EXPECT_EQ(ld<u8>(buf + 6), 0x5A);
  fill(buf, 0x5A, 8);
  kcall(bridge_HalReadWritePCISpace, 0u, 1u, 8u, buf, 6u, 1u);  // a write changes nothing
  EXPECT_EQ(ld<u8>(buf), 0x5A);
  kcall(bridge_READ_PORT_BUFFER_USHORT, 0x10u, buf, 3u);
  EXPECT_EQ(ld<u32>(buf), 0xFFFFFFFFu);
  EXPECT_EQ(ld<u16>(buf + 4), 0xFFFF);
  EXPECT_EQ(ld<u8>(buf + 6), 0x5A);
}

TEST_F(HalTest, EncoderOptionsFollowDisplayMode) {
  va out = alloc(4);
  ::testing::internal::CaptureStderr();
  kcall(bridge_AvSetDisplayMode, 0xFD000000u, 0u, 0x00010203u, 0x12u, 2560u, 0x00F00000u);
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_THAT(err, HasSubstr("  [AV] SetDisplayMode mode=0x00010203 format=0x00000012 pitch=2560 fb=0x00F00000\n"));
  u32 pitch = 0;
  EXPECT_EQ(xbox_GetDisplayFramebuffer(&pitch), 0x80F00000u);
  EXPECT_EQ(pitch, 2560u);
  kcall(bridge_AvSendTVEncoderOption, 0u, 13u, 0u, out);
  EXPECT_EQ(ld<u32>(out), 0x00010203u);
  struct {
    u32 option, value;
  } cases[] = {{4, 0}, {5, 0}, {6, 0x00400104}, {15, 0}, {16, 0}, {17, 0}, {20, 0x03010000}, {21, 0}};
  for (auto& c : cases) {
    gx::st<u32>(out, 0x1234);
    kcall(bridge_AvSendTVEncoderOption, 0u, c.option, 0u, out);
    EXPECT_EQ(ld<u32>(out), c.value) << c.option;
  }
  gx::st<u32>(out, 0x1234);
  kcall(bridge_AvSendTVEncoderOption, 0u, 99u, 0u, out);
  EXPECT_EQ(ld<u32>(out), 0x1234u);  // unknown option: unwritten
  kcall(bridge_AvSendTVEncoderOption, 0u, 12u, 0u, 0u);
  kcall(bridge_AvSendTVEncoderOption, 0u, 13u, 0u, out);
  EXPECT_EQ(ld<u32>(out), 0u);
  // A contiguous-window address is used unchanged.
  ::testing::internal::CaptureStderr();
  kcall(bridge_AvSetDisplayMode, 0xFD000000u, 0u, 1u, 0u, 640u, 0x80F00000u);
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(xbox_GetDisplayFramebuffer(nullptr), 0x80F00000u);
  kcall(bridge_AvSetSavedDataAddress, 0x80123000u);
  EXPECT_EQ(kcall(bridge_AvGetSavedDataAddress), 0x80123000u);
}

TEST_F(HalTest, PortsFollowVblankAndReportOnce) {
  u32 a = xbox_PortIn(0x80C0, 1);
  xbox_Nv2aCountVblank();
  u32 b = xbox_PortIn(0x180C0, 1);
  EXPECT_EQ(a ^ b, 0x20u);
  EXPECT_TRUE(a == 0x20 || b == 0x20);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(xbox_PortIn(0x1234, 4), 0u);
  EXPECT_EQ(xbox_PortIn(0x1234, 4), 0u);
  xbox_PortOut(0x1234, 5, 4);
  xbox_PortOut(0x80C0, 5, 4);
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(err,
            "  [PORT] read of port 0x1234 reads 0 (value 0x00000000)\n"
            "  [PORT] write to port 0x1234 ignored (value 0x00000005)\n");
}

TEST_F(HalTest, FloatingPointSaveRestore) {
  unsigned before = _mm_getcsr();
  _mm_setcsr(0x1F80 | 0x6000);  // round toward zero
  va rec = alloc(24);
  EXPECT_EQ(kcall(bridge_KeSaveFloatingPointState, rec), kst::kSuccess);
  EXPECT_EQ(ld<u8>(rec), 4);
  EXPECT_EQ(ld<u16>(rec + 8), 0x027F);
  EXPECT_EQ(ld<u32>(rec + 12), 0x7F80u);
  EXPECT_EQ(_mm_getcsr() & 0xFFC0u, 0x1F80u);
  EXPECT_EQ(kcall(bridge_KeRestoreFloatingPointState, rec), kst::kSuccess);
  EXPECT_EQ(_mm_getcsr() & 0xFFC0u, 0x7F80u);
  EXPECT_EQ(ld<u8>(rec), 0);
  _mm_setcsr(before);
  unsetenv("RECOMP_BUGCHECK_STOP");
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(kcall(bridge_KeRestoreFloatingPointState, rec), 0u);
  EXPECT_THAT(::testing::internal::GetCapturedStderr(),
              HasSubstr("KeRestoreFloatingPointState: 0x" + [&] {
                char b[16];
                snprintf(b, sizeof b, "%08X", rec);
                return std::string(b);
              }() + " not saved (bug check 0xE7 on a console)"));
}

TEST(HalDeath, RestoreOfUnsavedRecordStopsWithSwitch) {
  EXPECT_EXIT(
      {
        setenv("RECOMP_BUGCHECK_STOP", "1", 1);
        xbox_MemoryLayoutSetQuiet(true);
        xbox_MemoryLayoutInit(nullptr, 0);
        regs().esp = 0x00F7FFF0;
        u32 rec = 0x01000000;
        gx::st<u32>(rec, 0);
        kcall(bridge_KeRestoreFloatingPointState, rec);
        exit(0);
      },
      ::testing::ExitedWithCode(0xE7), "bug check 0x000000E7");
}
