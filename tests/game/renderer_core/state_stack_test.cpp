// The render-state stack: push, the comparing restore and the pop, re-sending record 0, the
// texture-stage defaults, and the light sets that travel with every record.
#include "tests/game/renderer_core/renderer_fixture.h"

using namespace renderer_test;

GX_DECL(0002F240);
GX_DECL(0002F820);
GX_DECL(0002F840);
GX_DECL(0002F860);
GX_DECL(00033E80);
GX_DECL(0002E500);
GX_DECL(0002E955);
GX_DECL(0002DE10);
GX_DECL(0002EF30);
GX_DECL(0002D200);
GX_DECL(0002D130);
GX_DECL(0002D0B0);
GX_DECL(00032BF0);
GX_DECL(00033440);
GX_DECL(00033610);
GX_DECL(0002D8F0);

namespace {
constexpr va kMaterialColour = 0x4BEC0;

class StackTest : public RendererTest {
 protected:
  void SetUp() override {
    RendererTest::SetUp();
    screen(640, 480);
    Fake& mat = fake(kMaterialColour, 0, 2);
    mat.body = [this](Fake&, FakeCall& c) {
      materials.push_back({ldf(c.arg(1)), ldf(c.arg(1) + 4), ldf(c.arg(1) + 8), ldf(c.arg(1) + 12)});
    };
  }
  // Record 0 filled with a pattern a device could hold: every word distinct, a valid viewport, a
  // light set with no lights and lighting off.
  void pattern_record0() {
    for (u32 o = 0; o < kRecSize; o += 4) st<u32>(view + kRec0 + o, 0x10000000u + o);
    for (u32 i = 0; i < 3; i++) st<u8>(view + vLightOn(i), 0);
    place_u32s(view + vViewport, {0, 0, 640, 480, fbits(0.0f), fbits(1.0f)});
    st<u32>(view + vLightSet, kLightSetVtable);
    st<u8>(view + vLightSet + lPoints, 0);
    st<u8>(view + vLightSet + lDirs, 0);
    st<u16>(view + vLightSet + lFlags, 1);
    st<u32>(view + vRs(102), 0);  // lighting off, as the light set says
  }
  std::vector<u8> bytes(va a, u32 n) { return std::vector<u8>(hp(a), hp(a) + n); }
  // A LightSet with `points` + `dirs` lights, each light's words distinct.
  va light_set(u8 points, u8 dirs, u16 flags, u32 ambient, u32 material) {
    va L = alloc(kLightSetSize);
    st<u32>(L, kLightSetVtable);
    st<u8>(L + lPoints, points);
    st<u8>(L + lDirs, dirs);
    st<u16>(L + lFlags, flags);
    st<u32>(L + lAmbient, ambient);
    for (u32 i = 0; i < 78; i++) st<u32>(L + lLights + 4 * i, 0x0A000000u + i);
    st<u32>(L + lMaterial, material);
    return L;
  }
  std::vector<std::array<float, 4>> materials;
};
}  // namespace

TEST_F(StackTest, PushCopiesRecordZeroAndMakesNoDeviceCall) {
  pattern_record0();
  EXPECT_EQ(call_this(sub_0002F240, view), 1u);
  EXPECT_EQ(bytes(view + kRec0 + kRecSize, kRecSize), bytes(view + kRec0, kRecSize));
  EXPECT_EQ(call_this(sub_0002F240, view), 2u);
  EXPECT_EQ(bytes(view + kRec0 + 2 * kRecSize, kRecSize), bytes(view + kRec0, kRecSize));
  EXPECT_EQ(ld<i32>(view + kDepth), 2);
  EXPECT_TRUE(d3d.log.empty());
}

TEST_F(StackTest, TransformGettersCopySixtyFourBytes) {
  pattern_record0();
  struct Case {
    fn_t fn;
    u32 type;
  } cases[] = {{sub_0002F820, 6}, {sub_0002F840, 1}, {sub_0002F860, 0}};
  for (const Case& c : cases) {
    va out = alloc(72);
    st<u32>(out + 64, 0xABABABAB);
    call_this(c.fn, view, out);
    EXPECT_EQ(bytes(out, 64), bytes(view + vTransform(c.type), 64)) << c.type;
    EXPECT_EQ(ld<u32>(out + 64), 0xABABABABu);
  }
}

