// Component tables: first free pair, duplicates and a full table ignored, lookup by type and id,
// subscriptions and broadcasts, release; a table whose pair array could not be had stays empty;
// and the component base's constructors, destructors and active flags.
#include "tests/game/objects/objects_fixture.h"

GX_DECL(00211E60);
GX_DECL(00211ED0);
GX_DECL(00211DF0);
GX_DECL(00211C80);
GX_DECL(00211DA0);
GX_DECL(00211F40);
GX_DECL(002130D0);
GX_DECL(00213170);
GX_DECL(002131F0);
GX_DECL(00213020);
GX_DECL(00213140);
GX_DECL(002130C0);
GX_DECL(00213070);
GX_DECL(00213080);
GX_DECL(0001A4F0);

using namespace objects_test;

namespace {
class Components : public ObjectsTest {
 protected:
  u32 pair_key(va t, u32 i) { return ld<u32>(ld<u32>(t + 12) + 8 * i); }
  u32 pair_comp(va t, u32 i) { return ld<u32>(ld<u32>(t + 12) + 8 * i + 4); }
  u32 lookup(va t, u32 type, u32 id) { return call_this(sub_00211E60, t, type, id); }
};
}  // namespace

TEST_F(Components, TableStartsEmptyWithItsOwnerAndCapacity) {
  va owner = alloc(16);
  va t = alloc(20);
  fill(t, 0xCC, 20);
  EXPECT_EQ(call_this(sub_00211C10, t, owner, 25u), t);
  EXPECT_EQ(ld<u32>(t), owner);
  EXPECT_EQ(ld<u32>(t + 4), 25u);
  EXPECT_EQ(ld<u32>(t + 8), 0u);
  EXPECT_EQ(ld<u32>(t + 16), 0u);
  ASSERT_NE(ld<u32>(t + 12), 0u);
  for (u32 i = 0; i < 25; i++) EXPECT_EQ(pair_key(t, i) | pair_comp(t, i), 0u) << i;
}

TEST_F(Components, AddLookupAndNextOfTheSameType) {
  va t = table(alloc(16));
  va p = component(11, 0), q = component(3, 2), r = component(11, 5);
  st<u32>(p + kCoListen, 0xFF);  // cleared by the add
  for (va c : {p, q, r}) add(t, c);
  EXPECT_EQ(ld<u32>(t + 8), 3u);
  EXPECT_EQ(pair_key(t, 1), 0x00030002u);
  EXPECT_EQ(pair_comp(t, 2), r);
  EXPECT_EQ(ld<u32>(p + kCoListen), 0u);
  EXPECT_EQ(ld<u32>(p + kCoRefCount), 1u);
  struct Case {
    u32 type, id;
    va expect;
  } cases[] = {{11, 0, p}, {11, 5, r}, {11, 7, 0}, {3, 0, q}, {3, 2, q}, {4, 0, 0}};
  for (const Case& c : cases) EXPECT_EQ(lookup(t, c.type, c.id), c.expect) << c.type << "/" << c.id;
  EXPECT_EQ(call_this(sub_00211ED0, t, p), r);
  EXPECT_EQ(call_this(sub_00211ED0, t, r), 0u);
  EXPECT_EQ(call_this(sub_00211ED0, t, component(11, 9)), 0u);  // not in the table
  // Re-adding the same component with the same key changes nothing, masks included.
  st<u32>(q + kCoListen, 0x40);
  add(t, q);
  EXPECT_EQ(ld<u32>(t + 8), 3u);
  EXPECT_EQ(ld<u32>(q + kCoListen), 0x40u);
  EXPECT_EQ(ld<u32>(q + kCoRefCount), 1u);
  // A missing table finds nothing.
  EXPECT_EQ(lookup(0, 11, 0), 0u);
}

TEST_F(Components, FullTableIgnoresTheTwentySixth) {
  va t = table(alloc(16));
  for (u32 i = 1; i <= 25; i++) add(t, component(20, i));
  va extra = component(20, 26);
  add(t, extra);
  EXPECT_EQ(ld<u32>(t + 8), 25u);
  EXPECT_EQ(ld<u32>(extra + kCoRefCount), 0u);
  EXPECT_EQ(lookup(t, 20, 26), 0u);
  EXPECT_EQ(lookup(t, 20, 25), pair_comp(t, 24));
}

