// Light queries: the gathering example, ties in both queries, exact reach, the height margin, the
// sphere test's miss, and the search's tolerance on each side.
#include <vector>

#include "guest/testing.h"

using namespace gx;
using namespace gx::testing;

GX_DECL(0003D920);
GX_DECL(0003DA50);
GX_DECL(0003DC90);
GX_DECL(0003D700);

namespace {
class LightQueriesTest : public GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    stf(0x2C8738, 0.0f);
    stf(0x2C87D4, 1.0f);
    stf(0x2C87F8, 0.5f);
    stf(0x2CC10C, 2.0f);
    stf(0x2CC110, 0.25f);
    stf(0x2CC108, 0.125f);
    fake(0x27010, 0, 1).body = [](Fake&, FakeCall& c) {
      double s = 0;
      for (u32 a = 0; a < 12; a += 4) s += static_cast<double>(ldf(c.arg(0) + a)) * ldf(c.arg(0) + a);
      x87::push(s);
    };
    list_ = alloc(576);
    st<u32>(list_, 1);
    lo_ = floats({-100, -100, -100});
    hi_ = floats({100, 100, 100});
    point_ = floats({0, 0, 0});
  }
  va light(u32 type, float x, float y, float z, float intensity = 1, float radius = 5, u32 kind = 0) {
    va n = alloc(148);
    st<u32>(n + 108, type);
    st<u32>(n + 112, 0x22);
    st<u32>(n + 116, kind);
    place_floats(n + 64, {x, y, z});
    stf(n + 132, intensity);
    stf(n + 140, radius);
    u32 c = ld<u32>(list_ + 516);
    st<u32>(list_ + 4 + 4 * c, n);
    st<u32>(list_ + 516, c + 1);
    return n;
  }
  u32 gather(u32 n, u32 filter) {
    slots_ = alloc(8);
    weights_ = alloc(32);
    return call_this(sub_0003DA50, list_, lo_, hi_, point_, n, slots_, weights_, filter, 0u);
  }
  u32 gather2(u32 n, u32 filter, float extra = 0) {
    nodes_ = alloc(32);
    weights_ = alloc(32);
    return call_this(sub_0003DC90, list_, lo_, hi_, extra, point_, n, nodes_, weights_, filter);
  }
  // The register convention: centre ECX, minimum EDX, maximum ESI; the caller pops the radius.
  u32 sphere(va c, va lo, va hi, float radius) {
    u32 esp = r().esp, esi = r().esi;
    push(fbits(radius));
    push(kReturnSentinel);
    r().ecx = c;
    r().edx = lo;
    r().esi = hi;
    sub_0003D920();
    EXPECT_EQ(r().esp, esp - 4);
    u32 res = r().eax;
    r().esp = esp;
    r().esi = esi;
    return res;
  }
  va list_, lo_, hi_, point_, slots_ = 0, weights_ = 0, nodes_ = 0;
};

TEST_F(LightQueriesTest, GatheringExample) {
  light(1, 3, 0, 0);
  light(1, 1, 0, 0);
  light(1, 0, 2, 0);
  light(1, 0, 0, 4);
  ASSERT_EQ(gather(2, 0), 2u);
  EXPECT_EQ(ld<u8>(slots_), 1u);
  EXPECT_EQ(ld<u8>(slots_ + 1), 2u);
  EXPECT_FLOAT_EQ(ldf(weights_), 0.98f);
  EXPECT_FLOAT_EQ(ldf(weights_ + 4), 0.92f);
}

TEST_F(LightQueriesTest, TiesAndTypes) {
  va a = light(0, 9, 9, 9, 1.5f), b = light(0, -9, -9, -9, 1.5f);
  ASSERT_EQ(gather(1, 0), 1u);
  EXPECT_EQ(ld<u8>(slots_), 0u);
  EXPECT_EQ(ldf(weights_), 1.0f);
  ASSERT_EQ(gather2(1, 4), 1u);
  EXPECT_EQ(ld<u32>(nodes_), b);
  EXPECT_EQ(ldf(weights_), 1.5f);
  ASSERT_EQ(gather2(2, 0), 2u);
  EXPECT_EQ(ldf(weights_), 1.25f);
  (void)a;
}

TEST_F(LightQueriesTest, ExactReachAndMiss) {
  va n = light(1, 0, 0, 10, 1, 5);
  stf(0x2CC10C, 4.0f);  // K r^2 = 100, the squared distance exactly
  ASSERT_EQ(gather(1, 0), 1u);
  EXPECT_EQ(ldf(weights_), 0.0f);
  // The sphere misses the box: skipped.
  place_floats(lo_, {-1, -1, -1});
  place_floats(hi_, {1, 1, 1});
  stf(n + 140, 2);
  EXPECT_EQ(gather(1, 0), 0u);
  va lo = floats({0, 0, 0}), hi = floats({1, 1, 1}), c = floats({1, 1, 3});
  EXPECT_EQ(sphere(c, lo, hi, 2.0f), 1u);  // squared distance 4, inclusive
  EXPECT_EQ(sphere(c, lo, hi, 1.99f), 0u);
  EXPECT_EQ(sphere(c, hi, hi, 2.0f), 1u);
}

TEST_F(LightQueriesTest, HeightMarginAndFilters) {
  light(1, 0, 1, 0);
  ASSERT_EQ(gather2(4, 8), 0u);
  light(1, 0, -1, 0, 1, 5, 1);
  EXPECT_EQ(gather2(4, 8), 0u);  // kind 1 needs filter bit 0
  EXPECT_EQ(gather2(4, 9), 1u);
  st<u32>(list_, 0);
  EXPECT_EQ(gather2(4, 9), 0u);
  EXPECT_EQ(gather(4, 1), 0u);
}

TEST_F(LightQueriesTest, SearchTolerance) {
  va n = light(1, 1, 2, 3, 1, 5, 7);
  va exact_plus = floats({1 - 0.125f, 2, 3});   // light at p + T
  va exact_minus = floats({1 + 0.125f, 2, 3});  // light at p - T
  EXPECT_EQ(call_this(sub_0003D700, list_, exact_plus, 5.0f, 7u), n);
  EXPECT_EQ(call_this(sub_0003D700, list_, exact_minus, 5.0f, 7u), 0u);
  EXPECT_EQ(call_this(sub_0003D700, list_, floats({1, 2, 3}), 5.0f, 6u), 0u);
  EXPECT_EQ(call_this(sub_0003D700, list_, floats({1, 2, 3}), 5.2f, 7u), 0u);
}
}  // namespace
