// Handles: round-robin handing out of handles 1..4095, release, a full table, and the
// handle-linked lists with their link and unlink order and counts.
#include "tests/game/objects/objects_fixture.h"

GX_DECL(002115F0);
GX_DECL(002115C0);
GX_DECL(00211640);
GX_DECL(00211AF0);
GX_DECL(00211B00);
GX_DECL(00211BA0);
GX_DECL(00211B10);

using namespace objects_test;

namespace {
class Handles : public ObjectsTest {
 protected:
  u32 entry(u32 h) { return ld<u32>(kHandleTable + 4 * h); }
  u32 handle(va o) { return ld<u16>(o + 4); }
  va create() {
    va o = alloc(48);
    EXPECT_EQ(call_this(sub_002115F0, o), o);
    return o;
  }
  void fill_table_except(std::initializer_list<u32> free_handles) {
    for (u32 h = 1; h < kHandleCount; h++) st<u32>(kHandleTable + 4 * h, 0x00700000 + h);
    for (u32 h : free_handles) st<u32>(kHandleTable + 4 * h, 0);
  }
};
}  // namespace

TEST_F(Handles, HandedOutRoundRobinAndReleased) {
  struct Case {
    const char* what;
    u32 last;                     // last-handle word before
    std::vector<u32> occupied;    // entries in use before
    std::vector<u32> expect;      // handles of the objects created in turn
  } cases[] = {
      {"fresh table from 0", 0, {}, {1, 2}},
      {"behind 4095 the lowest free", 4095, {1, 2, 4}, {3, 5}},
      {"skips used handles", 10, {11, 12}, {13, 14}},
      {"a word beyond the table wraps to 1", 0x00010FFE, {}, {1, 2}},
  };
  for (const Case& c : cases) {
    fill(kHandleTable, 0, 4 * kHandleCount);
    st<u32>(kLastHandle, c.last);
    for (u32 h : c.occupied) st<u32>(kHandleTable + 4 * h, 0x00700000);
    st<u16>(kFreeHandles, 100);
    for (size_t i = 0; i < c.expect.size(); i++) {
      va o = create();
      EXPECT_EQ(handle(o), c.expect[i]) << c.what;
      EXPECT_EQ(entry(c.expect[i]), o) << c.what;
      EXPECT_EQ(ld<u16>(kLastHandle), c.expect[i]) << c.what;
      EXPECT_EQ(ld<u32>(o), 0x2EA388u) << c.what;
      EXPECT_EQ(ld<u32>(o + 8), 0u) << c.what;
    }
    EXPECT_EQ(ld<u16>(kFreeHandles), 100 - c.expect.size()) << c.what;
    EXPECT_EQ(entry(0), 0u) << c.what;
  }
}

TEST_F(Handles, ReleasedHandleIsNotReusedAtOnce) {
  st<u32>(kLastHandle, 4);
  va a = create();
  ASSERT_EQ(handle(a), 5u);
  EXPECT_EQ(call_this(sub_002115C0, a), 5u);
  EXPECT_EQ(entry(5), 0u);
  EXPECT_EQ(ld<u32>(a), 0x2D1B70u);
  EXPECT_EQ(handle(a), 5u);  // the handle word stays
  va b = create();
  EXPECT_EQ(handle(b), 6u);
  EXPECT_EQ(entry(6), b);
}

TEST_F(Handles, FullTableIsReportedAndNeverSpins) {
  fill_table_except({});
  st<u32>(kLastHandle, 77);
  st<u16>(kFreeHandles, 9);
  ::testing::internal::CaptureStderr();
  va o = create();
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("handle table full"), std::string::npos) << err;
  EXPECT_EQ(handle(o), 0u);
  EXPECT_EQ(ld<u16>(kLastHandle), 77u);
  EXPECT_EQ(ld<u16>(kFreeHandles), 9u);
  EXPECT_EQ(entry(0), 0u);
  // Releasing such an object leaves the table and the count alone.
  call_this(sub_002115C0, o);
  EXPECT_EQ(entry(0), 0u);
  EXPECT_EQ(entry(1), 0x00700001u);
  EXPECT_EQ(ld<u16>(kFreeHandles), 9u);
  // One free handle, just behind the last: found after almost a full circle.
  fill_table_except({77});
  st<u32>(kLastHandle, 77);
  EXPECT_EQ(handle(create()), 77u);
}

