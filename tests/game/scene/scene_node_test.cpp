// SceneNode: the scene heap, construction, world and root-relative matrices, copying, assignment,
// destruction and the tree walks.
#include <cstring>

#include "tests/game/scene/scene_fixture.h"

GX_DECL(00041530);
GX_DECL(00042E50);
GX_DECL(00043230);
GX_DECL(00042A00);
GX_DECL(00042B40);
GX_DECL(00263490);
GX_DECL(00043290);
GX_DECL(00042DD0);
GX_DECL(00042DA0);
GX_DECL(00043250);
GX_DECL(00043280);
GX_DECL(000429C0);
GX_DECL(000429F0);
GX_DECL(00042530);
GX_DECL(00042690);
GX_DECL(00042670);
GX_DECL(000426A0);
GX_DECL(00041840);
GX_DECL(00041C60);
GX_DECL(00041C90);
GX_DECL(000418F0);
GX_DECL(00041900);
GX_DECL(000417BC);

namespace scene_test {
namespace {

class SceneNodeTest : public SceneTest {};

TEST_F(SceneNodeTest, HeapIsBuiltAndRegisteredOnceAndEveryRefCarriesItsTag) {
  va out = alloc(8);
  EXPECT_EQ(call_cdecl(sub_00041530, out, 9u), out);
  EXPECT_EQ(ld<u32>(out), 0x311A58u);
  EXPECT_EQ(ld<u32>(out + 4), 9u);
  EXPECT_EQ(call_cdecl(sub_00041530, out, 213u), out);
  EXPECT_EQ(ld<u32>(out + 4), 213u);
  ASSERT_EQ(heap_ctor->count(), 1u);
  const FakeCall& c = heap_ctor->calls[0];
  EXPECT_EQ(c.ecx, 0x311A58u);
  EXPECT_EQ(c.args, (std::vector<u32>{0x2CCCC8, 0x1000000, 0, 0x2CC458, 270}));
  ASSERT_EQ(at_exit->count(), 1u);
  EXPECT_EQ(at_exit->calls[0].arg(0), 0x2642F0u);
}

TEST_F(SceneNodeTest, ConstructorSetsEveryFieldAndAllocatesTheBoundsRecord) {
  va n = alloc(kNodeSize);
  fill(n, 0xEE, kNodeSize);
  EXPECT_EQ(call_this(sub_00042C90, n, 0x105u), n);  // only the low byte is the type
  EXPECT_EQ(ld<u32>(n), kNodeVtable);
  for (u32 o : {kParent, kFirstChild, kNextSibling, kName, kFlags, kOwner, kRoom}) EXPECT_EQ(ld<u32>(n + o), 0u) << o;
  EXPECT_EQ(ld<u8>(n + kType), 5u);
  EXPECT_EQ(ld<u8>(n + kLevelByte), 0u);
  EXPECT_EQ(ld<u16>(n + kMatrixIndex), 0u);
  for (u32 i = 0; i < 16; i++) EXPECT_EQ(ldf(n + kLocal + 4 * i), i % 5 == 0 ? 1.0f : 0.0f) << i;
  va b = ld<u32>(n + kBounds);
  ASSERT_NE(b, 0u);
  EXPECT_EQ(blocks[b].size, 32u);
  EXPECT_EQ(blocks[b].tag, 9);
  EXPECT_EQ(floats_at(b, 8), (std::vector<float>{0, 0, 0, 1, 0, 0, 0, 1}));

  refuse = 1;
  va m = alloc(kNodeSize);
  call_this(sub_00042C90, m, 0u);
  EXPECT_EQ(ld<u32>(m + kBounds), 0u) << "a refused record leaves the pointer 0";
  EXPECT_EQ(ld<u32>(m), kNodeVtable);
}

TEST_F(SceneNodeTest, FactoryAndTypeFourConstructor) {
  va n = call_cdecl(sub_00042E50);
  ASSERT_NE(n, 0u);
  EXPECT_EQ(blocks[n].size, kNodeSize);
  EXPECT_EQ(blocks[n].tag, 10);
  EXPECT_EQ(ld<u8>(n + kType), 0u);
  size_t before = blocks.size();
  refuse = 1;
  EXPECT_EQ(call_cdecl(sub_00042E50), 0u);
  EXPECT_EQ(blocks.size(), before) << "nothing constructed when the node block is refused";

  va t = alloc(kNodeSize);
  EXPECT_EQ(call_this(sub_00043230, t), t);
  EXPECT_EQ(ld<u32>(t), kType4Vtable);
  EXPECT_EQ(ld<u8>(t + kType), 4u);
}

TEST_F(SceneNodeTest, WorldAndRootMatricesOnAThreeLevelTreeAndOnARoot) {
  va root = node(), child = node(), grand = node();
  link(root, {child});
  link(child, {grand});
  const float lr[16] = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 10, 20, 30, 1};  // quarter turn, moved
  const float lc[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 1, 2, 3, 1};       // scale 2, moved
  const float lg[16] = {1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0, 5, 0, 0, 1};      // turn about x, moved
  set_local(root, lr);
  set_local(child, lc);
  set_local(grand, lg);
  auto d = [](const float (&m)[16]) { return std::vector<double>(m, m + 16); };
  auto as_float = [](const std::vector<double>& v) { return std::vector<float>(v.begin(), v.end()); };
  va out = alloc(64);
  EXPECT_EQ(call_this(sub_00042A00, grand, out), out);
  EXPECT_EQ(floats_at(out, 16), as_float(product(product(d(lg), d(lc)), d(lr))));
  EXPECT_EQ(call_this(sub_00042B40, grand, out), out);
  EXPECT_EQ(floats_at(out, 16), as_float(product(d(lg), d(lc)))) << "the root is left out";
  call_this(sub_00042B40, child, out);
  EXPECT_EQ(floats_at(out, 16), as_float(d(lc))) << "a child of a root: its own matrix";

