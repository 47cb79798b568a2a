// Kernel memory services through their bridges, with the arguments on the guest stack.
#include <gtest/gtest.h>
#ifdef _WIN32
#include <windows.h>
#endif
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "kernel_fixture.h"
#include "runtime/guest_heap.h"
#include "runtime/guest_vad.h"
#include "runtime/guest_vmem.h"
#include "runtime/xbox_memory_layout.h"

extern "C" {
void bridge_NtAllocateVirtualMemory();
void bridge_NtFreeVirtualMemory();
void bridge_NtQueryVirtualMemory();
void bridge_NtProtectVirtualMemory();
void bridge_MmAllocateContiguousMemory();
void bridge_MmAllocateContiguousMemoryEx();
void bridge_MmFreeContiguousMemory();
void bridge_MmAllocateSystemMemory();
void bridge_MmFreeSystemMemory();
void bridge_MmCreateKernelStack();
void bridge_MmDeleteKernelStack();
void bridge_MmMapIoSpace();
void bridge_MmUnmapIoSpace();
void bridge_MmGetPhysicalAddress();
void bridge_MmIsAddressValid();
void bridge_MmQueryAddressProtect();
void bridge_MmSetAddressProtect();
void bridge_MmQueryAllocationSize();
void bridge_MmQueryStatistics();
void bridge_MmClaimGpuInstanceMemory();
void bridge_MmPersistContiguousMemory();
void bridge_MmLockUnlockBufferPages();
void bridge_MmLockUnlockPhysicalPage();
void bridge_MmDbgReleaseAddress();
void bridge_MmGlobalData();
void bridge_MmDbgAllocateMemory();
void bridge_MmDbgFreeMemory();
void bridge_MmDbgQueryAvailablePages();
void bridge_MmDbgWriteCheck();
void bridge_ExAllocatePool();
void bridge_ExAllocatePoolWithTag();
void bridge_ExFreePool();
void bridge_ExQueryPoolBlockSize();
}

