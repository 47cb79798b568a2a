// Morph instances: init, the once-a-frame check against the threshold, and the blend of weighted
// target deltas onto the base positions, directly or through the stage setting table.
#include <array>
#include <vector>

#include "game/materials/materials.h"
#include "tests/game/effects/effects_fixture.h"

using namespace effects_test;
using namespace mat;

GX_DECL(0003C880);
GX_DECL(0003C8A0);
GX_DECL(0003BFC0);
GX_DECL(0003C860);
GX_DECL(0003C500);

namespace {
constexpr u32 kPositions = 8;

class MorphTest : public EffectsTest {
 protected:
  void SetUp() override {
    EffectsTest::SetUp();
    stf(0x2CA77C, 0.1f);
    fake(0x5C310, 4);
    copy_in = &fake(0x54730, 8);
    prepare = &fake(0x46310, 4);
    seek = &fake(0x464A0, 4);
    apply = &fake(0x46430, 4);
    finish = &fake(0x463C0, 0);
    st<u32>(view + 228, 77);
    // Base positions (v, 10v, 100v) of an eight-position container.
    base = alloc(48);
    st<u32>(base + 8, kPositions);
    va pos = alloc(12 * kPositions);
    for (u32 v = 0; v < kPositions; v++) place_floats(pos + 12 * v, {float(v), 10.0f * v, 100.0f * v});
    st<u32>(base + 40, pos);
    // Target 0 moves positions 1 and 3 by (1, 2, 4); target 1 moves position 3 by (8, 0, 0) and 9
    // (beyond the container).
    set = alloc(524);
    st<u32>(set, 2);
    st<u32>(set + 4, target({{1, {1, 2, 4}}, {3, {1, 2, 4}}}));
    st<u32>(set + 8, target({{3, {8, 0, 0}}, {9, {8, 0, 0}}}));
    // The object: a pass whose binding table has a direct auxiliary record, and a position copy.
    pass = alloc(64);
    va bt = alloc(20), aux = alloc(16), holder = alloc(48);
    direct = alloc(12 * 16);
    st<u32>(holder + 40, direct);
    st<u32>(aux + 4, holder);
    st<u8>(aux, 1);
    st<u32>(bt + 16, aux);
    st<u32>(pass + 52, bt);
    node = alloc(128);
    st<u32>(node + 108, pass);
    st<u32>(node + 124, alloc(96));
    inst = alloc(532);
    fill(inst, 0xEE, 532);
    st<u32>(inst, 0);
    call_this(sub_0003C880, inst, set, base, node);
    scratch = alloc(0x6000);
    holder_ptr = words({scratch});
  }
  va target(std::initializer_list<std::pair<u16, std::array<float, 3>>> d) {
    va t = alloc(140);
    u32 n = static_cast<u32>(d.size());
    va deltas = alloc(12 * n), idx = alloc(2 * n + 2), bits = alloc(4 * 64);
    u32 j = 0;
    for (auto& [v, xyz] : d) {
      place_floats(deltas + 12 * j, {xyz[0], xyz[1], xyz[2]});
      st<u16>(idx + 2 * j, v);
      st<u32>(bits + 4 * (v / 32), ld<u32>(bits + 4 * (v / 32)) | (1u << (v % 32)));
      j++;
    }
    st<u32>(t + 8, n);
    st<u32>(t + 40, deltas);
    st<u32>(t + 84, idx);
    st<u32>(t + 112, bits);
    return t;
  }
  void frame() { call_this(sub_0003C860, holder_ptr, inst); }
  void weights(float w0, float w1) {
    stf(inst + 4, w0);
    stf(inst + 8, w1);
  }
  float at(va dst, u32 v, u32 c) { return ldf(dst + 12 * v + 4 * c); }

