// Render passes: the record (bindings, bounds, destruction), the factory and totals, the drawing
// statistics, the node drawing with its deferral into the sorted list, the sort keys and the
// drawing of sorted and chained entries.
#include <cstring>

#include "game/effects/effects.h"
#include "tests/game/effects/effects_fixture.h"

using namespace effects_test;
using namespace fx;

GX_DECL(000469C0);
GX_DECL(00046A70);
GX_DECL(00046B10);
GX_DECL(00046CA0);
GX_DECL(000470C0);
GX_DECL(000470E0);
GX_DECL(00046CC0);
GX_DECL(00046970);
GX_DECL(000476D0);
GX_DECL(000475D0);
GX_DECL(00047600);
GX_DECL(000474B0);
GX_DECL(00047580);
GX_DECL(00047680);
GX_DECL(00046DB0);
GX_DECL(00046960);
GX_DECL(000485B0);
GX_DECL(000480D0);
GX_DECL(000479A0);
GX_DECL(00047370);
GX_DECL(00047120);
GX_DECL(00047AA0);
GX_DECL(00047490);
GX_DECL(00047900);
GX_DECL(00047950);

namespace {
constexpr float kStep = 0.25f, kDistance = 100.0f;

class PassTest : public EffectsTest {
 protected:
  void SetUp() override {
    EffectsTest::SetUp();
    fake(0x5C190, 4).body = [](Fake&, FakeCall& c) { st<u32>(c.ecx, 0); };
    fake(0x129780, 0).body = [](Fake&, FakeCall& c) { st<u32>(c.ecx, 0); };
    stf(0x2CD0AC, kStep);
    place_floats(0x3770FC, {7.0f, 8.0f, 9.0f});
    place_floats(0x2CD0B4, {-1.0f});
    place_floats(0x2CD0B0, {-2.0f});
    place_str(0x2C81CC, "");
    // The view's side of the deferred list and the scene's node queries.
    fake(0x263B0, 4).body = [this](Fake&, FakeCall& c) { regs().eax = buffer_full ? 0 : alloc(c.arg(0)); };
    filed = &fake(0x26390, 4);
    distance = &fake(0x263F0, 8);
    distance->body = [](Fake&, FakeCall&) { x87::push(kDistance); };
    lights = &fake(0x44300, 4);
    lights->result = 0x1111;
    fake(0x442E0, 0).result = 1;
    transform = &fake(0x33610, 20);
    cull = &fake(0x2F8D0, 4);
    rooms = alloc(8);
    fake(0x4E5F0, 0).result = rooms;
    drawn = &fake(0x4D630, 8);
    layered = &fake(0x5A270, 20);
    owner = alloc(600);
    st<u32>(owner + 196, alloc(64));
    node = alloc(132);
  }

  // A pass of `n` stages whose slots bind `mats` directly; stage i's entry has geometry 0x6000 + i.
  va pass_of(std::initializer_list<va> mats) {
    va p = alloc(64);
    call_this(sub_000469C0, p);
    u32 n = static_cast<u32>(mats.size());
    va table = alloc(4 * n + 4), bt = alloc(20), slots = alloc(4 * n + 4);
    st<u32>(p + 8, table);
    st<u32>(bt + 12, slots);
    st<u32>(p + 52, bt);
    u32 i = 0;
    for (va m : mats) {
      va e = alloc(40);
      st<u32>(e + eGeometry, 0x6000 + i);
      st<u32>(table + 4 * i, e);
      st<u32>(slots + 4 * i, m);
      i++;
    }
    st<u16>(p + 12, static_cast<u16>(n));
    st<u32>(node + 108, p);
    return p;
  }
  va material(u32 flags) {
    va m = alloc(140);
    st<u32>(m + mFlags, flags);
    return m;
  }

  bool buffer_full = false;
  Fake *filed = nullptr, *distance = nullptr, *lights = nullptr, *transform = nullptr, *cull = nullptr;
  Fake *drawn = nullptr, *layered = nullptr;
  va rooms = 0, owner = 0, node = 0;
};
}  // namespace

