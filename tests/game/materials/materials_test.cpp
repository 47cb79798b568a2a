// The material system: name keys, the singletons (also after failed allocations), the assignment
// pool's fill, searches and releases, binding, the active assignment and layer stamps.
#include <cmath>
#include <limits>

#include "game/materials/materials.h"
#include "tests/game/materials/materials_fixture.h"

using namespace effects_test;
using namespace mat;

GX_DECL(0003ABF0);
GX_DECL(0003B720);
GX_DECL(0003A1D0);
GX_DECL(00039D90);
GX_DECL(00039E10);
GX_DECL(00039A40);
GX_DECL(00039EB0);
GX_DECL(00039A30);
GX_DECL(0003A150);
GX_DECL(00039F00);
GX_DECL(0003B0C0);
GX_DECL(0003AA40);
GX_DECL(0003AB00);
GX_DECL(0003A0F0);
GX_DECL(0003A790);
GX_DECL(0003A8F0);
GX_DECL(00039F60);
GX_DECL(0003AA00);
GX_DECL(0003A0A0);
GX_DECL(0003AF70);
GX_DECL(0003AE60);
GX_DECL(0003B5A0);
GX_DECL(0003A2C0);
GX_DECL(0003A2F0);
GX_DECL(0003A390);
GX_DECL(0003A540);
GX_DECL(0003A260);

namespace {
constexpr u64 kAbcKey = 0x86E6D549EC87168Aull;

class MaterialsTest : public materials_test::MaterialModelsTest {
 protected:
  void SetUp() override {
    EffectsTest::SetUp();
    place_str(kEmptyText, "");
    // The texture's short name, as its owner defines it.
    fake(0x54200, 0).body = [](Fake&, FakeCall& c) { regs().eax = ld<u32>(c.ecx + kTexName); };
    fake(0x455A0, 4);
  }

  u64 key(std::string_view s) {
    va p = str(s);
    call_std(sub_0003A150, p, static_cast<u32>(s.size()));
    return (static_cast<u64>(r().edx) << 32) | r().eax;
  }
  va new_pool() {
    va p = alloc(kPoolSize);
    st<u32>(p + 4, 0xA5A5A5A5);
    call_this(sub_00039F00, p);
    return p;
  }
  va fill_entry(va pool, std::string_view first, std::string_view def, std::string_view second, u32 flags, u32 kind,
                std::string_view third = "") {
    return call_this(sub_0003B0C0, pool, str(first), str(def), str(second), flags, kind, str(third));
  }
  va system_with(va pool) {
    va sys = alloc(8);
    st<u32>(sys + sPool, pool);
    return sys;
  }
};
}  // namespace

TEST_F(MaterialsTest, NameKeysAreCaseBlindAndTheEmptyNameIsZero) {
  EXPECT_EQ(key(""), 0u);
  EXPECT_EQ(key("abc"), kAbcKey);
  EXPECT_EQ(key("ABC"), kAbcKey);
  EXPECT_NE(key("abd"), kAbcKey);
  // A byte above 0x7F enters as a negative value: "\xE9" differs from "i" (0xE9 - 0x80 = 0x69).
  EXPECT_NE(key("\xE9"), key("i"));
  EXPECT_EQ(call_this(sub_00039A30, 0x1234u), 0x1234u);
}

TEST_F(MaterialsTest, SingletonsAreCreatedFromTheSceneHeapAndDestroyed) {
  EXPECT_EQ(call_cdecl(sub_0003A1D0), 0u);
  EXPECT_EQ(call_cdecl(sub_00039A40), 0u);
  Fake& waves = fake(0x534A0, 0);
  waves.body = [](Fake&, FakeCall& c) { regs().eax = c.ecx; };
  Fake& rnd = fake(0x531A0, 0);
  rnd.body = [](Fake&, FakeCall& c) { regs().eax = c.ecx; };
  call_cdecl(sub_0003ABF0);
  call_cdecl(sub_00039D90);
  va sys = call_cdecl(sub_0003A1D0), clock = call_cdecl(sub_00039A40);
  ASSERT_NE(sys, 0u);
  ASSERT_NE(clock, 0u);
  va pool = ld<u32>(sys + sPool), list = ld<u32>(sys + sList);
  EXPECT_EQ(ld<u32>(pool + pCount), 0u);
  for (u32 i = 0; i < kEntries; i++) ASSERT_EQ(ld<u32>(entry_at(pool, i) + aKind), 0u);
  EXPECT_EQ(ld<u32>(list + 12), pool);
  EXPECT_EQ(ld<u32>(clock + 12), waves.calls.at(0).ecx);
  EXPECT_EQ(ld<u32>(clock + 8), rnd.calls.at(0).ecx);
  for (const Allocation& a : allocations) EXPECT_EQ(a.tag, 80u);
  call_cdecl(sub_0003B720);
  call_cdecl(sub_00039E10);
  EXPECT_EQ(call_cdecl(sub_0003A1D0), 0u);
  EXPECT_EQ(call_cdecl(sub_00039A40), 0u);
  EXPECT_EQ(freed, (std::vector<va>{list, pool, sys, waves.calls[0].ecx, rnd.calls[0].ecx, clock}));
}

