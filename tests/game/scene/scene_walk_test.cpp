// The per-frame scene walk (world matrices, visibility states, wireframe subtrees, mask words, depth
// and walk counter kept on every exit) and the drawing of one mesh node.
#include "tests/game/scene/scene_fixture.h"

GX_DECL(00041FD0);
GX_DECL(00043C00);

namespace scene_test {
namespace {

constexpr va kTestFn = 0x00500100, kVisPtr = 0x2FA7B8, kVP = 0x2FA7C8, kDrawSwitch = 0x2FA7B0;
constexpr va kWalkDepth = 0x35DC40, kMask = 0x313AC0;

class SceneWalkTest : public SceneTest {
 protected:
  void SetUp() override {
    SceneTest::SetUp();
    view = alloc(0x100);
    st<u32>(kViewPtr, view);
    for (u32 i = 0; i < 16; i++) stf(kVP + 4 * i, i % 5 == 0 ? 2.0f : 0.0f);  // 2 x identity
    st<u32>(kVisPtr, kTestFn);
    st<u8>(kDrawSwitch, 1);
    st<i32>(kStackDepth, 3);
    st<u32>(kWalkDepth, 5);
    Fake& t = fake(kTestFn, 0, 2);
    t.body = [this](Fake&, FakeCall& c) {
      tested.push_back(c.arg(1));
      clip_seen.push_back(floats_at(c.arg(0), 16));
      regs().eax = states.count(c.arg(1)) ? states[c.arg(1)] : 0;
    };
    Fake& d = fake(0x43C00, 4, 1);
    d.body = [this](Fake&, FakeCall& c) {
      drawn.push_back(c.ecx);
      worlds[c.ecx] = floats_at(c.arg(0), 16);
    };
    Fake& w = fake(0x2F880, 4, 1);
    w.body = [this](Fake&, FakeCall& c) {
      wire.push_back(c.arg(0));
      regs().eax = ld<u8>(view + 0x58);
      st<u8>(view + 0x58, static_cast<u8>(c.arg(0)));
    };
    mask_update = &fake(0x49800, 16, 4);
  }
  // A node with its own bounds block (the key of the test's answers).
  va box_node(u8 type, u32 flags = kFlagBox) {
    va n = node(type);
    st<u32>(n + kFlags, flags);
    return n;
  }
  void walk(va root, va parent, u32 state) { call_this(sub_00041FD0, root, parent, state); }

