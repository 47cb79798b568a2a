// Material animation signals: the wave tables against their formulas, the waveform shapes at several
// times through the placed case table, the clamps, the noise table build and sampling, the
// triangle function, the frame values and stage visibility.
#include "tests/game/immediate_draw/material_fixture.h"

GX_DECL(000528F0);
GX_DECL(00052900);
GX_DECL(00052910);
GX_DECL(00053150);
GX_DECL(000531A0);
GX_DECL(00053230);
GX_DECL(000536C0);
GX_DECL(000537F0);

namespace {
using namespace material_test;

class MaterialWavesTest : public MaterialTest {};

TEST_F(MaterialWavesTest, TheTablesHoldTheRampsSineSquareAndTriangle) {
  for (u32 i = 0; i < 512; i += 37) {
    EXPECT_EQ(ldf(waves + 4 * i), 1.0f - i / 512.0f) << i;
    EXPECT_EQ(ldf(waves + 2048 + 4 * i), i / 512.0f) << i;
    EXPECT_NEAR(ldf(waves + 4096 + 4 * i), std::sin(i * 2 * kPi / 512), 1e-6) << i;
    EXPECT_EQ(ldf(waves + 6144 + 4 * i), i < 256 ? 1.0f : -1.0f) << i;
  }
  // Triangle: rises in steps of 1/128, then mirrors, then negates.
  for (u32 j = 0; j < 128; j++) {
    EXPECT_EQ(ldf(waves + 8192 + 4 * j), j / 128.0f);
    EXPECT_EQ(ldf(waves + 8192 + 4 * (128 + j)), 1.0f - j / 128.0f);
    EXPECT_EQ(ldf(waves + 8192 + 4 * (256 + j)), -(j / 128.0f));
  }
  EXPECT_EQ(ld<u32>(waves + 8192 + 4 * 256), 0x80000000u) << "-tri(0) is a negative zero";
}

TEST_F(MaterialWavesTest, WaveformValuesForEveryShape) {
  struct Case {
    i32 shape;
    float t;
    double expect;
  };
  // base 0.5, amplitude 2, phase 0, frequency 1: value = 0.5 + 2 v.
  const Case cases[] = {
      {1, 0.25f, 2.5},            // sine[128] = 1
      {1, -0.25f, -1.5},          // index -128 wraps to 384: sine = -1
      {2, 0.25f, 2.5},            // triangle[128] = 1
      {2, 0.125f, 1.5},           // triangle[64] = 0.5
      {2, -0.125f, -0.5},         // index -64 wraps to 448: -triangle[64]
      {3, 0.25f, 2.5},            // square[128] = 1
      {3, 0.75f, -1.5},           // square[384] = -1
      {4, 0.5f, 1.5},             // ascending[256] = 0.5
      {4, 1.25f, 1.0},            // index 640 wraps to 128: 0.25
      {5, 0.5f, 1.5},             // the other ramp reads the ascending table too
      {6, 3.0f, 0.5 + 2 * 3.0 / 256},  // noise at w = 3: values[3]
      {0, 0.25f, 0.0},            // outside 1..6: the zero constant, no base or amplitude
      {7, 0.25f, 0.0},
      {-1, 0.25f, 0.0},
  };
  va w = alloc(28);
  for (const Case& c : cases) {
    wave(w, c.shape, 0.5f, 2.0f, 0.0f, 1.0f, -100.0f, 100.0f);
    EXPECT_EQ(call_this_f(sub_000536C0, w, c.t), c.expect) << "shape " << c.shape << " t " << c.t;
  }
  // The phase is added before the index scale: phase 0.25 at t 0 is sine[128].
  wave(w, 1, 0.0f, 1.0f, 0.25f, 1.0f, -100.0f, 100.0f);
  EXPECT_EQ(call_this_f(sub_000536C0, w, 0.0f), 1.0);
  // Noise: the phase is added to t before the frequency: 2 * (0.5 + 1) = 3.
  wave(w, 6, 0.0f, 1.0f, 0.5f, 2.0f, -100.0f, 100.0f);
  EXPECT_EQ(call_this_f(sub_000536C0, w, 1.0f), 3.0 / 256);
}

TEST_F(MaterialWavesTest, ClampsApplyMaximumThenMinimumAndIgnoreNaNBounds) {
  const float nan = std::nanf("");
  va w = alloc(28);
  struct Case {
    float mn, mx;
    double expect;
  };
  // sine at t 0.25 with base 0.5, amplitude 2 gives 2.5.
  const Case cases[] = {{-10, 2.0f, 2.0}, {3.0f, 10, 3.0}, {nan, nan, 2.5}, {nan, 1.0f, 1.0}, {4.0f, 1.0f, 4.0}};
  for (const Case& c : cases) {
    wave(w, 1, 0.5f, 2.0f, 0.0f, 1.0f, c.mn, c.mx);
    EXPECT_EQ(call_this_f(sub_000536C0, w, 0.25f), c.expect) << c.mn << " " << c.mx;
  }
  // A NaN value stays NaN whatever the bounds.
  wave(w, 1, nan, 2.0f, 0.0f, 1.0f, 0.0f, 1.0f);
  EXPECT_TRUE(std::isnan(call_this_f(sub_000536C0, w, 0.25f)));
  // The constant path is clamped too.
  wave(w, 0, 0, 0, 0, 0, 0.25f, 1.0f);
  EXPECT_EQ(call_this_f(sub_000536C0, w, 0.0f), 0.25);
}

TEST_F(MaterialWavesTest, AnUnknownCaseLabelTakesTheIndirectJumpPath) {
  Fake& elsewhere = fake(0x00BEEF00, 4, 1);
  elsewhere.body = [](Fake&, FakeCall&) { x87::push(7.0); };
  st<u32>(0x537C8 + 4, 0x00BEEF00);
  va w = alloc(28);
  wave(w, 1, 0, 1, 0, 1, -1, 1);
  EXPECT_EQ(call_this_f(sub_000536C0, w, 0.25f), 7.0) << "the code at the table's address answers";
  EXPECT_EQ(elsewhere.count(), 1u);
}

TEST_F(MaterialWavesTest, StageVisibilityFollowsItsWaveformAboveZero) {
  va s = alloc(432);
  EXPECT_EQ(call_this(sub_000537F0, s), 1u);
  EXPECT_EQ(tables_fake->count(), 0u) << "shape 0 is visible without an evaluation";
  wave(s + 100, 3, 0, 1, 0, 1, -10, 10);  // square
  set_clock(0.25f);
  EXPECT_EQ(call_this(sub_000537F0, s), 1u);
  set_clock(0.75f);
  EXPECT_EQ(call_this(sub_000537F0, s), 0u);
  // Shape 7 evaluates to the clamped constant: hidden at 0, shown when the minimum lifts it.
  wave(s + 100, 7, 0, 1, 0, 1, -10, 10);
  EXPECT_EQ(call_this(sub_000537F0, s), 0u);
  wave(s + 100, 7, 0, 1, 0, 1, 0.5f, 10);
  EXPECT_EQ(call_this(sub_000537F0, s), 1u);
}

TEST_F(MaterialWavesTest, TheNoiseTableBuildIsTheGeneratorsDrawsAndIsRepeatable) {
  va t1 = alloc(2052), t2 = alloc(2052);
  EXPECT_EQ(call_this(sub_000531A0, t1), t1);
  call_this(sub_000531A0, t2);
  u32 seed = 0x13248675;
  auto next = [&] {
    seed = seed * 69069u + 41u;
    return seed & 0xFFFF;
  };
  for (u32 i = 0; i < 256; i++) {
    u32 r = next();
    EXPECT_EQ(ldf(t1 + 4 + 4 * i), static_cast<float>(r / 32768.0 - 1.0)) << i;
    EXPECT_EQ(ld<u32>(t1 + 1028 + 4 * i), next() >> 8) << i;
  }
  EXPECT_EQ(ld<u32>(t1), seed);
  EXPECT_EQ(std::memcmp(hp(t1), hp(t2), 2052), 0);
}

TEST_F(MaterialWavesTest, NoiseInterpolatesBetweenLatticeValuesAndTruncatesTowardZero) {
  // Identity indices: the lattice value at (x, y, z, w) is values[(w + z + y + x) & 255].
  auto lattice = [](i32 s) { return ((s % 256 + 256) % 256) / 256.0; };
  struct Case {
    float x, y, z, w;
    double expect;
  };
  const Case cases[] = {
      {0, 0, 0, 3, lattice(3)},
      {1, 2, 3, 4, lattice(10)},
      {0.5f, 0, 0, 3, 0.5 * lattice(3) + 0.5 * lattice(4)},
      {0, 0, 0, 3.25f, 0.75 * lattice(3) + 0.25 * lattice(4)},
      {-0.25f, 0, 0, 5, 1.25 * lattice(5) - 0.25 * lattice(6)},  // cell not floored
      {256, 0, 0, 3, lattice(3)},                                // 256 apart: same values
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(call_this_f(sub_00053230, noise, c.x, c.y, c.z, c.w), c.expect, 1e-7)
        << c.x << " " << c.y << " " << c.z << " " << c.w;
  }
}

TEST_F(MaterialWavesTest, TheTriangleFunctionAndTheFrameValues) {
  struct Case {
    i32 n;
    u32 bits;
  };
  const Case cases[] = {{0, 0}, {128, fbits(1.0f)}, {256, 0x80000000u}, {384, fbits(-1.0f)},
                        {-5, fbits(-5.0f / 128)}, {64, fbits(0.5f)}, {192, fbits(0.5f)}};
  for (const Case& c : cases) {
    r().edx = 0x5EED;
    float v = static_cast<float>(call_std_f(sub_00053150, c.n));
    EXPECT_EQ(fbits(v), c.bits) << c.n;
    EXPECT_EQ(r().edx, 0x5EEDu);
  }
  EXPECT_EQ(call_cdecl(sub_000528F0, 0x11223344u), 0x11223344u);
  EXPECT_EQ(ld<u32>(0x36243C), 0x11223344u);
  EXPECT_EQ(call_cdecl(sub_00052900, fbits(2.5f)), fbits(2.5f));
  EXPECT_EQ(call_cdecl_f(sub_00052910), 2.5);
}

}  // namespace