TEST_F(MaterialsTest, AMissingPoolFindsNothingAndReadsNoAddressZero) {
  fail_sizes = {kPoolSize};
  call_cdecl(sub_0003ABF0);
  va sys = call_cdecl(sub_0003A1D0);
  ASSERT_NE(sys, 0u);
  EXPECT_EQ(ld<u32>(sys + sPool), 0u);
  EXPECT_EQ(ld<u32>(ld<u32>(sys + sList) + 12), 0u);
  // Address 0 of the guest holds entries that would match if they were read.
  st<u32>(0, 1);
  st<u32>(8 + aKind, 1);
  va m = material("tex");
  va owner = model("Hero", {m});
  call_this(sub_0003AE60, sys, m, owner);
  call_this(sub_0003B5A0, sys, owner);
  call_this(sub_0003A2F0, sys, owner);
  EXPECT_EQ(ld<u32>(m + mAssignment), 0u);
  EXPECT_EQ(static_cast<i32>(call_this(sub_0003A0F0, 0u, 0u, 0u, 0u, 0u)), -1);
  EXPECT_EQ(call_this(sub_0003B0C0, 0u, str("a"), str("b"), str("c"), 1u, 4u, str("")), 0u);
  EXPECT_EQ(call_this(sub_0003A8F0, 0u, str(""), str(""), str("")) & 0xFF, 0u);
  EXPECT_EQ(ld<u32>(0), 1u);
}

