// Spawned objects: the pool of 40, the factory's component set-up and link to handle A, the
// message handler, the update and the collision query, with the other subsystems faked.
#include <map>

#include "tests/game/core/data_fixture.h"

using namespace game_test;

GX_DECL(000965C0);
GX_DECL(00096AE0);
GX_DECL(00096990);
GX_DECL(00096810);
GX_DECL(000967C0);
GX_DECL(00096740);
GX_DECL(000966C0);

namespace {
constexpr va kPool = 0x3675D0;

class Spawned : public DataTest {
 protected:
  void SetUp() override {
    DataTest::SetUp();
    Fake& cref = fake(0x0006AA30, 0, 2);
    cref.body = [](Fake&, FakeCall& c) {
      st<u32>(c.arg(0), kGeneralHeap);
      st<u32>(c.arg(0) + 4, c.arg(1));
      regs().eax = c.arg(0);
    };
    call_this(sub_000965C0, kPool);
    // GameObject base: handles from 100 up, an empty component table at +40 from the game heap, and
    // the game-wide object that hears of destroyed objects.
    st<u16>(0x3C1CF0, 99);
    fake(0x001B3850, 0, 0);
    fake(0x0013F0CE, 20);
    fake(0x0013E998, 16);
    Fake& setup = fake(0x0006B3B0, 0, 0);
    setup.body = [this](Fake&, FakeCall& c) {
      va t = call_cdecl(sub_0001A4F0, 20u, place_u32s(alloc(8), {kGeneralHeap, 0}));
      fill(t, 0, 20);
      st<u32>(c.ecx + 40, t);
    };
    fake(0x0006B220, 0, 0);
    fake(0x00088130, 0, 0);
    st<u32>(0x30E2AC, object(vtable({0, 0, 0, 0, 0, 0, 0x00560040}), 8));
    fake(0x00560040, 4, 1);
    // The type-54 component, one per object.
    Fake& make54 = fake(0x000E8B30, 0, 3);
    make54.body = [this](Fake&, FakeCall& c) { comps[ld<u32>(c.arg(0) + 40)] = alloc(304); };
    Fake& find54 = fake(0x000E8BD0, 0, 2);
    find54.body = [this](Fake&, FakeCall& c) { regs().eax = comps.count(c.arg(0)) ? comps[c.arg(0)] : 0; };
    for (va a : {0x001E59E0u, 0x001CCFA0u, 0x001CCFD0u, 0x001CCFF0u, 0x001CD020u}) fake(a, 0, 3);
    fake(0x001E19A0, 0, 0).result = 0;  // no hit-record component
    fake(0x0006B0D0, 4, 1);
    fake(0x000E8CA0, 4, 1);
    link = &fake(0x000E9000, 8, 2);
    // Party manager with one 80-byte entry.
    va pm = alloc(832);
    va entries = alloc(80);
    st<u32>(entries + 28, place_u32s(alloc(8), {0, 0xBEEF}));
    st<u32>(pm + 168, entries);
    st<u32>(pm + 196, 0);
    st<u32>(0x30E2B4, pm);
    fake(0x0001A770, 0, 0).result = pm;
    st<u32>(0x36A8AC, alloc(64));
    // Object vtables of the image: slot 6 of the second vtable.
    place_u32s(0x2D270C, {0, 0, 0, 0, 0, 0, 0x00560000});
    fake(0x00560000, 0, 0);
    // The kind manager: slot 4 (kind) -> definition.
    def = alloc(128);
    va mgr = object(vtable({0, 0, 0, 0, 0x00560010}), 8);
    st<u32>(0x36A888, mgr);
    Fake& kind = fake(0x00560010, 4, 1);
    kind.body = [this](Fake&, FakeCall& c) { regs().eax = c.arg(0) == 3 ? def : 0; };
  }
  va def = 0;
  std::map<va, va> comps;
  Fake* link = nullptr;
};
}  // namespace

TEST_F(Spawned, FactoryBuildsFromThePoolOfForty) {
  va obj = call_cdecl(sub_00096AE0, 3u, 0u, 0xFFFF0009u);
  ASSERT_NE(obj, 0u);
  EXPECT_EQ(ld<u32>(obj), 0x2D2730u);
  EXPECT_EQ(ld<u32>(obj + 12), 0x2D270Cu);
  EXPECT_EQ(ld<u8>(obj + 240), 1u);
  va comp = comps[ld<u32>(obj + 40)];
  EXPECT_EQ(ld<u16>(comp + 96), 0u);
  EXPECT_EQ(ld<u16>(comp + 98), 9u);
  EXPECT_EQ(ld<u32>(comp + 40), obj);
  ASSERT_EQ(link->count(), 1u);
  EXPECT_EQ(link->calls[0].arg(0), 100u);
  EXPECT_EQ(call_cdecl(sub_00096AE0, 99u, 0u, 0u), 0u);  // unknown kind: its node stays taken
  std::vector<va> objs{obj};
  for (int i = 0; i < 50; i++) {
    va o = call_cdecl(sub_00096AE0, 3u, 0u, 0u);
    if (!o) break;
    objs.push_back(o);
  }
  EXPECT_EQ(objs.size(), 39u);  // the pool of 40 never grows
  EXPECT_EQ(objs[38] - objs[37], 244u);
  call_this(sub_00096810, objs[5] + 12, 1u);  // deleting through the second vtable
  EXPECT_EQ(call_cdecl(sub_00096AE0, 3u, 0u, 0u), objs[5]);
}

