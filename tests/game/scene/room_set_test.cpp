// Room sets: records built from room nodes with world boxes and doorways, nested rooms, ancestor
// marks, doorway pairing and unpairing on removal, the per-frame reset, freeing and statistics.
#include "tests/game/scene/scene_fixture.h"

GX_DECL(000460C0);
GX_DECL(00045D80);
GX_DECL(00045BB0);
GX_DECL(00045990);
GX_DECL(00045C30);
GX_DECL(00045A50);
GX_DECL(00045650);

namespace scene_test {
namespace {

constexpr va kNameFn = 0x00500500;

class RoomSetTest : public SceneTest {
 protected:
  void SetUp() override {
    SceneTest::SetUp();
    st<u32>(kNodeVtable + 11 * 4, kNameFn);
    fake(kNameFn, 0).body = [](Fake&, FakeCall&) { regs().eax = 0x00600000; };
    place_str(0x00600000, "room");
    fake(0x13DEA6, 0);
    stf(0x2CD050, 0.01f);
    world = alloc(0x200);
    st<i32>(kStackDepth, 5);
  }
  // A node with the translation (tx, ty, tz).
  va at(u8 type, float tx, float ty, float tz, u32 flags = 0, u32 size = kNodeSize) {
    va n = node(type, size);
    place_floats(n + kLocal + 48, {tx, ty, tz});
    st<u32>(n + kFlags, flags);
    return n;
  }
  // A doorway node whose points are the unit square's corners in the plane x = 0 of its node.
  va doorway(float tx) {
    va d = at(8, tx, 0, 0, 0, 228);
    va pts = floats({0, 0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1});
    st<u32>(d + 0x6C, pts);
    st<u32>(d + 0x88, 4);
    return d;
  }
  va build() { return call_cdecl(sub_000460C0, world); }
  std::vector<va> records(va set) {
    std::vector<va> out;
    for (va r = ld<u32>(set + 8); r; r = ld<u32>(r + 4)) out.push_back(r);
    return out;
  }
  va world = 0;
};

TEST_F(RoomSetTest, TwoRoomsWhoseDoorwaysMeetArePairedAndUnpairedOnRemoval) {
  // root -> room A (at x=0) -> doorway at x=5, mesh with box; root -> room B (at x=10) -> doorway at x=-5.
  va root = at(0, 0, 0, 0), a = at(0, 0, 0, 0, kFlagRoom), b = at(0, 10, 0, 0, kFlagRoom);
  va da = doorway(5), db = doorway(-5), mesh = at(1, 1, 2, 3, kFlagBox);
  place_floats(ld<u32>(mesh + kBounds), {-1, -1, -1, 1, 1, 1, 1, 1});
  link(root, {a, b});
  link(a, {da, mesh});
  link(b, {db});
  st<u32>(world + 0xD8, root);
  va set = build();
  ASSERT_NE(set, 0u);
  EXPECT_EQ(ld<u32>(world + 0x128), set);
  EXPECT_EQ(ld<u32>(set + 4), world);
  EXPECT_EQ(ld<i32>(kStackDepth), 5);
  std::vector<va> recs = records(set);
  ASSERT_EQ(recs.size(), 2u);
  va ra = ld<u32>(a + kRoom), rb = ld<u32>(b + kRoom);
  EXPECT_EQ(recs, (std::vector<va>{rb, ra}));  // newest first
  EXPECT_EQ(ld<u32>(ra), a);
  EXPECT_EQ(ld<u32>(ra + 8), da);
  EXPECT_EQ(ld<u32>(da + 0x7C), ra);
  // The mesh's box in world space grows room A's box.
  EXPECT_EQ(floats_at(ra + 0x10, 3), (std::vector<float>{0, 1, 2}));
  EXPECT_EQ(floats_at(ra + 0x20, 3), (std::vector<float>{2, 3, 4}));
  // Room B has no mesh: the empty box.
  EXPECT_EQ(ld<u32>(rb + 0x10), 0x7F7FFFFFu);
  EXPECT_EQ(ld<u32>(rb + 0x20), 0xFF7FFFFFu);
  // Both doorways lie in the plane x = 5: paired both ways.
  EXPECT_EQ(ld<u32>(da + 0x70), db);
  EXPECT_EQ(ld<u32>(da + 0x74), rb);
  EXPECT_EQ(ld<u32>(db + 0x70), da);
  EXPECT_EQ(ld<u32>(db + 0x74), ra);
  EXPECT_TRUE(ld<u32>(root + kFlags) & 0x800);
  EXPECT_FALSE(ld<u32>(a + kFlags) & 0x800);
  // Removing room B: A's doorway is unpaired; the current room pointer cleared when it names B.
  st<u32>(0x30FB3C, rb);
  va name = ld<u32>(rb + 0x44);
  call_this(sub_00045D80, set, rb);
  EXPECT_EQ(records(set), (std::vector<va>{ra}));
  EXPECT_EQ(ld<u32>(da + 0x70), 0u);
  EXPECT_EQ(ld<u32>(da + 0x74), 0u);
  EXPECT_EQ(ld<u32>(0x30FB3C), 0u);
  EXPECT_EQ(freed(rb), 1u);
  EXPECT_EQ(freed(name), 1u);
  // A record not in the set changes nothing.
  call_this(sub_00045D80, set, rb);
  EXPECT_EQ(freed(rb), 1u);
}

TEST_F(RoomSetTest, NestedRoomsAndDoorwaysOutsideEveryRoom) {
  va root = at(0, 0, 0, 0), outer = at(0, 0, 0, 0, kFlagRoom), inner = at(0, 0, 0, 0, kFlagRoom);
  va stray = doorway(0), inner_door = doorway(1);
  link(root, {stray, outer});
  link(outer, {inner});
  link(inner, {inner_door});
  st<u32>(world + 0xD8, root);
  va set = build();
  va ro = ld<u32>(outer + kRoom), ri = ld<u32>(inner + kRoom);
  EXPECT_EQ(ld<u32>(ro + 0x38), ri);
  EXPECT_EQ(ld<u32>(ri + 8), inner_door);
  EXPECT_EQ(ld<u32>(ro + 8), 0u);
  EXPECT_EQ(ld<u32>(stray + 0x7C), 0u);  // skipped
  EXPECT_TRUE(ld<u32>(root + kFlags) & 0x800);
  EXPECT_FALSE(ld<u32>(outer + kFlags) & 0x800);  // the marking does not descend into a room
  EXPECT_EQ(records(set).size(), 2u);
}

TEST_F(RoomSetTest, AWorldWithoutRoomsGetsAnEmptySet) {
  va root = at(0, 0, 0, 0);
  st<u32>(world + 0xD8, root);
  va set = build();
  EXPECT_TRUE(records(set).empty());
  EXPECT_EQ(ld<u32>(root + kFlags) & 0x800, 0u);
  EXPECT_EQ(call_this(sub_00045A50, set, doorway(0), 0u), 0u);
}

TEST_F(RoomSetTest, ThePartnerSearchSkipsPairedDoorwaysAndTheGivenRoom) {
  va root = at(0, 0, 0, 0), a = at(0, 0, 0, 0, kFlagRoom), b = at(0, 0, 0, 0, kFlagRoom);
  va da = doorway(0), db = doorway(0);
  link(root, {a, b});
  link(a, {da});
  link(b, {db});
  st<u32>(world + 0xD8, root);
  va set = build();
  va ra = ld<u32>(a + kRoom);
  EXPECT_EQ(ld<u32>(da + 0x70), db);
  va probe = doorway(0);
  EXPECT_EQ(call_this(sub_00045A50, set, probe, 0u), 0u);  // both paired
  st<u32>(da + 0x70, 0);
  EXPECT_EQ(call_this(sub_00045A50, set, probe, 0u), da);
  EXPECT_EQ(call_this(sub_00045A50, set, probe, ra), 0u);
  // A doorway of three points still matches a four-point probe: P's first three points meet.
  st<u32>(da + 0x88, 3);
  EXPECT_EQ(call_this(sub_00045A50, set, probe, 0u), da);
}

TEST_F(RoomSetTest, ThePerFrameResetClearsTheMarks) {
  va root = at(0, 0, 0, 0), a = at(0, 0, 0, 0, kFlagRoom), da = doorway(0);
  link(root, {a});
  link(a, {da});
  st<u32>(world + 0xD8, root);
  va set = build();
  va ra = ld<u32>(a + kRoom);
  st<u32>(set + 12, 0xF);
  st<u32>(ra + 12, 0xFF);
  st<u32>(da + kFlags, 0xFFFF);
  st<u32>(root + kFlags, 0x1001);
  va head = alloc(4);
  call_cdecl(sub_00045650, head, 0u);  // an empty block too
  va blk = call_cdecl(sub_00045650, head, 2u);
  st<u32>(ld<u32>(blk), root);
  st<u32>(ld<u32>(blk) + 4, da);
  st<u32>(world + kOwnerNodeBlocks, ld<u32>(head));
  call_this(sub_00045BB0, set);
  EXPECT_EQ(ld<u32>(set + 12), 0xEu);
  EXPECT_EQ(ld<u32>(ra + 12), 0xF7u);
  EXPECT_EQ(ld<u32>(da + kFlags), 0xFFFDu & ~0x1000u);
  EXPECT_EQ(ld<u32>(root + kFlags), 0x1u);
}

TEST_F(RoomSetTest, FreeingAndStatistics) {
  va root = at(0, 0, 0, 0), a = at(0, 0, 0, 0, kFlagRoom), b = at(0, 0, 0, 0, kFlagRoom);
  link(root, {a, b});
  st<u32>(world + 0xD8, root);
  va set = build();
  va ra = ld<u32>(a + kRoom), rb = ld<u32>(b + kRoom);
  Fake& recount = fake(0x528A0, 0);
  recount.body = [this](Fake&, FakeCall& c) { place_u32s(c.ecx + 0x48, {1, 2, 3}); };
  call_this(sub_00045C30, set);
  EXPECT_EQ(recount.count(), 2u);
  EXPECT_EQ(ld<u32>(0x312AB0), 2u);
  EXPECT_EQ(ld<u32>(0x312AB4), 4u);
  EXPECT_EQ(ld<u32>(0x312AB8), 6u);
  // A volume with its planes on room A.
  va vols = alloc(8), planes = alloc(16);
  place_u32s(vols, {1, planes});
  st<u32>(ra + 0x30, 1);
  st<u32>(ra + 0x34, vols);
  st<u32>(0x30FB3C, ra);
  call_this(sub_00045990, set);
  EXPECT_EQ(ld<u32>(set + 8), 0u);
  for (va v : {ra, rb, vols, planes}) EXPECT_EQ(freed(v), 1u) << std::hex << v;
  EXPECT_EQ(ld<u32>(0x30FB3C), 0u);
}

}  // namespace
}  // namespace scene_test