  va base = 0, set = 0, pass = 0, direct = 0, node = 0, inst = 0, scratch = 0, holder_ptr = 0;
  Fake *copy_in = nullptr, *prepare = nullptr, *seek = nullptr, *apply = nullptr, *finish = nullptr;
};

TEST_F(MorphTest, InitZeroesTheWeightsAndTakesAReference) {
  EXPECT_EQ(ld<u32>(inst), set);
  EXPECT_EQ(ld<u32>(base + 4), 1u);
  EXPECT_EQ(ld<u32>(inst + 4), 0u);
  EXPECT_EQ(ld<u32>(inst + 264), 0u);
  EXPECT_EQ(ld<u32>(inst + 12), 0xEEEEEEEEu) << "only the set's targets";
  EXPECT_EQ(ld<u32>(inst + 520), pass);
  EXPECT_EQ(ld<u32>(inst + 528), 0xFFFFFFFFu);
  va other = alloc(532);
  call_this(sub_0003C8A0, other, inst, node);
  EXPECT_EQ(ld<u32>(other + 516), base);
  EXPECT_EQ(ld<u32>(base + 4), 2u);
  Fake& give_back = fake(0x00D50000, 0);
  st<u32>(base, words({0x00D50000}));
  call_this(sub_0003BFC0, other);
  EXPECT_EQ(give_back.count(), 1u);
  EXPECT_EQ(ld<u32>(other + 516), 0u);
  // The first check with all weights 0 rebuilds nothing but stamps the frame.
  frame();
  EXPECT_EQ(ld<u32>(inst + 528), 77u);
  EXPECT_EQ(copy_in->count(), 0u);
}

TEST_F(MorphTest, RaisingMovingAndDroppingWeights) {
  weights(0.5f, 0.0f);
  frame();
  ASSERT_EQ(copy_in->count(), 1u);
  EXPECT_EQ(copy_in->calls[0].args, (std::vector<u32>{kPositions, direct}));
  EXPECT_FLOAT_EQ(at(direct, 1, 0), 1.5f);
  EXPECT_FLOAT_EQ(at(direct, 3, 2), 302.0f);
  EXPECT_EQ(at(direct, 2, 0), 0.0f) << "untouched positions are not written";
  frame();
  EXPECT_EQ(copy_in->count(), 1u) << "the same weight: no rebuild";
  // Small moves add up against the last build.
  weights(0.55f, 0.0f);
  frame();
  weights(0.58f, 0.0f);
  frame();
  EXPECT_EQ(copy_in->count(), 1u);
  weights(0.61f, 0.0f);
  frame();
  EXPECT_EQ(copy_in->count(), 2u);
  EXPECT_FLOAT_EQ(at(direct, 1, 1), 10.0f + 0.61f * 2.0f);
  // Target 1 on: position 3 gets both; position 9 lies beyond the container and is left alone.
  st<u32>(direct + 12 * 9, 0x12345678);
  weights(0.61f, 1.0f);
  frame();
  EXPECT_FLOAT_EQ(at(direct, 3, 0), 3.0f + 0.61f + 8.0f);
  EXPECT_EQ(ld<u32>(direct + 12 * 9), 0x12345678u);
  // Back to 0: the base returns.
  weights(0.0f, 0.0f);
  frame();
  for (u32 v : {1u, 3u})
    for (u32 c = 0; c < 3; c++) EXPECT_EQ(at(direct, v, c), ldf(ld<u32>(base + 40) + 12 * v + 4 * c)) << v;
  // The skip byte: no check, no stamp.
  st<u32>(view + 228, 78);
  st<u8>(0x3113D8, 1);
  weights(1.0f, 0.0f);
  frame();
  EXPECT_EQ(ld<u32>(inst + 528), 77u);
}

TEST_F(MorphTest, TheScratchPathReplaysTheTouchedPositionsInOrder) {
  st<u8>(ld<u32>(ld<u32>(pass + 52) + 16), 0);
  va table = alloc(64);
  st<u32>(table + 36, kPositions);
  st<u32>(pass + 44, table);
  weights(1.0f, 1.0f);
  frame();
  EXPECT_FLOAT_EQ(at(scratch, 3, 0), 3.0f + 1.0f + 8.0f);
  ASSERT_EQ(prepare->count(), 1u);
  EXPECT_EQ(prepare->calls[0].arg(0), 2u);
  ASSERT_EQ(seek->count(), 2u);
  EXPECT_EQ(seek->calls[0].arg(0), 1u);
  EXPECT_EQ(seek->calls[1].arg(0), 3u);
  EXPECT_EQ(apply->calls[1].arg(0), scratch + 36);
  EXPECT_EQ(finish->count(), 1u);
}

}  // namespace
