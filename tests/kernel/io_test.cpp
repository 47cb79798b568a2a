// I/O manager: devices, IRPs, driver calls and completion, device queues, share access, cache size.
#include <cstring>
#include <string>
#include <vector>

#include "kfs_fixture.h"

extern "C" {
void bridge_IoCreateDevice();
void bridge_IoDeleteDevice();
void bridge_IoAllocateIrp();
void bridge_IoFreeIrp();
void bridge_IoInitializeIrp();
void bridge_IoBuildAsynchronousFsdRequest();
void bridge_IoBuildDeviceIoControlRequest();
void bridge_IofCallDriver();
void bridge_IofCompleteRequest();
void bridge_IoSynchronousFsdRequest();
void bridge_IoStartPacket();
void bridge_IoStartNextPacket();
void bridge_IoMarkIrpMustComplete();
void bridge_KeInitializeDeviceQueue();
void bridge_KeInsertDeviceQueue();
void bridge_KeInsertByKeyDeviceQueue();
void bridge_KeRemoveDeviceQueue();
void bridge_KeRemoveByKeyDeviceQueue();
void bridge_KeRemoveEntryDeviceQueue();
void bridge_IoCheckShareAccess();
void bridge_IoSetShareAccess();
void bridge_IoRemoveShareAccess();
void bridge_FscSetCacheSize();
void bridge_FscGetCacheSize();
void bridge_NtCreateDirectoryObject();
void bridge_NtOpenDirectoryObject();
void bridge_NtQueryDirectoryObject();
}

