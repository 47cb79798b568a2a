// Mesh node bounds, vertex stream extraction and the vertex data size.
#include <cstring>
#include <limits>

#include "tests/game/light_nodes/light_fixture.h"

GX_DECL(00043E40);
GX_DECL(00043F90);
GX_DECL(00043AE0);

namespace light_test {
namespace {

class MeshStreamsTest : public LightTest {
 protected:
  void SetUp() override {
    LightTest::SetUp();
    scene_heap_getter();
  }
};

TEST_F(MeshStreamsTest, BoundsMergeTheChildrenStrictlyAndFillTheBox) {
  const float geo_min[3] = {-1, -2, -3}, geo_max[3] = {1, 2, 3};
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float kid_min[3] = {-5, -2, nan}, kid_max[3] = {0.5f, 7, 3};
  Fake& geo = fake(0x46CC0, 8);
  geo.body = [&](Fake&, FakeCall& c) {
    for (u32 i = 0; i < 3; i++) {
      stf(c.arg(0) + 4 * i, geo_min[i]);
      stf(c.arg(1) + 4 * i, geo_max[i]);
    }
  };
  u8 have_children = 1;
  Fake& base = fake(0x42FD0, 8);
  base.body = [&](Fake&, FakeCall& c) {
    for (u32 i = 0; i < 3; i++) {
      EXPECT_EQ(ld<u32>(c.arg(0) + 4 * i), 0u);  // both start at (0, 0, 0)
      stf(c.arg(0) + 4 * i, kid_min[i]);
      stf(c.arg(1) + 4 * i, kid_max[i]);
    }
    regs().eax = have_children;
  };
  for (u8 kids : {1, 0}) {
    have_children = kids;
    va node = alloc(0x70), box = alloc(32), mn = alloc(12), mx = alloc(12);
    st<u32>(node + 0x60, box);
    st<u32>(node + 0x58, 0x100);
    st<u32>(node + 0x6C, 0x5550000);
    call_this(sub_00043E40, node, mn, mx);
    EXPECT_EQ(regs().eax & 0xFF, 1u);
    ASSERT_EQ(geo.calls.back().ecx, 0x5550000u);
    const std::vector<float> want_min = kids ? std::vector<float>{-5, -2, -3} : std::vector<float>{-1, -2, -3};
    const std::vector<float> want_max = kids ? std::vector<float>{1, 7, 3} : std::vector<float>{1, 2, 3};
    for (u32 i = 0; i < 3; i++) {
      EXPECT_EQ(ld<u32>(mn + 4 * i), fb(want_min[i])) << i;
      EXPECT_EQ(ld<u32>(mx + 4 * i), fb(want_max[i])) << i;
      EXPECT_EQ(ld<u32>(box + 4 * i), fb(want_min[i])) << i;
      EXPECT_EQ(ld<u32>(box + 16 + 4 * i), fb(want_max[i])) << i;
    }
    EXPECT_EQ(ld<u32>(box + 12), 0x3F800000u);
    EXPECT_EQ(ld<u32>(box + 28), 0x3F800000u);
    EXPECT_EQ(ld<u32>(node + 0x58), 0x10Cu);
  }
}

class StreamTest : public MeshStreamsTest {
 protected:
  // A locked buffer of `n` vertices: word w of vertex i holds 1000 i + w.
  va buffer(u32 format, u32 n, u32 stride) {
    Fake& count = fake(0x00760000, 0);
    count.body = [n](Fake&, FakeCall&) { regs().eax = n; };
    va vt = place_u32s(alloc(12), {0, 0, 0x00760000});
    va vb = alloc(0x40), data = alloc(n * stride + 4);
    for (u32 i = 0; i < n; i++)
      for (u32 w = 0; w < stride / 4; w++) st<u32>(data + i * stride + 4 * w, 1000 * i + w);
    st<u32>(vb, vt);
    st<u32>(vb + 0x10, format);
    fake(0x511C0, 0).body = [stride](Fake&, FakeCall&) { regs().eax = stride; };
    lock = &fake(0x51210, 0);
    lock->body = [vb, data](Fake&, FakeCall&) { st<u32>(vb + 0x30, data); };
    unlock = &fake(0x51240, 0);
    return vb;
  }
  void expect_stream(va array, u32 n, u32 first_word, u32 words, u32 tag_size) {
    ASSERT_EQ(blocks.count(array), 1u);
    EXPECT_EQ(blocks[array].size, tag_size);
    EXPECT_EQ(blocks[array].tag, 233);
    for (u32 i = 0; i < n; i++)
      for (u32 w = 0; w < words; w++) EXPECT_EQ(ld<u32>(array + 4 * (words * i + w)), 1000 * i + first_word + w);
  }
  Fake *lock = nullptr, *unlock = nullptr;
};

TEST_F(StreamTest, EveryAttributeFromItsOffset) {
  // Positions, normals, colour, weights (20 bytes, not read) and two sets: stride 4 x 16.
  va vb = buffer(0x020F, 3, 64);
  va rec = alloc(56);
  fill(rec, 0xAB, 56);
  call_cdecl(sub_00043F90, rec, vb, 9u, 0u);
  expect_stream(ld<u32>(rec), 3, 0, 3, 36);
  expect_stream(ld<u32>(rec + 4), 3, 3, 3, 36);
  expect_stream(ld<u32>(rec + 8), 3, 6, 1, 12);
  expect_stream(ld<u32>(rec + 12), 3, 7, 2, 24);
  expect_stream(ld<u32>(rec + 16), 3, 9, 2, 24);
  EXPECT_EQ(ld<u32>(rec + 20), 0xABABABABu);
  EXPECT_EQ(lock->count(), 1u);
  EXPECT_EQ(unlock->count(), 1u);
}

TEST_F(StreamTest, SkippedSetAndSuppressedColourKeepTheirOffsets) {
  va vb = buffer(0x0206, 2, 40);  // normals, colour, two sets: no positions
  va rec = alloc(56);
  fill(rec, 0xAB, 56);
  call_cdecl(sub_00043F90, rec, vb, 0u, 0x101u);
  EXPECT_EQ(ld<u32>(rec), 0xABABABABu);
  expect_stream(ld<u32>(rec + 4), 2, 0, 3, 24);  // normals from offset 0
  EXPECT_EQ(ld<u32>(rec + 8), 0xABABABABu);
  EXPECT_EQ(ld<u32>(rec + 12), 0xABABABABu);
  expect_stream(ld<u32>(rec + 16), 2, 6, 2, 16);  // after the colour and set 0
}

TEST_F(StreamTest, NoVerticesStillGetArraysAndARefusalLeavesTheStreamEmpty) {
  va vb = buffer(0x0001, 0, 12);
  va rec = alloc(56);
  call_cdecl(sub_00043F90, rec, vb, 9u, 0u);
  const va p = ld<u32>(rec);
  ASSERT_EQ(blocks.count(p), 1u);
  EXPECT_EQ(blocks[p].size, 0u);
  va vb2 = buffer(0x0003, 2, 24), rec2 = alloc(56);
  refuse = 1;
  call_cdecl(sub_00043F90, rec2, vb2, 9u, 0u);
  EXPECT_EQ(ld<u32>(rec2), 0u);
  expect_stream(ld<u32>(rec2 + 4), 2, 3, 3, 24);
}

TEST_F(StreamTest, VertexDataSize) {
  va vb = buffer(0x0001, 7, 44);
  va obj = alloc(0x28);
  st<u32>(obj + 0x24, vb);
  EXPECT_EQ(call_this(sub_00043AE0, obj), 7u * 44u);
}

}  // namespace
}  // namespace light_test