TEST_F(PassTest, RecordBindingsAndBounds) {
  va p = call_cdecl(sub_000476D0);
  ASSERT_NE(p, 0u);
  EXPECT_EQ(allocations.back().size, 64u);
  EXPECT_EQ(allocations.back().tag, 12u);
  EXPECT_EQ(ld<u32>(p), 0x2CD098u);
  EXPECT_EQ(ld<u32>(p + 4), 1u);
  EXPECT_EQ(ld<u16>(p + 12), 0u);
  va lo = alloc(12), hi = alloc(12);
  call_this(sub_00046CC0, p, lo, hi);
  for (u32 i = 0; i < 3; i++) {
    EXPECT_EQ(ldf(lo + 4 * i), 7.0f + static_cast<float>(i));
    EXPECT_EQ(ldf(hi + 4 * i), 7.0f + static_cast<float>(i));
  }
  place_floats(p + 20, {0, 0, 0, 2, 4, 6});
  st<u32>(p + 16, 0x20);
  call_this(sub_00046CC0, p, lo, hi);
  const float want_lo[3] = {-0.5f, -1.0f, -1.5f}, want_hi[3] = {2.5f, 5.0f, 7.5f};
  for (u32 i = 0; i < 3; i++) {
    EXPECT_EQ(ldf(lo + 4 * i), want_lo[i]);
    EXPECT_EQ(ldf(hi + 4 * i), want_hi[i]);
  }
  st<u32>(p + 16, 0);
  call_this(sub_00046CC0, p, lo, hi);
  EXPECT_EQ(ldf(hi + 4), 4.0f);
  // The heap without room: no pass.
  fail_allocs_after = 0;
  EXPECT_EQ(call_cdecl(sub_000476D0), 0u);
}

TEST_F(PassTest, StagesBindingsAndDestruction) {
  va p = alloc(64);
  call_this(sub_000469C0, p);
  call_this(sub_00046B10, p, 3u);
  EXPECT_EQ(allocations.back().size, 12u);
  EXPECT_EQ(allocations.back().tag, 13u);
  std::vector<u32> order;
  va vt = alloc(8);
  st<u32>(vt, 0x610000);
  fake(0x610000, 4, 1).body = [&](Fake&, FakeCall& c) { order.push_back(c.ecx); };
  va e0 = object(vt, 40), e2 = object(vt, 40);
  call_this(sub_00046CA0, p, e0);
  call_this(sub_00046CA0, p, 0u);
  call_this(sub_00046CA0, p, e2);
  EXPECT_EQ(ld<u16>(p + 12), 3u);
  va bt = alloc(20), slots = alloc(12), mats = words({0xAA, 0xBB, 0xCC});
  st<u32>(bt + 12, slots);
  st<u32>(p + 52, bt);
  st<u32>(owner + 196, mats);
  call_this(sub_000470C0, p, 1u, 0x5000u, 2u);
  EXPECT_EQ(call_this(sub_000470E0, p, 1u, owner), 0x5000u) << "direct";
  st<u8>(bt + 8, 1);
  call_this(sub_000470C0, p, 1u, 0x5000u, 2u);
  EXPECT_EQ(call_this(sub_000470E0, p, 1u, owner), 0xCCu) << "indirect";
  // Destruction: setting table and binding table released, entries last first, null skipped.
  va settings = object(vt, 8), bvt = alloc(8);
  st<u32>(bvt, 0x620000);
  st<u32>(bt, bvt);
  Fake& release = fake(0x620000, 0, 0);
  st<u32>(p + 44, settings);
  va table = ld<u32>(p + 8);
  call_this(sub_00046A70, p);
  EXPECT_EQ(order, (std::vector<u32>{settings, e2, e0}));
  EXPECT_EQ(release.count(), 1u);
  EXPECT_EQ(freed, std::vector<va>{table});
  EXPECT_EQ(ld<u32>(p), 0x2CA768u);
  EXPECT_EQ(ld<u32>(p + 52), 0u);
}

