// The matrix stack and the palette walk: world matrices level by level, palette entries of type-4
// nodes in the products' term orders, the depth kept, the 53rd level and stray indices refused, and
// the second entries that resume an iteration.
#include "tests/game/scene/scene_fixture.h"

GX_DECL(00041CD0);
GX_DECL(00042EC0);
GX_DECL(00041D00);
GX_DECL(00041D90);
GX_DECL(00041E48);
GX_DECL(00041E50);
GX_DECL(00041E54);
GX_DECL(00041E5C);
GX_DECL(00041E74);

namespace scene_test {
namespace {

// The term orders of the two products, element by element (rows 0..3, columns 0..2), as the
// walk's documentation lists them: ((t[k0] + t[k1]) + t[k2]) (+ B[3][j] in row 3).
const int kNodeTerms[12][3] = {{2, 1, 0}, {2, 0, 1}, {2, 0, 1}, {2, 1, 0}, {1, 0, 2}, {2, 0, 1},
                               {2, 1, 0}, {2, 0, 1}, {1, 0, 2}, {2, 0, 1}, {2, 1, 0}, {2, 1, 0}};
const int kPaletteTerms[12][3] = {{2, 0, 1}, {1, 0, 2}, {2, 1, 0}, {1, 2, 0}, {1, 0, 2}, {1, 0, 2},
                                  {0, 2, 1}, {1, 2, 0}, {2, 1, 0}, {0, 2, 1}, {0, 2, 1}, {2, 1, 0}};

using M = std::vector<float>;

// The affine product in float arithmetic (the x87 at single precision for values in float range).
M affine(const M& a, const M& b, const int (*ord)[3]) {
  M r(16, 0.0f);
  for (int e = 0; e < 12; e++) {
    int i = e / 3, j = e % 3;
    auto t = [&](int k) { return a[4 * i + k] * b[4 * k + j]; };
    float s = t(ord[e][0]) + t(ord[e][1]);
    s = s + t(ord[e][2]);
    if (i == 3) s = s + b[12 + j];
    r[4 * i + j] = s;
  }
  r[15] = 1.0f;
  return r;
}

// A matrix of values spread over several magnitudes, so that the order of the sums shows in the
// last bits.
M spread(u32 seed) {
  M m(16);
  u32 s = seed * 2654435761u + 12345;
  for (int i = 0; i < 16; i++) {
    s = s * 1103515245u + 12345u;
    float mant = static_cast<float>((s >> 8) & 0xFFFF) / 65536.0f + 0.5f;
    int exp = static_cast<int>((s >> 24) % 13) - 6;
    m[i] = std::ldexp((s & 1) ? -mant : mant, exp);
  }
  m[3] = m[7] = m[11] = 0.0f;
  m[15] = 1.0f;
  return m;
}

class ScenePaletteTest : public SceneTest {
 protected:
  void SetUp() override {
    SceneTest::SetUp();
    owner = alloc(300);
    pal = alloc(20);
    offsets = alloc(64 * 8);
    palettes = alloc(64 * 9);
    st<u32>(pal + 8, offsets);
    st<u32>(pal + 12, palettes);
    st<u32>(owner + kOwnerPalette, pal);
    va block = alloc(16);
    st<u16>(block + 4, 8);  // the scene object's node count: eight matrices in each array
    st<u32>(owner + kOwnerNodeBlocks, block);
    for (u32 i = 0; i < 8; i++) put(offsets + 64 * i, spread(100 + i));
    fill(palettes, 0x77, 64 * 9);
    st<i32>(kStackDepth, 0);
  }
  va bone(u16 index, u8 type = 4) {
    va n = node(type);
    st<u16>(n + kMatrixIndex, index);
    st<u32>(n + kOwner, owner);
    return n;
  }
  void put(va at, const M& m) {
    for (u32 i = 0; i < 16; i++) stf(at + 4 * i, m[i]);
  }
  M get(va at) {
    M m(16);
    for (u32 i = 0; i < 16; i++) m[i] = ldf(at + 4 * i);
    return m;
  }
  M offset(u32 i) { return get(offsets + 64 * i); }
  M palette(u32 i) { return get(palettes + 64 * i); }
  va owner = 0, pal = 0, offsets = 0, palettes = 0;
};

TEST_F(ScenePaletteTest, EntriesAreOffsetTimesWorldInTheTermOrderAcrossSiblingsAndBelow) {
  // root (plain) -> A (bone 1), B (bone 0); B -> C (bone 2); the start chain has a later sibling S.
  va root = bone(0, 0), a = bone(1), b = bone(0), c = bone(2), s = bone(3);
  link(root, {a, b});
  link(b, {c});
  st<u32>(root + kNextSibling, s);
  const M lr = spread(1), la = spread(2), lb = spread(3), lc = spread(4), ls = spread(5), parent = spread(6);
  put(root + kLocal, lr);
  put(a + kLocal, la);
  put(b + kLocal, lb);
  put(c + kLocal, lc);
  put(s + kLocal, ls);
  va pm = alloc(64);
  put(pm, parent);
  st<i32>(kStackDepth, 3);
  call_this(sub_00041CD0, root, pm);
  EXPECT_EQ(ld<i32>(kStackDepth), 3) << "the depth is back where it was";

  const M wr = affine(lr, parent, kNodeTerms), wb = affine(lb, wr, kNodeTerms);
  EXPECT_EQ(palette(1), affine(offset(1), affine(la, wr, kNodeTerms), kPaletteTerms));
  EXPECT_EQ(palette(0), affine(offset(0), wb, kPaletteTerms));
  EXPECT_EQ(palette(2), affine(offset(2), affine(lc, wb, kNodeTerms), kPaletteTerms));
  EXPECT_EQ(palette(3), affine(offset(3), affine(ls, parent, kNodeTerms), kPaletteTerms))
      << "a later sibling of the start node is walked with the same parent";
  // Levels take consecutive entries from the depth on: the root's level is entry 3, its children's 4.
  EXPECT_EQ(get(kStackBase + 64 * 3), affine(ls, parent, kNodeTerms));
  EXPECT_EQ(get(kStackBase + 64 * 5), affine(lc, wb, kNodeTerms));
  // Untouched: palette entries of indices no node has.
  for (u32 i = 4; i < 9; i++) EXPECT_EQ(ld<u32>(palettes + 64 * i), 0x77777777u) << i;
}

TEST_F(ScenePaletteTest, SubtreeUpdateStartsFromTheParentsWorldOrTheIdentityAndMarksTheOwner) {
  va root = bone(0, 0), a = bone(1);
  link(root, {a});
  const M lr = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 4, 5, 6, 1}, la = spread(8);
  put(root + kLocal, lr);
  put(a + kLocal, la);
  st<u32>(owner + kOwnerFlags, 0x100);
  call_this(sub_00042EC0, root);
  EXPECT_EQ(ld<u32>(owner + kOwnerFlags), 0x102u);
  EXPECT_EQ(palette(1), affine(offset(1), affine(la, lr, kNodeTerms), kPaletteTerms));
  // Started on the child: the parent's world matrix (the root's local) is its parent matrix.
  fill(palettes, 0x77, 64 * 9);
  call_this(sub_00042EC0, a);
  EXPECT_EQ(palette(1), affine(offset(1), affine(la, lr, kNodeTerms), kPaletteTerms));
}

TEST_F(ScenePaletteTest, ColumnThreeHasNoEffectAndTheLaterOfTwoEqualIndicesWins) {
  va root = bone(5), twin = bone(5);
  st<u32>(root + kNextSibling, twin);
  M l1 = spread(11), l2 = spread(12), parent = spread(13);
  put(root + kLocal, l1);
  put(twin + kLocal, l2);
  va pm = alloc(64);
  put(pm, parent);
  // Column 3 of the local, parent and offset matrices holds garbage.
  for (va m : {root + kLocal, twin + kLocal, pm, offsets + 64 * 5})
    for (u32 r = 0; r < 4; r++) st<u32>(m + 16 * r + 12, 0x7FC00001u + r);
  call_this(sub_00041CD0, root, pm);
  M expect = affine(offset(5), affine(l2, parent, kNodeTerms), kPaletteTerms);
  for (int r = 0; r < 4; r++) expect[4 * r + 3] = r == 3 ? 1.0f : 0.0f;
  M got = palette(5);
  for (int i = 0; i < 12; i++) EXPECT_EQ(got[i], expect[i]) << i;
  EXPECT_EQ(ld<u32>(palettes + 64 * 5 + 12), 0u);
  EXPECT_EQ(ld<u32>(palettes + 64 * 5 + 60), kOneBits);
}

TEST_F(ScenePaletteTest, AWalkThatWouldTakeTheFiftyThirdEntryDoesNotDescend) {
  va root = bone(0), child = bone(1);
  link(root, {child});
  put(root + kLocal, spread(20));
  put(child + kLocal, spread(21));
  va pm = alloc(64);
  put(pm, spread(22));
  fill(0x363180, 0x5A, 64);
  st<i32>(kStackDepth, 51);
  call_this(sub_00041CD0, root, pm);
  EXPECT_EQ(ld<i32>(kStackDepth), 51);
  EXPECT_NE(ld<u32>(palettes), 0x77777777u) << "the 52nd entry is still taken";
  EXPECT_EQ(ld<u32>(palettes + 64), 0x77777777u) << "the level below is not walked";
  for (u32 i = 0; i < 16; i++) EXPECT_EQ(ld<u32>(0x363180 + 4 * i), 0x5A5A5A5Au);
  st<i32>(kStackDepth, 52);
  fill(palettes, 0x77, 64);
  call_this(sub_00041CD0, root, pm);
  EXPECT_EQ(ld<i32>(kStackDepth), 52);
  EXPECT_EQ(ld<u32>(palettes), 0x77777777u);
}

TEST_F(ScenePaletteTest, AnIndexBeyondTheScenesMatricesWritesNothing) {
  va root = bone(8), ok = bone(7);
  st<u32>(root + kNextSibling, ok);
  va pm = alloc(64);
  put(pm, spread(30));
  call_this(sub_00041CD0, root, pm);
  EXPECT_EQ(ld<u32>(palettes + 64 * 8), 0x77777777u);
  EXPECT_NE(ld<u32>(palettes + 64 * 7), 0x77777777u);
}

TEST_F(ScenePaletteTest, AChainUsesThePaletteOfItsFirstNodesOwner) {
  va first = bone(0, 0), stranger = bone(3);
  st<u32>(first + kNextSibling, stranger);
  va other_owner = alloc(300), other_pal = alloc(20), other_arrays = alloc(64 * 8);
  fill(other_arrays, 0x66, 64 * 8);
  place_u32s(other_pal + 8, {other_arrays, other_arrays});
  st<u32>(other_owner + kOwnerPalette, other_pal);
  st<u32>(stranger + kOwner, other_owner);
  va pm = alloc(64);
  put(pm, spread(50));
  put(stranger + kLocal, spread(51));
  call_this(sub_00041CD0, first, pm);
  EXPECT_EQ(palette(3), affine(offset(3), affine(spread(51), spread(50), kNodeTerms), kPaletteTerms));
  for (u32 i = 0; i < 16 * 8; i++) EXPECT_EQ(ld<u32>(other_arrays + 4 * i), 0x66666666u);
}

TEST_F(ScenePaletteTest, ValuesBeyondTheFloatRangeFollowTheX87) {
  // 1e30 x 1e30 overflows a float but not the x87: element [0][0] of the node product is
  // ((a02 b20 + a01 b10) + a00 b00) = ((1 + -1e60) + 1e60), which rounds to 0 at single precision.
  va n = bone(0, 0);
  M l(16, 0.0f), b(16, 0.0f);
  l[0] = 1e30f;
  l[1] = -1e30f;
  l[2] = 1.0f;
  b[0] = 1e30f;
  b[4] = 1e30f;
  b[8] = 1.0f;
  l[15] = b[15] = 1.0f;
  put(n + kLocal, l);
  va pm = alloc(64);
  put(pm, b);
  call_this(sub_00041CD0, n, pm);
  EXPECT_EQ(ldf(kStackBase), 0.0f);
}

TEST_F(ScenePaletteTest, SecondEntriesResumeTheIteration) {
  const M l = spread(40), parent = spread(41);
  const M world = affine(l, parent, kNodeTerms);
  struct Case {
    fn_t entry;
    const char* name;
  } cases[] = {{sub_00041D00, "41D00"}, {sub_00041D90, "41D90"}, {sub_00041E48, "41E48"}, {sub_00041E50, "41E50"},
               {sub_00041E54, "41E54"}, {sub_00041E5C, "41E5C"}, {sub_00041E74, "41E74"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    va n = bone(2);
    put(n + kLocal, l);
    va pm = alloc(64);
    put(pm, parent);
    fill(palettes, 0x77, 64 * 9);
    const va e = kStackBase + 64 * 4;
    fill(e, 0, 64);
    st<i32>(kStackDepth, 5);
    const u32 top = r().fp_top;
    ResumedFrame fr = resumed_frame({pm}, 16);
    st<u32>(fr.base - 4, pal);
    st<u32>(fr.base - 8, 0xB0B0B0B0);
    st<u32>(fr.base - 12, 0x51515151);
    st<u32>(fr.base - 16, 0xD1D1D1D1);
    r().ebx = pm;
    r().esi = e;
    r().edi = n;
    const std::string name = c.name;
    if (name != "41D00" && name != "41D90") put(e, world);
    if (name == "41D90") {
      for (int i = 0; i < 5; i++) stf(e + 16 * (i / 3) + 4 * (i % 3), world[4 * (i / 3) + i % 3]);
      x87::push(l[6] * parent[10] + l[4] * parent[2]);
      r().eax = 0;
    }
    if (name == "41E48") r().eax = 0x12345604;
    if (name == "41E48" || name == "41E50" || name == "41E54" || name == "41E5C") r().ecx = pal;
    if (name == "41E54") r().eax = 2;
    if (name == "41E5C") {
      r().edx = 2 * 64;
      x87::push(world[8]);
    }
    if (name == "41E74") {
      const M o = offset(2);
      r().eax = offsets + 128;
      r().ecx = palettes + 128;
      r().edx = 0;
      x87::push(o[2] * world[8] + o[0] * world[0]);
      x87::push(o[1]);
    }
    c.entry();
    expect_left(fr);
    EXPECT_EQ(r().fp_top, top);
    EXPECT_EQ(ld<i32>(kStackDepth), 4) << "the epilogue gives the entry back";
    EXPECT_EQ(r().ebx, 0xB0B0B0B0u);
    EXPECT_EQ(r().esi, 0x51515151u);
    EXPECT_EQ(r().edi, 0xD1D1D1D1u);
    EXPECT_EQ(get(e), world);
    EXPECT_EQ(palette(2), affine(offset(2), world, kPaletteTerms));
  }
}

}  // namespace
}  // namespace scene_test