TEST_F(StackTest, PushChangePopBringsRecordZeroAndTheDeviceBack) {
  pattern_record0();
  std::vector<u8> before = bytes(view + kRec0, kRecSize);
  call_this(sub_0002F240, view);
  // A pass changes a simple, a deferred and a complex state, a stage state, stage 1's texture, the
  // vertex shader, a light enable and the viewport.
  va tex = alloc(64);
  st<u32>(tex + 44, 0x00A10000);
  st<u32>(tex + 56, 0x00B10000);
  call_this(sub_0002D200, view, 64u, 0x55u);
  call_this(sub_0002D200, view, 94u, 0x66u);
  call_this(sub_0002D200, view, 147u, 0x77u);
  call_this(sub_0002D130, view, 2u, 28u, 3u);
  call_this(sub_0002D0B0, view, 1u, tex);
  st<u32>(view + vVS, 0x999);
  st<u8>(view + vLightOn(1), 1);
  place_u32s(view + vViewport, {10, 20, 100, 50});
  // Words the pop does not restore.
  st<u32>(view + kRec0 + rFlagWord, 0xF1F1F1F1);
  st<u32>(view + kRec0 + 2212, 0xF2F2F2F2);
  d3d.clear();
  call_this(sub_00033E80, view);
  EXPECT_EQ(ld<i32>(view + kDepth), 0);
  std::vector<u8> after = bytes(view + kRec0, kRecSize);
  EXPECT_EQ(ld<u32>(view + kRec0 + rFlagWord), 0xF1F1F1F1u);
  EXPECT_EQ(ld<u32>(view + kRec0 + 2212), 0xF2F2F2F2u);
  st<u32>(view + kRec0 + rFlagWord, 0x10000000u + rFlagWord);
  st<u32>(view + kRec0 + 2212, 0x10000000u + 2212);
  EXPECT_EQ(bytes(view + kRec0, kRecSize), before) << "record 0 is the saved record again";

  // What differed is sent back; what did not is not.
  EXPECT_EQ(d3d.simple[0x4035C], 0x10000000u + rRs(64));
  ASSERT_EQ(d3d.count(complex_setter(147)), 1u);
  EXPECT_EQ(d3d.calls(complex_setter(147))[0].arg(0), 0x10000000u + rRs(147));
  EXPECT_EQ(ld<u32>(rsBlock(94)), 0x10000000u + rRs(94));
  ASSERT_EQ(d3d.count(kSetTexCoordIndex), 1u);
  EXPECT_EQ(d3d.calls(kSetTexCoordIndex)[0].args, (std::vector<u32>{2, 0x10000000u + rTss(2, 28)}));
  EXPECT_EQ(d3d.count(kSetRenderStateSimple), 1u);
  EXPECT_EQ(d3d.count(kSetTransform), 10u);
  // Textures and palettes: all four from the restore, stage 1's once more from the pop itself.
  auto textures = d3d.calls(kSetTexture);
  ASSERT_EQ(textures.size(), 5u);
  EXPECT_EQ(textures[1].args, (std::vector<u32>{1, 0x10000000u + rTex(1)}));
  EXPECT_EQ(textures[4].args, (std::vector<u32>{1, 0x10000000u + rTex(1)}));
  EXPECT_EQ(d3d.count(kSetPalette), 5u);
  ASSERT_EQ(d3d.count(kSetVertexShader), 1u);
  EXPECT_EQ(d3d.calls(kSetVertexShader)[0].arg(0), 0x10000000u + rVS);
  ASSERT_EQ(d3d.count(kLightEnable), 1u);
  EXPECT_EQ(d3d.calls(kLightEnable)[0].args, (std::vector<u32>{1, 0}));
  ASSERT_EQ(d3d.count(kSetViewport), 1u);
  EXPECT_EQ(d3d.calls(kSetViewport)[0].data,
            (std::vector<u32>{0, 0, 640, 480, fbits(0.0f), fbits(1.0f)}));
  // Order: the restore first, the ten transforms, then the viewport last.
  auto names = d3d.names();
  EXPECT_EQ(names.back(), "SetViewport");
  size_t first_transform = std::find(names.begin(), names.end(), "SetTransform") - names.begin();
  EXPECT_EQ(names[first_transform - 1], "SetPalette");
  for (u32 t = 0; t < 10; t++) EXPECT_EQ(d3d.calls(kSetTransform)[t].arg(0), t);
}

