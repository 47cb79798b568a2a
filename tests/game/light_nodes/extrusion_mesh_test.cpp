// The extrusion mesh: light-facing triangles' edges swept into quads, the rebuild only on changed
// inputs or refreshed positions, the adjugate's scale, the failure paths, and the release.
#include <cstring>

#include "tests/game/light_nodes/light_fixture.h"

GX_DECL(00055050);
GX_DECL(00055880);

namespace light_test {
namespace {

constexpr va kK1 = 0x2C87D4, kK2 = 0x2CA770, kT = 0x2C8738;

class ExtrusionTest : public LightTest {
 protected:
  void SetUp() override {
    LightTest::SetUp();
    stf(kK1, 1.0f);
    stf(kK2, 0.0f);
    stf(kT, 0.0f);
    mesh = alloc(124);
    for (u32 i = 0; i < 4; i++) stf(mesh + 0x14 + 20 * i, 1.0f);  // identity cachedMatrix
    rec = alloc(24);
    vertices = alloc(12 * 6 * 12);
    st<u32>(rec, 0xD3D00001);  // a buffer handle
    st<u32>(rec + 4, 6 * 9);
    st<u32>(mesh + 0x6C, rec);
    // Rows differ: four floats compared for equality row by row.
    fake(0x544A0, 4, 1).body = [](Fake&, FakeCall& c) {
      bool differ = false;
      for (u32 i = 0; i < 16; i++) differ |= !(ldf(c.ecx + 4 * i) == ldf(c.arg(0) + 4 * i));
      regs().eax = differ;
    };
    // The 3x3 adjugate in place.
    fake(0x545F0, 0).body = [](Fake&, FakeCall& c) {
      double a[3][3], adj[3][3];
      for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) a[i][j] = ldf(c.ecx + 16 * i + 4 * j);
      for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) {
          int r0 = (j + 1) % 3, r1 = (j + 2) % 3, c0 = (i + 1) % 3, c1 = (i + 2) % 3;
          adj[i][j] = a[r0][c0] * a[r1][c1] - a[r0][c1] * a[r1][c0];
        }
      for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) stf(c.ecx + 16 * i + 4 * j, static_cast<float>(adj[i][j]));
      regs().eax = 1;
    };
    lock = &fake(0x547D0, 8, 2);
    lock->body = [this](Fake&, FakeCall& c) {
      lock_counts.push_back(ld<u32>(c.arg(0)));
      st<u32>(c.arg(1), 0);
      st<u8>(c.ecx + 0x0C, 1);
      regs().eax = lock_gives;
    };
    lock_gives = vertices;
    release = &fake(0x26A970, 4, 1);
  }
  // Triangles of three positions each, the corners naming the edges (0,1), (1,2), (2,0) of their
  // triangle and one normal per triangle.
  void triangles(std::vector<std::vector<float>> pos, std::vector<std::vector<float>> normals) {
    const u32 tris = static_cast<u32>(normals.size());
    va p = alloc(12 * 3 * tris + 12), nm = alloc(12 * tris + 12), cs = alloc(48 * tris + 16);
    for (u32 i = 0; i < pos.size(); i++)
      for (u32 k = 0; k < 3; k++) stf(p + 12 * i + 4 * k, pos[i][k]);
    for (u32 t = 0; t < tris; t++) {
      for (u32 k = 0; k < 3; k++) stf(nm + 12 * t + 4 * k, normals[t][k]);
      for (u32 j = 0; j < 3; j++) place_u32s(cs + 48 * t + 16 * j, {3 * t + j, 3 * t + (j + 1) % 3, t, 0});
    }
    st<u32>(mesh + 0x54, p);
    st<u32>(mesh + 0x5C, nm);
    st<u32>(mesh + 0x64, cs);
    st<u32>(mesh + 0x68, 3 * tris);
  }
  u32 rebuild(va m, std::vector<float> dir, float dist) {
    va d = alloc(12);
    for (u32 k = 0; k < 3; k++) stf(d + 4 * k, dir[k]);
    return call_this(sub_00055050, mesh, m, d, dist) & 0xFF;
  }
  std::vector<float> vertex(u32 i) {
    return {ldf(vertices + 12 * i), ldf(vertices + 12 * i + 4), ldf(vertices + 12 * i + 8)};
  }
  va matrix(float scale, float tx) {
    va m = alloc(64);
    for (u32 i = 0; i < 4; i++) stf(m + 20 * i, i < 3 ? scale : 1.0f);
    stf(m + 48, tx);
    return m;
  }

  va mesh = 0, rec = 0, vertices = 0, lock_gives = 0;
  std::vector<u32> lock_counts;
  Fake *lock = nullptr, *release = nullptr;
};

