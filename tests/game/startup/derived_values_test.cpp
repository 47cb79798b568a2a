// Values derived from tuning variables: the change callbacks of module 2, run once each at the end
// of the game's initialisation and after every set.
#include <cmath>

#include "tests/game/startup/startup_fixture.h"

GX_DECL(001A66B0);  // TuningModule: run every change callback
GX_DECL(001A6880);  // float setter from text
GX_DECL(001A6810);  // switch setter from text

using namespace startup_test;

namespace {

constexpr va kModule2 = 0x36C0A4;
// Constants of the image the callbacks read, placed by the test.
constexpr va kK1 = 0x2D41E4, kK2 = 0x2CA778, kK3 = 0x2CA77C, kS = 0x2FC640, kR = 0x2FC638;
constexpr float k1 = 1.5707964f, k2 = 2.0f, k3 = 0.5f, kSv = 0.1f, kRv = 0.017453292f;

float cos_single(float angle) { return static_cast<float>(std::cos(static_cast<long double>(angle))); }
// sqrt(K2 - 2 cos a) in single-precision steps.
float chord_single(float angle) {
  float doubled = static_cast<float>(2.0L * std::cos(static_cast<long double>(angle)));
  float diff = k2 - doubled;
  return static_cast<float>(std::sqrt(static_cast<long double>(diff)));
}

class DerivedValuesTest : public StartupTest {
 protected:
  Fake* party_ = nullptr;
  va character_ = 0;
  std::vector<Row> rows_ = rows_of(2);

