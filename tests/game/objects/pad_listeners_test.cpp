// Pad listeners over test listeners and pads: button construction, Resync and text properties;
// ranges (clamp, lock, equal bounds); signed ranges; stronger-of, difference and scaled composites;
// sticks (dead zone, direction, angle); and the listener lists' dispatch, resync and null pad.
#include <cmath>

#include "tests/game/objects/pads_fixture.h"

GX_DECL(00210280);
GX_DECL(00210230);
GX_DECL(00210250);
GX_DECL(0020F660);
GX_DECL(0020F680);
GX_DECL(0020F710);
GX_DECL(0020F790);
GX_DECL(002102C0);
GX_DECL(002102F0);
GX_DECL(00210320);
GX_DECL(0020F830);
GX_DECL(0020F880);
GX_DECL(0020F910);
GX_DECL(0020F970);
GX_DECL(0020F9F0);
GX_DECL(0020FA60);
GX_DECL(0020FB30);
GX_DECL(0020FBA0);
GX_DECL(0020FBB0);
GX_DECL(0020FB60);
GX_DECL(0020FB80);
GX_DECL(0020FB50);
GX_DECL(0020FCA0);
GX_DECL(0020FCC0);
GX_DECL(0020FD40);
GX_DECL(0020FBF0);
GX_DECL(0020FC30);
GX_DECL(0020FC70);
GX_DECL(00210350);
GX_DECL(0020FE70);
GX_DECL(0020FE00);
GX_DECL(0020FE40);
GX_DECL(00210130);
GX_DECL(00210190);
GX_DECL(0020FEA0);
GX_DECL(002100E0);
GX_DECL(0020FFC0);
GX_DECL(00210160);
GX_DECL(0020FFD0);
GX_DECL(00210020);
GX_DECL(0021003E);
GX_DECL(00210070);
GX_DECL(00210380);
GX_DECL(002101C0);
GX_DECL(0020FF90);
GX_DECL(002103A0);
GX_DECL(00210400);
GX_DECL(00210420);
GX_DECL(00210440);
GX_DECL(00210450);
GX_DECL(00210470);
GX_DECL(00210570);
GX_DECL(00210550);
GX_DECL(00210560);

using namespace pads_test;