namespace {
KX_KERNEL_TEST_NAMES;
using kx_test::KfsTest;
namespace ks = ::kst;

class IoTest : public KfsTest {
 protected:
  void switch_on() {
    setenv("RECOMP_IO_REQUESTS", "1", 1);
    io_reset_for_tests();
  }
  // A driver object whose dispatch routine for `major` and start-I/O routine are at the given
  // console addresses.
  va driver(u32 major, va dispatch, va start_io = 0) {
    va d = alloc(12 + 4 * 28);
    st<u32>(d, start_io);
    st<u32>(d + 12 + 4 * major, dispatch);
    return d;
  }
  va device(va drv, u32 ext = 0, u32 type = 7) {
    va out = alloc(4);
    EXPECT_EQ(kcall(bridge_IoCreateDevice, drv, ext, 0u, type, 0u, out), ks::kSuccess);
    return ld<u32>(out);
  }
  va irp_with(u32 n) { return kcall(bridge_IoAllocateIrp, n); }
  u32 call_driver(va dev, va irp) {
    r().ecx = dev;
    r().edx = irp;
    return kcall(bridge_IofCallDriver);
  }
  void complete(va irp) {
    r().ecx = irp;
    r().edx = 0;
    kcall(bridge_IofCompleteRequest);
  }
};

TEST_F(IoTest, CreateDeviceLayout) {
  va out = alloc(4);
  ASSERT_EQ(kcall(bridge_IoCreateDevice, 0x1000u, 5u, counted("\\Device\\X"), 0x102u, 1u, out), ks::kSuccess);
  va d = ld<u32>(out);
  EXPECT_EQ(ld<u16>(d), 3u);
  EXPECT_EQ(ld<u16>(d + 2), 77u);
  EXPECT_EQ(ld<u32>(d + 24), d + 72);
  EXPECT_GE(xbox_HeapBlockSize(d), 80u);
  EXPECT_EQ(ld<u8>(d + 28), 2u);  // low byte of the type
  EXPECT_EQ(ld<u32>(d + 20), 0x1Au);
  EXPECT_EQ(ld<u8>(d + 30), 1u);
  EXPECT_EQ(ld<u32>(d + 8), 0x1000u);
  EXPECT_EQ(ld<u8>(d + 52), 1u);  // lock event: synchronization event, signalled
  EXPECT_EQ(ld<u32>(d + 56), 1u);
  EXPECT_EQ(ld<u32>(d + 12), 0u);
  EXPECT_EQ(ld<u16>(d + 40), 20u);
  EXPECT_EQ(ld<u32>(d + 44), d + 44);
  va other = device(0, 0, 0x21);
  EXPECT_EQ(ld<u32>(other + 12), other);  // mounted-or-self
  EXPECT_EQ(ld<u32>(other + 24), 0u);
  EXPECT_EQ(ld<u32>(other + 20), 0x10u);
}

TEST_F(IoTest, SwitchOffRunsNoDriverCode) {
  Fake& dispatch = fake(0x00170000, 8);
  va dev = device(driver(3, 0x00170000));
  va irp = irp_with(2);
  EXPECT_EQ(call_driver(dev, irp), ks::kSuccess);
  EXPECT_EQ(dispatch.count(), 0u);
  EXPECT_EQ(ld<u8>(irp + 25), 3u);  // untouched
  EXPECT_EQ(kcall(bridge_IoSynchronousFsdRequest, 3u, dev, alloc(16), 16u, 0u), ks::kSuccess);
  EXPECT_EQ(dispatch.count(), 0u);
}

TEST_F(IoTest, IrpInitAndCallDriver) {
  switch_on();
  Fake& dispatch = fake(0x00170000, 8);
  dispatch.result = 0x1234;
  va dev = device(driver(3, 0x00170000));
  st<u8>(dev + 30, 2);
  va buf = alloc(64), io = alloc(8), off = alloc(8);
  st<u64>(off, 0x200);
  va irp = kcall(bridge_IoBuildAsynchronousFsdRequest, 3u, dev, buf, 64u, off, io);
  ASSERT_NE(irp, 0u);
  EXPECT_EQ(ld<u16>(irp), 6u);
  EXPECT_EQ(ld<u16>(irp + 2), 104u + 80u);
  EXPECT_EQ(ld<u8>(irp + 24), 2u);
  EXPECT_EQ(ld<u8>(irp + 25), 3u);
  EXPECT_EQ(ld<u32>(irp + 92), irp + 184);
  EXPECT_EQ(ld<u32>(irp + 48), buf);
  EXPECT_EQ(ld<u32>(irp + 28), io);
  va loc = irp + 144;
  EXPECT_EQ(ld<u8>(loc), 3u);
  EXPECT_EQ(ld<u32>(loc + 4), 64u);
  EXPECT_EQ(ld<u64>(loc + 12), 0x200u);
  EXPECT_EQ(call_driver(dev, irp), 0x1234u);
  ASSERT_EQ(dispatch.count(), 1u);
  EXPECT_EQ(dispatch.calls[0].arg(0), dev);
  EXPECT_EQ(dispatch.calls[0].arg(1), irp);
  EXPECT_EQ(ld<u8>(irp + 25), 2u);
  EXPECT_EQ(ld<u32>(irp + 92), loc);
  EXPECT_EQ(ld<u32>(loc + 24), dev);
  // Device control.
  va ctl = kcall(bridge_IoBuildDeviceIoControlRequest, 0x29u, dev, buf, 8u, buf + 16, 32u, 1u, 0u, io);
  ASSERT_NE(ctl, 0u);
  EXPECT_EQ(ld<u8>(ctl + 144), 11u);
  EXPECT_EQ(ld<u32>(ctl + 144 + 16), 0x29u);
  EXPECT_EQ(ld<u8>(ctl + 5) & 2u, 2u);
  EXPECT_EQ(ld<u32>(ctl + 56), 32u);
}

TEST_F(IoTest, CompletionFromTheTopLocation) {
  switch_on();
  Fake& routine = fake(0x00180000, 12);
  routine.result = 0xC0000016;
  va irp = irp_with(2);
  // The driver of location 2 (the first one used) asked for its routine on success.
  st<u8>(irp + 25, 2);
  st<u32>(irp + 92, irp + 104 + 40);
  va loc2 = irp + 144;
  st<u8>(loc2 + 3, 0x40);
  st<u32>(loc2 + 32, 0x00180000);
  st<u32>(loc2 + 36, 0x77);
  complete(irp);
  ASSERT_EQ(routine.count(), 1u);
  EXPECT_EQ(routine.calls[0].arg(0), 0u);  // top reached: no device
  EXPECT_EQ(routine.calls[0].arg(1), irp);
  EXPECT_EQ(routine.calls[0].arg(2), 0x77u);
  EXPECT_EQ(ld<u16>(irp), 6u);  // left alone: still an IRP
  // Another IRP whose routine lets completion go on: the status reaches the user block, the IRP is freed.
  routine.result = 0;
  va irp2 = irp_with(1);
  va io = alloc(8);
  st<u32>(irp2 + 28, io);
  st<u32>(irp2 + 16, 0x55);
  st<u32>(irp2 + 20, 9);
  st<u8>(irp2 + 25, 1);
  st<u32>(irp2 + 92, irp2 + 104);
  st<u8>(irp2 + 104 + 3, 0x80);  // on error only: not called for a success status
  complete(irp2);
  EXPECT_EQ(routine.count(), 1u);
  EXPECT_EQ(ld<u32>(io), 0x55u);
  EXPECT_EQ(ld<u32>(io + 4), 9u);
}

TEST_F(IoTest, BadIrpsGoToTheBugCheck) {
  va notirp = alloc(256);
  ::testing::internal::CaptureStderr();
  kcall(bridge_IoFreeIrp, notirp);
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("IoFreeIrp: 0x" + [&] {
    char b[16];
    snprintf(b, sizeof b, "%08X", notirp);
    return std::string(b);
  }() + " is not an IRP (bug check 0x44 on a console)"), std::string::npos);
  switch_on();
  va irp = irp_with(1);
  st<u8>(irp + 25, 1);  // no location left below
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(call_driver(device(driver(3, 0x00170000)), irp), ks::kUnsuccessful);
  err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("out of stack locations (bug check 0x35 on a console)"), std::string::npos);
}

