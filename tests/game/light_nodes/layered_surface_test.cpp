// LayeredSurface reset and update.
#include "tests/game/light_nodes/light_fixture.h"

GX_DECL(0005AAB0);
GX_DECL(0005AB20);

namespace light_test {
namespace {

using LayeredSurfaceTest = LightTest;

TEST_F(LayeredSurfaceTest, ResetClearsTheFieldsAndCopiesTheDefaults) {
  Fake& clear_binding = fake(0x39EB0, 0);
  Fake& clear_set = fake(0x53690, 0);
  clear_set.body = [](Fake&, FakeCall&) { regs().eax = 0x5E7; };
  const u8 defaults[18] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18};
  place(0x2CD654, defaults, sizeof defaults);
  va s = alloc(1928);
  fill(s, 0xEE, 1928);
  EXPECT_EQ(call_this(sub_0005AAB0, s), 0x5E7u);
  ASSERT_EQ(clear_binding.count(), 1u);
  EXPECT_EQ(clear_binding.calls[0].ecx, s + 8);
  ASSERT_EQ(clear_set.count(), 1u);
  EXPECT_EQ(clear_set.calls[0].ecx, s + 104);
  for (u32 off : {1848u, 1912u, 1916u, 1920u, 1924u}) EXPECT_EQ(ld<u32>(s + off), 0u) << off;
  for (u32 i = 0; i < 18; i++) EXPECT_EQ(ld<u8>(s + 1852 + i), i + 1) << i;
  EXPECT_EQ(ld<u8>(s + 1870), 0xEEu);  // the bytes between stay
  EXPECT_EQ(ld<u32>(s + 4), 0xEEEEEEEEu);
}

TEST_F(LayeredSurfaceTest, UpdateRunsTheLayersOnlyInStateOneAndAlwaysSlotZero) {
  Fake& layers = fake(0x541C0, 0);
  Fake& slot0 = fake(0x00730000, 0);
  slot0.body = [](Fake&, FakeCall&) { regs().eax = 0x77; };
  va vt = place_u32s(alloc(4), {0x00730000});
  struct Case {
    u32 state;
    size_t layer_calls;
  };
  for (const Case& c : {Case{1, 1}, Case{0, 0}, Case{2, 0}}) {
    layers.calls.clear();
    slot0.calls.clear();
    va s = alloc(1928);
    st<u32>(s, vt);
    st<u32>(s + 4, c.state);
    EXPECT_EQ(call_this(sub_0005AB20, s), 0x77u) << c.state;
    ASSERT_EQ(layers.count(), c.layer_calls) << c.state;
    if (c.layer_calls) {
      EXPECT_EQ(layers.calls[0].ecx, s + 104);
    }
    ASSERT_EQ(slot0.count(), 1u) << c.state;
    EXPECT_EQ(slot0.calls[0].ecx, s);
  }
}

}  // namespace
}  // namespace light_test
