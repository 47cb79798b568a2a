// LightNode and BareNode: construction, the colour's intensity and bright bit, describe, loading
// from scene data (bounded by the data's end) and destruction.
#include <cstring>

#include "tests/game/light_nodes/light_fixture.h"

GX_DECL(00056950);
GX_DECL(000568E0);
GX_DECL(00056870);
GX_DECL(000567E0);
GX_DECL(000569C0);
GX_DECL(00056780);
GX_DECL(00056A60);
GX_DECL(00056A80);
GX_DECL(00056AA0);

namespace light_test {
namespace {

constexpr va kW = 0x2CD498, kT = 0x2CA5D0, kV = 0x2C8738;

class LightNodeTest : public LightTest {
 protected:
  void SetUp() override {
    LightTest::SetUp();
    place_floats(kW, {0.25f, 0.5f, 0.125f});
    stf(kT, 0.5f);
    stf(kV, 0.0f);
    base_ctor = &fake(0x42C90, 4, 1);
    base_ctor->body = [](Fake&, FakeCall& c) {
      st<u32>(c.ecx, 0x2CCCF8);
      st<u8>(c.ecx + 84, static_cast<u8>(c.arg(0)));
      st<u32>(c.ecx + 80, 0);
      st<u32>(c.ecx + 88, 0);
      regs().eax = c.ecx;
    };
    base_dtor = &fake(0x41840, 0);
    set_name = &fake(0x429F0, 4, 1);
    set_name->body = [this](Fake&, FakeCall& c) { names.push_back(reinterpret_cast<const char*>(hp(c.arg(0)))); };
    lights_out = &fake(0x3D5E0, 4, 1);
    st<u32>(0x311598, 0x00700000);
  }
  va light() { return alloc(148); }
  u32 flags(va n) { return ld<u32>(n + 112); }

