// The slot table system and the distance and heading service, over a fake system registry.
#include <limits>

#include "tests/game/numerics/numerics_fixture.h"

GX_DECL(0011B560);
GX_DECL(0011B1D0);
GX_DECL(0011B230);
GX_DECL(0011B5E0);
GX_DECL(0011B1A0);
GX_DECL(0011B290);
GX_DECL(0011B2B0);
GX_DECL(0011B2D0);
GX_DECL(0011B2F0);
GX_DECL(0011B320);
GX_DECL(0011B340);
GX_DECL(0011B360);
GX_DECL(0011B380);
GX_DECL(0011B3A0);
GX_DECL(0011B3C0);
GX_DECL(0011B4D0);
GX_DECL(0011B550);
GX_DECL(0011B6E0);
GX_DECL(0011B610);
GX_DECL(0011B620);
GX_DECL(0011B660);
GX_DECL(0011B6A0);

using namespace numerics_test;

namespace {
constexpr va kSlotTable = 0x379680, kDistance = 0x379688, kPhase = 0x379684;
constexpr va kRegister = 0x001B36F0, kUnregister = 0x001B36A0, kFacade = 0x001B8C70, kLookup = 0x001B8940,
             kHeap11 = 0x001A6CB0, kEffectsDown = 0x0010BD60, kEffectsInit = 0x00107C80;

class ManagersTest : public NumericsTest {
 protected:
  void SetUp() override {
    NumericsTest::SetUp();
    heap();
    fake(kHeap11, 0, 2).body = [this](Fake&, FakeCall& c) {
      place_u32s(c.arg(0), {0x38BA24, c.arg(1)});
      regs().eax = c.arg(0);
    };
    // The registry's base constructor stores its own table and answers this.
    fake(kRegister, 4, 1).body = [](Fake&, FakeCall& c) {
      st<u32>(c.ecx, 0x2E3930);
      regs().eax = c.ecx;
    };
    fake(kUnregister).body = [](Fake&, FakeCall& c) { st<u32>(c.ecx, 0x2D1220); };
    facade = alloc(4);
    fake(kFacade).body = [this](Fake&, FakeCall&) { regs().eax = facade; };
    fake(kLookup, 12, 3);
  }
  // A table whose array holds three slots, each byte of slot i filled with 0x10 + i.
  va table_with_slots() {
    va t = alloc(8);
    va a = alloc(96 * 4);
    fill(a, 0x41, 96);  // the bytes before the array proper
    a += 96;
    for (u32 i = 0; i < 3; i++) fill(a + 96 * i, static_cast<u8>(0x10 + i), 96);
    st<u32>(t, 0x2DA708);
    st<u32>(t + 4, a);
    return t;
  }
  va facade = 0;
};

TEST_F(ManagersTest, SlotTableCreatedOnceAndRegistered) {
  va s = call_cdecl(sub_0011B560);
  ASSERT_NE(s, 0u);
  EXPECT_EQ(ld<u32>(kSlotTable), s);
  EXPECT_EQ(sizes, std::vector<u32>{8});
  EXPECT_EQ(heap_words.at(0), (std::array<u32, 2>{0x38BA24, 2}));
  const FakeCall& reg = fake(kRegister, 4, 1).calls.at(0);
  EXPECT_EQ(reg.ecx, s);
  EXPECT_EQ(reg.arg(0), 8u);
  EXPECT_EQ(ld<u32>(s), 0x2DA708u);
  EXPECT_EQ(ld<u32>(s + 4), 0u);
  const FakeCall& look = fake(kLookup, 12, 3).calls.at(0);
  EXPECT_EQ(look.ecx, facade);
  EXPECT_EQ(look.args, (std::vector<u32>{0x2DA718, 0x2C8650, 0x2800}));
  EXPECT_EQ(call_cdecl(sub_0011B560), s);
  EXPECT_EQ(sizes.size(), 1u);
}

TEST_F(ManagersTest, FailedCreationLeavesZeroAndRetries) {
  fail_after = 0;
  EXPECT_EQ(call_cdecl(sub_0011B560), 0u);
  EXPECT_EQ(ld<u32>(kSlotTable), 0u);
  EXPECT_EQ(fake(kRegister, 4, 1).count(), 0u);
  EXPECT_EQ(call_cdecl(sub_0011B6E0), 0u);
  EXPECT_EQ(ld<u32>(kDistance), 0u);
  fail_after = ~size_t{0};
  EXPECT_NE(call_cdecl(sub_0011B560), 0u);
  EXPECT_NE(call_cdecl(sub_0011B6E0), 0u);
}

TEST_F(ManagersTest, DestructionFreesTheArrayAndLeavesTheRegistry) {
  va t = table_with_slots();
  va a = ld<u32>(t + 4);
  EXPECT_EQ(call_this(sub_0011B5E0, t, 1u), t);
  EXPECT_EQ(freed, (std::vector<u32>{a, t}));
  EXPECT_EQ(fake(kUnregister).calls.at(0).ecx, t);
  EXPECT_EQ(ld<u32>(t + 4), a) << "the array word is not cleared";
  freed.clear();
  va empty = alloc(8);
  call_this(sub_0011B230, empty);
  EXPECT_TRUE(freed.empty());
  call_this(sub_0011B5E0, empty, 0u);
  EXPECT_TRUE(freed.empty());
}

TEST_F(ManagersTest, SlotConstructorClearsNamesFloatsAndFlags) {
  va s = alloc(96);
  fill(s, 0xEE, 96);
  EXPECT_EQ(call_this(sub_0011B1A0, s), s);
  for (u32 b : {0u, 20u, 40u, 88u, 89u, 90u, 91u, 92u}) EXPECT_EQ(ld<u8>(s + b), 0) << b;
  EXPECT_EQ(F(s + 72), 0.0f);
  EXPECT_EQ(F(s + 76), 0.0f);
  EXPECT_EQ(ld<u8>(s + 93), 0xEE) << "the last byte is kept";
  EXPECT_EQ(ld<u8>(s + 1), 0xEE);
  EXPECT_EQ(ld<u32>(s + 80), 0xEEEEEEEEu);
}

TEST_F(ManagersTest, AccessorsReadTheSlot) {
  va t = table_with_slots();
  va s1 = ld<u32>(t + 4) + 96;
  stf(s1 + 72, 2.5f);
  stf(s1 + 76, -4.0f);
  st<u32>(s1 + 80, 111);
  st<u32>(s1 + 84, 222);
  st<u8>(s1 + 92, 7);
  st<u8>(s1 + 93, 9);
  EXPECT_EQ(call_this(sub_0011B290, t, 1u), s1);
  EXPECT_EQ(call_this(sub_0011B2B0, t, 1u), s1 + 20);
  EXPECT_EQ(call_this(sub_0011B2D0, t, 1u), s1 + 40);
  EXPECT_EQ(call_this_f(sub_0011B2F0, t, 1u), 2.5);
  EXPECT_EQ(call_this_f(sub_0011B320, t, 1u), -4.0);
  EXPECT_EQ(call_this(sub_0011B360, t, 1u), 111u);
  EXPECT_EQ(call_this(sub_0011B380, t, 1u), 222u);
  EXPECT_EQ(call_this(sub_0011B340, t, 1u) & 0xFF, 7u);
  EXPECT_EQ(call_this(sub_0011B3A0, t, 1u) & 0xFF, 9u);
}

TEST_F(ManagersTest, NegativeSlotOrNoArrayReadsNothing) {
  stf(0x2C8738, -0.0f);  // the image's zero, told apart from a read of memory
  va t = table_with_slots();
  va none = alloc(8);
  for (va table : {t, none}) {
    for (u32 i : {0xFFFFFFFFu, table == none ? 0u : 0x80000000u}) {
      EXPECT_EQ(call_this(sub_0011B290, table, i), 0u);
      EXPECT_EQ(call_this(sub_0011B2B0, table, i), 0u);
      EXPECT_EQ(call_this(sub_0011B2D0, table, i), 0u);
      EXPECT_EQ(fbits(static_cast<float>(call_this_f(sub_0011B2F0, table, i))), 0x80000000u);
      EXPECT_EQ(fbits(static_cast<float>(call_this_f(sub_0011B320, table, i))), 0x80000000u);
      EXPECT_EQ(call_this(sub_0011B360, table, i), 0u);
      EXPECT_EQ(call_this(sub_0011B380, table, i), 0u);
      EXPECT_EQ(call_this(sub_0011B340, table, i) & 0xFF, 0u);
      EXPECT_EQ(call_this(sub_0011B3A0, table, i) & 0xFF, 0u);
      va p = words({77}), q = words({88});
      EXPECT_EQ(call_this(sub_0011B4D0, table, i, p, q), 0u);
      EXPECT_EQ(ld<u32>(p), 77u);
      va v = vec(1, 2, 3);
      call_this(sub_0011B3C0, table, i, v, 1.0f);
      EXPECT_EQ(F(v), 1.0f);
    }
  }
}

TEST_F(ManagersTest, FlagPairs) {
  va t = table_with_slots();
  va s = ld<u32>(t + 4);
  struct Case {
    u8 a, b;
    bool p, q;
    u32 ret, pv, qv;
  } cases[] = {
      {1, 0, true, true, 1, 4, 134},  {0, 1, true, true, 1, 5, 135}, {1, 1, true, true, 1, 4, 134},
      {0, 0, true, true, 0, 77, 88},  {0, 1, true, false, 1, 5, 88}, {1, 0, false, true, 1, 77, 134},
      {1, 0, false, false, 1, 77, 88},
  };
  for (const Case& c : cases) {
    st<u8>(s + 90, c.a);
    st<u8>(s + 91, c.b);
    va p = words({77}), q = words({88});
    EXPECT_EQ(call_this(sub_0011B4D0, t, 0u, c.p ? p : 0u, c.q ? q : 0u), c.ret) << int(c.a) << int(c.b);
    EXPECT_EQ(ld<u32>(p), c.pv) << int(c.a) << int(c.b);
    EXPECT_EQ(ld<u32>(q), c.qv) << int(c.a) << int(c.b);
  }
}

TEST_F(ManagersTest, NegateWinsOverSwirlAndTheSwirlPhaseIsShared) {
  va t = table_with_slots();
  va s0 = ld<u32>(t + 4), s1 = s0 + 96;
  place_floats(0x300EB8, {0, 1, 0});
  stf(0x3011BC, 0.25f);  // K
  stf(0x3011B8, 2.0f);   // W
  stf(kPhase, 0.5f);
  st<u8>(s0 + 88, 1);
  st<u8>(s0 + 89, 1);
  va v = vec(0, 1, -2);
  call_this(sub_0011B3C0, t, 0u, v, 0.125f);
  EXPECT_EQ(fbits(F(v)), 0x80000000u) << "negated zero";
  EXPECT_EQ(F(v + 4), -1.0f);
  EXPECT_EQ(F(v + 8), 2.0f);
  EXPECT_EQ(F(kPhase), 0.5f) << "negating does not touch the phase";
  // Swirl: v + K·sin(phase)·(v × U), normalised; the phase advances by t·W.
  st<u8>(s1 + 88, 0);
  st<u8>(s1 + 89, 1);
  va w = vec(1, 0, 0);
  call_this(sub_0011B3C0, t, 1u, w, 0.125f);
  float z = 0.25f * static_cast<float>(std::sin(0.5));
  float inv = 1.0f / static_cast<float>(std::sqrt(static_cast<double>(1.0f + z * z + 1e-20f)));
  EXPECT_EQ(F(w), inv);
  EXPECT_EQ(F(w + 4), 0.0f);
  EXPECT_EQ(F(w + 8), z * inv);
  EXPECT_EQ(F(kPhase), 0.75f);
  va w2 = vec(1, 0, 0);
  call_this(sub_0011B3C0, t, 1u, w2, 0.125f);
  EXPECT_EQ(F(kPhase), 1.0f) << "every swirl advances the one phase";
  EXPECT_EQ(F(w2 + 8), 0.25f * static_cast<float>(std::sin(0.75)) * F(w2));
  // Neither flag: unchanged.
  st<u8>(s1 + 89, 0);
  va u = vec(3, 4, 5);
  call_this(sub_0011B3C0, t, 1u, u, 1.0f);
  EXPECT_EQ(F(u + 8), 5.0f);
  EXPECT_EQ(F(kPhase), 1.0f);
}

TEST_F(ManagersTest, WorldEffectResetTakesDownThenInitialises) {
  std::vector<int> order;
  fake(kEffectsDown).body = [&](Fake&, FakeCall&) { order.push_back(1); };
  fake(kEffectsInit).body = [&](Fake&, FakeCall&) { order.push_back(2); };
  call_this(sub_0011B550, 0u);
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

// ---- distance and heading ------------------------------------------------------------------------

TEST_F(ManagersTest, DistanceServiceCreatedOnce) {
  EXPECT_EQ(call_cdecl(sub_0011B610), 0u);
  va s = call_cdecl(sub_0011B6E0);
  ASSERT_NE(s, 0u);
  EXPECT_EQ(sizes, std::vector<u32>{4});
  EXPECT_EQ(heap_words.at(0), (std::array<u32, 2>{0x38BA24, 2}));
  EXPECT_EQ(fake(kRegister, 4, 1).calls.at(0).arg(0), 16u);
  EXPECT_EQ(ld<u32>(s), 0x2DA73Cu);
  EXPECT_EQ(call_cdecl(sub_0011B610), s);
  EXPECT_EQ(call_cdecl(sub_0011B6E0), s);
  EXPECT_EQ(sizes.size(), 1u);
}

TEST_F(ManagersTest, DistancesAndHorizontalDistances) {
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    float x, y, z, vx, vy, vz;
    double dist, flat;
  } cases[] = {
      {3, 4, 12, 0, 0, 0, 13, std::sqrt(153.0f)},
      {1, 5, 1, 4, -100, 5, std::sqrt(9.0f + 11025.0f + 16.0f), 5},
      {2, 2, 2, 2, 2, 2, 0, 0},
      {1, 7, 1, 1, -7, 1, 14, 0},  // only the height differs
  };
  for (const Case& c : cases) {
    EXPECT_EQ(call_this_f(sub_0011B620, 0u, c.x, c.y, c.z, vec(c.vx, c.vy, c.vz)), c.dist) << c.x;
    EXPECT_EQ(call_this_f(sub_0011B660, 0u, c.x, c.y, c.z, vec(c.vx, c.vy, c.vz)), c.flat) << c.x;
  }
  EXPECT_TRUE(std::isnan(call_this_f(sub_0011B660, 0u, 1.0f, 0.0f, 1.0f, vec(0, inf, 0))));
  EXPECT_EQ(call_this_f(sub_0011B620, 0u, 1.0f, 0.0f, 1.0f, vec(0, inf, 0)), static_cast<double>(inf));
}

TEST_F(ManagersTest, HeadingPassesDxThenDz) {
  Fake& h = fake(0x00116F10, 0, 2);
  h.body = [](Fake&, FakeCall&) { x87::push(0.625); };
  EXPECT_EQ(call_this_f(sub_0011B6A0, 0u, vec(1, 2, 3), vec(4, -9, 10)), 0.625);
  EXPECT_EQ(bitsf(h.calls.at(0).arg(0)), 3.0f);
  EXPECT_EQ(bitsf(h.calls.at(0).arg(1)), 7.0f);
}

TEST_F(ManagersTest, HeadingStraightAheadIsZero) {
  stf(0x2CA77C, 1e-4f);
  stf(0x2DA58C, kTurn);
  EXPECT_EQ(call_this_f(sub_0011B6A0, 0u, vec(1, 2, 3), vec(1, 0, 8)), 0.0);
  EXPECT_EQ(call_this_f(sub_0011B6A0, 0u, vec(0, 0, 0), vec(1, 0, 0)), M_PI / 2);
}
}  // namespace
