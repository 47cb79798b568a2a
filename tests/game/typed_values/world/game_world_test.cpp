// The game world: construction with its named object events, reset, destruction, its object lists
// and the walks over them.
#include <vector>

#include "tests/game/typed_values/world/world_fixture.h"

using namespace world_test;

GX_DECL(00066DB0);
GX_DECL(00067160);
GX_DECL(00067930);
GX_DECL(00065110);
GX_DECL(00065450);
GX_DECL(00065190);
GX_DECL(000651E0);
GX_DECL(000651B0);
GX_DECL(000650C0);
GX_DECL(00065480);
GX_DECL(000654E0);
GX_DECL(00064FD0);
GX_DECL(00067480);

namespace {
constexpr va kRegistry = 0x00610000, kRegister = 0x00610100, kUnregister = 0x00610110;

class GameWorld : public WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    fake(0x0006BE00, 0, 0);
    fake(0x00119720, 4, 1);
    fake(0x00119700, 0, 0).result = 0x77;
    fake(0x00081950, 0, 0);
    fake(0x001B3830, 0, 0);
    bcast = &fake(0x00211C80, 8, 2);
  }
  Fake* bcast = nullptr;
  void add(va o) { call_this(sub_00065190, world, o); }
};

// The event names of the world in registration order, and their ids.
const u32 kNames[31] = {0x2CFA94, 0x2CFA80, 0x2CFA6C, 0x2CFA58, 0x2CFA38, 0x2CFA1C, 0x2CFA04, 0x2CF9E4,
                        0x2CF9C4, 0x2CF9A4, 0x2CF984, 0x2CF964, 0x2CF948, 0x2CF928, 0x2CF90C, 0x2CF8F0,
                        0x2CF8D4, 0x2CF8BC, 0x2CF8A0, 0x2CF884, 0x2CF868, 0x2CF848, 0x2CF82C, 0x2CF80C,
                        0x2CF7EC, 0x2CF7D4, 0x2CF7C0, 0x2CF7A8, 0x2CF784, 0x2CF760, 0x2CF740};
const u32 kIds[31] = {0, 9, 10, 11, 19, 20, 23, 24, 25, 26, 27, 28, 1, 7, 8, 2,
                      3, 4, 5, 6, 12, 13, 14, 16, 17, 21, 22, 29, 30, 31, 32};
}  // namespace

TEST_F(GameWorld, ObjectsJoinAndLeaveItsLists) {
  va a = game_object(1, 1), b = game_object(2, 0), c = game_object(3, 1);
  add(a);
  add(b);
  add(c);
  EXPECT_EQ(objects(), (std::vector<va>{c, b, a}));  // the newest first
  EXPECT_EQ(ld<u16>(world + gw::kObjects + 4), 3u);
  call_this(sub_000651E0, world, a);
  call_this(sub_000651E0, world, c);
  EXPECT_EQ(ld<u16>(world + gw::kBound), 3u);
  EXPECT_EQ(ld<u16>(world + gw::kBound + 4), 2u);
  // Removing an object without bit 0 leaves the bound list alone; with it, both lists lose it.
  call_this(sub_000651B0, world, b);
  EXPECT_EQ(objects(), (std::vector<va>{c, a}));
  EXPECT_EQ(ld<u16>(world + gw::kBound + 4), 2u);
  call_this(sub_000651B0, world, c);
  EXPECT_EQ(objects(), std::vector<va>{a});
  EXPECT_EQ(ld<u16>(world + gw::kBound), 1u);
  EXPECT_EQ(ld<u16>(world + gw::kBound + 4), 1u);
}

