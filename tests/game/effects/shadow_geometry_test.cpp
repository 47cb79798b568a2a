// Value routines of the projected-shadow code: negation, products, boxes through matrices,
// intervals along a direction, the footprint classification and the receiver slots.
#include <cmath>
#include <limits>
#include <vector>

#include "game/effects/effects.h"
#include "tests/game/effects/effects_fixture.h"

using namespace effects_test;
using namespace fx;

GX_DECL(00048690);
GX_DECL(00048730);
GX_DECL(000486C0);
GX_DECL(00048C70);
GX_DECL(00048A40);
GX_DECL(00048BA0);
GX_DECL(000494F0);
GX_DECL(00048960);

namespace {
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

class GeometryTest : public EffectsTest {
 protected:
  void SetUp() override {
    EffectsTest::SetUp();
    stf(0x2C8738, 0.0f);
    stf(0x2C87D4, 1.0f);
  }
  std::vector<float> read(va a, u32 n) {
    std::vector<float> v;
    for (u32 i = 0; i < n; i++) v.push_back(ldf(a + 4 * i));
    return v;
  }
  va matrix(std::initializer_list<float> m) { return floats(m); }
};

TEST_F(GeometryTest, NegationIncludesWAndWorksInPlace) {
  va in = floats({1, -2, 0, 1}), out = alloc(16);
  EXPECT_EQ(call_cdecl(sub_00048690, out, in), out);
  EXPECT_EQ(read(out, 4), (std::vector<float>{-1, 2, -0.0f, -1}));
  EXPECT_TRUE(std::signbit(ldf(out + 8)));
  call_cdecl(sub_00048690, in, in);
  EXPECT_EQ(read(in, 4), (std::vector<float>{-1, 2, -0.0f, -1}));
}

TEST_F(GeometryTest, ProductsWithSharedStorage) {
  va a = matrix({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16});
  va b = matrix({2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 1, 1, 1, 1});
  // An independent product: row i of a times b.
  std::vector<float> want(16);
  for (u32 i = 0; i < 4; i++)
    for (u32 j = 0; j < 4; j++) {
      float s = 0;
      for (u32 k = 0; k < 4; k++) s += ldf(a + 16 * i + 4 * k) * ldf(b + 16 * k + 4 * j);
      want[4 * i + j] = s;
    }
  va out = alloc(64);
  EXPECT_EQ(call_cdecl(sub_00048730, out, a, b), out);
  EXPECT_EQ(read(out, 16), want);
  call_cdecl(sub_00048730, a, a, b);
  EXPECT_EQ(read(a, 16), want);
  va id = matrix({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
  call_cdecl(sub_00048730, b, id, b);
  EXPECT_EQ(read(b, 4), (std::vector<float>{2, 0, 0, 0}));
  // Cross products.
  va x = floats({1, 0, 0, 7}), y = floats({0, 1, 0, 9}), c = alloc(16);
  EXPECT_EQ(call_cdecl(sub_000486C0, c, x, y), c);
  EXPECT_EQ(read(c, 4), (std::vector<float>{0, 0, 1, 1}));
  call_cdecl(sub_000486C0, c, x, x);
  EXPECT_EQ(read(c, 4), (std::vector<float>{0, 0, 0, 1}));
  va p = floats({1, 2, 3, 0}), q = floats({4, 5, 6, 0});
  call_cdecl(sub_000486C0, p, p, q);
  EXPECT_EQ(read(p, 4), (std::vector<float>{-3, 6, -3, 1}));
}

TEST_F(GeometryTest, BoxesThroughMatricesAndAlongDirections) {
  Fake& box_of = fake(0x282A0, 0);
  va box = floats({-1, -2, -3, 0, 1, 2, 3, 0});
  box_of.result = box;
  va out = alloc(32);
  EXPECT_EQ(call_cdecl(sub_00048C70, alloc(600), out), 1u);
  EXPECT_EQ(read(out, 8), read(box, 8));
  box_of.result = 0;
  fill(out, 0x11, 32);
  EXPECT_EQ(call_cdecl(sub_00048C70, alloc(600), out), 0u);
  EXPECT_EQ(ld<u32>(out), 0x11111111u) << "no box: out unchanged";
  // Negative x scale, a translation and a w column.
  va m = matrix({-2, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 1, 10, 0, 0, 1});
  va t = alloc(32);
  call_cdecl(sub_00048A40, t, box, m);
  EXPECT_EQ(read(t, 8), (std::vector<float>{8, -2, -3, -2, 12, 2, 3, 4}));
  va point = floats({1, 1, 1, 0, 1, 1, 1, 0});
  va id = matrix({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
  call_cdecl(sub_00048A40, t, point, id);
  EXPECT_EQ(read(t, 8), (std::vector<float>{1, 1, 1, 1, 1, 1, 1, 1}));
  // Along (0, 0, 1) through m: z from -3 to 3; along (0, 0, 0): both ends 0.
  va iv = alloc(8);
  call_cdecl(sub_00048BA0, iv, m, floats({0, 0, 1}), box);
  EXPECT_EQ(read(iv, 2), (std::vector<float>{-3, 3}));
  call_cdecl(sub_00048BA0, iv, m, floats({0, 0, 0}), box);
  EXPECT_EQ(read(iv, 2), (std::vector<float>{0, 0}));
  // A NaN in a corner is taken, and replaced by a later ordinary value.
  va nan_box = floats({1, 0, 0, 0, kNaN, 0, 0, 0});  // corner 7, the last, is the minimum
  call_cdecl(sub_00048A40, t, nan_box, id);
  EXPECT_EQ(ldf(t), 1.0f);
  EXPECT_EQ(ldf(t + 16), 1.0f);
}

TEST_F(GeometryTest, FootprintClassification) {
  struct Case {
    float a, b, c, d;
    u32 want;
  };
  const Case cases[] = {
      {1, 0.5f, 2, 0.6f, 0},       {0.2f, 0.2f, 0.8f, 0.8f, 1}, {-1, 0.2f, 0, 0.8f, 3},
      {0, 0.2f, 0, 0.8f, 1},       {0, 0, 1, 1, 1},             {kNaN, 0.2f, 0.8f, 0.8f, 3},
      {kNaN, 2, 0.8f, 0.8f, 0},    {0.2f, 0.2f, 0.8f, 1.5f, 3}, {0.2f, 0.2f, -0.1f, 0.8f, 0},
  };
  for (const Case& k : cases) EXPECT_EQ(call_cdecl(sub_000494F0, k.a, k.b, k.c, k.d), k.want) << k.a << " " << k.c;
}

TEST_F(GeometryTest, ReceiverSlotsFillUpTo128) {
  va batch = alloc(9472), m = floats({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16});
  EXPECT_EQ(call_this(sub_00048960, batch, m, 0x500u, 0x99u), 1u);
  stf(m, 100.0f);
  EXPECT_EQ(ldf(batch + 4), 1.0f) << "copied by value";
  EXPECT_EQ(ld<u32>(batch), 0x500u);
  EXPECT_EQ(ld<u32>(batch + 68), 0x99u);
  EXPECT_EQ(call_this(sub_00048960, batch, m, 0x500u, 0x99u), 1u);
  EXPECT_EQ(ld<u32>(batch + 72), 0x500u);
  st<i32>(batch + 9444, 127);
  EXPECT_EQ(call_this(sub_00048960, batch, m, 0x600u, 0u), 1u);
  EXPECT_EQ(ld<i32>(batch + 9444), 128);
  EXPECT_EQ(ld<u32>(batch + 72 * 127), 0x600u);
  EXPECT_EQ(call_this(sub_00048960, batch, m, 0x700u, 0u), 0u);
  EXPECT_EQ(ld<i32>(batch + 9444), 128);
}

}  // namespace
