// The view's base part: construction, the deferred draw list, frame timing, projection and the
// small float helpers.
#include <cmath>

#include "tests/game/scene_models/scene_fixture.h"

using namespace scene_models_test;

GX_DECL(00026770);
GX_DECL(000263B0);
GX_DECL(00026390);
GX_DECL(00026240);
GX_DECL(000263F0);
GX_DECL(00026A50);
GX_DECL(00026A00);
GX_DECL(00026550);
GX_DECL(000264F0);
GX_DECL(00026E10);
GX_DECL(000260C0);
GX_DECL(000265F0);

namespace {
constexpr va kRing = 0x30F4D0, kRingCount = 0x30F518, kSkip = 0x2FA4E0;

class ViewBaseTest : public SceneModelTest {
 protected:
  void SetUp() override {
    SceneModelTest::SetUp();
    for (u32 i = 0; i < 4; i++) stf(0x377160 + 20 * i, 1.0f);
    fake(0x0001AD60, 4, 1).body = [](Fake&, FakeCall& c) {
      copy(c.ecx, c.arg(0), 64);
      regs().eax = c.ecx;
    };
    fake(0x001A7670, 0, 0).result = 733333;
    fake(0x001A7610, 0, 0).body = [this](Fake&, FakeCall&) {
      regs().eax = static_cast<u32>(now_);
      regs().edx = static_cast<u32>(now_ >> 32);
    };
    fake(0x00044CE0, 0, 0);
    fake(0x00043B50, 0, 0);
    draws_ = &fake(0x00600300, 0, 0);
    draws_->body = [this](Fake&, FakeCall& c) { drawn_.push_back(ldf(c.ecx + 4)); };
    item_vtbl_ = words({0x00600300});
    fake(0x0002FB20, 4, 1);
    fake(0x000307D0, 4, 1);
    view = alloc(0x3080);
    st<u32>(kViewPtr, view);
    call_this(sub_00026770, view);
    st<u32>(0x3832E0, alloc(16));
    st<u32>(0x311854, alloc(12));
  }
  va item(float key) {
    va it = call_this(sub_000263B0, view, 8u);
    st<u32>(it, item_vtbl_);
    stf(it + 4, key);
    call_this(sub_00026390, view, it);
    return it;
  }
  u64 now_ = 0;
  Fake* draws_ = nullptr;
  std::vector<float> drawn_;
  va item_vtbl_ = 0, view = 0;
};

TEST_F(ViewBaseTest, ConstructionGivesTheStartValues) {
  EXPECT_EQ(ld<u32>(view + 100), 0u);
  EXPECT_EQ(ld<u32>(view + 188), ld<u32>(view + 184));
  EXPECT_NE(ld<u32>(view + 108), 0u);
  EXPECT_EQ(ldf(view + 124), 1.0f);
  EXPECT_EQ(ldf(view + 172), 1.0f);
  EXPECT_EQ(ld<u32>(view + 192), 2u);
  EXPECT_EQ(ld<u32>(view + 200), 733333u);
  for (u32 m = 0; m < 4; m++)
    for (u32 i = 0; i < 16; i++) EXPECT_EQ(ldf(view + 232 + 64 * m + 4 * i), i % 5 == 0 ? 1.0f : 0.0f);
}

TEST_F(ViewBaseTest, PoolAllocationRoundsToSixteenAndStopsBeforeTheEnd) {
  va pool = ld<u32>(view + 184);
  EXPECT_EQ(call_this(sub_000263B0, view, 1u), pool);
  EXPECT_EQ(ld<u32>(view + 188), pool + 16);
  st<u32>(view + 188, pool + 0x20000 - 16);
  EXPECT_EQ(call_this(sub_000263B0, view, 16u), 0u) << "the new end must lie strictly below";
  EXPECT_EQ(call_this(sub_000263B0, view, 15u - 15u + 1u), 0u);
  st<u32>(view + 188, pool + 0x20000 - 32);
  EXPECT_EQ(call_this(sub_000263B0, view, 16u), pool + 0x20000 - 32);
}

TEST_F(ViewBaseTest, FlushDrawsFarthestFirstWithDepthWritesOffBeforeEachDraw) {
  item(5);
  item(1);
  item(3);
  u32 used = ld<u32>(view + 188) - ld<u32>(view + 184);
  call_this(sub_00026240, view);
  EXPECT_EQ(drawn_, (std::vector<float>{5, 3, 1}));
  auto& depth = fake(0x000307D0, 4, 1).calls;
  ASSERT_EQ(depth.size(), 5u);
  EXPECT_EQ(depth[0].arg(0), 0u);
  EXPECT_EQ(depth[3].arg(0), 0u);
  EXPECT_EQ(depth[4].arg(0), 1u);
  EXPECT_EQ(ld<u32>(view + 48), 3u);
  EXPECT_EQ(ld<u32>(view + 44), used);
  EXPECT_EQ(ld<u32>(view + 100), 0u);
  EXPECT_EQ(ld<u32>(view + 188), ld<u32>(view + 184));
}

TEST_F(ViewBaseTest, DiscardFlagDrawsNothingButCountsAndEmpties) {
  item(2);
  item(4);
  st<u32>(view + 220, 4);
  call_this(sub_00026240, view);
  EXPECT_TRUE(drawn_.empty());
  EXPECT_EQ(ld<u32>(view + 48), 2u);
  EXPECT_EQ(ld<u32>(view + 100), 0u);
}

TEST_F(ViewBaseTest, TheItemAfterTheTwoThousandFortyEighthIsRefused) {
  va it = alloc(8);
  st<u32>(it, item_vtbl_);
  for (u32 i = 0; i < 2049; i++) call_this(sub_00026390, view, it);
  EXPECT_EQ(ld<u32>(view + 100), 2048u);
  va after = ld<u32>(view + 108) + 8192;
  EXPECT_EQ(ld<u32>(after), 0u) << "nothing written past the array";
  call_this(sub_00026240, view);
  EXPECT_EQ(drawn_.size(), 2048u);
}

TEST_F(ViewBaseTest, DistanceAddsOnlyTheTranslationRow) {
  va eye = alloc(80);
  set3(eye + 64, 1, 2, 3);
  st<u32>(view + 204, eye);
  va p = floats({4, 6, 3});
  EXPECT_EQ(call_this_f(sub_000263F0, view, p, 0u), 5.0);
  va m = floats({0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 3, 0, 12, 1});
  EXPECT_EQ(call_this_f(sub_000263F0, view, p, m), 14.0);  // (7, 6, 15) - (1, 2, 3)
}

TEST_F(ViewBaseTest, FrameTimingKeepsRateAverageMinimumAndMaximum) {
  stf(0x2CA5D0, 0.01f);    // Ka: hundredths of a millisecond to milliseconds
  stf(0x2CA5CC, 1000.0f);  // Kb
  stf(0x2C87A0, 4294967296.0f);
  const u64 per = 733333;
  const u32 frames[3] = {10, 20, 30};
  for (u32 ms : frames) {
    now_ += per * ms;
    call_this(sub_00026A50, view);
  }
  EXPECT_EQ(ld<u32>(view + 228), 3u);
  EXPECT_EQ(ld<u32>(kRingCount), 3u);
  EXPECT_FLOAT_EQ(ldf(view + 64), 30.0f);
  EXPECT_FLOAT_EQ(ldf(view + 60), 1000.0f / 30.0f);
  EXPECT_FLOAT_EQ(ldf(view + 68), 20.0f);
  EXPECT_EQ(ldf(view + 72), 0.0f) << "the unwritten entries take part";
  EXPECT_FLOAT_EQ(ldf(view + 76), 30.0f);
  EXPECT_EQ(ld<u64>(view + 0), now_);
  // A skipped frame takes no sample, clears the flag, still moves the clock.
  st<u8>(kSkip, 1);
  now_ += per * 50;
  call_this(sub_00026A50, view);
  EXPECT_EQ(ld<u32>(kRingCount), 3u);
  EXPECT_FLOAT_EQ(ldf(kRing + 8), 30.0f);
  EXPECT_EQ(ldf(kRing + 12), 0.0f);
  EXPECT_EQ(ld<u8>(kSkip), 0);
  EXPECT_EQ(ld<u64>(view + 0), now_);
  // Sixteen more fill the ring; the seventeenth sample replaces entry 0 and the count stays 16.
  for (u32 i = 0; i < 13; i++) {
    now_ += per * 40;
    call_this(sub_00026A50, view);
  }
  EXPECT_EQ(ld<u32>(kRingCount), 16u);
  now_ += per * 5;
  call_this(sub_00026A50, view);
  EXPECT_EQ(ld<u32>(kRingCount), 16u);
  EXPECT_FLOAT_EQ(ldf(kRing), 5.0f);
  EXPECT_FLOAT_EQ(ldf(view + 72), 5.0f);
  EXPECT_FLOAT_EQ(ldf(view + 76), 40.0f);
  // Frame end: the file-system flag, the stats cleared, the per-frame blocks emptied.
  st<u32>(view + 16, 9);
  st<u32>(ld<u32>(0x311854), 0x1000);
  st<u32>(ld<u32>(0x311854) + 4, 0x1800);
  call_this(sub_00026A00, view);
  EXPECT_EQ(ld<u8>(ld<u32>(0x3832E0) + 8), 1);
  EXPECT_EQ(ld<u32>(view + 16), 0u);
  EXPECT_EQ(ld<u8>(view + 164), 1);
  EXPECT_EQ(ld<u32>(ld<u32>(0x311854) + 4), 0x1000u);
}

TEST_F(ViewBaseTest, ProjectionNeedsWAtLeastTheLimit) {
  stf(0x2CA5BC, 0.5f);
  va out = floats({7, 7, 7});
  // P scales w by 0.5: (1, 2, 3) projects to (1, 2, 3) / 0.5, then S adds (10, 0, 0).
  stf(view + 232 + 60, 0.5f);
  stf(view + 296 + 48, 10.0f);
  call_this(sub_00026550, view, out, floats({1, 2, 3}));
  EXPECT_EQ(ldf(out), 12.0f);
  EXPECT_EQ(ldf(out + 4), 4.0f);
  EXPECT_EQ(ldf(out + 8), 6.0f);
  stf(view + 232 + 60, 0.49f);
  set3(out, 7, 7, 7);
  call_this(sub_00026550, view, out, floats({1, 2, 3}));
  EXPECT_EQ(ldf(out), 7.0f) << "w below the limit leaves the output";
}

TEST_F(ViewBaseTest, AspectScaleAndTinyFloats) {
  stf(0x2CA5B4, 1.0f);
  stf(0x2CA5B0, 1.0f);
  va screen = alloc(56);
  stf(screen + 52, 3.0f);
  st<u32>(view + 11796, screen);
  EXPECT_EQ(call_std_f(sub_000264F0, 4.0f, 4.0f), 3.0);
  EXPECT_EQ(call_std_f(sub_000264F0, 8.0f, 4.0f), 6.0);
  struct Case {
    u32 in, out;
  } cases[] = {{0x37800000, 0x37800000}, {fbits(1.5e-05f), 0}, {fbits(-3.0f), fbits(-3.0f)}, {1, 0},
               {fbits(-1e-06f), 0}, {0x7FC00000, 0x7FC00000}};
  for (const Case& c : cases) {
    double r = call_cdecl_f(sub_00026E10, bitsf(c.in));
    EXPECT_EQ(fbits(static_cast<float>(r)), c.out) << std::hex << c.in;
  }
}

TEST_F(ViewBaseTest, SceneReleaseClearsTheDefaultObject) {
  fake(0x00036480, 0, 0);
  fake(0x00040440, 0, 0);
  st<u32>(view + 208, alloc(64));
  call_this(sub_000260C0, view);
  EXPECT_EQ(ld<u32>(view + 208), 0u);
  EXPECT_EQ(fake(0x00036480, 0, 0).count(), 1u);
  EXPECT_EQ(fake(0x00040440, 0, 0).count(), 1u);
}

TEST_F(ViewBaseTest, ColourRampDrawsTwoTrianglesPerBarWithLowByteChannels) {
  auto& tris = fake(0x00032270, 60, 15);
  fake(0x00032010, 40, 10);
  call_this(sub_000265F0, view);
  EXPECT_EQ(tris.count(), 0u) << "switched off";
  st<u8>(view + 488, 1);
  stf(0x2CA5C8, 1.0f);
  stf(0x2C87F4, 2.0f);
  stf(0x2CA5C4, 10.0f);
  stf(0x2CA5C0, 1.5f);
  stf(0x2CA59C, 1.0f);
  set3(view + 492, 300.0f / 255.0f, 0.0f, 1.0f);
  call_this(sub_000265F0, view);
  ASSERT_EQ(tris.count(), 512u);
  const FakeCall& last = tris.calls[510];  // bar 255
  EXPECT_EQ(bitsf(last.arg(0)), 255 * 2.0f + 10.0f);
  EXPECT_EQ(bitsf(last.arg(2)), 255 * 2.0f + 10.0f + 1.5f);
  EXPECT_EQ(last.arg(6), 0xFF000000u | (44u << 16) | 255u);
}

}  // namespace
