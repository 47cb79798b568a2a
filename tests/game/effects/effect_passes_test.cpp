// The effect pass dispatcher over the view's caches (one table from material, pass flags, pass and
// light-map set-up to the device calls made), the undo routines, material colours and the drivers.
#include <array>
#include <cstdio>

#include "game/effects/effects.h"
#include "tests/game/effects/effects_fixture.h"

using namespace effects_test;
using namespace fx;

GX_DECL(0004D000);
GX_DECL(0004D630);
GX_DECL(0004D730);
GX_DECL(0004D6E0);
GX_DECL(0004BC10);
GX_DECL(0004B320);
GX_DECL(0004B470);
GX_DECL(0004B4D0);
GX_DECL(0004B6E0);
GX_DECL(0004B7B0);
GX_DECL(0004BAF0);
GX_DECL(0004BD80);
GX_DECL(0004B360);
GX_DECL(0004B9D0);
GX_DECL(0004BEC0);
GX_DECL(0004BE00);
GX_DECL(0004CBD0);
GX_DECL(00046B50);

namespace {
constexpr u32 kBase = 0xB000, kOwnLightMap = 0xC000, kDot = 0xD000, kThird = 0xE000, kMask = 0xF000;
constexpr u32 kEnv = 0x9000, kHolderTex = 0xA000;

class EffectPassTest : public EffectsTest {
 protected:
  void SetUp() override {
    EffectsTest::SetUp();
    st<u32>(kDefaultColourOp, 5);
    st<u32>(kDefaultAlphaOp, 4);
    lights = alloc(8);
    st<u32>(kLightSetOfStage, lights);
    stf(kDotBrightness, 1.0f);
    stf(0x2CA1D8, 100.0f);
    // Matrix4 from rows: identity, then the rows copied.
    fake(0x237E0, 16).body = [](Fake&, FakeCall& c) {
      for (u32 i = 0; i < 4; i++) copy(c.ecx + 16 * i, c.arg(i), 16);
      regs().eax = c.ecx;
    };
    m = alloc(140);
    const u32 texs[6] = {kBase, kOwnLightMap, kDot, kThird, kMask, kEnv};
    for (u32 i = 0; i < 6; i++) st<u32>(m + 8 + 4 * i, texture(texs[i]));
    holder = alloc(16);
    st<u32>(holder + 12, texture(kHolderTex));
    entry = alloc(40);
    st<u8>(entry + eDotSet, 1);
    st<u8>(entry + eThirdSet, 2);
    st<u8>(entry + eMaskSet, 3);
    geometry = alloc(32);
    st<u32>(geometry + 16, 0x200);  // two coordinate sets: the light map's is set 1
    st<u32>(entry + eGeometry, geometry);
  }
  va texture(u32 device_texture) {
    va t = alloc(64);
    st<u32>(t + 44, device_texture);
    return t;
  }
  // The device calls since the last clear, in a short readable form.
  std::vector<std::string> calls() {
    std::vector<std::string> out;
    char b[64];
    for (const d3d8::Call& c : d3d.log) {
      if (c.addr == d3d8::kSetRenderStateSimple) std::snprintf(b, sizeof b, "rs %X=%X", c.ecx, c.edx);
      else if (c.addr == d3d8::kSetTexture) std::snprintf(b, sizeof b, "tex%u=%X", c.arg(0), c.arg(1));
      else if (c.addr == d3d8::kSetTexCoordIndex) std::snprintf(b, sizeof b, "tci%u=%X", c.arg(0), c.arg(1));
      else if (c.addr == d3d8::kSetTransform) std::snprintf(b, sizeof b, "transform%u", c.arg(0));
      else if (c.addr == d3d8::kLightEnable) std::snprintf(b, sizeof b, "light%u=%u", c.arg(0), c.arg(1));
      else if (c.addr == d3d8::kSetMaterial) std::snprintf(b, sizeof b, "material");
      else if (c.addr == d3d8::complex_setter(148)) std::snprintf(b, sizeof b, "factor=%X", c.arg(0));
      else std::snprintf(b, sizeof b, "%s", c.name.c_str());
      out.push_back(b);
    }
    return out;
  }
  u32 dispatch(u32 pass, u32 flags, va h) { return call_this(sub_0004D000, m, pass, flags, entry, h); }

  va m = 0, holder = 0, entry = 0, geometry = 0, lights = 0;
};
}  // namespace

