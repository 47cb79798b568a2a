// The game world's script functions through the dispatcher, on typed arguments and results.
#include <vector>

#include "tests/game/typed_values/world/world_fixture.h"

using namespace world_test;

GX_DECL(00065190);
GX_DECL(000651E0);
GX_DECL(00067960);
GX_DECL(00067510);
GX_DECL(00067590);
GX_DECL(000649D0);
GX_DECL(000965C0);
GX_DECL(00064A90);

namespace {
constexpr va kJumpTable = 0x67A54;
constexpr va kLabels[13] = {0x67976, 0x67987, 0x67998, 0x679A9, 0x679BA, 0x679CB, 0x679DB,
                            0x679EB, 0x679FC, 0x67A0D, 0x67A1E, 0x67A2F, 0x67A40};
constexpr va kBias = 0x2C87D4;

class WorldScript : public WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    // A placed jump table: index i selects body 12 - i, so the order of the table matters.
    for (u32 i = 0; i < 13; i++) st<u32>(kJumpTable + 4 * i, kLabels[12 - i]);
    fake(0x001B3830, 0, 0);
  }
  // Runs the function of body k with the typed arguments; the result value is returned.
  va run(u32 body, std::initializer_list<va> args, u32 result_tag = 2) {
    va list = alloc(4 * 8);
    u32 i = 0;
    for (va a : args) st<u32>(list + 4 * i++, a);
    va result = value(result_tag);
    call_this(sub_00067960, world, 12 - body, list, result, 0x5555u);
    return result;
  }
  va int_value(u32 n) {
    va v = value(2);
    st<u32>(v + 4, n);
    return v;
  }
  va float_value(float x) {
    va v = value(3);
    stf(v + 4, x);
    return v;
  }
  va bool_value(bool b) {
    va v = value(0);
    st<u8>(v + 4, b ? 1 : 0);
    return v;
  }
  va vector_value(float x, float y, float z) {
    va v = value(1);
    place_floats(v + 4, {x, y, z});
    return v;
  }
  va text_value(const char* t) {
    va v = value(8);
    call_this(sub_00064A90, v, str(t));
    return v;
  }
  va triple_value(u32 a, u32 b, u32 c) {
    va v = value(5);
    place_u32s(v + 4, {a, b, c});
    return v;
  }
};
}  // namespace

TEST_F(WorldScript, ClockStepRangeFlagAndTextTables) {
  Fake& step = fake(0x00213E40, 4, 1);
  run(0, {int_value(33)});
  ASSERT_EQ(step.count(), 1u);
  EXPECT_EQ(step.calls[0].ecx, kClock);
  EXPECT_EQ(step.calls[0].arg(0), 33u);
  run(4, {float_value(12.5f)});
  EXPECT_EQ(ldf(world + gw::kRange), 12.5f);
  st<u8>(world + gw::kFlags, 0xF5);
  run(11, {bool_value(true)});
  EXPECT_EQ(ld<u8>(world + gw::kFlags), 0xF7u);
  run(11, {bool_value(false)});
  EXPECT_EQ(ld<u8>(world + gw::kFlags), 0xF5u);
  Fake& t11 = fake(0x001B9500, 0, 2);
  Fake& t2 = fake(0x001B9770, 0, 2);
  run(10, {int_value(10), text_value("ten")});
  run(10, {int_value(11), text_value("beyond")});  // outside the 11 entries: ignored
  run(12, {int_value(1), text_value("one")});
  run(12, {int_value(2), text_value("beyond")});
  ASSERT_EQ(t11.count(), 1u);
  EXPECT_EQ(t11.calls[0].arg(0), 10u);
  EXPECT_EQ(ldstr(t11.calls[0].arg(1)), "ten");
  ASSERT_EQ(t2.count(), 1u);
  EXPECT_EQ(ldstr(t2.calls[0].arg(1)), "one");
  // An index above 12 does nothing and leaves the result.
  va result = value(2);
  st<u32>(result + 4, 0xABC);
  call_this(sub_00067960, world, 13u, alloc(4), result, 0u);
  EXPECT_EQ(ld<u32>(result + 4), 0xABCu);
}

TEST_F(WorldScript, LookupTableBodiesCallTheSingletonDirectly) {
  fake(0x0011A6F0, 0, 0).result = 0x4321;
  Fake& again = fake(0x0011A600, 0, 0);
  Fake& release = fake(0x0011A310, 0, 0);
  run(5, {});
  run(6, {});
  ASSERT_EQ(again.count(), 1u);
  EXPECT_EQ(again.calls[0].ecx, 0x4321u);
  ASSERT_EQ(release.count(), 1u);
  EXPECT_EQ(release.calls[0].ecx, 0x4321u);
}