  void SetUp() override {
    StartupTest::SetUp();
    place_registrations();
    r().fp_control_word = 0x007F;  // the game's single precision
    run_walk();
    place_floats(kK1, {k1});
    place_floats(kK2, {k2, k3});
    place_floats(kR, {kRv});
    place_floats(kS, {kSv});
    party_ = &fake(0x00070F20, 0, 1);
    party_->body = [this](Fake&, FakeCall&) { regs().eax = character_; };
  }
  const Row& row(const std::string& name) {
    for (const Row& r : rows_)
      if (r.name == name) return r;
    ADD_FAILURE() << name;
    static Row none{};
    return none;
  }
  float var(const std::string& name) { return ldf(row(name).variable); }
  void set_text(const std::string& name, const std::string& text) {
    call_this(sub_001A6880, row(name).object, str(text));
  }
};

TEST_F(DerivedValuesTest, InitialisationRunsEveryCallbackOnce) {
  for (va a = 0x36AF68; a <= 0x36AFC8; a += 4) st<u32>(a, 0xA5A5A5A5u);
  st<u32>(row("CameraTargetYOffset").variable, 0x12345678);
  call_this(sub_001A66B0, kModule2);
  // The default of 45 degrees, stored as 0x3F490FDB, gives the single 0x3F3504F3.
  EXPECT_EQ(ld<u32>(row("WallSneakNormalTolerance").variable), 0x3F490FDBu);
  EXPECT_EQ(ld<u32>(0x36AF6C), 0x3F3504F3u);
  EXPECT_EQ(ld<u32>(0x36AFC8), 0x12345678u);
  EXPECT_EQ(ldf(0x36AF68), cos_single(k1 - var("WallSneakAngleTolerance")));
  EXPECT_EQ(ldf(0x36AF7C), cos_single(k1 - var("WallHeldAngleTolerance")));
  EXPECT_EQ(ldf(0x36AF70), cos_single(var("WallSneakExitTolerance")));
  EXPECT_EQ(ldf(0x36AF74), cos_single(var("WallSneakDirectionTolerance")));
  EXPECT_EQ(ldf(0x36AF78), cos_single(k1 - var("ClimbUpAngleTolerance")));
  EXPECT_EQ(ldf(0x36AF80), cos_single(var("MaxClimbableSlopeAngle")));
  EXPECT_EQ(ldf(0x36AF84), cos_single(var("SkidAngleThreshold")));
  EXPECT_EQ(ldf(0x36AF88), cos_single(var("RunQTurnThresh")));
  // Whole milliseconds: threshold 5, limit 6, offset 1 second.
  EXPECT_EQ(ld<i32>(0x36AF8C), 5000);
  EXPECT_EQ(ld<i32>(0x36AF90), 6000);
  EXPECT_EQ(ld<i32>(0x36AF94), 1000);
  EXPECT_EQ(ldf(0x36AF98), chord_single(var("LeanMinAngle")));
  EXPECT_EQ(ldf(0x36AF9C), chord_single(var("LeanMaxAngle")));
  EXPECT_EQ(ldf(0x36AFA4), cos_single(var("LeanSkipAngleThreshold")));
  float q = var("LeanInterpolationRate") / kSv;
  float p = q * chord_single(kSv);
  EXPECT_EQ(ldf(0x36AFA0), p * k3);
  EXPECT_EQ(ld<i32>(0x36AFA8), 2000);
  EXPECT_EQ(ld<i32>(0x36AFAC), 3000);
  EXPECT_EQ(ld<i32>(0x36AFB0), 1000);
  EXPECT_EQ(ldf(0x36AFB4), cos_single(var("JumpTurnPivotAngle")));
  EXPECT_EQ(ldf(0x36AFB8), cos_single(var("JumpTurnTargetingPivotAngle")));
  EXPECT_EQ(ldf(0x36AFBC), cos_single(kRv * var("TargetingBoreSightXAngle")));
  EXPECT_EQ(ldf(0x36AFC0), cos_single(kRv * var("TargetingBoreSightYAngle")));
  // With no player character: one question per run of the six targeting, five Aerial, three
  // turn-speed and the connectivity callbacks.
  EXPECT_EQ(party_->count(), 6u + 5u + 3u + 1u);
  for (const FakeCall& c : party_->calls) EXPECT_EQ(c.arg(0), 0u);
}

TEST_F(DerivedValuesTest, TimesAreTruncatedAndAllThreeRewritten) {
  set_text("RunRecoverTimeThreshold", "4.9999");
  EXPECT_EQ(var("RunRecoverTimeThreshold"), 4999.9f);
  EXPECT_EQ(ld<i32>(0x36AF8C), 4999);
  for (va a : {0x36AF8Cu, 0x36AF90u, 0x36AF94u}) st<u32>(a, 0xA5A5A5A5u);
  set_text("RunRecoverTimeOffset", "2");
  EXPECT_EQ(ld<i32>(0x36AF8C), 4999);
  EXPECT_EQ(ld<i32>(0x36AF90), 6000);
  EXPECT_EQ(ld<i32>(0x36AF94), 2000);
  // The idle delays: 2.5 seconds stored as 2500, the other two written again from their variables.
  st<u32>(0x36AFA8, 0);
  set_text("IdleDelayRange", "2.5");
  EXPECT_EQ(var("IdleDelayRange"), 2500.0f);
  EXPECT_EQ(ld<i32>(0x36AFAC), 2500);
  EXPECT_EQ(ld<i32>(0x36AFA8), 2000);
  // A square root of a negative difference stores the NaN it gives.
  place_floats(kK2, {-1.0f});
  set_text("LeanMinAngle", "10");
  EXPECT_TRUE(std::isnan(ldf(0x36AF98)));
}

TEST_F(DerivedValuesTest, HeroRefreshesOnlyWithAPlayerCharacter) {
  Fake& springs = fake(0x00071FA0);
  Fake& turn = fake(0x00072000);
  Fake& targeting = fake(0x00072C30);
  st<u32>(0x36AFBC, 0xA5A5A5A5u);
  set_text("AerialStiffness", "3");
  set_text("TurnSpeedModActive", "1");
  EXPECT_EQ(springs.count(), 0u);
  EXPECT_EQ(turn.count(), 0u);
  EXPECT_EQ(party_->count(), 2u);
  character_ = alloc(4096);
  set_text("AerialStiffness", "3");
  set_text("TurnSpeedModActive", "1");
  set_text("TargettersXFOV", "40");
  ASSERT_EQ(springs.count(), 1u);
  EXPECT_EQ(springs.calls[0].ecx, character_);
  ASSERT_EQ(turn.count(), 1u);
  EXPECT_EQ(turn.calls[0].ecx, character_);
  ASSERT_EQ(targeting.count(), 1u);
  EXPECT_EQ(targeting.calls[0].ecx, character_);
  // The targeting callback writes its cosines before the refresh.
  EXPECT_EQ(ldf(0x36AFBC), cos_single(kRv * var("TargetingBoreSightXAngle")));
  // Asked twice per refresh, slot 0 each time.
  EXPECT_EQ(party_->count(), 2u + 6u);
  for (const FakeCall& c : party_->calls) EXPECT_EQ(c.arg(0), 0u);
}

TEST_F(DerivedValuesTest, ConnectivityMessageOnEverySet) {
  Fake& deliver = fake(0x0006D580, 8, 2);
  const Row& sw = row("UseConnectivity");
  call_this(sub_001A6810, sw.object, str(""));
  EXPECT_EQ(deliver.count(), 0u);  // no player: nothing delivered
  character_ = alloc(4096);
  for (u8 expected : {0, 1}) {
    call_this(sub_001A6810, sw.object, str(""));  // toggles
    EXPECT_EQ(ld<u8>(sw.variable), expected);
  }
  ASSERT_EQ(deliver.count(), 2u);
  for (const FakeCall& c : deliver.calls) {
    EXPECT_EQ(c.ecx, character_ + 3704);
    EXPECT_EQ(c.args, (std::vector<u32>{68, 0}));
  }
}

}  // namespace
