// Render list frame passes: solo cases, update with time and view, draw with its tests, region.
#include <vector>

#include "guest/testing.h"

using namespace gx;
using namespace gx::testing;

GX_DECL(00040FE0);
GX_DECL(000411E0);
GX_DECL(00041290);
GX_DECL(00041080);

namespace {
constexpr va kList = 0x3119B0;
constexpr va kUpdate = 0x00E01500, kDraw = 0x00E01510, kDrawable = 0x00E01520;

class RenderPassesTest : public GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    vt_ = alloc(64);
    st<u32>(vt_ + 8, kUpdate);
    st<u32>(vt_ + 12, kDraw);
    st<u32>(vt_ + 48, kDrawable);
    update_ = &fake(kUpdate, 0);
    draw_ = &fake(kDraw, 4, 1);
    drawable_ = &fake(kDrawable, 0);
    drawable_->result = 1;
    view_ = alloc(256);
    st<u32>(0x30F948, view_);
    mats_ = alloc(8);
    st<u32>(0x3112BC, mats_);
    st<u32>(0x311598, 0x00E01600);
    relight_ = &fake(0x3E260, 0);
    tracker_ = &fake(0x36010, 4, 1);
  }
  // Objects at priorities, inserted at their chain's front.
  va obj(i8 p, u32 flags = 0) {
    va o = object(vt_, 36);
    st<i8>(o + 24, p);
    st<u32>(o + 20, flags);
    va head = kList + 64 + 4 * p;
    st<u32>(o + 8, ld<u32>(head));
    st<u32>(head, o);
    return o;
  }
  std::vector<va> who(Fake* fk) {
    std::vector<va> v;
    for (auto& c : fk->calls) v.push_back(c.ecx);
    return v;
  }
  va vt_ = 0, view_ = 0, mats_ = 0;
  Fake *update_, *draw_, *drawable_, *relight_, *tracker_;
};

TEST_F(RenderPassesTest, SoloCases) {
  va a = obj(1, 0x28), b = obj(2, 0x8);
  st<u8>(0x362438, 1);
  call_this(sub_00040FE0, kList);
  EXPECT_EQ(ld<u32>(a + 20), 0x8u);
  EXPECT_EQ(ld<u32>(b + 20), 0x8u);
  va s = obj(-3, 0x10);
  call_this(sub_00040FE0, kList);
  EXPECT_EQ(ld<u32>(a + 20), 0x20u);
  EXPECT_EQ(ld<u32>(b + 20), 0x20u);
  EXPECT_EQ(ld<u32>(s + 20), 0x10u);
  st<u8>(0x362438, 0);
  st<u32>(s + 20, 0x38);
  call_this(sub_00040FE0, kList);
  EXPECT_EQ(ld<u32>(a + 20), 0u);
  EXPECT_EQ(ld<u32>(s + 20), 0x18u);
}

TEST_F(RenderPassesTest, UpdatePass) {
  va low = obj(-16), high = obj(15), out = obj(0, 0x100);
  va solo = obj(3, 0x10);
  st<u8>(0x362438, 1);
  stf(mats_, 1.5f);
  stf(0x362440, 0.25f);
  stf(0x2CA5CC, 10.0f);
  call_this(sub_000411E0, kList);
  EXPECT_EQ(who(update_), (std::vector<va>{solo}));
  EXPECT_EQ(ldf(mats_), 1.75f);
  EXPECT_EQ(ld<i32>(mats_ + 4), 17);
  EXPECT_EQ(tracker_->count(), 0u);
  EXPECT_EQ(relight_->calls.at(0).ecx, 0x00E01600u);
  // Solo off: all but the left-out one, priority 15 first; the view target's position is passed.
  st<u8>(0x362438, 0);
  update_->calls.clear();
  va target = alloc(80);
  place_floats(target + 64, {1, 2, 3});
  st<u32>(view_ + 204, target);
  call_this(sub_000411E0, kList);
  EXPECT_EQ(who(update_), (std::vector<va>{high, solo, low}));
  ASSERT_EQ(tracker_->count(), 1u);
  EXPECT_EQ(tracker_->calls[0].ecx, 0x30FB30u);
  (void)out;
}

TEST_F(RenderPassesTest, DrawPass) {
  Fake& second = fake(0x4AE20, 0, 1);
  Fake& rooms = fake(0x52020, 4, 1);
  va a = obj(5), b = obj(4), out = obj(3, 0x100), shy = obj(2);
  st<u32>(0x311A30, 0x00E01700);
  call_this(sub_00041290, kList);
  EXPECT_EQ(second.count(), 0u);
  st<u8>(0x2FA4E1, 1);
  drawable_->body = [&](Fake&, FakeCall& c) {
    if (c.ecx == shy) st<u32>(shy + 20, 0x20);
    regs().eax = c.ecx == b ? 0xFFFFFF00u : 1u;
  };
  call_this(sub_00041290, kList);
  EXPECT_EQ(second.calls.at(0).arg(0), 0x00E01700u);
  EXPECT_EQ(who(drawable_), (std::vector<va>{a, b, shy}));
  EXPECT_EQ(who(draw_), (std::vector<va>{a}));
  EXPECT_EQ(draw_->calls[0].arg(0), 0u);
  EXPECT_EQ(rooms.calls.at(0).ecx, 0x311A34u);
  (void)out;
}

TEST_F(RenderPassesTest, RegionPass) {
  Fake& box = fake(0x431C0, 8, 2);
  box.body = [](Fake&, FakeCall& c) {
    for (u32 a = 0; a < 12; a += 4) {
      stf(c.arg(0) + a, 0.0f);
      stf(c.arg(1) + a, 10.0f);
    }
  };
  Fake& bounds = fake(0x282A0, 0);
  bounds.body = [](Fake&, FakeCall& c) { regs().eax = ld<u32>(c.ecx); };
  fake(0x2A550, 0).result = 0x00E01800;
  Fake& xform = fake(0x41B70, 0, 3);
  auto scene_with = [&](float lo, float hi) {
    va s = alloc(16), b = alloc(32);
    place_floats(b, {lo, lo, lo});
    place_floats(b + 16, {hi, hi, hi});
    st<u32>(s, b);
    return s;
  };
  va inside = obj(1), outside = obj(2), touching = obj(3), noscene = obj(4), drawn = obj(5, 0x8);
  st<u32>(inside + 32, scene_with(1, 2));
  st<u32>(outside + 32, scene_with(11, 12));
  st<u32>(touching + 32, scene_with(-5, 0));
  st<u32>(drawn + 32, scene_with(1, 2));
  va nobounds = obj(6);
  st<u32>(nobounds + 32, alloc(16));
  call_this(sub_00041080, kList, 0x00E01900u);
  EXPECT_EQ(who(draw_), (std::vector<va>{touching, inside}));
  EXPECT_EQ(who(update_), (std::vector<va>{touching, inside}));
  EXPECT_EQ(ld<u32>(inside + 20), 0x8u);
  EXPECT_EQ(xform.calls.at(0).arg(2), 0x00E01800u);
  // Drawn ones are skipped until their bit is cleared.
  call_this(sub_00041080, kList, 0x00E01900u);
  EXPECT_EQ(draw_->count(), 2u);
  (void)outside;
  (void)noscene;
}
}  // namespace
