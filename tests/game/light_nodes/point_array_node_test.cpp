// PointArrayNode: construction, the load of its word, dwords and points (bounded by the data's end),
// and destruction.
#include "tests/game/scene/scene_fixture.h"

GX_DECL(000584A0);
GX_DECL(000584C0);
GX_DECL(00058530);

namespace scene_test {
namespace {

class PointArrayTest : public SceneTest {
 protected:
  void SetUp() override {
    SceneTest::SetUp();
    // The stream copy: copies and advances the position word.
    fake(0x46170, 8, 2).body = [](Fake&, FakeCall& c) {
      copy(c.arg(0), ld<u32>(c.ecx), c.arg(1));
      st<u32>(c.ecx, ld<u32>(c.ecx) + c.arg(1));
      regs().eax = 1;
    };
    n = alloc(128);
    fill(n, 0xEE, 128);
    EXPECT_EQ(call_this(sub_000584A0, n), n);
  }
  va data(std::initializer_list<u32> w, u32 end_trim = 0) {
    va d = words(w);
    cursor = words({d, d + 4 * static_cast<u32>(w.size()) - end_trim});
    return d;
  }
  u32 load() { return call_this(sub_00058530, n, cursor, 0u) & 0xFF; }
  va n = 0, cursor = 0;
};

TEST_F(PointArrayTest, ConstructionLeavesBothArraysEmpty) {
  EXPECT_EQ(ld<u32>(n), 0x2CCDF0u);
  EXPECT_EQ(ld<u8>(n + kType), 7);
  EXPECT_EQ(ld<u32>(n + 120), 0u);
  EXPECT_EQ(ld<u32>(n + 124), 0u);
}

TEST_F(PointArrayTest, TheLoadReadsTheWordTheDwordsAndThePoints) {
  va d = data({0x77, 2, 1, 0xA1, 0xA2, fbits(1.5f), fbits(2.5f), fbits(-3.0f)});
  EXPECT_EQ(load(), 1u);
  EXPECT_EQ(ld<u32>(cursor), d + 32);
  EXPECT_EQ(ld<u32>(n + 108), 0x77u);
  EXPECT_EQ(ld<u32>(n + 112), 2u);
  EXPECT_EQ(ld<u32>(n + 116), 1u);
  EXPECT_EQ(ld<u32>(ld<u32>(n + 120) + 4), 0xA2u);
  EXPECT_EQ(floats_at(ld<u32>(n + 124), 3), (std::vector<float>{1.5f, 2.5f, -3.0f}));
}

TEST_F(PointArrayTest, ZeroCountsReadNoArray) {
  va d = data({5, 0, 1, fbits(1.0f), fbits(2.0f), fbits(3.0f)});
  EXPECT_EQ(load(), 1u);
  EXPECT_EQ(ld<u32>(n + 120), 0u);
  EXPECT_EQ(floats_at(ld<u32>(n + 124), 3), (std::vector<float>{1, 2, 3}));
  data({5, 0, 0});
  va m = alloc(128);
  call_this(sub_000584A0, m);
  EXPECT_EQ(call_this(sub_00058530, m, cursor, 0u) & 0xFF, 1u);
  EXPECT_EQ(ld<u32>(m + 124), 0u);
  (void)d;
}

TEST_F(PointArrayTest, RecordsPassingTheEndOrTooLargeFail) {
  struct Case {
    std::vector<u32> w;
    u32 trim;
  };
  const Case cases[] = {{{5, 1, 0, 9}, 1}, {{5, 0, 1, 0, 0, 0}, 4}, {{5, 0x40000001, 0, 0}, 0},
                        {{5, 1, 0x15555556, 0}, 0}, {{5, 0}, 0}};
  for (const Case& c : cases) {
    va d = alloc(4 * static_cast<u32>(c.w.size()));
    for (u32 i = 0; i < c.w.size(); i++) st<u32>(d + 4 * i, c.w[i]);
    cursor = words({d, d + 4 * static_cast<u32>(c.w.size()) - c.trim});
    EXPECT_EQ(load(), 0u) << c.w[1] << " " << c.w.size();
    EXPECT_EQ(ld<u32>(cursor), d);
  }
  // A refused allocation fails instead of copying to address 0.
  data({5, 0, 1, 0, 0, 0});
  refuse = 1;
  EXPECT_EQ(load(), 0u);
  EXPECT_EQ(ld<u32>(n + 124), 0u);
}

TEST_F(PointArrayTest, DestructionFreesBothArraysOnce) {
  data({0x77, 2, 1, 0xA1, 0xA2, 0, 0, 0});
  load();
  va a = ld<u32>(n + 120), b = ld<u32>(n + 124);
  Fake& base = fake(0x41840, 0);
  call_this(sub_000584C0, n);
  EXPECT_EQ(freed(a), 1u);
  EXPECT_EQ(freed(b), 1u);
  EXPECT_EQ(base.count(), 1u);
  va m = alloc(128);
  call_this(sub_000584A0, m);
  frees.clear();
  call_this(sub_000584C0, m);
  EXPECT_TRUE(frees.empty());
  EXPECT_EQ(base.count(), 2u);
}

}  // namespace
}  // namespace scene_test