TEST_F(Components, SubscriptionsAndBroadcast) {
  va owner = alloc(16);
  va t = table(owner);
  va a = component(5, 1), b = component(5, 2), c = component(6, 1);
  for (va x : {a, b, c}) add(t, x);
  // A broadcast nobody subscribed to reaches no one, even with a listen bit set by hand.
  st<u32>(a + kCoListen, 1u << 6);
  call_this(sub_00211C80, t, 6u, 0x1234u);
  EXPECT_TRUE(calls_of(kCompMessageFn).empty());
  EXPECT_EQ(call_this(sub_00211DF0, t, 0x00050001u, 38u, 0u) & 0xFF, 1u);  // message 38 is bit 6
  EXPECT_EQ(call_this(sub_00211DF0, t, 0x00050002u, 6u, 1u) & 0xFF, 1u);
  EXPECT_EQ(call_this(sub_00211DF0, t, 0x00060001u, 7u, 0u) & 0xFF, 1u);
  EXPECT_EQ(call_this(sub_00211DF0, t, 0x00090009u, 6u, 1u) & 0xFF, 0u);
  EXPECT_EQ(ld<u32>(t + 16), (1u << 6) | (1u << 7));
  EXPECT_EQ(ld<u32>(b + kCoInactive), 1u << 6);
  EXPECT_EQ(ld<u32>(a + kCoInactive), 0u);
  // Both inactive: only the one subscribed with alsoInactive hears message 6.
  st<u8>(a + kCoFlags, 2);
  st<u8>(b + kCoFlags, 2);
  call_this(sub_00211C80, t, 6u, 0x1234u);
  EXPECT_EQ(calls_of(kCompMessageFn), (std::vector<Rec>{{kCompMessageFn, b, {owner, 6, 0x1234}}}));
  seq.clear();
  st<u8>(a + kCoFlags, 3);
  call_this(sub_00211C80, t, 38u, 9u);
  EXPECT_EQ(calls_of(kCompMessageFn),
            (std::vector<Rec>{{kCompMessageFn, a, {owner, 38, 9}}, {kCompMessageFn, b, {owner, 38, 9}}}));
}

TEST_F(Components, ReleaseDropsReferencesAndFreesThePairs) {
  va t = table(alloc(16));
  va shared = component(5, 1), own = component(6, 1);
  st<u32>(shared + kCoRefCount, 1);  // held by another table too
  add(t, shared);
  add(t, own);
  va pairs = ld<u32>(t + 12);
  call_this(sub_00211F40, t);
  EXPECT_EQ(ld<u32>(shared + kCoRefCount), 1u);
  EXPECT_EQ(ld<u32>(own + kCoRefCount), 0u);
  EXPECT_EQ(calls_of(kCompReleaseFn), (std::vector<Rec>{{kCompReleaseFn, own + 16, {}}}));
  EXPECT_EQ(ld<u32>(t + 8), 0u);
  EXPECT_EQ(ld<u32>(t + 12), pairs);
  // The pair array went back to the heap: the next block of its size takes its place.
  EXPECT_EQ(call_cdecl(sub_0001A4F0, 200u, kHeapRef), pairs);
}

TEST_F(Components, TableWithoutPairArrayStaysEmpty) {
  fake(0x00215D30, 0, 0).result = place_u32s(alloc(8), {0x00600900, 0});
  place_u32s(0x00600900, {0x00600910});
  fake(0x00600920, 8).result = 0;  // the heap's allocation slot answers nothing
  st<u32>(0x00600910, 0x00600920);
  va t = alloc(20);
  fill(t, 0xCC, 20);
  call_this(sub_00211C10, t, 0x1000u, 25u);
  EXPECT_EQ(ld<u32>(t + 12), 0u);
  EXPECT_EQ(ld<u32>(t + 8), 0u);
  va c = component(11, 1);
  add(t, c);
  EXPECT_EQ(ld<u32>(c + kCoRefCount), 0u);
  EXPECT_EQ(lookup(t, 11, 0), 0u);
  EXPECT_EQ(call_this(sub_00211DF0, t, 0u, 1u, 1u) & 0xFF, 0u);
  call_this(sub_00211C80, t, 1u, 0u);
  call_this(sub_00211DA0, t);
  EXPECT_TRUE(calls_of(kCompMessageFn).empty());
}