TEST_F(PassTest, AuxiliaryObjectsAndTotals) {
  va aux = alloc(16);
  va vt = alloc(8);
  st<u32>(vt + 4, 0x630000);
  Fake& rel = fake(0x630000, 4, 1);
  va a = object(vt, 8), c = object(vt, 8);
  st<u32>(aux + 4, a);
  st<u32>(aux + 12, c);
  call_this(sub_00046970, aux);
  ASSERT_EQ(rel.count(), 2u);
  EXPECT_EQ(rel.calls[0].ecx, a);
  EXPECT_EQ(rel.calls[1].arg(0), 1u);
  EXPECT_EQ(ld<u32>(aux + 4) | ld<u32>(aux + 12), 0u);
  // Totals: a pair (0, 7) grows only the second; texture figures of slots 0 and 5.
  va tvt = alloc(48);
  st<u32>(tvt + 40, 0x640000);
  fake(0x640000, 0).result = 11;
  va m = alloc(140);
  st<u32>(m + 8, object(tvt, 8));
  st<u32>(m + 28, object(tvt, 8));
  va p = pass_of({m});
  call_this(sub_000475D0, p, words({0, 7}));
  EXPECT_EQ(ld<u32>(p + 60), 7u);
  EXPECT_EQ(ld<u32>(p + 56), 0u);
  call_this(sub_00047600, p, owner);
  EXPECT_EQ(ld<u32>(p + 56), 22u);
}

TEST_F(PassTest, DrawingStatisticsArrays) {
  Fake& ctor = fake(0x13F0CE, 20);
  Fake& dtor = fake(0x13E998, 16);
  call_cdecl(sub_000474B0, 2u);
  ASSERT_EQ(allocations.size(), 3u);
  EXPECT_EQ(allocations[0].size, 240u);
  EXPECT_EQ(allocations[1].size, 240u);
  EXPECT_EQ(allocations[2].size, 20u);
  for (const Allocation& a : allocations) EXPECT_EQ(a.tag, 168u);
  va el = ld<u32>(kStatsElements);
  EXPECT_EQ(el, allocations[2].block + 4);
  EXPECT_EQ(ld<u32>(el - 4), 2u);
  EXPECT_EQ(ctor.calls.at(0).args, (std::vector<u32>{el, 8, 2, 0x213540, 0x46960}));
  EXPECT_EQ(ld<u32>(kStatsCount), 2u);
  call_this(sub_00047680, el, str(""));
  EXPECT_EQ(allocations.back().size, 1u);
  EXPECT_EQ(ld<u8>(ld<u32>(el)), 0u);
  va cur = ld<u32>(kStatsCurrent), prev = ld<u32>(kStatsPrevious);
  for (u32 i = 0; i < 60; i++) st<u32>(cur + 4 * i, i + 1);
  call_cdecl(sub_00046DB0);
  for (u32 i = 0; i < 60; i++) {
    ASSERT_EQ(ld<u32>(prev + 4 * i), i + 1);
    ASSERT_EQ(ld<u32>(cur + 4 * i), 0u);
  }
  // The element's destructor frees its name and leaves the pointer.
  va name = ld<u32>(el);
  call_this(sub_00046960, el);
  EXPECT_EQ(freed, std::vector<va>{name});
  EXPECT_EQ(ld<u32>(el), name);
  freed.clear();
  call_cdecl(sub_00047580);
  EXPECT_EQ(dtor.calls.at(0).args, (std::vector<u32>{el, 8, 2, 0x46960}));
  EXPECT_EQ(freed, (std::vector<va>{cur, prev, el - 4}));
  EXPECT_EQ(ld<u32>(kStatsCount) | ld<u32>(kStatsCurrent) | ld<u32>(kStatsPrevious) | ld<u32>(kStatsElements), 0u);
  call_cdecl(sub_00047580);
  EXPECT_EQ(freed.size(), 3u) << "freeing twice frees nothing more";
}

