// Ring effect slots, their envelopes and frame resources, and the per-frame drawing pass, over a
// fake game clock, resource registry, batch and renderer.
#include "tests/game/numerics/numerics_fixture.h"

GX_DECL(0011A6F0);
GX_DECL(002646B0);
GX_DECL(0011A210);
GX_DECL(0011A2A0);
GX_DECL(0011A750);
GX_DECL(0011A540);
GX_DECL(0011A9F0);
GX_DECL(0011A270);
GX_DECL(0011A600);
GX_DECL(0011A310);
GX_DECL(0011B150);

using namespace numerics_test;

namespace {
constexpr va kSys = 0x377230, kGuard = 0x379668;
constexpr u32 kSlotSize = 116;
constexpr va kClockGetter = 0x001A7540, kTicks = 0x001A8C30, kAtExit = 0x0013D945, kEmpty = 0x001AD2D0,
             kResource = 0x0003D450, kRescale = 0x000379A0, kBegin = 0x00053080, kEnd = 0x000530F0,
             kPreset = 0x0002FB20, kDraw = 0x00033410, kRelease = 0x00500000;
constexpr va kWrite = 0x363FC4, kCount = 0x363FCC, kStride = 0x363FD8;
constexpr float kTick = 1.0f / 1024;

class RingTest : public NumericsTest {
 protected:
  void SetUp() override {
    NumericsTest::SetUp();
    stf(0x2C87A0, 4294967296.0f);
    stf(0x2CA77C, kTick);
    stf(0x2CA1D8, 255.0f);
    stf(0x2C879C, 1.0f);        // radius pad
    stf(0x2D9148, 8.0f);        // frames per period
    stf(0x2CBEA8, 256.0f);      // to fixed point
    stf(0x2CD360, 1.0f / 256);  // back
    stf(0x3011A0, 0.01f);       // u per segment and unit of radius
    stf(0x3011A4, 1.0f);        // v top
    stf(0x3011A8, 0.0f);        // v base
    stf(0x3011AC, 0.125f);      // period
    fill(kSys, 0xCC, 9272);
    clock = alloc(8);
    fake(kClockGetter).body = [this](Fake&, FakeCall&) { regs().eax = clock; };
    fake(kTicks).body = [this](Fake&, FakeCall&) { regs().eax = ticks; };
    fake(kAtExit, 0, 1);
    fake(kEmpty, 0, 0);
    fake(kRelease);
    view = alloc(16);
    st<u32>(0x30F948, view);
    buffer = alloc(24 * 64);
    fake(kBegin, 0, 1).body = [this](Fake&, FakeCall& c) {
      st<u32>(kWrite, room ? buffer : 0u);
      st<u32>(kCount, 0);
      st<u32>(kStride, 24);
      begun.push_back(c.arg(0));
    };
    fake(kEnd, 0, 1).body = [this](Fake&, FakeCall& c) { place_u32s(c.arg(0), {1, 2, 24, ld<u32>(kCount), 0x142}); };
    fake(kPreset, 4, 1);
    fake(kDraw, 20, 5);
    fake(kRescale, 12, 3);
    EXPECT_EQ(call_cdecl(sub_0011A6F0), kSys);
  }
  va slot(u32 k) { return kSys + 16 + kSlotSize * k; }
  va desc() {
    va d = alloc(60);
    call_this(sub_0011A210, d);
    return d;
  }
  i32 add(va d) { return static_cast<i32>(call_this(sub_0011A750, kSys, d)); }
  u32 live() { return ld<u32>(kSys + 4); }
  void update(u32 k) { call_this(sub_0011A9F0, slot(k)); }