namespace {
// Test listeners: value at +4, vector at +8; their calls are recorded.
constexpr va kTestVtable = 0x00720000;
constexpr va kTValue = 0x00720100, kTVector = 0x00720110, kTUpdate = 0x00720120, kTResync = 0x00720130,
             kTLock = 0x00720140;
constexpr va kButtonUpdate = 0x20F590, kLeafLock = 0x20F580, kButtonIsLocked = 0x20F550;

struct Call {
  va fn, obj;
  std::vector<u32> args;
  bool operator==(const Call& o) const { return fn == o.fn && obj == o.obj && args == o.args; }
};

class Listeners : public PadTest {
 protected:
  std::vector<Call> calls;
  void SetUp() override {
    PadTest::SetUp();
    place_u32s(kTestVtable, {kTValue, kTVector, kTUpdate, kTResync, kTLock});
    auto rec = [this](va fn, u32 n) {
      return [this, fn, n](Fake&, FakeCall& c) {
        std::vector<u32> a;
        for (u32 i = 0; i < n; i++) a.push_back(c.arg(i));
        calls.push_back({fn, c.ecx, a});
      };
    };
    fake(kTValue, 0, 0).body = [](Fake&, FakeCall& c) { x87::push(ldf(c.ecx + 4)); };
    fake(kTVector, 4, 1).body = [](Fake&, FakeCall& c) {
      copy(c.arg(0), c.ecx + 8, 12);
      regs().eax = c.arg(0);
    };
    for (auto [fn, pops] : {std::pair<va, u32>{kTUpdate, 8}, {kTResync, 4}}) {
      auto record = rec(fn, pops / 4);
      fake(fn, pops, pops / 4).body = [record](Fake& me, FakeCall& c) {
        record(me, c);
        x87::push(ldf(c.ecx + 4));
      };
    }
    fake(kTLock, 0, 0).body = rec(kTLock, 0);
    // Vtables of the listener classes, with the slots the tests reach.
    place_u32s(0x2EA15C, {0, 0, kButtonUpdate, 0x20F660, kLeafLock, 0, 0, 0x20F710, 0, kButtonIsLocked});
    place_u32s(0x2EA184, {0, 0, 0x20F880, 0x20FF90, kLeafLock, 0, 0, 0x20F970, 0, 0x20F830});
    place_u32s(0x2EA1AC, {0, 0, 0x20FA60, 0x20FF90, kLeafLock, 0, 0, 0, 0, 0x20F830});
    place_u32s(0x2EA0C4, {0x20FFB0, 0, 0x20FEA0, 0x20FF90, 0x20FFC0, 0, 0, 0x210020, 0, 0x210160});
    place_u32s(0x2EA0EC, {0x20FFB0, 0, 0x2100E0, 0x20FF90, 0x20FFC0, 0, 0, 0x210020, 0, 0x210160});
    place_u32s(0x2EA06C, {0x20FBA0, 0x20FBB0, 0x20FB60, 0x20FB80, 0x20FB50});
    place_u32s(0x2EA094, {0x20FCC0, 0x20FD40, 0x20FBF0, 0x20FC30, 0x20FC70});
    place_u32s(0x2EA1D4, {0x20FE70, 0, 0x20FE00, 0x20FE40});
    place_u32s(0x2EA228, {0x210570});
    place_u32s(0x2EA1F8, {0, 0, 0x2101C0, 0x20FF90});
    place_str(0x2EA054, "threshold");
    place_str(0x2EA048, "repeattime");
    place_str(0x2EA068, "low");
    place_str(0x2EA060, "high");
    place_str(0x2EA0B8, "deadzone");
    place_str(0x2CBD84, "%g");
    place_str(0x2C8C04, "%d");
    place_floats(0x2EA090, {0.5f});
  }
  // A test listener with a value and a vector.
  va listener(float value, float x = 0, float y = 0, float z = 0) {
    va l = alloc(20);
    st<u32>(l, kTestVtable);
    place_floats(l + 4, {value, x, y, z});
    return l;
  }
  static void set(va l, float v) { stf(l + 4, v); }
  double update(va l, va pad = 0x00730000, u32 elapsed = 16) { return vcall_f(l, kLsUpdate, pad, elapsed); }
  double resync(va l, va pad = 0x00730000) { return vcall_f(l, kLsResync, pad); }
  double value_of(va l) { return vcall_f(l, kLsValue); }
  std::vector<float> vector_of(va l) {
    va out = alloc(12);
    EXPECT_EQ(vcall(l, kLsVector, 0, out), out);
    return {ldf(out), ldf(out + 4), ldf(out + 8)};
  }
  // A pad whose control values are the floats at +4 + 4 id.
  va test_pad() {
    va p = alloc(4 + 4 * 20);
    va vt = vtable({0, 0x00720200});
    st<u32>(p, vt);
    fake(0x00720200, 4, 1).body = [](Fake&, FakeCall& c) { x87::push(ldf(c.ecx + 4 + 4 * c.arg(0))); };
    return p;
  }
  std::string text_of(va buf) { return ldstr(buf); }
};
}  // namespace

// ---- buttons ---------------------------------------------------------------------------------------------

