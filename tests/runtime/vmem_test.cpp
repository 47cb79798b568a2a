// Guest virtual-memory trackers: the extended tracker above the mirrors and the page tracker.
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>
#include <vector>

#include "guest/testing.h"
#include "runtime/guest_vad.h"
#include "runtime/guest_vmem.h"
#include "runtime/xbox_memory_layout.h"

using namespace gx;
using namespace vmst;

namespace {

constexpr u32 kRam = 0x04000000;
constexpr u32 kStart = 29 * kRam;  // 0x74000000

class ExtVma : public gx::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    guest_vmem_shutdown();
    setenv("RECOMP_EXT_VMA", "1", 1);
    ::testing::internal::CaptureStdout();
    started_ = guest_vmem_init(g_xbox_mem_offset, kRam, kStart);
    out_ = ::testing::internal::GetCapturedStdout();
  }
  void TearDown() override {
    guest_vmem_shutdown();
    unsetenv("RECOMP_EXT_VMA");
    GuestTest::TearDown();
  }
  u32 alloc(u32& base, u32& size, u32 type, u32 prot = 0x04) {
    u32 status = 0xFFFFFFFF;
    EXPECT_EQ(guest_vmem_allocate(&base, &size, type, prot, &status), 1);
    return status;
  }
  u32 release(u32& base, u32& size, u32 type) {
    u32 status = 0xFFFFFFFF;
    EXPECT_EQ(guest_vmem_free(&base, &size, type, &status), 1);
    return status;
  }
  int started_ = 0;
  std::string out_;
};

TEST_F(ExtVma, StartsAboveTheMirrors) {
  ASSERT_EQ(started_, 1) << out_;
  EXPECT_TRUE(guest_vmem_active());
  EXPECT_NE(out_.find("  Extended VMA: reserved 191 MB at "), std::string::npos) << out_;
  EXPECT_NE(out_.find(", guest 0x74000000..0x7FFE0000\n"), std::string::npos) << out_;
  // Started once only.
  EXPECT_EQ(guest_vmem_init(g_xbox_mem_offset, kRam, kStart), 0);
}

TEST_F(ExtVma, RefusesARangeStartPastUserSpace) {
  guest_vmem_shutdown();
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(guest_vmem_init(g_xbox_mem_offset, kRam, 0x7FFE0000), 0);
  std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("  Extended VMA: the mirrors reach 0x7FFE0000, past user space; nothing above them to track"),
            std::string::npos);
  EXPECT_FALSE(guest_vmem_active());
}

TEST_F(ExtVma, ReserveCommitConflictAndUse) {
  ASSERT_EQ(started_, 1);
  u32 base = kStart + 0x10000, size = 0x100000;
  EXPECT_EQ(alloc(base, size, kReserve | kCommit), 0u);
  EXPECT_EQ(base, kStart + 0x10000);
  EXPECT_EQ(size, 0x100000u);
  st<u32>(base + 0xFFFFC, 0xC0FFEE);  // committed host memory
  EXPECT_EQ(ld<u32>(base + 0xFFFFC), 0xC0FFEEu);
  u32 b2 = kStart, s2 = 0x20000;
  EXPECT_EQ(alloc(b2, s2, kReserve), kConflicting);
  // Not 64 KB aligned: the reservation starts at the boundary below.
  u32 b3 = kStart + 0x212345, s3 = 0x1000;
  EXPECT_EQ(alloc(b3, s3, kReserve), 0u);
  EXPECT_EQ(b3, kStart + 0x210000u);
  EXPECT_EQ(s3, 0x4000u);
  // Commit inside it, then a commit of pages never reserved.
  u32 c = kStart + 0x211000, cs = 0x1000;
  EXPECT_EQ(alloc(c, cs, kCommit), 0u);
  EXPECT_EQ(c, kStart + 0x211000u);
  u32 n = kStart + 0x400000, ns = 0x1000;
  EXPECT_EQ(alloc(n, ns, kCommit), kConflicting);
}

TEST_F(ExtVma, ParameterAndRangeRefusals) {
  ASSERT_EQ(started_, 1);
  struct Case {
    u32 base, size, type, status;
  } cases[] = {
      {0x05000000, 0x1000, kReserve, kConflicting},        // in the mirrors
      {kStart, 0, kReserve, kInvalidParameter},            // no size
      {kStart, 0x1000, 0x80000, kInvalidParameter},        // neither commit nor reserve
      {0x7FFD0000, 0x20000, kReserve, kInvalidParameter},  // runs past the range
      {kStart, 0xFFFFFFFF, kReserve, kInvalidParameter},   // end wraps in 32 bits
  };
  for (const Case& c : cases) {
    u32 b = c.base, s = c.size;
    EXPECT_EQ(alloc(b, s, c.type), c.status) << std::hex << c.base << " " << c.size;
  }
  u32 b = 0x01000000, s = 0x1000, status = 0;
  EXPECT_EQ(guest_vmem_allocate(&b, &s, kReserve, 4, &status), 0) << "RAM is not its business";
  EXPECT_EQ(guest_vmem_free(&b, &s, kRelease, &status), 0);
}