TEST_F(PassTest, DeferralByMaterialAndOwnerFlags) {
  struct Case {
    u32 mflags, oflags;
    int kind;  // 0 drawn at once, 1 sorted entry, 2 chained entry
  } cases[] = {{0, 0, 0},           {0x100, 0, 1},       {0x800000, 0, 1},           {0, 0x4000, 1},
               {0x100, 0x10000, 0}, {0, 0x14000, 0},     {0x100, 0x40000000, 2},     {0x800000, 0x40004000, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.mflags << " " << c.oflags);
    filed->calls.clear();
    drawn->calls.clear();
    st<u32>(owner + 184, c.oflags);
    st<u32>(owner + 532, 0);
    stf(owner + 276, 0.75f);
    va m = material(c.mflags);
    va p = pass_of({m});
    va world = floats({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16});
    call_this(sub_000485B0, p, world, owner, node);
    EXPECT_EQ(drawn->count(), c.kind == 0 ? 1u : 0u);
    ASSERT_EQ(filed->count(), c.kind == 0 ? 0u : 1u);
    if (c.kind == 0) continue;
    va e = filed->calls[0].arg(0);
    EXPECT_EQ(ld<u32>(e), c.kind == 1 ? 0x2CD0B8u : 0x2CD0BCu);
    EXPECT_EQ(ld<u32>(e + 12), owner);
    EXPECT_EQ(ld<u32>(e + 16), node);
    EXPECT_EQ(ld<u32>(e + 20), 0u);
    EXPECT_EQ(ld<u32>(e + 8), 1u);
    EXPECT_EQ(ldf(e + 96), 0.75f);
    EXPECT_EQ(ldf(e + 32 + 60), 16.0f);
    EXPECT_EQ(ldf(e + 4), kDistance);
    if (c.kind == 2) EXPECT_EQ(ld<u32>(owner + 532), e);
  }
  // A full frame buffer drops the stage.
  filed->calls.clear();
  buffer_full = true;
  st<u32>(owner + 184, 0x4000);
  call_this(sub_000485B0, pass_of({material(0)}), floats({1}), owner, node);
  EXPECT_EQ(filed->count(), 0u);
}

TEST_F(PassTest, ChainedEntriesLinkAfterTheLastOneMade) {
  st<u32>(owner + 184, 0x40004000);
  va p = pass_of({material(0), material(0)});
  call_this(sub_000485B0, p, floats({0}), owner, node);
  va other = alloc(600);
  st<u32>(other + 184, 0x40004000);
  st<u32>(other + 532, 0x1);  // a chain already open
  call_this(sub_000485B0, p, floats({0}), other, node);
  ASSERT_EQ(filed->count(), 4u);
  va e0 = filed->calls[0].arg(0), e1 = filed->calls[1].arg(0), e2 = filed->calls[2].arg(0);
  EXPECT_EQ(ld<u32>(owner + 532), e0);
  EXPECT_EQ(ld<u32>(e0 + 100), e1);
  EXPECT_EQ(ld<u32>(e1 + 100), e2) << "the next one links after the last made, whichever owner";
  EXPECT_EQ(ld<u32>(0x30F6F4), filed->calls[3].arg(0));
}

