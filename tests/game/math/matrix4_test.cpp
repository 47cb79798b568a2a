// Matrix4 basics, vector transforms, the orthogonal inverse and headings, with exact bits.
#include "tests/support/x87_ref.h"
#include <cmath>
#include <random>

#include "guest/testing.h"

using namespace gx;
using namespace gx::testing;

GX_DECL(0001ACE0);
GX_DECL(0001ACF0);
GX_DECL(0001AD10);
GX_DECL(0001AD60);
GX_DECL(0001ADC0);
GX_DECL(0001AF10);
GX_DECL(0001D760);
GX_DECL(0001D9F0);
GX_DECL(0001DAE0);
GX_DECL(0001D470);
GX_DECL(0001D580);
GX_DECL(0001D610);
GX_DECL(000238A0);
GX_DECL(000238D0);

namespace {

using Mat = std::array<float, 16>;

class MatrixTest : public GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    r().fp_control_word = 0x007F;  // single precision, as the game runs
  }
  va put(const Mat& m) {
    va a = alloc(64);
    for (u32 i = 0; i < 16; i++) stf(a + 4 * i, m[i]);
    return a;
  }
  Mat get(va a) {
    Mat m;
    for (u32 i = 0; i < 16; i++) m[i] = ldf(a + 4 * i);
    return m;
  }
  static Mat random_mat(std::mt19937& g) {
    std::uniform_real_distribution<float> d(-3.0f, 3.0f);
    Mat m;
    for (float& v : m) v = d(g);
    return m;
  }
  // The product in the game's order, in float arithmetic (each operation rounded to a float).
  static Mat product(const Mat& a, const Mat& b) {
    Mat o;
    auto B = [&](int k, int c) { return b[4 * k + c]; };
    for (int r = 0; r < 4; r++) {
      float a0 = a[4 * r], a1 = a[4 * r + 1], a2 = a[4 * r + 2], a3 = a[4 * r + 3];
      o[4 * r + 0] = ((a2 * B(2, 0) + a3 * B(3, 0)) + a1 * B(1, 0)) + a0 * B(0, 0);
      o[4 * r + 1] = ((a2 * B(2, 1) + a0 * B(0, 1)) + a3 * B(3, 1)) + a1 * B(1, 1);
      o[4 * r + 2] = ((a2 * B(2, 2) + a0 * B(0, 2)) + a3 * B(3, 2)) + a1 * B(1, 2);
      o[4 * r + 3] = ((a3 * B(3, 3) + a1 * B(1, 3)) + a0 * B(0, 3)) + a2 * B(2, 3);
    }
    return o;
  }
  static Mat naive(const Mat& a, const Mat& b) {
    Mat o;
    for (int r = 0; r < 4; r++)
      for (int c = 0; c < 4; c++)
        o[4 * r + c] = ((a[4 * r] * b[c] + a[4 * r + 1] * b[4 + c]) + a[4 * r + 2] * b[8 + c]) + a[4 * r + 3] * b[12 + c];
    return o;
  }
  static void expect_bits(const Mat& got, const Mat& want) {
    for (int i = 0; i < 16; i++) EXPECT_EQ(fbits(got[i]), fbits(want[i])) << "element " << i;
  }
};

TEST_F(MatrixTest, DefaultConstructorsAreNotTheIdentity) {
  va m = alloc(64);
  EXPECT_EQ(call_this(sub_0001AD10, m), m);
  expect_bits(get(m), {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1});
  va v = floats({9, 9, 9, 9});
  EXPECT_EQ(call_this(sub_0001ACF0, v), v);
  EXPECT_EQ(r().ecx, 0u);
  EXPECT_EQ(ldf(v + 12), 1.0f);
  EXPECT_EQ(ldf(v), 0.0f);
  call_this(sub_0001ACE0, v);
  EXPECT_EQ(ldf(v + 8), 0.0f);
  EXPECT_EQ(ldf(v + 12), 1.0f);  // Vec3 has three components
}