TEST_F(Handles, DeletingDestructorFreesOnlyWithBitZero) {
  va a = create();
  u32 ha = handle(a);
  EXPECT_EQ(call_this(sub_00211640, a, 0u), a);
  EXPECT_EQ(entry(ha), 0u);
  // A block of the game heap, freed by bit 0: the next block of that size takes its place.
  va b = call_cdecl(sub_0001A4F0, 48u, kHeapRef);
  ASSERT_NE(b, 0u);
  EXPECT_EQ(call_this(sub_002115F0, b), b);
  u32 hb = handle(b);
  EXPECT_EQ(call_this(sub_00211640, b, 3u), b);
  EXPECT_EQ(entry(hb), 0u);
  EXPECT_EQ(call_cdecl(sub_0001A4F0, 48u, kHeapRef), b);
}

namespace {
// Objects with handles and two links each, at +28 and +34 as on a GameObject.
class Lists : public Handles {
 protected:
  va object() {
    va o = create();
    st<u32>(o + 8, o + 28);
    call_this(sub_00211AF0, o + 28);
    call_this(sub_00211AF0, o + 34);
    return o;
  }
  struct Link {
    u32 next, prev, linked;
  };
  Link link(va o, u32 k) {
    va l = o + 28 + 6 * k;
    return {ld<u16>(l), ld<u16>(l + 2), ld<u8>(l + 4)};
  }
  // The handles from first along next.
  std::vector<u32> walk(va head, u32 k) {
    std::vector<u32> out;
    for (u32 h = ld<u16>(head); h != 0 && out.size() < 10; h = link(entry(h), k).next) out.push_back(h);
    return out;
  }
};
}  // namespace

TEST_F(Lists, LinkAndUnlinkKeepOrderAndCounts) {
  va head = alloc(8);
  fill(head, 0xEE, 6);
  EXPECT_EQ(call_this(sub_00211B00, head), head);
  EXPECT_EQ(ld<u16>(head) | ld<u16>(head + 2) | ld<u16>(head + 4), 0u);
  va a = object(), b = object(), c = object();
  u32 ha = handle(a), hb = handle(b), hc = handle(c);
  EXPECT_EQ(call_this(sub_00211BA0, head, a, 0u) & 0xFF, 1u);
  EXPECT_EQ(ld<u16>(head), ha);
  EXPECT_EQ(ld<u16>(head + 2), ha);
  EXPECT_EQ(ld<u16>(head + 4), 1u);
  EXPECT_EQ(link(a, 0).next, 0u);
  EXPECT_EQ(link(a, 0).linked, 1u);
  call_this(sub_00211BA0, head, b, 0u);
  call_this(sub_00211BA0, head, c, 0u);
  EXPECT_EQ(walk(head, 0), (std::vector<u32>{hc, hb, ha}));  // reverse of insertion
  EXPECT_EQ(ld<u16>(head + 2), ha);
  EXPECT_EQ(ld<u16>(head + 4), 3u);
  EXPECT_EQ(link(a, 0).prev, hb);
  // Link 1 is a separate list.
  va head1 = alloc(8);
  call_this(sub_00211B00, head1);
  call_this(sub_00211BA0, head1, b, 1u);
  EXPECT_EQ(walk(head1, 1), (std::vector<u32>{hb}));
  EXPECT_EQ(link(b, 0).linked, 1u);
  // Remove the middle, then the first, then the last.
  EXPECT_EQ(call_this(sub_00211B10, head, b, 0u) & 0xFF, 1u);
  EXPECT_EQ(walk(head, 0), (std::vector<u32>{hc, ha}));
  EXPECT_EQ(link(a, 0).prev, hc);
  EXPECT_EQ(link(b, 0).next | link(b, 0).prev | link(b, 0).linked, 0u);
  EXPECT_EQ(link(b, 1).linked, 1u);
  call_this(sub_00211B10, head, c, 0u);
  EXPECT_EQ(ld<u16>(head), ha);
  EXPECT_EQ(link(a, 0).prev, 0u);
  call_this(sub_00211B10, head, a, 0u);
  EXPECT_EQ(ld<u16>(head) | ld<u16>(head + 2) | ld<u16>(head + 4), 0u);
  // Removing an unlinked object changes nothing.
  st<u16>(head + 4, 5);
  EXPECT_EQ(call_this(sub_00211B10, head, a, 0u) & 0xFF, 0u);
  EXPECT_EQ(ld<u16>(head + 4), 5u);
}