TEST_F(IoTest, DeviceQueueByKey) {
  va q = alloc(12);
  kcall(bridge_KeInitializeDeviceQueue, q);
  EXPECT_EQ(ld<u16>(q), 20u);
  va e[4];
  for (auto& x : e) x = alloc(16);
  EXPECT_EQ(kcall(bridge_KeInsertDeviceQueue, q, e[0]), 0u);  // not busy: becomes busy
  EXPECT_EQ(ld<u8>(q + 3), 1u);
  EXPECT_EQ(kcall(bridge_KeInsertByKeyDeviceQueue, q, e[1], 5u), 1u);
  EXPECT_EQ(kcall(bridge_KeInsertByKeyDeviceQueue, q, e[2], 3u), 1u);
  EXPECT_EQ(kcall(bridge_KeInsertByKeyDeviceQueue, q, e[3], 5u), 1u);
  // Order 3, 5, 5 (the second 5 after the first).
  EXPECT_EQ(ld<u32>(q + 4), e[2]);
  EXPECT_EQ(ld<u32>(e[2]), e[1]);
  EXPECT_EQ(ld<u32>(e[1]), e[3]);
  EXPECT_EQ(kcall(bridge_KeRemoveByKeyDeviceQueue, q, 4u), e[1]);
  EXPECT_EQ(ld<u8>(e[1] + 12), 0u);
  EXPECT_EQ(kcall(bridge_KeRemoveByKeyDeviceQueue, q, 9u), e[2]);
  EXPECT_EQ(kcall(bridge_KeRemoveEntryDeviceQueue, q, e[3]), 1u);
  EXPECT_EQ(kcall(bridge_KeRemoveEntryDeviceQueue, q, e[3]), 0u);
  EXPECT_EQ(kcall(bridge_KeRemoveDeviceQueue, q), 0u);
  EXPECT_EQ(ld<u8>(q + 3), 0u);  // an empty removal clears busy
}

TEST_F(IoTest, StartIoSerialisesPackets) {
  switch_on();
  Fake& start = fake(0x00190000, 8);
  va dev = device(driver(3, 0x00170000, 0x00190000));
  va a = irp_with(1), b = irp_with(1);
  kcall(bridge_IoStartPacket, dev, a, 0u, 0u);
  ASSERT_EQ(start.count(), 1u);
  EXPECT_EQ(start.calls[0].arg(1), a);
  EXPECT_EQ(ld<u32>(dev + 16), a);
  kcall(bridge_IoStartPacket, dev, b, 0u, 0u);  // busy: waits
  EXPECT_EQ(start.count(), 1u);
  kcall(bridge_IoStartNextPacket, dev, 0u);
  ASSERT_EQ(start.count(), 2u);
  EXPECT_EQ(start.calls[1].arg(1), b);
  kcall(bridge_IoStartNextPacket, dev, 0u);
  EXPECT_EQ(ld<u32>(dev + 16), 0u);
  EXPECT_EQ(ld<u8>(dev + 43), 0u);
  // A start-next asked from inside start-I/O runs after it returns.
  va c = irp_with(1), d = irp_with(1);
  start.body = [&](Fake&, gx::testing::FakeCall& call) {
    if (ld<u32>(r().esp + 8) == c) {
      kcall(bridge_IoStartPacket, dev, d, 0u, 0u);
      kcall(bridge_IoStartNextPacket, dev, 0u);
    }
  };
  kcall(bridge_IoStartPacket, dev, c, 0u, 0u);
  ASSERT_EQ(start.count(), 4u);
  EXPECT_EQ(start.calls[3].arg(1), d);
}

