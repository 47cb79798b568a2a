// GameObject switches and helpers: entries into the object's own slots (tail calls keep the stack
// as the slot leaves it), flag bit 6, the snapshot and its restore, adding components, orientation
// and position setters, animation requests, held entries and the rooms entries.
#include "tests/game/objects/objects_fixture.h"

GX_DECL(000E2840);
GX_DECL(000E2850);
GX_DECL(000E2940);
GX_DECL(000E2960);
GX_DECL(000E2E80);
GX_DECL(000E2E90);
GX_DECL(000E2980);
GX_DECL(000E29D0);
GX_DECL(000E2A30);
GX_DECL(000E2B50);
GX_DECL(000E2D00);
GX_DECL(000E2D60);
GX_DECL(000E2DA0);
GX_DECL(000E2E30);
GX_DECL(000E2B80);
GX_DECL(000E2BB0);
GX_DECL(00080A50);

using namespace objects_test;

namespace {
constexpr va kRooms = 0x00710000;

class Switches : public ObjectsTest {
 protected:
  void SetUp() override {
    ObjectsTest::SetUp();
    obj = game_object();
    on(0x001E80B0, 0, nullptr, 2).result = 0;
    on(0x00087140, 0, nullptr, 2).result = 0;
    on(0x001E8150, 12);
    on(0x0006AC00, 4);
    on(0x0006AFA0, 0).result = 0;
    on(0x0006AF80, 4);
  }
  std::vector<va> order() const {
    std::vector<va> out;
    for (const Rec& r : seq) out.push_back(r.addr);
    return out;
  }
  va obj = 0;
};
}  // namespace

TEST_F(Switches, EntriesCallTheirSlots) {
  on(obj_slot(47), 4).result = 0x4747;
  EXPECT_EQ(call_this(sub_000E2E80, obj), 0x4747u);
  EXPECT_EQ(call_this(sub_000E2E90, obj), 0x4747u);
  call_this(sub_000E2940, obj);
  call_this(sub_000E2960, obj);
  EXPECT_EQ(seq, (std::vector<Rec>{{obj_slot(47), obj, {1}},
                                   {obj_slot(47), obj, {0}},
                                   {obj_slot(49), obj, {1}},
                                   {obj_slot(56), obj, {}},
                                   {obj_slot(49), obj, {0}},
                                   {obj_slot(57), obj, {}}}));
  // Slots 61 and 60 are reached by tail calls: the slot pops the caller's argument.
  seq.clear();
  on(obj_slot(61), 4).result = 61;
  on(obj_slot(60), 4).result = 60;
  va v = vec(1, 2, 3);
  EXPECT_EQ(checked(sub_000E2840, true, obj, 4, 0, v), 61u);
  EXPECT_EQ(checked(sub_000E2850, true, obj, 4, 0, v), 60u);
  EXPECT_EQ(seq, (std::vector<Rec>{{obj_slot(61), obj, {v}}, {obj_slot(60), obj, {v}}}));
  // A slot that pops nothing leaves the argument on the stack.
  on(obj_slot(61), 0);
  checked(sub_000E2840, true, obj, 0, 0, v);
}

TEST_F(Switches, BitSixOnlyBitZeroOfTheArgumentCounts) {
  va c23 = component(23, 1);
  fake(0x001E80B0, 0, 2).result = c23;
  st<u8>(obj + kGoFlags, 0x46);
  call_this(sub_000E2980, obj, 2u);
  EXPECT_EQ(ld<u8>(obj + kGoFlags), 0x06u);
  call_this(sub_000E2980, obj, 1u);
  EXPECT_EQ(ld<u8>(obj + kGoFlags), 0x46u);
  EXPECT_EQ(calls_of(0x001E8150),
            (std::vector<Rec>{{0x001E8150, c23, {obj, 2, 0}}, {0x001E8150, c23, {obj, 1, 0}}}));
  // Without a type-23 component, or without a table, the bit and the collision mask still follow.
  fake(0x001E80B0, 0, 2).result = 0;
  seq.clear();
  call_this(sub_000E2980, obj, 0u);
  st<u32>(obj + kGoTable, 0);
  call_this(sub_000E2980, obj, 1u);
  EXPECT_EQ(ld<u8>(obj + kGoFlags), 0x46u);
  EXPECT_EQ(order(), (std::vector<va>{0x001E80B0, 0x0006AC00, 0x0006AC00}));
}

