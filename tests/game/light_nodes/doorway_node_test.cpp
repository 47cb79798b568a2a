// DoorwayNode: construction, copy, destruction out of the room chains, and the polygon load with its
// normal, centre, angular order and frame; malformed records fail the load.
#include <algorithm>
#include <cmath>

#include "tests/game/scene/scene_fixture.h"

GX_DECL(00057720);
GX_DECL(00057799);
GX_DECL(000578C0);
GX_DECL(000577F0);
GX_DECL(00058350);
GX_DECL(00057A40);

namespace scene_test {
namespace {

using P = std::vector<float>;

class DoorwayTest : public SceneTest {
 protected:
  void SetUp() override {
    SceneTest::SetUp();
    stf(0x2C87D4, 1.0f);
    stf(0x2CA770, 0.0f);
    stf(0x2C87A0, 4294967296.0f);
  }
  va door() {
    va n = alloc(228);
    fill(n, 0xEE, 228);
    EXPECT_EQ(call_this(sub_00057720, n), n);
    return n;
  }
  // A doorway record of the given points, with `extra` bytes of data after it.
  va record(const std::vector<P>& pts, u32 word = 0xABCD1234) {
    const u32 size = 8 + 12 * static_cast<u32>(pts.size());
    va rec = alloc(size + 16);
    st<u32>(rec, word);
    st<u32>(rec + 4, static_cast<u32>(pts.size()));
    for (u32 i = 0; i < pts.size(); i++)
      for (u32 k = 0; k < 3; k++) stf(rec + 8 + 12 * i + 4 * k, pts[i][k]);
    cursor = words({rec, rec + size});
    return rec;
  }
  u32 load(va n) { return call_this(sub_00058350, n, cursor, 0u) & 0xFF; }
  std::vector<P> points(va n) {
    std::vector<P> out;
    for (u32 i = 0; i < ld<u32>(n + 0x88); i++) out.push_back(floats_at(ld<u32>(n + 0x6C) + 12 * i, 3));
    return out;
  }
  void expect_frame(va n, const std::vector<float>& want) {
    for (u32 i = 0; i < 16; i++) EXPECT_NEAR(ldf(n + 0xA4 + 4 * i), want[i], 1e-5) << i;
  }
  va cursor = 0;
};

TEST_F(DoorwayTest, ConstructionLeavesEveryOwnWordZero) {
  va n = door();
  EXPECT_EQ(ld<u32>(n), 0x2CD520u);
  EXPECT_EQ(ld<u8>(n + kType), 8);
  for (u32 off = 0x6C; off < 0xE4; off += 4) EXPECT_EQ(ld<u32>(n + off), 0u) << off;
  // The tail entry, with the node in ESI: the frame cleared, the saved ESI back.
  fill(n + 0xA4, 0x11, 64);
  const u32 esi = r().esi, esp = r().esp;
  push(kReturnSentinel);
  push(0x5E5E5E5E);
  r().esi = n;
  sub_00057799();
  EXPECT_EQ(r().esp, esp);
  EXPECT_EQ(r().esi, 0x5E5E5E5Eu);
  EXPECT_EQ(r().eax, n);
  EXPECT_EQ(ld<u32>(n + 0xA4 + 60), 0u);
  r().esi = esi;
}

TEST_F(DoorwayTest, ASquareIsSortedClockwiseWithItsFrame) {
  va n = door();
  va rec = record({{1, 0, 0}, {0, 1, 0}, {-1, 0, 0}, {0, -1, 0}});
  EXPECT_EQ(load(n), 1u);
  EXPECT_EQ(ld<u32>(cursor), rec + 56);
  EXPECT_EQ(ld<u32>(n + 0x84), 0xABCD1234u);
  EXPECT_EQ(floats_at(n + 0x8C, 3), (P{0, 0, 1}));
  EXPECT_EQ(floats_at(n + 0x98, 3), (P{0, 0, 0}));
  EXPECT_EQ(points(n), (std::vector<P>{{1, 0, 0}, {0, -1, 0}, {-1, 0, 0}, {0, 1, 0}}));
  const float h = 0.70710678f;
  expect_frame(n, {-h, -h, 0, 0, h, -h, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
  // The points' array: 48 bytes of the scene heap with tag 211.
  ASSERT_EQ(blocks.count(ld<u32>(n + 0x6C)), 1u);
  EXPECT_EQ(blocks[ld<u32>(n + 0x6C)].size, 48u);
  EXPECT_EQ(blocks[ld<u32>(n + 0x6C)].tag, 211);
}

TEST_F(DoorwayTest, TheFrameTakesTheNodesMatrix) {
  va n = door();
  const float m[16] = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 5, 6, 7, 1};
  set_local(n, m);
  record({{1, 0, 0}, {0, 1, 0}, {-1, 0, 0}, {0, -1, 0}});
  load(n);
  const float h = 0.70710678f;
  expect_frame(n, {h, -h, 0, 0, h, h, 0, 0, 0, 0, 1, 0, 5, 6, 7, 1});
}

TEST_F(DoorwayTest, NormalCentreAndOrderOfOtherPolygons) {
  struct Case {
    std::vector<P> in;
    P normal, centre;
    std::vector<P> sorted;
  };
  const Case cases[] = {
      {{{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}}, {0, 0, -1}, {0, 0, 0},
       {{1, 0, 0}, {0, 1, 0}, {-1, 0, 0}, {0, -1, 0}}},
      {{{0, 0, 0}, {2, 0, 0}, {2, 1, 0}, {0, 1, 0}}, {0, 0, 1}, {1, 0.5f, 0},
       {{0, 0, 0}, {0, 1, 0}, {2, 1, 0}, {2, 0, 0}}},
      {{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {0, 0, 1}, {1.0f / 3.0f, 1.0f / 3.0f, 0},
       {{0, 0, 0}, {0, 1, 0}, {1, 0, 0}}},
  };
  for (const Case& c : cases) {
    va n = door();
    va rec = record(c.in);
    EXPECT_EQ(load(n), 1u);
    EXPECT_EQ(ld<u32>(cursor), rec + 8 + 12 * static_cast<u32>(c.in.size()));
    EXPECT_EQ(floats_at(n + 0x8C, 3), c.normal);
    EXPECT_EQ(floats_at(n + 0x98, 3), c.centre);
    EXPECT_EQ(points(n), c.sorted);
  }
}

TEST_F(DoorwayTest, EqualAnglesAreNeverExchanged) {
  // Centre (0, 0, 0); (2, 2, 0) and (1, 1, 0) lie on one ray from it, at the very same angle.
  for (bool far_first : {true, false}) {
    va n = door();
    const P near = {1, 1, 0}, far = {2, 2, 0};
    record({{-3, 0, 0}, {0, -3, 0}, far_first ? far : near, far_first ? near : far});
    load(n);
    std::vector<P> pts = points(n);
    auto pos = [&](const P& p) { return std::find(pts.begin(), pts.end(), p) - pts.begin(); };
    EXPECT_EQ(far_first ? pos(far) + 1 : pos(near) + 1, far_first ? pos(near) : pos(far));
  }
}

TEST_F(DoorwayTest, MalformedRecordsFailTheLoad) {
  std::vector<P> many(33, P{0, 0, 0});
  for (u32 i = 0; i < 33; i++) many[i] = {std::cos(i * 0.19f), std::sin(i * 0.19f), 0};
  const std::vector<std::vector<P>> bad = {{{0, 0, 0}, {1, 0, 0}}, many, {}};
  for (const auto& pts : bad) {
    va n = door();
    va rec = record(pts);
    EXPECT_EQ(load(n), 0u) << pts.size();
    EXPECT_EQ(ld<u32>(cursor), rec);
    EXPECT_EQ(ld<u32>(n + 0x6C), 0u);
  }
  // Points running past the end of the data, a header cut short.
  va n = door();
  va rec = record({{1, 0, 0}, {0, 1, 0}, {-1, 0, 0}, {0, -1, 0}});
  st<u32>(cursor + 4, rec + 55);
  EXPECT_EQ(load(n), 0u);
  st<u32>(cursor + 4, rec + 7);
  EXPECT_EQ(load(n), 0u);
  // A count that would overflow 32 bits when sized.
  st<u32>(cursor + 4, rec + 56);
  st<u32>(rec + 4, 0x15555556);
  EXPECT_EQ(load(n), 0u);
  // The points' array refused.
  st<u32>(rec + 4, 4);
  refuse = 1;
  EXPECT_EQ(load(n), 0u);
  EXPECT_EQ(ld<u32>(n + 0x6C), 0u);
  EXPECT_EQ(load(n), 1u);
}

TEST_F(DoorwayTest, ACopyOwnsItsPointsAndHasNoLinks) {
  va s = door();
  record({{1, 0, 0}, {0, 1, 0}, {-1, 0, 0}, {0, -1, 0}});
  load(s);
  place_u32s(s + 0x70, {1, 2, 3, 4, 5});
  va c = alloc(228);
  EXPECT_EQ(call_this(sub_000578C0, c, s), c);
  EXPECT_EQ(ld<u32>(c), 0x2CD520u);
  EXPECT_NE(ld<u32>(c + 0x6C), ld<u32>(s + 0x6C));
  EXPECT_EQ(points(c), points(s));
  for (u32 off = 0x70; off <= 0x80; off += 4) EXPECT_EQ(ld<u32>(c + off), 0u);
  EXPECT_EQ(ld<u32>(c + 0x84), 0xABCD1234u);
  EXPECT_EQ(floats_at(c + 0x8C, 3), (P{0, 0, 1}));
  EXPECT_EQ(floats_at(c + 0x98, 3), (P{0, 0, 0}));
  for (u32 r = 0; r < 4; r++) EXPECT_EQ(floats_at(c + 0xA4 + 16 * r, 4), (P{0, 0, 0, 1}));
  // No room for the copy's points: none kept, count 0.
  va c2 = alloc(228);
  fake(0x1A4F0, 0, 2).body = [this](Fake&, FakeCall& c) {
    const bool points_array = ld<i32>(c.arg(1) + 4) == 211;
    regs().eax = points_array ? 0 : alloc(c.arg(0) ? c.arg(0) : 4);
  };
  call_this(sub_000578C0, c2, s);
  EXPECT_EQ(ld<u32>(c2 + 0x6C), 0u);
  EXPECT_EQ(ld<u32>(c2 + 0x88), 0u);
}

TEST_F(DoorwayTest, DestructionUnlinksTheDoorwayFromEveryRoom) {
  va a = door(), b = door(), c = door(), d = door();
  // Two sets; room 1: a, b, c; room 2 (second set): b, d.
  va holder = alloc(4), set1 = alloc(16), set2 = alloc(16), room1 = alloc(16), room2 = alloc(16);
  st<u32>(holder, set1);
  st<u32>(set1, set2);
  st<u32>(set1 + 8, room1);
  st<u32>(set2 + 8, room2);
  st<u32>(room1 + 8, a);
  st<u32>(a + 0x78, b);
  st<u32>(b + 0x78, c);
  st<u32>(room2 + 8, b);
  st<u32>(kRoomSetPtr, holder);
  Fake& base = fake(0x41840, 0);
  call_this(sub_000577F0, a);  // first of room 1
  EXPECT_EQ(ld<u32>(room1 + 8), b);
  EXPECT_EQ(ld<u32>(a), 0x2CD520u);
  st<u32>(b + 0x78, c);
  st<u32>(room2 + 8, d);
  st<u32>(d + 0x78, b);
  call_this(sub_000577F0, b);  // middle of room 1? b is first now; in room 2 it follows d
  EXPECT_EQ(ld<u32>(room1 + 8), c);
  EXPECT_EQ(ld<u32>(d + 0x78), c);
  // No room list: only the points and the base.
  st<u32>(kRoomSetPtr, 0);
  call_this(sub_000577F0, c);
  EXPECT_EQ(base.count(), 3u);
}

}  // namespace
}  // namespace scene_test

namespace scene_test {
namespace {

GX_DECL(00057F60);
GX_DECL(00058170);
GX_DECL(00058320);

class DoorwayQueryTest : public DoorwayTest {
 protected:
  void SetUp() override {
    DoorwayTest::SetUp();
    stf(0x2C8738, 0.0f);
    n = door();
    const float m[16] = {1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0, 10, 20, 30, 1};
    set_local(n, m);
    record({{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}});
    load(n);
  }
  va n = 0;
};

TEST_F(DoorwayQueryTest, WorldPointsGoThroughTheNodesMatrix) {
  const std::vector<P> want = {{11, 20, 30}, {10, 20, 31}, {9, 20, 30}, {10, 20, 29}};
  for (u32 i = 0; i < 4; i++) {
    va out = alloc(12);
    EXPECT_EQ(call_this(sub_00057F60, n, out, i), out);
    EXPECT_EQ(floats_at(out, 3), want[i]) << i;
  }
}

TEST_F(DoorwayQueryTest, TheFacingTestComparesTheEyeWithThePlane) {
  struct Case {
    P eye;
    u32 facing;
  };
  const Case cases[] = {{{0, 0, 0}, 0}, {{10, 100, 30}, 1}, {{10, -100, 30}, 0}, {{10, 20, 30}, 1},
                        {{std::nanf(""), 0, 0}, 0}};
  for (const Case& c : cases) {
    va eye = alloc(12);
    for (u32 k = 0; k < 3; k++) stf(eye + 4 * k, c.eye[k]);
    EXPECT_EQ(call_this(sub_00058170, n, eye), c.facing) << c.eye[0] << " " << c.eye[1];
  }
  EXPECT_EQ(ld<u8>(0x3631C0) & 1, 1);
  EXPECT_EQ(floats_at(0x363180, 16), (P{1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0, 10, 20, 30, 1}));
}

TEST_F(DoorwayQueryTest, TheDeletingDestructorFreesOnlyWithBitZero) {
  Fake& body = fake(0x577F0, 0);
  EXPECT_EQ(call_this(sub_00058320, n, 0u), n);
  EXPECT_EQ(freed(n), 0u);
  EXPECT_EQ(call_this(sub_00058320, n, 1u), n);
  EXPECT_EQ(freed(n), 1u);
  EXPECT_EQ(body.count(), 2u);
}

}  // namespace
}  // namespace scene_test
