// Stage setting tables at work: preparing the state objects, walking both tracks group by group,
// the group record container (with its second entry), and the per-group light-vector colours.
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "game/effects/effects.h"
#include "tests/game/effects/effects_fixture.h"

using namespace effects_test;
using namespace fx;

GX_DECL(00046310);
GX_DECL(000463C0);
GX_DECL(000464A0);
GX_DECL(000463F0);
GX_DECL(00046430);
GX_DECL(00046480);
GX_DECL(00046590);
GX_DECL(000465C0);
GX_DECL(000464C0);
GX_DECL(00046520);
GX_DECL(00046500);
GX_DECL(00046600);
GX_DECL(00046630);
GX_DECL(00046580);
GX_DECL(00046670);
GX_DECL(000466A0);
GX_DECL(00046E00);

namespace {

constexpr va kSlotBase = 0x00D30000;

struct Event {
  u32 slot;
  va obj;
  std::vector<u32> args;
  bool operator==(const Event& o) const { return slot == o.slot && obj == o.obj && args == o.args; }
};

class SettingsTest : public EffectsTest {
 protected:
  void SetUp() override {
    EffectsTest::SetUp();
    // The state objects' slots 12 to 23: each records its call; the reads hand back a record.
    std::vector<va> slots(24, 0);
    for (u32 s = 12; s <= 23; s++) {
      u32 pops = (s == 12) ? 8 : (s == 13 || s == 16 || s == 19) ? 0 : 4;
      slots[s] = kSlotBase + 16 * s;
      fake(slots[s], pops).body = [this, s](Fake&, FakeCall& c) {
        std::vector<u32> a;
        u32 n = (s == 12) ? 2 : (s == 13 || s == 16 || s == 19) ? 0 : 1;
        for (u32 i = 0; i < n; i++) a.push_back(c.arg(i));
        log.push_back({s, c.ecx, a});
        if (s == 16 || s == 19) regs().eax = record_of(c.ecx);
        if (s == 17 || s == 23) applied.push_back(ld<u32>(c.arg(0)));
      };
    }
    state_vtable = alloc(24 * 4);
    for (u32 s = 0; s < 24; s++) st<u32>(state_vtable + 4 * s, slots[s]);
    made = &fake(0x2DAD0, 0);
    made->body = [this](Fake&, FakeCall& c) {
      EXPECT_EQ(c.ecx, view);
      va o = object(state_vtable, 172);
      objects.push_back(o);
      // Its record: three floats telling the object and the value last selected.
      regs().eax = o;
    };
  }

  // The record an object hands back: (object index, last selected value, 0).
  va record_of(va obj) {
    va rec = alloc(12);
    u32 idx = 0;
    for (u32 i = 0; i < objects.size(); i++)
      if (objects[i] == obj) idx = i;
    u32 value = 0;
    for (const Event& e : log)
      if (e.obj == obj && (e.slot == 14 || e.slot == 18)) value = e.args[0];
    place_floats(rec, {static_cast<float>(idx), static_cast<float>(value), 0.0f});
    return rec;
  }

  // A table over a pass of n stages (stage i's entry has parameter 0x500 + i) with the two tracks.
  va table(u32 n, std::vector<u32> a, std::vector<u32> b, std::vector<u16> starts = {}) {
    va pass = alloc(64), entries = alloc(4 * n + 4);
    for (u32 i = 0; i < n; i++) {
      va e = alloc(40);
      st<u32>(e + 36, 0x500 + i);
      st<u32>(entries + 4 * i, e);
    }
    st<u32>(pass + 8, entries);
    st<u16>(pass + 12, static_cast<u16>(n));
    va t = alloc(64);
    st<u32>(t + 24, pass);
    va wa = alloc(4 * static_cast<u32>(a.size()) + 4), wb = alloc(4 * static_cast<u32>(b.size()) + 4);
    for (u32 i = 0; i < a.size(); i++) st<u32>(wa + 4 * i, a[i]);
    for (u32 i = 0; i < b.size(); i++) st<u32>(wb + 4 * i, b[i]);
    st<u32>(t + 28, wa);
    st<u32>(t + 32, static_cast<u32>(a.size()));
    st<u32>(t + 36, static_cast<u32>(starts.size()));
    va s = alloc(2 * static_cast<u32>(starts.size()) + 2);
    for (u32 i = 0; i < starts.size(); i++) st<u16>(s + 2 * i, starts[i]);
    st<u32>(t + 40, s);
    st<u32>(t + 44, wb);
    st<u32>(t + 48, static_cast<u32>(b.size()));
    return t;
  }

