// Value bindings: the axis copy, the centred axis with its dead zone, the button's threshold,
// auto-repeat, suppression and inner binding; and the copy of the shared three-float global.
#include "tests/game/render_targets/render_targets_fixture.h"

GX_DECL(0020D560);
GX_DECL(0020F4A0);
GX_DECL(0020F4C0);
GX_DECL(0020F4E0);
GX_DECL(0020F590);
GX_DECL(0020F550);
GX_DECL(0020F580);

namespace render_targets_test {
namespace {

class ValueBindingTest : public RenderTargetsTest {
 protected:
  va source = 0, button = 0;
  float input = 0.0f;
  Fake* asked = nullptr;
  void SetUp() override {
    RenderTargetsTest::SetUp();
    stf(0x2EA044, 0.25f);  // release level
    asked = &fake(0x00600104, 4);
    asked->body = [this](Fake&, FakeCall&) { x87::push(input); };
    source = object(vtable({0, 0x00600104}), 8);
    // A button whose slot 9 is the filter of this class.
    va vt = vtable({0, 0, 0, 0, 0, 0, 0, 0, 0, 0x20F550});
    button = object(vt, 32);
    st<i32>(button + 28, -1);
    st<i32>(button + 24, -1);
  }
  float axis(fn_t fn, va b, float in) {
    input = in;
    return static_cast<float>(call_this_f(fn, b, source, 0u));
  }
  float press(float in) { return axis(sub_0020F590, button, in); }
  float press_for(float in, u32 time) {
    input = in;
    return static_cast<float>(call_this_f(sub_0020F590, button, source, time));
  }
};

TEST_F(ValueBindingTest, AxisCopiesTheSourceValueForItsKey) {
  va b = object(0, 12);
  st<u32>(b + 8, 77);
  EXPECT_FLOAT_EQ(axis(sub_0020F4C0, b, 0.375f), 0.375f);
  EXPECT_FLOAT_EQ(ldf(b + 4), 0.375f);
  EXPECT_EQ(asked->calls.back().arg(0), 77u);
  EXPECT_EQ(asked->calls.back().ecx, source);
}

TEST_F(ValueBindingTest, CentredAxisWithDeadZone) {
  va b = object(0, 16);
  struct Case {
    float dead, in, out;
  } cases[] = {
      {0.2f, 0.55f, 0.0f}, {0.2f, 0.7f, 0.4f}, {0.2f, 0.35f, -0.3f}, {0.2f, 0.5f, 0.0f},
      {0.0f, 0.55f, 0.1f}, {0.0f, 0.5f, 0.0f}, {0.0f, 0.45f, -0.1f}, {0.2f, 0.45f, 0.0f},
  };
  for (const Case& c : cases) {
    stf(b + 12, c.dead);
    float out = axis(sub_0020F4E0, b, c.in);
    EXPECT_NEAR(out, c.out, 1e-6) << c.dead << " " << c.in;
    EXPECT_EQ(fbits(ldf(b + 4)), fbits(out));
  }
  // A NaN dead zone lets nothing through.
  st<u32>(b + 12, 0x7FC00000);
  EXPECT_EQ(axis(sub_0020F4E0, b, 0.9f), 0.0f);
}

TEST_F(ValueBindingTest, ButtonThresholdIsStrictAndSignSelectsTheDirection) {
  stf(button + 20, 0.5f);
  EXPECT_EQ(press(0.5f), 0.0f);
  EXPECT_EQ(press(0.75f), 1.0f);
  st<i32>(button + 28, -1);
  stf(button + 20, -0.5f);
  EXPECT_EQ(press(0.25f), 1.0f);  // held below 0.5
  st<i32>(button + 28, -1);
  EXPECT_EQ(press(0.5f), 0.0f);
  EXPECT_EQ(ld<i32>(button + 28), -1);
}

TEST_F(ValueBindingTest, RepeatIntervalFiresOnTheFirstAndFifthUpdate) {
  stf(button + 20, 0.5f);
  st<i32>(button + 24, 300);
  std::vector<float> out;
  std::vector<i32> countdown;
  for (int i = 0; i < 6; i++) {
    out.push_back(press_for(1.0f, 100));
    countdown.push_back(ld<i32>(button + 28));
  }
  EXPECT_EQ(out, (std::vector<float>{1, 0, 0, 0, 1, 0}));
  EXPECT_EQ(countdown, (std::vector<i32>{300, 200, 100, 0, 300, 200}));
  // Released for one update: the next held update fires at once.
  EXPECT_EQ(press_for(0.0f, 100), 0.0f);
  EXPECT_EQ(ld<i32>(button + 28), -1);
  EXPECT_EQ(press_for(1.0f, 100), 1.0f);
  // A negative interval fires on every held update.
  st<i32>(button + 24, -1);
  st<i32>(button + 28, -1);
  EXPECT_EQ(press_for(1.0f, 100), 1.0f);
  EXPECT_EQ(ld<i32>(button + 28), 0);
  EXPECT_EQ(press_for(1.0f, 100), 1.0f);
}

TEST_F(ValueBindingTest, SuppressHoldsTheButtonUntilReleased) {
  stf(button + 20, 0.5f);
  stf(button + 4, 1.0f);
  call_this(sub_0020F580, button);
  EXPECT_EQ(ld<u8>(button + 16), 1u);
  EXPECT_EQ(ldf(button + 4), 0.0f);
  EXPECT_EQ(press(1.0f), 0.0f);  // suppressed: the filter gives 0.0
  EXPECT_EQ(ld<u8>(button + 16), 1u);
  EXPECT_EQ(press(0.1f), 0.0f);  // below the release level: released, this update still sees 0.0
  EXPECT_EQ(ld<u8>(button + 16), 0u);
  EXPECT_EQ(press(1.0f), 1.0f);
  // The filter on its own.
  EXPECT_EQ(call_this(sub_0020F550, button, 1.0f) & 0xFF, 0u);
  st<u8>(button + 16, 1);
  EXPECT_EQ(call_this(sub_0020F550, button, 0.25f) & 0xFF, 1u);  // not below the level: still held
  EXPECT_EQ(ld<u8>(button + 16), 1u);
}

TEST_F(ValueBindingTest, InnerBindingSuppliesTheInput) {
  va inner = object(vtable({0, 0, 0x20F4C0}), 12);
  st<u32>(inner + 8, 5);
  st<u32>(button + 8, inner);
  st<u32>(button + 12, 99);
  stf(button + 20, 0.5f);
  EXPECT_EQ(press(0.75f), 1.0f);
  ASSERT_EQ(asked->count(), 1u);
  EXPECT_EQ(asked->calls[0].arg(0), 5u);  // the inner binding's key, never the button's
  EXPECT_FLOAT_EQ(ldf(inner + 4), 0.75f);
}

TEST_F(ValueBindingTest, VectorValueAndSharedVectorCopy) {
  fake(0x00600200, 0).body = [](Fake&, FakeCall&) { x87::push(2.5); };
  va b = object(vtable({0x00600200}), 8);
  va out = words({9, 9, 9});
  EXPECT_EQ(call_this(sub_0020F4A0, b, out), out);
  EXPECT_EQ(at(out, 3), (std::vector<float>{2.5f, 0.0f, 0.0f}));
  place_floats(0x3770FC, {1.5f, -2.0f, 3.25f});
  va d = alloc(12);
  EXPECT_EQ(call_this(sub_0020D560, d), d);
  EXPECT_EQ(at(d, 3), (std::vector<float>{1.5f, -2.0f, 3.25f}));
  EXPECT_EQ(call_this(sub_0020D560, 0x3770FCu), 0x3770FCu);
  EXPECT_EQ(at(0x3770FC, 3), (std::vector<float>{1.5f, -2.0f, 3.25f}));
}

}  // namespace
}  // namespace render_targets_test
