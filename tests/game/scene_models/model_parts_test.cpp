// Variant textures, hierarchy binding and bounds, the visibility test, frame matrices and the
// state accessors of a model.
#include "tests/game/scene_models/scene_fixture.h"

using namespace scene_models_test;

GX_DECL(00027A50);
GX_DECL(000279D0);
GX_DECL(000280F0);
GX_DECL(00027D00);
GX_DECL(0002B040);
GX_DECL(0002A670);
GX_DECL(000282A0);
GX_DECL(0002ACA0);
GX_DECL(0002A350);
GX_DECL(0002A3D0);
GX_DECL(00027AD0);

namespace {
class ModelPartsTest : public SceneModelTest {
 protected:
  // A material with a texture whose name is `name`.
  va material(const std::string& name) {
    va tex = alloc(32);
    st<u32>(tex + 28, str(name));
    va mat = alloc(140);
    st<u32>(mat + 8, tex);
    return mat;
  }
  va with_materials(const std::vector<va>& mats) {
    va m = new_model();
    va table = alloc(4 * static_cast<u32>(mats.size()));
    for (size_t i = 0; i < mats.size(); i++) st<u32>(table + 4 * static_cast<u32>(i), mats[i]);
    st<u32>(m + mdl::kMatTable, table);
    st<u16>(m + mdl::kMatCount, static_cast<u16>(mats.size()));
    return m;
  }
  void tokens(va table, std::initializer_list<const char*> ts) {
    u32 i = 0;
    for (const char* t : ts) st<u32>(table + 4 * i++, str(t));
  }
};

TEST_F(ModelPartsTest, VariantPassExchangesTexturesOfTheRewrittenName) {
  tokens(0x2FA570, {"_d0", "_d1", "_d2"});
  for (va t : {0x2FA500u, 0x2FA560u, 0x2FA510u, 0x2FA530u, 0x2FA520u}) tokens(t, {"#", "#", "#", "#"});
  tokens(0x2FA540, {"#", "#", "#", "#", "#", "#", "#", "#"});
  place_str(0x2CA790, "#");
  place_str(0x2CA788, "#");
  place_str(0x2CA780, "#");
  va base = material("Tex\\Coat_D0"), variant = material("tex/other_d2");
  va base_tex = ld<u32>(base + 8), variant_tex = ld<u32>(variant + 8);
  va m = with_materials({base, variant});
  call_this(sub_00027A50, m);
  EXPECT_EQ(ld<u32>(base + 8), base_tex) << "not armed";
  call_cdecl(sub_000279D0, 0u, 0u, 0u, 2u);
  call_this(sub_00027A50, m);
  // The last material is visited first: "other_d2" becomes "other_d2" and finds itself; then
  // "coat_d0" becomes "coat_d2", and the fragment "_d2" finds the variant.
  EXPECT_EQ(ld<u32>(base + 8), variant_tex);
  EXPECT_EQ(ld<u32>(variant + 8), base_tex);
  EXPECT_EQ(ld<u8>(0x30F6D3), 1) << "the pass alone leaves the selection armed";
  // A selection outside its table changes nothing.
  call_cdecl(sub_000279D0, 0u, 0u, 0u, 7u);
  va m2 = with_materials({material("a_d0"), material("b_d2")});
  va first = ld<u32>(ld<u32>(ld<u32>(m2 + mdl::kMatTable)) + 8);
  call_this(sub_00027A50, m2);
  EXPECT_EQ(ld<u32>(ld<u32>(ld<u32>(m2 + mdl::kMatTable)) + 8), first);
}

TEST_F(ModelPartsTest, BindingARootListsItsNodesAndBoundsSortEachMeshBox) {
  va root = make_node(1, "root"), kid = make_node(0, "kid");
  st<u32>(root + node::kChild, kid);
  fake(0x000429C0, 0, 1);
  fake(0x00041C60, 0, 0).result = 2;
  fake(0x00041C90, 8, 2).body = [root, kid](Fake&, FakeCall& c) {
    st<u32>(c.arg(1), root);
    st<u32>(c.arg(1) + 4, kid);
    regs().eax = 2;
  };
  va m = new_model();
  call_this(sub_000280F0, m, root);
  EXPECT_EQ(ld<u32>(m + mdl::kRoot), root);
  EXPECT_EQ(ld<u32>(root + node::kModel), m);
  va b = ld<u32>(m + mdl::kBlocks);
  ASSERT_NE(b, 0u);
  EXPECT_EQ(ld<u16>(b + 4), 2);
  fake(0x00046CC0, 8, 2).body = [](Fake&, FakeCall& c) {
    set3(c.arg(0), 1, 5, -2);
    set3(c.arg(1), 3, 4, 2);
  };
  va mn = alloc(12), mx = alloc(12);
  st<u32>(root + node::kMesh, alloc(64));
  EXPECT_EQ(call_this(sub_00027D00, m, mn, mx) & 0xFF, 1u);
  EXPECT_EQ(ldf(mn + 4), 4.0f);
  EXPECT_EQ(ldf(mx + 4), 5.0f);
  EXPECT_EQ(ldf(mn + 8), -2.0f);
  va bare = new_model();
  EXPECT_EQ(call_this(sub_00027D00, bare, mn, mx) & 0xFF, 0u);
  EXPECT_EQ(ld<u32>(mn), 0x7F7FFFFFu);
  EXPECT_EQ(ld<u32>(mx), 0xFF7FFFFFu);
}

TEST_F(ModelPartsTest, VisibilityTestSetsBit21UnlessTheCodeIsTwo) {
  va root = make_node(0, "r");
  va m = model_with_nodes({root});
  fake(0x0001ADC0, 8, 2);
  auto& rooms = fake(0x0004E710, 0, 2);
  rooms.result = 2;
  call_this(sub_0002B040, m);
  EXPECT_EQ(ld<u32>(m + mdl::kFlags) & 0x200080, 0x80u);
  EXPECT_EQ(ld<u32>(m + mdl::kVisCode), 2u);
  rooms.result = 1;
  call_this(sub_0002B040, m);
  EXPECT_EQ(ld<u32>(m + mdl::kFlags) & 0x200080, 0x200080u);
  st<u8>(root + node::kFlags, 1);  // hidden
  call_this(sub_0002B040, m);
  EXPECT_EQ(ld<u32>(m + mdl::kFlags) & 0x200080, 0x80u);
  EXPECT_EQ(rooms.count(), 2u);
}

TEST_F(ModelPartsTest, OpacityAndAccessors) {
  stf(0x2CA5B8, 0.5f);
  va m = model_with_nodes({make_node(0, "r")});
  call_this(sub_0002A670, m, 0.5f, 1u, 0u, 1u);
  EXPECT_EQ(ld<u32>(m + mdl::kFlags) & 0x4001C000, 0u) << "at the constant with c = 0: bits 14 to 16 clear";
  call_this(sub_0002A670, m, 0.9f, 0u, 1u, 0u);
  EXPECT_EQ(ld<u32>(m + mdl::kFlags) & 0x4001C000, 0xC000u);
  call_this(sub_0002A670, m, 0.1f, 1u, 0u, 1u);
  EXPECT_EQ(ld<u32>(m + mdl::kFlags) & 0x4001C000, 0x4001C000u) << "bit 15 kept";
  EXPECT_EQ(ldf(m + mdl::kOpacity), 0.1f);
  EXPECT_EQ(call_this(sub_000282A0, m), 0u);
  EXPECT_EQ(call_this(sub_0002ACA0, m), 0x2C81CCu);
}

TEST_F(ModelPartsTest, SharedLightSetIsMadeOncePerSetUp) {
  fake(0x00046B50, 0, 0);
  fake(0x00046C70, 0, 0);
  call_this(sub_0002A350, 0u);
  call_this(sub_0002A350, 0u);
  EXPECT_EQ(fake(0x00032C60, 0, 0).count(), 1u);
  va set = ld<u32>(0x30F530);
  EXPECT_EQ(ld<u16>(set + 6) & 1, 1);
  call_this(sub_0002A3D0, 0u);
  EXPECT_EQ(ld<u8>(0x30F6C5), 0);
  call_this(sub_0002A350, 0u);
  EXPECT_EQ(fake(0x00032C60, 0, 0).count(), 2u);
}

TEST_F(ModelPartsTest, StreamOverridesCloneOnlyTheMatchingStreams) {
  va nd = make_node(1, "mesh");
  va m = model_with_nodes({nd});
  va mesh = alloc(64), data = alloc(64);
  st<u32>(nd + node::kMesh, mesh);
  st<u32>(mesh + 44, data);
  st<u32>(mesh + 48, str("Body"));
  st<u32>(data + 36, 0x111);
  st<u32>(data + 52, 0x222);
  va rec = alloc(524), item = alloc(16);
  st<u32>(rec, 1);
  st<u32>(rec + 4, item);
  st<u32>(item + 8, 1);
  st<u32>(item + 12, 1);
  st<u32>(rec + 516, 0x111);
  st<u32>(rec + 520, 0x999);
  va table = words({1, words({rec}), words({str("BODY")})});
  // The model's vtable slots 2 and 3: node count and node by index.
  va vt = vtable({0x0002C060, 0, 0x0002A800, 0x00028750});
  st<u32>(m, vt);
  va clone_vt = vtable({0x00600500});
  fake(0x00600500, 0, 0);
  auto& clone = fake(0x00046670, 4, 1);
  clone.body = [this, clone_vt](Fake&, FakeCall&) { regs().eax = words({clone_vt}); };
  fake(0x0003C880, 12, 3).body = [](Fake&, FakeCall& c) { regs().eax = c.ecx; };
  call_this(sub_00027AD0, m, table);
  ASSERT_EQ(clone.count(), 1u);
  EXPECT_EQ(clone.calls[0].arg(0), 1u) << "only stream 1 matches its record";
  EXPECT_NE(ld<u32>(nd + node::kOverride), 0u);
}

}  // namespace