namespace {
KX_KERNEL_TEST_NAMES;

constexpr u32 kOk = 0, kInvalid = 0xC000000D, kNoMemory = 0xC0000017, kConflicting = 0xC0000018,
              kBadProtection = 0xC0000045, kCannotProtect = 0xC000002D, kAccessViolation = 0xC0000005,
              kUnsuccessful = 0xC0000001;

class Memory : public KernelTest {
 protected:
  void SetUp() override {
    unsetenv("RECOMP_VAD");
    unsetenv("RECOMP_HEAP_RECLAIM");
    xbox_HeapReset();  // before the kernel's own start-up allocations
    guest_vad_shutdown();
    KernelTest::SetUp();
    next_cell_ = 0x00702000;
    base_ = cell(4);
    size_ = cell(4);
    info_ = cell(28);
    ::testing::internal::CaptureStderr();
  }
  void TearDown() override {
    log_ = ::testing::internal::GetCapturedStderr();
    guest_vad_shutdown();
    unsetenv("RECOMP_VAD");
    xbox_HeapReset();
    KernelTest::TearDown();
  }
  // Standard error so far (the capture is restarted).
  std::string err() {
    std::string s = ::testing::internal::GetCapturedStderr();
    ::testing::internal::CaptureStderr();
    return s;
  }
  u32 nt_alloc(u32 base, u32 size, u32 type, u32 prot = 0x04, u32 zero_bits = 0) {
    st<u32>(base_, base);
    st<u32>(size_, size);
    return kcall(bridge_NtAllocateVirtualMemory, base_, zero_bits, size_, type, prot);
  }
  u32 nt_free(u32 base, u32 size, u32 type) {
    st<u32>(base_, base);
    st<u32>(size_, size);
    return kcall(bridge_NtFreeVirtualMemory, base_, size_, type);
  }
  u32 info(int i) { return ld<u32>(info_ + 4 * i); }
  // Argument records in low RAM, clear of the heap that the tests fill.
  va cell(u32 n) {
    va a = next_cell_;
    next_cell_ += (n + 15) & ~15u;
    fill(a, 0, n);
    return a;
  }
  va next_cell_ = 0;
  va base_ = 0, size_ = 0, info_ = 0;
  std::string log_;
};

TEST_F(Memory, AllocateReserveCommitFromTheHeap) {
  ASSERT_EQ(nt_alloc(0, 0x10000, 0x3000), kOk);
  va b = ld<u32>(base_);
  EXPECT_GE(b, xbox_layout::kHeapStart);
  EXPECT_EQ(b % 4096, 0u);
  EXPECT_EQ(ld<u32>(size_), 0x10000u);
  EXPECT_EQ(xbox_HeapBlockAt(b), 0x10000u);
  EXPECT_NE(err().find("  [KERNEL] NtAllocateVirtualMemory: base=0x00000000 size=65536 type=0x3000 prot=0x4\n"),
            std::string::npos);
  // A commit inside it is answered without writing anything back.
  EXPECT_EQ(nt_alloc(b + 0x1000, 0x2000, 0x1000), kOk);
  EXPECT_EQ(ld<u32>(base_), b + 0x1000);
  EXPECT_EQ(ld<u32>(size_), 0x2000u);
  EXPECT_NE(err().find("MEM_COMMIT on existing region"), std::string::npos);
}

TEST_F(Memory, AllocateRefusals) {
  EXPECT_EQ(nt_alloc(0, 0, 0x3000), kBadProtection);
  // A commit where nothing was allocated does not pretend the memory exists.
  EXPECT_EQ(nt_alloc(0x03000000, 0x1000, 0x1000), kConflicting);
  va b = 0;
  ASSERT_EQ(nt_alloc(0, 0x2000, 0x3000), kOk);
  b = ld<u32>(base_);
  EXPECT_EQ(nt_alloc(b, 0x3000, 0x1000), kConflicting) << "runs past the allocation";
  // A reservation that is not a whole number of pages still backs its last page.
  ASSERT_EQ(nt_alloc(0, 0x1800, 0x2000), kOk);
  b = ld<u32>(base_);
  EXPECT_EQ(ld<u32>(size_), 0x1800u);
  EXPECT_EQ(nt_alloc(b, 0x2000, 0x1000), kOk);
  // Bad pointers.
  EXPECT_EQ(kcall(bridge_NtAllocateVirtualMemory, 0x10u, 0u, size_, 0x3000u, 4u), kAccessViolation);
  EXPECT_EQ(kcall(bridge_NtAllocateVirtualMemory, base_, 0u, 0x90000000u, 0x3000u, 4u), kAccessViolation);
  // More than the heap holds: a commit fails, a huge request never wraps into a small block.
  EXPECT_EQ(nt_alloc(0, 0x04000000, 0x3000), kNoMemory);
  EXPECT_EQ(nt_alloc(0, 0xFFFFF000, 0x3000), kNoMemory);
}

TEST_F(Memory, PureReserveIsHalvedUntilTheHeapCanBackIt) {
  EXPECT_EQ(nt_alloc(0, 0x04000000, 0x2000), kOk);
  EXPECT_EQ(ld<u32>(size_), 0x02000000u);
  EXPECT_EQ(xbox_HeapBlockAt(ld<u32>(base_)), 0x02000000u);
  EXPECT_NE(err().find("  [KERNEL] NtAllocateVirtualMemory: reserve of 67108864 clamped to 33554432 (heap cannot back "
                       "the full range)\n"),
            std::string::npos);
  // A small pure reserve that does not fit fails.
  ASSERT_NE(xbox_HeapAlloc(0x00F00000, 16), 0u);  // 1.5 MB left
  EXPECT_EQ(nt_alloc(0, 0x00FFF000, 0x2000), kOk);
  EXPECT_EQ(ld<u32>(size_), 0x000FFF00u);  // halved four times
  EXPECT_EQ(nt_alloc(0, 0x10000, 0x2000), kOk);
  while (xbox_HeapAlloc(0x10000, 16)) {
  }
  EXPECT_EQ(nt_alloc(0, 0x10000, 0x2000), kNoMemory);
}

TEST_F(Memory, FreeReleaseDecommitAndRefusals) {
  ASSERT_EQ(nt_alloc(0, 0x3000, 0x3000), kOk);
  va b = ld<u32>(base_);
  fill(b, 0x77, 0x3000);
  EXPECT_EQ(nt_free(b, 0x1000, 0x4000), kOk);  // decommit: the first page zeroed
  EXPECT_EQ(ld<u32>(b), 0u);
  EXPECT_EQ(ld<u32>(b + 0x1000), 0x77777777u);
  EXPECT_EQ(nt_free(b, 0, 0x4000), kOk);  // the whole block
  EXPECT_EQ(ld<u32>(b + 0x2FFC), 0u);
  EXPECT_EQ(nt_free(b, 0, 0x8000), kOk);
  EXPECT_EQ(ld<u32>(size_), 0u);
  EXPECT_EQ(xbox_HeapBlockAt(b), 0u);
  EXPECT_EQ(nt_free(b, 0, 0x8000), kUnsuccessful) << "freed twice";
  EXPECT_EQ(nt_free(0, 0, 0x8000), kInvalid);
  EXPECT_EQ(kcall(bridge_NtFreeVirtualMemory, 0u, size_, 0x8000u), kInvalid);
  EXPECT_EQ(kcall(bridge_NtFreeVirtualMemory, 0x20u, size_, 0x8000u), kAccessViolation);
}

TEST_F(Memory, QueryAnswersFromTheImageBounds) {
  g_xbox_code_lo = 0x00011000;
  struct Case {
    u32 addr, state, size, base;
  } cases[] = {
      {0x00100123, 0x1000, 0x4000000 - 0x100000, 0x100000},
      {0x00005000, 0x10000, 4096, 0x5000},
      {0x04001000, 0x10000, 4096, 0x04001000},
      {0x00011000, 0x1000, 0x4000000 - 0x11000, 0x11000},
  };
  for (const Case& c : cases) {
    fill(info_, 0xEE, 28);
    ASSERT_EQ(kcall(bridge_NtQueryVirtualMemory, c.addr, info_), kOk);
    EXPECT_EQ(info(0), c.base) << std::hex << c.addr;
    EXPECT_EQ(info(1), c.base);
    EXPECT_EQ(info(2), c.state == 0x1000 ? 0x04u : 0u);
    EXPECT_EQ(info(3), c.size);
    EXPECT_EQ(info(4), c.state);
    EXPECT_EQ(info(5), 0x04u);
    EXPECT_EQ(info(6), c.state == 0x1000 ? 0x20000u : 0u);
  }
  EXPECT_EQ(kcall(bridge_NtQueryVirtualMemory, 0x7FFE0000u, info_), kInvalid);
  EXPECT_EQ(kcall(bridge_NtQueryVirtualMemory, 0x1000u, 0u), kInvalid);
  EXPECT_EQ(kcall(bridge_NtQueryVirtualMemory, 0x1000u, 0x90000000u), kAccessViolation);
  g_xbox_code_lo = 0;
}

TEST_F(Memory, ProtectChecksAndChangesHostPages) {
  va page = 0x00200000;
  struct Case {
    u32 prot, status;
  } cases[] = {{0x08, kBadProtection},
               {0x104, kOk},
               {0x02, kOk},
               {0x04, kOk},
               {0x20, kOk},
               {0x06, kBadProtection},
               {0x800, kBadProtection},
               {0x101, kBadProtection},
               {0x604, kBadProtection},
               {0x14, kBadProtection},
               {0x204, kOk},
               {0x40, kOk}};
  va old = cell(4);
  for (const Case& c : cases) {
    st<u32>(base_, page + 0x10);
    st<u32>(size_, 0x20);
    EXPECT_EQ(kcall(bridge_NtProtectVirtualMemory, base_, size_, c.prot, old), c.status) << std::hex << c.prot;
    if (c.status == kOk) {
      EXPECT_EQ(ld<u32>(base_), page);
      EXPECT_EQ(ld<u32>(size_), 0x1000u);
    }
  }
  // Read-only, then back: the old protection comes back in console terms.
  st<u32>(base_, page);
  st<u32>(size_, 0x1000);
  ASSERT_EQ(kcall(bridge_NtProtectVirtualMemory, base_, size_, 0x02u, old), kOk);
  EXPECT_EQ(kcall(bridge_MmQueryAddressProtect, page), 0x02u);
  st<u32>(size_, 0x1000);
  ASSERT_EQ(kcall(bridge_NtProtectVirtualMemory, base_, size_, 0x04u, old), kOk);
  EXPECT_EQ(ld<u32>(old), 0x02u);
  st<u32>(page, 1);  // writable again
  // Range refusals and pages that are not guest memory.
  struct Range {
    u32 base, size, status;
  } ranges[] = {{page, 0, kInvalid},
                {0x7FFF0000, 0x10, kInvalid},
                {0x7FFEF000, 0x2000, kInvalid},
                {0x00000800, 0x10, kCannotProtect},
                {0x74100000, 0x1000, kCannotProtect}};
  for (const Range& r : ranges) {
    st<u32>(base_, r.base);
    st<u32>(size_, r.size);
    EXPECT_EQ(kcall(bridge_NtProtectVirtualMemory, base_, size_, 0x04u, 0u), r.status) << std::hex << r.base;
  }
  EXPECT_EQ(kcall(bridge_MmQueryAddressProtect, 0x74100000u), 0u) << "a hole stays a hole";
}

TEST_F(Memory, ContiguousAllocationsComeFromTheArena) {
  va a = kcall(bridge_MmAllocateContiguousMemory, 5000u);
  EXPECT_GE(a, 0x80001000u);
  EXPECT_EQ(a % 4096, 0u);
  EXPECT_EQ(kcall(bridge_MmQueryAllocationSize, a), 8192u);
  EXPECT_EQ(kcall(bridge_MmGetPhysicalAddress, a), a - 0x80000000u);
  EXPECT_EQ(kcall(bridge_MmFreeContiguousMemory, a), 0u);
  EXPECT_EQ(kcall(bridge_MmQueryAllocationSize, a), 0u);
  EXPECT_EQ(kcall(bridge_MmAllocateContiguousMemory, 4096u), a);
  EXPECT_EQ(kcall(bridge_MmAllocateContiguousMemory, 0xFFFFF000u), 0u);
  va e = kcall(bridge_MmAllocateContiguousMemoryEx, 100u, 0u, 0xFFFFFFFFu, 0x10000u, 4u);
  EXPECT_EQ(e % 0x10000, 0u);
  EXPECT_NE(err().find("  [KERNEL] MmAllocateContiguousMemoryEx: size=100 align=65536 \xE2\x86\x92 Xbox VA 0x"),
            std::string::npos);
}

TEST_F(Memory, PinnedContiguousAllocationsNeverOverlap) {
  fill(0x80005000, 0xAB, 0x1000);
  va p = kcall(bridge_MmAllocateContiguousMemoryEx, 4096u, 0x5000u, 0x5FFFu, 0u, 4u);
  EXPECT_EQ(p, 0x80005000u);
  EXPECT_EQ(ld<u32>(0x80005000), 0u) << "zeroed";
  EXPECT_NE(
      err().find("  [KERNEL] MmAllocateContiguousMemoryEx: size=4096 pinned phys 0x00005000 -> Xbox VA 0x80005000 "
                 "(zeroed)\n"),
      std::string::npos);
  // The same bytes again, the kernel header page and the top of the window are refused.
  EXPECT_EQ(kcall(bridge_MmAllocateContiguousMemoryEx, 4096u, 0x5000u, 0x5FFFu, 0u, 4u), 0u);
  EXPECT_EQ(kcall(bridge_MmAllocateContiguousMemoryEx, 4096u, 0x10000u, 0x10FFFu, 0u, 4u), 0u);
  EXPECT_EQ(kcall(bridge_MmAllocateContiguousMemoryEx, 0x10000u, 0x3FF8000u, 0x4007FFFu, 0u, 4u), 0u);
  // Ordinary allocations go around the pinned block; the space below it is used.
  for (int i = 0; i < 6; i++) {
    va a = kcall(bridge_MmAllocateContiguousMemory, 4096u);
    EXPECT_TRUE(a != 0x80005000u && a != 0x80010000u) << std::hex << a;
  }
  EXPECT_EQ(kcall(bridge_MmAllocateContiguousMemoryEx, 4096u, 0x1000u, 0x1FFFu, 0u, 4u), 0u) << "already handed out";
  EXPECT_EQ(ld<u32>(xbox_layout::kKernelHeader + 0x3C), 0x80u);
}

TEST_F(Memory, SystemMemoryKernelStacksAndDebugMemory) {
  EXPECT_EQ(kcall(bridge_MmAllocateSystemMemory, 0u, 4u), 0u);
  va s = kcall(bridge_MmAllocateSystemMemory, 100u, 4u);
  EXPECT_EQ(s % 4096, 0u);
  EXPECT_EQ(kcall(bridge_MmQueryAllocationSize, s), 112u);
  EXPECT_EQ(kcall(bridge_MmFreeSystemMemory, s, 100u), 0u);
  EXPECT_EQ(xbox_HeapBlockAt(s), 0u);
  EXPECT_EQ(kcall(bridge_MmAllocateSystemMemory, 0xFFFFFFF0u, 4u), 0u);
  EXPECT_NE(err().find("  [KERNEL] MmAllocateSystemMemory: 4294967280 bytes REFUSED\n"), std::string::npos);

  va top = kcall(bridge_MmCreateKernelStack, 0x2100u, 0u);
  ASSERT_NE(top, 0u);
  EXPECT_EQ(xbox_HeapBlockAt(top - 0x3000), 0x3000u);
  EXPECT_EQ(kcall(bridge_MmDeleteKernelStack, top, 0x2100u), 0u);
  EXPECT_EQ(xbox_HeapBlockAt(top - 0x3000), 0u);
  EXPECT_EQ(kcall(bridge_MmCreateKernelStack, 0xFFFFF001u, 0u), 0u);

  va d = kcall(bridge_MmDbgAllocateMemory, 40u, 4u);
  EXPECT_EQ(d % 16, 0u);
  EXPECT_EQ(xbox_HeapBlockAt(d), 48u);
  EXPECT_EQ(kcall(bridge_MmDbgFreeMemory, d, 40u), 0u);
  EXPECT_EQ(xbox_HeapBlockAt(d), 0u);
  EXPECT_EQ(kcall(bridge_MmDbgAllocateMemory, 0u, 4u), 0u);
  EXPECT_EQ(kcall(bridge_MmDbgQueryAvailablePages), 65536u);
  EXPECT_EQ(kcall(bridge_MmDbgWriteCheck, 0x1234u, 0x5678u), 0x1234u);
  for (auto b : {bridge_MmPersistContiguousMemory, bridge_MmLockUnlockBufferPages, bridge_MmLockUnlockPhysicalPage,
                 bridge_MmDbgReleaseAddress}) {
    regs().eax = 99;
    EXPECT_EQ(kcall(b, 0x1000u, 0x1000u, 1u), 0u);
  }
  EXPECT_EQ(kcall(bridge_MmGlobalData), 0x740510u);
  EXPECT_EQ(ld<u32>(0x740510), 0x740510u);
}

TEST_F(Memory, IoSpaceMappings) {
  struct Case {
    u32 phys, size, prot;
    bool hardware, refused;
  } cases[] = {
      {0xFD000000, 0x1000, 0x204, true, false},  {0xFEC00000, 0x100, 0x204, true, false},
      {0xFD000000, 0x1000, 0x004, false, false}, {0x00001234, 0x10, 0x002, false, false},
      {0xFD000000, 0x1000, 0x006, false, true},  {0xFD000000, 0x1000, 0x604, false, true},
      {0xFD000000, 0x1000, 0x1004, false, true}, {0xFD000000, 0x1000, 0x200, false, true},
  };
  for (const Case& c : cases) {
    va v = kcall(bridge_MmMapIoSpace, c.phys, c.size, c.prot);
    if (c.refused) {
      EXPECT_EQ(v, 0u) << std::hex << c.prot;
    } else if (c.hardware) {
      EXPECT_EQ(v, c.phys);
      EXPECT_EQ(kcall(bridge_MmUnmapIoSpace, v, c.size), 0u);
    } else {
      EXPECT_GE(v, xbox_layout::kHeapStart);
      EXPECT_EQ(v & 0xFFF, c.phys & 0xFFF);
      va blk = v & ~0xFFFu;
      EXPECT_EQ(xbox_HeapBlockAt(blk), ((c.size + (c.phys & 0xFFF)) + 0xFFF) & ~0xFFFu);
      EXPECT_EQ(kcall(bridge_MmUnmapIoSpace, v, c.size), 0u);
      EXPECT_EQ(xbox_HeapBlockAt(blk), 0u);
    }
  }
}

TEST_F(Memory, AddressQueries) {
  struct Case {
    u32 addr, physical, valid;
  } cases[] = {{0x00000010, 0x00000010, 0}, {0x00100000, 0x00100000, 1}, {0x03FFFFFF, 0x03FFFFFF, 1},
               {0x04000000, 0x04000000, 0}, {0x80000000, 0x00000000, 1}, {0x83FFFFFF, 0x03FFFFFF, 1},
               {0x84000000, 0x84000000, 0}, {0xFD000000, 0xFD000000, 1}, {0xFFFFFFFF, 0xFFFFFFFF, 1}};
  for (const Case& c : cases) {
    EXPECT_EQ(kcall(bridge_MmGetPhysicalAddress, c.addr), c.physical) << std::hex << c.addr;
    EXPECT_EQ(kcall(bridge_MmIsAddressValid, c.addr), c.valid) << std::hex << c.addr;
  }
  EXPECT_EQ(kcall(bridge_MmQueryAddressProtect, 0u), 0u);
  EXPECT_EQ(kcall(bridge_MmQueryAddressProtect, 0x00300000u), 0x04u);
  EXPECT_EQ(kcall(bridge_MmSetAddressProtect, 0x00300000u, 0x1000u, 0x202u), 0u);
  EXPECT_EQ(kcall(bridge_MmQueryAddressProtect, 0x00300000u), 0x02u);
  EXPECT_EQ(kcall(bridge_MmSetAddressProtect, 0x00300000u, 0x1000u, 0x606u), 0u);  // refused: both kinds
  EXPECT_EQ(kcall(bridge_MmQueryAddressProtect, 0x00300000u), 0x02u);
  EXPECT_EQ(kcall(bridge_MmSetAddressProtect, 0x00300000u, 0x1000u, 0x04u), 0u);
  EXPECT_EQ(kcall(bridge_MmQueryAddressProtect, 0x00300000u), 0x04u);
  EXPECT_EQ(kcall(bridge_MmSetAddressProtect, 0x74000000u, 0x1000u, 0x04u), 0u);
  EXPECT_EQ(kcall(bridge_MmQueryAddressProtect, 0x74000000u), 0u) << "holes are never opened";
  va pad = cell(4);
  st<u32>(pad, 0xFFFF);
  EXPECT_EQ(kcall(bridge_MmClaimGpuInstanceMemory, 0xFFFFFFFFu, pad), 0x83FE0000u);
  EXPECT_EQ(ld<u32>(pad), 0u);
  EXPECT_EQ(kcall(bridge_MmClaimGpuInstanceMemory, 0x10000u, pad), 0x83FF0000u);
  // The claim stays inside the contiguous window 0x80000000..0x84000000.
  EXPECT_EQ(kcall(bridge_MmClaimGpuInstanceMemory, 0x04000000u, pad), 0x80000000u);
  EXPECT_EQ(kcall(bridge_MmClaimGpuInstanceMemory, 0x04000001u, pad), 0u);
  EXPECT_EQ(kcall(bridge_MmClaimGpuInstanceMemory, 0x90000000u, pad), 0u);
  EXPECT_EQ(kcall(bridge_MmClaimGpuInstanceMemory, 0u, pad), 0u);
}

TEST_F(Memory, Statistics) {
  va rec = cell(36);
  fill(rec, 0xEE, 36);
  st<u32>(rec, 36);
  ASSERT_EQ(kcall(bridge_MmQueryStatistics, rec), kOk);
  EXPECT_EQ(ld<u32>(rec + 4), 16384u);
  u32 avail = ld<u32>(rec + 8);
  // The host's free memory in 4 KB pages when that is at most 16,384 pages, else 8,192. Free
  // memory moves while the test runs, so compare with the rule on a reading from either side.
#ifdef _WIN32
  MEMORYSTATUSEX ms{};
  ms.dwLength = sizeof ms;
  GlobalMemoryStatusEx(&ms);
  uint64_t host_free = ms.ullAvailPhys / 4096;
#else
  uint64_t host_free = uint64_t(sysconf(_SC_AVPHYS_PAGES)) * uint64_t(sysconf(_SC_PAGESIZE)) / 4096;
#endif
  if (host_free > 2 * 16384)
    EXPECT_EQ(avail, 8192u);
  else
    EXPECT_LE(avail, 16384u);
  for (u32 off = 12; off < 36; off += 4) EXPECT_EQ(ld<u32>(rec + off), 0u);
  st<u32>(rec, 32);
  EXPECT_EQ(kcall(bridge_MmQueryStatistics, rec), kInvalid);
  EXPECT_EQ(kcall(bridge_MmQueryStatistics, 0u), kInvalid);
}

TEST_F(Memory, PoolBlocks) {
  struct Case {
    u32 size, block, align;
  } cases[] = {{100, 120, 16},   {1, 24, 16},      {24, 24, 16},       {25, 56, 16},
               {4056, 4056, 16}, {4030, 4056, 16}, {4057, 4096, 4096}, {5000, 8192, 4096}};
  for (const Case& c : cases) {
    va p = kcall(bridge_ExAllocatePool, c.size);
    ASSERT_NE(p, 0u);
    EXPECT_EQ(p % c.align, 0u);
    EXPECT_EQ(kcall(bridge_ExQueryPoolBlockSize, p), c.block) << c.size << " at " << std::hex << p;
    EXPECT_EQ(kcall(bridge_ExFreePool, p), 0u);
    EXPECT_EQ(kcall(bridge_ExQueryPoolBlockSize, p), 0u);
  }
  va t = kcall(bridge_ExAllocatePoolWithTag, 64u, 0x64636261u);
  EXPECT_NE(t, 0u);
  EXPECT_NE(err().find("ExAllocatePoolWithTag: size=64 tag='abcd' \xE2\x86\x92 Xbox VA 0x"), std::string::npos);
  EXPECT_EQ(kcall(bridge_ExAllocatePool, 0xFFFFF800u), 0u);
}

TEST_F(Memory, PageTrackerPath) {
  setenv("RECOMP_VAD", "1", 1);
  guest_vad_shutdown();
  ASSERT_TRUE(guest_vad_enabled());
  ASSERT_EQ(nt_alloc(0, 0x30000, 0x2000), kOk);
  va b = ld<u32>(base_);
  EXPECT_EQ(b % 0x10000, 0u);
  EXPECT_EQ(ld<u32>(size_), 0x30000u);
  ASSERT_EQ(nt_alloc(b + 0x10010, 0x10, 0x1000), kOk);
  EXPECT_EQ(ld<u32>(base_), b + 0x10000);
  EXPECT_EQ(ld<u32>(size_), 0x1000u);
  ASSERT_EQ(kcall(bridge_NtQueryVirtualMemory, b + 0x10000, info_), kOk);
  EXPECT_EQ(info(1), b);
  EXPECT_EQ(info(3), 0x1000u);
  EXPECT_EQ(info(4), 0x1000u);
  ASSERT_EQ(kcall(bridge_NtQueryVirtualMemory, b, info_), kOk);
  EXPECT_EQ(info(4), 0x2000u);
  EXPECT_EQ(info(3), 0x10000u);
  // Validation.
  EXPECT_EQ(nt_alloc(0, 0x1000, 0x3000, 4, 22), kInvalid);
  EXPECT_EQ(nt_alloc(0, 0x1000, 0x100000), kInvalid);
  EXPECT_EQ(nt_alloc(0, 0x1000, 0x81000), kInvalid);
  EXPECT_EQ(nt_alloc(0x7FFE0000, 0x1000, 0x3000), kInvalid);
  EXPECT_EQ(nt_alloc(0x7FFD0000, 0x20000, 0x3000), kInvalid);
  EXPECT_EQ(nt_alloc(0x03F00000, 0x1000, 0x1000), kConflicting) << "nothing reserved there";
  // Release the whole allocation: the heap block goes back.
  EXPECT_EQ(nt_free(b, 0, 0x8000), kOk);
  EXPECT_EQ(ld<u32>(size_), 0x30000u);
  EXPECT_EQ(xbox_HeapBlockAt(b), 0u);
  EXPECT_EQ(nt_free(b, 0, 0x8000), 0xC00000A0u);
  // Released in two ranges, the second one naming the last pages: the block goes back too.
  ASSERT_EQ(nt_alloc(0, 0x20000, 0x3000), kOk);
  va c = ld<u32>(base_);
  EXPECT_EQ(nt_free(c, 0x10000, 0x8000), kOk);
  EXPECT_EQ(xbox_HeapBlockAt(c), 0x20000u) << "part of it is still allocated";
  EXPECT_EQ(nt_free(c + 0x10000, 0x10000, 0x8000), kOk);
  EXPECT_EQ(xbox_HeapBlockAt(c), 0u);
}

}  // namespace
