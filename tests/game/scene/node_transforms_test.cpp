// Vector and box transforms, node bounds, node set-up from a record, rotation from angles and the
// cosine routine with its wrappers.
#include "tests/game/scene/scene_fixture.h"

GX_DECL(00041600);
GX_DECL(000415B0);
GX_DECL(00041B70);
GX_DECL(000426B0);
GX_DECL(000431C0);
GX_DECL(00042FD0);
GX_DECL(00042700);
GX_DECL(00042560);
GX_DECL(00041660);
GX_DECL(00041760);
GX_DECL(000417C0);
GX_DECL(000417F8);

namespace scene_test {
namespace {

class SceneTransformTest : public SceneTest {
 protected:
  va vec(std::initializer_list<float> v) { return floats(v); }
  va mat(std::initializer_list<float> v) { return floats(v); }
};

TEST_F(SceneTransformTest, VectorTurnsByTheUpperThreeByThreeOnly) {
  va m = mat({0, 0, -1, 9, 0, 1, 0, 9, 1, 0, 0, 9, 100, 200, 300, 1});  // quarter turn about y, moved
  va v = vec({1, 2, 3});
  EXPECT_EQ(call_this(sub_00041600, m, v), v);
  EXPECT_EQ(floats_at(v, 3), (std::vector<float>{3, 2, -1}));
  va id = mat({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 5, 5, 1});
  va w = vec({0.25f, -7, 1e10f});
  call_this(sub_00041600, id, w);
  EXPECT_EQ(floats_at(w, 3), (std::vector<float>{0.25f, -7, 1e10f}));
}

TEST_F(SceneTransformTest, Vector4InequalityTable) {
  const float nan = std::nanf("");
  struct Case {
    std::vector<float> a, b;
    u32 differ;
  } cases[] = {{{1, 2, 3, 4}, {1, 2, 3, 4}, 0}, {{1, 2, 3, 4}, {1, 2, 3, 5}, 1}, {{0.0f, 0, 0, 0}, {-0.0f, 0, 0, 0}, 0},
               {{nan, 2, 3, 4}, {nan, 2, 3, 4}, 1}, {{1, 2, 3, nan}, {1, 2, 3, 4}, 1}};
  for (const Case& c : cases) {
    va a = alloc(16), b = alloc(16);
    for (u32 i = 0; i < 4; i++) {
      stf(a + 4 * i, c.a[i]);
      stf(b + 4 * i, c.b[i]);
    }
    EXPECT_EQ(call_this(sub_000415B0, a, b), c.differ);
    EXPECT_EQ(r().edx, b);
  }
}

TEST_F(SceneTransformTest, BoxTransformEnclosesTheCarriedBox) {
  struct Case {
    const char* name;
    std::vector<float> m, lo, hi, out_lo, out_hi;
  } cases[] = {
      {"identity", {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, {1, 2, 3}, {4, 6, 8}, {1, 2, 3}, {4, 6, 8}},
      {"translation", {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 10, 20, 30, 1}, {1, 2, 3}, {4, 6, 8}, {11, 22, 33}, {14, 26, 38}},
      {"quarter turn about y", {0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1}, {0, 0, 0}, {2, 1, 4}, {0, 0, -2}, {4, 1, 0}},
      {"inverted box", {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, {4, 0, 0}, {2, 2, 2}, {2, 0, 0}, {4, 2, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    va m = alloc(64), lo = alloc(16), hi = alloc(16);
    for (u32 i = 0; i < 16; i++) stf(m + 4 * i, c.m[i]);
    for (u32 i = 0; i < 3; i++) {
      stf(lo + 4 * i, c.lo[i]);
      stf(hi + 4 * i, c.hi[i]);
    }
    stf(lo + 12, 7.0f);
    call_cdecl(sub_00041B70, lo, hi, m);
    EXPECT_EQ(floats_at(lo, 3), c.out_lo);
    EXPECT_EQ(floats_at(hi, 3), c.out_hi);
    EXPECT_EQ(ldf(lo + 12), 7.0f) << "w is left alone";
  }
}

TEST_F(SceneTransformTest, BoundsReadersUnionOfChildrenAndWorldBox) {
  va parent = node(), a = node(), b = node(), quiet = node();
  link(parent, {a, quiet, b});
  // Children answer their boxes through slot 17: here the node-space reader itself.
  va vt = vtable({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x426B0});
  for (va n : {a, b, quiet}) st<u32>(n, vt);
  place_floats(ld<u32>(a + kBounds), {0, 0, 0, 1, 1, 1, 1, 1});
  place_floats(ld<u32>(b + kBounds), {-1, 2, 0, 1, 0, 3, 5, 1});
  st<u32>(a + kFlags, kFlagBox | kFlagBoxFilled);
  st<u32>(b + kFlags, kFlagBox | kFlagBoxFilled);
  va mn = alloc(16), mx = alloc(16);
  // Before: the parent has no box.
  fill(mn, 0x11, 16);
  EXPECT_EQ(call_this(sub_000426B0, parent, mn, mx) & 0xFF, 0u);
  EXPECT_EQ(ld<u32>(mn), 0x11111111u);
  EXPECT_EQ(call_this(sub_000431C0, parent, mn, mx) & 0xFF, 0u);
  EXPECT_EQ(call_this(sub_00042FD0, parent, mn, mx) & 0xFF, 1u);
  EXPECT_EQ(floats_at(mn, 3), (std::vector<float>{-1, 0, 0}));
  EXPECT_EQ(floats_at(mx, 3), (std::vector<float>{1, 3, 5}));
  EXPECT_EQ(floats_at(ld<u32>(parent + kBounds), 8), (std::vector<float>{-1, 0, 0, 1, 1, 3, 5, 1}));
  EXPECT_EQ(ld<u32>(parent + kFlags) & 0xC, 0xCu);
  va m2 = alloc(16), x2 = alloc(16);
  EXPECT_EQ(call_this(sub_000426B0, parent, m2, x2) & 0xFF, 1u);
  EXPECT_EQ(floats_at(x2, 3), (std::vector<float>{1, 3, 5}));
  // World box: the parent under a translated root.
  va root = node();
  link(root, {parent});
  stf(root + kLocal + 48, 10.0f);
  EXPECT_EQ(call_this(sub_000431C0, parent, m2, x2) & 0xFF, 1u);
  EXPECT_EQ(floats_at(m2, 3), (std::vector<float>{9, 0, 0}));
  EXPECT_EQ(floats_at(x2, 3), (std::vector<float>{11, 3, 5}));
  EXPECT_EQ(floats_at(ld<u32>(parent + kBounds), 3), (std::vector<float>{-1, 0, 0})) << "the record is unchanged";

  // No child answers: FLT_MAX corners, bit 3 cleared, bit 2 set; without a record the flags still follow.
  va lone = node();
  st<u32>(lone + kFlags, kFlagBox);
  EXPECT_EQ(call_this(sub_00042FD0, lone, mn, mx) & 0xFF, 0u);
  EXPECT_EQ(ld<u32>(mn), kFltMaxBits);
  EXPECT_EQ(ld<u32>(mx + 8), kNegFltMaxBits);
  EXPECT_EQ(ld<u32>(lone + kFlags), kFlagBoxFilled);
  EXPECT_EQ(ld<u32>(ld<u32>(lone + kBounds) + 12), kOneBits);
  st<u32>(lone + kBounds, 0);
  EXPECT_EQ(call_this(sub_00042FD0, lone, mn, mx) & 0xFF, 0u);
  EXPECT_EQ(call_this(sub_000426B0, lone, mn, mx) & 0xFF, 0u);
}

class NodeRecordTest : public SceneTransformTest {
 protected:
  void SetUp() override {
    SceneTransformTest::SetUp();
    stf(0x2CCD44, 2.0f);   // box scale about the centre
    stf(0x2C87D4, 1.0f);   // expected row length
    stf(0x2CA77C, 0.01f);  // its tolerance
    Fake& rows = fake(0x37530, 4, 1);
    rows.body = [](Fake&, FakeCall& c) {
      for (u32 i = 0; i < 3; i++) {
        double s = 0;
        for (u32 k = 0; k < 3; k++) s += ldf(c.ecx + 16 * i + 4 * k) * ldf(c.ecx + 16 * i + 4 * k);
        stf(c.arg(0) + 4 * i, static_cast<float>(std::sqrt(s)));
      }
      regs().eax = c.arg(0);
    };
  }
  va record(std::vector<float> m, i16 next, i16 child, u16 index, std::vector<float> lo, std::vector<float> hi) {
    va rec = alloc(104);
    for (u32 i = 0; i < 16; i++) stf(rec + 4 * i, m[i]);
    st<i16>(rec + 64, next);
    st<i16>(rec + 66, child);
    st<u16>(rec + 68, index);
    for (u32 i = 0; i < 3; i++) {
      stf(rec + 76 + 4 * i, lo[i]);
      stf(rec + 88 + 4 * i, hi[i]);
    }
    return rec;
  }
};

TEST_F(NodeRecordTest, RecordGivesMatrixIndicesAndAScaledBoxWithItsFlags) {
  const std::vector<float> id = {1, 0, 0, 0.5f, 0, 1, 0, 0, 0, 0, 1, 0, 7, 8, 9, 1};
  va n = node();
  call_this(sub_00042700, n, record(id, -1, static_cast<i16>(0x8000), 0x1234, {0, 0, 0}, {2, 4, 6}));
  EXPECT_EQ(floats_at(n + kLocal, 16), id) << "copied as they are, fourth column and translation too";
  EXPECT_EQ(ld<u32>(n + kNextSibling), 0xFFFFFFFFu);
  EXPECT_EQ(ld<u32>(n + kFirstChild), 0xFFFF8000u);
  EXPECT_EQ(ld<u16>(n + kMatrixIndex), 0x1234u);
  // Centre (1, 2, 3, 1); corners c + (v - c) x 2; w stays 1.
  EXPECT_EQ(floats_at(ld<u32>(n + kBounds), 8), (std::vector<float>{-1, -2, -3, 1, 3, 6, 9, 1}));
  EXPECT_EQ(ld<u32>(n + kFlags), kFlagBox | kFlagBoxFilled);

  struct Case {
    const char* name;
    std::vector<float> m, lo, hi;
    u32 flags;
  } cases[] = {
      {"empty box", {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, {1, 1, 1}, {1, 1, 1}, kFlagBoxFilled},
      {"x only", {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, {0, 1, 1}, {1, 1, 1}, kFlagBox | kFlagBoxFilled},
      {"row within tolerance", {1.005f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0.995f, 0, 0, 0, 0, 1}, {1, 1, 1}, {1, 1, 1}, kFlagBoxFilled},
      {"scaled row", {1, 0, 0, 0, 0, 1.5f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, {1, 1, 1}, {1, 1, 1}, kFlagScaled | kFlagBoxFilled},
      {"NaN row", {1, 0, 0, 0, 0, 1, 0, 0, std::nanf(""), 0, 1, 0, 0, 0, 0, 1}, {1, 1, 1}, {1, 1, 1}, kFlagScaled | kFlagBoxFilled},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    va m = node();
    call_this(sub_00042700, m, record(c.m, 0, 0, 0, c.lo, c.hi));
    EXPECT_EQ(ld<u32>(m + kFlags), c.flags);
  }
  // A node without its record: no box, the other steps run.
  va bare = node();
  st<u32>(bare + kBounds, 0);
  call_this(sub_00042700, bare, record(id, 3, 4, 5, {0, 0, 0}, {1, 1, 1}));
  EXPECT_EQ(ld<u32>(bare + kFlags), kFlagBoxFilled);
  EXPECT_EQ(ld<u32>(bare + kFirstChild), 4u);
}

TEST_F(SceneTransformTest, RotationFromAnglesWritesTheNineFloatsOnly) {
  // The cosine and sine wrappers answer placed values.
  const float cx = 0.5f, cy = 0.25f, cz = 0.75f, sx = 2, sy = 3, sz = 4;
  fake(0x41760, 0, 5).body = [&](Fake&, FakeCall& c) {
    place_floats(c.arg(0), {cx, cy, cz, 9});
    regs().eax = c.arg(0);
  };
  fake(0x417C0, 0, 5).body = [&](Fake&, FakeCall& c) {
    place_floats(c.arg(0), {sx, sy, sz, 9});
    regs().eax = c.arg(0);
  };
  va n = node();
  const float before[16] = {0, 0, 0, 11, 0, 0, 0, 12, 0, 0, 0, 13, 14, 15, 16, 17};
  set_local(n, before);
  va ang = vec({0.1f, 0.2f, 0.3f}), k = vec({2, -1, 0.5f});
  call_this(sub_00042560, n, ang, k);
  const float kx = 2, ky = -1, kz = 0.5f;
  const std::vector<float> expect = {cy * (kx * cz), cy * (kx * sz), -(kx * sy), 11,
                                     ky * (cz * (sx * sy) - cx * sz), ky * (sz * (sx * sy) + cx * cz), (ky * cy) * sx, 12,
                                     kz * (cz * (cx * sy) + sx * sz), kz * (sz * (cx * sy) - sx * cz), cx * (kz * cy), 13,
                                     14, 15, 16, 17};
  EXPECT_EQ(floats_at(n + kLocal, 16), expect);
}

class SceneCosineTest : public SceneTransformTest {
 protected:
  void SetUp() override {
    SceneTransformTest::SetUp();
    // A cosine of period P = 4 over K = 1/4, folds at P and H = 2, Z = 0, and the polynomial
    // 1 - z / 2 (C1 = -1/2, C2..C8 = 0): values the test can follow by hand.
    stf(0x2CCCEC, 0.25f);
    stf(0x2CCCE8, 4.0f);
    stf(0x2CCCE4, 2.0f);
    stf(0x2C8738, 0.0f);
    stf(0x2C87D4, 1.0f);
    stf(0x30106C, -0.5f);
    for (u32 i = 1; i < 8; i++) stf(0x30106C + 4 * i, 0.0f);
    stf(0x2CCCF0, 1.0f);  // Q
  }
  double f(float x) {
    va slot_before = r().esp - 4;
    double v = call_cdecl_f(sub_00041660, x);
    slot = ldf(slot_before);
    return v;
  }
  float slot = 0;
};

TEST_F(SceneCosineTest, ReductionFoldsPolynomialAndSign) {
  struct Case {
    float x;
    double result;
    float t;
  } cases[] = {
      {0.0f, 1.0, 2.0f},     // no fold: t = H, S = C0
      {0.5f, 0.875, 1.0f},   // r = 0.5: 1 - 0.125; t = H - 2r
      {1.5f, -0.875, 0.0f},  // fold at H: r = 0.5, t = 0 = Z: the sign turns
      {3.5f, 0.875, 1.0f},   // fold at P: r = 0.5
      {5.5f, -0.875, 0.0f},  // one period off: as 1.5
      {-0.5f, 0.875, 3.0f},  // truncation toward zero: r = -0.5, no fold
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x);
    EXPECT_EQ(f(c.x), c.result);
    EXPECT_EQ(slot, c.t) << "the argument slot ends holding t";
  }
  EXPECT_TRUE(std::isnan(f(std::nanf(""))));
}

TEST_F(SceneCosineTest, FourCosinesFourSinesAndTheSecondEntry) {
  va out = alloc(16);
  EXPECT_EQ(call_cdecl(sub_00041760, out, 0.0f, 0.5f, 1.5f, 3.5f), out);
  EXPECT_EQ(r().ecx, out);
  EXPECT_EQ(floats_at(out, 4), (std::vector<float>{1, 0.875f, -0.875f, 0.875f}));
  EXPECT_EQ(call_cdecl(sub_000417C0, out, 1.0f, 1.5f, 2.5f, 4.5f), out);
  EXPECT_EQ(floats_at(out, 4), (std::vector<float>{1, 0.875f, -0.875f, 0.875f}));

  // The entry at the third evaluation: the wrapper's frame with two results in it, c - Q on the x87.
  va out2 = alloc(16);
  ResumedFrame fr = resumed_frame({out2, fbits(9.0f), fbits(9.0f), fbits(2.5f), fbits(4.5f)}, 20);
  stf(fr.base - 16, 0.25f);
  stf(fr.base - 12, 0.5f);
  const u32 top = r().fp_top;
  x87::push(1.5);
  sub_000417F8();
  EXPECT_EQ(r().esp, fr.esp_after - 20) << "cdecl: the caller removes the five arguments";
  EXPECT_EQ(r().ebp, fr.caller_ebp);
  EXPECT_EQ(r().fp_top, top);
  EXPECT_EQ(r().eax, out2);
  EXPECT_EQ(floats_at(out2, 4), (std::vector<float>{0.25f, 0.5f, -0.875f, 0.875f}));
}

}  // namespace
}  // namespace scene_test
