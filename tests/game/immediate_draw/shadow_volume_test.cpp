// Shadow volumes: the edges of a cube drawn as joined strips through a stand-in weld map (joins
// dropped, the winding, shared edges naming the same groups from both sides, the ring), a refused
// allocation leaving an empty volume, the vector refreshes and the ring lock, and the matrix
// comparison and in-place adjugate on known matrices.
#include <set>

#include "tests/game/scene/scene_fixture.h"

GX_DECL(00054690);
GX_DECL(00054730);
GX_DECL(00054780);
GX_DECL(000547D0);
GX_DECL(00054850);
GX_DECL(00054890);
GX_DECL(000544A0);
GX_DECL(00054500);
GX_DECL(000545F0);

namespace {
using namespace scene_test;

// Cube corners: index = x + 2y + 4z. Faces counter-clockwise seen from outside.
constexpr u32 kFaces[6][4] = {{4, 5, 7, 6}, {5, 1, 3, 7}, {6, 7, 3, 2}, {1, 0, 2, 3}, {0, 4, 6, 2}, {0, 1, 5, 4}};

class ShadowVolumeTest : public SceneTest {
 protected:
  void SetUp() override {
    SceneTest::SetUp();
    corners = alloc(8 * 12);
    for (u32 c = 0; c < 8; c++) {
      stf(corners + 12 * c, static_cast<float>(c & 1));
      stf(corners + 12 * c + 4, static_cast<float>((c >> 1) & 1));
      stf(corners + 12 * c + 8, static_cast<float>((c >> 2) & 1));
    }
    // Weld streams: the first groups corner g as group g, the second as group 7 - g; part 0 holds
    // every corner but 0 (vertex = corner), part 1 every corner but 7 (vertex = corner + 8).
    for (int s = 0; s < 2; s++) {
      for (u32 g = 0; g < 8; g++) {
        u32 corner = s == 0 ? g : 7 - g;
        std::vector<u32> members;
        if (corner != 0) members.push_back(0 | (corner << 16));
        if (corner != 7) members.push_back(1 | ((corner + 8) << 16));
        members.back() |= 0x8000;
        for (u32 m : members) stream[s].push_back(m);
      }
    }
    weld = alloc(64);
    st<u32>(weld + 36, 8);
    st<u32>(weld + 52, 8);
    fake(0x46310, 4, 1).body = [this](Fake&, FakeCall& c) {
      EXPECT_EQ(c.ecx, weld);
      mode.push_back(c.arg(0));
      cur[0] = cur[1] = 0;
    };
    fake(0x463C0, 0, 0);
    fake(0x46580, 0, 0).body = [this](Fake&, FakeCall&) { cur[0] = cur[1] = 0; };
    for (int s = 0; s < 2; s++) {
      fake(s == 0 ? 0x463F0 : 0x464C0, 0, 0).body = [this, s](Fake&, FakeCall&) {
        u32 w = stream[s][cur[s]];
        u32 part = w & 0x7FFF, vertex = w >> 16;
        regs().eax = corners + 12 * (part == 0 ? vertex : vertex - 8);
      };
      fake(s == 0 ? 0x46480 : 0x46500, 0, 0).body = [this, s](Fake&, FakeCall&) {
        while (!(stream[s][cur[s]++] & 0x8000)) {
        }
      };
      fake(s == 0 ? 0x465C0 : 0x46630, 8, 2).body = [this, s](Fake&, FakeCall& c) {
        u32 w = stream[s][cur[s]++];
        st<u16>(c.arg(0), w & 0x7FFF);
        st<u16>(c.arg(1), w >> 16);
        regs().eax = (w & 0x8000) ? 1 : 0;
      };
    }
    fake(0x511E0, 4, 1).body = [](Fake&, FakeCall& c) {
      va s = c.ecx;
      u32 pos = c.arg(0) & 0xFFFF;
      bool ok = ld<u32>(s + 44) && ld<u32>(s + 24) && pos < ld<u32>(s + 32);
      regs().eax = ok ? ld<u16>(ld<u32>(s + 44) + 2 * pos) : 0xFFFFu;
    };
    create_vb = &fake(0x268DC0, 4, 1);
    create_vb->result = 0x00EB0000;
    // The mesh: two parts, three faces each, joined into one strip by doubled indices.
    mesh = alloc(64);
    va parts = alloc(8);
    st<u32>(mesh + 8, parts);
    st<u16>(mesh + 12, 2);
    st<u32>(mesh + 44, weld);
    for (u32 p = 0; p < 2; p++) {
      std::vector<u16> idx;
      for (u32 k = 0; k < 3; k++) {
        const u32* f = kFaces[3 * p + k];
        u16 base = static_cast<u16>(8 * p);
        if (k) {
          idx.push_back(idx.back());
          idx.push_back(static_cast<u16>(f[0] + base));
        }
        for (u32 j : {0u, 1u, 3u, 2u}) idx.push_back(static_cast<u16>(f[j] + base));
      }
      va part = alloc(40), strip = alloc(56), indices = alloc(2 * static_cast<u32>(idx.size())), flags = alloc(16);
      st<u32>(parts + 4 * p, part);
      st<u32>(part + 36, strip);
      st<u32>(strip + 24, 1);
      st<u32>(strip + 32, static_cast<u32>(idx.size()));
      st<u32>(strip + 36, static_cast<u32>(idx.size()) - 2);
      st<u32>(strip + 44, indices);
      st<u32>(strip + 52, flags);
      for (size_t i = 0; i < idx.size(); i++) st<u16>(indices + 2 * static_cast<u32>(i), idx[i]);
    }
  }
  va volume() {
    va v = call_cdecl(sub_00054850);
    EXPECT_EQ(blocks[v].tag, 234);
    EXPECT_EQ(blocks[v].size, 124u);
    return v;
  }
  std::vector<u32> stream[2];
  u32 cur[2] = {0, 0};
  std::vector<u32> mode;
  va corners = 0, weld = 0, mesh = 0;
  Fake* create_vb = nullptr;
};

TEST_F(ShadowVolumeTest, ACubeInJoinedStripsGivesThirtySixEdgesWithSharedGroups) {
  va v = volume();
  EXPECT_EQ(call_this(sub_00054890, v, mesh) & 0xFF, 1u);
  EXPECT_EQ(mode, (std::vector<u32>{1, 4}));
  // Vectors: one per group, the first member's.
  for (u32 g = 0; g < 8; g++) {
    EXPECT_EQ(floats_at(ld<u32>(v + 84) + 12 * g, 3), floats_at(corners + 12 * g, 3));
    EXPECT_EQ(floats_at(ld<u32>(v + 92) + 12 * g, 3), floats_at(corners + 12 * (7 - g), 3));
  }
  ASSERT_EQ(ld<u32>(v + 104), 36u);
  EXPECT_EQ(blocks[ld<u32>(v + 100)].size, 2 * 14 * 3 * 48u) << "the bound: every item of both strips";
  // Expected records: per face, triangles (c0, c1, c3) and, reversed, (c2, c3, c1); for a triangle
  // (u0, u1, u2) the edges u2-u1, u1-u0, u0-u2.
  std::vector<std::array<u32, 4>> expect;
  for (const auto& f : kFaces) {
    for (std::array<u32, 3> u : {std::array<u32, 3>{f[0], f[1], f[3]}, std::array<u32, 3>{f[2], f[3], f[1]}}) {
      for (auto [a, b] : {std::pair{u[2], u[1]}, std::pair{u[1], u[0]}, std::pair{u[0], u[2]}})
        expect.push_back({a, b, 7 - a, 7 - b});
    }
  }
  std::set<std::pair<u32, u32>> edges;
  for (u32 k = 0; k < 36; k++) {
    va r = ld<u32>(v + 100) + 16 * k;
    std::array<u32, 4> got = {ld<u32>(r), ld<u32>(r + 4), ld<u32>(r + 8), ld<u32>(r + 12)};
    EXPECT_EQ(got, expect[k]) << k;
    edges.insert({got[0], got[1]});
  }
  // A closed surface: every edge is met once from each side.
  EXPECT_EQ(edges.size(), 36u);
  for (auto [a, b] : edges) EXPECT_TRUE(edges.count({b, a})) << a << "-" << b;
  // The ring: 216 vertices of 12 bytes.
  va ring = ld<u32>(v + 108);
  EXPECT_EQ(blocks[ring].tag, 235);
  EXPECT_EQ(ld<u32>(ring + 4), 216u);
  EXPECT_EQ(ld<u32>(ring), 0x00EB0000u);
  ASSERT_EQ(create_vb->count(), 1u);
  EXPECT_EQ(create_vb->calls[0].arg(0), 216u * 12);
  EXPECT_EQ(ld<u8>(ring + 13), 1u);
  EXPECT_EQ(ld<u32>(ring + 16), 100u);
  EXPECT_EQ(ld<u32>(ring + 20), 6u);
  EXPECT_EQ(ld<u8>(v), 1u);
  // The weld tables are gone: everything but the volume, vectors, edges and ring was freed once.
  std::set<va> kept = {v, ld<u32>(v + 84), ld<u32>(v + 92), ld<u32>(v + 100), ring};
  for (auto& [b, info] : blocks) EXPECT_EQ(freed(b), kept.count(b) ? 0u : 1u) << std::hex << b;
}

TEST_F(ShadowVolumeTest, ARefusedAllocationLeavesAnEmptyVolumeAndGivesBackTheRest) {
  for (int fail_at : {1, 3, 6, 30}) {
    blocks.clear();
    frees.clear();
    va v = volume();
    Fake& nw = fake(0x1A4F0, 0, 2);
    auto old = nw.body;
    int n = 0;
    nw.body = [&](Fake& fk, FakeCall& c) {
      if (++n == fail_at) {
        regs().eax = 0;
        return;
      }
      old(fk, c);
    };
    EXPECT_EQ(call_this(sub_00054890, v, mesh) & 0xFF, 1u);
    nw.body = old;
    for (u32 off = 84; off <= 112; off += 4) EXPECT_EQ(ld<u32>(v + off), 0u) << fail_at << " +" << off;
    for (auto& [b, info] : blocks) EXPECT_EQ(freed(b), b == v ? 0u : 1u) << fail_at;
  }
}

TEST_F(ShadowVolumeTest, ConstructionRefreshesAndTheRingLock) {
  va v = alloc(124);
  fill(v, 0xCD, 124);
  EXPECT_EQ(call_this(sub_00054690, v), v);
  EXPECT_EQ(ld<u8>(v), 0u);
  for (u32 i = 0; i < 16; i++) EXPECT_EQ(ld<u32>(v + 20 + 4 * i), i % 5 == 0 ? 0x3F800000u : 0u);
  for (u32 off : {4u, 16u, 84u, 112u, 116u, 120u}) EXPECT_EQ(ld<u32>(v + off), 0u);
  // Refreshes.
  va a = alloc(24), b = alloc(36), src = floats({1, 2, 3, 4, 5, 6, 7, 8, 9});
  place_u32s(v + 84, {a, 2, b, 3});
  EXPECT_EQ(call_this(sub_00054730, v, 0xDEADu, src) & 0xFF, 1u);
  EXPECT_EQ(floats_at(a, 6), (std::vector<float>{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(ld<u8>(v), 1u);
  EXPECT_EQ(call_this(sub_00054780, v, 0xDEADu, src) & 0xFF, 1u);
  EXPECT_EQ(floats_at(b, 9), (std::vector<float>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
  st<u8>(v, 0);
  st<u32>(v + 88, 0);
  call_this(sub_00054730, v, 0u, 0u);
  EXPECT_EQ(ld<u8>(v), 1u);
  // Ring lock.
  Fake& lock = fake(0x268E10, 8, 2);
  lock.result = 0x80300000;
  va ring = alloc(24), count = alloc(4), first = alloc(4);
  place_u32s(ring, {0x00EB0000, 30, 10, 0});
  struct Case {
    u32 next, n;
    u32 expect_ret, expect_first, expect_next, expect_flags;
  };
  const Case cases[] = {{10, 19, 0x80300000 + 10 * 12, 10, 29, 0x20}, {10, 20, 0x80300000, 0, 20, 0},
                        {0, 30, 0x80300000, 0, 30, 0}};
  for (const Case& c : cases) {
    st<u32>(ring + 8, c.next);
    st<u32>(count, c.n);
    EXPECT_EQ(call_this(sub_000547D0, ring, count, first), c.expect_ret) << c.n;
    EXPECT_EQ(ld<u32>(first), c.expect_first);
    EXPECT_EQ(ld<u32>(ring + 8), c.expect_next);
    EXPECT_EQ(lock.calls.back().arg(1), c.expect_flags);
    EXPECT_EQ(ld<u8>(ring + 12), 1u);
  }
  // Restart set: from vertex 0 with a wait.
  st<u8>(ring + 13, 1);
  st<u32>(count, 1);
  call_this(sub_000547D0, ring, count, first);
  EXPECT_EQ(lock.calls.back().arg(1), 0u);
  EXPECT_EQ(ld<u8>(ring + 13), 0u);
  // Beyond the capacity, or without a buffer: nothing.
  size_t locks = lock.count();
  st<u32>(first, 99);
  st<u32>(count, 31);
  EXPECT_EQ(call_this(sub_000547D0, ring, count, first), 0u);
  EXPECT_EQ(ld<u32>(first), 0u);
  st<u32>(ring, 0);
  st<u32>(count, 1);
  EXPECT_EQ(call_this(sub_000547D0, ring, count, first), 0u);
  EXPECT_EQ(lock.count(), locks);
}

TEST_F(ShadowVolumeTest, MatrixComparisonAndTheInPlaceAdjugate) {
  stf(0x2C8738, 0.0f);
  auto mat = [this](std::initializer_list<float> m) { return floats(m); };
  va a = mat({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 6, 7, 1});
  va b = mat({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 6, 7, 1});
  EXPECT_EQ(call_this(sub_000544A0, a, b), 0u);
  stf(b + 60, 2.0f);  // fourth row only
  EXPECT_EQ(call_this(sub_000544A0, a, b), 1u);
  stf(b + 60, 1.0f);
  st<u32>(a + 20, 0x7FC00000);
  st<u32>(b + 20, 0x7FC00000);
  EXPECT_EQ(call_this(sub_000544A0, a, b), 1u) << "a NaN differs from itself";
  struct Case {
    std::vector<float> in, out;
  };
  const Case cases[] = {
      // Identity: 3x3 kept, fourth column 1, row 3 zero.
      {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 6, 7, 1}, {1, 0, 0, 1, 0, 1, 0, 1, 0, 0, 1, 1, 0, 0, 0, 0}},
      // A quarter turn about z becomes its transpose.
      {{0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, {0, -1, 0, 1, 1, 0, 0, 1, 0, 0, 1, 1, 0, 0, 0, 0}},
      // Uniform scale 2: det 8 times the inverse.
      {{2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1}, {4, 0, 0, 1, 0, 4, 0, 1, 0, 0, 4, 1, 0, 0, 0, 0}},
      // A general matrix: the adjugate computed by hand.
      {{2, 1, 0, 9, 0, 3, 1, 9, 1, 0, 4, 9, 9, 9, 9, 9}, {12, -4, 1, 1, 1, 8, -2, 1, -3, 1, 6, 1, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    va m = alloc(64);
    for (u32 i = 0; i < 16; i++) stf(m + 4 * i, c.in[i]);
    EXPECT_EQ(call_this(sub_000545F0, m) & 0xFF, 1u);
    std::vector<float> got = floats_at(m, 16);
    for (u32 i = 0; i < 16; i++) EXPECT_EQ(got[i] + 0.0f, c.out[i]) << i;
  }
  // A singular block (determinant equal to the zero constant) is left alone.
  va s = mat({1, 2, 3, 4, 2, 4, 6, 8, 0, 1, 0, 0, 1, 1, 1, 1});
  std::vector<float> before = floats_at(s, 16);
  EXPECT_EQ(call_this(sub_000545F0, s) & 0xFF, 0u);
  EXPECT_EQ(floats_at(s, 16), before);
  // The cofactor matrix alone, into a separate result.
  va src = mat({2, 1, 0, 9, 0, 3, 1, 9, 1, 0, 4, 9, 9, 9, 9, 9}), out = alloc(64);
  EXPECT_EQ(call_this(sub_00054500, src, out), out);
  std::vector<float> cof = floats_at(out, 16);
  EXPECT_EQ(cof[0] + 0.0f, 12.0f);
  EXPECT_EQ(cof[1] + 0.0f, 1.0f);
  EXPECT_EQ(cof[4] + 0.0f, -4.0f);
}

}  // namespace