TEST_F(StackTest, NestedPassesPopInOrder) {
  pattern_record0();
  call_this(sub_0002F240, view);
  call_this(sub_0002D200, view, 64u, 1u);
  call_this(sub_0002F240, view);
  call_this(sub_0002D200, view, 64u, 2u);
  call_this(sub_00033E80, view);
  EXPECT_EQ(ld<i32>(view + kDepth), 1);
  EXPECT_EQ(rs0(64), 1u);
  call_this(sub_00033E80, view);
  EXPECT_EQ(ld<i32>(view + kDepth), 0);
  EXPECT_EQ(rs0(64), 0x10000000u + rRs(64));
}

TEST_F(StackTest, AFifthPushAndAPopAtDepthZeroTouchNothingOutsideTheRecords) {
  pattern_record0();
  for (u32 i = 0; i < 4; i++) call_this(sub_0002F240, view);
  std::vector<u8> tail = bytes(view + kDepth + 4, kViewSize - kDepth - 4);
  std::vector<u8> records = bytes(view + kRec0, 5 * kRecSize);
  EXPECT_EQ(call_this(sub_0002F240, view), 5u);
  EXPECT_EQ(ld<i32>(view + kDepth), 5);
  EXPECT_EQ(bytes(view + kDepth + 4, kViewSize - kDepth - 4), tail);
  EXPECT_EQ(bytes(view + kRec0, 5 * kRecSize), records);
  // Its pop restores nothing and keeps the count balanced; the next pops are the normal ones.
  d3d.clear();
  call_this(sub_00033E80, view);
  EXPECT_EQ(ld<i32>(view + kDepth), 4);
  EXPECT_TRUE(d3d.log.empty());
  for (u32 i = 0; i < 4; i++) call_this(sub_00033E80, view);
  EXPECT_EQ(ld<i32>(view + kDepth), 0);
  // A pop with nothing saved: no restore, the depth stays 0.
  records = bytes(view, kViewSize);
  d3d.clear();
  call_this(sub_00033E80, view);
  EXPECT_EQ(ld<i32>(view + kDepth), 0);
  EXPECT_TRUE(d3d.log.empty());
  EXPECT_EQ(bytes(view, kViewSize), records);
  call_this(sub_0002F240, view);
  EXPECT_EQ(ld<i32>(view + kDepth), 1) << "the stack works as before";
}

TEST_F(StackTest, RestoringAnEqualRecordSendsOnlyTexturesAndPalettes) {
  pattern_record0();
  st<u32>(view + vRs(154), 1);
  va rec = view + kRec0 + kRecSize;
  copy(rec, view + kRec0, kRecSize);
  st<u32>(rec + rRs(154), 2);       // never restored
  st<u32>(rec + rTss(1, 31), 0x31);  // never restored
  st<u32>(rec + rPal(2), 0);         // a null palette is passed through
  st<u32>(view + vPal(2), 0);
  st<u32>(kDirty, 0);
  std::vector<u8> blocks = bytes(0x275B50, 166 * 4 + 0x200);
  d3d.clear();
  call_this(sub_0002E500, view, rec);
  std::vector<std::string> expect;
  for (u32 s = 0; s < 4; s++) {
    expect.push_back("SetTexture");
    expect.push_back("SetPalette");
  }
  EXPECT_EQ(d3d.names(), expect);
  EXPECT_EQ(d3d.calls(kSetPalette)[2].args, (std::vector<u32>{2, 0}));
  EXPECT_EQ(ld<u32>(kDirty), 0u);
  EXPECT_EQ(bytes(0x275B50, 166 * 4 + 0x200), blocks);
  EXPECT_EQ(rs0(154), 1u);
  EXPECT_NE(tss0(1, 31), 0x31u);
}