TEST_F(Switches, SnapshotAndRestore) {
  va c13 = component(13, 1);
  st<u8>(c13 + kCoFlags, 0x81);
  fake(0x00087140, 0, 2).result = c13;
  fake(0x0006AFA0, 0).result = 0x1234567A;
  st<u8>(obj + kGoFlags, 0x22);  // bits 1 and 5
  call_this(sub_000E29D0, obj);
  EXPECT_EQ(ld<u32>(obj + kGoSnapshot), 0x017A0101u);
  // Bit 5 cleared since: the restore ends in slot 56.
  st<u8>(obj + kGoFlags, 0x02);
  seq.clear();
  call_this(sub_000E2A30, obj);
  EXPECT_EQ(seq, (std::vector<Rec>{{obj_slot(47), obj, {1}},
                                   {0x0006AF80, obj, {0x7A}},
                                   {0x00087140, seq.at(2).ecx, {ld<u32>(obj + kGoTable), 0}},
                                   {kCompActiveFn, c13, {1, 1}},
                                   {obj_slot(56), obj, {}}}));
  // Snapshot 0, now set: slot 57; unchanged: neither. The snapshot stays for another restore.
  st<u8>(obj + kGoSnapshot, 0);
  st<u8>(obj + kGoFlags, 0x20);
  seq.clear();
  call_this(sub_000E2A30, obj);
  EXPECT_EQ(seq.back().addr, obj_slot(57));
  st<u8>(obj + kGoFlags, 0x00);
  seq.clear();
  call_this(sub_000E2A30, obj);
  EXPECT_EQ(seq.back().addr, kCompActiveFn);
  // Without a model or a collision component both bytes are 0; the restore skips the component.
  fake(0x00087140, 0, 2).result = 0;
  fake(0x0006AFA0, 0).result = 0;
  call_this(sub_000E29D0, obj);
  EXPECT_EQ(ld<u8>(obj + kGoSnapshot + 2), 0u);
  EXPECT_EQ(ld<u8>(obj + kGoSnapshot + 3), 0u);
  seq.clear();
  call_this(sub_000E2A30, obj);
  EXPECT_EQ(order(), (std::vector<va>{obj_slot(47), 0x0006AF80, 0x00087140}));
}

TEST_F(Switches, AddComponentSetOrientationAndPosition) {
  va c = component(9, 3);
  call_this(sub_000E2B50, obj, c);
  EXPECT_EQ(call_this(sub_00211E60, ld<u32>(obj + kGoTable), 9u, 3u), c);
  EXPECT_EQ(calls_of(kCompAttachFn), (std::vector<Rec>{{kCompAttachFn, c, {obj}}}));
  seq.clear();
  call_this(sub_000E2B50, obj, 0u);
  EXPECT_TRUE(seq.empty());
  // Orientation: angles times the image's scale, then slot 6 once.
  stf(kAngleScale, 0.5f);
  va tr = transform(0);
  add(ld<u32>(obj + kGoTable), tr);
  call_this(sub_000E2D00, obj, vec(1.0f, -0.6f, 2.0f));
  va ref = transform(1);
  call_this(sub_00080A50, ref, vec(0.5f, -0.3f, 1.0f));
  for (u32 i = 0; i < 12; i++) EXPECT_EQ(ld<u32>(tr + kTrMatrix + 4 * i), ld<u32>(ref + kTrMatrix + 4 * i)) << i;
  EXPECT_EQ(calls_of(obj_slot(6)).size(), 1u);
  // Position: slot 19 gets a copy it may change; then slot 6.
  on(obj_slot(19), 4, [](FakeCall& c) { stf(c.arg(0), 99.0f); });
  va p = vec(4, 5, 6);
  seq.clear();
  call_this(sub_000E2D60, obj, p);
  EXPECT_EQ(order(), (std::vector<va>{obj_slot(19), obj_slot(6)}));
  EXPECT_NE(seq[0].args[0], p);
  EXPECT_EQ(ldf(p), 4.0f);
  // Without a transform the orientation does nothing.
  va bare = game_object();
  seq.clear();
  call_this(sub_000E2D00, bare, vec(1, 1, 1));
  EXPECT_TRUE(seq.empty());
}