TEST_F(PassTest, TransformAndLightsOncePerCall) {
  st<u8>(node + 112, 0x10);
  st<u32>(node + 116, 0x7777);
  va p = pass_of({material(0), material(0x100), material(0)});
  va world = floats({1});
  call_this(sub_000485B0, p, world, owner, node);
  EXPECT_EQ(transform->count(), 1u);
  EXPECT_EQ(lights->count(), 1u);
  EXPECT_EQ(transform->calls[0].args, (std::vector<u32>{world, 0x1111, 0, 0, 1}));
  EXPECT_EQ(ld<u32>(kLightSetOfStage), 0x1111u);
  EXPECT_EQ(ld<u8>(kNodeFlag), 1u);
  EXPECT_EQ(ld<u32>(kLightMapHolder), 0x7777u);
  EXPECT_EQ(drawn->count(), 2u);
  EXPECT_EQ(cull->calls.at(0).arg(0), 0u);
  // Every stage deferred: no transform, the once-byte stays clear.
  transform->calls.clear();
  st<u32>(p + 16, 0x80);
  call_this(sub_000485B0, pass_of({material(0x100)}), world, owner, node);
  EXPECT_EQ(transform->count(), 0u);
  EXPECT_EQ(ld<u8>(0x312AF4), 0u);
  // A pass with no stages still sets culling.
  cull->calls.clear();
  call_this(sub_000485B0, pass_of({}), world, owner, node);
  EXPECT_EQ(cull->count(), 1u);
}

TEST_F(PassTest, AssignedMaterialsMarkThePassAndDrawLayered) {
  va m = material(0);
  va e = alloc(96);
  st<u32>(e + 72, 0xDEF);
  st<u32>(e + 32, 1);
  st<u32>(m + mAssignment, e);
  va p = pass_of({m});
  st<u32>(0x2FA868, 1);
  std::vector<u32> flags_seen;
  layered->body = [&](Fake&, FakeCall&) { flags_seen.push_back(ld<u32>(0x30F6C8)); };
  va world = floats({1});
  call_this(sub_000485B0, p, world, owner, node);
  ASSERT_EQ(layered->count(), 1u);
  EXPECT_EQ(layered->calls[0].args, (std::vector<u32>{0xDEF, e, m, ld<u32>(ld<u32>(p + 8)), world}));
  EXPECT_EQ(layered->calls[0].ecx, ld<u32>(0x3112BC));
  EXPECT_EQ(flags_seen, std::vector<u32>{4u});
  EXPECT_EQ(ld<u32>(0x30F6C8), 4u) << "a word that was 0 keeps bit 2";
  // Without the layered switch, the material's own passes with the flags value 2.
  st<u32>(0x30F6C8, 0x10);
  st<u32>(0x2FA868, 0);
  call_this(sub_000485B0, p, world, owner, node);
  EXPECT_EQ(drawn->calls.at(0).arg(1), 2u);
  EXPECT_EQ(ld<u32>(0x30F6C8), 0x10u);
}

TEST_F(PassTest, GeometryOnlyWhileTheProjectionPassDraws) {
  Fake& prep = fake(0x33220, 4);
  Fake& draw = fake(0x2F280, 4);
  st<u32>(view + rc::kLightingOff, 2);
  st<u32>(kLightMapHolder, 0x99);
  va p = pass_of({material(0x100), material(0)});
  call_this(sub_000485B0, p, floats({1}), owner, node);
  EXPECT_EQ(prep.calls.at(0).arg(0), 0x6001u);
  EXPECT_EQ(draw.count(), 1u);
  EXPECT_EQ(ld<u32>(kLightMapHolder), 0u);
  EXPECT_EQ(drawn->count(), 0u);
  EXPECT_EQ(cull->count(), 0u);
}

