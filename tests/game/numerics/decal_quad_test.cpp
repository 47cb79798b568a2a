// The probed decal quad over a fake collision world, batch and renderer.
#include "tests/game/numerics/numerics_fixture.h"

GX_DECL(001198B0);
GX_DECL(00119750);

using namespace numerics_test;

namespace {
constexpr va kTexture = 0x3771F4, kCorners = 0x3771F8;
constexpr va kWrite = 0x363FC4, kCount = 0x363FCC, kStride = 0x363FD8;
constexpr va kWorldGetter = 0x0001A770, kCollisionOf = 0x00500014, kRecordInit = 0x0006ADC0,
             kTest = 0x001985C0, kBegin = 0x00053080, kEnd = 0x000530F0, kPreset = 0x0002FB20,
             kDraw = 0x00033410;

class DecalQuadTest : public NumericsTest {
 protected:
  void SetUp() override {
    NumericsTest::SetUp();
    texture = alloc(16);
    st<u32>(kTexture, texture);
    place_floats(0x301158, {-1, 0, -1, 1, 0, -1, 1, 0, 1, -1, 0, 1});
    place_floats(0x301148, {0, 10, 0});   // c
    place_floats(0x30113C, {0, -20, 0});  // d
    stf(0x2DA60C, 0.5f);                  // K
    st<u32>(0x301154, 0x80FF00FFu);
    place_u32s(0x301188, {0x00000000u, 0x00000001u, 0x00010001u, 0x0001FFFFu});  // (u, v) pairs
    stf(0x2CD360, 0.5f);                  // S
    view = alloc(16);
    st<u32>(0x30F948, view);
    world = object(vtable({0, 0, 0, 0, 0, kCollisionOf}), 8);
    collision = alloc(16);
    fake(kWorldGetter).body = [this](Fake&, FakeCall&) { regs().eax = world; };
    fake(kCollisionOf, 4, 1).body = [this](Fake&, FakeCall&) { regs().eax = collision; };
    fake(kRecordInit).body = [](Fake&, FakeCall& c) { fill(c.ecx, 0, 176); };
    Fake& test = fake(kTest, 4, 1);
    test.body = [this](Fake&, FakeCall& c) {
      va rec = c.arg(0);
      queries.push_back({ldf(rec + 64), ldf(rec + 68), ldf(rec + 72), ldf(rec + 76), ldf(rec + 80), ldf(rec + 84)});
      flags_seen.push_back(ld<u32>(rec + 172));
      if (hits_left-- > 0) {
        st<u32>(rec + 172, ld<u32>(rec + 172) | 0x4000000u);
        place_floats(rec + 100, {0, 2, 0});
      }
    };
    buffer = alloc(24 * 8);
    fake(kBegin, 0, 1).body = [this](Fake&, FakeCall&) {
      st<u32>(kWrite, room ? buffer : 0u);
      st<u32>(kCount, 0);
      st<u32>(kStride, 24);
    };
    fake(kEnd, 0, 1).body = [this](Fake&, FakeCall& c) { place_u32s(c.arg(0), {1, 2, 24, ld<u32>(kCount), 0x142}); };
    fake(kPreset, 4, 1).body = [this](Fake&, FakeCall& c) { order.push_back(c.arg(0)); };
    fake(kDraw, 20, 5).body = [this](Fake&, FakeCall& c) {
      order.push_back(100);
      drawn_count = ld<u32>(c.arg(0) + 12);
    };
  }
  void draw(float x, float y, float z, float scale) { call_cdecl(sub_001198B0, vec(x, y, z), 77u, scale); }
  float vertex(u32 i, u32 word) { return F(buffer + 24 * i + 4 * word); }