  va view = 0;
  std::map<va, u32> states;  // bounds block -> answer
  std::vector<va> tested, drawn;
  std::vector<std::vector<float>> clip_seen;
  std::map<va, std::vector<float>> worlds;
  std::vector<u32> wire;
  Fake* mask_update = nullptr;
};

TEST_F(SceneWalkTest, VisibilityStatesDecideWhatIsTestedDrawnAndWalked) {
  va root = box_node(0), a = box_node(1), a1 = box_node(0), a1a = box_node(1);
  va b = box_node(1, kFlagBox | 1), b1 = box_node(1), c = box_node(0), c1 = box_node(1), e = box_node(1, 0);
  link(root, {a, b, c, e});
  link(a, {a1});
  link(a1, {a1a});
  link(b, {b1});
  link(c, {c1});
  states[ld<u32>(a1 + kBounds)] = 1;
  states[ld<u32>(c + kBounds)] = 2;
  st<u32>(b1 + kVisibility, 0xAA);
  st<u32>(c1 + kVisibility, 0xBB);
  walk(root, kIdentity, 0);
  // Tested: root, a, a1 (then wholly inside below it), c (wholly outside); b is hidden; e has no box.
  EXPECT_EQ(tested, (std::vector<va>{ld<u32>(root + kBounds), ld<u32>(a + kBounds), ld<u32>(a1 + kBounds),
                                     ld<u32>(c + kBounds), 0u}));
  EXPECT_EQ(drawn, (std::vector<va>{a, a1a, e}));
  EXPECT_EQ(ld<u32>(a1a + kVisibility), 1u);
  EXPECT_EQ(ld<u32>(b + kVisibility), 0u);      // the inherited state, untested
  EXPECT_EQ(ld<u32>(b1 + kVisibility), 0xAAu);  // below a hidden node nothing is walked
  EXPECT_EQ(ld<u32>(c + kVisibility), 2u);
  EXPECT_EQ(ld<u32>(c1 + kVisibility), 0xBBu);  // below a culled node nothing is walked
  EXPECT_EQ(ld<i32>(kStackDepth), 3);
  EXPECT_EQ(ld<u32>(kWalkDepth), 5u);
}

TEST_F(SceneWalkTest, WorldMatricesAndClipMatricesComeFromTheParentChain) {
  va root = box_node(0), a = box_node(1);
  link(root, {a});
  const float lr[16] = {0, 1, 0, 9, -1, 0, 0, 9, 0, 0, 1, 9, 3, 4, 5, 9};  // column 3 is never read
  const float la[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 1, 0, 0, 1};
  set_local(root, lr);
  set_local(a, la);
  va parent = alloc(64);
  const float pm[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 10, 20, 30, 1};
  for (u32 i = 0; i < 16; i++) stf(parent + 4 * i, pm[i]);
  walk(root, parent, 0);
  auto affine = [](const float* l) {
    std::vector<double> v(l, l + 16);
    v[3] = v[7] = v[11] = 0;
    v[15] = 1;
    return v;
  };
  std::vector<double> wr = product(affine(lr), std::vector<double>(pm, pm + 16));
  std::vector<double> wa = product(affine(la), wr);
  ASSERT_EQ(worlds.count(a), 1u);
  for (u32 i = 0; i < 16; i++) EXPECT_EQ(worlds[a][i], static_cast<float>(wa[i])) << i;
  // The clip matrix of a: its world matrix times 2 x identity, all four columns.
  std::vector<double> vp(16, 0.0);
  for (u32 i = 0; i < 4; i++) vp[5 * i] = 2.0;
  std::vector<double> ca = product(wa, vp);
  ASSERT_EQ(clip_seen.size(), 2u);
  for (u32 i = 0; i < 16; i++) EXPECT_EQ(clip_seen[1][i], static_cast<float>(ca[i])) << i;
}

TEST_F(SceneWalkTest, OnlyTheNodeThatSwitchedWireframeOnSwitchesItOffAfterItsChildren) {
  va root = box_node(0, kFlagBox | 2), a = box_node(1, kFlagBox | 2), a1 = box_node(1);
  link(root, {a});
  link(a, {a1});
  fake(0x43C00, 4, 1).body = [this](Fake&, FakeCall& c) {
    drawn.push_back(c.ecx);
    wire.push_back(100 + ld<u8>(view + 0x58));
  };
  walk(root, kIdentity, 0);
  EXPECT_EQ(wire, (std::vector<u32>{1, 101, 101, 0}));
  // Already on when the walk starts: nobody switches.
  st<u8>(view + 0x58, 1);
  wire.clear();
  walk(root, kIdentity, 0);
  EXPECT_EQ(wire, (std::vector<u32>{101, 101}));
}

TEST_F(SceneWalkTest, MaskWordsFollowTheWalkDepth) {
  va root = box_node(0), m = box_node(1), m2 = box_node(1);
  link(root, {m});
  link(m, {m2});
  va geom = alloc(0x40), excluded = alloc(0x40);
  st<u32>(excluded + 0x10, 0x20);
  st<u32>(m + 0x6C, geom);
  st<u32>(m2 + 0x6C, excluded);
  st<u32>(kMask + 4 * 5, 0x33);  // the pass's word at the starting depth
  walk(root, kIdentity, 0);
  EXPECT_EQ(ld<u32>(kMask + 4 * 6), 0x33u);  // root copies its parent's word
  EXPECT_EQ(ld<u32>(kMask + 4 * 7), 0u);     // a mesh node starts from 0
  ASSERT_EQ(mask_update->count(), 1u);       // m; m2's geometry is excluded
  EXPECT_EQ(mask_update->calls[0].ecx, 0x313A80u);
  EXPECT_EQ(mask_update->calls[0].arg(0), mask_update->calls[0].arg(1));
  EXPECT_EQ(mask_update->calls[0].arg(2), m);
  EXPECT_EQ(ld<u32>(kWalkDepth), 5u);

  // Parent word 0: no update.
  st<u32>(kMask + 4 * 5, 0);
  walk(m, kIdentity, 0);
  EXPECT_EQ(mask_update->count(), 1u);

  // A pass without bookkeeping changes neither counter nor words.
  st<u8>(view + 0xDC, 1);
  st<u32>(kMask + 4 * 5, 0x44);
  fill(kMask + 24, 0x5A, 8);
  walk(root, kIdentity, 0);
  EXPECT_EQ(ld<u32>(kWalkDepth), 5u);
  EXPECT_EQ(ld<u32>(kMask + 24), 0x5A5A5A5Au);
  EXPECT_EQ(mask_update->count(), 1u);

  // Draw switch off: matrices and tests go on, nothing drawn, no word changes.
  st<u8>(view + 0xDC, 0);
  st<u8>(kDrawSwitch, 0);
  drawn.clear();
  tested.clear();
  walk(root, kIdentity, 0);
  EXPECT_TRUE(drawn.empty());
  EXPECT_EQ(tested.size(), 3u);
  EXPECT_EQ(ld<u32>(kMask + 24), 0x5A5A5A5Au);
}

TEST_F(SceneWalkTest, TheClipMatrixIsIdentityBeforeItsFirstUseOnly) {
  st<u32>(0x311AE8, 0);
  fill(0x311AA8, 0x11, 64);
  va root = box_node(0);
  states[ld<u32>(root + kBounds)] = 2;
  walk(root, kIdentity, 0);
  EXPECT_EQ(ld<u32>(0x311AE8) & 1, 1u);
  EXPECT_EQ(floats_at(0x311AA8, 16)[0], 2.0f);
  EXPECT_EQ(floats_at(0x311AA8, 16)[15], 2.0f);
  EXPECT_EQ(ld<i32>(kStackDepth), 3);
}

TEST_F(SceneWalkTest, AFullMatrixStackStopsTheDescentAndKeepsTheCounters) {
  st<i32>(kStackDepth, 51);
  va root = box_node(0), a = box_node(1), a1 = box_node(1);
  link(root, {a});
  link(a, {a1});
  walk(root, kIdentity, 0);
  EXPECT_EQ(drawn.size(), 0u);  // root took entry 51; a would need a 53rd
  EXPECT_EQ(tested.size(), 1u);
  EXPECT_EQ(ld<i32>(kStackDepth), 51);
  EXPECT_EQ(ld<u32>(kWalkDepth), 5u);
}

// ---- mesh node drawing ----------------------------------------------------------------------------

class MeshDrawTest : public SceneTest {
 protected:
  void SetUp() override {
    SceneTest::SetUp();
    view = alloc(0x100);
    st<u32>(kViewPtr, view);
    st<u32>(view + 0xE4, 77);
    owner = alloc(0x140);
    geom = alloc(0x40);
    holder = alloc(0x20);
    st<u32>(geom + 0x34, holder);
    n = node(1, 132);
    st<u32>(n + kOwner, owner);
    st<u32>(n + 0x6C, geom);
    lights = alloc(0x300);
    st<u32>(0x311598, lights);
    manager = alloc(8);
    st<u32>(0x3113DC, manager);
    world = alloc(64);
    draw = &fake(0x485B0, 12, 3);
    refresh = &fake(0x3C860, 4, 1);
    prepare = &fake(0x2B8E0, 12, 3);
    rebuild = &fake(0x55050, 12, 3);
    pos = &fake(0x54730, 8, 2);
    nrm = &fake(0x54780, 8, 2);
    pass = &fake(0x46E00, 12, 3);
    pass->body = [this](Fake&, FakeCall& c) {
      pass_dir = floats_at(c.arg(1), 3);
      for (u32 i = 0; i < 3; i++) pass_flags.push_back(ld<u8>(c.arg(2) + i));
    };
    fake(0x42A00, 4, 1).body = [](Fake&, FakeCall& c) { fill(c.arg(0), 0, 64); };
    fake(0x36F20, 0);
    fake(0x41600, 4, 1);
    fake(0x470E0, 8, 2).body = [this](Fake&, FakeCall& c) { regs().eax = elements[c.arg(0)]; };
  }
  // A per-vertex record with both objects' +0x4C set as given.
  va record(u8 on, u8 prep, u32 w8, u32 wc) {
    va r = alloc(0x10), o8 = alloc(0x50), z = alloc(0x50);
    st<u8>(r, on);
    st<u8>(r + 1, prep);
    st<u32>(r + 8, o8);
    st<u32>(r + 0xC, z);
    st<u32>(o8 + 0x4C, w8);
    st<u32>(z + 0x4C, wc);
    st<u32>(holder + 0x10, r);
    return r;
  }
  void draw_node() { call_this(sub_00043C00, n, world); }