TEST_F(Listeners, ButtonConstructionKeepsTheThresholdsDirection) {
  for (auto [positive, threshold] : {std::pair<u32, float>{1, 0.05f}, {0, -0.05f}}) {
    va b = alloc(32);
    fill(b, 0xCD, 32);
    EXPECT_EQ(call_this(sub_00210280, b, 11u, 0.05f, positive | 0xFF00u, 0xFFFFFFFFu), b);
    EXPECT_EQ(ld<u32>(b), 0x2EA15Cu);
    EXPECT_EQ(ld<u32>(b + 4), 0u);
    EXPECT_EQ(ld<u32>(b + 8), 0u);
    EXPECT_EQ(ld<u32>(b + 12), 11u);
    EXPECT_EQ(ld<u8>(b + 16), 0u);
    EXPECT_EQ(ldf(b + 20), threshold);
    EXPECT_EQ(ld<i32>(b + 24), -1);
    EXPECT_EQ(ld<i32>(b + 28), -1);
  }
  va raw = alloc(12), axis = alloc(16);
  call_this(sub_00210230, raw, 9u);
  EXPECT_EQ(ld<u32>(raw), 0x2EA114u);
  EXPECT_EQ(ld<u32>(raw + 8), 9u);
  call_this(sub_00210250, axis, 3u, 0.2f);
  EXPECT_EQ(ld<u32>(axis), 0x2EA138u);
  EXPECT_EQ(ld<u32>(axis + 8), 3u);
  EXPECT_EQ(ldf(axis + 12), 0.2f);
}

TEST_F(Listeners, ButtonResyncStartsTheCountdownAtItsMaximum) {
  va b = alloc(32);
  call_this(sub_00210280, b, 11u, 0.05f, 1u, 0xFFFFFFFFu);
  stf(b + 4, 1.0f);
  Fake& up = fake(kButtonUpdate, 8, 2);
  up.body = [](Fake&, FakeCall& c) {
    EXPECT_EQ(ld<u32>(c.ecx + 28), 0x7FFFFFFFu) << "the countdown is set before the update";
    EXPECT_EQ(ld<u32>(c.ecx + 4), 0u);
    x87::push(0.0);
  };
  EXPECT_EQ(call_this_f(sub_0020F660, b, 0x00730000u), 0.0);
  ASSERT_EQ(up.count(), 1u);
  EXPECT_EQ(up.calls[0].args, (std::vector<u32>{0x00730000, 0}));
  // The default Resync is an update with no elapsed time as well.
  va r = listener(0.25f);
  EXPECT_EQ(call_this_f(sub_0020FF90, r, 0x00730004u), 0.25);
  EXPECT_EQ(calls.back(), (Call{kTUpdate, r, {0x00730004, 0}}));
}

TEST_F(Listeners, ButtonPropertiesByNameAndIndex) {
  va b = alloc(32);
  call_this(sub_00210280, b, 11u, 0.25f, 0u, 5u);  // threshold -0.25
  va name = alloc(32), text = alloc(64);
  // An unknown index writes nothing.
  ststr(name, "untouched");
  ststr(text, "untouched");
  EXPECT_EQ(call_this(sub_0020F680, b, 2u, name, text), 2u);
  EXPECT_EQ(text_of(name), "untouched");
  EXPECT_EQ(text_of(text), "untouched");
  // Index 0: the threshold, read back as stored (negative).
  EXPECT_EQ(call_this(sub_0020F680, b, 0u, name, text), 0u);
  EXPECT_EQ(text_of(name), "threshold");
  EXPECT_EQ(text_of(text), "-0.25");
  EXPECT_EQ(call_this(sub_0020F680, b, 1u, name, text), 0u);
  EXPECT_EQ(text_of(name), "repeattime");
  EXPECT_EQ(text_of(text), "5");
  // Setting: the magnitude within [0, 1]; the direction is kept.
  struct Case {
    const char* text;
    u32 result;
    float stored;
  } cases[] = {{"0.5", 0, -0.5f}, {"1.0", 0, -1.0f}, {"1.01", 3, -1.0f}, {"-0.1", 3, -1.0f}, {"0", 0, 0.0f}};
  for (const Case& c : cases) {
    ststr(text, c.text);
    EXPECT_EQ(call_this(sub_0020F790, b, str("THRESHOLD"), text), c.result) << c.text;
    EXPECT_EQ(ldf(b + 20), c.stored) << c.text;
  }
  ststr(text, "40");
  EXPECT_EQ(call_this(sub_0020F790, b, str("RepeatTime"), text), 0u);
  EXPECT_EQ(ld<u32>(b + 24), 40u);
  EXPECT_EQ(call_this(sub_0020F790, b, str("colour"), text), 2u);
  EXPECT_EQ(call_this(sub_0020F710, b, str("colour"), text), 2u);
}