using V = std::vector<float>;

TEST_F(ExtrusionTest, AFacingTrianglesEdgesBecomeQuadsAlongTheDirection) {
  triangles({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 0, 1}});
  EXPECT_EQ(rebuild(matrix(1, 7), {0, 0, 1}, 10.0f), 1u);
  ASSERT_EQ(lock_counts, (std::vector<u32>{18}));
  const std::vector<V> want = {{0, 0, 0}, {1, 0, 0}, {1, 0, 10}, {0, 0, 0}, {1, 0, 10}, {0, 0, 10}};
  for (u32 i = 0; i < 6; i++) EXPECT_EQ(vertex(i), want[i]) << i;
  EXPECT_EQ(vertex(12), (V{0, 1, 0}));  // third edge (2, 0) starts at position 2
  EXPECT_EQ(vertex(17), (V{0, 1, 10}));
  EXPECT_EQ(ld<u32>(mesh + 0x70), 6u);
  EXPECT_EQ(ld<u8>(mesh), 0);
  EXPECT_EQ(ld<u8>(rec + 0x0C), 0);  // unlocked
  // The edge list: 3 corners x 8 bytes, tag 117, freed.
  bool found = false;
  for (auto& [b, info] : blocks)
    if (info.tag == 117) {
      found = true;
      EXPECT_EQ(info.size, 24u);
      EXPECT_EQ(freed(b), 1u);
    }
  EXPECT_TRUE(found);
  EXPECT_EQ(ldf(mesh + 0x10), 10.0f);
  EXPECT_EQ(ldf(mesh + 0x14 + 48), 7.0f);  // the matrix is cached with its translation
}

TEST_F(ExtrusionTest, UnchangedInputsRebuildOnlyAfterARefresh) {
  triangles({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 0, 1}});
  va m = matrix(1, 0);
  rebuild(m, {0, 0, 1}, 10.0f);
  EXPECT_EQ(rebuild(m, {0, 0, 1}, 10.0f), 1u);
  EXPECT_EQ(lock->count(), 1u);
  // A refresh of positions sets the pending byte: rebuilt, nothing recached.
  st<u8>(mesh, 1);
  stf(mesh + 0x14 + 48, 99.0f);  // would differ from m if the matrix were recached
  rebuild(matrix(1, 99.0f), {0, 0, 1}, 10.0f);
  EXPECT_EQ(lock->count(), 2u);
  EXPECT_EQ(ld<u8>(mesh), 0);
  // The distance alone changes: rebuilt and recached.
  rebuild(matrix(1, 99.0f), {0, 0, 1}, 20.0f);
  EXPECT_EQ(lock->count(), 3u);
  EXPECT_EQ(ldf(mesh + 0x10), 20.0f);
  EXPECT_EQ(vertex(2), (V{1, 0, 20}));
}

TEST_F(ExtrusionTest, TheMatrixEntersThroughItsAdjugate) {
  triangles({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 0, 1}});
  rebuild(matrix(2, 5), {0, 0, 1}, 1.0f);
  EXPECT_EQ(vertex(2), (V{1, 0, 4}));  // e = (0, 0, 4): 2 x identity has the adjugate 4 x identity
}

