// Weighted vertex gathering from a collector's registered batches into a VertexContainer.
#include <cstring>
#include <functional>
#include <limits>

#include "tests/game/light_nodes/light_fixture.h"

GX_DECL(00058940);

namespace light_test {
namespace {

class WeightedVerticesTest : public LightTest {
 protected:
  void SetUp() override {
    LightTest::SetUp();
    scene_heap_getter();
    // The group-list helpers as the map's owner does them.
    fake(0x46580, 0).body = [](Fake&, FakeCall& c) {
      st<u32>(c.ecx + 12, ld<u32>(c.ecx + 28));
      st<u32>(c.ecx + 16, ld<u32>(c.ecx + 44));
    };
    auto read = [](u32 cursor) {
      return [cursor](Fake&, FakeCall& c) {
        const va e = ld<u32>(c.ecx + cursor);
        st<u16>(c.arg(0), ld<u16>(e) & 0x7FFF);
        st<u16>(c.arg(1), ld<u16>(e + 2));
      };
    };
    auto next = [](u32 cursor) {
      return [cursor](Fake&, FakeCall& c) {
        va e = ld<u32>(c.ecx + cursor);
        bool last;
        do {
          last = ld<u16>(e) & 0x8000;
          e += 4;
        } while (!last);
        st<u32>(c.ecx + cursor, e);
      };
    };
    fake(0x46590, 8).body = read(12);
    fake(0x46600, 8).body = read(16);
    fake(0x46480, 0).body = next(12);
    fake(0x46500, 0).body = next(16);
    stf(0x2CD58C, 0.5f);

    collector = alloc(2444 + 512);
    // Two registered batches; vertex v of batch b: position (b, v, 1), normal (b, v, 2).
    for (u32 b = 0; b < 2; b++) {
      va rec = collector + 4 + 56 * b, pos = alloc(12 * 4), nrm = alloc(12 * 4), w = alloc(16 * 4), idx = alloc(16);
      for (u32 v = 0; v < 4; v++) {
        stf(pos + 12 * v, static_cast<float>(b));
        stf(pos + 12 * v + 4, static_cast<float>(v));
        stf(pos + 12 * v + 8, 1.0f);
        stf(nrm + 12 * v, static_cast<float>(b));
        stf(nrm + 12 * v + 4, static_cast<float>(v));
        stf(nrm + 12 * v + 8, 2.0f);
        for (u32 i = 0; i < 4; i++) st<u8>(idx + 4 * v + i, static_cast<u8>(10 * b + v + (100 * i) % 256));
      }
      st<u32>(rec, pos);
      st<u32>(rec + 4, nrm);
      st<u32>(rec + 48, w);
      st<u32>(rec + 52, idx);
    }
    weights_of = [this](u32 b, u32 v, std::initializer_list<float> ws) {
      va w = ld<u32>(collector + 4 + 56 * b + 48) + 16 * v;
      u32 i = 0;
      for (float x : ws) stf(w + 4 * i++, x);
    };
    // List A: (1, 2) as a two-entry group, (0, 3); list B: (0, 1), (1, 0), (1, 3).
    va list_a = alloc(12);
    st<u32>(list_a, 0x00020001u);        // batch 1, vertex 2, not last
    st<u32>(list_a + 4, 0x00018000u);    // batch 0, vertex 1: the group's second entry, last
    st<u32>(list_a + 8, 0x00038000u);    // batch 0, vertex 3, last
    va list_b = place_u32s(alloc(12), {0x00018000u, 0x00008001u, 0x00038001u});
    map = alloc(64);
    st<u32>(map + 28, list_a);
    st<u32>(map + 36, 2);
    st<u32>(map + 44, list_b);
    st<u32>(map + 52, 3);
    object = alloc(48);
    st<u32>(object + 44, map);
  }
  va collector = 0, map = 0, object = 0;
  std::function<void(u32, u32, std::initializer_list<float>)> weights_of;
};

TEST_F(WeightedVerticesTest, ListAGathersPositionsNormalsAndSortedLeadingWeights) {
  weights_of(1, 2, {0.6f, 0.9f, 0.1f, 0.1f});
  weights_of(0, 3, {0.5f, 0.5f, 0.7f, 0.2f});  // equal to the threshold counts; ties keep order
  const va c = call_this(sub_00058940, collector, object, 0u, 1u, 1u, 0xDEADu, 0u);
  ASSERT_NE(c, 0u);
  EXPECT_EQ(blocks[c].size, 84u);
  EXPECT_EQ(ld<u32>(c + 8), 2u);
  EXPECT_EQ(ld<u32>(c + 12), 3u);
  ASSERT_NE(ld<u32>(c + 76), 0u);  // the colour flag went to the first extra option
  const va pos = ld<u32>(c + 40), nrm = ld<u32>(c + 44), w = ld<u32>(c + 68), idx = ld<u32>(c + 72);
  const float want_pos[2][3] = {{1, 2, 1}, {0, 3, 1}};
  const float want_nrm[3][3] = {{0, 1, 2}, {1, 0, 2}, {1, 3, 2}};
  for (u32 k = 0; k < 2; k++)
    for (u32 i = 0; i < 3; i++) EXPECT_EQ(ld<u32>(pos + 12 * k + 4 * i), fb(want_pos[k][i])) << k;
  for (u32 k = 0; k < 3; k++)
    for (u32 i = 0; i < 3; i++) EXPECT_EQ(ld<u32>(nrm + 12 * k + 4 * i), fb(want_nrm[k][i])) << k;
  // Vertex (1, 2): indices 12, 112, 212, 56 (100 i + 12, low byte).
  const u32 w0[4] = {fb(0.9f), fb(0.6f), 0, 0};
  const u8 i0[4] = {112, 12, 0, 0};
  // Vertex (0, 3): all three first reach the threshold: 0.7 first, then the two 0.5 in order.
  const u32 w1[4] = {fb(0.7f), fb(0.5f), fb(0.5f), 0};
  const u8 i1[4] = {203, 3, 103, 0};
  for (u32 i = 0; i < 4; i++) {
    EXPECT_EQ(ld<u32>(w + 4 * i), w0[i]) << i;
    EXPECT_EQ(ld<u8>(idx + i), i0[i]) << i;
    EXPECT_EQ(ld<u32>(w + 16 + 4 * i), w1[i]) << i;
    EXPECT_EQ(ld<u8>(idx + 4 + i), i1[i]) << i;
  }
}

TEST_F(WeightedVerticesTest, FirstWeightBelowTheThresholdGivesZeros) {
  weights_of(1, 2, {0.4f, 0.9f, 0.9f, 0.9f});
  weights_of(0, 3, {std::numeric_limits<float>::quiet_NaN(), 1, 1, 1});
  const va c = call_this(sub_00058940, collector, object, 0u, 1u, 0u, 0u, 0u);
  const va w = ld<u32>(c + 68), idx = ld<u32>(c + 72);
  for (u32 i = 0; i < 8; i++) {
    EXPECT_EQ(ld<u32>(w + 4 * i), 0u) << i;
    EXPECT_EQ(ld<u8>(idx + i), 0u) << i;
  }
}

TEST_F(WeightedVerticesTest, ListBAndNoWeightsAndDisabled) {
  const va c = call_this(sub_00058940, collector, object, 0u, 1u, 0u, 0u, 1u);
  EXPECT_EQ(ld<u32>(c + 8), 3u);  // list B selected
  const va pos = ld<u32>(c + 40);
  EXPECT_EQ(ld<u32>(pos + 24 + 4), fb(3.0f));  // third group: batch 1, vertex 3
  // No weights: list A even when list B is asked for, no weight arrays.
  const va d = call_this(sub_00058940, collector, object, 1u, 1u, 0u, 0u, 1u);
  EXPECT_EQ(ld<u32>(d + 8), 2u);
  EXPECT_EQ(ld<u32>(d + 68), 0u);
  EXPECT_EQ(ld<u32>(d + 72), 0u);
  const size_t before = blocks.size();
  EXPECT_EQ(call_this(sub_00058940, collector, object, 0u, 0u, 0u, 0u, 0u), 0u);
  EXPECT_EQ(blocks.size(), before);
  refuse = 1;
  EXPECT_EQ(call_this(sub_00058940, collector, object, 0u, 1u, 0u, 0u, 0u), 0u);
}

}  // namespace
}  // namespace light_test