// ---- ranges -----------------------------------------------------------------------------------------------

TEST_F(Listeners, RangeMapsAndClampsInBothDirections) {
  va src = listener(0);
  struct Case {
    float low, high, raw, out;
  } cases[] = {
      {0.3f, 0.1f, 0.2f, static_cast<float>((0.2f - 0.3f) / (0.1f - 0.3f))},  // about 0.5, falling range
      {0.3f, 0.1f, 0.05f, 1.0f},                                              // 1.25 clamped
      {0.3f, 0.1f, 0.4f, 0.0f},                                               // below 0 clamped
      {0.05f, 1.0f, 0.5f, (0.5f - 0.05f) / (1.0f - 0.05f)},
      {0.5f, 0.5f, 0.7f, 1.0f},  // equal bounds: +infinity clamps to 1
      {0.5f, 0.5f, 0.2f, 0.0f},  // -infinity clamps to 0
  };
  for (const Case& c : cases) {
    va r = alloc(28);
    call_this(sub_002102C0, r, src, c.low, c.high);
    set(src, c.raw);
    EXPECT_EQ(static_cast<float>(update(r)), c.out) << c.low << " " << c.high << " " << c.raw;
    EXPECT_EQ(ldf(r + 4), c.out);
  }
  // Equal bounds and the raw value on them: 0 / 0 stays a NaN.
  va r = alloc(28);
  call_this(sub_002102C0, r, src, 0.5f, 0.5f);
  set(src, 0.5f);
  EXPECT_TRUE(std::isnan(update(r)));
}

TEST_F(Listeners, RangeReadsThePadWithoutASource) {
  va p = test_pad();
  stf(p + 4 + 4 * 6, 0.8f);
  va r = alloc(28);
  call_this(sub_002102F0, r, 6u, 0.6f, 1.0f);
  EXPECT_EQ(ld<u32>(r + 8), 0u);
  EXPECT_EQ(ld<u32>(r + 12), 6u);
  EXPECT_EQ(static_cast<float>(update(r, p)), (0.8f - 0.6f) / (1.0f - 0.6f));
}

TEST_F(Listeners, LockedRangeWaitsForTheRestingSide) {
  va src = listener(0);
  struct Step {
    float raw;
    bool locked_after;
    float out;
  };
  struct Case {
    float low, high;
    std::vector<Step> steps;
  } cases[] = {
      {0.05f, 1.0f, {{0.5f, true, 0}, {0.05f, false, 0}, {0.5f, false, (0.5f - 0.05f) / (1.0f - 0.05f)}}},
      {0.7f, 0.9f, {{0.8f, true, 0}, {0.7f, false, 0}}},
      {0.3f, 0.1f, {{0.2f, true, 0}, {0.3f, false, 0}}},
      {0.3f, 0.1f, {{NAN, true, 0}}},
  };
  for (const Case& c : cases) {
    va r = alloc(28);
    call_this(sub_002102C0, r, src, c.low, c.high);
    st<u8>(r + 16, 1);
    stf(r + 4, 0.7f);
    for (const Step& s : c.steps) {
      set(src, s.raw);
      EXPECT_EQ(static_cast<float>(update(r)), s.out) << c.low << " " << s.raw;
      EXPECT_EQ(ld<u8>(r + 16), s.locked_after ? 1u : 0u) << c.low << " " << s.raw;
    }
  }
  // An unlocked listener's IsLocked changes nothing.
  va r = alloc(28);
  call_this(sub_002102C0, r, src, 0.1f, 0.2f);
  stf(r + 4, 0.7f);
  EXPECT_EQ(call_this(sub_0020F830, r, 0.15f) & 0xFF, 0u);
  EXPECT_EQ(ldf(r + 4), 0.7f);
}