TEST_F(ExtVma, QueryAndFree) {
  ASSERT_EQ(started_, 1);
  GuestMemInfo m{};
  ASSERT_EQ(guest_vmem_query(0x05000000, &m), 1);
  EXPECT_EQ(m.base, kRam);
  EXPECT_EQ(m.alloc_base, kRam);
  EXPECT_EQ(m.size, kStart - kRam);
  EXPECT_EQ(m.state, kStateReserved);
  EXPECT_EQ(m.type, kPrivate);
  EXPECT_EQ(guest_vmem_query(0x00100000, &m), 0);
  EXPECT_EQ(guest_vmem_query(0x7FFE0000, &m), 0);

  u32 base = kStart + 0x20000, size = 0x4000;
  ASSERT_EQ(alloc(base, size, kReserve | kCommit, 0x04), 0u);
  ASSERT_EQ(guest_vmem_query(base + 0x1000, &m), 1);
  EXPECT_EQ(m.base, base + 0x1000);
  EXPECT_EQ(m.alloc_base, base);
  EXPECT_EQ(m.size, 0x3000u);
  EXPECT_EQ(m.state, kStateCommitted);
  EXPECT_EQ(m.prot, 0x04u);

  st<u32>(base + 0x1000, 77);
  u32 db = base + 0x1000, ds = 0x1000;
  EXPECT_EQ(release(db, ds, kDecommit), 0u);
  EXPECT_EQ(ld<u32>(base + 0x1000), 0u) << "decommitted pages are zeroed";
  ASSERT_EQ(guest_vmem_query(base + 0x1000, &m), 1);
  EXPECT_EQ(m.state, kStateReserved);
  EXPECT_EQ(m.size, 0x1000u);

  u32 rb = base, rs = 0x1000;
  EXPECT_EQ(release(rb, rs, kRelease), kInvalidParameter) << "release takes no size";
  u32 nb = base + 0x1000;
  rs = 0;
  EXPECT_EQ(release(nb, rs, kRelease), kInvalidParameter) << "release only at the base";
  rb = base;
  rs = 0;
  EXPECT_EQ(release(rb, rs, kRelease), 0u);
  EXPECT_EQ(rb, base);
  EXPECT_EQ(rs, 0x4000u);
  ASSERT_EQ(guest_vmem_query(base, &m), 1);
  EXPECT_EQ(m.state, kStateFree);
  EXPECT_EQ(m.type, 0u);
}

class Vad : public gx::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    guest_vad_shutdown();
    guest_vad_init(kRam);
  }
  void TearDown() override {
    guest_vad_shutdown();
    GuestTest::TearDown();
  }
  static void zero_cb(u32 va, u32 len) {
    zeroed.push_back(va);
    fill(va, 0, len);
  }
  static inline std::vector<u32> zeroed;
};

TEST_F(Vad, ReserveCommitQuery) {
  zeroed.clear();
  u32 size = 0x5000;
  guest_vad_reserve(0x01000000, &size, 0x04, false);
  EXPECT_EQ(size, 0x5000u);
  u32 b = 0x01001010, s = 0x1000;
  EXPECT_EQ(guest_vad_commit(&b, &s, 0x02, zero_cb), 0u);
  EXPECT_EQ(b, 0x01001000u);
  EXPECT_EQ(s, 0x2000u);  // the range ends in the next page
  EXPECT_EQ(zeroed, (std::vector<u32>{0x01001000, 0x01002000}));
  GuestMemInfo m{};
  ASSERT_EQ(guest_vad_query(0x01000000, &m), 0u);
  EXPECT_EQ(m.state, kStateReserved);
  EXPECT_EQ(m.size, 0x1000u);
  ASSERT_EQ(guest_vad_query(0x01001800, &m), 0u);
  EXPECT_EQ(m.base, 0x01001000u);
  EXPECT_EQ(m.alloc_base, 0x01000000u);
  EXPECT_EQ(m.alloc_prot, 0x04u);
  EXPECT_EQ(m.state, kStateCommitted);
  EXPECT_EQ(m.prot, 0x02u);
  EXPECT_EQ(m.size, 0x2000u);
  EXPECT_EQ(m.type, kPrivate);
  // Unrecorded pages: free, no access, a region up to the next recorded page; at the end of the
  // table the region reaches the top of user space.
  ASSERT_EQ(guest_vad_query(0x00800000, &m), 0u);
  EXPECT_EQ(m.state, kStateFree);
  EXPECT_EQ(m.prot, 1u);
  EXPECT_EQ(m.size, 0x01000000u - 0x00800000u);
  ASSERT_EQ(guest_vad_query(0x02000000, &m), 0u);
  EXPECT_EQ(m.size, 0x7FFE0000u - 0x02000000u);
  ASSERT_EQ(guest_vad_query(0x50000000, &m), 0u);
  EXPECT_EQ(m.size, 0x7FFE0000u - 0x50000000u);
  EXPECT_EQ(guest_vad_query(0x7FFE0000, &m), kInvalidParameter);
}