TEST_F(PassTest, SortKeys) {
  struct Case {
    const char* name;  // 0: the pass has none
    float x, y;
    u8 owner_flags;
    u32 key;
  } cases[] = {
      {nullptr, 0, 0, 0, fbits(kDistance)},
      {"Stag", 0, 0, 0, 0x4E000000},
      {"Sta", 0, 0, 0, fbits(kDistance)},
      {"Stage9", 0, 0, 0, 0x4E000000},
      {"VXN_Lake", 0, 0, 0, 0x4E800000},
      {"VXN_Lak", 0, 0, 0, fbits(kDistance)},
      {"Panorama_sky", 0, 0, 0, 0x4E800000},
      {"Pano", 0, 0, 0, fbits(kDistance)},
      {"SOZB_0", 0, 0, 0, fbits(kDistance)},
      {"SOZB_9", 0, 0, 0, fbits(kDistance + 9 * kStep)},
      {"SOZB", 0, 0, 0, fbits(kDistance - 48 * kStep)},
      {"SOZB_", 0, 0, 0, fbits(kDistance - 48 * kStep)},
      {"Stag", 0, 0, 0x10, 0xCE800000},
      {"Stag", -1, -2, 0x10, fbits(-3.5f)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name ? c.name : "(none)");
    distance->calls.clear();
    va p = pass_of({material(0)});
    va stage = ld<u32>(ld<u32>(p + 8));
    place_floats(stage + 4, {c.x, c.y, -3.5f});
    if (c.name) {
      // A digit lies just past the terminator: a read beyond the name would pick it up.
      va text = alloc(32);
      place_str(text, c.name);
      st<u8>(text + std::strlen(c.name) + 1, '7');
      st<u32>(p + 48, text);
    }
    st<u8>(owner + 188, c.owner_flags);
    va e = alloc(100);
    st<u32>(e + 12, owner);
    st<u32>(e + 16, node);
    st<u32>(e + 20, 0);
    call_this(sub_00047370, e);
    EXPECT_EQ(ld<u32>(e + 4), c.key);
    EXPECT_EQ(distance->count(), (c.owner_flags || c.x != 0) ? 0u : 1u);
    if (distance->count()) EXPECT_EQ(distance->calls[0].arg(1), e + 32);
  }
}

namespace {
class SortedEntryTest : public PassTest {
 protected:
  void SetUp() override {
    PassTest::SetUp();
    fake(0x2A5A0, 0);
    fake(0x2A630, 0);
    fake(0x5A860, 0);
    fake(0x5A880, 0);
    depth = &fake(0x307D0, 4);
    layers = &fake(0x5A4B0, 32);
    va vt = alloc(16);
    st<u32>(vt + 8, 0x650000);
    own = &fake(0x650000, 16);
    own->body = [this](Fake&, FakeCall& c) {
      order.push_back(c.arg(0));
      opacity_seen.push_back(ldf(owner + 276));
    };
    m = object(vt, 140);
    pass = pass_of({m, m, m, m});
    stf(owner + 276, 0.5f);
  }
  va entry(u32 stage, float opacity, bool chained = false) {
    va e = alloc(chained ? 104 : 100);
    st<u32>(e + 12, owner);
    st<u32>(e + 16, node);
    st<u32>(e + 20, stage);
    st<u32>(e + 28, 2);
    stf(e + 96, opacity);
    return e;
  }
  u32 stage_of(u32 i) { return ld<u32>(ld<u32>(pass + 8) + 4 * i); }
  Fake *depth = nullptr, *layers = nullptr, *own = nullptr;
  std::vector<u32> order;
  std::vector<float> opacity_seen;
  va m = 0, pass = 0;
};
}  // namespace

TEST_F(SortedEntryTest, OpaqueEntriesUseTheActiveAssignment) {
  va a = alloc(96);
  st<u32>(a + 72, 0xDEF);
  st<u32>(a + 32, 1);
  st<u32>(m + mAssignment, a);
  st<u32>(0x2FA868, 1);
  va e = entry(1, 1.0f);
  call_this(sub_00047120, e);
  ASSERT_EQ(layers->count(), 1u);
  EXPECT_EQ(layers->calls[0].args, (std::vector<u32>{0xDEF, a, m, stage_of(1), owner, 2, 0, e + 32}));
  EXPECT_EQ(own->count(), 0u);
  EXPECT_EQ(transform->calls.at(0).arg(0), e + 32);
  va e2 = entry(1, 0.99f);
  call_this(sub_00047120, e2);
  EXPECT_EQ(layers->count(), 1u);
  ASSERT_EQ(own->count(), 1u);
  EXPECT_EQ(own->calls[0].args, (std::vector<u32>{stage_of(1), owner, 2, 0}));
  EXPECT_EQ(opacity_seen, std::vector<float>{0.99f});
  EXPECT_EQ(ldf(owner + 276), 0.5f) << "the owner's opacity back";
  EXPECT_EQ(ld<u32>(kLightMapHolder), 0u);
}