TEST_F(Listeners, RangePropertiesAcceptAnyBounds) {
  va r = alloc(28);
  call_this(sub_002102F0, r, 1u, 0.1f, 0.9f);
  va name = alloc(16), text = alloc(32);
  EXPECT_EQ(call_this(sub_0020F910, r, 0u, name, text), 0u);
  EXPECT_EQ(ld<u32>(name), 0x00776F6Cu);
  EXPECT_EQ(text_of(text), "0.1");
  EXPECT_EQ(call_this(sub_0020F910, r, 1u, name, text), 0u);
  EXPECT_EQ(text_of(name), "high");
  EXPECT_EQ(text_of(text), "0.9");
  EXPECT_EQ(call_this(sub_0020F910, r, 2u, name, text), 2u);
  ststr(text, "0.95");
  EXPECT_EQ(call_this(sub_0020F9F0, r, str("LOW"), text), 0u);
  EXPECT_EQ(ldf(r + 20), 0.95f);
  EXPECT_EQ(call_this(sub_0020F9F0, r, str("wide"), text), 2u);
  EXPECT_EQ(call_this(sub_0020F970, r, str("wide"), text), 2u);
  // A low bound above the high one: a falling range.
  va p = test_pad();
  stf(p + 8, 0.92f);
  EXPECT_EQ(static_cast<float>(update(r, p)), (0.92f - 0.95f) / (0.9f - 0.95f));
}

TEST_F(Listeners, SignedRangeAppliesItsDeadZoneOnBothSides) {
  va src = listener(0);
  va r = alloc(28);
  call_this(sub_00210320, r, src, 0.25f, 0.75f);
  EXPECT_EQ(ld<u32>(r), 0x2EA1ACu);
  struct Case {
    float raw, out;
  } cases[] = {{0.5f, 0.5f}, {-0.5f, -0.5f}, {0.1f, 0.0f}, {-0.1f, 0.0f}, {0.9f, 1.0f}, {-0.9f, -1.0f}, {0.75f, 1.0f}};
  for (const Case& c : cases) {
    set(src, c.raw);
    EXPECT_EQ(static_cast<float>(update(r)), c.out) << c.raw;
  }
}

// ---- composites -----------------------------------------------------------------------------------------

TEST_F(Listeners, StrongerOfTakesTheSourcePushedFurther) {
  struct Case {
    bool first, second;
    float a, b, out;
  } cases[] = {{true, true, 0.3f, -0.6f, -0.6f}, {true, true, 0.5f, -0.5f, 0.5f}, {false, true, 0, -0.2f, -0.2f},
               {true, false, -0.4f, 0, -0.4f},  {false, false, 0, 0, 0.0f},      {true, true, NAN, 0.1f, 0.1f}};
  for (const Case& c : cases) {
    va a = c.first ? listener(c.a) : 0, b = c.second ? listener(c.b) : 0;
    va s = alloc(12);
    call_this(sub_0020FCA0, s, a, b);
    calls.clear();
    EXPECT_EQ(static_cast<float>(update(s)), c.out) << c.a << " " << c.b;
    size_t expect = (c.first ? 1 : 0) + (c.second ? 1 : 0);
    EXPECT_EQ(calls.size(), expect) << "only present sources are updated";
    EXPECT_EQ(static_cast<float>(resync(s)), c.out);
    calls.clear();
    vcall(s, kLsLock, 0);
    EXPECT_EQ(calls.size(), expect);
  }
}

TEST_F(Listeners, StrongerOfVectorComesFromTheFirstSource) {
  va a = listener(-0.9f, 1, 2, 3), b = listener(0.1f, 4, 5, 6);
  va s = alloc(12);
  call_this(sub_0020FCA0, s, a, b);
  EXPECT_EQ(vector_of(s), (std::vector<float>{0, 0, 0})) << "0.1, not 0.9, is tested against 0.5";
  set(b, 0.6f);
  EXPECT_EQ(vector_of(s), (std::vector<float>{1, 2, 3}));
  // No first source: nothing to take the vector from.
  va t = alloc(12);
  call_this(sub_0020FCA0, t, 0u, b);
  EXPECT_EQ(vector_of(t), (std::vector<float>{0, 0, 0}));
}