  call_this(sub_00042A00, root, out);
  EXPECT_EQ(floats_at(out, 16), as_float(d(lr)));
  fill(0x3771A8, 0, 64);
  // The start-up initialiser builds the identity through the scaled-identity constructor (thiscall,
  // the scale as a float argument).
  fake(0x0009DFF0, 4).body = [](Fake&, FakeCall& c) {
    float scale;
    u32 bits = c.arg(0);
    std::memcpy(&scale, &bits, 4);
    for (u32 i = 0; i < 16; i++) stf(c.ecx + 4 * i, i % 5 == 0 ? scale : 0.0f);
  };
  call_cdecl(sub_00263490);
  call_this(sub_00042B40, root, out);
  EXPECT_EQ(floats_at(out, 16), (std::vector<float>{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}));
  // The node's own matrix as out: the copy is the last step.
  call_this(sub_00042A00, grand, grand + kLocal);
  EXPECT_EQ(floats_at(grand + kLocal, 16), as_float(product(product(d(lg), d(lc)), d(lr))));
}

TEST_F(SceneNodeTest, CopyOwnsABoundsRecordWhileAssignmentSharesIt) {
  va src = node(3);
  va sb = ld<u32>(src + kBounds);
  place_floats(sb, {-1, -2, -3, 1, 4, 5, 6, 1});
  st<u32>(src + kParent, 0x1111);
  st<u32>(src + kFlags, 0x40C);
  st<u16>(src + kMatrixIndex, 7);
  st<u8>(src + kLevelByte, 3);
  st<u32>(src + kVisibility, 0x99);
  st<u32>(src + kOwner, 0x2222);
  st<u32>(src + kRoom, 0x3333);
  set_text(src + kName, str("lamp"));
  stf(src + kLocal + 48, 9.0f);

  va copy_n = alloc(kNodeSize);
  EXPECT_EQ(call_this(sub_00043290, copy_n, src), copy_n);
  va cb = ld<u32>(copy_n + kBounds);
  ASSERT_NE(cb, 0u);
  EXPECT_NE(cb, sb);
  EXPECT_EQ(floats_at(cb, 8), floats_at(sb, 8));
  EXPECT_EQ(ld<u32>(copy_n), kNodeVtable);
  EXPECT_EQ(ld<u32>(copy_n + kParent), 0x1111u);
  EXPECT_EQ(ld<u8>(copy_n + kType), 3u);
  EXPECT_EQ(ld<u32>(copy_n + kFlags), 0x40Cu);
  EXPECT_EQ(ld<u16>(copy_n + kMatrixIndex), 7u);
  EXPECT_EQ(ld<u8>(copy_n + kLevelByte), 3u);
  EXPECT_EQ(ld<u32>(copy_n + kVisibility), 0x99u);
  EXPECT_EQ(ldf(copy_n + kLocal + 48), 9.0f);
  EXPECT_EQ(ldstr(ld<u32>(copy_n + kName)), "lamp");
  EXPECT_NE(ld<u32>(copy_n + kName), ld<u32>(src + kName));

  va other = node();
  u32 vt = ld<u32>(other);
  st<u32>(other, 0x2CCD50);
  EXPECT_EQ(call_this(sub_00042DD0, other, src), other);
  EXPECT_EQ(ld<u32>(other), 0x2CCD50u) << "assignment keeps the vtable";
  (void)vt;
  EXPECT_EQ(ld<u32>(other + kBounds), sb) << "assignment shares the record";
  EXPECT_EQ(ld<u32>(other + kRoom), 0x3333u);

  // A source without a record: the copy keeps its own fresh one untouched.
  st<u32>(src + kBounds, 0);
  va c2 = alloc(kNodeSize);
  call_this(sub_00043290, c2, src);
  ASSERT_NE(ld<u32>(c2 + kBounds), 0u);
  EXPECT_EQ(floats_at(ld<u32>(c2 + kBounds), 8), (std::vector<float>{0, 0, 0, 1, 0, 0, 0, 1}));
}

TEST_F(SceneNodeTest, DestructorFreesBoundsAndNameAndClearsOnlyItsRoomsPointer) {
  va n = node();
  va b = ld<u32>(n + kBounds);
  set_text(n + kName, str("hall"));
  va text = ld<u32>(n + kName);
  // Two sections; the node's room in the second, and rooms that must keep their node.
  va room = alloc(84), other_room = alloc(84), same_room_other_node = 0;
  va sec1 = alloc(16), sec2 = alloc(16), set = alloc(36);
  st<u32>(set, sec1);
  st<u32>(sec1, sec2);
  st<u32>(sec1 + 8, other_room);
  st<u32>(other_room, n);  // holds the node but is not its room
  st<u32>(sec2 + 8, room);
  st<u32>(room, n);
  st<u32>(kRoomSetPtr, set);
  st<u32>(n + kRoom, room);
  st<u32>(n + kParent, 0x44);
  call_this(sub_00041840, n);
  EXPECT_EQ(ld<u32>(room), 0u);
  EXPECT_EQ(ld<u32>(other_room), n);
  EXPECT_EQ(freed(b), 1u);
  EXPECT_EQ(freed(text), 1u);
  EXPECT_EQ(ld<u32>(n + kBounds), 0u);
  EXPECT_EQ(ld<u32>(n + kName), 0u);
  EXPECT_EQ(ld<u32>(n + kRoom), room);
  EXPECT_EQ(ld<u32>(n + kParent), 0x44u);
  (void)same_room_other_node;

  // A room that is the node's room but holds another node keeps it; no RoomSet: no walk.
  va m = node();
  st<u32>(m + kRoom, room);
  st<u32>(room, 0x5555);
  call_this(sub_00041840, m);
  EXPECT_EQ(ld<u32>(room), 0x5555u);
  st<u32>(kRoomSetPtr, 0);
  va k = node();
  st<u32>(k + kRoom, room);
  st<u32>(room, k);
  st<u32>(k, 0x1234);
  call_this(sub_00041840, k);
  EXPECT_EQ(ld<u32>(room), k);
  EXPECT_EQ(ld<u32>(k), kNodeVtable);

  // The deleting destructors free the node only with bit 0; the jump entry runs the body.
  for (fn_t del : {sub_00042DA0, sub_00043250}) {
    va a = node(), c = node();
    EXPECT_EQ(call_this(del, a, 0u), a);
    EXPECT_EQ(freed(a), 0u);
    EXPECT_EQ(call_this(del, c, 1u), c);
    EXPECT_EQ(freed(c), 1u);
  }
  va j = node();
  va jb = ld<u32>(j + kBounds);
  call_this(sub_00043280, j);
  EXPECT_EQ(freed(jb), 1u);
}

TEST_F(SceneNodeTest, SubtreeDeletionGoesNodeBeforeChildrenAndCountAndCollectArePreOrder) {
  va root = node(), a = node(), b = node(), g = node();
  link(root, {a, b});
  link(a, {g});
  EXPECT_EQ(call_this(sub_00041C60, root), 4u);
  EXPECT_EQ(call_this(sub_00041C60, g), 1u);
  EXPECT_EQ(call_this(sub_00041C60, 0u), 0u);
  va arr = alloc(64);
  EXPECT_EQ(call_this(sub_00041C90, root, 0u, arr), 4u);
  EXPECT_EQ(ld<u32>(arr), root);
  EXPECT_EQ(ld<u32>(arr + 4), a);
  EXPECT_EQ(ld<u32>(arr + 8), g);
  EXPECT_EQ(ld<u32>(arr + 12), b);
  EXPECT_EQ(call_this(sub_00041C90, root, 5u, arr), 9u);
  EXPECT_EQ(ld<u32>(arr + 20), root);
  EXPECT_EQ(ld<u32>(arr + 32), b);
  EXPECT_EQ(call_this(sub_00041C90, 0u, 3u, arr), 3u);

  Fake& del = fake(0x00A00000, 4, 1);
  std::vector<va> order;
  del.body = [&](Fake&, FakeCall& c) {
    EXPECT_EQ(c.arg(0), 1u);
    order.push_back(c.ecx);
  };
  va vt = vtable({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x00A00000});
  for (va n : {root, a, b, g}) st<u32>(n, vt);
  call_cdecl(sub_000429C0, root);
  EXPECT_EQ(order, (std::vector<va>{root, a, g, b}));
  order.clear();
  call_cdecl(sub_000429C0, 0u);
  EXPECT_TRUE(order.empty());
}

TEST_F(SceneNodeTest, NameFlagAndForwarders) {
  va n = node();
  call_this(sub_000429F0, n, str("door"));
  va first = ld<u32>(n + kName);
  EXPECT_EQ(ldstr(first), "door");
  call_this(sub_000429F0, n, str("gate"));
  EXPECT_EQ(ldstr(ld<u32>(n + kName)), "gate");
  EXPECT_EQ(freed(first), 1u) << "naming twice frees the first copy";

  st<u32>(n + kFlags, 0x401);
  call_this(sub_00042530, n, 0x200u);  // only the low byte counts: 0
  EXPECT_EQ(ld<u32>(n + kFlags), 0x401u);
  EXPECT_EQ(call_this(sub_00042530, n, 2u), 0x403u);
  call_this(sub_00042530, n, 0u);
  EXPECT_EQ(ld<u32>(n + kFlags), 0x401u);

  Fake& s8 = fake(0x00A10000, 4, 1);
  Fake& s9 = fake(0x00A20000, 4, 1);
  Fake& s10 = fake(0x00A30000, 8, 2);
  va vt = vtable({0, 0, 0, 0, 0, 0, 0, 0, 0x00A10000, 0x00A20000, 0x00A30000});
  st<u32>(n, vt);
  call_this(sub_00042690, n, 7u);
  call_this(sub_00042670, n, 8u);
  call_this(sub_000426A0, n, 9u, 10u);
  ASSERT_EQ(s8.count(), 1u);
  EXPECT_EQ(s8.calls[0].arg(0), 7u);
  EXPECT_EQ(s8.calls[0].ecx, n);
  EXPECT_EQ(s8.calls[0].ret, kReturnSentinel) << "the target returns to the forwarder's caller";
  EXPECT_EQ(s9.calls.at(0).arg(0), 8u);
  EXPECT_EQ(s10.calls.at(0).args, (std::vector<u32>{9, 10}));

  r().eax = 0xABCDEF00;
  EXPECT_EQ(call_this(sub_000418F0, 0u, 1u, 2u), 0xABCDEF01u);
  st<u32>(0x311A9C, 77);
  call_cdecl(sub_00041900);
  EXPECT_EQ(ld<u32>(0x311A9C), 0u);
  call_cdecl(sub_000417BC);
}

}  // namespace
}  // namespace scene_test
