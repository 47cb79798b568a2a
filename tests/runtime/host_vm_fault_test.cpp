// The host layer: reservations, views, commits and first-chance fault handlers.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>

#include "host/fault.h"
#include "host/vm.h"

namespace {

TEST(HostVm, ViewsOfOneObjectAliasAndHolesStayReserved) {
  if (!kx::vm::span_reservations())
    GTEST_SKIP() << "this host refuses placeholder reservations (wine, Windows before 10 1803), or "
                    "RECOMP_MAP_DIRECT is set: views cannot be placed inside a reservation here";
  const size_t span = 64ull << 20, size = 1 << 20;
  void* base = kx::vm::reserve_any(span);
  ASSERT_NE(base, nullptr);
  auto* b = static_cast<uint8_t*>(base);
  kx::vm::Shm shm;
  ASSERT_TRUE(kx::vm::shm_create(size, shm));
  ASSERT_TRUE(kx::vm::map_view(shm, 0, b, size));
  ASSERT_TRUE(kx::vm::map_view(shm, 0, b + 8 * size, size));
  b[123] = 0x5A;
  EXPECT_EQ(b[8 * size + 123], 0x5A);
  kx::vm::Region r;
  ASSERT_TRUE(kx::vm::query(b + 4 * size, r));
  EXPECT_EQ(r.state, kx::vm::State::Reserved);
  ASSERT_TRUE(kx::vm::query(b, r));
  EXPECT_EQ(r.state, kx::vm::State::Committed);
  EXPECT_TRUE(r.mapped);
  // Commit, protect, decommit back to reserved.
  ASSERT_TRUE(kx::vm::commit(b + 2 * size, size));
  b[2 * size] = 1;
  uint32_t old = 0;
  ASSERT_TRUE(kx::vm::protect(b + 2 * size, size, kx::vm::kRead, &old));
  EXPECT_EQ(old, kx::vm::kRW);
  ASSERT_TRUE(kx::vm::query(b + 2 * size, r));
  EXPECT_EQ(r.prot, kx::vm::kRead);
  ASSERT_TRUE(kx::vm::decommit(b + 2 * size, size));
  ASSERT_TRUE(kx::vm::query(b + 2 * size, r));
  EXPECT_EQ(r.state, kx::vm::State::Reserved);
  ASSERT_TRUE(kx::vm::unmap_view(b + 8 * size, size));
  ASSERT_TRUE(kx::vm::query(b + 8 * size, r));
  EXPECT_EQ(r.state, kx::vm::State::Reserved);
  // A second reservation over a taken range is refused.
  EXPECT_FALSE(kx::vm::reserve_at(b + size, size));
  kx::vm::shm_close(shm);
  kx::vm::release(base, span);
  EXPECT_FALSE(kx::vm::shm_create(0, shm) && kx::vm::map_view(shm, 16, b, 4096));
}

TEST(HostVm, DirectPlacementTakesOnlyFreeRangesAndGivesThemBack) {
  const size_t size = 1 << 20;
  // A free place: reserved and given back at once.
  auto* b = static_cast<uint8_t*>(kx::vm::reserve_any(8 * size));
  ASSERT_NE(b, nullptr);
  kx::vm::release(b, 8 * size);
  ASSERT_TRUE(kx::vm::range_free(b, 8 * size));
  kx::vm::Shm shm;
  ASSERT_TRUE(kx::vm::shm_create(size, shm));
  ASSERT_TRUE(kx::vm::map_view_free(shm, 0, b, size));
  ASSERT_TRUE(kx::vm::map_view_free(shm, 0, b + 4 * size, size));
  b[77] = 0xA5;
  EXPECT_EQ(b[4 * size + 77], 0xA5);
  ASSERT_TRUE(kx::vm::commit_free(b + 2 * size, size));
  EXPECT_EQ(b[2 * size + 5], 0);
  b[2 * size + 5] = 9;
  // Nothing already there is replaced: a view or a commit over a taken range is refused and the
  // bytes there are kept.
  EXPECT_FALSE(kx::vm::map_view_free(shm, 0, b + 2 * size, size));
  EXPECT_FALSE(kx::vm::commit_free(b, size));
  EXPECT_EQ(b[2 * size + 5], 9);
  EXPECT_EQ(b[77], 0xA5);
  EXPECT_FALSE(kx::vm::range_free(b, 8 * size));
  EXPECT_FALSE(kx::vm::range_free(b + 2 * size, 1));
  EXPECT_TRUE(kx::vm::range_free(b + 6 * size, 2 * size));
  // A view wherever the system chooses sees the same bytes.
  auto* any = static_cast<uint8_t*>(kx::vm::map_view_any(shm, 0, size));
  ASSERT_NE(any, nullptr);
  EXPECT_EQ(any[77], 0xA5);
  kx::vm::release(any, size);
  // Given back piece by piece, the range is free again.
  kx::vm::release(b, size);
  kx::vm::release(b + 2 * size, size);
  kx::vm::release(b + 4 * size, size);
  EXPECT_TRUE(kx::vm::range_free(b, 8 * size));
  kx::vm::shm_close(shm);
}

uint8_t* g_page;
// Written by the handler behind the compiler's back (during a store in the test body): atomic, so
// every read after the fault sees what the handler wrote.
std::atomic<kx::fault::Access> g_seen_access;
std::atomic<uintptr_t> g_seen_addr;

kx::fault::Action repair(kx::fault::Info& info) {
  if (info.kind != kx::fault::Kind::AccessViolation) return kx::fault::Action::ContinueSearch;
  if (info.address < reinterpret_cast<uintptr_t>(g_page) || info.address >= reinterpret_cast<uintptr_t>(g_page) + 4096)
    return kx::fault::Action::ContinueSearch;
  g_seen_access = info.access;
  g_seen_addr = info.address;
  kx::vm::protect(g_page, 4096, kx::vm::kRW);
  return kx::fault::Action::ContinueExecution;
}

kx::fault::Action decline(kx::fault::Info&) { return kx::fault::Action::ContinueSearch; }

TEST(HostFault, HandlerSeesAddressAndAccessAndCanResume) {
  kx::fault::install();
  void* span = kx::vm::reserve_any(1 << 20);
  ASSERT_NE(span, nullptr);
  g_page = static_cast<uint8_t*>(span);
  ASSERT_TRUE(kx::vm::commit(g_page, 4096, kx::vm::kNone));
  void* first = kx::fault::add(repair, true);
  void* later = kx::fault::add(decline, false);
  volatile uint8_t* p = g_page;
  p[100] = 7;  // write fault, repaired
  EXPECT_EQ(g_seen_access.load(), kx::fault::Access::Write);
  EXPECT_EQ(g_seen_addr.load(), reinterpret_cast<uintptr_t>(g_page) + 100);
  EXPECT_EQ(p[100], 7);
  kx::vm::protect(g_page, 4096, kx::vm::kNone);
  volatile uint8_t v = p[200];  // read fault, repaired
  (void)v;
  EXPECT_EQ(g_seen_access.load(), kx::fault::Access::Read);
  kx::fault::remove(first);
  kx::fault::remove(later);
  kx::vm::release(span, 1 << 20);
}

TEST(HostFault, UnhandledFaultStillEndsTheProcess) {
  EXPECT_DEATH(
      {
        kx::fault::install();
        kx::fault::add(decline, true);
        volatile uint32_t* p = reinterpret_cast<uint32_t*>(kx::vm::reserve_any(4096));
        *p = 1;
      },
      "");
}

}  // namespace
