// Projection batch geometry (the worked caster case, the collapsed picture, the focus plane), the
// effect material's pass counts and the EffectRenderer's construction.
#include <cmath>
#include <cstring>
#include <string>
#include <map>
#include <vector>

#include "game/effects/effects.h"
#include "tests/game/effects/effects_fixture.h"

using namespace effects_test;
using namespace fx;

GX_DECL(00048DC0);
GX_DECL(00048CC0);
GX_DECL(0004B260);
GX_DECL(0004B280);
GX_DECL(0004B290);
GX_DECL(0004B9B0);
GX_DECL(0004B190);
GX_DECL(0004B040);
GX_DECL(0004AE20);
GX_DECL(00049800);
GX_DECL(00049590);
GX_DECL(000495F0);
GX_DECL(00047040);
GX_DECL(00046C70);
GX_DECL(00049A70);
GX_DECL(00049F70);
GX_DECL(0004A3C0);
GX_DECL(000489D0);

namespace {

class ProjectionTest : public EffectsTest {
 protected:
  void SetUp() override {
    EffectsTest::SetUp();
    stf(0x2C87F8, 0.5f);
    stf(0x2C87D4, 1.0f);
    stf(0x2CA770, 1e-12f);
    stf(0x2C8738, 0.0f);
    // The axis rescale as its owner defines it: each of the first three rows to its unit direction
    // times the given factor.
    fake(0x379A0, 12).body = [](Fake&, FakeCall& c) {
      for (u32 row = 0; row < 3; row++) {
        va p = c.ecx + 16 * row;
        double l = std::sqrt(double(ldf(p)) * ldf(p) + double(ldf(p + 4)) * ldf(p + 4) + double(ldf(p + 8)) * ldf(p + 8));
        float k = bitsf(c.arg(row));
        for (u32 i = 0; i < 3; i++) stf(p + 4 * i, l ? static_cast<float>(ldf(p + 4 * i) / l * k) : 0.0f);
      }
    };
    box = floats({1, 2, 3, 1, 5, 10, 7, 1});
    place = floats({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 100, 200, 300, 1});
  }
  void expect_row(va m, u32 row, std::initializer_list<double> want) {
    u32 i = 0;
    for (double w : want) {
      double got = ldf(m + 16 * row + 4 * i);
      // Five significant digits: within half a unit of the fifth digit (zero: within 1e-6).
      double tol = w == 0 ? 1e-6 : 0.5 * std::pow(10.0, std::floor(std::log10(std::fabs(w))) - 4) * 1.0001;
      EXPECT_NEAR(got, w, tol) << "row " << row << " column " << i;
      i++;
    }
  }
  std::vector<float> read4(va a) { return {ldf(a), ldf(a + 4), ldf(a + 8), ldf(a + 12)}; }
  va box = 0, place = 0;
};

TEST_F(ProjectionTest, WorkedCasterCase) {
  va view_out = alloc(64), ramp = alloc(64);
  call_cdecl(sub_00048DC0, view_out, ramp, box, place, floats({0.3f, -0.8f, 0.4f}), 7u, 9u);
  expect_row(view_out, 0, {-0.095564, 0.015195, 0.31800, 0});
  expect_row(view_out, 1, {-0.035836, -0.040519, -0.84800, 0});
  expect_row(view_out, 2, {0, -0.092434, 0.42400, 0});
  expect_row(view_out, 3, {17.725, 35.474, 12.614, 1});
  expect_row(ramp, 3, {169.27, 0.95762, 342.68, 1});
  // The ramp's second column is F x (-1/300).
  const double fw[3] = {0.31800, -0.84800, 0.42400};
  for (u32 i = 0; i < 3; i++) EXPECT_NEAR(ldf(ramp + 16 * i + 4), fw[i] * (-1.0 / 300.0), 1e-7) << i;
}

TEST_F(ProjectionTest, StraightDownCollapsesThePictureToItsCentre) {
  va view_out = alloc(64), ramp = alloc(64);
  call_cdecl(sub_00048DC0, view_out, ramp, box, place, floats({0, 0, 1}), 0u, 0u);
  for (u32 row = 0; row < 3; row++) {
    EXPECT_NEAR(ldf(view_out + 16 * row), 0.0, 1e-6);
    EXPECT_NEAR(ldf(view_out + 16 * row + 4), 0.0, 1e-6);
  }
  EXPECT_NEAR(ldf(view_out + 48), 0.5, 1e-6);
  EXPECT_NEAR(ldf(view_out + 52), 0.5, 1e-6);
  // Along (0, -1, 0): S = (-1, 0, 0), Up = (0, 0, -1); the picture scale divides by L = 9.798.
  call_cdecl(sub_00048DC0, view_out, ramp, box, place, floats({0, -1, 0}), 0u, 0u);
  const double s = 1.0 / std::sqrt(16.0 + 64.0 + 16.0);
  expect_row(view_out, 0, {-s, 0, 0, 0});
  expect_row(view_out, 2, {0, -s, 0, 0});
}

TEST_F(ProjectionTest, FocusPlane) {
  stf(0x2FA89C, 0.25f);
  stf(0x2FA8A0, 2.0f);
  va out = alloc(16);
  EXPECT_EQ(call_cdecl(sub_00048CC0, out, box, place, floats({0.3f, -0.8f, 0.4f})), out);
  expect_row(out, 0, {0.17897, -0.95448, 0.23862, 107.32});
}

TEST_F(ProjectionTest, MaterialPassCounts) {
  Fake& base_init = fake(0x40790, 16);
  u32 flags = 0;
  base_init.body = [&](Fake&, FakeCall& c) { st<u32>(c.ecx + mFlags, flags); };
  fake(0x40140, 0);
  Fake& base_dtor = fake(0x401C0, 0);
  fake(0x40420, 0);
  stf(0x2CA1D8, 255.0f);
  struct Case {
    u32 flags;
    u8 two_pass;
    float t;
    u32 passes, lit;
    int opacity;  // -1: not written
  };
  const Case cases[] = {{0x10, 0, 0, 2, 2, -1}, {0x10, 1, 0, 2, 3, -1}, {4, 0, 0, 1, 2, -1},
                        {8, 0, 0.0f, 1, 1, 255}, {8, 0, 1.0f, 1, 1, 0},  {8, 0, 0.5f, 1, 1, 127}};
  for (const Case& k : cases) {
    va m = alloc(140);
    EXPECT_EQ(call_this(sub_0004B260, m), m);
    EXPECT_EQ(ld<u32>(m), 0x2CD0F0u);
    st<u8>(m + 125, 0xAA);
    flags = k.flags;
    st<u8>(0x311888, k.two_pass);
    va def = alloc(128);
    stf(def + 64, k.t);
    call_this(sub_0004B290, m, 1u, 2u, 3u, def);
    EXPECT_EQ(base_init.calls.back().args, (std::vector<u32>{1, 2, 3, def}));
    EXPECT_EQ(ld<u32>(m + mPasses), k.passes) << k.flags;
    EXPECT_EQ(ld<u32>(m + mPassesLit), k.lit) << k.flags;
    EXPECT_EQ(ld<u8>(m + 125), k.opacity < 0 ? 0xAA : k.opacity) << k.t;
  }
  va m = alloc(140);
  EXPECT_EQ(call_this(sub_0004B9B0, m), 1u);
  EXPECT_EQ(ld<u32>(m + mPasses), 1u);
  EXPECT_EQ(ld<u32>(m + mPassesLit), 1u);
  call_this(sub_0004B280, m);
  EXPECT_EQ(base_dtor.count(), 1u);
  EXPECT_EQ(ld<u32>(m), 0x2CD0F0u);
}

TEST_F(ProjectionTest, TheRendererIsBuiltWithThirtyTwoBatches) {
  Fake& textures = fake(0x4F0E0, 0);
  va e = 0x313A80;
  st<u32>(e + 0x4A1C4, 9);
  EXPECT_EQ(call_this(sub_0004B190, e), e);
  EXPECT_EQ(ld<u32>(e + 0x4A1C4), 0u);
  ASSERT_EQ(textures.count(), 3u);
  EXPECT_EQ(textures.calls[0].ecx, e + 0x4A1C8);
  EXPECT_EQ(textures.calls[2].ecx, e + 0x4A258);
  for (u32 i = 0; i < 4; i++) EXPECT_EQ(ldf(e + 16 * i + 12), 1.0f);
  for (u32 b = 0; b < 32; b++) {
    va batch = e + 320 + 9472 * b;
    for (u32 off : {9216u, 9280u, 9344u}) {
      for (u32 row = 0; row < 4; row++) {
        ASSERT_EQ(ldf(batch + off + 16 * row), 0.0f);
        ASSERT_EQ(ldf(batch + off + 16 * row + 12), 1.0f);
      }
    }
    ASSERT_EQ(ldf(batch + 9408 + 12), 1.0f);
    ASSERT_EQ(ldf(batch + 9424 + 12), 1.0f);
    ASSERT_EQ(ldf(batch + 4 + 72 * 127 + 60), 1.0f) << "the last slot's matrix rows";
  }
}

class CasterTest : public ProjectionTest {
 protected:
  void SetUp() override {
    ProjectionTest::SetUp();
    st<u32>(view + 204, 0xCA0);
    stf(0x2CD0DC, 0.1f);
    st<i32>(0x2FA948, 32);
    boxes = &fake(0x282A0, 0);
    boxes->body = [this](Fake&, FakeCall& c) { regs().eax = box_of.count(c.ecx) ? box_of[c.ecx] : 0; };
  }
  // A caster with a box from (-1, 0, -1) to (1, 2, 1), placed by the identity.
  va caster(float dx, float dy, float dz, u32 flags = 0x200000) {
    va m = alloc(600), node = alloc(96);
    place_floats(node + 16, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
    st<u32>(m + 216, node);
    st<u32>(m + 184, flags);
    place_floats(m + 432, {dx, dy, dz});
    box_of[m] = floats({-1, 0, -1, 1, 1, 2, 1, 1});
    return m;
  }
  va list(std::initializer_list<va> objs) {
    va head = 0;
    std::vector<va> v(objs);
    for (size_t i = v.size(); i-- > 0;) {
      va n = alloc(48);
      st<u32>(n + 32, v[i]);
      st<u32>(n + 12, head);
      head = n;
    }
    return head;
  }
  va batch(u32 n) { return 0x313A80 + 320 + 9472 * n; }
  u32 count() { return ld<u32>(0x313A80 + 0x4A1C4); }
  Fake* boxes = nullptr;
  std::map<va, va> box_of;
};

TEST_F(CasterTest, CastersOpenBatchesInListOrder) {
  va a = caster(0.3f, -0.8f, 0.4f), off = caster(0.3f, -0.8f, 0.4f, 0);
  va both = caster(0.3f, -0.8f, 0.4f, 0x210000), flat = caster(0.5f, 0.05f, 0.1f);
  va edge = caster(0.5f, 0.1f, 0.1f), boxless = caster(0.3f, -0.8f, 0.4f);
  box_of.erase(boxless);
  call_cdecl(sub_0004AE20, list({a, 0, off, both, boxless, flat, edge}));
  ASSERT_EQ(count(), 3u);
  va b0 = batch(0), b1 = batch(1), b2 = batch(2);
  EXPECT_EQ(ld<u32>(0x313A80 + 0x4A140), b0);
  EXPECT_EQ(ld<u32>(b0 + 9440), a);
  EXPECT_EQ(ld<u32>(b1 + 9440), flat);
  EXPECT_EQ(ld<u32>(b2 + 9440), edge);
  EXPECT_NEAR(ldf(b0 + 9456), -2.3, 1e-6);
  EXPECT_NEAR(ldf(b0 + 9460), 0.7, 1e-6);
  EXPECT_EQ(std::memcmp(hp(b0 + 9280), hp(b0 + 9216), 64), 0);
  EXPECT_EQ(ld<i32>(b0 + 9448), 32);
  EXPECT_EQ(ld<i32>(b0 + 9452), 32);
  EXPECT_EQ(ld<i32>(b0 + 9444), 0);
  EXPECT_EQ(ld<u32>(b1 + 9408), 0x3F19999Au);
  EXPECT_EQ(ld<u32>(b1 + 9412), 0xBF19999Au);
  EXPECT_EQ(ldf(b1 + 9420), 0.0f);
  EXPECT_EQ(ldf(b2 + 9412), 0.1f) << "a y equal to the bound is kept";
  EXPECT_EQ(ldf(flat + 436), 0.05f) << "the object's own direction is not changed";
}

TEST_F(CasterTest, NoCameraNoLimitAndThirtyTwoAtMost) {
  place_floats(0x2FA938, {9, 9, 9, 9});
  st<u32>(view + 204, 0);
  call_cdecl(sub_0004AE20, list({caster(0.3f, -0.8f, 0.4f)}));
  EXPECT_EQ(count(), 0u);
  EXPECT_EQ(ldf(0x2FA938), 9.0f);
  st<u32>(view + 204, 0xCA0);
  st<i32>(0x2FA948, 31);
  call_cdecl(sub_0004AE20, list({caster(0.3f, -0.8f, 0.4f)}));
  EXPECT_EQ(count(), 0u);
  st<i32>(0x2FA948, 32);
  std::vector<va> many;
  for (u32 i = 0; i < 33; i++) many.push_back(caster(0.3f, -0.8f, 0.4f));
  va head = 0;
  for (size_t i = many.size(); i-- > 0;) {
    va n = alloc(48);
    st<u32>(n + 32, many[i]);
    st<u32>(n + 12, head);
    head = n;
  }
  call_cdecl(sub_0004AE20, head);
  EXPECT_EQ(count(), 32u);
  EXPECT_EQ(ld<u32>(batch(31) + 9440), many[31]);
}

class ReceiverTest : public ProjectionTest {
 protected:
  static constexpr va kE = 0x313A80;
  void SetUp() override {
    ProjectionTest::SetUp();
    caster = alloc(600);
    stf(caster + 292, 250.0f);
    for (u32 i = 0; i < 2; i++) {
      va b = kE + 320 + 9472 * i;
      st<u32>(kE + 0x4A140 + 4 * i, b);
      st<u32>(b + 9440, caster);
      place_floats(b + 9408, {0, -1, 0, 0});
      stf(b + 9456, -12.0f);
      stf(b + 9460, -10.0f);
      place_floats(b + 9280, {0.1f, 0, 0, 0, 0, 0, 0, 0, 0, 0.1f, 0, 0, 0.5f, 0.5f, 0, 1});
      st<i32>(b + 9444, 0);
    }
    owner = alloc(600);
    st<u32>(owner + 184, 1u << 12);
    node = alloc(128);
    st<u32>(node + 100, owner);
    st<u32>(node + 92, 0x5151);
    ident = floats({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
    box_fake = &fake(0x426B0, 8);
    box_fake->body = [this](Fake&, FakeCall& c) {
      if (!has_box) {
        regs().eax = 0;
        return;
      }
      place_floats(c.arg(0), {-1, lo_y, -1});
      place_floats(c.arg(1), {1, hi_y, 1});
      regs().eax = 1;
    };
    st<i32>(kE + 0x4A1C0, 1);
  }
  u32 run(u32 parent) {
    st<u32>(kE + 0x40, parent);
    st<u32>(kE + 0x44, 0xDEAD);
    call_this(sub_00049800, kE, ident, ident, node, 0x5151u);
    return ld<u32>(kE + 0x44);
  }
  i32 receivers(u32 i) { return ld<i32>(kE + 320 + 9472 * i + 9444); }
  va caster = 0, owner = 0, node = 0, ident = 0;
  bool has_box = true;
  float lo_y = -1, hi_y = 1;
  Fake* box_fake = nullptr;
};

TEST_F(ReceiverTest, CodesPerBatch) {
  EXPECT_EQ(run(0xF), 0x5u);
  EXPECT_EQ(receivers(0), 1);
  EXPECT_EQ(receivers(1), 1);
  va rec = kE + 320;
  EXPECT_EQ(ld<u32>(rec), node);
  EXPECT_EQ(ld<u32>(rec + 68), 0x5151u);
  stf(kE + 320 + 9472 + 9280 + 48, 1.0f);  // the second picture half a unit across
  EXPECT_EQ(run(0xF), 0xDu);
  stf(kE + 320 + 9472 + 9280 + 48, 2.5f);  // two units across
  EXPECT_EQ(run(0xF), 0x1u);
  EXPECT_EQ(receivers(1), 2);
  EXPECT_EQ(run(0x5), 0x5u);
  EXPECT_EQ(run(0xC), 0x0u) << "batch 0 skipped, batch 1 now outside";
  stf(kE + 320 + 9472 + 9280 + 48, 0.5f);
  EXPECT_EQ(run(0xC), 0x4u);
}

TEST_F(ReceiverTest, LevelsReachAndSides) {
  struct Case {
    const char* what;
    float lo, hi;
    i32 keep_inside;
    u32 want;
  };
  const Case cases[] = {
      {"on the light's side", 20, 22, 0, 0},   {"starts inside, ends before", 11, 30, 0, 0},
      {"the same, kept", 11, 30, 1, 0x5},      {"across the caster", 5, 30, 0, 0x5},
      {"across, kept", 5, 30, 1, 0x5},         {"beyond the reach", -300, -298, 0, 0},
      {"within the reach", -200, -198, 0, 0x5},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    lo_y = k.lo;
    hi_y = k.hi;
    st<i32>(0x2FA8A4, k.keep_inside);
    EXPECT_EQ(run(0xF), k.want);
  }
  lo_y = -1;
  hi_y = 1;
  st<u32>(owner + 184, 0);
  EXPECT_EQ(run(0xF), 0u) << "receiver level 0";
  st<u32>(owner + 184, 1u << 12);
  has_box = false;
  EXPECT_EQ(run(0x5), 0u) << "no box";
  has_box = true;
  st<u32>(kE + 0x40, 0);
  st<u32>(kE + 0x44, 0x77);
  call_this(sub_00049800, kE, ident, ident, node, 0u);
  EXPECT_EQ(ld<u32>(kE + 0x44), 0x77u) << "parent 0: untouched";
  st<u32>(node + 100, caster);
  st<u32>(caster + 184, 3u << 12);
  EXPECT_EQ(run(0x5), 0u) << "never onto its own caster";
  Fake& print = fake(0x13F8E5, 0, 1);
  st<u32>(0x35DD28, node);
  run(0x5);
  ASSERT_EQ(print.count(), 1u);
  EXPECT_EQ(print.calls[0].arg(0), 0x2C87B0u);
}

TEST_F(ProjectionTest, RenderTexturesComeAndGoWithTheScreen) {
  va e = 0x313A80;
  Fake& create = fake(0x4F530, 20);
  create.result = 1;
  st<u8>(e + 0x4A2A4, 1);
  EXPECT_EQ(call_this(sub_00049590, e), 1u);
  ASSERT_EQ(create.count(), 3u);
  EXPECT_EQ(create.calls[0].ecx, e + 0x4A1C8);
  EXPECT_EQ(create.calls[0].args, (std::vector<u32>{256, 256, 0, 9, 0}));
  EXPECT_EQ(create.calls[1].args, (std::vector<u32>{32, 32, 0, 9, 0}));
  EXPECT_EQ(create.calls[2].ecx, e + 0x4A258);
  EXPECT_EQ(create.calls[2].args, (std::vector<u32>{16, 32, 0, 9, 0}));
  EXPECT_EQ(ld<u8>(e + 0x4A2A4), 0u);
  create.result = 0;
  st<u8>(e + 0x4A2A4, 1);
  EXPECT_EQ(call_this(sub_00049590, e), 1u) << "a failure is reported, not returned";
  EXPECT_EQ(ld<u8>(e + 0x4A2A4), 0u);
  std::vector<va> order;
  Fake& release = fake(0x00D60000, 0);
  release.body = [&](Fake&, FakeCall& c) { order.push_back(c.ecx); };
  va vt = words({0x00D60000});
  for (u32 off : {0x4A1C8u, 0x4A210u, 0x4A258u}) st<u32>(e + off, vt);
  call_this(sub_000495F0, e);
  EXPECT_EQ(order, (std::vector<va>{e + 0x4A1C8, e + 0x4A210, e + 0x4A258}));
}

TEST_F(ProjectionTest, ViewAxisAndColourObjects) {
  va m = floats({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
  call_cdecl(sub_00047040, m);
  EXPECT_EQ(read4(0x2FA880), (std::vector<float>{0, 0, 1, 0}));
  EXPECT_EQ(ldf(0x313934), 1.0f);
  place_floats(m, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16});
  call_cdecl(sub_00047040, m);
  EXPECT_EQ(read4(0x2FA880), (std::vector<float>{3, 7, 11, 12}));
  EXPECT_EQ(ldf(0x31392C), 3.0f);
  Fake& empty = fake(0x1AD2D0, 0);
  Fake& holders = fake(0x40440, 0);
  holders.result = 0x66;
  std::vector<va> gone;
  Fake& destroy = fake(0x00D70000, 4);
  destroy.body = [&](Fake&, FakeCall& c) {
    EXPECT_EQ(c.arg(0), 1u);
    gone.push_back(c.ecx);
  };
  va vt = words({0x00D70000});
  va a = object(vt, 8), b = object(vt, 8);
  place_u32s(0x312AE4, {a, 0, b, 0});
  EXPECT_EQ(call_cdecl(sub_00046C70), 0x66u);
  EXPECT_EQ(gone, (std::vector<va>{b, a}));
  EXPECT_EQ(ld<u32>(0x312AE4), a) << "the words are kept";
  place_u32s(0x312AE4, {0, 0, 0, 0});
  call_cdecl(sub_00046C70);
  EXPECT_EQ(empty.count(), 2u);
  EXPECT_EQ(holders.count(), 2u);
}

class RampTest : public ProjectionTest {
 protected:
  static constexpr va kE = 0x313A80;
  void SetUp() override {
    ProjectionTest::SetUp();
    // The immediate-mode entry points and the view's state calls, recorded in one log.
    auto rec = [this](va addr, u32 pops, const char* name) {
      fake(addr, pops).body = [this, name](Fake&, FakeCall& c) {
        std::string line = name;
        for (u32 a : c.args) line += " " + std::to_string(a);
        log.push_back(line);
      };
    };
    rec(0x269B20, 4, "begin");
    rec(0x269B60, 0, "end");
    rec(0x267720, 8, "target");
    rec(0x267090, 4, "format");
    rec(0x2F240, 0, "push");
    rec(0x33E80, 0, "pop");
    rec(0x30720, 8, "depth");
    rec(0x2F3F0, 4, "world");
    rec(0x2F420, 4, "view");
    rec(0x2F520, 8, "projection");
    rec(0x2DA40, 0, "screen");
    rec(0x2797D5, 28, "ortho");
    rec(0x2D0B0, 8, "bind");
    fake(0x269AC0, 20).body = [this](Fake&, FakeCall& c) {
      std::vector<float> v;
      for (u32 i = 1; i < 5; i++) v.push_back(bitsf(c.arg(i)));
      (c.arg(0) == 3 ? colours : positions).push_back(v);
      log.push_back(c.arg(0) == 3 ? "colour" : "position");
    };
    fake(0x269A80, 12).body = [this](Fake&, FakeCall& c) {
      uvs.push_back({bitsf(c.arg(1)), bitsf(c.arg(2))});
      log.push_back("uv");
    };
    st<u32>(kE + 0x4A288, 0x7788);
    st<u32>(kE + 0x4A240, 0x5566);
    stf(0x2FA94C, 0.25f);
  }
  size_t count(const std::string& what) {
    size_t n = 0;
    for (auto& l : log) n += l.rfind(what, 0) == 0;
    return n;
  }
  std::vector<std::string> log;
  std::vector<std::vector<float>> colours, positions, uvs;
};

TEST_F(RampTest, TheRampIsDrawnOnce) {
  st<u32>(0x2FA890, 1);
  call_this(sub_00049A70, kE);
  EXPECT_EQ(ld<u8>(kE + 0x4A2A4), 1u);
  EXPECT_EQ(log.front(), "push");
  EXPECT_EQ(count("target 30600"), 1u);  // 0x7788
  EXPECT_EQ(count("begin 6"), 1u);
  EXPECT_EQ(count("begin 4"), 1u);
  EXPECT_EQ(count("format 66"), 1u);
  ASSERT_EQ(positions.size(), 8u);
  EXPECT_EQ(colours[0], (std::vector<float>{0, 0, 0, 0})) << "mode nonzero: far colour black";
  EXPECT_EQ(positions[2], (std::vector<float>{0, 0.75f, 0, 1}));
  EXPECT_EQ(positions[6], (std::vector<float>{0, 0.03125f, 0, 1}));
  EXPECT_EQ(positions[7], (std::vector<float>{1, 0.03125f, 0, 1}));
  EXPECT_EQ(log.back(), "pop");
  log.clear();
  d3d.clear();
  call_this(sub_00049A70, kE);
  EXPECT_TRUE(log.empty());
  EXPECT_TRUE(d3d.names().empty()) << "no device call at all";
  st<u8>(kE + 0x4A2A4, 0);
  st<u32>(0x2FA890, 0);
  colours.clear();
  call_this(sub_00049A70, kE);
  EXPECT_EQ(colours[0], (std::vector<float>{1, 1, 1, 0}));
}

TEST_F(RampTest, FilterStepDrawsTwiceTheSecondFromItsOwnTarget) {
  st<u32>(0x2FA890, 1);
  call_this(sub_00049F70, kE);
  EXPECT_EQ(log.front(), "target 21862 0");  // 0x5566
  EXPECT_EQ(count("begin 6"), 2u);
  EXPECT_EQ(count("bind 0 " + std::to_string(kE + 0x4A1C8)), 1u);
  EXPECT_EQ(count("bind 0 " + std::to_string(kE + 0x4A210)), 1u);
  ASSERT_EQ(positions.size(), 8u);
  EXPECT_EQ(positions[0], (std::vector<float>{-0.5f, 31.5f, 0, 1}));
  EXPECT_EQ(uvs[3], (std::vector<float>{1, 0}));
  EXPECT_EQ(tss0(0, 3), 2u);
  EXPECT_EQ(tss0(0, 4), 2u);
  EXPECT_EQ(tss0(0, 12), 2u);
  EXPECT_EQ(rs0(60), 1u);
}

class ProjectionPassTest : public RampTest {
 protected:
  void SetUp() override {
    RampTest::SetUp();
    auto rec = [this](va addr, u32 pops, const char* name) {
      fake(addr, pops).body = [this, name](Fake&, FakeCall& c) {
        std::string line = name;
        line += " " + std::to_string(c.ecx);
        for (u32 a : c.args) line += " " + std::to_string(a);
        log.push_back(line);
      };
    };
    rec(0x2C950, 4, "caster");
    rec(0x43C00, 4, "receiver");
    rec(0x269050, 24, "clear");
    fake(0x2A5A0, 0);
    fake(0x2A630, 0);
    st<u32>(kE + 0x4A1F8, 0x1111);
    st<u32>(kE + 0x4A240, 0x2222);
    st<u32>(kE + 0x4A288, 0x3333);
    caster = alloc(600);
    node = alloc(128);
    st<u32>(node + 88, 0x1001);
    va b = kE + 320;
    st<u32>(b + 9440, caster);
    st<i32>(b + 9444, 1);
    st<u32>(b, node);
    st<u32>(kE + 0x4A1C4, 1);
  }
  va caster = 0, node = 0;
};

TEST_F(ProjectionPassTest, TheSkipWordOnlyDropsTheBatches) {
  st<u32>(0x313A6C, 1);
  st<u32>(0x2FA894, 1);
  d3d.clear();
  call_this(sub_0004A3C0, kE);
  EXPECT_EQ(ld<u32>(kE + 0x4A1C4), 0u);
  EXPECT_TRUE(log.empty());
  EXPECT_TRUE(d3d.names().empty());
  EXPECT_EQ(ld<u32>(0x2FA894), 1u);
  // Missing surfaces: the same.
  st<u32>(0x313A6C, 0);
  st<u32>(kE + 0x4A1F8, 0);
  st<u32>(kE + 0x4A1C4, 1);
  call_this(sub_0004A3C0, kE);
  EXPECT_EQ(ld<u32>(kE + 0x4A1C4), 0u);
  EXPECT_TRUE(log.empty());
}

TEST_F(ProjectionPassTest, EachModesCallsForOneBatch) {
  for (u32 mode : {1u, 0u}) {
    SCOPED_TRACE(mode);
    st<u32>(0x2FA890, mode);
    st<u32>(kE + 0x4A1C4, 1);
    st<u8>(kE + 0x4A2A4, 1);
    st<u32>(node + 88, 0x1001);
    log.clear();
    call_this(sub_0004A3C0, kE);
    EXPECT_EQ(ld<u32>(kE + 0x4A1C4), 0u);
    EXPECT_EQ(count("caster " + std::to_string(caster) + " 5"), 1u);
    EXPECT_EQ(count("receiver " + std::to_string(node) + " " + std::to_string(kE + 320 + 4)), 1u);
    EXPECT_EQ(ld<u32>(node + 88), 0x1u) << "bit 12 cleared before the draw";
    EXPECT_EQ(ld<u32>(caster + 184) & 0x80, 0x80u);
    EXPECT_EQ(count("target 4369 0"), 1u);  // the caster picture, 0x1111
    EXPECT_EQ(count("target 8738 0"), mode ? 0u : 1u) << "the filter step only in the zero mode";
    EXPECT_EQ(count("begin"), mode ? 0u : 2u) << "the ramp is not drawn again";
    EXPECT_EQ(count("bind 2 " + std::to_string(kE + 0x4A1C8)), mode ? 0u : 1u);
    // Zero mode: the filter step reads the filtered texture too.
    EXPECT_EQ(count("bind 0 " + std::to_string(kE + (mode ? 0x4A1C8 : 0x4A210))), mode ? 1u : 2u);
    EXPECT_EQ(rs0(148), mode ? 0x80000000u : 0xFF808080u);
    EXPECT_EQ(ld<u32>(view + 220) & 3, 0u);
    EXPECT_EQ(log.back().rfind("pop", 0), 0u);
  }
}

TEST_F(ProjectionPassTest, TheRampIsDrawnOnRequestOnlyAndTheRendererGoesAtExit) {
  st<u32>(0x2FA890, 1);
  st<u32>(kE + 0x4A1C4, 0);
  st<u8>(kE + 0x4A2A4, 1);
  st<u32>(0x2FA894, 1);
  call_this(sub_0004A3C0, kE);
  EXPECT_EQ(count("begin 6"), 1u);
  EXPECT_EQ(ld<u32>(0x2FA894), 0u);
  log.clear();
  call_this(sub_0004A3C0, kE);
  EXPECT_EQ(count("begin"), 0u);
  EXPECT_EQ(count("push"), 1u) << "no batches: the state is still pushed and popped";
  EXPECT_EQ(count("pop"), 1u);
  Fake& gone = fake(0x4FBF0, 0);
  call_this(sub_000489D0, kE);
  ASSERT_EQ(gone.count(), 3u);
  EXPECT_EQ(gone.calls[0].ecx, kE + 0x4A258);
  EXPECT_EQ(gone.calls[2].ecx, kE + 0x4A1C8);
}

}  // namespace