TEST_F(Spawned, LinkToHandleAIsScaledThroughTheMatrix) {
  place_floats(0x3770FC, {1, 2, 3});
  stf(0x2C95E8, 0.5f);
  va other = object(alloc(128), 96);
  st<u32>(ld<u32>(other) + 27 * 4, 0x00560020);
  Fake& fill = fake(0x00560020, 4, 1);
  fill.body = [](Fake&, FakeCall& c) {
    for (u32 i = 0; i < 3; i++) stf(c.arg(0) + 4 * i, 4.0f + static_cast<float>(i));
  };
  st<u32>(0x3BDCF0 + 4 * 7, other);
  va m = floats({2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1});  // doubles a vector
  Fake& wm = fake(0x0006AD20, 0, 0);
  wm.result = m;
  Fake& xf = fake(0x0001D580, 0, 3);
  xf.body = [](Fake&, FakeCall& c) {
    for (u32 i = 0; i < 3; i++) stf(c.arg(0) + 4 * i, ldf(c.arg(1) + 4 * i) * 2.0f);
    regs().eax = c.arg(0);
  };
  va obj = call_cdecl(sub_00096AE0, 3u, 7u, 0u);
  va comp = comps[ld<u32>(obj + 40)];
  // The object filled (4, 5, 6); the matrix doubles; the image's scale halves.
  EXPECT_EQ(ldf(comp + 116), 4.0f);
  EXPECT_EQ(ldf(comp + 120), 5.0f);
  EXPECT_EQ(ldf(comp + 124), 6.0f);
  // A handle that names no object leaves the default vector.
  va obj2 = call_cdecl(sub_00096AE0, 3u, 8u, 0u);
  va comp2 = comps[ld<u32>(obj2 + 40)];
  EXPECT_EQ(ldf(comp2 + 116), 1.0f);
  EXPECT_EQ(ldf(comp2 + 124), 3.0f);
}

TEST_F(Spawned, MessagesUpdateAndQuery) {
  va obj = call_cdecl(sub_00096AE0, 3u, 0u, 0u);
  va comp = comps[ld<u32>(obj + 40)];
  EXPECT_EQ(call_this(sub_000967C0, obj, 54u, 0x12345u) & 0xFF, 1u);
  EXPECT_EQ(ld<u16>(comp + 98), 0x2345u);
  EXPECT_EQ(ld<u8>(comp + 300), 1u);
  // Update: skipped once, then slot 46 when the point test answers 0.
  va vt = alloc(256);
  st<u32>(vt + 46 * 4, 0x00560030);
  st<u32>(obj, vt);
  Fake& slot46 = fake(0x00560030, 0, 0);
  fake(0x0006AC80, 0, 0).result = 0x3770FC;
  fake(0x00196270, 0, 0).result = 0x00570000;
  Fake& test = fake(0x001955A0, 4, 1);
  test.result = 0;
  call_this(sub_00096740, obj);
  EXPECT_EQ(slot46.count(), 0u);
  EXPECT_EQ(ld<u8>(obj + 240), 0u);
  call_this(sub_00096740, obj);
  EXPECT_EQ(slot46.count(), 1u);
  EXPECT_EQ(slot46.calls[0].ecx, obj);
  test.result = 1;
  call_this(sub_00096740, obj);
  EXPECT_EQ(slot46.count(), 1u);
  // Query: a miss of the world query counts as a hit with handle 0; else the all-objects query.
  va q = alloc(32);
  Fake& world = fake(0x00195AD0, 12, 3);
  world.result = 0;
  EXPECT_EQ(call_this(sub_000966C0, 0u, q) & 0xFF, 1u);
  EXPECT_EQ(ld<u8>(q + 26), 1u);
  world.result = 1;
  Fake& all = fake(0x00196840, 0, 5);
  all.body = [](Fake&, FakeCall& c) { st<u32>(c.arg(2), 2); };
  va hit = alloc(8);
  st<u16>(hit + 4, 0x321);
  fake(0x001956F0, 0, 0).result = place_u32s(alloc(4), {hit});
  EXPECT_EQ(call_this(sub_000966C0, 0u, q) & 0xFF, 1u);
  EXPECT_EQ(ld<u16>(q + 24), 0x321u);
  all.body = [](Fake&, FakeCall& c) { st<u32>(c.arg(2), 0); };
  EXPECT_EQ(call_this(sub_000966C0, 0u, q) & 0xFF, 0u);
  EXPECT_EQ(ld<u8>(q + 26), 0u);
}