GX_DECL(0002B1C0);
GX_DECL(0002A5C0);
GX_DECL(00028010);
GX_DECL(0002AF50);

namespace {
TEST_F(ModelPartsTest, SingleNodeDrawRestoresTheNodeTestAndUsesTheParentMatrix) {
  va view = alloc(0x3080);
  st<u32>(kViewPtr, view);
  auto& walk = fake(0x00041FD0, 8, 2);
  fake(0x00600400, 4, 1);
  fake(0x0004E5F0, 0, 0).result = words({vtable({0, 0, 0, 0, 0, 0x00600400})});
  va parent = make_node(0, "p"), n = make_node(0, "n");
  st<u32>(n + node::kParent, parent);
  fake(0x00042A00, 4, 1).body = [](Fake&, FakeCall& c) {
    fill(c.arg(0), 0, 64);
    stf(c.arg(0) + 48, 7.0f);
    regs().eax = c.arg(0);
  };
  fake(0x0001ADC0, 8, 2).body = [](Fake&, FakeCall& c) { copy(c.arg(0), c.ecx, 64); };
  va m = model_with_nodes({parent, n});
  st<u32>(m + mdl::kFlags, ld<u32>(m + mdl::kFlags) | 0x40000);
  st<u32>(0x2FA7B8, 0x00123456);
  EXPECT_EQ(call_this(sub_0002B1C0, m, 8u, n), 1u);
  ASSERT_EQ(walk.count(), 1u);
  EXPECT_EQ(walk.calls[0].ecx, n);
  EXPECT_EQ(walk.calls[0].arg(0), 0x30F8B8u);
  EXPECT_EQ(walk.calls[0].arg(1), 0u);
  EXPECT_EQ(ldf(0x30F8B8 + 48), 7.0f);
  EXPECT_EQ(ld<u32>(0x2FA7B8), 0x00123456u) << "the node test is put back";
  EXPECT_EQ(ld<u32>(0x313AC0), 0u);
  st<u8>(0x30F6C6, 1);
  EXPECT_EQ(call_this(sub_0002B1C0, m, 0u, n), 0u) << "suspended";
}

TEST_F(ModelPartsTest, FrameMatricesAreRebuiltFromTheView) {
  va view = alloc(0x3080);
  st<u32>(kViewPtr, view);
  for (u32 i = 0; i < 4; i++) stf(0x3771A8 + 20 * i, 1.0f);
  fake(0x0002F860, 4, 1).body = [](Fake&, FakeCall& c) { fill(c.arg(0), 0x11, 64); };
  fake(0x0002F840, 4, 1).body = [](Fake&, FakeCall& c) { fill(c.arg(0), 0x22, 64); };
  fake(0x0001ADC0, 8, 2).body = [](Fake&, FakeCall& c) { fill(c.arg(0), 0x33, 64); };
  auto& dir = fake(0x00047040, 0, 1);
  stf(0x2FA5D0 + 4, 9.0f);
  call_cdecl(sub_0002A5C0);
  EXPECT_EQ(ld<u32>(0x2FA610), 0x11111111u);
  EXPECT_EQ(ld<u32>(0x2FA650), 0x22222222u);
  EXPECT_EQ(ld<u32>(0x2FA7C8 + 60), 0x33333333u);
  EXPECT_EQ(ldf(0x2FA5D0 + 4), 0.0f);
  EXPECT_EQ(ldf(0x2FA5D0 + 20), 1.0f);
  EXPECT_EQ(dir.calls.at(0).arg(0), 0x2FA610u);
}

TEST_F(ModelPartsTest, AnotherModelGetsCopiedNodesAndSharedMaterials) {
  va a = make_node(0, "a"), b = make_node(4, "b");
  va src = model_with_nodes({a, b});
  va mat = alloc(140);
  st<u32>(src + mdl::kMatTable, words({mat}));
  st<u16>(src + mdl::kMatCount, 1);
  va dst = new_model();
  call_this(sub_00028010, src, dst);
  va slots = ld<u32>(ld<u32>(dst + mdl::kBlocks));
  EXPECT_NE(ld<u32>(slots), a);
  EXPECT_EQ(ld<u32>(dst + mdl::kRoot), ld<u32>(slots));
  EXPECT_EQ(ld<u32>(ld<u32>(slots + 4) + node::kModel), dst);
  EXPECT_EQ(ld<u32>(ld<u32>(dst + mdl::kMatTable)), mat);
  EXPECT_EQ(ld<u16>(dst + mdl::kMatCount), 0) << "the count is not written";
}

TEST_F(ModelPartsTest, BoneBoundsTakeTheBoneTranslations) {
  va a = make_node(4, "a"), b = make_node(0, "b"), c = make_node(4, "c");
  va m = model_with_nodes({a, b, c});
  st<u32>(m, vtable({0x0002C060, 0, 0x0002A800}));
  fake(0x00042B40, 4, 1).body = [a](Fake&, FakeCall& call) {
    fill(call.arg(0), 0, 64);
    set3(call.arg(0) + 48, call.ecx == a ? 1.0f : -2.0f, call.ecx == a ? 5.0f : 3.0f, 0.5f);
  };
  va mn = alloc(12), mx = alloc(12);
  call_this(sub_0002AF50, m, mn, mx);
  EXPECT_EQ(ldf(mn), -2.0f);
  EXPECT_EQ(ldf(mx), 1.0f);
  EXPECT_EQ(ldf(mn + 4), 3.0f);
  EXPECT_EQ(ldf(mx + 4), 5.0f);
  EXPECT_EQ(ldf(mx + 8), 0.5f);
  EXPECT_EQ(fake(0x00042B40, 4, 1).count(), 2u) << "only bone nodes";
}
}  // namespace
