// The path sample array with its growth and statistics, the path table's build over a fake curve,
// the point at a distance and the two nearest-parameter queries.
#include <functional>

#include "tests/game/numerics/numerics_fixture.h"

GX_DECL(00117900);
GX_DECL(001186E0);
GX_DECL(00118380);
GX_DECL(001186C0);
GX_DECL(00118690);
GX_DECL(001183A0);
GX_DECL(00117980);
GX_DECL(00117530);
GX_DECL(00117560);
GX_DECL(001174D0);
GX_DECL(00117990);
GX_DECL(00117590);
GX_DECL(001179C0);
GX_DECL(00117BD0);
GX_DECL(00117F00);
GX_DECL(001172D0);
GX_DECL(00117E90);

using namespace numerics_test;

namespace {
constexpr va kReserved = 0x38BA08, kUsed = 0x38BA0C, kPeak = 0x38BA10, kAllocations = 0x38BA1C,
             kReleases = 0x38BA20;
constexpr va kSlot2 = 0x00500008, kSlot3 = 0x0050000C, kSlot4 = 0x00500010, kSlot8 = 0x00500020,
             kSlot10 = 0x00500028, kSlot13 = 0x00500034, kHook = 0x001AD2D0, kLength = 0x00045960;

struct Stats {
  i32 reserved, used, peak, allocations, releases;
  bool operator==(const Stats&) const = default;
};

class PathTest : public NumericsTest {
 protected:
  void SetUp() override {
    NumericsTest::SetUp();
    heap();
    stf(0x2D9148, 8.0f);
    stf(0x2CA778, -2.0f);
    place_floats(0x3770FC, {1.5f, -2.0f, 0.25f});
    hook = &fake(kHook, 0, 2);
    Fake& len = fake(kLength, 0, 1);
    len.body = [](Fake&, FakeCall& c) {
      double x = ldf(c.arg(0)), y = ldf(c.arg(0) + 4), z = ldf(c.arg(0) + 8);
      x87::push(static_cast<float>(std::sqrt(x * x + y * y + z * z)));
    };
    // The fake curve: slots 1, 2, 3, 4, 8, 10 and 13 at 0x00500000 + 4·slot.
    curve = object(vtable({0x00500000, 0x00500004, kSlot2, kSlot3, kSlot4, 0, 0, 0, kSlot8, 0, kSlot10, 0, 0,
                           kSlot13}),
                   8);
    points = alloc(12 * 64);
    fake(0x00500004, 0, 0);
    fake(kSlot2, 4, 1);
    Fake& reset = fake(kSlot3, 4, 1);
    reset.result = 0x3333;
    reset.body = [this](Fake&, FakeCall&) { count = 0; };
    Fake& append = fake(kSlot4, 4, 1);
    append.result = 0x4444;
    append.body = [this](Fake&, FakeCall& c) { copy(points + 12 * count++, c.arg(0), 12); };
    fake(kSlot8).body = [this](Fake&, FakeCall&) { regs().eax = points; };
    fake(kSlot10).body = [this](Fake&, FakeCall&) { regs().eax = count; };
    Fake& eval = fake(kSlot13, 8, 2);
    eval.body = [this](Fake&, FakeCall& c) {
      float t = bitsf(c.arg(1));
      params.push_back(t);
      std::array<float, 3> p = shape(t);
      place_floats(c.arg(0), {p[0], p[1], p[2]});
      regs().eax = c.arg(0);
    };
    table = alloc(32);
    st<u32>(table + 28, curve);
  }
  void line(float len, u32 n) {
    count = n;
    shape = [len](float t) { return std::array<float, 3>{len * t, 0, 0}; };
  }
  Stats stats() {
    return {ld<i32>(kReserved), ld<i32>(kUsed), ld<i32>(kPeak), ld<i32>(kAllocations), ld<i32>(kReleases)};
  }
  va arr() { return table + 4; }
  va data() { return ld<u32>(arr()); }
  i32 size() { return ld<i32>(arr() + 4); }
  i32 capacity() { return ld<i32>(arr() + 8); }
  float sample(u32 i, u32 word) { return F(data() + 32 * i + 4 * word); }
  void resize(i32 n, i32 grow) { call_this(sub_001183A0, arr(), static_cast<u32>(n), static_cast<u32>(grow)); }
  void build() { call_this(sub_00117590, table); }
  std::array<float, 3> at(float s) {
    va out = alloc(12);
    EXPECT_EQ(call_this(sub_001179C0, table, out, s), out);
    return {F(out), F(out + 4), F(out + 8)};
  }