namespace scene_test {
namespace {

GX_DECL(00045CF0);
GX_DECL(00045E50);

class RoomDrawTest : public SceneTest {
 protected:
  void SetUp() override {
    SceneTest::SetUp();
    world = alloc(0x200);
    set = words({0, world, 0, 0});
    prepare = &fake(0x2C900, 0);
    prepare->body = [this](Fake&, FakeCall&) { order.push_back(0); };
    draw = &fake(0x2B1C0, 8, 2);
    draw->body = [this](Fake&, FakeCall& c) { order.push_back(c.arg(1)); };
  }
  va flagged(u32 flags) {
    va n = node();
    st<u32>(n + kFlags, flags);
    return n;
  }
  va world = 0, set = 0;
  Fake *prepare, *draw;
  std::vector<va> order;
};

TEST_F(RoomDrawTest, EverythingOutsideTheRoomsIsDrawnAfterOnePreparation) {
  va r1 = flagged(0), r2 = flagged(0);
  st<u32>(r1 + kNextSibling, r2);
  call_this(sub_00045E50, set, r1);
  EXPECT_EQ(order, (std::vector<va>{0, r1, r2}));
  EXPECT_EQ(draw->calls[0].ecx, world);
  EXPECT_EQ(draw->calls[0].arg(0), 0u);
}

TEST_F(RoomDrawTest, RoomsAndTheirContainersFollowTheirFlags) {
  va holder = flagged(0x800), room = flagged(kFlagRoom), whole_room = flagged(kFlagRoom | 0x2000);
  va outside = flagged(0), whole_holder = flagged(0x800 | 0x2000), inner = flagged(0);
  link(holder, {room, outside, whole_room});
  link(room, {inner});
  st<u32>(holder + kNextSibling, whole_holder);
  call_this(sub_00045E50, set, holder);
  EXPECT_EQ(order, (std::vector<va>{0, outside, whole_room, whole_holder}));
}

TEST_F(RoomDrawTest, ThePreparationRunsOnceAFrame) {
  call_this(sub_00045CF0, set);
  call_this(sub_00045CF0, set);
  EXPECT_EQ(prepare->count(), 1u);
  EXPECT_EQ(prepare->calls[0].ecx, world);
  st<u32>(set + 12, ld<u32>(set + 12) & ~1u);  // the room pass's reset
  call_this(sub_00045CF0, set);
  EXPECT_EQ(prepare->count(), 2u);
}

}  // namespace
}  // namespace scene_test