TEST_F(SortedEntryTest, RoomLightingAndTheDrawFilter) {
  st<u32>(0x2FA868, 1);
  st<u32>(owner + 520, 1);
  va rvt = alloc(32);
  st<u32>(rvt + 20, 0x660000);
  st<u32>(rvt + 24, 0x660010);
  st<u32>(rooms, rvt);
  Fake& select = fake(0x660000, 4);
  Fake& query = fake(0x660010, 8);
  query.body = [](Fake&, FakeCall& c) {
    st<u32>(c.arg(1), 0xA55);
    regs().eax = 0xD0;
  };
  call_this(sub_00047120, entry(2, 1.0f));
  EXPECT_EQ(select.calls.at(0).arg(0), owner);
  EXPECT_EQ(query.calls.at(0).arg(0), m);
  ASSERT_EQ(layers->count(), 1u);
  EXPECT_EQ(layers->calls[0].arg(0), 0xD0u);
  EXPECT_EQ(layers->calls[0].arg(1), 0xA55u);
  query.body = nullptr;  // no room lighting: the material's own draw
  call_this(sub_00047120, entry(2, 1.0f));
  EXPECT_EQ(own->count(), 1u);
  // A filter that refuses the stage: nothing drawn, opacity untouched, the section still closed.
  va fvt = alloc(8);
  st<u32>(fvt + 4, 0x670000);
  Fake& filter = fake(0x670000, 8);
  st<u32>(owner + 516, object(fvt, 8));
  call_this(sub_00047120, entry(3, 0.25f));
  EXPECT_EQ(filter.calls.at(0).args, (std::vector<u32>{0, 0x6003}));
  EXPECT_EQ(own->count(), 1u);
  EXPECT_EQ(ldf(owner + 276), 0.5f);
}

TEST_F(SortedEntryTest, AnOwnersChainIsDrawnOnce) {
  depth->body = [this](Fake&, FakeCall& c) { order.push_back(0xD0 + c.arg(0)); };
  va c1 = entry(0, 1.0f, true), c2 = entry(1, 1.0f, true), c3 = entry(2, 1.0f, true);
  st<u32>(c1 + 100, c2);
  st<u32>(c2 + 100, c3);
  st<u32>(owner + 532, c1);
  va e1 = entry(3, 1.0f), e2 = entry(0, 1.0f);
  call_this(sub_00047AA0, e1);
  EXPECT_EQ(order, (std::vector<u32>{0xD1, stage_of(0), stage_of(1), stage_of(2), 0xD0, stage_of(3)}));
  EXPECT_EQ(ld<u32>(owner + 532), 0u);
  order.clear();
  call_this(sub_00047AA0, e2);
  EXPECT_EQ(order, std::vector<u32>{stage_of(0)});
}

TEST_F(SortedEntryTest, EntryConstructors) {
  va a = alloc(100), b = alloc(104);
  fill(a, 0xEE, 100);
  EXPECT_EQ(call_this(sub_00047900, a), a);
  EXPECT_EQ(call_this(sub_00047950, b), b);
  EXPECT_EQ(ld<u32>(a), 0x2CD0B8u);
  EXPECT_EQ(ld<u32>(b), 0x2CD0BCu);
  for (u32 r = 0; r < 4; r++) {
    EXPECT_EQ(ldf(a + 32 + 16 * r), 0.0f);
    EXPECT_EQ(ldf(a + 32 + 16 * r + 12), 1.0f);
  }
  EXPECT_EQ(ld<u32>(a + 4), 0xEEEEEEEEu);
}
