// The doorway screen box: polygons outside, inside and across the view, a vertex on a plane, the
// 32-vertex limit, the planes taken through the image's tables, and the overlap of screen boxes.
#include <cmath>

#include "tests/game/rooms/rooms_fixture.h"

namespace rooms_test {
namespace {

class DoorwayClipTest : public RoomsTest {
 protected:
  // A doorway with the polygon given as x, y, z triples.
  va doorway(const std::vector<float>& xyz) {
    va d = alloc(160);
    va poly = alloc(static_cast<u32>(xyz.size()) * 4 + 4);
    for (size_t i = 0; i < xyz.size(); i++) stf(poly + 4 * static_cast<u32>(i), xyz[i]);
    st<u32>(d + 108, poly);
    st<u32>(d + 136, static_cast<u32>(xyz.size() / 3));
    return d;
  }
  std::vector<u32> words_at(va a, u32 n) {
    std::vector<u32> v(n);
    for (u32 i = 0; i < n; i++) v[i] = ld<u32>(a + 4 * i);
    return v;
  }
  const std::vector<u32> kEmpty = {0x7F7FFFFF, 0x7F7FFFFF, 0x7F7FFFFF, 0x7F7FFFFF,
                                   0xFF7FFFFF, 0xFF7FFFFF, 0xFF7FFFFF, 0xFF7FFFFF};
};

TEST_F(DoorwayClipTest, PolygonOutsideOnePlaneGivesNothing) {
  va d = doorway({2, 0, 0.5f, 3, 0, 0.5f, 3, 0.5f, 0.5f, 2, 0.5f, 0.5f});
  va out = alloc(32);
  r().eax = 0xFFFFFFFF;
  EXPECT_EQ(call_cdecl(sub_00051A60_gen, d, matrix(identity()), out), 0u);
  EXPECT_EQ(words_at(out, 8), kEmpty);
}

TEST_F(DoorwayClipTest, PolygonInsideKeepsItsBounds) {
  va d = doorway({-0.5f, -0.25f, 0.5f, 0.5f, -0.25f, 0.5f, 0.5f, 0.75f, 0.5f, -0.5f, 0.75f, 0.5f});
  va out = alloc(32);
  M m = identity();
  m[15] = 2;  // w = 2: the projection halves x and y
  EXPECT_EQ(call_cdecl(sub_00051A60_gen, d, matrix(m), out) & 0xFF, 1u);
  std::vector<float> b = at(out, 8);
  EXPECT_FLOAT_EQ(b[0], -0.25f);
  EXPECT_FLOAT_EQ(b[1], -0.125f);
  EXPECT_FLOAT_EQ(b[4], 0.25f);
  EXPECT_FLOAT_EQ(b[5], 0.375f);
  EXPECT_EQ(ld<u32>(out + 8), 0x7F7FFFFFu) << "z and w keep the empty box";
  EXPECT_EQ(ld<u32>(out + 28), 0xFF7FFFFFu);
}

TEST_F(DoorwayClipTest, PolygonAcrossTheSidesIsCutAtTheScreenEdges) {
  // A square twice the screen, half of it behind the near bound.
  va d = doorway({-2, -2, -1, 2, -2, -1, 2, 2, 1, -2, 2, 1});
  va out = alloc(32);
  EXPECT_EQ(call_cdecl(sub_00051A60_gen, d, matrix(identity()), out) & 0xFF, 1u);
  std::vector<float> b = at(out, 8);
  EXPECT_FLOAT_EQ(b[0], -1.0f);
  EXPECT_FLOAT_EQ(b[4], 1.0f);
  EXPECT_FLOAT_EQ(b[1], 0.0f) << "cut at z = 0, where y = 0";
  EXPECT_FLOAT_EQ(b[5], 1.0f);
}

TEST_F(DoorwayClipTest, VertexOnAPlaneAppearsTwice) {
  va in = floats({0, 0, 0.5f, 1, 1, 0, 0.5f, 1, 2, 0, 0.5f, 1});
  va out = alloc(16 * 8);
  ASSERT_EQ(call_cdecl(sub_00051700, 1u, in, 3u, out), 4u);
  std::vector<float> v = at(out, 16);
  const std::vector<float> want = {1, 0, 0.5f, 1, 1, 0, 0.5f, 1, 1, 0, 0.5f, 1, 0, 0, 0.5f, 1};
  EXPECT_EQ(v, want);
  EXPECT_EQ(ld<u32>(0x3602E8), 1u);
  EXPECT_EQ(ld<u32>(0x3602E8 + 4), 1u);
  EXPECT_EQ(ld<u32>(0x3602E8 + 8), 0u);
}

TEST_F(DoorwayClipTest, PlaneBodiesComeFromTheImageTables) {
  va v = floats({0, 0, 0.5f, 1});
  va left = floats({-2, 0, 0.5f, 1});
  EXPECT_EQ(call_cdecl(sub_00051680, left, 0u), 0u);
  // The table sends plane 0 to the body of plane 1 (x <= w): the left point is inside it.
  st<u32>(0x516E4, 0x516AA);
  EXPECT_EQ(call_cdecl(sub_00051680, left, 0u), 1u);
  EXPECT_EQ(call_cdecl(sub_00051680, v, 5u), 0u) << "no plane 5";
  // Crossing without a plane: t is the near bound.
  stf(0x2C8738, 0.25f);
  va out = alloc(16);
  va a = floats({0, 0, 0, 1}), b = floats({4, 8, 4, 1});
  EXPECT_EQ(call_cdecl(sub_00051560, out, a, b, 7u), out);
  EXPECT_EQ(at(out, 4), (std::vector<float>{1, 2, 1, 1}));
}

TEST_F(DoorwayClipTest, ThirtyTwoVerticesAtMost) {
  auto ngon = [](u32 n, float radius) {
    std::vector<float> xyz;
    for (u32 i = 0; i < n; i++) {
      double a = 2 * M_PI * i / n;
      xyz.insert(xyz.end(), {static_cast<float>(radius * std::cos(a)), static_cast<float>(radius * std::sin(a)), 0.5f});
    }
    return xyz;
  };
  va out = alloc(32);
  va m = matrix(identity());
  // A 32-gon that every side plane cuts grows past 32 vertices while clipped.
  EXPECT_EQ(call_cdecl(sub_00051A60_gen, doorway(ngon(32, 1.2f)), m, out) & 0xFF, 1u);
  std::vector<float> b = at(out, 8);
  EXPECT_FLOAT_EQ(b[0], -1.0f);
  EXPECT_FLOAT_EQ(b[4], 1.0f);
  EXPECT_FLOAT_EQ(b[1], -1.0f);
  EXPECT_FLOAT_EQ(b[5], 1.0f);
  // 33 do not fit the clipping arrays: refused with the empty box.
  r().eax = 0xFFFFFFFF;
  EXPECT_EQ(call_cdecl(sub_00051A60_gen, doorway(ngon(33, 0.5f)), m, out), 0u);
  EXPECT_EQ(words_at(out, 8), kEmpty);
}

TEST_F(DoorwayClipTest, ScreenBoxOverlap) {
  va a = box(-0.5f, -0.5f, 7, 0.5f, 0.5f, 9);
  va out = alloc(32);
  place_u32s(out, {0, 0, 0xAAAA, 0xBBBB, 0, 0, 0xCCCC, 0xDDDD});
  EXPECT_EQ(call_cdecl(sub_00051810_gen, a, box(0, -1, 0, 1, 0.25f, 0), out) & 0xFF, 1u);
  EXPECT_EQ(at(out, 2), (std::vector<float>{0, -0.5f}));
  EXPECT_EQ(at(out + 16, 2), (std::vector<float>{0.5f, 0.25f}));
  EXPECT_EQ(ld<u32>(out + 8), 0xAAAAu);
  EXPECT_EQ(ld<u32>(out + 12), 0xBBBBu);
  EXPECT_EQ(ld<u32>(out + 24), 0xCCCCu);
  EXPECT_EQ(ld<u32>(out + 28), 0xDDDDu);
  // Touching boxes overlap with zero width; apart ones do not, and leave out alone.
  EXPECT_EQ(call_cdecl(sub_00051810_gen, a, box(0.5f, 0, 0, 1, 1, 0), out) & 0xFF, 1u);
  EXPECT_FLOAT_EQ(ldf(out), 0.5f);
  EXPECT_FLOAT_EQ(ldf(out + 16), 0.5f);
  va before = alloc(32);
  copy(before, out, 32);
  for (va b : {box(0.75f, 0, 0, 1, 1, 0), box(-1, 0, 0, -0.75f, 1, 0), box(0, 0.75f, 0, 1, 1, 0),
               box(0, -1, 0, 1, -0.75f, 0)}) {
    r().eax = 0xFFFFFF01;
    EXPECT_EQ(call_cdecl(sub_00051810_gen, a, b, out) & 0xFF, 0u);
    EXPECT_EQ(std::memcmp(hp(out), hp(before), 32), 0);
  }
}

}  // namespace
}  // namespace rooms_test