  va texture = 0, view = 0, world = 0, collision = 0, buffer = 0;
  int hits_left = 4;
  bool room = true;
  u32 drawn_count = 0;
  std::vector<std::array<float, 6>> queries;
  std::vector<u32> flags_seen, order;
};

TEST_F(DecalQuadTest, FourHitsDrawOneQuad) {
  draw(10, 5, 20, 2);
  EXPECT_EQ(fake(kCollisionOf, 4, 1).calls.at(0).arg(0), 77u);
  EXPECT_EQ(fake(kRecordInit).count(), 1u) << "the record is initialised once for the four corners";
  ASSERT_EQ(queries.size(), 4u);
  const float ox[] = {-1, 1, 1, -1}, oz[] = {-1, -1, 1, 1};
  for (u32 i = 0; i < 4; i++) {
    float x = 10 + ox[i] * 2, z = 20 + oz[i] * 2;
    EXPECT_EQ(queries[i], (std::array<float, 6>{x, 15, z, x, -5, z})) << i;
    EXPECT_EQ(flags_seen[i], 0xA02u);
    // Moved to start + K × normal.
    EXPECT_EQ(F(kCorners + 12 * i + 4), 16.0f) << i;
    EXPECT_EQ(vertex(i, 0), x);
    EXPECT_EQ(vertex(i, 1), 16.0f);
    EXPECT_EQ(vertex(i, 2), z);
    EXPECT_EQ(ld<u32>(buffer + 24 * i + 12), 0x80FF00FFu);
  }
  EXPECT_EQ(vertex(0, 4), 0.0f);
  EXPECT_EQ(vertex(1, 4), 0.5f);
  EXPECT_EQ(vertex(2, 5), 0.5f);
  EXPECT_EQ(vertex(3, 4), -0.5f) << "signed texture coordinates";
  EXPECT_EQ(ld<u32>(kCount), 4u);
  EXPECT_EQ(ld<u32>(kWrite), buffer + 96);
  EXPECT_EQ(fake(kBegin, 0, 1).calls.at(0).arg(0), 4u);
  EXPECT_EQ(drawn_count, 4u);
  EXPECT_EQ(order, (std::vector<u32>{2, 100, 0})) << "preset 2, the draw, preset 0";
  const FakeCall& d = fake(kDraw, 20, 5).calls.at(0);
  EXPECT_EQ(d.ecx, view);
  EXPECT_EQ(d.arg(1), texture);
  EXPECT_EQ(d.arg(2), 2u);
  EXPECT_EQ(d.arg(3), 0u);
  EXPECT_EQ(d.arg(4), 0u);
}

TEST_F(DecalQuadTest, OneMissDrawsNothing) {
  hits_left = 3;
  draw(0, 0, 0, 1);
  EXPECT_EQ(queries.size(), 4u);
  EXPECT_EQ(fake(kBegin, 0, 1).count(), 0u);
  EXPECT_EQ(fake(kDraw, 20, 5).count(), 0u);
  EXPECT_EQ(F(kCorners + 4), 11.0f) << "a corner that hit stays moved";
  EXPECT_EQ(F(kCorners + 36 + 4), 0.0f) << "the corner that missed stays";
  EXPECT_EQ(call_cdecl(sub_00119750, 5u) & 0xFF, 0u);
}

TEST_F(DecalQuadTest, NoTextureProbesNothing) {
  st<u32>(kTexture, 0);
  draw(0, 0, 0, 1);
  EXPECT_EQ(fake(kWorldGetter).count(), 0u);
  EXPECT_TRUE(queries.empty());
  EXPECT_EQ(fake(kDraw, 20, 5).count(), 0u);
}

TEST_F(DecalQuadTest, NoCollisionObjectAnswersNoHit) {
  collision = 0;
  EXPECT_EQ(call_cdecl(sub_00119750, 5u) & 0xFF, 0u);
  EXPECT_EQ(fake(kRecordInit).count(), 0u);
}

TEST_F(DecalQuadTest, BatchWithoutRoomSkipsTheQuad) {
  room = false;
  draw(0, 0, 0, 1);
  EXPECT_EQ(fake(kBegin, 0, 1).count(), 1u);
  EXPECT_EQ(fake(kEnd, 0, 1).count(), 0u);
  EXPECT_TRUE(order.empty());
}

TEST_F(DecalQuadTest, ZeroScalePutsEveryCornerOnThePosition) {
  draw(3, 4, 5, 0);
  for (const auto& q : queries) EXPECT_EQ(q, (std::array<float, 6>{3, 14, 5, 3, -6, 5}));
}
}  // namespace