TEST_F(Vad, CommitRefusals) {
  u32 size = 0x2000;
  guest_vad_reserve(0x01000000, &size, 0x04, false);
  size = 0x2000;
  guest_vad_reserve(0x01002000, &size, 0x04, false);
  struct Case {
    u32 base, size;
  } cases[] = {{0x01000000, 0}, {0x00F00000, 0x1000}, {0x01001000, 0x2000}, {0x03FFF000, 0x2000}, {0xFFFFF000, 0x2000}};
  for (const Case& c : cases) {
    u32 b = c.base, s = c.size;
    EXPECT_EQ(guest_vad_commit(&b, &s, 4, nullptr), kConflicting) << std::hex << c.base;
  }
}

TEST_F(Vad, FreeAndAllocationGone) {
  zeroed.clear();
  u32 size = 0x4000;
  guest_vad_reserve(0x01000000, &size, 0x04, true);
  bool gone = true;
  u32 b = 0x01001000, s = 0;
  EXPECT_EQ(guest_vad_free(&b, &s, kRelease, zero_cb, &gone), kFreeNotAtBase);
  b = 0x01000000;
  s = 0;
  EXPECT_EQ(guest_vad_free(&b, &s, 0x1000, zero_cb, &gone), kInvalidParameter);
  b = 0x02000000;
  EXPECT_EQ(guest_vad_free(&b, &s, kRelease, zero_cb, &gone), kNotAllocated);
  // A release with a size frees only that range.
  b = 0x01000000;
  s = 0x1000;
  EXPECT_EQ(guest_vad_free(&b, &s, kRelease, zero_cb, &gone), 0u);
  EXPECT_FALSE(gone);
  EXPECT_EQ(zeroed, (std::vector<u32>{0x01000000}));
  b = 0x01001000;
  s = 0x1000;
  EXPECT_EQ(guest_vad_free(&b, &s, kDecommit, zero_cb, &gone), 0u);
  GuestMemInfo m{};
  guest_vad_query(0x01001000, &m);
  EXPECT_EQ(m.state, kStateReserved);
  // Releasing the last pages of the allocation reports it gone.
  b = 0x01001000;
  s = 0x3000;
  EXPECT_EQ(guest_vad_free(&b, &s, kRelease, zero_cb, &gone), 0u);
  EXPECT_TRUE(gone);
  guest_vad_query(0x01000000, &m);
  EXPECT_EQ(m.state, kStateFree);
  // A range that crosses into another allocation cannot be freed.
  size = 0x1000;
  guest_vad_reserve(0x01000000, &size, 4, false);
  size = 0x1000;
  guest_vad_reserve(0x01001000, &size, 4, false);
  b = 0x01000000;
  s = 0x2000;
  EXPECT_EQ(guest_vad_free(&b, &s, kRelease, zero_cb, &gone), kUnableToFree);
}

TEST_F(Vad, ConcurrentThreadsKeepTheTableConsistent) {
  auto worker = [](u32 base) {
    for (int i = 0; i < 2000; i++) {
      u32 size = 0x3000;
      guest_vad_reserve(base, &size, 4, false);
      u32 b = base + 0x1000, s = 0x1000;
      guest_vad_commit(&b, &s, 4, nullptr);
      bool gone = false;
      b = base;
      s = 0;
      guest_vad_free(&b, &s, kRelease, nullptr, &gone);
    }
    u32 size = 0x3000;
    guest_vad_reserve(base, &size, 4, true);
  };
  std::thread a(worker, 0x01000000), b(worker, 0x01003000);
  a.join();
  b.join();
  GuestMemInfo m{};
  guest_vad_query(0x01000000, &m);
  EXPECT_EQ(m.alloc_base, 0x01000000u);
  EXPECT_EQ(m.size, 0x3000u);
  guest_vad_query(0x01003000, &m);
  EXPECT_EQ(m.alloc_base, 0x01003000u);
  EXPECT_EQ(m.size, 0x3000u);
}

TEST(ReserveAlloc, NothingAboveTheRamWithTheDefaultLayout) { EXPECT_EQ(xbox_ReserveAlloc(0x10000, 0), 0u); }

}  // namespace