  std::vector<Event> log;
  std::vector<u32> applied;
  std::vector<va> objects;
  va state_vtable = 0;
  Fake* made = nullptr;
};

TEST_F(SettingsTest, PrepareMakesStateObjectsOnceAndInitialisesThemEveryTime) {
  va t = table(2, {0x8000}, {0x8001});
  call_this(sub_00046310, t, 0x0Au);
  ASSERT_EQ(objects.size(), 2u);
  EXPECT_EQ(allocations.back().size, 8u);
  EXPECT_EQ(allocations.back().tag, 107u);
  va states = ld<u32>(t + 20);
  EXPECT_EQ(ld<u32>(states), objects[0]);
  EXPECT_EQ(ld<u32>(states + 4), objects[1]);
  EXPECT_EQ(log, (std::vector<Event>{{12, objects[0], {0x500, 0x0A}}, {12, objects[1], {0x501, 0x0A}}}));
  st<u32>(t + 12, 0);
  st<u32>(t + 16, 0);
  log.clear();
  call_this(sub_00046310, t, 0x20u);
  EXPECT_EQ(objects.size(), 2u);
  EXPECT_EQ(log, (std::vector<Event>{{12, objects[0], {0x500, 0x20}}, {12, objects[1], {0x501, 0x20}}}));
  EXPECT_EQ(ld<u32>(t + 12), ld<u32>(t + 28));
  EXPECT_EQ(ld<u32>(t + 16), ld<u32>(t + 44));
  log.clear();
  call_this(sub_000463C0, t);
  EXPECT_EQ(log, (std::vector<Event>{{13, objects[0], {}}, {13, objects[1], {}}}));
}

TEST_F(SettingsTest, TrackAWalksGroupByGroup) {
  // Groups: {0 -> 5, 1 -> 0xFFFF (last)}, {1 -> 7 (last)}.
  va t = table(2, {0x00050000, 0xFFFF8001, 0x00078001}, {}, {0, 2});
  call_this(sub_00046310, t, 1u);
  log.clear();
  va target = words({0xC0C0});
  call_this(sub_00046430, t, target);
  EXPECT_EQ(log, (std::vector<Event>{{14, objects[0], {5}},
                                     {17, objects[0], {target}},
                                     {14, objects[1], {0xFFFF}},
                                     {17, objects[1], {target}}}));
  EXPECT_EQ(ld<u32>(t + 12), ld<u32>(t + 28) + 8);
  // A one-word group: one select, one apply, the cursor moves by 4.
  log.clear();
  call_this(sub_00046430, t, target);
  EXPECT_EQ(log.size(), 2u);
  EXPECT_EQ(ld<u32>(t + 12), ld<u32>(t + 28) + 12);
  // Seek, peek, read.
  call_this(sub_000464A0, t, 1u);
  EXPECT_EQ(ld<u32>(t + 12), ld<u32>(t + 28) + 8);
  call_this(sub_000464A0, t, 0u);
  EXPECT_EQ(ld<u32>(t + 12), ld<u32>(t + 28));
  va out = alloc(4);
  call_this(sub_00046590, t, out, out + 2);
  EXPECT_EQ(ld<u16>(out), 0u);
  EXPECT_EQ(ld<u16>(out + 2), 5u);
  EXPECT_EQ(ld<u32>(t + 12), ld<u32>(t + 28));
  EXPECT_EQ(call_this(sub_000465C0, t, out, out + 2), 0u);
  EXPECT_EQ(call_this(sub_000465C0, t, out, out + 2), 1u);
  EXPECT_EQ(ld<u16>(out), 1u);
  EXPECT_EQ(ld<u16>(out + 2), 0xFFFFu);
  EXPECT_EQ(ld<u32>(t + 12), ld<u32>(t + 28) + 8);
  // Skip from inside a group ends after it; select and read hands back the object's record.
  st<u32>(t + 12, ld<u32>(t + 28) + 4);
  EXPECT_EQ(call_this(sub_00046480, t), ld<u32>(t + 28) + 8);
  log.clear();
  va rec = call_this(sub_000463F0, t);
  EXPECT_EQ(ldf(rec), 1.0f);
  EXPECT_EQ(ldf(rec + 4), 7.0f);
  EXPECT_EQ(log[0].slot, 14u);
  EXPECT_EQ(log[1].slot, 16u);
  EXPECT_EQ(ld<u32>(t + 12), ld<u32>(t + 28) + 8);
  EXPECT_EQ(call_this(sub_00046580, t), ld<u32>(t + 28));
  EXPECT_EQ(ld<u32>(t + 12), ld<u32>(t + 28));
}

TEST_F(SettingsTest, TrackBAppliesOnlyToEnabledStages) {
  va t = table(3, {}, {0x00010000, 0x00020001, 0x00038002, 0x00048000});
  call_this(sub_00046310, t, 4u);
  log.clear();
  va target = words({0xABCD}), enable = alloc(4);
  place_u32s(enable, {0x00010001});  // stages 0 and 2
  call_this(sub_00046520, t, target, enable);
  EXPECT_EQ(log, (std::vector<Event>{{22, objects[0], {1}},
                                     {23, objects[0], {target}},
                                     {22, objects[2], {3}},
                                     {23, objects[2], {target}}}));
  EXPECT_EQ(ld<u32>(t + 16), ld<u32>(t + 44) + 12);
  // All disabled: the group is consumed and nothing called.
  log.clear();
  call_this(sub_00046520, t, target, words({0}));
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(ld<u32>(t + 16), ld<u32>(t + 44) + 16);
  // Peek, read, skip, select and read on track B.
  st<u32>(t + 16, ld<u32>(t + 44) + 8);
  va out = alloc(4);
  call_this(sub_00046600, t, out, out + 2);
  EXPECT_EQ(ld<u16>(out), 2u);
  EXPECT_EQ(ld<u16>(out + 2), 3u);
  log.clear();
  va rec = call_this(sub_000464C0, t);
  EXPECT_EQ(log[0], (Event{18, objects[2], {3}}));
  EXPECT_EQ(log[1].slot, 19u);
  EXPECT_EQ(ldf(rec), 2.0f);
  EXPECT_EQ(call_this(sub_00046630, t, out, out + 2), 1u);
  st<u32>(t + 16, ld<u32>(t + 44));
  EXPECT_EQ(call_this(sub_00046500, t), ld<u32>(t + 44) + 12);
}

TEST_F(SettingsTest, GroupRecordContainerHoldsOneRecordPerTrackAGroup) {
  Fake& ctor = fake(0x5D0B0, 32);
  ctor.body = [this](Fake&, FakeCall& c) {
    st<u32>(c.ecx + 8, c.arg(0));
    st<u32>(c.ecx + 12, c.arg(1));
    st<u32>(c.ecx + 40, alloc(12 * c.arg(0) + 12));
    regs().eax = c.ecx;
  };
  va t = table(2, {0x00040001, 0x00090000 | 0x8000, 0x00068001}, {0x8000, 0x8000}, {0, 2});
  st<u32>(t + 52, 2);
  va c = call_this(sub_00046670, t, 3u);
  ASSERT_NE(c, 0u);
  ASSERT_GE(allocations.size(), 2u);
  EXPECT_EQ(allocations[allocations.size() - 2].tag, 163u);  // the container, then the state table
  EXPECT_EQ(allocations[allocations.size() - 2].size, 84u);
  EXPECT_EQ(ctor.calls[0].args, (std::vector<u32>{2, 2, 0, 0, 0, 0, 0, 0}));
  va recs = ld<u32>(c + 40);
  EXPECT_EQ(ldf(recs), 1.0f);  // group 0's first word: stage 1, value 4
  EXPECT_EQ(ldf(recs + 4), 4.0f);
  EXPECT_EQ(ldf(recs + 12), 1.0f);  // group 1: stage 1, value 6
  EXPECT_EQ(ldf(recs + 16), 6.0f);
  EXPECT_EQ(log.back().slot, 13u);
  // Flags 2: only the second count, nothing prepared; flags 0: both counts 0.
  log.clear();
  c = call_this(sub_00046670, t, 2u);
  EXPECT_EQ(ctor.calls.back().args[0], 0u);
  EXPECT_EQ(ctor.calls.back().args[1], 2u);
  EXPECT_TRUE(log.empty());
  call_this(sub_00046670, t, 0u);
  EXPECT_EQ(ctor.calls.back().args[1], 0u);
  // No memory: 0, the table untouched.
  fail_allocs_after = 0;
  size_t made_before = ctor.count();
  EXPECT_EQ(call_this(sub_00046670, t, 1u), 0u);
  EXPECT_EQ(ctor.count(), made_before);
}

TEST_F(SettingsTest, SecondEntryOfTheBuilderUsesItsFrame) {
  Fake& ctor = fake(0x5D0B0, 32);
  ctor.body = [](Fake&, FakeCall& c) { regs().eax = c.ecx; };
  va t = table(1, {}, {}, {});
  st<u32>(t + 52, 9);
  const u32 base = r().esp, caller_ebp = 0x00ABCDE0;
  push(2u);  // the flags argument
  push(kReturnSentinel);
  push(caller_ebp);
  r().ebp = r().seh_ebp = r().esp;
  r().esp -= 8;
  st<u32>(r().ebp - 4, t);
  st<u32>(r().ebp - 8, 0);
  sub_000466A0();
  EXPECT_EQ(r().esp, base);
  EXPECT_EQ(r().ebp, caller_ebp);
  EXPECT_NE(r().eax, 0u);
  ASSERT_EQ(ctor.count(), 1u);
  EXPECT_EQ(ctor.calls[0].arg(0), 0u);
  EXPECT_EQ(ctor.calls[0].arg(1), 9u);
}

class ColourTest : public SettingsTest {
 protected:
  void SetUp() override {
    SettingsTest::SetUp();
    stf(0x2C87D4, 1.0f);
    stf(0x2CA770, 0.0f);
    stf(0x2C87F8, 0.5f);
    stf(0x2CA1D8, 255.0f);
  }
  // A pass with a track B of one group per frame, each over stage 0.
  va pass_with(u32 groups) {
    std::vector<u32> b(groups, 0x8000);
    va t = table(1, {}, b);
    va pass = ld<u32>(t + 24);
    st<u32>(pass + 44, t);
    return pass;
  }
  va frames(std::initializer_list<std::pair<std::array<float, 3>, std::array<float, 3>>> zx) {
    va fr = alloc(80);
    u32 n = static_cast<u32>(zx.size());
    va z = alloc(12 * n + 4), x = alloc(12 * n + 4);
    u32 i = 0;
    for (auto& [zz, xx] : zx) {
      place_floats(z + 12 * i, {zz[0], zz[1], zz[2]});
      place_floats(x + 12 * i, {xx[0], xx[1], xx[2]});
      i++;
    }
    st<u32>(fr + 12, n);
    st<u32>(fr + 44, z);
    st<u32>(fr + 76, x);
    return fr;
  }
};

// The channel an independent computation expects: ((c + 1) * 0.5) * 255 to nearest, ties to even.
u32 expected_channel(double c) {
  double v = std::nearbyint(static_cast<double>(static_cast<float>((c + 1.0) * 0.5 * 255.0)));
  return v < 0 ? 0 : v > 255 ? 255 : static_cast<u32>(v);
}

TEST_F(ColourTest, LightAlongZInAnAxisFrameGivesBlue) {
  va pass = pass_with(1);
  va fr = frames({{{0, 0, 1}, {1, 0, 0}}});
  va light = floats({0, 0, 3}), enable = words({1});
  call_this(sub_00046E00, pass, fr, light, enable);
  ASSERT_EQ(applied.size(), 1u);
  u32 want = (255u << 24) | (expected_channel(0) << 16) | (expected_channel(0) << 8) | expected_channel(1);
  EXPECT_EQ(applied[0], want);
  EXPECT_EQ(log.front().slot, 12u);
  EXPECT_EQ(log.front().args[1], 32u);
  EXPECT_EQ(log.back().slot, 13u);
}

TEST_F(ColourTest, SecondAxisComesFromTheCrossProduct) {
  // X = (1, 0, 0), Z = (0, 0, 1): Y = X x Z = (0, -1, 0); a light along +y gives green's channel
  // of -1 and the others of 0.
  va pass = pass_with(2);
  va fr = frames({{{0, 0, 1}, {1, 0, 0}}, {{0, 0, 1}, {1, 0, 0}}});
  va light = floats({0, 2, 0});
  call_this(sub_00046E00, pass, fr, light, words({1}));
  ASSERT_EQ(applied.size(), 2u);
  u32 want = (255u << 24) | (expected_channel(0) << 16) | (expected_channel(-1) << 8) | expected_channel(0);
  EXPECT_EQ(applied[0], want);
  EXPECT_EQ(applied[1], want);
}

TEST_F(ColourTest, RoundingTiesAndValuesOutOfRange) {
  // Scale 1 and bias 0 make the channel the light's own component through an identity frame.
  stf(0x2C87F8, 1.0f);
  stf(0x2CA1D8, 1.0f);
  struct Case {
    float scale;  // k1: also the bias and the length numerator
    float s2;
    u32 want_red;
  };
  // With k1 = 1, unit light along x: red = (1 + 1) * s1 * s2.
  const Case cases[] = {{1.0f, 63.75f, 128}, {1.0f, 63.25f, 126}, {1.0f, 1e12f, 0}, {1.0f, -5.0f, 0},
                        {1.0f, 200.0f, 255}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.s2);
    stf(0x2CA1D8, k.s2);
    applied.clear();
    call_this(sub_00046E00, pass_with(1), frames({{{0, 0, 1}, {1, 0, 0}}}), floats({1, 0, 0}), words({1}));
    ASSERT_EQ(applied.size(), 1u);
    EXPECT_EQ((applied[0] >> 16) & 0xFF, k.want_red);
  }
  // No groups: prepare and finish only.
  log.clear();
  call_this(sub_00046E00, pass_with(0), frames({}), floats({1, 0, 0}), words({1}));
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].slot, 12u);
  EXPECT_EQ(log[1].slot, 13u);
}

}  // namespace
