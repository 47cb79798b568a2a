// Rooms: set-up, doorways, bounds, point-in-room, statistics, the per-room pass and room drawing
// through the doorway window matrix.
#include "tests/game/scene/scene_fixture.h"

GX_DECL(000521D0);
GX_DECL(000522D0);
GX_DECL(00052310);
GX_DECL(00052700);
GX_DECL(000525B0);
GX_DECL(000528A0);
GX_DECL(000526C0);
GX_DECL(000524E0);
GX_DECL(00052020);
GX_DECL(00052640);
GX_DECL(00052390);
GX_DECL(000523C0);
GX_DECL(00052402);
GX_DECL(00052409);

namespace scene_test {
namespace {

class SceneRoomTest : public SceneTest {
 protected:
  void SetUp() override {
    SceneTest::SetUp();
    name_slot = &fake(0x00C00000, 0);
    name_slot->body = [this](Fake&, FakeCall& c) { regs().eax = names[c.ecx]; };
    node_vt = vtable({0, 0, 0, 0, 0, 0, 0, 0x00C10000, 0, 0, 0, 0x00C00000});
    nested = &fake(0x00C10000, 4, 1);
  }
  va named_node(const char* name) {
    va n = node();
    st<u32>(n, node_vt);
    names[n] = str(name);
    return n;
  }
  va room(va n, va outer = 0, va section = 0) {
    va rm = alloc(84);
    call_this(sub_000521D0, rm, n, outer, section);
    return rm;
  }
  std::map<va, va> names;
  Fake* name_slot = nullptr;
  Fake* nested = nullptr;
  va node_vt = 0;
};

TEST_F(SceneRoomTest, SetUpCopiesTheNameLinksNestedRoomsAndEmptiesTheBounds) {
  va outer_node = named_node("hall"), n1 = named_node("nook"), n2 = named_node("");
  va outer = room(outer_node, 0, 0x5EC);
  va name = ld<u32>(outer + 68);
  EXPECT_EQ(ldstr(name), "hall");
  EXPECT_EQ(blocks[name].size, 5u);
  EXPECT_EQ(blocks[name].tag, 213);
  EXPECT_EQ(ld<u32>(outer), outer_node);
  EXPECT_EQ(ld<u32>(outer_node + kRoom), outer);
  EXPECT_EQ(ld<u32>(outer + 64), 0x5ECu);
  EXPECT_EQ(ld<u32>(outer + 56), 0u);
  for (u32 o : {16u, 20u, 24u, 28u}) EXPECT_EQ(ld<u32>(outer + o), kFltMaxBits);
  for (u32 o : {32u, 36u, 40u, 44u}) EXPECT_EQ(ld<u32>(outer + o), kNegFltMaxBits);
  va a = room(n1, outer), b = room(n2, outer);
  EXPECT_EQ(blocks[ld<u32>(b + 68)].size, 1u) << "an empty name takes one byte";
  EXPECT_EQ(ld<u32>(outer + 56), b) << "newest first";
  EXPECT_EQ(ld<u32>(b + 60), a);
  EXPECT_EQ(ld<u32>(a + 60), 0u);

  va d1 = node(8), d2 = node(8);
  st<u32>(d1 + 112, 0x77);
  st<u32>(d1 + 116, 0x78);
  call_this(sub_000522D0, outer, d1);
  call_this(sub_000522D0, outer, d2);
  EXPECT_EQ(ld<u32>(outer + 8), d2);
  EXPECT_EQ(ld<u32>(d2 + 120), d1);
  EXPECT_EQ(ld<u32>(d1 + 120), 0u);
  EXPECT_EQ(ld<u32>(d1 + 124), outer);
  EXPECT_EQ(ld<u32>(d1 + 112), 0u);
  EXPECT_EQ(ld<u32>(d1 + 116), 0u);

  call_this(sub_00052310, outer, floats({1, 2, 3}), floats({4, 5, 6}));
  EXPECT_EQ(floats_at(outer + 16, 3), (std::vector<float>{1, 2, 3}));
  EXPECT_EQ(floats_at(outer + 32, 3), (std::vector<float>{4, 5, 6}));
  EXPECT_EQ(ld<u32>(outer + 28), kFltMaxBits) << "w untouched";
  call_this(sub_00052310, outer, floats({1, std::nanf(""), 0}), floats({7, 5, std::nanf("")}));
  EXPECT_EQ(floats_at(outer + 16, 3), (std::vector<float>{1, 2, 0}));
  EXPECT_EQ(floats_at(outer + 32, 3), (std::vector<float>{7, 5, 6}));
}

TEST_F(SceneRoomTest, PointInRoomByVolumesAndBounds) {
  stf(0x2C8738, 0.0f);  // plane threshold
  va rm = room(named_node("r"));
  auto in = [&](std::initializer_list<float> p) { return call_this(sub_00052700, rm, floats(p)) & 0xFF; };
  EXPECT_EQ(in({0, 0, 0}), 0u) << "a fresh room holds no point";
  call_this(sub_00052310, rm, floats({-1, -1, -1}), floats({1, 1, 1}));
  EXPECT_EQ(in({1, 0, 0}), 1u) << "on a face";
  EXPECT_EQ(in({1.5f, 0, 0}), 0u);
  EXPECT_EQ(in({0, std::nanf(""), 0}), 0u);
  st<u32>(rm + 16, 0x7B4097CE);
  EXPECT_EQ(in({1e38f, -1e38f, 0}), 1u) << "unbounded";
  EXPECT_EQ(call_this(sub_000525B0, rm, floats({std::nanf(""), 0, 0})), 1u);

  // Two volumes after an empty one: the half-space x >= 2, y <= 5, and the box |x|, |y| <= 1,
  // z <= 0.5; each plane tests ((nx x + nz z) + ny y) - d against the threshold 0.
  va planes1 = floats({-1, 0, 0, -2, 0, 1, 0, 5});
  va planes2 = floats({1, 0, 0, 1, -1, 0, 0, 1, 0, 1, 0, 1, 0, -1, 0, 1, 0, 0, 1, 0.5f});
  va empty = floats({1, 0, 0, -100});
  va vols = alloc(24);
  place_u32s(vols, {0, empty, 2, planes1, 5, planes2});
  st<u32>(rm + 48, 3);
  st<u32>(rm + 52, vols);
  struct Case {
    std::vector<float> p;
    u32 in;
  } cases[] = {{{2, 5, 0}, 1},           // exactly on both planes of the first volume
               {{1.5f, 0, 0}, 0},        // outside both
               {{-1, 1, 0.5f}, 1},       // on the box's faces: the second volume
               {{-1, 1, 0.6f}, 0},       // just above the box's z plane
               {{0, std::nanf(""), 0}, 0},
               {{0, 0, -100}, 1}};       // the empty volume holds nothing, the box does
  for (const Case& c : cases) {
    va p = alloc(12);
    for (u32 i = 0; i < 3; i++) stf(p + 4 * i, c.p[i]);
    EXPECT_EQ(call_this(sub_00052700, rm, p) & 0xFF, c.in) << c.p[0] << " " << c.p[1] << " " << c.p[2];
  }
  stf(rm + 16, -1.0f);
  st<u32>(rm + 52, 0);
  EXPECT_EQ(call_this(sub_00052700, rm, floats({0, 0, 0})) & 0xFF, 1u) << "no array: the bounds decide";
  EXPECT_EQ(call_this(sub_00052700, rm, floats({1.5f, 0, 0})) & 0xFF, 0u);
}

TEST_F(SceneRoomTest, StatisticsCountMeshesDistinctMeshesAndResourcesOnce) {
  // Resources answer their size through slot 10.
  Fake& size = fake(0x00C20000, 0);
  size.body = [](Fake&, FakeCall& c) { regs().eax = ld<u32>(c.ecx + 4); };
  va res_vt = vtable({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x00C20000});
  auto resource = [&](u32 bytes) {
    va r = alloc(8);
    st<u32>(r, res_vt);
    st<u32>(r + 4, bytes);
    return r;
  };
  va r1 = resource(100), r2 = resource(20), r3 = resource(3);
  va mat_a = alloc(32), mat_b = alloc(32);
  place_u32s(mat_a + 8, {r1, 0, r2, 0, 0, 0});
  place_u32s(mat_b + 8, {0, r2, 0, r3, 0, 0});
  // The material lookup answers part i's record from a table per mesh.
  std::map<va, std::vector<va>> parts;
  fake(0x470E0, 8, 2).body = [&](Fake&, FakeCall& c) { regs().eax = parts[c.ecx].at(c.arg(0)); };
  auto mesh = [&](u32 size_word, std::vector<va> mats) {
    va m = alloc(64);
    st<u16>(m + 12, static_cast<u16>(mats.size()));
    st<u32>(m + 60, size_word);
    parts[m] = mats;
    return m;
  };
  va big = mesh(1000, {mat_a, mat_b}), small = mesh(7, {mat_b}), bare = mesh(50, {});
  auto mesh_node = [&](va m) {
    va n = node(1, 132);
    st<u32>(n + 108, m);
    return n;
  };
  va root = mesh_node(big), g1 = node(), m1 = mesh_node(big), m2 = mesh_node(small), m3 = mesh_node(big),
     m4 = mesh_node(bare);
  link(root, {g1, m3});
  link(g1, {m1, m2, m4});
  st<u32>(root, node_vt);
  names[root] = str("store");
  va section = alloc(16);
  st<u32>(section + 4, 0x0B1EC7);
  va rm = room(root, 0, section);
  place_u32s(rm + 72, {9, 9, 9});
  call_this(sub_000528A0, rm);
  EXPECT_EQ(ld<u32>(rm + 80), 3000u + 7 + 50) << "every mesh node";
  EXPECT_EQ(ld<u32>(rm + 76), 1000u + 7 + 50) << "each distinct mesh once";
  EXPECT_EQ(ld<u32>(rm + 72), 123u) << "each distinct resource once";
  EXPECT_EQ(ld<u32>(0x361434), 3u);
  EXPECT_EQ(ld<u32>(0x361438), big) << "the room node counts first";
  EXPECT_EQ(ld<u32>(0x361438 + 4), small);
  EXPECT_EQ(size.count(), 3u);
  call_this(sub_000528A0, rm);
  EXPECT_EQ(ld<u32>(rm + 72), 123u) << "repeatable";
  EXPECT_EQ(fake(0x470E0, 8, 2).calls.at(0).arg(1), 0x0B1EC7u) << "the section's scene object";

  // A room with no mesh anywhere ends with three zeros.
  va plain = room(named_node("empty"), 0, section);
  call_this(sub_000528A0, plain);
  EXPECT_EQ(ld<u32>(plain + 72) | ld<u32>(plain + 76) | ld<u32>(plain + 80), 0u);

  // Past 1024 distinct meshes nothing is written beyond the table.
  st<u32>(0x361434, 1024);
  st<u32>(0x361438 + 4 * 1024, 0xFEEDF00D);  // the first word after the table
  va extra = mesh(5, {});
  call_this(sub_000524E0, plain, extra);
  EXPECT_EQ(ld<u32>(0x361434), 1024u);
  EXPECT_EQ(ld<u32>(0x361438 + 4 * 1024), 0xFEEDF00Du);
  EXPECT_EQ(ld<u32>(plain + 76), 5u) << "still counted as distinct";
  // The resource table ends at its own count word: a write past it would change the count.
  st<u32>(0x361430, 1024);
  va mat_c = alloc(32);
  place_u32s(mat_c + 8, {resource(40), 0, 0, 0, 0, resource(80)});
  va one = mesh(1, {mat_c});
  call_this(sub_000524E0, plain, one);
  EXPECT_EQ(ld<u32>(0x361430), 1024u);
  EXPECT_EQ(ld<u32>(plain + 72), 120u) << "the resources are still sized";
}

class RoomPassTest : public SceneRoomTest {
 protected:
  void SetUp() override {
    SceneRoomTest::SetUp();
    stf(0x2C8738, 0.0f);
    gate = &fake(0x35580, 0);
    gate->result = 1;
    test_matrix = &fake(0x518D0, 0);
    reset = &fake(0x45BB0, 0);
    find = &fake(0x51510, 4, 1);
    walk = &fake(0x51DC0, 16, 4);
    rest = &fake(0x45E50, 4, 1);
    prepare = &fake(0x45CF0, 0);
    draw = &fake(0x2B1C0, 8, 2);
    view = alloc(0x400);
    st<u32>(kViewPtr, view);
    camera = node();
    st<u32>(view + 204, camera);
    set = alloc(36);
    for (int i = 0; i < 2; i++) {
      sec[i] = alloc(16);
      obj[i] = alloc(300);
      st<u32>(sec[i] + 4, obj[i]);
      st<u32>(obj[i] + 216, 0x700 + i);
    }
    st<u32>(set, sec[0]);
    st<u32>(sec[0], sec[1]);
    rooms[0] = alloc(84);
    rooms[1] = alloc(84);
    st<u32>(sec[0] + 8, rooms[0]);
    st<u32>(rooms[0] + 4, rooms[1]);
    st<u32>(0x35DC44, 3);
  }
  Fake *gate, *test_matrix, *reset, *find, *walk, *rest, *prepare, *draw;
  va view = 0, camera = 0, set = 0, sec[2] = {}, obj[2] = {}, rooms[2] = {};
};

TEST_F(RoomPassTest, CameraInNoRoomFallsBackToTheFirstRoomAndTheDoorwayWalkStartsThere) {
  st<u8>(0x2FAA68, 1);
  stf(camera + kLocal + 48, 1.5f);
  stf(camera + kLocal + 52, 2.5f);
  stf(camera + kLocal + 56, 3.5f);
  find->body = [](Fake&, FakeCall& c) {
    EXPECT_EQ(floats_at_static(c.arg(0)), (std::vector<float>{1.5f, 2.5f, 3.5f}));
    regs().eax = 0;
  };
  walk->body = [](Fake&, FakeCall& c) {
    EXPECT_EQ(floats_at_static(c.arg(2), 8), (std::vector<float>{-1, -1, -1, -1, 1, 1, 1, 1}));
  };
  place_u32s(set + 4, {9, 9, 9, 9});
  call_this(sub_00052020, set, 8u);
  EXPECT_EQ(ld<u32>(0x313AC0), 0x3Fu);
  EXPECT_EQ(ld<u32>(set + 4) | ld<u32>(set + 8) | ld<u32>(set + 12) | ld<u32>(set + 16), 0u);
  EXPECT_EQ(ld<u32>(set + 20), rooms[0]);
  EXPECT_EQ(ld<u32>(rooms[0] + 12), 8u);
  EXPECT_EQ(test_matrix->count(), 1u);
  ASSERT_EQ(reset->count(), 2u);
  EXPECT_EQ(reset->calls[0].ecx, sec[0]);
  EXPECT_EQ(reset->calls[1].ecx, sec[1]);
  ASSERT_EQ(walk->count(), 1u);
  const FakeCall& w = walk->calls[0];
  EXPECT_EQ(w.ecx, set);
  EXPECT_EQ(w.arg(0), rooms[0]);
  EXPECT_EQ(w.arg(1), 0u);
  EXPECT_EQ(w.arg(3), 8u);
  ASSERT_EQ(rest->count(), 2u);
  EXPECT_EQ(rest->calls[1].ecx, sec[1]);
  EXPECT_EQ(rest->calls[1].arg(0), 0x701u);
  EXPECT_EQ(draw->count(), 0u);
}

TEST_F(RoomPassTest, DrawAllModeDrawsEveryObjectWholeAndTheGateHoldsTheFrame) {
  st<u8>(0x2FAA68, 0);
  find->result = rooms[1];
  call_this(sub_00052020, set, 0u);
  EXPECT_EQ(ld<u32>(0x313AC0), 0u);
  EXPECT_EQ(ld<u32>(set + 20), rooms[1]);
  EXPECT_EQ(ld<u32>(rooms[1] + 12), 8u);
  EXPECT_EQ(walk->count(), 0u);
  ASSERT_EQ(draw->count(), 2u);
  EXPECT_EQ(draw->calls[0].ecx, obj[0]);
  EXPECT_EQ(draw->calls[0].args, (std::vector<u32>{0, 0x700}));
  EXPECT_EQ(draw->calls[1].ecx, obj[1]);
  EXPECT_EQ(prepare->count(), 2u);

  // The switch off and the restart byte set: nothing at all.
  gate->result = 0;
  st<u8>(0x310140, 1);
  st<u32>(set + 4, 5);
  call_this(sub_00052020, set, 8u);
  EXPECT_EQ(ld<u32>(set + 4), 5u);
  EXPECT_EQ(draw->count(), 2u);
  // N = 16: the mask's shift wraps to 0.
  gate->result = 1;
  st<u32>(0x35DC44, 16);
  call_this(sub_00052020, set, 8u);
  EXPECT_EQ(ld<u32>(0x313AC0), 0u);
  // An empty set: nothing.
  va none = alloc(36);
  call_this(sub_00052020, none, 0u);
  EXPECT_EQ(test_matrix->count(), 2u);
}

TEST_F(RoomPassTest, RoomDrawingInstallsTheHookAndTheWindowMatrixAroundTheNestedRooms) {
  stf(0x2CA778, 2.0f);   // C1
  stf(0x2CB414, -0.5f);  // C2
  va rn = named_node("room");
  va rm = room(rn, 0, sec[0]);
  va in1 = room(named_node("a"), rm), in2 = room(named_node("b"), rm);
  std::vector<std::pair<va, u32>> slot7;
  nested->body = [&](Fake&, FakeCall& c) { slot7.push_back({c.ecx, c.arg(0)}); };
  st<u32>(0x2FA7B8, 0x123456);
  u32 hook_during = 0;
  std::vector<float> window;
  draw->body = [&](Fake&, FakeCall& c) {
    if (!window.empty()) return;
    hook_during = ld<u32>(0x2FA7B8);
    window = floats_at_static(0x2FA978, 16);
    EXPECT_EQ(c.ecx, obj[0]);
    EXPECT_EQ(c.args, (std::vector<u32>{3, rn}));
  };
  Fake& render_list = fake(0x41080, 4, 1);
  st<u8>(0x362438, 1);
  va rect = floats({0, -0.5f, 0, 0, 0.5f, 0.5f, 0, 0});
  call_this(sub_00052640, rm, rect, 3u);
  EXPECT_EQ(hook_during, 0x4E9A0u);
  EXPECT_EQ(ld<u32>(0x2FA7B8), 0x123456u);
  va n1 = ld<u32>(in1), n2 = ld<u32>(in2);
  EXPECT_EQ(slot7, (std::vector<std::pair<va, u32>>{{n2, 0}, {n1, 0}, {n2, 1}, {n1, 1}}));
  // x 0..0.5, y -0.5..0.5: sx = 2 C1 = 4, sy = C1 = 2; offsets C1 C2 = -1 and 0.
  EXPECT_EQ(window, (std::vector<float>{4, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1, 0, -1, 0, 0, 1}));
  ASSERT_EQ(render_list.count(), 1u);
  EXPECT_EQ(render_list.calls[0].ecx, 0x3119B0u);
  EXPECT_EQ(render_list.calls[0].arg(0), rn);

  st<u8>(0x362438, 0);
  call_this(sub_00052640, rm, rect, 0u);
  EXPECT_EQ(render_list.count(), 1u);
  // No rectangle, or a room without node: nothing happens.
  slot7.clear();
  call_this(sub_00052640, rm, 0u, 0u);
  st<u32>(rm, 0);
  call_this(sub_00052640, rm, rect, 0u);
  EXPECT_TRUE(slot7.empty());
  EXPECT_EQ(draw->count(), 2u);

  // The whole screen: scales C1 / 2, offsets 0.
  va whole = floats({-1, -1, -1, -1, 1, 1, 1, 1});
  call_this(sub_000523C0, rm, whole);
  EXPECT_EQ(floats_at(0x2FA978, 16), (std::vector<float>{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}));
}

TEST_F(RoomPassTest, WindowMatrixSecondEntriesFinishTheRows) {
  stf(0x2CA778, 2.0f);
  stf(0x2CB414, -0.5f);
  for (fn_t entry : {sub_00052402, sub_00052409}) {
    fill(0x2FA978, 0xAB, 64);
    stf(0x2FA978, 4.0f);       // sx and sy stored before the entries
    stf(0x2FA978 + 20, 2.0f);
    ResumedFrame fr = resumed_frame({fbits(-0.5f)}, 24);  // y0 over the argument
    stf(fr.base - 4, 0.5f);                                // y1
    place_u32s(fr.base - 24, {0, 0, kOneBits, entry == sub_00052409 ? 0u : 0x55u});
    r().eax = 0;
    r().ecx = 0;
    r().edx = kOneBits;
    const u32 top = r().fp_top;
    x87::push(0.5);  // x1
    x87::push(0.0);  // x0
    x87::push(4.0);  // sx
    entry();
    expect_left(fr);
    EXPECT_EQ(r().fp_top, top);
    EXPECT_EQ(floats_at(0x2FA978, 16), (std::vector<float>{4, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1, 0, -1, 0, 0, 1}));
  }
}

}  // namespace
}  // namespace scene_test