TEST_F(MatrixTest, CopyIsBitExactAndCopyOntoItselfZeroesXyz) {
  Mat src;
  for (int i = 0; i < 16; i++) src[i] = static_cast<float>(i) - 7.5f;
  src[5] = bitsf(0x7FC12345);  // NaN payload
  src[6] = -0.0f;
  va s = put(src), d = alloc(64);
  EXPECT_EQ(call_this(sub_0001AD60, d, s), d);
  for (u32 i = 0; i < 16; i++) EXPECT_EQ(ld<u32>(d + 4 * i), ld<u32>(s + 4 * i));
  call_this(sub_0001AD60, s, s);
  Mat self = get(s);
  for (int rr = 0; rr < 4; rr++) {
    for (int c = 0; c < 3; c++) EXPECT_EQ(fbits(self[4 * rr + c]), 0u);
    EXPECT_EQ(self[4 * rr + 3], src[4 * rr + 3]);
  }
}

TEST_F(MatrixTest, ProductFollowsTheGamesSummationOrderAlsoWhenAliased) {
  std::mt19937 g(7);
  bool order_matters = false;
  for (int n = 0; n < 50; n++) {
    Mat a = random_mat(g), b = random_mat(g);
    Mat want = product(a, b);
    if (want != naive(a, b)) order_matters = true;
    struct Case {
      int alias;  // 0 separate, 1 out = this, 2 out = rhs
    } cases[] = {{0}, {1}, {2}};
    for (const Case& c : cases) {
      va pa = put(a), pb = put(b);
      va out = c.alias == 1 ? pa : c.alias == 2 ? pb : alloc(64);
      EXPECT_EQ(call_this(sub_0001ADC0, pa, out, pb), out);
      expect_bits(get(out), want);
    }
  }
  EXPECT_TRUE(order_matters) << "the samples do not exercise the summation order";
}

TEST_F(MatrixTest, ProductKeepsTheX87ExponentRangeForIntermediates) {
  // a2·b20 and a3·b30 overflow a float but not the x87 stack; their sum is exactly 0.
  Mat a = {0, 0, 1e20f, -1e20f, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1};
  Mat b = {1, 0, 0, 0, 0, 1, 0, 0, 1e20f, 0, 1, 0, 1e20f, 0, 0, 1};
  va out = alloc(64);
  call_this(sub_0001ADC0, put(a), out, put(b));
  Mat got = get(out);
  EXPECT_EQ(got[0], 0.0f);
  EXPECT_TRUE(std::isnan(product(a, b)[0])) << "plain float arithmetic would give a NaN here";
}