TEST_F(IoTest, ShareAccess) {
  va fo = alloc(4), rec = alloc(8);
  kcall(bridge_IoSetShareAccess, 0x1u, 0x1u, fo, rec);  // one reader sharing only reads
  EXPECT_EQ(ld<u8>(rec), 1u);
  EXPECT_EQ(ld<u8>(rec + 1), 1u);
  EXPECT_EQ(ld<u8>(rec + 4), 1u);
  EXPECT_EQ(ld<u8>(fo + 2), 0x12u);
  va fo2 = alloc(4);
  EXPECT_EQ(kcall(bridge_IoCheckShareAccess, 0x2u, 0x7u, fo2, rec, 1u), 0xC0000043u);
  EXPECT_EQ(kcall(bridge_IoCheckShareAccess, 0x1u, 0x3u, fo2, rec, 1u), ks::kSuccess);
  EXPECT_EQ(ld<u8>(rec), 2u);
  EXPECT_EQ(ld<u8>(rec + 1), 2u);
  kcall(bridge_IoRemoveShareAccess, fo2, rec);
  EXPECT_EQ(ld<u8>(rec), 1u);
  EXPECT_EQ(ld<u8>(rec + 1), 1u);
  EXPECT_EQ(ld<u8>(rec + 4), 1u);
  // No access bit: nothing checked.
  EXPECT_EQ(kcall(bridge_IoCheckShareAccess, 0x100u, 0u, fo2, rec, 1u), ks::kSuccess);
  EXPECT_EQ(ld<u8>(rec), 1u);
}

TEST_F(IoTest, CacheSizeAndDirectoryObjects) {
  EXPECT_EQ(kcall(bridge_FscGetCacheSize), 16u);
  EXPECT_EQ(kcall(bridge_FscSetCacheSize, 2049u), ks::kInvalidParameter);
  EXPECT_EQ(kcall(bridge_FscSetCacheSize, 2048u), ks::kSuccess);
  EXPECT_EQ(kcall(bridge_FscGetCacheSize), 2048u);
  va h = alloc(4), len = alloc(4);
  EXPECT_EQ(kcall(bridge_NtCreateDirectoryObject, h, 0u), ks::kSuccess);
  EXPECT_EQ(ld<u32>(h), 0xBEEF0010u);
  EXPECT_EQ(kcall(bridge_NtQueryDirectoryObject, 0xBEEF0010u, alloc(16), 16u, 1u, 0u, len), 0x8000001Au);
  EXPECT_EQ(kcall(bridge_NtQueryDirectoryObject, 0xBEEF0010u, alloc(16), 8u, 1u, 0u, len), ks::kInvalidParameter);
  EXPECT_EQ(kcall(bridge_NtQueryDirectoryObject, 0x1234u, alloc(16), 16u, 1u, 0u, len), ks::kInvalidHandle);
  EXPECT_EQ(kcall(bridge_NtOpenDirectoryObject, h, 0u), ks::kObjectNameNotFound);
  EXPECT_EQ(ld<u32>(h), 0u);
}

TEST_F(IoTest, MustCompleteAndInitialize) {
  va irp = alloc(104 + 80);
  kcall(bridge_IoInitializeIrp, irp, 184u, 2u);
  EXPECT_EQ(ld<u16>(irp), 6u);
  EXPECT_EQ(ld<u8>(irp + 25), 3u);
  st<u32>(irp + 92, irp + 144);
  kcall(bridge_IoMarkIrpMustComplete, irp);
  EXPECT_EQ(ld<u8>(irp + 144 + 3), 2u);
  // A packet size too small for its locations is not initialised.
  va small = alloc(104);
  fill(small, 0xAB, 104);
  kcall(bridge_IoInitializeIrp, small, 104u, 2u);
  EXPECT_EQ(ld<u8>(small), 0xABu);
}

TEST_F(IoTest, HostTwinsHaveNoDriverStack) {
  void* dev = nullptr;
  XboxAnsiString name{3, 3, "dev"};
  ASSERT_EQ(xbox_IoCreateDevice(nullptr, 8, &name, 7, false, &dev), ks::kSuccess);
  ASSERT_NE(dev, nullptr);
  XboxIoStatus io{5, 6};
  EXPECT_EQ(xbox_IoBuildSynchronousFsdRequest(3, dev, nullptr, 16, nullptr, nullptr, &io), nullptr);
  EXPECT_EQ(io.status, 0u);
  EXPECT_EQ(io.information, 0u);
  uint32_t ret = 9;
  EXPECT_EQ(xbox_IoSynchronousDeviceIoControlRequest(1, dev, nullptr, 0, nullptr, 0, &ret, false), ks::kSuccess);
  EXPECT_EQ(ret, 0u);
  EXPECT_EQ(xbox_IoInvalidDeviceRequest(dev, nullptr), 0xC0000010u);
  unsigned char packet[16];
  memset(packet, 0xAB, sizeof packet);
  xbox_IoInitializeIrp(packet, 12, 1);
  EXPECT_EQ(packet[11], 0u);
  EXPECT_EQ(packet[12], 0xABu);
  xbox_IoDeleteDevice(dev);
}

}  // namespace