TEST_F(StackTest, RestoreSendsWhatDiffersByTheRightRoute) {
  pattern_record0();
  va rec = view + kRec0 + kRecSize;
  copy(rec, view + kRec0, kRecSize);
  struct Change {
    u32 offset, value;
  } changes[] = {{rRs(57), 1}, {rRs(72), 2}, {rRs(73), 3}, {rRs(111), 4}, {rRs(144), 5}, {rRs(146), 6},
                 {rRs(160), 7}, {rTss(3, 5), 8}, {rTss(0, 12), 9}, {rTss(1, 17), 10}, {rTss(2, 24), 11},
                 {rTss(3, 29), 12}, {rTss(0, 30), 13}};
  for (const Change& c : changes) st<u32>(rec + c.offset, c.value);
  st<u32>(kDirty, 0);
  d3d.clear();
  call_this(sub_0002E500, view, rec);
  EXPECT_EQ(d3d.simple[0x40354], 1u);   // 57 by its own method word
  EXPECT_EQ(d3d.simple[0x4036C], 2u);   // 72
  EXPECT_EQ(d3d.simple[method_of(73)], 3u);  // 73 through the cached setter and the image's table
  EXPECT_EQ(ld<u32>(rsBlock(111)), 4u);
  EXPECT_EQ(d3d.calls(complex_setter(144)).at(0).arg(0), 5u);
  EXPECT_EQ(d3d.calls(complex_setter(146)).at(0).arg(0), 6u);
  EXPECT_EQ(d3d.calls(complex_setter(160)).at(0).arg(0), 7u);
  EXPECT_EQ(ld<u32>(tssBlock(3, 5)), 8u);
  EXPECT_EQ(ld<u32>(tssBlock(0, 12)), 9u);
  EXPECT_EQ(ld<u32>(tssBlock(1, 17)), 10u);
  EXPECT_EQ(ld<u32>(kDirty), rs_mask(111) | 8u | 0x800u | tss_mask(17));
  EXPECT_EQ(d3d.calls(kSetBumpEnv).at(0).args, (std::vector<u32>{2, 24, 11}));
  EXPECT_EQ(d3d.calls(kSetBorderColor).at(0).args, (std::vector<u32>{3, 12}));
  EXPECT_EQ(d3d.calls(kSetColorKeyColor).at(0).args, (std::vector<u32>{0, 13}));
  for (const Change& c : changes) EXPECT_EQ(ld<u32>(view + kRec0 + c.offset), c.value) << c.offset;
}

TEST_F(StackTest, RestoreEntryAtStateHundredElevenResumesTheFrame) {
  pattern_record0();
  va rec = view + kRec0 + kRecSize;
  copy(rec, view + kRec0, kRecSize);
  st<u32>(rec + rRs(112), 0x112);
  va ebp = 0x00F00000;
  st<u32>(ebp, 0xEB0000EB);
  st<u32>(ebp + 4, 0x00012345);
  st<u32>(ebp + 8, rec);
  st<u32>(ebp - 4, 0x5151AAAA);
  st<u32>(ebp - 8, 0xD1D1AAAA);
  r().esp = ebp - 12;
  st<u32>(r().esp, 0x111);  // the value of state 111, pushed
  r().ebp = ebp;
  r().esi = view;
  r().edi = rec;
  sub_0002E955();
  EXPECT_EQ(rs0(111), 0x111u);
  EXPECT_EQ(rs0(112), 0x112u);
  EXPECT_EQ(d3d.count(kSetTexture), 4u) << "the rest of the restore runs";
  EXPECT_EQ(r().esp, ebp + 12);
  EXPECT_EQ(r().ebp, 0xEB0000EBu);
  EXPECT_EQ(r().esi, 0x5151AAAAu);
  EXPECT_EQ(r().edi, 0xD1D1AAAAu);
}

TEST_F(StackTest, ResendOfRecordZeroMakesTwoHundredTwentyOneCalls) {
  pattern_record0();
  call_this(sub_0002DE10, view);
  ASSERT_EQ(d3d.log.size(), 221u);
  auto states = d3d.calls(kSetRenderState);
  ASSERT_EQ(states.size(), 89u);
  std::vector<u32> sent;
  for (auto& c : states) {
    sent.push_back(c.arg(0));
    EXPECT_EQ(c.arg(1), rs0(c.arg(0))) << c.arg(0);
    if (c.arg(0) != 102) EXPECT_EQ(c.arg(1), 0x10000000u + rRs(c.arg(0))) << c.arg(0);
  }
  std::vector<u32> expect;
  for (u32 n = 57; n <= 165; n++)
    if (!(n >= 84 && n <= 91) && !(n >= 126 && n <= 136) && n != 154) expect.push_back(n);
  EXPECT_EQ(sent, expect);
  for (u32 s = 0; s < 4; s++) {
    size_t base = 89 + 33 * s;
    for (u32 t = 0; t <= 30; t++) {
      EXPECT_EQ(d3d.log[base + t].name, "SetTextureStageState");
      EXPECT_EQ(d3d.log[base + t].args, (std::vector<u32>{s, t, 0x10000000u + rTss(s, t)}));
    }
    EXPECT_EQ(d3d.log[base + 31].args, (std::vector<u32>{s, 0x10000000u + rTex(s)}));
    EXPECT_EQ(d3d.log[base + 32].args, (std::vector<u32>{s, 0x10000000u + rPal(s)}));
  }
}