TEST_F(WorldScript, ObjectsByHandleAndByReference) {
  va o = game_object(12);
  place_u32s(o + 20, {0x2020, 0x2424});
  st<u32>(o + kValueField, 0xABCD1234);
  // The triple of an object; handle 0 or an empty entry: an empty reference, nothing read.
  va r = run(3, {int_value(12)}, 5);
  EXPECT_EQ(ld<u32>(r + 4), 0x2020u);
  EXPECT_EQ(ld<u32>(r + 8), 0x2424u);
  EXPECT_EQ(ld<u32>(r + 12), o + 12);
  for (u32 h : {0u, 13u}) {
    va e = run(3, {int_value(h)}, 5);
    EXPECT_EQ(ld<u32>(e + 12), 0u) << h;
  }
  // The low 16 bits of slot 52, zero-extended; 0 when there is no object.
  EXPECT_EQ(ld<u32>(run(7, {int_value(0x1000C)}) + 4), 0x1234u);
  EXPECT_EQ(ld<u32>(run(7, {int_value(0)}) + 4), 0u);
  EXPECT_EQ(slot(52).count(), 1u);
  // Removal by reference: slot 46, then the bindings when asked; a reference of 0 does nothing.
  call_this(sub_00065190, world, o);
  run(1, {triple_value(0, 0, o + 12), bool_value(false)});
  EXPECT_EQ(called_on(46), std::vector<va>{o});
  Fake& refresh = fake(0x001B3830, 0, 0);
  EXPECT_EQ(refresh.count(), 0u);
  call_this(sub_000651E0, world, o);
  run(1, {triple_value(0, 0, o + 12), bool_value(true)});
  EXPECT_EQ(called_on(46), (std::vector<va>{o, o}));
  ASSERT_EQ(refresh.count(), 1u);
  EXPECT_EQ(refresh.calls[0].ecx, o + 12);
  run(1, {triple_value(0, 0, 0), bool_value(true)});
  EXPECT_EQ(slot(46).count(), 2u);
  EXPECT_EQ(refresh.count(), 1u);
  // Removal of type-47 objects by number.
  Fake& typed = fake(0x001E1A10, 0, 2);
  st<u32>(o + kTypeField, 47);
  run(2, {int_value(24)});
  EXPECT_EQ(slot(46).count(), 3u);
  EXPECT_EQ(typed.count(), 0u);
}

TEST_F(WorldScript, SpawnReadsItsArgumentsAndStopsWithoutAnObject) {
  // The game core's creation from a name asks the definitions object (slot 4) for the name; its
  // object pool (empty here) then gives no object, and nothing is placed.
  va defs_vt = alloc(32);
  st<u32>(defs_vt + 16, 0x00630010);
  st<u32>(0x36A888, object(defs_vt, 8));
  Fake& resolve = fake(0x00630010, 4, 1);
  resolve.result = 0x00640000;
  Fake& lookup = fake(0x00080A10, 0, 2);
  Fake& rotate = fake(0x00080A50, 4, 1);
  run(8, {text_value("lamp"), int_value(3), int_value(4), vector_value(1, 2, 3), vector_value(0.5f, 0, -1)});
  ASSERT_EQ(resolve.count(), 1u);
  EXPECT_EQ(ldstr(resolve.calls[0].arg(0)), "lamp");
  EXPECT_EQ(lookup.count(), 0u);
  EXPECT_EQ(rotate.count(), 0u);
}