TEST_F(EffectPassTest, DispatcherTable) {
  struct Case {
    const char* what;
    u32 mflags, pflags, pass;
    bool holder, two_pass, unlit, specular;
    std::vector<std::string> device;
    bool drawn;
    u32 prev;
    bool quiet_again;  // the same call again issues nothing
  } cases[] = {
      {"plain", 0, 0, 0, false, false, false, false, {"tex0=B000"}, true, 0, true},
      {"plain, second pass", 0, 0, 1, false, false, false, false, {"rs 40304=1", "rs 40344=1", "rs 40348=1"}, true, 0,
       true},
      {"additive material", 0x200, 0x800, 0, false, false, false, false,
       {"rs 40304=1", "rs 40344=1", "rs 40348=1", "tex0=B000"}, true, 0x200, true},
      {"blended, alpha tested", 0x400, 0x800, 0, false, false, false, false,
       {"rs 40304=1", "rs 40344=302", "rs 40348=303", "rs 40300=1", "tex0=B000"}, true, 0x400, true},
      {"fading forces the alpha test off", 0x400, 0x4800, 0, false, false, false, false,
       {"rs 40304=1", "rs 40344=302", "rs 40348=303", "tex0=B000"}, true, 0x400, true},
      {"alpha-only runs no variant", 0x14, 0x2000000, 0, true, false, false, false, {"tex0=B000"}, true, 0x16, true},
      {"two-pass light map, pass 0", 0, 0, 0, true, true, false, false, {"tex0=A000", "tci0=1"}, true, 2, true},
      {"two-pass light map, pass 1", 0, 0, 1, true, true, false, false,
       {"rs 40304=1", "rs 40344=1", "rs 40348=1", "tex0=B000", "rs 40344=306", "rs 40348=300"}, true, 2, false},
      {"two-pass light map, pass 2", 0, 0, 2, true, true, false, false, {"rs 40304=1", "rs 40344=1", "rs 40348=1"},
       true, 2, true},
      {"one-pass own light map", 2, 0, 0, false, false, false, false, {"tex0=C000", "tci0=1", "tex1=B000"}, true, 2,
       true},
      {"one-pass light map, pass 1", 0, 0, 1, true, false, false, false, {"rs 40304=1", "rs 40344=1", "rs 40348=1"},
       true, 2, true},
      {"layered over a light map", 6, 0, 0, true, false, false, false,
       {"tci1=3", "tex0=B000", "tex1=F000", "tci2=2", "tex2=E000", "tci3=1", "tex3=A000", "rs 40344=1"}, true, 6,
       false},
      {"layered pass 1 on an unlit stage", 4, 0, 1, true, false, true, false,
       {"rs 40304=1", "rs 40344=1", "rs 40348=1"}, false, 6, true},
      {"environment", 8, 0, 0, false, false, false, false,
       {"tex0=9000", "transform2", "rs 40304=1", "rs 40344=302", "rs 40348=303", "tci0=30000"}, true, 8, false},
      {"dot product, pass 1", 0x10, 0, 1, false, false, false, false,
       {"rs 40304=1", "rs 40344=1", "rs 40348=1", "light0=1", "tex0=D000", "tci0=1", "factor=FF646464", "tex1=B000",
        "rs 40344=302"},
       true, 0x10, false},
      {"specular", 0x10000, 0, 0, false, false, false, true, {"material", "tex0=B000"}, true, 0x10000, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    view = alloc(kViewSize);
    st<u32>(kViewPtr, view);
    st<u32>(kPrevEffect, 0);
    st<u8>(kTwoPassLightMaps, c.two_pass);
    st<u8>(lights + 6, c.unlit);
    st<u8>(kSpecularAllowed, c.specular);
    st<u8>(kSpecularCurrent, 0);
    st<u8>(0x35DDEC, 1);  // saved enable of light 0
    st<u32>(m + mFlags, c.mflags);
    d3d.clear();
    u32 g = dispatch(c.pass, c.pflags, c.holder ? holder : 0);
    EXPECT_EQ(calls(), c.device);
    EXPECT_EQ(g, c.drawn ? geometry : 0u);
    EXPECT_EQ(ld<u32>(kPrevEffect), c.prev);
    d3d.clear();
    dispatch(c.pass, c.pflags, c.holder ? holder : 0);
    if (c.quiet_again) EXPECT_EQ(calls(), std::vector<std::string>{}) << "the same call again";
    else EXPECT_FALSE(calls().empty());
  }
}

TEST_F(EffectPassTest, StageStatesOfThePlainAndOnePassLightMapPaths) {
  st<u32>(m + mFlags, 0);
  dispatch(0, 0, 0);
  EXPECT_EQ(tss0(0, tColourOp), 5u);
  EXPECT_EQ(tss0(0, tAlphaOp), 4u);
  EXPECT_EQ(tss0(0, tAlphaArg1), 2u);
  EXPECT_EQ(tss0(1, tColourOp), 1u);
  EXPECT_EQ(rs0(kLighting), 1u);
  EXPECT_EQ(ld<u32>(rc::tssBlock(0, tColourOp)), 5u);
  EXPECT_EQ(ld<u32>(rc::kDirty) & 0x800, 0x800u);
  // One pass of a light map on a lit stage adds the vertex colour; unlit, the light map alone.
  st<u32>(m + mFlags, 2);
  dispatch(0, 0, 0);
  EXPECT_EQ(tss0(0, tColourOp), 7u);
  EXPECT_EQ(tss0(1, tColourOp), 5u);
  st<u8>(lights + 6, 1);
  dispatch(0, 0, 0);
  EXPECT_EQ(tss0(0, tColourOp), 2u);
  EXPECT_EQ(rs0(kLighting), 0u);
  // Base textures off: stage 1 binds nothing.
  st<u8>(kNoBaseTextures, 1);
  d3d.clear();
  dispatch(0, 0, 0);
  EXPECT_EQ(calls(), std::vector<std::string>{"tex1=0"});
}

TEST_F(EffectPassTest, AddressingFollowsTheEntrysFlags) {
  struct Case {
    u8 flags;
    u32 u, v;
  } cases[] = {{0, 1, 1}, {1, 3, 1}, {2, 1, 3}, {3, 3, 3}, {4, 1, 1}};
  for (const Case& c : cases) {
    st<u8>(entry + eAddress + 2, c.flags);
    call_std(sub_0004B360, 1u, entry, 2u);
    EXPECT_EQ(tss0(1, tAddressU), c.u) << int(c.flags);
    EXPECT_EQ(tss0(1, tAddressV), c.v) << int(c.flags);
  }
  EXPECT_EQ(ld<u32>(rc::kDirty) & 2, 2u);
}

TEST_F(EffectPassTest, EnvironmentMatrixRows) {
  st<u32>(m + mFlags, 8);
  dispatch(0, 0, 0);
  auto t = d3d.calls(d3d8::kSetTransform);
  ASSERT_EQ(t.size(), 1u);
  const u32 rows[16] = {0x3EA8F5C3, 0, 0, 0, 0, 0xBEA8F5C3, 0, 0, 0, 0, 0x3F000000, 0,
                        0x3F000000, 0x3F000000, 0x3F000000, 0x3F800000};
  EXPECT_EQ(t[0].data, std::vector<u32>(rows, rows + 16));
  EXPECT_EQ(tss0(0, tTransformFlags), 2u);
  EXPECT_EQ(tss0(0, tTexCoordIndex), 0x30000u);
  // The next environment material: undone and set again before its pass 0, nothing before pass 1.
  d3d.clear();
  dispatch(1, 0, 0);
  EXPECT_EQ(d3d.count(d3d8::kSetTransform), 1u);
  EXPECT_EQ(d3d.count(d3d8::kSetTexture), 0u);
}

TEST_F(EffectPassTest, EveryUndoTwiceIssuesNothingTheSecondTime) {
  struct Case {
    const char* what;
    fn_t fn;
    size_t transforms;  // the texture transform is set through the view every time
  } cases[] = {{"two-pass light map", sub_0004B470, 0}, {"one-pass light map", sub_0004B4D0, 0},
               {"dot product", sub_0004B6E0, 0},         {"layered", sub_0004B7B0, 0},
               {"environment", sub_0004BAF0, 1},         {"section end", sub_0004BC10, 1},
               {"section start", sub_0004B320, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    view = alloc(kViewSize);
    st<u32>(kViewPtr, view);
    for (u32 s = 0; s < 4; s++) {
      st<u32>(view + rc::vTex(s), 0x7000 + s);
      for (u32 t = 0; t < 29; t++) st<u32>(view + rc::vTss(s, t), 0x77);
    }
    for (u32 n : {59u, 62u, 63u, 82u}) st<u32>(view + rc::vRs(n), 0x77);
    st<u32>(kPrevEffect, 0x1E);
    d3d.clear();
    call_cdecl(c.fn);
    EXPECT_FALSE(d3d.log.empty());
    d3d.clear();
    st<u32>(kPrevEffect, 0x1E);
    call_cdecl(c.fn);
    EXPECT_EQ(d3d.log.size(), c.transforms);
    EXPECT_EQ(d3d.count(d3d8::kSetTransform), c.transforms);
  }
}

TEST_F(EffectPassTest, SectionEndUndoesRecordedEffectsAndKeepsOtherBits) {
  st<u32>(kPrevEffect, 0x41E);
  st<u32>(view + rc::kLightingOff, 1);
  call_cdecl(sub_0004BC10);
  EXPECT_TRUE(d3d.log.empty());
  EXPECT_EQ(ld<u32>(kPrevEffect), 0x41Eu);
  st<u32>(view + rc::kLightingOff, 0);
  st<u32>(view + rc::vTex(2), 0x7002);
  call_cdecl(sub_0004BC10);
  EXPECT_EQ(ld<u32>(kPrevEffect), 0x400u);
  EXPECT_EQ(rs0(kDepthClip), 16u);
  EXPECT_EQ(rs0(kSrcBlend), 0x302u);
  EXPECT_EQ(rs0(kDstBlend), 0x303u);
  EXPECT_EQ(tss0(0, tColourOp), 5u);
  EXPECT_EQ(ld<u32>(view + rc::vTex(2)), 0u) << "the one-pass light map undo unbinds stages 1 to 3";
  call_cdecl(sub_0004B320);
  EXPECT_EQ(rs0(kDepthClip), 1u);
}

TEST_F(EffectPassTest, SelectiveUndoBeforeAPass) {
  struct Case {
    u32 prev, mflags, pass;
    u8 light_map;
    bool undone;
  } cases[] = {
      {8, 8, 0, 0, true},  {8, 8, 1, 0, false}, {0x10, 0x10, 0, 0, false}, {0x10, 0, 0, 0, true},
      {2, 0, 0, 1, false}, {2, 0, 0, 0, true},  {4, 4, 0, 0, false},       {4, 0, 1, 0, true},
  };
  for (const Case& c : cases) {
    view = alloc(kViewSize);
    st<u32>(kViewPtr, view);
    for (u32 n : {62u, 63u}) st<u32>(view + rc::vRs(n), 0x77);
    st<u32>(kPrevEffect, c.prev);
    st<u32>(m + mFlags, c.mflags);
    d3d.clear();
    call_this(sub_0004BD80, m, c.pass, static_cast<u32>(c.light_map));
    EXPECT_EQ(!d3d.log.empty(), c.undone) << c.prev << " " << c.mflags << " " << c.pass;
    EXPECT_EQ(ld<u32>(kPrevEffect), c.prev);
  }
}

TEST_F(EffectPassTest, LightsBackToTheSavedEnables) {
  st<u8>(0x35DDEC, 1);
  st<u8>(0x35DDED, 0);
  st<u8>(view + rc::vLightOn(1), 1);
  call_cdecl(sub_0004B9D0, 1u);
  EXPECT_EQ(calls(), (std::vector<std::string>{"light0=1", "light1=0"}));
  d3d.clear();
  call_cdecl(sub_0004B9D0, 1u);
  EXPECT_TRUE(d3d.log.empty());
  call_cdecl(sub_0004B9D0, 0u);
  EXPECT_EQ(calls(), (std::vector<std::string>{"light0=0"}));
  EXPECT_EQ(ld<u8>(0x35DDEC), 1u);
}

TEST_F(EffectPassTest, MaterialColours) {
  auto record = [](u32 i) { return ldf(kMaterialRecord + 4 * i); };
  call_cdecl(sub_0004BEC0, 1.0f, 0u);
  EXPECT_EQ(record(0), 0.5f) << "a grey material at first";
  va c = floats({0.2f, 0.4f, 0.6f, 0.8f});
  call_cdecl(sub_0004BEC0, 1.0f, c);
  call_cdecl(sub_0004BEC0, 0.3f, 0u);
  for (u32 i = 0; i < 4; i++) EXPECT_EQ(record(i), (std::array<float, 4>{0.2f, 0.4f, 0.6f, 0.3f})[i]) << i;
  EXPECT_EQ(record(11), 0.3f) << "specular alpha follows the material alpha";
  EXPECT_EQ(ldf(0x35DE00), 0.8f);
  stf(m + mSpecular, 0.1f);
  stf(m + mSpecular + 4, 0.2f);
  stf(m + mSpecular + 8, 0.3f);
  stf(m + mPower, 12.0f);
  call_this(sub_0004BE00, m);
  EXPECT_EQ(record(8), 0.1f);
  EXPECT_EQ(record(11), 0.0f);
  EXPECT_EQ(record(16), 12.0f);
  EXPECT_EQ(rs0(kSpecularEnable), 1u);
  EXPECT_EQ(d3d.calls(d3d8::kSetMaterial).back().data.at(16), fbits(12.0f));
}

TEST_F(EffectPassTest, SceneStartResetsTheEffectsAndMakesFourColourObjects) {
  fake(0x40DC0, 0);
  std::vector<va> objs;
  va vt = alloc(32);
  Fake& colour = fake(0x600000, 4, 1);
  Fake& show = fake(0x600010, 0, 0);
  st<u32>(vt + 4, 0x600000);
  st<u32>(vt + 16, 0x600010);
  fake(0x32C60, 0).body = [&](Fake&, FakeCall&) {
    objs.push_back(alloc(16));
    st<u32>(objs.back(), vt);
    regs().eax = objs.back();
  };
  va cur = alloc(240), prev = alloc(240);
  fill(cur, 0xFF, 240);
  fill(prev, 0xFF, 240);
  st<u32>(kStatsCurrent, cur);
  st<u32>(kStatsPrevious, prev);
  st<u32>(kStatsCount, 2);
  st<u8>(view + 11812, 0);
  call_cdecl(sub_00046B50);
  for (u32 i = 0; i < 60; i++) ASSERT_EQ(ld<u32>(cur + 4 * i) | ld<u32>(prev + 4 * i), 0u) << i;
  EXPECT_EQ(ld<u32>(kDefaultColourOp), 4u);
  EXPECT_EQ(rs0(kAlphaRef), 96u);
  EXPECT_EQ(ldf(0x313978 + 24), 0.5f);
  ASSERT_EQ(colour.count(), 4u);
  for (u32 k = 0; k < 4; k++) {
    EXPECT_EQ(ld<u32>(0x312AE4 + 4 * k), objs[k]);
    EXPECT_EQ(colour.calls[k].ecx, objs[k]);
    EXPECT_EQ(colour.calls[k].arg(0), 0x313978 + 12 * k);
  }
  EXPECT_EQ(show.count(), 4u);
  // A second start keeps the defaults written once.
  stf(0x313978, 9.0f);
  stf(kMaterialRecord, 9.0f);
  st<u8>(view + 11812, 1);
  call_cdecl(sub_00046B50);
  EXPECT_EQ(ldf(0x313978), 9.0f);
  EXPECT_EQ(ldf(kMaterialRecord + 16), 0.5f) << "ambient from the current colour";
  EXPECT_EQ(ld<u32>(kDefaultColourOp), 5u);
  EXPECT_EQ(colour.count(), 8u);
}

namespace {
class DriverTest : public EffectPassTest {
 protected:
  void SetUp() override {
    EffectPassTest::SetUp();
    dispatcher = &fake(0x4D000, 16);
    dispatcher->body = [this](Fake&, FakeCall& c) {
      order.push_back("pass" + std::to_string(c.arg(0)));
      regs().eax = ld<u32>(c.arg(2) + eGeometry);
    };
    auto rec = [this](va a, u32 pops, std::string name) {
      fake(a, pops).body = [this, name](Fake&, FakeCall& c) { order.push_back(name + std::to_string(c.arg(0))); };
    };
    rec(0x33220, 4, "prepare");
    rec(0x2F280, 4, "draw");
    rec(0x2FB20, 4, "preset");
    rec(0x30800, 4, "mask");
    rec(0x2FED0, 4, "ref");
    stats = alloc(240);
    st<u32>(kStatsCurrent, stats);
    st<u32>(kStatsCategory, 1);
    st<u16>(entry + ePrims, 7);
    st<u32>(0x2FA958, 8);
    obj = alloc(600);
  }
  Fake* dispatcher = nullptr;
  std::vector<std::string> order;
  va stats = 0, obj = 0;
  std::string g() { return std::to_string(geometry); }
};
}  // namespace

TEST_F(DriverTest, AllPassesCountedUnderThePassCount) {
  struct Case {
    u32 passes, lit_passes;
    bool holder, skip_multi;
    u32 counter;  // counter of category 1 that grows (30 = none)
    u32 drawn;
  } cases[] = {{1, 0, false, false, 0, 1}, {3, 0, false, false, 2, 3}, {1, 2, true, false, 1, 2},
               {2, 0, false, true, 1, 0},  {1, 0, false, true, 0, 1},  {0, 0, false, false, 30, 0}};
  for (const Case& c : cases) {
    fill(stats, 0, 240);
    order.clear();
    st<u32>(m + mPasses, c.passes);
    st<u32>(m + mPassesLit, c.lit_passes);
    st<u32>(kLightMapHolder, c.holder ? holder : 0);
    st<u32>(0x35DE08, c.skip_multi);
    call_this(sub_0004D630, m, entry, 0x55u);
    for (u32 k = 0; k < 60; k++)
      EXPECT_EQ(ld<u32>(stats + 4 * k), k == 30 + c.counter ? 7u : 0u) << c.passes << " counter " << k;
    std::vector<std::string> want{"prepare" + g()};
    for (u32 p = 0; p < c.drawn; p++) {
      want.push_back("pass" + std::to_string(p));
      want.push_back("draw" + g());
    }
    EXPECT_EQ(order, want) << c.passes;
  }
  st<u32>(kStatsCurrent, 0);
  st<u32>(m + mPasses, 1);
  call_this(sub_0004D630, m, entry, 0u);  // statistics off: nothing counted, still drawn
  EXPECT_EQ(dispatcher->calls.back().arg(3), 0u);
  order.clear();
  call_this(sub_0004D6E0, m, entry, 0u, 0u);
  EXPECT_EQ(order, (std::vector<std::string>{"prepare" + g(), "pass0", "draw" + g()}));
}

TEST_F(DriverTest, ADepthFirstObjectDrawsOnePassWithoutColour) {
  st<u32>(m + mPasses, 3);
  st<u32>(obj + 532, 0x1234);
  call_this(sub_0004D730, m, entry, obj, 0u, 0u);
  EXPECT_EQ(order, (std::vector<std::string>{"prepare" + g(), "mask0", "ref224", "pass0", "draw" + g(), "mask1",
                                             "ref96"}));
  EXPECT_EQ(dispatcher->calls.at(0).arg(1), 0x2000800u);
  EXPECT_EQ(ld<u32>(stats + 4 * 32), 7u) << "counted before the limit drops to one pass";
}

TEST_F(DriverTest, AFadingObjectsOpacityBecomesTheTextureFactor) {
  st<u32>(m + mPasses, 1);
  stf(0x2CD104, 255.0f);
  st<u32>(obj + 184, 0x4000);
  stf(obj + 276, 0.5f);
  std::vector<u32> factor_during;
  dispatcher->body = [&](Fake&, FakeCall& c) {
    factor_during.push_back(rs0(kTextureFactor));
    EXPECT_EQ(c.arg(1), 0x4800u);
    EXPECT_EQ(tss0(0, tAlphaOp), 3u);
    regs().eax = 0;
  };
  call_this(sub_0004D730, m, entry, obj, 0u, 0u);
  EXPECT_EQ(factor_during, std::vector<u32>{0x7FFFFFFFu});
  auto f = d3d.calls(d3d8::complex_setter(148));
  ASSERT_EQ(f.size(), 2u);
  EXPECT_EQ(f[0].arg(0), 0x7FFFFFFFu);
  EXPECT_EQ(f[1].arg(0), 0xFFFFFFFFu);
  EXPECT_EQ(tss0(0, tAlphaOp), 4u);
  EXPECT_EQ(tss0(0, tAlphaArg2), 1u);
  EXPECT_EQ(ldf(kMaterialRecord + 12), 1.0f) << "the material alpha back at 1";
}

TEST_F(DriverTest, AdditiveAndFadingTogetherAndThePassLimit) {
  st<u32>(m + mPasses, 3);
  st<u32>(0x2FA958, 2);
  st<u32>(obj + 184, 0xC000);
  call_this(sub_0004D730, m, entry, obj, 0u, 0u);
  EXPECT_EQ(order, (std::vector<std::string>{"prepare" + g(), "preset6", "pass0", "draw" + g(), "pass1",
                                             "draw" + g(), "preset0"}));
  EXPECT_EQ(dispatcher->calls.at(0).arg(1), 0x200u);
  EXPECT_EQ(ld<u32>(stats + 4 * 31), 7u);
  auto f = d3d.calls(d3d8::complex_setter(148));
  ASSERT_EQ(f.size(), 1u) << "additive before the passes, both restorations after";
  EXPECT_EQ(f[0].arg(0), 0xFFFFFFFFu);
}