TEST_F(GameWorld, ConstructionRegistersThirtyOneEventsAndResets) {
  place_u32s(kRegistry, {vtable({0, 0, kRegister, 0, kUnregister})});
  fake(0x00119D00, 0, 0).result = kRegistry;
  Fake& reg = fake(kRegister, 16, 4);
  Fake& unreg = fake(kUnregister, 8, 2);
  Fake& base = fake(0x001B36F0, 4, 1);
  fake(0x000963A0, 0, 0).body = [](Fake&, FakeCall& c) { fill(c.ecx, 0xEE, 2); };
  va facade = alloc(8);
  fake(0x001B8C70, 0, 0).result = facade;
  Fake& facade_call = fake(0x001B8940, 12, 3);
  Fake& done = fake(0x001B36A0, 0, 0);
  set_clock(4321);
  fill(world, 0xCC, 128);
  place_u32s(gw::kBaseVtable, {0, 0, 0, 0, kWorldSlots + 16 * 4});  // the base table's slot 4
  EXPECT_EQ(call_this(sub_00066DB0, world), world);
  EXPECT_EQ(base.calls[0].arg(0), 0u);  // registered in slot 0
  EXPECT_EQ(ld<u32>(world), gw::kBaseVtable);
  EXPECT_EQ(ld<u16>(world + 16), 0xEEEEu);  // the 16-entry table initialised
  ASSERT_EQ(reg.count(), 31u);
  for (u32 i = 0; i < 31; i++) {
    u32 cb = i == 0 ? 0x00096270 : 0x00096120;
    EXPECT_EQ(reg.calls[i].args, (std::vector<u32>{cb, kNames[i], kIds[i], world})) << i;
    EXPECT_EQ(reg.calls[i].ecx, kRegistry);
  }
  ASSERT_EQ(facade_call.count(), 2u);
  EXPECT_EQ(facade_call.calls[0].args, (std::vector<u32>{0x2CF72C, 0x2C8650, 10240}));
  EXPECT_EQ(facade_call.calls[1].arg(0), 0x2CF720u);
  EXPECT_EQ(ld<u32>(world + gw::kElapsedTotal), 0u);
  EXPECT_EQ(ld<u32>(world + gw::kNow), 4321u);
  EXPECT_EQ(fake(kWorldSlots + 16 * 4).count(), 1u);  // reset ran under the base table
  // Destruction: the events withdrawn in the same order (the last under its second text), the
  // objects asked to leave, then the registry slot given back.
  va o = game_object(5);
  add(o);
  call_this(sub_00067160, world);
  ASSERT_EQ(unreg.count(), 31u);
  for (u32 i = 0; i < 31; i++) {
    u32 cb = i == 0 ? 0x00096270 : 0x00096120;
    EXPECT_EQ(unreg.calls[i].args, (std::vector<u32>{cb, i == 30 ? 0x2CFAD8u : kNames[i]})) << i;
  }
  EXPECT_EQ(called_on(46), std::vector<va>{o});
  EXPECT_EQ(done.count(), 1u);
  EXPECT_EQ(call_this(sub_00067930, world, 0u), world);
  EXPECT_EQ(done.count(), 2u);
}

TEST_F(GameWorld, ResetAndTheTimeWindow) {
  set_clock(7000);
  fill(world + 84, 0x55, 44);
  st<u8>(world + gw::kFlags, 0xFF);
  Fake& slot4 = fake(kWorldSlots + 16 * 4);
  call_this(sub_00065110, world);
  EXPECT_EQ(slot4.count(), 1u);
  EXPECT_EQ(ld<u32>(world + gw::kNow), 7000u);
  EXPECT_EQ(ld<u32>(world + gw::kPrevious), 7000u);
  EXPECT_EQ(ld<u32>(world + gw::kLastTick), 0u);
  EXPECT_EQ(ld<u32>(world + gw::kFrames), 0u);
  EXPECT_EQ(ld<u8>(world + gw::kFlags), 0xE4u);  // bits 0, 1, 3, 4 clear, bit 2 set, 5-7 kept
  EXPECT_EQ(ldf(world + 104), 1.0f);
  EXPECT_EQ(ld<u32>(world + 108), 0u);
  EXPECT_EQ(ld<u32>(world + 112), 0u);
  EXPECT_EQ(ld<u8>(world + 116), 0u);
  EXPECT_EQ(ld<u8>(world + 117), 1u);
  EXPECT_EQ(ld<u8>(world + 118), 0u);
  EXPECT_EQ(ldf(world + 120), 200.0f);
  EXPECT_EQ(ld<u32>(world + gw::kElapsedTotal), 0x55555555u);  // reset leaves the sum
  EXPECT_EQ(fake(0x00119720, 4, 1).calls[0].arg(0), 0x2CF6F4u);
  set_clock(1000);
  call_this(sub_00065450, world, 16u, 99u);
  EXPECT_EQ(ld<u32>(world + gw::kNow), 984u);
  EXPECT_EQ(ld<u32>(world + gw::kPrevious), 968u);
  EXPECT_EQ(ld<u32>(world + gw::kLastTick), 968u);
}

TEST_F(GameWorld, BindingsAreRefreshedFromTheTailEvenWhenObjectsLeave) {
  va a = game_object(1, 1), b = game_object(2, 1), c = game_object(3, 1);
  for (va o : {a, b, c}) {
    add(o);
    call_this(sub_000651E0, world, o);
  }
  // Each refresh unlinks its object from the bound list: the walk still reaches every one.
  fake(0x001B3830, 0, 0).body = [this](Fake&, FakeCall& c) {
    call_this(sub_000651B0, world, c.ecx - 12);
  };
  call_this(sub_000650C0, world);
  std::vector<va> parts;
  for (const FakeCall& c : fake(0x001B3830).calls) parts.push_back(c.ecx);
  EXPECT_EQ(parts, (std::vector<va>{a + 12, b + 12, c + 12}));
}