  va clock = 0, view = 0, buffer = 0;
  u32 ticks = 0;
  bool room = true;
  std::vector<u32> begun;
};

TEST_F(RingTest, FirstUseConstructsOnce) {
  EXPECT_EQ(ld<u32>(kGuard) & 1, 1u);
  ASSERT_EQ(fake(kAtExit, 0, 1).count(), 1u);
  EXPECT_EQ(fake(kAtExit, 0, 1).calls[0].arg(0), 0x2646B0u);
  EXPECT_EQ(live(), 0u);
  EXPECT_EQ(ld<u32>(kSys + 1212), 0u);
  for (u32 k = 0; k < 10; k++) {
    va s = slot(k);
    EXPECT_EQ(ld<u8>(s + 68), 0);
    EXPECT_EQ(F(s + 84), 0.5f);
    EXPECT_EQ(F(s + 100), 1.0f);
    EXPECT_EQ(F(s + 108), 1.0f);
    EXPECT_EQ(F(s + 4), 1.0f);
    EXPECT_EQ(ld<u32>(s + 112), 0u);
    EXPECT_EQ(F(s + 8 + 20), 400.0f);
    EXPECT_EQ(F(s + 8 + 28), 0.5f);
    EXPECT_EQ(ld<u32>(s + 8 + 40), 0x3DCCCCCDu);
    EXPECT_EQ(ld<u32>(s + 8 + 56), 0xFF7F7F7Fu);
    EXPECT_EQ(ld<u8>(s + 8 + 48), 0);
    EXPECT_EQ(ld<u32>(s + 0), 0xCCCCCCCCu) << "the first word is not written";
  }
  for (u32 row = 0; row < 4; row++) {
    EXPECT_EQ(F(kSys + 9204 + 16 * row), 0.0f);
    EXPECT_EQ(F(kSys + 9204 + 16 * row + 12), 1.0f);
  }
  for (u32 j = 0; j < 9; j++) EXPECT_EQ(ld<u32>(kSys + 1176 + 4 * j), 0u);
  EXPECT_EQ(ld<u32>(kSys + 1216), 0u);
  EXPECT_EQ(ld<u32>(kSys + 4120 + 242 * 12 - 4), 0u);
  // Later calls touch nothing.
  st<u32>(kSys + 1176, 0x1234);
  EXPECT_EQ(call_cdecl(sub_0011A6F0), kSys);
  EXPECT_EQ(ld<u32>(kSys + 1176), 0x1234u);
  EXPECT_EQ(fake(kAtExit, 0, 1).count(), 1u);
  // The exit routine runs the empty element destructor over the ten slots.
  Fake& empty = fake(kEmpty, 0, 0);
  empty.calls.clear();
  call_cdecl(sub_002646B0);
  EXPECT_EQ(empty.count(), 10u);
  EXPECT_EQ(empty.calls[0].ecx, slot(9)) << "from the last to the first";
}

TEST_F(RingTest, TenAddedAndTheEleventhRefused) {
  va d = desc();
  st<u32>(d + 52, 5);
  ticks = 2048;
  for (i32 k = 0; k < 10; k++) EXPECT_EQ(add(d), k);
  EXPECT_EQ(live(), 10u);
  EXPECT_EQ(ld<u32>(slot(4) + 8 + 52), 1u) << "every ring added has kind 1";
  EXPECT_EQ(F(slot(4) + 72), 2.0f) << "start time in seconds";
  std::vector<u8> before(9272);
  std::memcpy(before.data(), hp(kSys), before.size());
  EXPECT_EQ(add(d), -1);
  EXPECT_EQ(std::memcmp(before.data(), hp(kSys), before.size()), 0) << "a refused ring changes nothing";
  // Slot 3 expires; the next ring takes it.
  ticks = 4096;
  update(3);
  EXPECT_EQ(live(), 9u);
  EXPECT_EQ(ld<u8>(slot(3) + 68), 0);
  EXPECT_EQ(F(slot(3) + 76), 0.0f);
  EXPECT_EQ(add(d), 3);
}

TEST_F(RingTest, AddCopiesPositionFrameAndStartTime) {
  va d = desc();
  place_floats(d, {7, 8, 9});
  st<u32>(kSys + 1176, 0xF00D);
  ticks = 0xFFFFFC00u;  // reads as −1024 signed: the unsigned correction applies
  EXPECT_EQ(call_this(sub_0011A540, kSys, d), 0u);
  EXPECT_EQ(F(slot(0) + 72), 4194303.0f);
  EXPECT_EQ(F(slot(0) + 88), 7.0f);
  EXPECT_EQ(F(slot(0) + 96), 9.0f);
  EXPECT_EQ(ld<u32>(slot(0) + 112), 0xF00Du);
  // The field-by-field copy leaves bytes +50 and +51.
  va a = alloc(60), b = alloc(60);
  fill(a, 0x11, 60);
  fill(b, 0x22, 60);
  EXPECT_EQ(call_this(sub_0011A2A0, b, a), b);
  for (u32 k = 0; k < 60; k++) EXPECT_EQ(ld<u8>(b + k), (k == 50 || k == 51) ? 0x22 : 0x11) << k;
}

TEST_F(RingTest, EnvelopesAndFade) {
  va d = desc();
  stf(d + 28, 1.0f);   // one second
  stf(d + 40, 0.25f);  // height rise end
  add(d);
  const float fall = bitsf(0x3F333333);
  struct Case {
    u32 ticks;
    float radius, height, fade;
  } cases[] = {
      {0, 0, 0, 1},
      {128, 50, 25, 1},     // T = 0.125
      {256, 100, 50, 1},    // T = rise: the rising formula
      {512, 200, 50, 1},
      {768, 300, 50.0f * (1.0f - (0.75f - fall) / (1.0f - fall)), 1.0f - (0.75f - fall) / (1.0f - fall)},
      {1000, 400.0f * (1000 * kTick), 50.0f * (1.0f - (1000 * kTick - fall) / (1.0f - fall)),
       1.0f - (1000 * kTick - fall) / (1.0f - fall)},
  };
  for (const Case& c : cases) {
    ticks = c.ticks;
    update(0);
    EXPECT_EQ(F(slot(0) + 76), c.radius) << c.ticks;
    EXPECT_EQ(F(slot(0) + 80), c.height) << c.ticks;
    EXPECT_EQ(F(slot(0) + 84), c.fade) << c.ticks;
    EXPECT_EQ(ld<u8>(slot(0) + 67), static_cast<u8>(static_cast<int>(c.fade * 255.0f))) << c.ticks;
    EXPECT_EQ(ld<u8>(slot(0) + 68), 1) << c.ticks;
  }
  // Another kind keeps its fade factor.
  st<u32>(slot(0) + 8 + 52, 2);
  stf(slot(0) + 84, 0.25f);
  ticks = 900;
  update(0);
  EXPECT_EQ(F(slot(0) + 84), 0.25f);
  EXPECT_EQ(ld<u8>(slot(0) + 67), 63);
  // T reaching one ends the ring.
  ticks = 1024;
  update(0);
  EXPECT_EQ(F(slot(0) + 84), 0.0f);
  EXPECT_EQ(F(slot(0) + 80), 0.0f);
  EXPECT_EQ(ld<u8>(slot(0) + 68), 0);
  EXPECT_EQ(live(), 0u);
}

TEST_F(RingTest, ResetFreesSlotsButKeepsFrames) {
  add(desc());
  add(desc());
  st<u32>(kSys + 1180, 0xAAAA);
  stf(slot(1) + 76, 33.0f);
  call_this(sub_0011A270, kSys);
  EXPECT_EQ(live(), 0u);
  EXPECT_EQ(ld<u8>(slot(0) + 68), 0);
  EXPECT_EQ(ld<u8>(slot(1) + 68), 0);
  EXPECT_EQ(ld<u32>(kSys + 1180), 0xAAAAu);
  EXPECT_EQ(F(slot(1) + 76), 33.0f);
}

TEST_F(RingTest, FrameResourcesLoadAndRelease) {
  va registry = alloc(16);
  st<u32>(0x3113E8, registry);
  std::vector<va> made;
  fake(kResource, 8, 2).body = [&](Fake&, FakeCall& c) {
    EXPECT_EQ(c.ecx, registry);
    EXPECT_EQ(c.arg(1), 9u);
    va res = object(vtable({kRelease}), 8);
    made.push_back(res);
    regs().eax = res;
  };
  st<u32>(kSys + 1184, object(vtable({kRelease}), 8));  // one loaded already
  call_this(sub_0011A600, kSys);
  EXPECT_EQ(fake(kRelease).count(), 1u) << "released before loading";
  ASSERT_EQ(made.size(), 8u);
  for (u32 j = 0; j < 8; j++) {
    EXPECT_EQ(fake(kResource, 8, 2).calls[j].arg(0), 0x2DA6E8u - 20 * j);
    EXPECT_EQ(ld<u32>(kSys + 1180 + 4 * j), made[j]);
  }
  call_this(sub_0011A310, kSys);
  EXPECT_EQ(fake(kRelease).count(), 9u);
  EXPECT_EQ(fake(kRelease).calls[8].ecx, made[7]);
  for (u32 j = 0; j < 8; j++) EXPECT_EQ(ld<u32>(kSys + 1180 + 4 * j), 0u);
}

// ---- drawing --------------------------------------------------------------------------------------

TEST_F(RingTest, NoLiveRingDrawsNothing) {
  call_this(sub_0011B150, kSys);
  EXPECT_EQ(fake(kPreset, 4, 1).count(), 0u);
  EXPECT_TRUE(begun.empty());
}

TEST_F(RingTest, RingIsDrawnAsTwentyTwoVerticesWithItsMatrix) {
  for (u32 j = 0; j < 8; j++) st<u32>(kSys + 1180 + 4 * j, 0x7000 + j);
  st<u32>(kSys + 1176, 0x6000);
  va d = desc();
  place_floats(d, {10, 20, 30});
  ticks = 0;
  add(d);
  place_floats(slot(0) + 100, {1, 2, 3});
  ticks = 256;  // 0.25 s of 0.5: radius 200, height 50
  call_this(sub_0011B150, kSys);
  // The matrix: identity rescaled by the axis scales, the slot's position in the fourth row.
  const FakeCall& rs = fake(kRescale, 12, 3).calls.at(0);
  EXPECT_EQ(rs.ecx, kSys + 9204);
  EXPECT_EQ(bitsf(rs.arg(0)), 1.0f);
  EXPECT_EQ(bitsf(rs.arg(2)), 3.0f);
  EXPECT_EQ(F(kSys + 9204 + 48), 10.0f);
  EXPECT_EQ(F(kSys + 9204 + 52), 20.0f);
  EXPECT_EQ(F(kSys + 9204 + 56), 30.0f);
  EXPECT_EQ(F(kSys + 9204 + 60), 1.0f);
  EXPECT_EQ(F(kSys + 9204 + 20), 1.0f);
  EXPECT_EQ(F(kSys + 9204 + 4), 0.0f);
  // 22 vertices: radius r + h + pad, base at 0, top at the peak height.
  EXPECT_EQ(begun, std::vector<u32>{22});
  ASSERT_EQ(ld<u32>(kCount), 22u);
  const float radius = 251.0f, step = bitsf(0x3F20D97C);
  for (u32 n = 0; n < 22; n++) {
    va v = buffer + 24 * n;
    u32 i = n / 2;
    float a = static_cast<float>(i) * step;
    EXPECT_EQ(F(v), static_cast<float>(radius * std::cos(static_cast<double>(a)))) << n;
    EXPECT_EQ(F(v + 8), static_cast<float>(radius * std::sin(static_cast<double>(a)))) << n;
    EXPECT_EQ(F(v + 4), n % 2 ? 50.0f : 0.0f) << n;
    EXPECT_EQ(ld<u32>(v + 12), 0xFF7F7F7Fu) << n;
    float u = static_cast<float>(static_cast<i16>(static_cast<int>(0.01f * static_cast<float>(i) * radius * 256.0f)));
    EXPECT_EQ(F(v + 16), u / 256) << n;
    EXPECT_EQ(F(v + 20), n % 2 ? 1.0f : 0.0f) << n;
  }
  EXPECT_NEAR(F(buffer), F(buffer + 24 * 20), 1e-3) << "first and last pairs coincide";
  EXPECT_NEAR(F(buffer + 8), F(buffer + 24 * 20 + 8), 1e-3);
  // Drawn with frame 2 (0.25 s at 0.125 s a frame), preset 3 and the system's matrix.
  const FakeCall& dr = fake(kDraw, 20, 5).calls.at(0);
  EXPECT_EQ(dr.ecx, view);
  EXPECT_EQ(dr.arg(1), 0x7002u);
  EXPECT_EQ(dr.arg(2), 3u);
  EXPECT_EQ(dr.arg(3), kSys + 9204);
  EXPECT_EQ(dr.arg(4), 0u);
  EXPECT_EQ(ld<u32>(slot(0) + 112), 0x6000u) << "the default frame after the draw";
  EXPECT_EQ(F(slot(0) + 80), 50.0f) << "height := the peak height";
  EXPECT_EQ(fake(kPreset, 4, 1).calls.back().arg(0), 0u);
  EXPECT_EQ(fake(kPreset, 4, 1).calls.back().ecx, view);
}

TEST_F(RingTest, FrameAdvancesPerPeriodAndWraps) {
  for (u32 j = 0; j < 8; j++) st<u32>(kSys + 1180 + 4 * j, 0x7000 + j);
  va d = desc();
  stf(d + 28, 100.0f);  // long-lived
  add(d);
  struct Case {
    u32 ticks, frame;
  } cases[] = {{0, 0}, {127, 0}, {128, 1}, {7 * 128, 7}, {8 * 128, 0}, {9 * 128 + 5, 1}};
  for (const Case& c : cases) {
    ticks = c.ticks;
    call_this(sub_0011B150, kSys);
    EXPECT_EQ(fake(kDraw, 20, 5).calls.back().arg(1), 0x7000u + c.frame) << c.ticks;
  }
}

TEST_F(RingTest, LiftExpiryAndNoRoom) {
  va d = desc();
  place_floats(d, {0, 5, 0});
  st<u8>(d + 48, 1);
  add(d);
  ticks = 256;
  call_this(sub_0011B150, kSys);
  EXPECT_EQ(F(kSys + 9204 + 52), 55.0f) << "lifted by the height";
  // The ring that expires is drawn once more, at the bare pad radius.
  ticks = 512;
  call_this(sub_0011B150, kSys);
  EXPECT_EQ(live(), 0u);
  EXPECT_EQ(fake(kDraw, 20, 5).count(), 2u);
  EXPECT_EQ(F(buffer), 1.0f);
  EXPECT_EQ(F(buffer + 24 + 4), 50.0f);
  // A batch that cannot take the vertices skips the ring.
  add(d);
  room = false;
  call_this(sub_0011B150, kSys);
  EXPECT_EQ(fake(kDraw, 20, 5).count(), 2u);
  EXPECT_EQ(fake(kEnd, 0, 1).count(), 2u);
  EXPECT_EQ(fake(kPreset, 4, 1).calls.back().arg(0), 0u);
}
}  // namespace
