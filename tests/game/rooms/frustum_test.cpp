// The box test: the verdict table against a plain eight-corner classification, the clip-code bits,
// the fixed-matrix entries and their return addresses, and the doorway projection.
#include <cmath>

#include "tests/game/rooms/rooms_fixture.h"

namespace rooms_test {
namespace {

// Plain classification: every corner through the full product, codes against abs(w).
int plain_verdict(const M& m, const float* lo, const float* hi, float k) {
  unsigned all = 63, any = 0;
  for (int c = 0; c < 8; c++) {
    double p[3] = {(c & 1) ? hi[0] : lo[0], (c & 2) ? hi[1] : lo[1], (c & 4) ? hi[2] : lo[2]};
    double q[4];
    for (int j = 0; j < 4; j++) q[j] = p[0] * m[j] + p[1] * m[4 + j] + p[2] * m[8 + j] + m[12 + j];
    double a = std::fabs(q[3]);
    unsigned code = (q[0] < -a ? 1 : 0) | (q[0] > a ? 2 : 0) | (q[1] > a ? 4 : 0) | (q[1] < -a ? 8 : 0) |
                    (q[2] < k ? 16 : 0) | (q[2] > a ? 32 : 0);
    all &= code;
    any |= code;
  }
  return all ? 2 : any == 0 ? 1 : 0;
}

struct BoxCase {
  const char* name;
  float lo[3], hi[3];
  float w;  // m[15]
  u32 verdict;
};

TEST_F(RoomsTest, BoxTestVerdicts) {
  const BoxCase cases[] = {
      {"point inside", {0.5f, 0.25f, 0.5f}, {0.5f, 0.25f, 0.5f}, 1.0f, 1},
      {"point outside right", {2, 0, 0.5f}, {2, 0, 0.5f}, 1.0f, 2},
      {"corners on the bounds", {-1, -1, 0}, {1, 1, 1}, 1.0f, 1},
      {"behind the viewer", {-5, -5, -3}, {5, 5, -1}, 1.0f, 2},
      {"across the near bound only", {-0.5f, -0.5f, -1}, {0.5f, 0.5f, 0.5f}, 1.0f, 0},
      {"negative w, inside abs(w)", {-0.5f, -0.5f, 0.25f}, {0.5f, 0.5f, 0.5f}, -1.0f, 1},
      {"negative w, beyond the far bound", {0, 0, 2}, {0.5f, 0.5f, 3}, -1.0f, 2},
      {"outside on opposite sides", {-3, 0, 0.5f}, {3, 0.5f, 0.75f}, 1.0f, 0},
      {"all below", {0, -4, 0.5f}, {0.5f, -2, 0.75f}, 1.0f, 2},
  };
  for (const BoxCase& c : cases) {
    M m = identity();
    m[15] = c.w;
    va mm = matrix(m), b = box(c.lo[0], c.lo[1], c.lo[2], c.hi[0], c.hi[1], c.hi[2]);
    EXPECT_EQ(call_cdecl(sub_0004E710_gen, mm, b), c.verdict) << c.name;
    EXPECT_EQ(plain_verdict(m, c.lo, c.hi, 0.0f), static_cast<int>(c.verdict)) << c.name;
  }
  EXPECT_EQ(call_cdecl(sub_0004E710_gen, matrix(identity()), 0u), 1u) << "no box";
}

TEST_F(RoomsTest, BoxTestAgreesWithPlainCornersThroughAGeneralMatrix) {
  // A perspective-like matrix of exact values and boxes over a grid of positions.
  const M m = {1, 0, 0, 0, 0, 2, 0, 0, 0.5f, 0.25f, 1, 1, 0, 0, -1, 0};
  va mm = matrix(m);
  int counts[3] = {};
  for (int i = -4; i <= 4; i++)
    for (int j = -3; j <= 3; j++)
      for (int k = -1; k <= 4; k++) {
        float lo[3] = {i * 0.75f, j * 0.5f, k * 1.0f}, hi[3] = {lo[0] + 1.0f, lo[1] + 0.5f, lo[2] + 2.0f};
        u32 v = call_cdecl(sub_0004E710_gen, mm, box(lo[0], lo[1], lo[2], hi[0], hi[1], hi[2]));
        ASSERT_EQ(static_cast<int>(v), plain_verdict(m, lo, hi, 0.0f)) << i << " " << j << " " << k;
        counts[v]++;
      }
  EXPECT_GT(counts[0], 0);
  EXPECT_GT(counts[1], 0);
  EXPECT_GT(counts[2], 0);
}

TEST_F(RoomsTest, ClipCodeBits) {
  struct {
    float p[4];
    u32 code;
  } cases[] = {
      {{-2, 0, 0.5f, 1}, 1},  {{2, 0, 0.5f, 1}, 2},   {{0, 2, 0.5f, 1}, 4},    {{0, -2, 0.5f, 1}, 8},
      {{0, 0, -0.5f, 1}, 16}, {{0, 0, 2, 1}, 32},     {{1, -1, 1, -1}, 0},     {{3, 3, 3, -1}, 38},
      {{NAN, NAN, NAN, 1}, 0}, {{0, 0, 0.5f, NAN}, 0},
  };
  stf(0x2C8738, 0.0f);
  for (auto& c : cases) {
    va p = floats({c.p[0], c.p[1], c.p[2], c.p[3]});
    EXPECT_EQ(call_cdecl(sub_0004E650, p), c.code) << c.p[0] << " " << c.p[1] << " " << c.p[2] << " " << c.p[3];
  }
  stf(0x2C8738, 0.25f);  // the near bound comes from the image
  EXPECT_EQ(call_cdecl(sub_0004E650, floats({0, 0, 0.125f, 1})), 16u);
}

TEST_F(RoomsTest, FixedMatrixEntriesCallTheBoxTestFromTheirSites) {
  Fake& boxtest = fake(0x4E710, 0, 2);
  boxtest.result = 2;
  Fake& product = fake(0x48730, 0, 3);
  product.body = [](Fake&, FakeCall& c) {
    // out = left x right for the diagonal matrices this test places.
    for (u32 i = 0; i < 16; i++) stf(c.arg(0) + 4 * i, ldf(c.arg(1) + 4 * i) * ldf(c.arg(2) + 4 * i));
    regs().eax = c.arg(0);
  };
  M a = identity(), b = identity();
  a[0] = 2;
  b[0] = 3;
  put(0x2FA978, b);
  va mb = box(0, 0, 0, 1, 1, 1);
  EXPECT_EQ(call_cdecl(sub_0004E9A0, matrix(a), mb), 2u);
  ASSERT_EQ(boxtest.count(), 1u);
  EXPECT_EQ(boxtest.calls[0].ret, 0x4EA8Fu);
  EXPECT_EQ(boxtest.calls[0].arg(0), 0x35FE38u);
  EXPECT_EQ(boxtest.calls[0].arg(1), mb);
  EXPECT_FLOAT_EQ(ldf(0x35FE38), 6.0f);
  EXPECT_EQ(ld<u32>(0x35FE78) & 1, 1u);
  a[0] = 5;
  call_cdecl(sub_0004E9A0, matrix(a), mb);
  EXPECT_FLOAT_EQ(ldf(0x35FE38), 15.0f) << "the second product replaces the first";

  EXPECT_EQ(call_cdecl(sub_0004EAA0, mb), 2u);
  EXPECT_EQ(boxtest.calls.back().ret, 0x4EAB1u);
  EXPECT_EQ(boxtest.calls.back().arg(0), 0x2FA7C8u);
}

TEST_F(RoomsTest, DoorwayProjectionFromTheCameraAtTheTimeOfTheCall) {
  va camera = alloc(200), screen = alloc(64), view = alloc(0x2E20);
  st<u32>(0x30F948, view);
  st<u32>(view + 204, camera);
  st<u32>(view + 0x2E14, screen);
  stf(screen + 52, 0.75f);
  stf(0x2CBD1C, static_cast<float>(M_PI / 360.0));  // half the angle, in radians
  stf(0x2CA5D0, 1.0f);
  stf(0x2CD31C, -1.0f);
  M v = identity();
  v[12] = 2;  // a translation to see the product
  Fake& viewm = fake(0x2F860, 4, 1);
  viewm.body = [&](Fake&, FakeCall& c) { put(c.arg(0), v); };
  stf(camera + 108, 90.0f);
  stf(camera + 116, 101.0f);
  call_cdecl(sub_000518D0_gen);
  // tan(45 degrees) = 1: horizontal scale 1, vertical 0.75; q = 101 / 100.
  std::vector<float> p = at(0x2FAA78, 16);
  float q = static_cast<float>(-101.0 / (1.0 - 101.0));
  EXPECT_NEAR(p[0], 1.0f, 1e-6);
  EXPECT_NEAR(p[5], 0.75f, 1e-6);
  EXPECT_FLOAT_EQ(p[10], q);
  EXPECT_FLOAT_EQ(p[11], 1.0f);
  EXPECT_FLOAT_EQ(p[14], -q);
  EXPECT_FLOAT_EQ(p[15], 0.0f);
  EXPECT_NEAR(p[12], 2.0f, 1e-6) << "view translation times the horizontal scale";
  EXPECT_FLOAT_EQ(p[1], 0.0f);
  // A wider angle written just before the call is the one used.
  stf(camera + 108, 120.0f);
  call_cdecl(sub_000518D0_gen);
  EXPECT_NEAR(ldf(0x2FAA78), 1.0 / std::tan(M_PI / 3.0), 1e-6);
}

}  // namespace
}  // namespace rooms_test