TEST_F(WorldScript, SpawnPlacesTheNewObjectThroughItsTransform) {
  // The game core's creation from a name, with its object pool built and the object classes of
  // other subsystems faked.
  fake(0x0006AA30, 0, 2).body = [](Fake&, FakeCall& c) {
    st<u32>(c.arg(0), tv::kHeap);
    st<u32>(c.arg(0) + 4, c.arg(1));
    regs().eax = c.arg(0);
  };
  call_this(sub_000965C0, 0x3675D0u);
  va table = alloc(16);
  fake(0x000E3BE0, 0, 0).body = [table](Fake&, FakeCall& c) {
    st<u16>(c.ecx + 4, 300);
    st<u32>(c.ecx + 40, table);
  };
  for (va a : {0x000E3E30u, 0x001E19A0u}) fake(a, 0, 0);
  for (va a : {0x000E8B30u, 0x001E59E0u, 0x001CCFA0u, 0x001CCFD0u, 0x001CCFF0u, 0x001CD020u}) fake(a, 0, 3);
  fake(0x000E8BD0, 0, 2);
  fake(0x000E9000, 8, 2);
  fake(0x0006B0D0, 4, 1);
  fake(0x000E8CA0, 4, 1);
  st<u32>(0x36A8AC, alloc(64));
  place_u32s(0x2D270C, {0, 0, 0, 0, 0, 0, 0x00630020});
  fake(0x00630020, 0, 0);
  va defs_vt = alloc(32);
  st<u32>(defs_vt + 16, 0x00630010);
  st<u32>(0x36A888, object(defs_vt, 8));
  fake(0x00630010, 4, 1).result = alloc(128);
  // Its transform component: slot 15 places it, the rotation takes the angles.
  va tc_vt = alloc(64);
  st<u32>(tc_vt + 60, 0x00630000);
  va tc = object(tc_vt, 128);
  fill(tc + 44, 0xEE, 48);
  Fake& lookup = fake(0x00080A10, 0, 2);
  lookup.result = tc;
  std::vector<float> placed;
  fake(0x00630000, 4, 1).body = [&placed](Fake&, FakeCall& c) {
    for (u32 i = 0; i < 3; i++) placed.push_back(ldf(c.arg(0) + 4 * i));
  };
  run(8, {text_value("lamp"), int_value(0), int_value(4), vector_value(1, 2, 3), vector_value(0, 0, 0)});
  ASSERT_EQ(lookup.count(), 1u);
  EXPECT_EQ(lookup.calls[0].args, (std::vector<u32>{table, 0}));
  EXPECT_EQ(placed, (std::vector<float>{1, 2, 3}));
  // Zero angles: the component's rotation (its 3x3 at +44, rows of 16 bytes) becomes the identity.
  for (u32 row = 0; row < 3; row++)
    for (u32 col = 0; col < 3; col++)
      EXPECT_EQ(ldf(tc + 44 + 16 * row + 4 * col), row == col ? 1.0f : 0.0f) << row << col;
  // Without a transform component the placing is skipped.
  lookup.result = 0;
  run(8, {text_value("lamp"), int_value(0), int_value(4), vector_value(1, 2, 3), vector_value(0, 0, 0)});
  EXPECT_EQ(lookup.count(), 2u);
  EXPECT_EQ(placed.size(), 3u);
}

TEST_F(WorldScript, NearestObjectOfAHealthGroup) {
  stf(kBias, 0.25f);
  fake(0x00196270, 0, 0).result = 0x7700;
  Fake& query = fake(0x001968D0, 20, 5);
  va hits = alloc(4 * 40);
  u32 count = 0;
  query.body = [&count](Fake&, FakeCall& c) { st<u32>(c.arg(2), count); };
  fake(0x001956F0, 0, 0).result = hits;
  fake(0x001BC360, 0, 2).body = [](Fake&, FakeCall& c) { regs().eax = c.arg(0); };  // the table is the component
  fake(0x0006AC80, 0, 0).body = [](Fake&, FakeCall& c) { regs().eax = c.ecx + 1000; };
  // Objects at given squared distances from the centre (0, 0, 0), with group masks.
  auto hit = [&](u16 handle, float x, u32 mask) {
    va o = game_object(handle);
    va health = alloc(128);
    st<u32>(health + 100, mask);
    st<u32>(o + gw::obj::kComponents, health);
    place_floats(o + 1000, {x, 0, 0});
    st<u32>(hits + 4 * count++, o);
    return o;
  };
  va centre = floats({0, 0, 0});
  // No hits: 0.
  EXPECT_EQ(call_this(sub_00067590, world, centre, 2.0f, 1u), 0u);
  hit(31, 1.5f, 0x2);        // group 1, 2.25
  hit(32, 1.0f, 0x1);        // group 0 only
  hit(33, -1.5f, 0x2);       // group 1, a tie with the first: the first stays
  EXPECT_EQ(call_this(sub_00067590, world, centre, 2.0f, 1u), 31u);
  EXPECT_EQ(call_this(sub_00067590, world, centre, 2.0f, 33u), 31u);  // bit 33 tests bit 1
  EXPECT_EQ(call_this(sub_00067590, world, centre, 2.0f, 0u), 32u);
  EXPECT_EQ(query.calls[0].ecx, 0x7700u);
  EXPECT_EQ(query.calls[0].arg(1), fbits(2.0f));
  EXPECT_EQ(query.calls[0].arg(3), 0u);
  EXPECT_EQ(query.calls[0].arg(4), 0xFFFFFFFFu);
  // A hit exactly at the radius counts only while radius^2 + the bias exceeds its distance.
  count = 0;
  hit(40, 2.0f, 0x2);
  EXPECT_EQ(call_this(sub_00067590, world, centre, 2.0f, 1u), 40u);
  stf(kBias, 0.0f);
  EXPECT_EQ(call_this(sub_00067590, world, centre, 2.0f, 1u), 0u);
  // Through the script function: centre, radius, group; the handle as the integer result.
  stf(kBias, 0.25f);
  EXPECT_EQ(ld<u32>(run(9, {vector_value(0, 0, 0), float_value(2.0f), int_value(1)}) + 4), 40u);
}
