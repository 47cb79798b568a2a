// View presets: held presets, timed runs ramping back to the rest value over game time, a longer
// run kept by a shorter request, the end, a run of no length, and the float reset.
#include "tests/game/scene/scene_fixture.h"

GX_DECL(00043B50);
GX_DECL(00044BD0);
GX_DECL(00044C10);
GX_DECL(00044C40);
GX_DECL(00044CE0);

namespace {
using namespace scene_test;

class ViewPresetsTest : public SceneTest {
 protected:
  void SetUp() override {
    SceneTest::SetUp();
    view = alloc(0x3100);
    st<u32>(0x30F948, view);
    stf(0x2C87D4, 1.0f);
    stf(0x2C87A0, 4294967296.0f);
    place_floats(0x2FA82C, {0.25f, 0.5f, 0.75f, 2.0f});
    clock = alloc(8);
    fake(0x1A7540, 0, 0).result = clock;
    fake(0x1A8C30, 0, 0).body = [this](Fake&, FakeCall& c) {
      EXPECT_EQ(c.ecx, clock);
      regs().eax = now;
    };
    setter = &fake(0x31360, 4, 1);
    setter->body = [this](Fake&, FakeCall& c) { EXPECT_EQ(c.ecx, view); };
  }
  float last() { return bitsf(setter->calls.back().arg(0)); }
  va view = 0, clock = 0;
  u32 now = 1000;
  Fake* setter = nullptr;
};

TEST_F(ViewPresetsTest, AHeldPresetStaysUntilEnded) {
  call_cdecl(sub_00044BD0, 1u);
  EXPECT_EQ(last(), 0.5f);
  EXPECT_EQ(ld<u8>(0x312AA4), 1u);
  call_cdecl(sub_00044BD0, 2u);
  EXPECT_EQ(setter->count(), 1u) << "a preset in force stays";
  call_cdecl(sub_00044CE0);
  EXPECT_EQ(setter->count(), 1u) << "a held preset is not updated";
  call_cdecl(sub_00044C10);
  EXPECT_EQ(last(), 1.0f);
  EXPECT_EQ(ld<u8>(0x312AA4), 0u);
  call_cdecl(sub_00044C10);
  EXPECT_EQ(setter->count(), 2u);
}

TEST_F(ViewPresetsTest, ATimedRunRampsBackAndEndsAfterItsEnd) {
  EXPECT_EQ(call_cdecl(sub_00044C40, 0u, 400u), 1400u);
  EXPECT_EQ(last(), 0.25f);
  now = 1100;
  call_cdecl(sub_00044CE0);
  EXPECT_EQ(last(), 0.25f + 0.75f * 0.25f);
  now = 1400;  // the end itself still ramps
  call_cdecl(sub_00044CE0);
  EXPECT_EQ(last(), 1.0f);
  EXPECT_EQ(ld<u8>(0x312AA5), 1u);
  now = 1401;
  call_cdecl(sub_00044CE0);
  EXPECT_EQ(last(), 1.0f);
  EXPECT_EQ(ld<u8>(0x312AA4), 0u);
  EXPECT_EQ(ld<u8>(0x312AA5), 0u);
  size_t n = setter->count();
  call_cdecl(sub_00044CE0);
  EXPECT_EQ(setter->count(), n);
}

TEST_F(ViewPresetsTest, AShorterRequestRestartsTheRampButKeepsTheLaterEnd) {
  call_cdecl(sub_00044C40, 0u, 1000u);  // ends at 2000
  now = 1500;
  EXPECT_EQ(call_cdecl(sub_00044C40, 3u, 100u), 1600u);
  EXPECT_EQ(last(), 2.0f);
  EXPECT_EQ(ld<u32>(0x312AA8), 2000u);
  EXPECT_EQ(ld<u32>(0x312AAC), 1500u);
  now = 1750;  // halfway from 1500 to 2000: 2 + (1 - 2) / 2
  call_cdecl(sub_00044CE0);
  EXPECT_EQ(last(), 1.5f);
  // A longer request moves the end.
  call_cdecl(sub_00044C40, 0u, 1000u);
  EXPECT_EQ(ld<u32>(0x312AA8), 2750u);
}

TEST_F(ViewPresetsTest, ARunOfNoLengthGivesTheRestValue) {
  call_cdecl(sub_00044C40, 1u, 0u);
  call_cdecl(sub_00044CE0);
  EXPECT_EQ(last(), 1.0f);
  EXPECT_EQ(ld<u8>(0x312AA5), 1u);
}

TEST_F(ViewPresetsTest, AnEndedRunComesBackWithTheNextHeldPreset) {
  call_cdecl(sub_00044C40, 0u, 1000u);
  call_cdecl(sub_00044C10);
  EXPECT_EQ(ld<u8>(0x312AA5), 1u);
  call_cdecl(sub_00044CE0);
  EXPECT_EQ(last(), 1.0f);
  call_cdecl(sub_00044BD0, 1u);
  now = 1500;
  call_cdecl(sub_00044CE0);
  EXPECT_EQ(last(), 0.75f) << "the old run's times with the new base";
}

TEST_F(ViewPresetsTest, ElapsedTimesAreTakenUnsigned) {
  call_cdecl(sub_00044C40, 0u, 400u);
  now = 900;  // before the start: the elapsed time wraps to 2^32 - 100
  call_cdecl(sub_00044CE0);
  volatile float q = 4294967296.0f / 400.0f;
  EXPECT_EQ(last(), 0.25f + (1.0f - 0.25f) * q);
}

TEST_F(ViewPresetsTest, TheResetSetsThreeFloatsToPointThree) {
  call_cdecl(sub_00043B50);
  EXPECT_EQ(floats_at(0x2FA820, 3), (std::vector<float>{0.3f, 0.3f, 0.3f}));
}

}  // namespace