TEST_F(ExtrusionTest, OnlyFacingTrianglesGiveQuadsInTriangleOrder) {
  // Facing, back-facing, exactly at the threshold (counts as facing).
  triangles({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {5, 5, 5}, {6, 5, 5}, {5, 6, 5}, {2, 0, 0}, {3, 0, 0}, {2, 1, 0}},
            {{0, 0, 1}, {0, 0, -1}, {1, 0, 0}});
  rebuild(matrix(1, 0), {0, 0, 1}, 1.0f);
  EXPECT_EQ(ld<u32>(mesh + 0x70), 12u);
  EXPECT_EQ(vertex(18), (V{2, 0, 0}));  // the fourth edge comes from the third triangle
  // The threshold just above the dot product of the perpendicular triangle: it drops out.
  stf(kT, 1e-7f);
  rebuild(matrix(1, 0), {0, 0, 1}, 2.0f);
  EXPECT_EQ(ld<u32>(mesh + 0x70), 6u);
}

TEST_F(ExtrusionTest, NoCornersWritesNothing) {
  st<u32>(mesh + 0x68, 0);
  st<u32>(mesh + 0x70, 55);
  st<u8>(mesh, 1);
  fill(vertices, 0x42, 12);
  rebuild(matrix(1, 0), {0, 0, 1}, 1.0f);
  EXPECT_EQ(ld<u32>(mesh + 0x70), 0u);
  EXPECT_EQ(ld<u8>(mesh), 0);
  EXPECT_EQ(ld<u32>(vertices), 0x42424242u);
}

TEST_F(ExtrusionTest, NoVertexAddressOrNoEdgeListWritesNothing) {
  triangles({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 0, 1}});
  fill(vertices, 0x42, 72);
  st<u32>(mesh + 0x70, 55);
  lock_gives = 0;
  EXPECT_EQ(rebuild(matrix(1, 0), {0, 0, 1}, 1.0f), 1u);
  EXPECT_EQ(ld<u32>(vertices), 0x42424242u);
  EXPECT_EQ(ld<u32>(mesh + 0x70), 55u);
  EXPECT_EQ(ld<u8>(mesh), 1);  // still pending: the next call tries again
  EXPECT_EQ(frees.size(), 1u);  // the edge list
  lock_gives = vertices;
  refuse = 1;
  EXPECT_EQ(rebuild(matrix(1, 0), {0, 0, 1}, 3.0f), 1u);
  EXPECT_EQ(lock->count(), 1u);
  EXPECT_EQ(ld<u32>(vertices), 0x42424242u);
  // No vertex-buffer record at all.
  st<u32>(mesh + 0x6C, 0);
  EXPECT_EQ(rebuild(matrix(1, 0), {0, 0, 1}, 4.0f), 1u);
  EXPECT_EQ(lock->count(), 1u);
}

TEST_F(ExtrusionTest, ReleaseFreesEveryOwnedBlock) {
  triangles({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 0, 1}});
  va p = ld<u32>(mesh + 0x54), nm = ld<u32>(mesh + 0x5C), cs = ld<u32>(mesh + 0x64);
  st<u8>(rec + 0x0C, 1);
  call_this(sub_00055880, mesh);
  EXPECT_EQ(frees, (std::vector<va>{p, nm, cs, rec}));
  ASSERT_EQ(release->count(), 1u);
  EXPECT_EQ(release->calls[0].arg(0), 0xD3D00001u);
  EXPECT_EQ(ld<u8>(rec + 0x0C), 0);
  for (u32 off : {0x54u, 0x5Cu, 0x64u, 0x6Cu}) EXPECT_EQ(ld<u32>(mesh + off), 0u) << off;
  // A record without a buffer: freed without a Direct3D release.
  va rec2 = alloc(24);
  st<u8>(rec2 + 0x0C, 1);
  st<u32>(mesh + 0x6C, rec2);
  call_this(sub_00055880, mesh);
  EXPECT_EQ(release->count(), 1u);
  EXPECT_EQ(freed(rec2), 1u);
}

}  // namespace
}  // namespace light_test
