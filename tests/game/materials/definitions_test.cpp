// Material definitions (registration with late resolution, normalisation, unlinking, lookup) and
// the material system's entry points over a real pool.
#include <map>
#include <string>

#include "game/materials/materials.h"
#include "tests/game/materials/materials_fixture.h"

using namespace effects_test;
using namespace mat;

GX_DECL(00039F00);
GX_DECL(0003A150);
GX_DECL(0003A430);
GX_DECL(0003B480);
GX_DECL(0003AE40);
GX_DECL(0003A6C0);
GX_DECL(00039E70);
GX_DECL(0003B220);
GX_DECL(0003B360);
GX_DECL(0003B300);
GX_DECL(0003AC70);
GX_DECL(0003AD30);
GX_DECL(0003ADB0);
GX_DECL(0003ACE0);
GX_DECL(0003ACF0);
GX_DECL(0003AD10);
GX_DECL(0003A260);

namespace {
constexpr u32 dName = 1748, dNext = 1808, dPrev = 1812, dKey = 1816, kDefSize = 1824;

class DefinitionsTest : public materials_test::MaterialModelsTest {
 protected:
  void SetUp() override {
    EffectsTest::SetUp();
    place_str(kEmptyText, "");
    fake(0x54200, 0).body = [](Fake&, FakeCall& c) { regs().eax = ld<u32>(c.ecx + kTexName); };
    fake(0x455A0, 4);
    setup = &fake(0x54190, 0);
    teardown = &fake(0x541C0, 0);
    clock = alloc(16);
    st<u32>(kClockPtr, clock);
    st<i32>(clock + 4, 700);
    stf(kFadeThreshold, 0.0f);
    pool = alloc(kPoolSize);
    call_this(sub_00039F00, pool);
    list = alloc(16);
    st<u32>(list + 12, pool);
    sys = alloc(8);
    st<u32>(sys + sList, list);
    st<u32>(sys + sPool, pool);
    // The render list's search by model name: the models the test registered under that name.
    search = &fake(0x413B0, 12);
    search->body = [this](Fake&, FakeCall& c) {
      std::string name = ldstr(c.arg(0));
      for (char& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      u32 i = 0;
      for (va m : by_name[name]) {
        va obj = alloc(64);
        st<u32>(obj + 32, m);
        st<u32>(c.arg(1) + 4 * i++, obj);
      }
    };
  }

  u64 key(std::string_view s) {
    va p = str(s);
    call_std(sub_0003A150, p, static_cast<u32>(s.size()));
    return (static_cast<u64>(r().edx) << 32) | r().eax;
  }
  // A definition named `name`, its layers' codes in range of nothing (all 9), fade-in 1.0.
  va definition(std::string_view name) {
    va d = alloc(kDefSize);
    place_str(d + dName, name);
    for (u32 k = 0; k < 4; k++) {
      st<u32>(d + kLayerSize * k + 80, 9);
      st<u32>(d + kLayerSize * k + 416, 9);
      st<u32>(d + kLayerSize * k + 400, 9);
      stf(d + kLayerSize * k + lFadeIn, 1.0f);
    }
    return d;
  }
  u32 in_use() { return ld<u32>(pool + pCount); }

  Fake *setup = nullptr, *teardown = nullptr, *search = nullptr;
  va clock = 0, pool = 0, list = 0, sys = 0;
  std::map<std::string, std::vector<va>> by_name;
};

TEST_F(DefinitionsTest, RegisteringListsNormalisesAndKeysInOrder) {
  va a = definition("Glow"), b = definition("GLOW");
  call_this(sub_0003B480, sys, a);
  call_this(sub_0003B480, sys, b);
  EXPECT_EQ(ld<u32>(list), a);
  EXPECT_EQ(ld<u32>(list + 4), b);
  EXPECT_EQ(ld<u32>(list + 8), 2u);
  EXPECT_EQ(ld<u32>(a + dNext), b);
  EXPECT_EQ(ld<u32>(b + dPrev), a);
  EXPECT_EQ(ld<u64>(a + dKey), key("glow"));
  EXPECT_EQ(setup->count(), 2u);
  EXPECT_EQ(setup->calls[0].ecx, a);
  // Codes out of range take the fixed values 2, 1 and 0.
  for (u32 k = 0; k < 4; k++) {
    EXPECT_EQ(ld<u32>(a + kLayerSize * k + 80), 2u);
    EXPECT_EQ(ld<u32>(a + kLayerSize * k + 416), 1u);
    EXPECT_EQ(ld<u32>(a + kLayerSize * k + 400), 0u);
  }
  u64 k = key("glow");
  EXPECT_EQ(call_this(sub_00039E70, list, static_cast<u32>(k), static_cast<u32>(k >> 32)), a);
  EXPECT_EQ(call_this(sub_00039E70, list, 1u, 2u), 0u);
}

TEST_F(DefinitionsTest, ANormalisationCodeInRangeTakesItsTablesLabel) {
  // No case body of the three switches is known: the label the image's table gives is jumped to.
  Fake& body = fake(0x0003A4E0, 4);
  place_u32s(0x3A4FC, {0x3A4E0, 0x3A4E0, 0x3A4E0, 0x3A4E0, 0x3A4E0, 0x3A4E0});
  va d = definition("x");
  st<u32>(d + 80, 3);
  call_std(sub_0003A430, d);
  ASSERT_EQ(body.count(), 1u);
  EXPECT_EQ(body.calls[0].arg(0), d);
  EXPECT_EQ(ld<u32>(d + 80), 3u);
  EXPECT_EQ(ld<u32>(d + 416), 9u) << "nothing after the jump runs here";
}

TEST_F(DefinitionsTest, ALateDefinitionResolvesStampsAndBindsItsAssignments) {
  va m1 = material("skin"), m2 = material("skin");
  va hero = model("Hero", {m1}), other = model("Hero", {m2});
  by_name["hero"] = {hero, other};
  call_this(sub_0003B220, sys, str("Hero"), str("skin"), str("Glow"), 0x3u, str(""));
  ASSERT_EQ(in_use(), 1u);
  va e = entry_at(pool, 0);
  EXPECT_EQ(ld<u32>(e + aDef), 0u);
  EXPECT_EQ(ld<u32>(e + aOwner0), hero);
  EXPECT_EQ(ld<u32>(m1 + mAssignment), e);
  EXPECT_EQ(ld<u32>(m2 + mAssignment), e);
  EXPECT_EQ(ld<u32>(e + aOnTick), 0u) << "no definition: no stamp";
  // Materials of the first owner unbound meanwhile get bound by the registration.
  st<u32>(m1 + mAssignment, 0);
  st<u32>(e + aBound, 1);
  va d = definition("GLOW");
  call_this(sub_0003B480, sys, d);
  EXPECT_EQ(ld<u32>(e + aDef), d);
  EXPECT_EQ(ld<i32>(e + aOnTick), 700);
  EXPECT_EQ(ld<i32>(e + aOnTick + 4), 700);
  EXPECT_EQ(ld<i32>(e + aOnTick + 8), 0);
  EXPECT_EQ(ld<i32>(e + aStamp), 700);
  EXPECT_EQ(ld<u32>(m1 + mAssignment), e);
  EXPECT_EQ(ld<u32>(e + aBound), 2u);
  EXPECT_EQ(call_std(sub_0003A260, m1, hero), e);
  // Unregistered: the entry keeps its key and bindings but loses its definition.
  call_this(sub_0003AE40, sys, d);
  EXPECT_EQ(ld<u32>(e + aDef), 0u);
  EXPECT_EQ(ld<u32>(list), 0u);
  EXPECT_EQ(ld<u32>(list + 4), 0u);
  EXPECT_EQ(ld<u32>(list + 8), 0u);
  EXPECT_EQ(teardown->count(), 1u);
  EXPECT_EQ(call_std(sub_0003A260, m1, hero), 0u);
}

TEST_F(DefinitionsTest, UnlinkingFromTheMiddleKeepsTheOthersLinked) {
  va a = definition("a"), b = definition("b"), c = definition("c");
  for (va d : {a, b, c}) call_this(sub_0003B480, sys, d);
  call_this(sub_0003A6C0, list, b);
  EXPECT_EQ(ld<u32>(a + dNext), c);
  EXPECT_EQ(ld<u32>(c + dPrev), a);
  EXPECT_EQ(ld<u32>(list + 8), 2u);
  call_this(sub_0003A6C0, list, b);  // not listed any more: nothing changes
  EXPECT_EQ(ld<u32>(list + 8), 2u);
  call_this(sub_0003A6C0, list, a);
  EXPECT_EQ(ld<u32>(list), c);
  EXPECT_EQ(ld<u32>(c + dPrev), 0u);
  call_this(sub_0003A6C0, list, c);
  EXPECT_EQ(ld<u32>(list), 0u);
  EXPECT_EQ(ld<u32>(list + 4), 0u);
}

TEST_F(DefinitionsTest, OverridesGetAHeadThatGoesWithTheirLastOverride) {
  va d = definition("Dark");
  call_this(sub_0003B480, sys, d);
  va m = material("skin");
  va a = model("Guard", {m}), b = model("Guard", {});
  va shared = model("GuardShared", {m});
  st<u32>(a + oShared, shared);
  st<u32>(b + oShared, shared);
  call_this(sub_0003B360, sys, a, str("skin"), str("dark"), 1u, str(""));
  ASSERT_EQ(in_use(), 2u);
  va head = entry_at(pool, 0), o1 = entry_at(pool, 1);
  EXPECT_EQ(ld<u32>(head + aKind), 2u);
  EXPECT_EQ(ld<u32>(head + aFlags), 0u);
  EXPECT_EQ(key_at(head, aDefKey), 0u);
  EXPECT_EQ(ld<u32>(head + aOwner0), shared);
  EXPECT_EQ(ld<u32>(m + mAssignment), head);
  EXPECT_EQ(ld<u32>(head + aNext), o1);
  EXPECT_EQ(ld<u32>(o1 + aKind), 3u);
  EXPECT_EQ(ld<u32>(o1 + aOwner0), a);
  EXPECT_EQ(ld<u32>(o1 + aDef), d);
  EXPECT_EQ(ld<i32>(o1 + aOnTick), 700);
  EXPECT_EQ(call_std(sub_0003A260, m, a), o1);
  // The second owner with the same shared model joins the chain.
  call_this(sub_0003B360, sys, b, str("skin"), str("dark"), 2u, str(""));
  va o2 = entry_at(pool, 2);
  EXPECT_EQ(ld<u32>(o1 + aNext), o2);
  EXPECT_EQ(call_std(sub_0003A260, m, b), o2);
  // Switching the owner's override; a definition name not registered leaves it inactive.
  call_this(sub_0003AD30, sys, b, str("skin"), 0u, 3u, str(""));
  EXPECT_EQ(ld<u32>(o2 + aFlags), 3u);
  EXPECT_EQ(ld<u32>(o2 + aDef), d);
  call_this(sub_0003AD30, sys, b, str("skin"), str("nothing"), 3u, str(""));
  EXPECT_EQ(ld<u32>(o2 + aDef), 0u);
  // Removing the first override relinks the head to the second; the last takes the head along.
  EXPECT_EQ(call_this(sub_0003ADB0, sys, a, str("skin"), 0u) & 0xFF, 0u);
  EXPECT_EQ(ld<u32>(head + aNext), o2);
  EXPECT_EQ(in_use(), 2u);
  call_this(sub_0003ADB0, sys, b, str("skin"), 0u);
  EXPECT_EQ(in_use(), 0u);
  EXPECT_EQ(ld<u32>(head + aKind), 0u);
}

TEST_F(DefinitionsTest, AnOverrideStopsWhenThePoolIsFull) {
  for (u32 i = 0; i < kEntries; i++) st<u32>(entry_at(pool, i) + aKind, 4);
  st<u32>(pool + pCount, kEntries);
  va owner = model("Guard", {});
  call_this(sub_0003B360, sys, owner, str("skin"), str("dark"), 1u, str(""));
  EXPECT_EQ(in_use(), kEntries);
  for (u32 i = 0; i < kEntries; i++) ASSERT_EQ(ld<u32>(entry_at(pool, i) + aOwner0), 0u) << i;
  // A head there but no room for the override: the head is left without one.
  st<u32>(entry_at(pool, 0) + aKind, 0);
  st<u32>(pool + pCount, kEntries - 1);
  call_this(sub_0003B360, sys, owner, str("skin"), str("dark"), 1u, str(""));
  EXPECT_EQ(ld<u32>(entry_at(pool, 0) + aKind), 2u);
  EXPECT_EQ(ld<u32>(entry_at(pool, 0) + aNext), 0u);
}

TEST_F(DefinitionsTest, StandaloneSharedSwitchAndRelease) {
  va d = definition("Pulse");
  call_this(sub_0003B480, sys, d);
  va e = call_this(sub_0003B300, sys, str("pulse"), 1u);
  ASSERT_NE(e, 0u);
  EXPECT_EQ(ld<u32>(e + aKind), 4u);
  EXPECT_EQ(ld<u32>(e + aDef), d);
  EXPECT_EQ(ld<i32>(e + aOnTick), 700);
  // Shared entry: no models of that name; switching stamps the change, remove by names.
  call_this(sub_0003B220, sys, str("Door"), str("wood"), str("pulse"), 1u, str(""));
  va s = entry_at(pool, 1);
  EXPECT_EQ(ld<u32>(s + aDef), d);
  EXPECT_EQ(ld<i32>(s + aOnTick), 0) << "no model collected: no stamp";
  st<i32>(clock + 4, 900);
  call_this(sub_0003AC70, sys, str("door"), str("wood"), 0u, 3u, str(""));
  EXPECT_EQ(ld<u32>(s + aFlags), 3u);
  EXPECT_EQ(ld<i32>(s + aOnTick + 4), 900);
  EXPECT_EQ(ld<i32>(s + aOnTick), 0);
  EXPECT_EQ(call_this(sub_0003ACF0, sys, s) & 0xFF, 0u);
  EXPECT_EQ(in_use(), 2u);
  EXPECT_EQ(call_this(sub_0003ACE0, sys, str("door"), str("wood"), str("")) & 0xFF, 1u);
  EXPECT_EQ(call_this(sub_0003ACE0, sys, str("door"), str("wood"), str("")) & 0xFF, 0u);
  EXPECT_EQ(call_this(sub_0003ACF0, sys, e) & 0xFF, 1u);
  EXPECT_EQ(in_use(), 0u);
  call_this(sub_0003B300, sys, str("pulse"), 1u);
  call_this(sub_0003B300, sys, str("pulse"), 1u);
  call_this(sub_0003AD10, sys);
  EXPECT_EQ(in_use(), 0u);
}

}  // namespace