  Fake *base_ctor, *base_dtor, *set_name, *lights_out;
  std::vector<std::string> names;
};

TEST_F(LightNodeTest, DefaultConstructionGivesAWhitePointLight) {
  va n = light();
  EXPECT_EQ(call_this(sub_00056950, n), n);
  EXPECT_EQ(base_ctor->calls[0].arg(0), 3u);
  EXPECT_EQ(ld<u32>(n), 0x2CCDA0u);
  EXPECT_EQ(ld<i32>(n + 108), 1);
  EXPECT_EQ(ld<i32>(n + 116), 1);
  EXPECT_EQ(ldf(n + 120), 1.0f);
  EXPECT_EQ(ldf(n + 128), 1.0f);
  EXPECT_EQ(ldf(n + 132), 0.875f);  // 0.125 + 0.5 + 0.25
  EXPECT_EQ(ld<u32>(n + 136), 0u);
  EXPECT_EQ(ldf(n + 140), 100.0f);
  EXPECT_EQ(ld<u32>(n + 144), 0u);
  EXPECT_EQ(flags(n), 0x63u);
  stf(kT, 2.0f);
  call_this(sub_00056950, n);
  EXPECT_EQ(flags(n), 0x43u);
}

TEST_F(LightNodeTest, TheSecondConstructorsModeDecidesTheFlags) {
  struct Case {
    i32 mode;
    float red;
    u32 flags;
  };
  const Case cases[] = {{2, 4.0f, 0x21}, {2, 0.0f, 0x01}, {1, 4.0f, 0x63}, {3, 0.0f, 0x43}};
  for (const Case& c : cases) {
    va n = light(), colour = floats({c.red, 0, 0});
    EXPECT_EQ(call_this(sub_000568E0, n, 0, c.mode, colour, 0xABCDu, 7.5f), n);
    EXPECT_EQ(flags(n), c.flags) << c.mode << " " << c.red;
    EXPECT_EQ(ld<i32>(n + 108), 0);
    EXPECT_EQ(ld<i32>(n + 116), c.mode);
    EXPECT_EQ(ld<u32>(n + 136), 0xABCDu);
    EXPECT_EQ(ldf(n + 140), 7.5f);
  }
}

TEST_F(LightNodeTest, TheBrightBitFollowsTheIntensityStrictly) {
  va n = light();
  call_this(sub_00056950, n);
  st<u32>(n + 112, 0xFFFFFFFF);
  call_this(sub_00056870, n, floats({2.0f, 0, 0}));  // exactly T
  EXPECT_EQ(flags(n), 0xFFFFFFDFu);
  call_this(sub_00056870, n, floats({2.0f, 0, 0.125f}));
  EXPECT_EQ(flags(n), 0xFFFFFFFFu);
  call_this(sub_00056870, n, floats({2.0f, std::nanf(""), 0}));
  EXPECT_EQ(flags(n), 0xFFFFFFDFu);
  st<u32>(n + 112, 0x42);  // bit 0 clear
  call_this(sub_00056870, n, floats({100.0f, 100.0f, 100.0f}));
  EXPECT_EQ(flags(n), 0x42u);
  // The intensity's sum order: blue first, then green, then red.
  place_floats(kW, {1.0f, 1.0f, 1.0f});
  call_this(sub_00056870, n, floats({1.0f, 0x1p24f, -0x1p24f}));
  EXPECT_EQ(ldf(n + 132), 1.0f);
}

TEST_F(LightNodeTest, LoadReadsTheRecordAndStopsAtTheDataEnd) {
  va n = light();
  call_this(sub_00056950, n);
  for (u32 i = 0; i < 4; i++) stf(n + 16 + 16 * i + 12, 9.0f);
  va rec = alloc(64);
  place_floats(rec, {4.0f, 0.0f, 0.0f, 0.0f});  // colour, range = V
  st<i32>(rec + 16, 1);
  st<u8>(rec + 20, 0);
  place_str(rec + 21, "lamp01");
  va cur = words({rec, rec + 56});
  EXPECT_EQ(call_this(sub_000569C0, n, cur, 0u) & 0xFF, 1u);
  EXPECT_EQ(ld<u32>(cur), rec + 56);
  EXPECT_EQ(ldf(n + 140), 800.0f);  // type 1 with the unset range
  EXPECT_EQ(flags(n), 0x61u);       // bit 1 cleared by option 0, bright from (4, 0, 0)
  EXPECT_EQ(ldf(n + 120), 4.0f);
  EXPECT_EQ(names, (std::vector<std::string>{"lamp01"}));
  EXPECT_EQ(ldf(n + 28), 0.0f);
  EXPECT_EQ(ldf(n + 76), 1.0f);
  // Type 0 with the same range keeps it; option sets bit 1; a name filling the record is cut there.
  st<i32>(rec + 16, 0);
  st<u8>(rec + 20, 1);
  std::memset(hp(rec + 21), 'n', 35);
  st<u32>(cur, rec);
  call_this(sub_000569C0, n, cur, 0u);
  EXPECT_EQ(ldf(n + 140), 0.0f);
  EXPECT_TRUE(flags(n) & 2);
  EXPECT_EQ(names[1], std::string(35, 'n'));
  // Fewer than 56 bytes left: the load fails and nothing moves.
  st<u32>(cur, rec + 1);
  EXPECT_EQ(call_this(sub_000569C0, n, cur, 0u) & 0xFF, 0u);
  EXPECT_EQ(ld<u32>(cur), rec + 1);
  EXPECT_EQ(names.size(), 2u);
}

TEST_F(LightNodeTest, DescribeFormatsTheTypesVector) {
  Fake& pf = fake(0x13DEA6, 0, 10);
  pf.body = [](Fake&, FakeCall&) { regs().eax = 42; };
  va n = light();
  call_this(sub_00056950, n);
  st<i32>(n + 108, 2);
  place_floats(n + 48, {1.0f, 2.0f, 3.0f});
  EXPECT_EQ(call_this(sub_000567E0, n), 42u);
  ASSERT_EQ(pf.count(), 1u);
  EXPECT_EQ(pf.calls[0].arg(1), 0x2CD430u);
  EXPECT_EQ(pf.calls[0].arg(2), 0x2CCD48u);
  double x;
  u32 w[2] = {pf.calls[0].arg(3), pf.calls[0].arg(4)};
  std::memcpy(&x, w, 8);
  EXPECT_EQ(x, 1.0);
}

TEST_F(LightNodeTest, DestructionTakesTheLightOutOfTheRenderersList) {
  va n = light();
  call_this(sub_00056950, n);
  st<u32>(n, 0x1111);
  st<u32>(n + 100, 0x2222);
  call_this(sub_00056780, n);
  ASSERT_EQ(lights_out->count(), 1u);
  EXPECT_EQ(lights_out->calls[0].ecx, 0x00700000u);
  EXPECT_EQ(lights_out->calls[0].arg(0), n);
  EXPECT_EQ(ld<u32>(n), 0x2CCDA0u);
  EXPECT_EQ(ld<u32>(n + 100), 0u);
  EXPECT_EQ(base_dtor->count(), 1u);
}

TEST_F(LightNodeTest, ABareNodeClearsItsWordsAndStepsOverFourBytes) {
  va n = alloc(116);
  fill(n + 0x6C, 0x55, 8);
  EXPECT_EQ(call_this(sub_00056A60, n), n);
  EXPECT_EQ(base_ctor->calls[0].arg(0), 5u);
  EXPECT_EQ(ld<u32>(n), 0x2CCE40u);
  EXPECT_EQ(ld<u32>(n + 0x6C), 0u);
  EXPECT_EQ(ld<u32>(n + 0x70), 0u);
  va data = alloc(8);
  va cur = words({data, data + 6});
  EXPECT_EQ(call_this(sub_00056AA0, n, cur, 0u) & 0xFF, 1u);
  EXPECT_EQ(ld<u32>(cur), data + 4);
  EXPECT_EQ(call_this(sub_00056AA0, n, cur, 0u) & 0xFF, 0u);  // two bytes left
  EXPECT_EQ(ld<u32>(cur), data + 4);
  st<u32>(n + 0x6C, 9);
  st<u32>(n + 0x70, 8);
  call_this(sub_00056A80, n);
  EXPECT_EQ(ld<u32>(n + 0x6C), 0u);
  EXPECT_EQ(ld<u32>(n + 0x70), 8u);
  EXPECT_EQ(base_dtor->count(), 1u);
}

}  // namespace
}  // namespace light_test