TEST_F(Switches, AnimationRequestPassesEightWords) {
  stf(kFloatZero, 0.0f);
  va ctrl = alloc(32);
  st<u32>(obj + kGoAnim, ctrl);
  on(0x001279E0, 8);
  on(0x00087FA0, 0);
  va r = alloc(28);
  place_u32s(r, {0xA0, 0x00000700, 0x88, fbits(0.0f), fbits(3.5f), 0x20, 0x00000101});
  st<u8>(r + 5, 0x05);
  st<u8>(r + 6, 0x06);
  call_this(sub_000E2DA0, obj, r);
  EXPECT_EQ(seq, (std::vector<Rec>{{0x001279E0, ctrl, {0, obj + kGoListener}},
                                   {obj_slot(34), obj, {0xA0, 5, 0x88, 6, 0x20, 0, fbits(0.0f), 1}},
                                   {0x00087FA0, obj, {}}}));
  // Below the bound: the other float, no channel action; byte +25 clear leaves the listener alone.
  stf(r + 12, -1.0f);
  st<u8>(r + 25, 0);
  seq.clear();
  call_this(sub_000E2DA0, obj, r);
  EXPECT_EQ(seq, (std::vector<Rec>{{obj_slot(34), obj, {0xA0, 5, 0x88, 6, 0x20, 0, fbits(3.5f), 1}}}));
}

TEST_F(Switches, HeldEntriesAreReleasedOnce) {
  on(0x00087C00, 8);
  va node = alloc(16);
  st<u32>(obj + kGoModel, model(node));
  st<u32>(obj + kGoHeld + 4 * 0, 0x111);
  st<u32>(obj + kGoHeld + 4 * 34, 0x222);
  call_this(sub_000E2E30, obj);
  EXPECT_EQ(seq, (std::vector<Rec>{{0x00087C00, obj, {node, 0x111}}, {0x00087C00, obj, {node, 0x222}}}));
  EXPECT_EQ(ld<u32>(obj + kGoHeld), 0u);
  EXPECT_EQ(ld<u32>(obj + kGoHeld + 4 * 34), 0u);
  seq.clear();
  call_this(sub_000E2E30, obj);
  st<u32>(obj + kGoHeld, 0x333);
  st<u32>(obj + kGoModel, model(0));
  call_this(sub_000E2E30, obj);
  EXPECT_TRUE(seq.empty());
  EXPECT_EQ(ld<u32>(obj + kGoHeld), 0x333u);
}

TEST_F(Switches, RoomsEntriesPassTheModelInstance) {
  va rooms_vt = alloc(16);
  st<u32>(kRooms, rooms_vt);
  place_u32s(rooms_vt, {0x00720000, 0, 0x00720020});
  on(0x00720000, 8).result = 0xA0;
  on(0x00720020, 12).result = 0xA2;
  fake(0x0004E5F0).result = kRooms;
  va node = alloc(16);
  st<u32>(obj + kGoModel, model(node));
  va name = str("hall"), empty = str("");
  EXPECT_EQ(call_this(sub_000E2B80, obj, name), 0xA0u);
  EXPECT_EQ(call_this(sub_000E2BB0, obj, 7u, name), 0xA2u);
  EXPECT_EQ(call_this(sub_000E2BB0, obj, 7u, empty), 0xA2u);
  EXPECT_EQ(call_this(sub_000E2BB0, obj, 7u, 0u), 0xA2u);
  EXPECT_EQ(seq, (std::vector<Rec>{{0x00720000, kRooms, {name, node}},
                                   {0x00720020, kRooms, {node, 7, name}},
                                   {0x00720020, kRooms, {node, 7, 0}},
                                   {0x00720020, kRooms, {node, 7, 0}}}));
  st<u32>(obj + kGoModel, 0);
  seq.clear();
  EXPECT_EQ(call_this(sub_000E2B80, obj, name), 0u);
  EXPECT_EQ(call_this(sub_000E2BB0, obj, 7u, name), 0u);
  EXPECT_TRUE(seq.empty());
}