TEST_F(GameWorld, ShutDownAndAnOwnersObjects) {
  va a = game_object(1, 0, 4), b = game_object(2, 0x10, 4), c = game_object(3, 0, 3), d = game_object(4, 0, 0);
  for (va o : {a, b, c, d}) add(o);
  st<u32>(0x366E50, 9);
  call_this(sub_000654E0, world, 4u);
  EXPECT_EQ(called_on(46), std::vector<va>{a});  // owner 4 without bit 4 only
  EXPECT_EQ(bcast->count(), 4u);  // every object's components hear message 20
  EXPECT_EQ(bcast->calls[0].args, (std::vector<u32>{20, 0}));
  EXPECT_EQ(ld<u32>(0x366E50), 0u);
  EXPECT_EQ(fake(0x00081950).calls[0].ecx, 0x3674F0u);
  slot(46).calls.clear();
  call_this(sub_000654E0, world, 0u);
  EXPECT_EQ(called_on(46), std::vector<va>{d});
  // Shut-down: every object asked to leave, the world's resource released (its answer returned).
  slot(46).calls.clear();
  EXPECT_EQ(call_this(sub_00065480, world), 0x77u);
  EXPECT_EQ(called_on(46), (std::vector<va>{d, c, b, a}));
}

TEST_F(GameWorld, AWalkEndsAtAnObjectThatLeavesDuringItsCall) {
  va a = game_object(1), b = game_object(2), c = game_object(3);
  for (va o : {a, b, c}) add(o);
  slot(46).body = [this](Fake&, FakeCall& cl) { call_this(sub_000651B0, world, cl.ecx); };
  call_this(sub_00065480, world);
  EXPECT_EQ(called_on(46), std::vector<va>{c});
}

TEST_F(GameWorld, OwnerlessObjectsArePlacedAgain) {
  va party = alloc(256);
  st<u32>(party + 196, 2);
  st<u32>(0x30E2B4, party);
  fake(0x0001A770, 0, 0).result = party;
  va pos = floats({1, 2, 3});
  fake(0x0006AC80, 0, 0).result = pos;
  Fake& to_key = fake(0x0006B0D0, 4, 1);
  va model_vt = alloc(64);
  st<u32>(model_vt + 28, 0x00620000);
  Fake& model7 = fake(0x00620000, 4, 1);
  va coll = alloc(64);
  st<u32>(coll + 44, 0x4444);
  Fake& lookup = fake(0x00087140, 0, 2);
  Fake& move = fake(0x00197ED0, 4, 1);
  va a = game_object(1, 0, 0), b = game_object(2, 0x10, 0), c = game_object(3, 0, 5);
  va model = object(model_vt, 8);
  st<u32>(a + gw::obj::kModel, model);
  st<u32>(a + gw::obj::kComponents, 0x9000);
  lookup.body = [coll](Fake&, FakeCall& cl) { regs().eax = cl.arg(0) == 0x9000 ? coll : 0; };
  for (va o : {a, b, c}) add(o);
  call_this(sub_00064FD0, world);
  ASSERT_EQ(slot(19).count(), 1u);
  EXPECT_EQ(slot(19).calls[0].ecx, a);
  va placed_at = slot(19).calls[0].arg(0);
  EXPECT_NE(placed_at, pos);  // a copy in the frame
  EXPECT_EQ(to_key.calls[0].args, std::vector<u32>{2});
  EXPECT_EQ(model7.calls[0].ecx, model);
  EXPECT_EQ(move.calls[0].ecx, 0x4444u);
  EXPECT_EQ(lookup.calls[0].args, (std::vector<u32>{0x9000, 0}));
}

TEST_F(GameWorld, ObjectsOfTypeFortySevenAreRemovedByNumber) {
  va comp5 = alloc(128), comp6 = alloc(128);
  st<u32>(comp5 + 76, 5);
  st<u32>(comp6 + 76, 6);
  va a = game_object(1, 0, 0, 47), b = game_object(2, 0, 0, 47), c = game_object(3, 0, 0, 12),
     d = game_object(4, 0, 0, 47);
  st<u32>(a + gw::obj::kComponents, comp5);
  st<u32>(b + gw::obj::kComponents, comp6);
  for (va o : {a, b, c, d}) add(o);
  fake(0x001E1A10, 0, 2).body = [](Fake&, FakeCall& cl) { regs().eax = cl.arg(0); };
  call_this(sub_00067480, world, 5u);
  EXPECT_EQ(called_on(46), std::vector<va>{a});
  slot(46).calls.clear();
  call_this(sub_00067480, world, 24u);
  EXPECT_EQ(called_on(46), (std::vector<va>{d, b, a}));
}