  va view = 0, owner = 0, geom = 0, holder = 0, n = 0, lights = 0, manager = 0, world = 0;
  va elements[3] = {};
  std::vector<float> pass_dir;
  std::vector<u8> pass_flags;
  Fake *draw, *refresh, *prepare, *rebuild, *pos, *nrm, *pass;
};

TEST_F(MeshDrawTest, ANodeOfARoomSetIsDrawnOnceUntilTheFlagIsCleared) {
  st<u32>(owner + 0x128, alloc(16));
  draw_node();
  draw_node();
  EXPECT_EQ(draw->count(), 1u);
  EXPECT_TRUE(ld<u32>(n + kFlags) & 0x1000);
  st<u32>(n + kFlags, 0);
  draw_node();
  EXPECT_EQ(draw->count(), 2u);
}

TEST_F(MeshDrawTest, TheAttachedObjectAloneIsRefreshedAndRebuilt) {
  st<u8>(n + 0x70, 2);
  va inst = alloc(0x220);
  st<u32>(n + 0x80, inst);
  draw_node();  // no attached object: nothing at all
  EXPECT_EQ(refresh->count() + rebuild->count() + draw->count(), 0u);
  va att = alloc(0x80);
  st<u32>(n + 0x7C, att);
  va r = record(1, 1, 1, 1);
  va z = ld<u32>(r + 0xC);
  place_u32s(z + 0x08, {0x801, 0x802});
  place_u32s(z + 0x28, {0x803, 0x804});
  draw_node();
  ASSERT_EQ(prepare->count(), 1u);
  EXPECT_EQ(prepare->calls[0].args, (std::vector<u32>{r, 1, 0}));
  ASSERT_EQ(pos->count(), 1u);
  EXPECT_EQ(pos->calls[0].args, (std::vector<u32>{0x801, 0x803}));
  EXPECT_EQ(nrm->calls[0].args, (std::vector<u32>{0x802, 0x804}));
  ASSERT_EQ(rebuild->count(), 1u);
  EXPECT_EQ(rebuild->calls[0].ecx, att);
  EXPECT_EQ(rebuild->calls[0].args, (std::vector<u32>{kIdentity, lights + 0x214, fbits(100000.0f)}));
  EXPECT_EQ(refresh->count() + draw->count(), 0u);
}

TEST_F(MeshDrawTest, ExcludedGeometryNeedsTheOwnerBitOrTheSwitch) {
  st<u32>(geom + 0x10, 0x20);
  struct Case {
    u32 owner_flags;
    u8 sw;
    size_t draws;
  };
  const Case cases[] = {{0, 0, 0}, {0x1000000, 0, 1}, {0, 1, 1}};
  size_t total = 0;
  for (const Case& c : cases) {
    st<u32>(owner + kOwnerFlags, c.owner_flags);
    st<u8>(0x2FA86C, c.sw);
    draw_node();
    total += c.draws;
    EXPECT_EQ(draw->count(), total) << c.owner_flags << " " << int(c.sw);
  }
}

TEST_F(MeshDrawTest, TheMaterialIsRefreshedOncePerFrameStamp) {
  va inst = alloc(0x220);
  st<u32>(n + 0x80, inst);
  st<u32>(inst + 0x210, 76);
  refresh->body = [this](Fake&, FakeCall& c) { st<u32>(c.arg(0) + 0x210, ld<u32>(view + 0xE4)); };
  draw_node();
  draw_node();
  ASSERT_EQ(refresh->count(), 1u);
  EXPECT_EQ(refresh->calls[0].ecx, manager);
  EXPECT_EQ(refresh->calls[0].arg(0), inst);
}

TEST_F(MeshDrawTest, TheRecordDecidesTheMatrixAndThePerVertexPass) {
  va att = alloc(0x80);
  st<u32>(n + 0x7C, att);
  // No record, then a disabled one: drawn with the world matrix.
  draw_node();
  record(0, 0, 1, 1);
  draw_node();
  ASSERT_EQ(draw->count(), 2u);
  EXPECT_EQ(draw->calls[1].args, (std::vector<u32>{world, owner, n}));
  // Attached object after the geometry, with the identity matrix.
  EXPECT_EQ(rebuild->count(), 2u);
  EXPECT_EQ(rebuild->calls[1].arg(0), kIdentity);
  // Enabled, one object's +0x4C is 0: no pass, drawn with the identity matrix.
  record(1, 1, 1, 0);
  draw_node();
  EXPECT_EQ(pass->count(), 0u);
  EXPECT_EQ(prepare->count(), 0u);  // the owner's bit 1 is clear
  EXPECT_EQ(draw->calls[2].args, (std::vector<u32>{kIdentity, owner, n}));
  // Enabled with both objects: the elements' bit 4 and the negated direction reach the pass.
  st<u32>(owner + kOwnerFlags, 2);
  va r = record(1, 1, 1, 1);
  st<u16>(geom + 0x0C, 3);
  for (u32 i = 0; i < 3; i++) elements[i] = alloc(0x24);
  st<u32>(elements[0] + 0x20, 0x10);
  st<u32>(elements[2] + 0x20, 0x1F);
  place_floats(0x2FA814, {1.5f, -2.0f, 0.0f});
  draw_node();
  EXPECT_EQ(prepare->calls[0].args, (std::vector<u32>{r, 1, geom}));
  ASSERT_EQ(pass->count(), 1u);
  EXPECT_EQ(pass->calls[0].arg(0), ld<u32>(r + 0xC));
  EXPECT_EQ(pass_flags, (std::vector<u8>{1, 0, 1}));
  EXPECT_EQ(pass_dir[0], -1.5f);
  EXPECT_EQ(pass_dir[1], 2.0f);
  EXPECT_EQ(fbits(pass_dir[2]), 0x80000000u);
  EXPECT_EQ(draw->calls[3].args, (std::vector<u32>{kIdentity, owner, n}));
}

}  // namespace
}  // namespace scene_test