TEST_F(StackTest, TextureStageDefaultsFollowTheCapabilityByte) {
  for (u8 cap : {0, 1}) {
    pattern_record0();
    st<u8>(view + kCapTexOp, cap);
    st<u32>(kDirty, 0);
    d3d.clear();
    call_this(sub_0002EF30, view);
    EXPECT_EQ(ld<u32>(view + vVS), 0u);
    EXPECT_EQ(d3d.count(kSetTexture), 4u);
    EXPECT_EQ(d3d.count(kSetPalette), 4u);
    EXPECT_EQ(ld<u8>(view + kStage0Mod2x), cap);
    u32 m = cap ? 5 : 4;
    EXPECT_EQ(tss0(0, 12), m);
    EXPECT_EQ(tss0(0, 16), m);
    EXPECT_EQ(ld<u32>(tssBlock(0, 16)), m);
    EXPECT_EQ(tss0(1, 16), 3u);
    EXPECT_EQ(tss0(1, 12), 0x10000000u + rTss(1, 12)) << "stage 1's colour operation is not written";
    for (u32 s = 0; s < 4; s++) {
      EXPECT_EQ(tss0(s, 3), 2u);
      EXPECT_EQ(tss0(s, 4), 2u);
      EXPECT_EQ(tss0(s, 5), 1u);
      EXPECT_EQ(ld<u32>(view + vTex(s)), 0u);
      EXPECT_EQ(ld<u32>(view + vPal(s)), 0u);
    }
    EXPECT_EQ(ld<u32>(kDirty), 0x80Fu);
  }
  // Values already held: neither the block nor the dirty word is written.
  st<u32>(kDirty, 0);
  st<u32>(tssBlock(2, 3), 0xEEEE);
  call_this(sub_0002EF30, view);
  EXPECT_EQ(ld<u32>(kDirty), 0u);
  EXPECT_EQ(ld<u32>(tssBlock(2, 3)), 0xEEEEu);
}

TEST_F(StackTest, LightSetCopyKeepsTheTablePointer) {
  va src = light_set(2, 1, 0x8001, 0x00123456, 0x00ABCDEF);
  va dst = alloc(kLightSetSize);
  st<u32>(dst, 0x00777777);
  EXPECT_EQ(call_this(sub_00032BF0, dst, src), dst);
  EXPECT_EQ(ld<u32>(dst), 0x00777777u);
  EXPECT_EQ(bytes(dst + 4, kLightSetSize - 4), bytes(src + 4, kLightSetSize - 4));
}