TEST_F(Components, BaseConstructorsAndDestructors) {
  on(0x001A7C40, 0, [](FakeCall& c) {
    st<u32>(c.ecx, 0x2E3038);
    st<u32>(c.ecx + 4, 0);
    regs().eax = c.ecx;
  });
  on(0x001A7C50, 0, [](FakeCall& c) { st<u32>(c.ecx, 0x2E3038); });
  va c = alloc(48);
  fill(c, 0xF0, 48);
  EXPECT_EQ(call_this(sub_002130D0, c), c);
  EXPECT_EQ(ld<u32>(c), 0x2EA408u);
  EXPECT_EQ(ld<u32>(c + 4), 0u);
  EXPECT_EQ(ld<u32>(c + 8), 0xFFFFFFFFu);
  EXPECT_EQ(ld<u32>(c + 16), 0x2EA3FCu);
  EXPECT_EQ(ld<u32>(c + 20), 0u);
  EXPECT_EQ(ld<u32>(c + 24), 0u);
  EXPECT_EQ(ld<u8>(c + 36), 0xF3u);
  // From a creation record: binding words and the id from the first construction argument.
  va rec = place_u32s(alloc(24), {0, 0, 0x11, 0x22, 0x33, list({tv_int(42)})});
  va d = alloc(48);
  EXPECT_EQ(call_this(sub_00213170, d, rec), d);
  EXPECT_EQ(ld<u32>(d + 4), 0x11u);
  EXPECT_EQ(ld<u32>(d + 12), 0x33u);
  EXPECT_EQ(ld<u32>(d + 24), 42u);
  EXPECT_EQ(ld<u8>(d + 36) & 3, 3u);
  va e = alloc(48);
  st<u32>(e + 40, 0x99);
  EXPECT_EQ(call_this(sub_002131F0, e, rec), e);
  EXPECT_EQ(ld<u32>(e), 0x2D0FACu);
  EXPECT_EQ(ld<u32>(e + 16), 0x2D0FA0u);
  EXPECT_EQ(ld<u32>(e + 40), 0u);
  EXPECT_EQ(ld<u32>(e + 24), 42u);
  call_this(sub_00213020, d);
  EXPECT_EQ(ld<u32>(d), 0x2D1220u);
  EXPECT_EQ(ld<u32>(d + 16), 0x2E3038u);
  // The deleting destructor through the part at +16 gives back the object's start.
  va g = call_cdecl(sub_0001A4F0, 48u, kHeapRef);
  call_this(sub_002130D0, g);
  EXPECT_EQ(call_this(sub_002130C0, g + 16, 1u), g);
  EXPECT_EQ(ld<u32>(g), 0x2D1220u);
  EXPECT_EQ(call_cdecl(sub_0001A4F0, 48u, kHeapRef), g);
  EXPECT_EQ(call_this(sub_00213140, d, 0u), d);
}

TEST_F(Components, ActiveFlags) {
  struct Case {
    u8 before;
    u32 active, permanent;
    u8 after;
  } cases[] = {
      {0xF0, 1, 1, 0xF3}, {0xF2, 1, 0, 0xF3}, {0xF0, 1, 0, 0xF0}, {0xF1, 1, 0, 0xF0},
      {0xF3, 0, 1, 0xF0}, {0xF3, 0, 0, 0xF2}, {0xF2, 0x100, 1, 0xF0},  // only the low byte counts
  };
  va c = alloc(48);
  for (const Case& k : cases) {
    st<u8>(c + 36, k.before);
    call_this(sub_00213080, c, k.active, k.permanent);
    EXPECT_EQ(ld<u8>(c + 36), k.after) << std::hex << int(k.before) << " " << k.active << " " << k.permanent;
  }
  st<u32>(c + 24, 9);
  st<u8>(c + 36, 0x80);
  call_this(sub_00213070, c);
  EXPECT_EQ(ld<u8>(c + 36), 0x83u);
  EXPECT_EQ(ld<u32>(c + 24), 0u);
}
