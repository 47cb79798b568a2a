// PrimitiveModelBuilder: box vertices and codes, ellipsoid bands, the geometry object made once,
// the bounds getters and the destructor; a refused vertex array builds nothing.
#include <cmath>

#include "tests/game/light_nodes/light_fixture.h"

GX_DECL(000566E0);
GX_DECL(00055920);
GX_DECL(00056750);
GX_DECL(00056390);
GX_DECL(000566A0);
GX_DECL(000566C0);
GX_DECL(000558F0);
GX_DECL(00055900);

namespace light_test {
namespace {

class PrimitiveBuilderTest : public LightTest {
 protected:
  void SetUp() override {
    LightTest::SetUp();
    scene_heap_getter();
    stf(0x2C87F8, 0.5f);
    stf(0x2CD40C, 3.14159265f);
    stf(0x2C8738, 0.0f);
    stf(0x2CCCE8, 6.2831853f);
    st<u32>(0x30F948, 0x00660000);
    destroy = &fake(0x00782000, 4, 1);
    vertices = &fake(0x00782010, 24, 6);
    vertices->body = [this](Fake&, FakeCall& c) {
      copied.assign(c.arg(0) * 8, 0.0f);
      for (u32 i = 0; i < c.arg(0) * 8; i++) copied[i] = ldf(c.arg(1) + 4 * i);
    };
    counted = &fake(0x00782020, 4, 1);
    codes = &fake(0x00782030, 8, 2);
    finish = &fake(0x00782040, 0);
    finish->result = 0x5555;
    const va vt = words({0x00782000, 0, 0x00782010, 0x00782020, 0x00782030, 0x00782040});
    geometry = alloc(172);
    st<u32>(geometry, vt);
    place_floats(geometry + 4, {-1, -2, -3, 7, 8, 9});
    make = &fake(0x2DAD0, 0);
    make->body = [this](Fake&, FakeCall&) { regs().eax = geometry; };
    builder = alloc(132);
    fill(builder, 0xEE, 132);
    EXPECT_EQ(call_this(sub_000558F0, builder), builder);
    EXPECT_EQ(ld<u32>(builder), 0u);
    st<u32>(builder + 4, 0xABCD);
  }
  std::vector<float> vertex(u32 i) { return {copied.begin() + 8 * i, copied.begin() + 8 * i + 8}; }
  std::vector<std::pair<u32, u32>> code_list() {
    std::vector<std::pair<u32, u32>> out;
    for (const FakeCall& c : codes->calls) out.push_back({c.arg(0), c.arg(1) & 0xFF});
    return out;
  }
  Fake *destroy = nullptr, *vertices = nullptr, *counted = nullptr, *codes = nullptr, *finish = nullptr, *make = nullptr;
  std::vector<float> copied;
  va geometry = 0, builder = 0;
};

TEST_F(PrimitiveBuilderTest, BoxFromCentreAndSize) {
  EXPECT_EQ(call_this(sub_000566E0, builder, floats({1, 2, 3}), floats({2, 4, 6})), 0x5555u);
  ASSERT_EQ(make->count(), 1u);
  EXPECT_EQ(make->calls[0].ecx, 0x00660000u) << "made with the view object in ECX";
  ASSERT_EQ(vertices->count(), 1u);
  const FakeCall& v = vertices->calls[0];
  EXPECT_EQ(v.ecx, geometry);
  EXPECT_EQ(v.arg(0), 24u);
  EXPECT_EQ(v.arg(2), 0u);
  EXPECT_EQ(v.arg(3), 0xABCDu);
  EXPECT_EQ(counted->calls.at(0).arg(0), 24u);
  // Corners m = (0, 0, 0), M = (2, 4, 6).
  EXPECT_EQ(vertex(0), (std::vector<float>{0, 4, 0, 0, 0, -1, 0, 0}));
  EXPECT_EQ(vertex(7), (std::vector<float>{2, 0, 6, 1, 0, 0, 1, 1}));
  EXPECT_EQ(vertex(14), (std::vector<float>{0, 0, 6, -1, 0, 0, 0, 1}));
  EXPECT_EQ(vertex(21), (std::vector<float>{2, 0, 0, 0, -1, 0, 1, 0}));
  std::vector<std::pair<u32, u32>> want;
  for (u32 f = 0; f < 6; f++)
    for (u32 i = 0; i < 4; i++) want.push_back({4 * f + i, i < 2 ? 1u : i == 2 ? 2u : 0u});
  EXPECT_EQ(code_list(), want);
  // A second build reuses the geometry object; the bounds getters read its vectors.
  const va p = floats({5, 5, 5});
  call_this(sub_00055920, builder, p, p);
  EXPECT_EQ(make->count(), 1u);
  EXPECT_EQ(vertex(5), (std::vector<float>{5, 5, 5, 1, 0, 0, 1, 0}));
  const va out = alloc(12);
  EXPECT_EQ(call_this(sub_000566A0, builder, out), out);
  EXPECT_EQ(ldf(out + 8), -3.0f);
  EXPECT_EQ(call_this(sub_000566C0, builder, out), out);
  EXPECT_EQ(ldf(out), 7.0f);
}

TEST_F(PrimitiveBuilderTest, EllipsoidOfSixteenSegments) {
  EXPECT_EQ(call_this(sub_00056750, builder, floats({1, 2, 3}), floats({2, 2, 2}), 16u), 0x5555u);
  ASSERT_EQ(vertices->calls.at(0).arg(0), 272u);
  EXPECT_EQ(counted->calls.at(0).arg(0), 272u);
  // Band 0's top ring all at centre + (0, r.y, 0) with v = K; u runs from 0 to exactly 1.
  for (u32 j = 0; j <= 16; j++) {
    const std::vector<float> t = vertex(2 * j);
    EXPECT_EQ(t[0], 1.0f);
    EXPECT_EQ(t[1], 3.0f);
    EXPECT_EQ(t[2], 3.0f);
    EXPECT_EQ(t[4], 1.0f) << "normal (0, 1, 0)";
    EXPECT_EQ(t[7], 0.5f);
  }
  EXPECT_EQ(vertex(0)[6], 0.0f);
  EXPECT_EQ(vertex(32)[6], 1.0f);
  // A bottom vertex of band 3, column 4: phi = 4 steps of pi/8, theta = 4 × 2pi/16.
  const double phi = 4 * (3.14159265 / 8), theta = 4 * (6.2831853 / 16);
  const std::vector<float> b = vertex(3 * 34 + 2 * 4 + 1);
  EXPECT_NEAR(b[0], 1 + std::sin(phi) * std::cos(theta), 1e-5);
  EXPECT_NEAR(b[1], 2 + std::cos(phi), 1e-5);
  EXPECT_NEAR(b[2], 3 + std::sin(phi) * std::sin(theta), 1e-5);
  EXPECT_NEAR(b[7], 0.5 + 0.5 * std::sin(phi), 1e-6);
  // Codes: each band's first pair 1, 3, the later pairs 0, 2.
  const auto cl = code_list();
  ASSERT_EQ(cl.size(), 272u);
  for (u32 i = 0; i < 272; i++) {
    const u32 in_band = i % 34;
    const u32 want = in_band < 2 ? (in_band == 0 ? 1u : 3u) : (in_band % 2 ? 2u : 0u);
    EXPECT_EQ(cl[i], std::make_pair(i, want)) << i;
  }
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(freed(blocks.begin()->first), 1u) << "the vertex array lives only during the build";
}

TEST_F(PrimitiveBuilderTest, SmallCountsAndARefusedArray) {
  call_this(sub_00056750, builder, floats({0, 0, 0}), floats({1, 1, 1}), 0u);
  EXPECT_EQ(vertices->calls.back().arg(0), 0u);
  EXPECT_EQ(codes->count(), 0u);
  call_this(sub_00056750, builder, floats({0, 0, 0}), floats({1, 1, 1}), 1u);
  EXPECT_EQ(vertices->calls.back().arg(0), 2u);
  EXPECT_EQ(vertex(1), (std::vector<float>{0, 0, 0, 0, 0, 0, bitsf(0xCDCDCDCD), bitsf(0xCDCDCDCD)}));
  EXPECT_EQ(codes->count(), 0u);
  refuse = 1;
  const size_t before = vertices->count();
  EXPECT_EQ(call_this(sub_00056390, builder, floats({0, 0, 0}), floats({1, 1, 1}), 4u, 0.5f), 0u);
  EXPECT_EQ(vertices->count(), before) << "nothing is handed over from a refused array";
  EXPECT_EQ(finish->count(), 2u);
}

TEST_F(PrimitiveBuilderTest, DestructorDestroysTheGeometryOnce) {
  call_this(sub_00055900, builder);
  EXPECT_EQ(destroy->count(), 0u);
  call_this(sub_000566E0, builder, floats({0, 0, 0}), floats({1, 1, 1}));
  call_this(sub_00055900, builder);
  call_this(sub_00055900, builder);
  ASSERT_EQ(destroy->count(), 1u);
  EXPECT_EQ(destroy->calls[0].arg(0), 1u);
  EXPECT_EQ(ld<u32>(builder), 0u);
  // No geometry object to be had: nothing is built.
  make->body = [](Fake&, FakeCall&) { regs().eax = 0; };
  EXPECT_EQ(call_this(sub_000566E0, builder, floats({0, 0, 0}), floats({1, 1, 1})), 0u);
  EXPECT_EQ(vertices->count(), 1u);
}

}  // namespace
}  // namespace light_test
