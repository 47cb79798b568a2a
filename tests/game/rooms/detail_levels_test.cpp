// Level-of-detail bands: the table from the image, squared distances, the forced band, boundaries,
// and the selector's horizontal distance from the camera.
#include "tests/game/rooms/rooms_fixture.h"

GX_DECL(0004ED30);
GX_DECL(0004EAC0);
GX_DECL(0004EB40);
GX_DECL(0004EB90);
GX_DECL(0004ED90);

namespace rooms_test {
namespace {

class DetailTest : public RoomsTest {
 protected:
  Fake* heap = nullptr;
  va camera = 0;
  void SetUp() override {
    RoomsTest::SetUp();
    fake(0x41530, 0, 2).body = [](Fake&, FakeCall& c) {
      st<u32>(c.arg(0), 0x311A58);
      st<u32>(c.arg(0) + 4, c.arg(1));
      regs().eax = c.arg(0);
    };
    heap = &fake(0x1A4F0, 0, 2);
    heap->body = [this](Fake&, FakeCall&) { regs().eax = alloc(8); };
    fake(0x13D945, 0, 1);
    place_floats(0x2FA9C4, {0, 10, 10, 20, 20, 40, 40, 80});
    st<u32>(0x2FA9E4, 0xFFFFFFFF);
    stf(0x2C87F8, 0.5f);
    stf(0x2CD1A0, 1.0f);
    camera = alloc(128);
    va view = alloc(256);
    st<u32>(0x30F948, view);
    st<u32>(view + 204, camera);
  }
};

TEST_F(DetailTest, BandsFromTheImageAndTheLookup) {
  va t = call_cdecl(sub_0004ED30);
  EXPECT_EQ(t, 0x35FE90u);
  EXPECT_EQ(call_cdecl(sub_0004ED30), t);
  EXPECT_EQ(heap->count(), 4u);
  EXPECT_EQ(ld<u32>(heap->calls[0].arg(1) + 4), 214u);
  EXPECT_EQ(at(ld<u32>(t + 4), 2), (std::vector<float>{100, 400}));
  const std::pair<float, u32> cases[] = {{0, 0}, {100, 0}, {100.5f, 1}, {400, 1}, {6400, 3}, {6401, 4}, {INFINITY, 4}};
  for (auto [d, band] : cases) EXPECT_EQ(call_this(sub_0004EB40, t, d), band) << d;
  st<u32>(0x2FA9E4, 3);
  EXPECT_EQ(call_this(sub_0004EB40, t, 0.0f), 3u);
  st<u32>(0x2FA9E4, 10);
  EXPECT_EQ(call_this(sub_0004EB40, t, 0.0f), 0u);
  // Setting a band again reuses its record; indices past the four bands are refused.
  va r1 = ld<u32>(t + 4);
  call_this(sub_0004EAC0, t, 1u, 3.0f, 4.0f);
  EXPECT_EQ(ld<u32>(t + 4), r1);
  EXPECT_EQ(at(r1, 2), (std::vector<float>{9, 16}));
  call_this(sub_0004EAC0, t, 4u, 3.0f, 4.0f);
  EXPECT_EQ(heap->count(), 4u);
  // A band whose record could not be made holds nothing.
  st<u32>(t + 0, 0);
  EXPECT_EQ(call_this(sub_0004EB40, t, 0.0f), 4u);
}

TEST_F(DetailTest, SelectorUsesTheHorizontalDistance) {
  va t = call_cdecl(sub_0004ED30);
  va node = alloc(128);
  st<u8>(node + 85, 3);
  Fake& corners = fake(0x426B0, 8, 2);
  corners.body = [](Fake&, FakeCall& c) {
    const float lo[3] = {10, 5, 20}, hi[3] = {14, 9, 24};
    for (u32 i = 0; i < 3; i++) {
      stf(c.arg(0) + 4 * i, lo[i]);
      stf(c.arg(1) + 4 * i, hi[i]);
    }
  };
  fake(0x42A00, 4, 1);
  fake(0x41B70, 0, 3);
  // Centre (12, 22): camera at (0, h, 0) is 12^2 + 22^2 = 628 away: band 2, level 2.
  for (float h : {0.0f, 500.0f}) {
    place_floats(camera + 64, {0, h, 0});
    EXPECT_EQ(call_cdecl(sub_0004EB90, t, node), 2u) << h;
    EXPECT_EQ(ldf(0x35FE84), 0.0f);
  }
  // Camera on the centre: level 0; far away: band 4 clamped to the last level.
  place_floats(camera + 64, {12, 0, 22});
  EXPECT_EQ(call_cdecl(sub_0004EB90, t, node), 0u);
  place_floats(camera + 64, {1000, 0, 0});
  EXPECT_EQ(call_cdecl(sub_0004EB90, t, node), 2u);
  st<u8>(node + 85, 0);
  size_t reads = corners.count();
  EXPECT_EQ(call_cdecl(sub_0004EB90, t, node), 0u);
  EXPECT_EQ(corners.count(), reads) << "no box read for a node without levels";
  st<u8>(node + 85, 3);
  st<u8>(0x35FE7C, 1);
  EXPECT_EQ(call_cdecl(sub_0004EB90, t, node), 2u);
  st<u8>(0x2FA9B8, 1);
  EXPECT_EQ(call_cdecl(sub_0004EB90, t, node), 0u);
  Fake& setup = fake(0x2A350, 0, 0);
  setup.result = 0;
  EXPECT_EQ(call_cdecl(sub_0004ED90), 1u);
  EXPECT_EQ(setup.count(), 1u);
}

}  // namespace
}  // namespace rooms_test