TEST_F(MaterialsTest, PoolCases) {
  struct Case {
    const char* what;
    std::function<void(va pool)> run;
  } cases[] = {
      {"a kind 2 head is reused by kind 1",
       [&](va pool) {
         va head = fill_entry(pool, "Hero", "", "skin", 0, 2);
         st<u32>(head + aNext, 0x4444);
         st<u32>(head + aBound, 3);
         va e = fill_entry(pool, "HERO", "Glow", "Skin", 5, 1, "x");
         EXPECT_EQ(e, head);
         EXPECT_EQ(ld<u32>(pool + pCount), 1u);
         EXPECT_EQ(ld<u32>(e + aKind), 1u);
         EXPECT_EQ(ld<u32>(e + aNext), 0x4444u);
         EXPECT_EQ(ld<u32>(e + aBound), 3u);
         EXPECT_EQ(ld<u32>(e + aFlags), 5u);
         EXPECT_EQ(key_at(e, aDefKey), key("glow"));
         EXPECT_EQ(key_at(e, aKey3), key("X"));
         // Kind 2, 3 and 4 always take a fresh entry.
         EXPECT_NE(fill_entry(pool, "Hero", "", "skin", 0, 2), head);
         EXPECT_EQ(ld<u32>(pool + pCount), 2u);
       }},
      {"kind 3 is found only for its owner",
       [&](va pool) {
         va e = fill_entry(pool, "Hero", "Glow", "skin", 7, 3);
         st<u32>(e + aOwner0, 0xA000);
         va out = alloc(4);
         st<u32>(out, 0xDEAD);
         EXPECT_EQ(call_this(sub_0003A790, pool, str("hero"), 0u, str("skin"), 3u, 0xB000u, 9u, str(""), out), 0u);
         EXPECT_EQ(ld<u32>(out), 0xDEADu);
         for (u32 kind : {2u, 4u})
           EXPECT_EQ(call_this(sub_0003A790, pool, str("hero"), 0u, str("skin"), kind, 0xA000u, 9u, str(""), out), 0u);
         EXPECT_EQ(call_this(sub_0003A790, pool, str("hero"), str("Dim"), str("skin"), 3u, 0xA000u, 9u, str(""), out), e);
         EXPECT_EQ(ld<u32>(out), 7u);
         EXPECT_EQ(ld<u32>(e + aFlags), 9u);
         EXPECT_EQ(key_at(e, aDefKey), key("dim"));
       }},
      {"scans end at the count",
       [&](va pool) {
         va target = entry_at(pool, 5);
         st<u64>(target + aKey1, key("a"));
         st<u64>(target + aKey2, key("b"));
         st<u32>(target + aKind, 1);
         st<u32>(entry_at(pool, 0) + aKind, 4);
         st<u32>(pool + pCount, 1);
         EXPECT_EQ(static_cast<i32>(call_this(sub_0003A0F0, pool, key("a"), key("b"))), -1);
         EXPECT_EQ(static_cast<i32>(call_this(sub_0003AA40, pool, str("a"), str("b"))), -1);
         st<u32>(pool + pCount, 2);
         EXPECT_EQ(static_cast<i32>(call_this(sub_0003A0F0, pool, key("a"), key("b"))), 5);
         EXPECT_EQ(static_cast<i32>(call_this(sub_0003AA40, pool, str("A"), str("B"))), 5);
       }},
      {"release unbinds every material of its owners",
       [&](va pool) {
         va e = fill_entry(pool, "Hero", "Glow", "skin", 0xF, 1);
         va other = fill_entry(pool, "Hero", "Glow", "hair", 0, 1);
         va m1 = material("skin"), m2 = material("hair");
         st<u32>(m1 + mAssignment, e);
         st<u32>(m2 + mAssignment, other);
         va owner = model("Hero", {m1, m2});
         st<u32>(e + aOwner0, owner);
         st<u32>(e + aBound, 1);
         st<u32>(e + aStamp, 0x77);
         EXPECT_EQ(call_this(sub_0003AA00, pool, e) & 0xFF, 1u);
         EXPECT_EQ(ld<u32>(m1 + mAssignment), 0u);
         EXPECT_EQ(ld<u32>(m2 + mAssignment), 0u);
         EXPECT_EQ(ld<u32>(pool + pCount), 1u);
         EXPECT_EQ(ld<u32>(e + aKind), 0u);
         EXPECT_EQ(ld<u32>(e + aOwner0), 0u);
         EXPECT_EQ(ld<u32>(e + aFlags), 0xFu) << "flags and stamps stay";
         EXPECT_EQ(ld<u32>(e + aStamp), 0x77u);
         EXPECT_EQ(call_this(sub_0003AA00, pool, e + 4) & 0xFF, 0u);
         call_this(sub_00039F60, pool, 0u);  // a free entry: nothing changes
         EXPECT_EQ(ld<u32>(pool + pCount), 1u);
       }},
      {"removing a chained entry leaves a head",
       [&](va pool) {
         va e = fill_entry(pool, "Hero", "Glow", "skin", 3, 1, "t");
         st<u32>(e + aNext, 0x5000);
         st<u32>(e + aDef, 0x6000);
         EXPECT_EQ(call_this(sub_0003A8F0, pool, str("hero"), str("skin"), str("T")) & 0xFF, 1u);
         EXPECT_EQ(ld<u32>(e + aKind), 2u);
         EXPECT_EQ(ld<u32>(e + aDef), 0u);
         EXPECT_EQ(ld<u32>(e + aFlags), 0u);
         EXPECT_EQ(key_at(e, aDefKey), 0u);
         st<u32>(e + aNext, 0);
         EXPECT_EQ(call_this(sub_0003A8F0, pool, str("hero"), str("skin"), str("T")) & 0xFF, 1u);
         EXPECT_EQ(ld<u32>(e + aKind), 0u);
         EXPECT_EQ(ld<u32>(pool + pCount), 0u);
         EXPECT_EQ(call_this(sub_0003A8F0, pool, str("hero"), str("skin"), str("nothing")) & 0xFF, 0u);
       }},
      {"clearing a definition keeps keys and bindings",
       [&](va pool) {
         va a = fill_entry(pool, "Hero", "Glow", "skin", 1, 1);
         va b = fill_entry(pool, "Hero", "Dim", "hair", 1, 1);
         st<u32>(a + aDef, 0x100);
         st<u32>(b + aDef, 0x200);
         call_this(sub_0003A0A0, pool, key("glow"));
         EXPECT_EQ(ld<u32>(a + aDef), 0u);
         EXPECT_EQ(ld<u32>(b + aDef), 0x200u);
         EXPECT_EQ(key_at(a, aDefKey), key("glow"));
       }},
      {"owner search, also through a shared model",
       [&](va pool) {
         va owner = model("Hero", {});
         va e = fill_entry(pool, "Hero", "", "skin", 0, 2);
         EXPECT_EQ(static_cast<i32>(call_this(sub_0003AB00, pool, owner, str("skin"))), -1);
         st<u32>(e + aOwner0, owner);
         EXPECT_EQ(static_cast<i32>(call_this(sub_0003AB00, pool, owner, str("skin"))), 0);
         va other = model("Hero", {});
         st<u32>(other + oShared, owner);
         EXPECT_EQ(static_cast<i32>(call_this(sub_0003AB00, pool, other, str("skin"))), 0);
       }},
      {"the full pool fills nothing",
       [&](va pool) {
         for (u32 i = 0; i < kEntries; i++) ASSERT_NE(fill_entry(pool, "", "", "", 0, 4), 0u) << i;
         EXPECT_EQ(ld<u32>(pool + pCount), 150u);
         EXPECT_EQ(fill_entry(pool, "a", "b", "c", 1, 4), 0u);
         EXPECT_EQ(fill_entry(pool, "a", "b", "c", 1, 1), 0u);
         EXPECT_EQ(ld<u32>(pool + pCount), 150u);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.run(new_pool());
  }
}

TEST_F(MaterialsTest, TheActiveAssignmentFollowsTheOwnersOverride) {
  va shared = alloc(96), off = alloc(96), on = alloc(96);
  st<u32>(shared + aDef, 0x100);
  st<u32>(shared + aFlags, 1);
  st<u32>(shared + aNext, off);
  st<u32>(off + aOwner0, 0xA000);
  st<u32>(off + aDef, 0x200);
  st<u32>(off + aNext, on);
  st<u32>(on + aOwner0, 0xB000);
  st<u32>(on + aDef, 0x300);
  st<u32>(on + aFlags, 2);
  va m = alloc(140);
  EXPECT_EQ(call_std(sub_0003A260, m, 0xA000u), 0u) << "an unbound material";
  st<u32>(m + mAssignment, shared);
  EXPECT_EQ(call_std(sub_0003A260, m, 0xA000u), 0u) << "an inactive override hides the shared entry";
  EXPECT_EQ(call_std(sub_0003A260, m, 0xB000u), on);
  EXPECT_EQ(call_std(sub_0003A260, m, 0xC000u), shared);
  st<u32>(shared + aFlags, 0);
  EXPECT_EQ(call_std(sub_0003A260, m, 0xC000u), 0u);
  st<u32>(shared + aFlags, 1);
  st<u32>(shared + aDef, 0);
  EXPECT_EQ(call_std(sub_0003A260, m, 0xC000u), 0u) << "a head has no definition";
}

TEST_F(MaterialsTest, StampsHonourTheFadeThreshold) {
  va clock = alloc(16);
  st<u32>(kClockPtr, clock);
  st<i32>(clock + 4, 1000);
  stf(kFadeThreshold, 0.5f);
  va def = alloc(4 * kLayerSize);
  const float durations[4] = {0.5f, 0.6f, std::numeric_limits<float>::quiet_NaN(), 0.0f};
  for (u32 k = 0; k < 4; k++) {
    stf(def + kLayerSize * k + lFadeIn, durations[k]);
    stf(def + kLayerSize * k + lFadeOut, durations[k]);
  }
  va e = alloc(96);
  st<u32>(e + aFlags, 0xF);
  call_std(sub_0003A540, e, 0u);
  for (u32 k = 0; k < 4; k++) EXPECT_EQ(ld<i32>(e + aOnTick + 4 * k), 0) << "no definition: nothing stamped";
  st<u32>(e + aDef, def);
  call_std(sub_0003A540, e, 0xFFFFFF00u);  // only the low byte of the old flags is read
  for (u32 k = 0; k < 4; k++) {
    EXPECT_EQ(ld<i32>(e + aOnTick + 4 * k), 1000) << k;
    EXPECT_EQ(ld<i32>(e + aStamp + 4 * k), k == 1 ? 1000 : 0) << k;
  }
  fill(e + aStamp, 0, 16);
  st<i32>(clock + 4, 2000);
  st<u32>(e + aFlags, 0);
  call_std(sub_0003A540, e, 0xFu);
  EXPECT_EQ(ld<u32>(e + aFlags), 2u) << "the layer fading out stays on";
  for (u32 k = 0; k < 4; k++) EXPECT_EQ(ld<i32>(e + aStamp + 4 * k), k == 1 ? -2000 : 0) << k;
}

TEST_F(MaterialsTest, BindingUsesTheTextureKeyFirstAndTheOwnerKeySecond) {
  va pool = new_pool(), sys = system_with(pool);
  va right = fill_entry(pool, "skin", "", "Hero", 0, 4);
  fill_entry(pool, "Hero", "", "skin", 0, 4);
  va m = material("skin");
  va owner = model("hero", {m});
  call_this(sub_0003AE60, sys, m, owner);
  EXPECT_EQ(ld<u32>(m + mAssignment), right);
  EXPECT_EQ(ld<u32>(right + aBound), 1u);
  EXPECT_EQ(ld<u32>(right + aOwner0), owner);
  // No texture (or base textures off): nothing.
  va m2 = material("skin");
  st<u8>(kNoTexture, 1);
  call_this(sub_0003AE60, sys, m2, owner);
  EXPECT_EQ(ld<u32>(m2 + mAssignment), 0u);
  st<u8>(kNoTexture, 0);
  call_std(sub_0003A2C0, m);
  EXPECT_EQ(ld<u32>(m + mAssignment), 0u);
  EXPECT_EQ(ld<u32>(right + aBound), 0u);
}

TEST_F(MaterialsTest, SharedEntriesTakeUpToThreeModels) {
  va pool = new_pool(), sys = system_with(pool);
  va e = fill_entry(pool, "Hero", "Glow", "skin", 1, 1);
  va models[4], mats[4];
  for (int i = 0; i < 4; i++) {
    mats[i] = material("skin");
    models[i] = model("HERO", {mats[i]});
  }
  va plain = model("Hero", {material("hair")});
  call_this(sub_0003B5A0, sys, plain);
  EXPECT_EQ(ld<u32>(e + aOwner0), 0u) << "no matching material: no owner";
  for (va mo : models) call_this(sub_0003B5A0, sys, mo);
  EXPECT_EQ(ld<u32>(e + aOwner0), models[0]);
  EXPECT_EQ(ld<u32>(e + aOwner1), models[1]);
  EXPECT_EQ(ld<u32>(e + aOwner2), models[2]);
  EXPECT_EQ(ld<u32>(mats[3] + mAssignment), 0u);
  EXPECT_EQ(ld<u32>(e + aBound), 3u);
  // Already bound: nothing more.
  EXPECT_EQ(call_this(sub_0003AF70, sys, e, models[0], key("skin"), str("")) & 0xFF, 0u);
  call_this(sub_0003A2F0, sys, models[1]);
  EXPECT_EQ(ld<u32>(e + aOwner1), 0u);
  EXPECT_EQ(ld<u32>(mats[1] + mAssignment), e) << "materials stay bound";
}

TEST_F(MaterialsTest, CollectingANameStopsAtSixtyFourPlaces) {
  va shared = alloc(600);
  va models[64];
  for (u32 i = 0; i < 64; i++) {
    models[i] = alloc(600);
    st<u32>(models[i] + oShared, shared);
  }
  Fake& search = fake(0x413B0, 12);
  search.body = [&](Fake&, FakeCall& c) {
    for (u32 i = 0; i < c.arg(2); i++) {
      va obj = alloc(64);
      st<u32>(obj + 32, models[i]);
      st<u32>(c.arg(1) + 4 * i, obj);
    }
  };
  va out = alloc(4 * 65);
  st<u32>(out + 256, 0x5E5E5E5E);
  EXPECT_EQ(call_std(sub_0003A390, str("hero"), out), 64u);
  EXPECT_EQ(search.calls.at(0).ecx, kRenderList);
  EXPECT_EQ(ld<u32>(out), shared);
  for (u32 i = 1; i < 64; i++) ASSERT_EQ(ld<u32>(out + 4 * i), models[i - 1]) << i;
  EXPECT_EQ(ld<u32>(out + 256), 0x5E5E5E5Eu) << "nothing past the caller's array";
}

TEST_F(MaterialsTest, ClearingAnEntryRecord) {
  va e = alloc(100);
  fill(e, 0xCC, 100);
  EXPECT_EQ(call_this(sub_00039EB0, e), 0u);
  for (u32 i = 0; i < 24; i++) EXPECT_EQ(ld<u32>(e + 4 * i), 0u);
  EXPECT_EQ(ld<u32>(e + 96), 0xCCCCCCCCu);
}