TEST_F(Listeners, DifferenceOfTwoButtons) {
  va neg = listener(1.0f), pos = listener(0.0f);
  va d = alloc(16);
  call_this(sub_00210350, d, neg, pos);
  EXPECT_EQ(update(d), -1.0);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].obj, neg) << "the negative source first";
  set(pos, 1.0f);
  EXPECT_EQ(resync(d), 0.0);
  set(neg, 0.0f);
  EXPECT_EQ(value_of(d), 1.0);
}

TEST_F(Listeners, ScaledInvertsValuesAndVectors) {
  va src = listener(0.4f, 0.1f, -0.2f, 0.3f);
  va s = alloc(12);
  call_this(sub_0020FB30, s, src, -1.0f);
  EXPECT_EQ(static_cast<float>(update(s)), -0.4f);
  EXPECT_EQ(static_cast<float>(resync(s)), -0.4f);
  EXPECT_EQ(static_cast<float>(value_of(s)), -0.4f);
  EXPECT_EQ(vector_of(s), (std::vector<float>{-0.1f, 0.2f, -0.3f}));
  calls.clear();
  vcall(s, kLsLock, 0);
  EXPECT_EQ(calls, (std::vector<Call>{{kTLock, src, {}}}));
}

// ---- sticks ------------------------------------------------------------------------------------------------

TEST_F(Listeners, StickDeadZoneAndRescaledLength) {
  va x = listener(0), y = listener(0);
  va s = alloc(32);
  call_this(sub_00210130, s, x, y, 0.25f);
  va out = alloc(12);
  call_this(sub_00210160, s, 0.3f, -0.4f, out);
  EXPECT_EQ(ldf(out), 0.3f);
  EXPECT_EQ(ld<u32>(out + 4), 0u);
  EXPECT_EQ(ldf(out + 8), -0.4f);
  // Inside the dead zone: locked to 0.
  set(x, 0.1f);
  set(y, 0.1f);
  stf(s + 16, 0.9f);
  EXPECT_EQ(update(s), 0.0);
  for (u32 o : {16u, 20u, 24u, 28u}) EXPECT_EQ(ld<u32>(s + o), 0u) << o;
  // Length 1.0: m = 0.75 / 0.75 = 1; the vector is (0.6, 0, 0.8).
  set(x, 0.6f);
  set(y, 0.8f);
  float len = std::sqrt(0.8f * 0.8f + 0.6f * 0.6f);
  float m = (len - 0.25f) / (1.0f - 0.25f);
  EXPECT_EQ(static_cast<float>(update(s)), m);
  EXPECT_EQ(ldf(s + 20), 0.6f * (m / len));
  EXPECT_EQ(ldf(s + 28), 0.8f * (m / len));
  // A direction: the same magnitude, the vector made unit length.
  va d = alloc(32);
  call_this(sub_00210190, d, x, y, 0.25f);
  EXPECT_EQ(static_cast<float>(update(d)), m);
  EXPECT_NEAR(std::hypot(ldf(d + 20), ldf(d + 28)), 1.0, 1e-6);
  EXPECT_EQ(ld<u32>(d + 24), 0u);
}