TEST_F(MatrixTest, EulerRotationsComposeYThenXThenZ) {
  struct Row {
    float a1, a2, a3;
  } rows[] = {{0, 0, 0}, {0.7f, 0, 0}, {0, 0, -1.2f}, {0.3f, -0.4f, 1.1f}, {2.5f, 1.0f, -0.2f}};
  for (const Row& row : rows) {
    auto rot = [](float c, float s, int axis) {
      Mat m = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
      if (axis == 2) m = {c, s, 0, 0, -s, c, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
      if (axis == 0) m = {1, 0, 0, 0, 0, c, s, 0, 0, -s, c, 0, 0, 0, 0, 1};
      if (axis == 1) m = {c, 0, -s, 0, 0, 1, 0, 0, s, 0, c, 0, 0, 0, 0, 1};
      return m;
    };
    auto cs = [](float a) { return std::make_pair(static_cast<float>(ref::cos(double(a))), static_cast<float>(ref::sin(double(a)))); };
    auto [c1, s1] = cs(row.a1);
    auto [c2, s2] = cs(row.a2);
    auto [c3, s3] = cs(row.a3);
    Mat want = product(rot(c1, s1, 1), product(rot(c2, s2, 0), rot(c3, s3, 2)));
    Mat start;
    for (int i = 0; i < 16; i++) start[i] = 100.0f + static_cast<float>(i);
    va m = put(start);
    call_this(sub_0001AF10, m, row.a1, row.a2, row.a3);
    Mat got = get(m);
    for (int i : {0, 1, 2, 4, 5, 6, 8, 9, 10}) EXPECT_EQ(fbits(got[i]), fbits(want[i])) << i;
    for (int i : {3, 7, 11, 12, 13, 14, 15}) EXPECT_EQ(got[i], start[i]) << "untouched " << i;
    va w = put(start);
    call_this(sub_0001D760, w, row.a1, row.a2, row.a3);
    Mat whole = get(w);
    for (int i : {0, 1, 2, 4, 5, 6, 8, 9, 10}) EXPECT_EQ(fbits(whole[i]), fbits(want[i])) << i;
    for (int i : {3, 7, 11, 12, 13, 14}) EXPECT_EQ(whole[i], 0.0f);
    EXPECT_EQ(whole[15], 1.0f);
  }
}

TEST_F(MatrixTest, EulerSinesAndCosinesMatchTheConsoleInstructionsOverTheGamesAngles) {
  // The console takes sines and cosines with fsin and fcos. Over |x| < 2*pi*1000 the host's results,
  // rounded to floats, are the same bits (every float of that range was compared once; a sample of
  // them with both signs, and the angles next to multiples of pi/2, is checked here).
  std::vector<float> angles;
  for (u32 bits = 0x3A000000u; bits < 0x45C45A00u; bits += 0x1F01u) {
    angles.push_back(bitsf(bits));
    angles.push_back(-bitsf(bits));
  }
  for (int k = 1; k < 4000; k += 7) {
    float near = static_cast<float>(k * 1.5707963267948966);
    angles.push_back(near);
    angles.push_back(std::nextafter(near, 0.0f));
    angles.push_back(std::nextafter(near, 1e9f));
  }
  va m = alloc(64);
  u32 differ = 0;
  for (float a : angles) {
    call_this(sub_0001D760, m, 0.0f, 0.0f, a);
    float c = x87_ref::f(x87_ref::cos(a)), s = x87_ref::f(x87_ref::sin(a));
    if (fbits(ldf(m + 0)) != fbits(c) || fbits(ldf(m + 4)) != fbits(s) || fbits(ldf(m + 16)) != fbits(-s)) {
      if (differ++ < 5) ADD_FAILURE() << "angle " << a;
    }
  }
  EXPECT_EQ(differ, 0u) << "of " << angles.size() << " angles";
}

TEST_F(MatrixTest, ScaleAndTranslate) {
  va s = floats({2.0f, -0.0f, 5.5f});
  va m = put({9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9});
  call_this(sub_0001D9F0, m, s);
  expect_bits(get(m), {2, 0, 0, 0, 0, -0.0f, 0, 0, 0, 0, 5.5f, 0, 0, 0, 0, 1});
  Mat t = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 0.1f, 0.2f, 0.3f, 7};
  va mt = put(t);
  call_this(sub_0001DAE0, mt, floats({1e-3f, 2e7f, -0.3f}));
  Mat want = t;
  want[12] = 0.1f + 1e-3f;
  want[13] = 0.2f + 2e7f;
  want[14] = 0.3f + -0.3f;
  expect_bits(get(mt), want);
}

TEST_F(MatrixTest, VectorTransformsInTheGamesOrder) {
  std::mt19937 g(3);
  Mat m = random_mat(g);
  va pm = put(m);
  for (float w : {0.0f, 1.0f, 0.37f}) {
    float v[4] = {1.25f, -2.5f, 0.75f, w};
    float want[4];
    for (int c = 0; c < 4; c++) want[c] = ((v[2] * m[8 + c] + v[3] * m[12 + c]) + v[1] * m[4 + c]) + v[0] * m[c];
    va pv = floats({v[0], v[1], v[2], v[3]});
    va out = alloc(16);
    EXPECT_EQ(call_cdecl(sub_0001D470, out, pv, pm), out);
    EXPECT_EQ(r().ecx, pv);
    call_cdecl(sub_0001D470, pv, pv, pm);  // in place
    for (u32 c = 0; c < 4; c++) {
      EXPECT_EQ(fbits(ldf(out + 4 * c)), fbits(want[c]));
      EXPECT_EQ(fbits(ldf(pv + 4 * c)), fbits(want[c]));
    }
    float want3[3];
    for (int c = 0; c < 3; c++) want3[c] = (v[1] * m[4 + c] + v[2] * m[8 + c]) + v[0] * m[c];
    va pv3 = floats({v[0], v[1], v[2], 99.0f});
    call_cdecl(sub_0001D580, pv3, pv3, pm);
    for (u32 c = 0; c < 3; c++) EXPECT_EQ(fbits(ldf(pv3 + 4 * c)), fbits(want3[c]));
    EXPECT_EQ(ldf(pv3 + 12), 99.0f);
  }
}