  Fake* hook = nullptr;
  va curve = 0, points = 0, table = 0;
  u32 count = 0;
  std::vector<float> params;
  std::function<std::array<float, 3>(float)> shape;
};

// ---- sample array ----------------------------------------------------------------------------------

TEST_F(PathTest, FirstAllocationIsExactAndSamplesAreFresh) {
  Fake& n = fake(0x0001A4F0, 0, 2);
  n.body = [this](Fake&, FakeCall& c) {
    regs().eax = alloc(c.arg(0));
    fill(regs().eax, 0xAB, c.arg(0));
  };
  st<i32>(arr() + 12, 5);
  resize(8, -1);
  EXPECT_EQ(n.calls.at(0).arg(0), 256u) << "grow-by is not applied to a first allocation";
  EXPECT_EQ(n.calls.at(0).arg(1), arr() + 16);
  EXPECT_EQ(size(), 8);
  EXPECT_EQ(capacity(), 8);
  EXPECT_EQ(ld<i32>(arr() + 12), 5);
  for (u32 i = 0; i < 8; i++) {
    EXPECT_EQ(sample(i, 0), 1.5f);
    EXPECT_EQ(sample(i, 4), -2.0f);
    EXPECT_EQ(sample(i, 5), 0.25f);
    EXPECT_EQ(ld<u32>(data() + 32 * i + 24), 0u);
    EXPECT_EQ(ld<u32>(data() + 32 * i + 28), 0u);
  }
  EXPECT_EQ(stats(), (Stats{256, 256, 0, 1, 0}));
}

TEST_F(PathTest, GrowthSteps) {
  struct Case {
    i32 size, cap, grow, to, expect_cap;
  } cases[] = {
      {40, 40, 0, 41, 45}, {3, 3, 0, 4, 7}, {10000, 10000, 0, 10001, 11024}, {41, 45, 5, 200, 200}, {16, 16, 3, 17, 19},
  };
  for (const Case& c : cases) {
    resize(0, 0);
    resize(c.cap, c.grow);
    resize(c.size, -1);
    Stats before = stats();
    va old = data();
    freed.clear();
    resize(c.to, -1);
    EXPECT_EQ(capacity(), c.expect_cap) << c.size;
    EXPECT_EQ(size(), c.to) << c.size;
    EXPECT_EQ(freed, std::vector<u32>{old}) << c.size;
    Stats after = stats();
    EXPECT_EQ(after.reserved - before.reserved, 32 * (c.expect_cap - c.cap)) << c.size;
    EXPECT_EQ(after.used - before.used, 32 * (c.to - c.size)) << c.size;
    EXPECT_EQ(after.allocations - before.allocations, 1) << c.size;
    EXPECT_EQ(after.releases - before.releases, 1) << c.size;
  }
}

TEST_F(PathTest, GrowKeepsSamplesAndGrowByArgument) {
  resize(4, 0);
  for (u32 i = 0; i < 4; i++) stf(data() + 32 * i + 24, static_cast<float>(i + 10));
  resize(6, -1);
  for (u32 i = 0; i < 4; i++) EXPECT_EQ(sample(i, 6), static_cast<float>(i + 10));
  EXPECT_EQ(sample(5, 0), 1.5f);
  EXPECT_EQ(capacity(), 8) << "automatic step of 4";
  resize(9, 2);
  EXPECT_EQ(capacity(), 10);
  EXPECT_EQ(ld<i32>(arr() + 12), 2);
  resize(11, -1);
  EXPECT_EQ(ld<i32>(arr() + 12), 2) << "−1 keeps the stored grow-by";
  EXPECT_EQ(capacity(), 12);
}

TEST_F(PathTest, ShrinkKeepsTheBufferAndClearFreesIt) {
  resize(10, 0);
  va block = data();
  Stats before = stats();
  resize(7, -1);
  EXPECT_EQ(data(), block);
  EXPECT_EQ(capacity(), 10);
  EXPECT_EQ(stats().reserved, before.reserved);
  EXPECT_EQ(stats().used, before.used - 96);
  EXPECT_EQ(stats().peak, 96);
  ASSERT_EQ(hook->count(), 1u);
  EXPECT_EQ(hook->calls[0].arg(0), block + 7 * 32);
  EXPECT_EQ(hook->calls[0].arg(1), 3u);
  // To 0: one release, everything zero.
  resize(0, -1);
  EXPECT_EQ(freed, std::vector<u32>{block});
  EXPECT_EQ(data(), 0u);
  EXPECT_EQ(size(), 0);
  EXPECT_EQ(capacity(), 0);
  EXPECT_EQ(hook->calls.at(1).arg(1), 7u);
  EXPECT_EQ(stats(), (Stats{0, 0, 96, 1, 1}));
  // Without a buffer nothing is counted.
  resize(0, -1);
  EXPECT_EQ(stats(), (Stats{0, 0, 96, 1, 1}));
}

TEST_F(PathTest, FailedAllocationLeavesArrayAndStatistics) {
  fail_after = 0;
  resize(8, 3);
  EXPECT_EQ(data(), 0u);
  EXPECT_EQ(size(), 0);
  EXPECT_EQ(capacity(), 0);
  EXPECT_EQ(ld<i32>(arr() + 12), 0);
  EXPECT_EQ(stats(), (Stats{0, 0, 0, 0, 0}));
  fail_after = 1;
  sizes.clear();
  resize(4, 0);
  va block = data();
  Stats before = stats();
  resize(9, 6);
  EXPECT_EQ(data(), block);
  EXPECT_EQ(size(), 4);
  EXPECT_EQ(capacity(), 4);
  EXPECT_EQ(ld<i32>(arr() + 12), 0);
  EXPECT_EQ(stats(), before);
  EXPECT_TRUE(freed.empty());
}

TEST_F(PathTest, AccessorsAndConstructRun) {
  resize(3, 0);
  EXPECT_EQ(call_this(sub_00118380, arr()), 3u);
  EXPECT_EQ(call_this(sub_001186C0, arr(), 2u), data() + 64);
  va src = words({1, 2, 3, 4, 5, 6, 7, 8});
  call_this(sub_00118690, arr(), 1u, src);
  for (u32 k = 0; k < 8; k++) EXPECT_EQ(ld<u32>(data() + 32 + 4 * k), k + 1);
  // A run constructed in place: zero-filled, then each sample set.
  va run = alloc(96);
  fill(run, 0xCD, 96);
  call_cdecl(sub_001186E0, run, 3u);
  for (u32 i = 0; i < 3; i++) {
    EXPECT_EQ(F(run + 32 * i + 8), 0.25f);
    EXPECT_EQ(ld<u32>(run + 32 * i + 28), 0u);
  }
  va one = alloc(32);
  EXPECT_EQ(call_this(sub_00117900, one), one);
  EXPECT_EQ(F(one + 12), 1.5f);
}

// ---- build and lookup by distance -------------------------------------------------------------

TEST_F(PathTest, BuildOverOneControlPoint) {
  line(8.0f, 1);
  build();
  ASSERT_EQ(size(), 8);
  EXPECT_EQ(fake(kSlot2, 4, 1).count(), 1u);
  EXPECT_EQ(fake(kSlot2, 4, 1).calls[0].arg(0), 0x117260u);
  EXPECT_EQ(fake(kSlot10).count(), 2u);
  EXPECT_EQ(params, (std::vector<float>{0, 0.125f, 0.25f, 0.375f, 0.5f, 0.625f, 0.75f, 0.875f, 1.0f}));
  for (u32 i = 0; i < 7; i++) {
    EXPECT_EQ(sample(i, 0), static_cast<float>(i)) << i;
    EXPECT_EQ(sample(i, 3), 1.0f) << "direction toward the next sample";
    EXPECT_EQ(sample(i, 6), static_cast<float>(i)) << "distance";
    EXPECT_EQ(sample(i, 7), 0.125f * static_cast<float>(i)) << "parameter";
  }
  EXPECT_EQ(sample(7, 0), 8.0f);
  EXPECT_EQ(sample(7, 3), 1.0f);
  EXPECT_EQ(sample(7, 6), 8.0f);
  EXPECT_EQ(sample(7, 7), 1.0f);
  EXPECT_EQ(call_this_f(sub_00117980, table), 8.0);
  // The same again: identical samples, the buffer reused.
  va block = data();
  std::vector<u32> first(64);
  for (u32 k = 0; k < 64; k++) first[k] = ld<u32>(block + 4 * k);
  build();
  EXPECT_EQ(data(), block);
  for (u32 k = 0; k < 64; k++) EXPECT_EQ(ld<u32>(block + 4 * k), first[k]) << k;
  // One more point: 16 samples.
  count = 2;
  build();
  EXPECT_EQ(size(), 16);
  EXPECT_EQ(sample(15, 7), 1.0f);
}

TEST_F(PathTest, CurveWithoutPointsBuildsAnEmptyTable) {
  line(8.0f, 2);
  build();
  ASSERT_EQ(size(), 16);
  count = 0;
  params.clear();
  Fake& store = fake(0x00118690, 8, 2);
  build();
  EXPECT_EQ(size(), 0);
  EXPECT_EQ(capacity(), 0);
  EXPECT_EQ(data(), 0u);
  EXPECT_EQ(F(table), 0.0f);
  EXPECT_EQ(store.count(), 0u) << "no sample is stored, at index -1 or elsewhere";
  EXPECT_EQ(params, std::vector<float>{0.0f}) << "the end point is not evaluated";
}

TEST_F(PathTest, CircleSamplesLieOnTheCurveAndLengthSumsTheChords) {
  count = 2;
  shape = [](float t) {
    double a = 2 * M_PI * t;
    return std::array<float, 3>{static_cast<float>(4 * std::cos(a)), 0, static_cast<float>(4 * std::sin(a))};
  };
  build();
  ASSERT_EQ(size(), 16);
  // The chain of evaluated points: parameters k/16 for k = 0..15, then 1.0.
  auto chord = [&](float t0, float t1) {
    std::array<float, 3> a = shape(t0), b = shape(t1);
    float dx = b[0] - a[0], dz = b[2] - a[2];
    return static_cast<float>(std::sqrt(static_cast<double>(dx) * dx + static_cast<double>(dz) * dz));
  };
  float total = 0;
  for (u32 i = 1; i < 16; i++) {
    total += chord(static_cast<float>(i - 1) / 16, static_cast<float>(i) / 16);
    if (i < 15) {
      EXPECT_EQ(sample(i, 6), total) << i;
      EXPECT_EQ(sample(i, 7), static_cast<float>(i) / 16) << i;
    }
    EXPECT_NEAR(std::hypot(sample(i, 0), sample(i, 2)), 4.0, 1e-5) << i;
  }
  total += chord(15.0f / 16, 1.0f);
  EXPECT_EQ(sample(15, 6), total);
  EXPECT_EQ(F(table), total);
  EXPECT_NEAR(total, 128 * std::sin(M_PI / 16), 1e-4) << "sixteen equal chords";
  // Between two samples the curve is evaluated at the interpolated parameter.
  params.clear();
  float s = (sample(3, 6) + sample(4, 6)) / 2;
  std::array<float, 3> p = at(s);
  ASSERT_EQ(params.size(), 1u);
  float frac = (s - sample(3, 6)) / (sample(4, 6) - sample(3, 6));
  EXPECT_EQ(params[0], (sample(4, 7) - sample(3, 7)) * frac + sample(3, 7));
  EXPECT_NEAR(std::hypot(p[0], p[2]), 4.0, 1e-5) << "on the curve, off the chord";
}

TEST_F(PathTest, PointAtDistance) {
  line(8.0f, 1);
  build();
  struct Case {
    float s;
    bool evaluates;
    float param, x;
  } cases[] = {
      {0.0f, false, 0, 0},       // distance 0: sample 0
      {8.0f, false, 0, 8},       // the length: the last sample
      {3.0f, true, 0.375f, 3},   // a sample's distance: its own parameter
      {2.5f, true, 0.3125f, 2.5f},
      {7.5f, true, 0.9375f, 7.5f},
      {-1.0f, false, 0, 0},      // below 0: sample 0
      {9.0f, false, 0, 8},       // beyond the length: the last sample
      {1e30f, false, 0, 8},
      {std::nanf(""), false, 0, 8},
  };
  for (const Case& c : cases) {
    params.clear();
    std::array<float, 3> p = at(c.s);
    EXPECT_EQ(p[0], c.x) << c.s;
    EXPECT_EQ(params.size(), c.evaluates ? 1u : 0u) << c.s;
    if (c.evaluates && !params.empty()) EXPECT_EQ(params[0], c.param) << c.s;
  }
}

TEST_F(PathTest, ControlPointPassThroughs) {
  EXPECT_EQ(call_this(sub_00117530, table, 3u), 0x3333u);
  va p = vec(1, 2, 3);
  EXPECT_EQ(call_this(sub_00117560, table, p), 0x4444u);
  call_this(sub_00117560, table, vec(4, 5, 6));
  EXPECT_EQ(count, 2u);
  va out = alloc(12);
  EXPECT_EQ(call_this(sub_001174D0, table, out, 1u), out);
  EXPECT_EQ(F(out + 4), 5.0f);
  line(8.0f, 1);
  EXPECT_EQ(call_this(sub_00117990, table, out, 0.25f), out);
  EXPECT_EQ(F(out), 2.0f);
}

// ---- nearest parameter --------------------------------------------------------------------------

TEST_F(PathTest, MaskedProjection) {
  count = 1;
  shape = [](float t) { return std::array<float, 3>{0, 8 * t, 0}; };
  build();
  va all = vec(1, 1, 1);
  struct Case {
    float x, y, z;
    va mask;
    float expect;
  } cases[] = {
      {0.5f, 2.5f, 0, all, 0.3125f},
      {0, 3.0f, 0, all, 0.375f},          // at an inner sample: the piece that starts there
      {0, -1.0f, 0, all, -1.0f},          // projects into no piece
      {0, 9.0f, 0, all, -1.0f},
      {3.0f, 6.5f, -2.0f, all, 0.8125f},
      {0, 2.5f, 0, vec(1, 0.5f, 1), -1.0f},  // y switched off: every piece has length 0
  };
  for (const Case& c : cases) {
    double got = call_this_f(sub_00117BD0, table, vec(c.x, c.y, c.z), c.mask);
    EXPECT_EQ(got, static_cast<double>(c.expect)) << c.y;
  }
}

TEST_F(PathTest, SampleSlabs) {
  line(8.0f, 1);
  build();
  struct Case {
    float x, y, expect;
  } cases[] = {
      {2.5f, 3.0f, 0.3125f},
      {3.0f, 0.0f, 0.375f},   // on the first plane of its piece
      {-3.0f, 0.0f, 0.0f},    // no slab: the start is nearer
      {10.0f, 1.0f, 1.0f},    // no slab: the end is nearer
  };
  for (const Case& c : cases) {
    EXPECT_EQ(call_this_f(sub_00117F00, table, vec(c.x, c.y, 0)), static_cast<double>(c.expect)) << c.x;
  }
}

TEST_F(PathTest, ProjectionHelpers) {
  va v = vec(1, 2, 3);
  call_cdecl(sub_00117E90, vec(0.5f, 1, -0.7f), v);
  EXPECT_EQ(F(v), 0.0f);
  EXPECT_EQ(F(v + 4), 2.0f);
  EXPECT_EQ(F(v + 8), 0.0f);
  va out = floats({-7});
  va a = vec(0, 0, 0), b = vec(2, 0, 0);
  EXPECT_EQ(call_cdecl(sub_001172D0, vec(1, 1, 0), a, b, out) & 0xFF, 1u);
  EXPECT_EQ(F(out), 1.0f);
  EXPECT_EQ(call_cdecl(sub_001172D0, vec(0.5f, 0, 3), a, b, out) & 0xFF, 1u);
  EXPECT_EQ(F(out), 9.0f);
  stf(out, -7.0f);
  for (va p : {vec(-1, 0, 0), vec(2, 0, 0), vec(5, 1, 0)}) {
    EXPECT_EQ(call_cdecl(sub_001172D0, p, a, b, out) & 0xFF, 0u);
    EXPECT_EQ(F(out), -7.0f);
  }
  EXPECT_EQ(call_cdecl(sub_001172D0, vec(0, 0, 0), a, a, out) & 0xFF, 0u) << "a piece of length 0";
}
}  // namespace