TEST_F(Listeners, StickDeadZoneProperty) {
  va s = alloc(32);
  call_this(sub_00210130, s, 0u, 0u, 0.25f);
  va name = alloc(16), text = alloc(32);
  EXPECT_EQ(call_this(sub_0020FFD0, s, 1u, name, text), 2u);
  EXPECT_EQ(call_this(sub_0020FFD0, s, 0u, name, text), 0u);
  EXPECT_EQ(text_of(name), "deadzone");
  EXPECT_EQ(text_of(text), "0.25");
  struct Case {
    const char* text;
    u32 result;
    float stored;
  } cases[] = {{"0.5", 0, 0.5f}, {"1.5", 3, 0.5f}, {"-0.5", 3, 0.5f}, {"1", 0, 1.0f}};
  for (const Case& c : cases) {
    ststr(text, c.text);
    EXPECT_EQ(call_this(sub_00210070, s, str("DeadZone"), text), c.result) << c.text;
    EXPECT_EQ(ldf(s + 12), c.stored) << c.text;
  }
  EXPECT_EQ(call_this(sub_00210070, s, str("other"), text), 2u);
  // GetProperty resumed at its printing step: ESI = the stick, the caller's ESI on the stack.
  const u32 base = r().esp;
  push(text);
  push(name);
  push(kReturnSentinel);
  push(0x5E5E0003);
  r().esi = s;
  sub_0021003E();
  EXPECT_EQ(r().esp, base);
  EXPECT_EQ(r().esi, 0x5E5E0003u);
  EXPECT_EQ(r().eax, 0u);
  EXPECT_EQ(text_of(text), "1");
}

TEST_F(Listeners, StickAngleAgainstTheReferenceDirection) {
  place_floats(0x300EC4, {0, 0, 1});
  struct Case {
    float x, z, angle;
  } cases[] = {{0, 1, 0.0f}, {1, 0, static_cast<float>(std::acos(0.0))}, {-1, 0, -static_cast<float>(std::acos(0.0))},
               {0, -1, static_cast<float>(std::acos(-1.0))}};
  for (const Case& c : cases) {
    va src = listener(0, c.x, 0, c.z);
    va a = alloc(12);
    call_this(sub_00210380, a, src);
    EXPECT_EQ(static_cast<float>(update(a)), c.angle) << c.x << " " << c.z;
    EXPECT_EQ(ldf(a + 4), c.angle);
  }
}

// ---- listener lists -------------------------------------------------------------------------------------------

class ListenerLists : public Listeners {
 protected:
  void SetUp() override {
    Listeners::SetUp();
    manager();
    open[0] = open[1] = true;
  }
  va make_list(u32 count) {
    va l = alloc(28);
    EXPECT_EQ(call_this(sub_002103A0, l, count), l);
    return l;
  }
  void dispatch(va list) { EXPECT_EQ(call_this(sub_00210470, list), 0u); }
  void tick(u32 time) {
    st<u32>(kClock + 4, time);
    PadTest::update();
  }
};

TEST_F(ListenerLists, ConstructionAndBindings) {
  va l = make_list(35);
  EXPECT_EQ(ld<u32>(l), 0x2EA228u);
  EXPECT_EQ(ld<u32>(l + 8), 35u);
  EXPECT_EQ(ld<u8>(l + 12), 0xFFu);
  EXPECT_EQ(ld<u32>(l + 16), 0xFFFFFFFFu);
  EXPECT_EQ(ld<u32>(l + 20), 0xFFFFFFFFu);
  va arr = ld<u32>(l + 4);
  for (u32 i = 0; i < 35; i++)
    if (i != 8) call_this(sub_00210450, l, i, 0x1000u + i);
  call_this(sub_00210450, l, 35u, 0xBADu);
  for (u32 i = 0; i < 35; i++) EXPECT_EQ(ld<u32>(arr + 4 * i), i == 8 ? 0u : 0x1000u + i) << i;
  EXPECT_NE(ld<u32>(arr + 4 * 35), 0xBADu);
  // Set port twice: the resync flag each time.
  for (int k = 0; k < 2; k++) {
    st<u8>(l + 24, 0);
    call_this(sub_00210420, l, 0x102u);
    EXPECT_EQ(ld<u8>(l + 12), 2u);
    EXPECT_EQ(ld<u8>(l + 24), 1u);
  }
  st<u8>(l + 24, 0);
  call_this(sub_00210440, l);
  EXPECT_EQ(ld<u8>(l + 12), 0xFEu);
  EXPECT_EQ(ld<u8>(l + 24), 1u);
  // Destruction frees the array; the deleting destructor the list too.
  call_this(sub_00210570, l, 1u);
  EXPECT_EQ(freed, (std::vector<va>{arr, l}));
  // Count 0: no array, nothing freed.
  freed.clear();
  va e = make_list(0);
  EXPECT_EQ(ld<u32>(e + 4), 0u);
  call_this(sub_00210400, e);
  EXPECT_TRUE(freed.empty());
}