TEST_F(MatrixTest, OrthogonalInverseTransposesScalesAndMovesTheTranslation) {
  // K is image data: the test places it.
  for (float K : {1.0f, 0.5f}) {
    stf(0x2C87D4, K);
    float c = ref::cos(0.6f), s = ref::sin(0.6f);
    Mat m = {c, 0, -s, 0.25f, 0, 2, 0, 0.5f, s, 0, c, 0.75f, 3, -4, 5, 9};
    va pm = put(m);
    call_this(sub_0001D610, pm);
    Mat got = get(pm);
    auto k = [&](int rr) { return K / ((m[4 * rr] * m[4 * rr] + m[4 * rr + 1] * m[4 * rr + 1]) + m[4 * rr + 2] * m[4 * rr + 2]); };
    float k0 = k(0), k1 = k(1), k2 = k(2);
    Mat n = m;
    for (int rr = 0; rr < 3; rr++) {
      n[4 * rr + 0] = m[0 + rr] * k0;
      n[4 * rr + 1] = m[4 + rr] * k1;
      n[4 * rr + 2] = k2 * m[8 + rr];
    }
    for (int cc = 0; cc < 3; cc++) n[12 + cc] = -((n[4 + cc] * m[13] + n[8 + cc] * m[14]) + n[cc] * m[12]);
    expect_bits(got, n);
    EXPECT_EQ(got[3], 0.25f);  // column 3 untouched
    EXPECT_EQ(got[15], 9.0f);
  }
  stf(0x2C87D4, 1.0f);
  va d = put({2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1});
  call_this(sub_0001D610, d);
  expect_bits(get(d), {0.5f, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, 0.5f, 0, -0.0f, -0.0f, -0.0f, 1});
  va z = put({0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 1, 1, 1});
  call_this(sub_0001D610, z);
  // A zero scale gives 1/0 = infinity, and 0 times infinity is NaN in the first element and in the
  // translation that sums over it.
  EXPECT_TRUE(std::isnan(ldf(z)));
  EXPECT_TRUE(std::isnan(ldf(z + 48)));
}

TEST_F(MatrixTest, HeadingPicksTheRowWithTheSmallerY) {
  struct Row {
    Mat m;
    double want;
  } rows[] = {
      {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, 0.0},
      {{ref::cos(0.8f), 0, -ref::sin(0.8f), 0, 0, 1, 0, 0, ref::sin(0.8f), 0, ref::cos(0.8f), 0, 0, 0, 0, 1},
       ref::atan2(double(ref::sin(0.8f)), double(ref::cos(0.8f)))},
      // |m01| < |m21|: row 0, atan2(-m02, m00)
      {{0.6f, 0.1f, -0.8f, 0, 0, 1, 0, 0, 0.3f, 0.5f, 0.2f, 0, 0, 0, 0, 1}, ref::atan2(double(0.8f), double(0.6f))},
      // equal magnitudes: row 2
      {{0.6f, 0.5f, -0.8f, 0, 0, 1, 0, 0, 0.3f, -0.5f, 0.2f, 0, 0, 0, 0, 1}, ref::atan2(double(0.3f), double(0.2f))},
  };
  for (const Row& row : rows) {
    va m = put(row.m);
    EXPECT_EQ(call_this_f(sub_000238A0, m), row.want);
  }
}

TEST_F(MatrixTest, ComponentHeadingWrapsBelowTheBound) {
  stf(0x2C8738, 0.0f);
  stf(0x2CA294, 6.2831855f);
  struct Row {
    float h;
    bool wrapped;
  } rows[] = {{-1.0f, true}, {0.5f, false}, {0.0f, false}};
  for (const Row& row : rows) {
    va comp = alloc(108);
    Mat m = {ref::cos(row.h), 0, -ref::sin(row.h), 0, 0, 1, 0, 0, ref::sin(row.h), 0, ref::cos(row.h), 0, 0, 0, 0, 1};
    for (u32 i = 0; i < 16; i++) stf(comp + 44 + 4 * i, m[i]);
    double base = ref::atan2(double(m[8]), double(m[10]));
    double got = call_this_f(sub_000238D0, comp);
    EXPECT_EQ(got, row.wrapped ? double(float(base + 6.2831855f)) : base);
  }
}

}  // namespace