TEST_F(StackTest, MakingALightSetCurrent) {
  pattern_record0();
  for (u32 i = 0; i < 3; i++) st<u8>(view + vLightOn(i), 1);
  st<u32>(view + vRs(102), 1);
  // Lighting off by the set's flag: only state 102.
  va off = light_set(1, 0, 1, 0x11, 0x22);
  st<u32>(kDirty, 0);
  call_this(sub_00033440, view, off);
  EXPECT_EQ(rs0(102), 0u);
  EXPECT_EQ(ld<u32>(rsBlock(102)), 0u);
  EXPECT_EQ(ld<u32>(kDirty), 0x1200u);
  EXPECT_TRUE(d3d.log.empty());
  EXPECT_TRUE(materials.empty());
  EXPECT_EQ(bytes(view + vLightSet + 4, kLightSetSize - 4), bytes(off + 4, kLightSetSize - 4));
  // Two lights in use: the third switched off, both sent, ambient and material.
  va two = light_set(1, 1, 0, 0x00404040, 0x00806040);
  st<u32>(kDirty, 0);
  call_this(sub_00033440, view, two);
  EXPECT_EQ(rs0(102), 1u);
  EXPECT_EQ(rs0(115), 0x00404040u);
  EXPECT_EQ(ld<u32>(kDirty), 0x1200u | 0x1000u);
  EXPECT_EQ(d3d.names(), (std::vector<std::string>{"SetLight", "SetLight", "LightEnable"}));
  EXPECT_EQ(d3d.log[0].arg(0), 0u);
  EXPECT_EQ(d3d.log[0].arg(1), two + lLights);
  EXPECT_EQ(d3d.log[1].arg(1), two + lLights + kLightSize);
  EXPECT_EQ(d3d.log[2].args, (std::vector<u32>{2, 0}));
  ASSERT_EQ(materials.size(), 1u);
  EXPECT_EQ(materials[0], (std::array<float, 4>{0x80 / 128.0f, 0x60 / 128.0f, 0x40 / 128.0f, 0.0f}));
  EXPECT_EQ(ld<u32>(0x2FA6F0), 0x00806040u);
  // The same set again: lights sent again, nothing else.
  d3d.clear();
  call_this(sub_00033440, view, two);
  EXPECT_EQ(d3d.names(), (std::vector<std::string>{"SetLight", "SetLight"}));
  EXPECT_EQ(materials.size(), 1u);
  // No lights: the enabled ones switched off; the same material colour from another set: no material.
  va none = light_set(0, 0, 0, 0x00404040, 0x00806040);
  st<u8>(view + vLightOn(2), 1);
  d3d.clear();
  call_this(sub_00033440, view, none);
  EXPECT_EQ(d3d.names(), (std::vector<std::string>{"LightEnable", "LightEnable", "LightEnable"}));
  EXPECT_EQ(materials.size(), 1u);
  // The view's suppression bits force lighting off whatever the set says.
  st<u8>(view + kLightingOff, 2);
  d3d.clear();
  call_this(sub_00033440, view, two);
  EXPECT_EQ(rs0(102), 0u);
  EXPECT_TRUE(d3d.log.empty());
}

TEST_F(StackTest, WorldTransformWithALightSetAndLightingDefaults) {
  pattern_record0();
  va L = light_set(0, 0, 1, 0, 0);
  call_this(sub_00033610, view, 0u, L, 1u, 2u, 1u);
  ASSERT_EQ(d3d.count(kSetTransform), 1u);
  auto t = d3d.calls(kSetTransform)[0];
  EXPECT_EQ(t.arg(0), 6u);
  EXPECT_EQ(t.arg(1), view + vTransform(6));
  std::vector<u32> identity(16, 0);
  for (u32 i = 0; i < 4; i++) identity[5 * i] = fbits(1.0f);
  EXPECT_EQ(t.data, identity);
  va m = alloc(64);
  for (u32 i = 0; i < 16; i++) stf(m + 4 * i, static_cast<float>(i));
  call_this(sub_00033610, view, m, L, 0u, 0u, 1u);
  EXPECT_EQ(bytes(view + vTransform(6), 64), bytes(m, 64));

  // Lighting defaults: a white material, the lighting states where they differ, three lights on.
  d3d.clear();
  st<u32>(kDirty, 0);
  st<u32>(view + vRs(105), 1);
  call_this(sub_0002D8F0, view);
  ASSERT_EQ(d3d.names(), (std::vector<std::string>{"SetMaterial", "LightEnable", "LightEnable", "LightEnable"}));
  std::vector<u32> mat(17, 0);
  for (u32 i = 0; i < 8; i++) mat[i] = fbits(1.0f);
  EXPECT_EQ(d3d.log[0].data, mat);
  const u32 states[6][2] = {{104, 1}, {105, 1}, {111, 1}, {112, 0}, {110, 0}, {113, 1}};
  for (auto& s : states) EXPECT_EQ(rs0(s[0]), s[1]) << s[0];
  EXPECT_EQ(ld<u32>(rsBlock(105)), 0u) << "105 already held its value: not written";
  EXPECT_EQ(ld<u32>(rsBlock(104)), 1u);
  EXPECT_EQ(ld<u32>(kDirty), 0x1000u);
  for (u32 i = 0; i < 3; i++) {
    EXPECT_EQ(d3d.log[1 + i].args, (std::vector<u32>{i, 1}));
    EXPECT_EQ(ld<u8>(view + vLightOn(i)), 1u);
  }
}