TEST_F(ListenerLists, ARefusedArrayGivesAnEmptyList) {
  fail_sizes = {12};
  va l = make_list(3);
  EXPECT_EQ(ld<u32>(l + 4), 0u);
  EXPECT_EQ(ld<u32>(l + 8), 0u);
  call_this(sub_00210450, l, 0u, 0x1234u);  // nothing to store into
  dispatch(l);
  EXPECT_EQ(ld<u32>(l + 16), 0xFFFFFFFFu) << "an empty list does not touch the manager";
}

TEST_F(ListenerLists, DispatchUpdatesOncePerManagerUpdateAndResyncsAfterAGap) {
  va a = listener(0.1f), b = listener(0.2f);
  va l = make_list(3);
  call_this(sub_00210450, l, 0u, a);
  call_this(sub_00210450, l, 2u, b);
  call_this(sub_00210420, l, 1u);
  va pad1 = ld<u32>(kPadManager + kPmSource) + 16;
  tick(1000);
  calls.clear();
  dispatch(l);  // first: resync
  EXPECT_EQ(calls, (std::vector<Call>{{kTResync, a, {pad1}}, {kTResync, b, {pad1}}}));
  EXPECT_EQ(ld<u8>(l + 24), 0u);
  tick(1016);
  calls.clear();
  dispatch(l);
  EXPECT_EQ(calls, (std::vector<Call>{{kTUpdate, a, {pad1, 16}}, {kTUpdate, b, {pad1, 16}}}));
  tick(1040);
  tick(1050);  // one manager update missed
  calls.clear();
  dispatch(l);
  EXPECT_EQ(calls, (std::vector<Call>{{kTResync, a, {pad1}}, {kTResync, b, {pad1}}}));
  tick(1075);
  calls.clear();
  dispatch(l);
  EXPECT_EQ(calls, (std::vector<Call>{{kTUpdate, a, {pad1, 25}}, {kTUpdate, b, {pad1, 25}}}))
      << "the manager's times, not the clock at dispatch";
  EXPECT_EQ(ld<u32>(l + 16), ld<u32>(kPadManager + kPmCount));
  EXPECT_EQ(ld<u32>(l + 20), 1075u);
}

TEST_F(ListenerLists, DetachedListsReadTheNullPadAndPortChangesResync) {
  va a = listener(0.1f);
  va l = make_list(1);
  call_this(sub_00210450, l, 0u, a);
  call_this(sub_00210420, l, 0u);
  tick(10);
  dispatch(l);
  tick(20);
  calls.clear();
  call_this(sub_00210440, l);
  dispatch(l);
  EXPECT_EQ(calls, (std::vector<Call>{{kTResync, a, {kNullPad}}}));
  tick(30);
  calls.clear();
  dispatch(l);
  EXPECT_EQ(calls, (std::vector<Call>{{kTUpdate, a, {kNullPad, 10}}}));
  // Attached to a port without a controller: the live source answers the null pad.
  tick(40);
  calls.clear();
  call_this(sub_00210420, l, 3u);
  dispatch(l);
  EXPECT_EQ(calls, (std::vector<Call>{{kTResync, a, {kNullPad}}}));
}

TEST_F(ListenerLists, PropertyDefaultsKnowNoProperty) {
  va buf = alloc(16);
  ststr(buf, "kept");
  EXPECT_EQ(call_this(sub_00210550, 0x00740000u, 0u, buf, buf), 2u);
  EXPECT_EQ(call_this(sub_00210560, 0x00740000u, buf, buf), 2u);
  EXPECT_EQ(ldstr(buf), "kept");
}
