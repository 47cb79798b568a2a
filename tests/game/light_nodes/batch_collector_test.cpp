// BatchCollector: draw objects per batch, vertex colours, weighted registration, Colour32.
#include <cstring>

#include "tests/game/light_nodes/light_fixture.h"

GX_DECL(000587A0);
GX_DECL(00058700);
GX_DECL(00058650);

namespace light_test {
namespace {

class BatchCollectorTest : public LightTest {
 protected:
  void SetUp() override {
    LightTest::SetUp();
    scene_heap_getter();
    stf(0x2CD390, 255.0f);
    stf(0x2CA1D8, 255.0f);
    create = &fake(0x5C070, 0);
    create->body = [this](Fake&, FakeCall&) { regs().eax = no_object ? 0 : (draw = alloc(44)); };
    params = &fake(0x529A0, 4);
    stages = &fake(0x52A20, 4);
    source = &fake(0x513A0, 24);
    source->body = [](Fake&, FakeCall&) { regs().eax = 0x5005; };
    collector = alloc(2444 + 512);
    material = alloc(64);
    geometry = alloc(16);
  }
  va descriptor(u32 format, u32 count, u8 load_flags) {
    va x = alloc(120);
    st<u32>(x + 16, format);
    st<u32>(x + 20, count);
    st<u32>(x + 24, 0x10005);
    st<u8>(x + 30, 0xC3);
    for (u32 i = 0; i < 14; i++) st<u32>(x + 40 + 4 * i, 0x7000 + i);
    st<u32>(x + 48, 0);
    st<u32>(x + 96, 0x1);
    st<u32>(x + 100, 0xA0);
    st<u32>(x + 104, 0xB0);
    st<u32>(x + 108, geometry);
    st<u8>(x + 112, load_flags);
    st<u32>(x + 116, material);
    return x;
  }
  Fake *create, *params, *stages, *source;
  va collector = 0, material = 0, geometry = 0, draw = 0;
  bool no_object = false;
};

TEST_F(BatchCollectorTest, PlainBatchBecomesADrawObject) {
  va x = descriptor(0x103, 4, 0x4);
  call_this(sub_000587A0, collector, x);
  EXPECT_EQ(regs().eax & 0xFF, 1u);
  EXPECT_EQ(ld<u32>(collector), draw);
  ASSERT_EQ(params->count(), 1u);
  EXPECT_EQ(params->calls[0].ecx, draw);
  EXPECT_EQ(params->calls[0].arg(0), x);
  EXPECT_EQ(stages->calls[0].arg(0), material);
  ASSERT_EQ(source->count(), 1u);
  EXPECT_EQ(source->calls[0].ecx, geometry);
  EXPECT_EQ(source->calls[0].args, (std::vector<u32>{x, 1, x + 40, 0xA0, 0xB0, 2}));
  EXPECT_EQ(ld<u32>(draw + 36), 0x5005u);
  EXPECT_EQ(ld<u32>(x + 16), 0x103u);
  EXPECT_TRUE(blocks.empty());
}

TEST_F(BatchCollectorTest, MaterialColoursTurnNormalsIntoWhiteColours) {
  st<u32>(material + 32, 0x10);
  va x = descriptor(0x103, 3, 0);
  std::vector<u32> seen;
  // The colour array exists while the geometry is asked, and is freed afterwards.
  source->body = [&](Fake&, FakeCall&) {
    const va t = ld<u32>(x + 48);
    for (u32 i = 0; i < 3; i++) seen.push_back(ld<u32>(t + 4 * i));
    regs().eax = 1;
  };
  call_this(sub_000587A0, collector, x);
  EXPECT_EQ(ld<u32>(x + 16), 0x105u);
  EXPECT_EQ(ld<u32>(x + 96), 0x21u);
  EXPECT_EQ(seen, (std::vector<u32>{0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF}));
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(blocks.begin()->second.size, 12u);
  EXPECT_EQ(freed(blocks.begin()->first), 1u);
  EXPECT_EQ(source->calls[0].arg(5), 0u);
  EXPECT_EQ(ld<u32>(x + 48), 0u);
  // A caller's colour array is kept (not freed) but the field is cleared.
  va y = descriptor(0x103, 3, 0);
  st<u32>(y + 48, 0x6060);
  call_this(sub_000587A0, collector, y);
  EXPECT_EQ(ld<u32>(y + 48), 0u);
  EXPECT_EQ(freed(0x6060), 0u);
}

TEST_F(BatchCollectorTest, RegisteringLoadsSkipUnweightedAndRegisterWeighted) {
  st<u32>(material + 32, 0x10);
  st<u32>(collector, 0x1234);
  va x = descriptor(0x103, 3, 1);
  call_this(sub_000587A0, collector, x);
  EXPECT_EQ(regs().eax & 0xFF, 0u);
  EXPECT_EQ(ld<u32>(collector), 0x1234u);
  EXPECT_EQ(create->count(), 0u);
  EXPECT_EQ(ld<u32>(x + 16), 0x105u);  // the colour step ran
  EXPECT_EQ(ld<u32>(collector + 2436), 0u);

  st<u32>(material + 32, 0);
  va w = descriptor(0x10B, 7, 1);
  call_this(sub_000587A0, collector, w);
  EXPECT_EQ(regs().eax & 0xFF, 1u);
  EXPECT_EQ(ld<u32>(w + 16), 0x103u);
  EXPECT_EQ(ld<u32>(w + 96), 0x9u);
  call_this(sub_00058700, collector, w);  // the same one again: two entries
  EXPECT_EQ(ld<u32>(collector + 2436), 2u);
  EXPECT_EQ(ld<u32>(collector + 2440), 14u);
  for (u32 n = 0; n < 2; n++) {
    // Word 2 is the colour field (+48), 0 in the descriptor.
    for (u32 i = 0; i < 14; i++) {
      EXPECT_EQ(ld<u32>(collector + 4 + 56 * n + 4 * i), i == 2 ? 0u : 0x7000 + i) << n << " " << i;
    }
    EXPECT_EQ(ld<u32>(collector + 1796 + 4 * n), 7u);
    EXPECT_EQ(ld<u32>(collector + 1924 + 4 * n), 0xA0u);
    EXPECT_EQ(ld<u32>(collector + 2052 + 4 * n), 0xB0u);
    EXPECT_EQ(ld<u32>(collector + 2180 + 4 * n), 0x10005u);
    EXPECT_EQ(ld<u32>(collector + 2308 + 4 * n), 0xC3u);
  }
}

TEST_F(BatchCollectorTest, ThirtyThirdRegistrationIsRefused) {
  va x = descriptor(0x10B, 1, 1);
  for (u32 i = 0; i < 33; i++) call_this(sub_00058700, collector, x);
  EXPECT_EQ(ld<u32>(collector + 2436), 32u);
  EXPECT_EQ(ld<u32>(collector + 2440), 32u);
  EXPECT_EQ(ld<u32>(collector + 2444), 0u);  // nothing written past the table
}

TEST_F(BatchCollectorTest, RefusedAllocationsStopTheirStep) {
  st<u32>(material + 32, 0x10);
  va x = descriptor(0x103, 1000, 0);
  refuse = 1;  // the colour array
  call_this(sub_000587A0, collector, x);
  EXPECT_EQ(regs().eax & 0xFF, 1u);
  EXPECT_EQ(source->count(), 1u);
  no_object = true;
  st<u32>(collector, 0x1234);
  call_this(sub_000587A0, collector, descriptor(0x103, 2, 0));
  EXPECT_EQ(regs().eax & 0xFF, 0u);
  EXPECT_EQ(ld<u32>(collector), 0x1234u);
  EXPECT_EQ(source->count(), 1u);
}

TEST_F(BatchCollectorTest, ColourBytesScaleTruncateAndClamp) {
  stf(0x2CD390, 200.0f);
  stf(0x2CA1D8, 100.0f);
  struct Case {
    float c[4];
    u32 want;
  };
  const Case cases[] = {
      // 0.5 x 200 = 100 equals the limit: converted, not clamped; 0.25 x 100 = 25.
      {{0.5f, 0.9f, 0.1f, 0.25f}, 100u | (255u << 8) | (20u << 16) | (25u << 24)},
      // -0.01 x 200 truncates to -2 (low byte 0xFE); 0.499 x 200 = 99.8 to 99.
      {{-0.01f, 0.0f, 0.499f, 1.5f}, 0xFEu | (0u << 8) | (99u << 16) | (255u << 24)},
      {{-1.0f, 0.26f, 0.0f, 0.0f}, 0x38u | (52u << 8)},  // -200 truncates to -200: low byte 0x38
  };
  for (const Case& k : cases) {
    va c = alloc(4);
    EXPECT_EQ(call_this(sub_00058650, c, fb(k.c[0]), fb(k.c[1]), fb(k.c[2]), fb(k.c[3])), k.want);
    EXPECT_EQ(ld<u32>(c), k.want);
  }
}

}  // namespace
}  // namespace light_test
