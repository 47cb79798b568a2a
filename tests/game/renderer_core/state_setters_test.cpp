// The cached setters: a device call only when the value changes, the console state blocks and dirty
// masks written as the console library writes them, blend presets through the image's jump table,
// fog, colours and clears.
#include "tests/game/renderer_core/renderer_fixture.h"

using namespace renderer_test;

GX_DECL(0002D200);
GX_DECL(0002D130);
GX_DECL(0002D0B0);
GX_DECL(0002FEA0);
GX_DECL(0002FED0);
GX_DECL(0002FF00);
GX_DECL(000307D0);
GX_DECL(00030800);
GX_DECL(00030720);
GX_DECL(0002F880);
GX_DECL(0002F8D0);
GX_DECL(00030060);
GX_DECL(0002F910);
GX_DECL(0002F9A0);
GX_DECL(0002FA30);
GX_DECL(0002FA90);
GX_DECL(0002FB20);
GX_DECL(0002FF90);
GX_DECL(00030001);
GX_DECL(00030004);
GX_DECL(0002D4C0);
GX_DECL(0002DA10);
GX_DECL(0002DA40);
GX_DECL(0002DB50);

namespace {
class SetterTest : public RendererTest {
 protected:
  // Runs `call` twice: the first run makes exactly the device calls `first`, the second none.
  void twice(const std::function<void()>& call, const std::vector<std::string>& first, const std::string& what) {
    d3d.clear();
    call();
    EXPECT_EQ(d3d.names(), first) << what;
    d3d.clear();
    call();
    EXPECT_TRUE(d3d.log.empty()) << what << ": the same value again reached the device";
  }
};
}  // namespace

TEST_F(SetterTest, RenderStateIsSentOnlyWhenItChanges) {
  struct Case {
    u32 n, v;
    std::vector<std::string> calls;
    u32 dirty;  // mask or-ed into the dirty word
  } cases[] = {
      {64, 1, {"SetRenderState_Simple"}, 0},
      {0, 7, {"SetRenderState_Simple"}, 0},
      {94, 0x3F000000, {}, rs_mask(94)},
      {135, 9, {}, rs_mask(135)},
      {139, 0x1B01, {"SetRenderState_139"}, 0},
      {165, 3, {"SetRenderState_165"}, 0},
      {170, 5, {}, 0},
  };
  for (const Case& c : cases) {
    st<u32>(kDirty, 0);
    st<u32>(rsBlock(c.n), 0xEEEEEEEE);
    twice([&] { call_this(sub_0002D200, view, c.n, c.v); }, c.calls, "state " + std::to_string(c.n));
    EXPECT_EQ(rs0(c.n), c.v) << c.n;
    EXPECT_EQ(ld<u32>(kDirty), c.dirty) << c.n;
    if (c.n <= 165) EXPECT_EQ(ld<u32>(rsBlock(c.n)), c.v) << "block slot of state " << c.n;
    if (c.n <= 91) {
      ASSERT_EQ(d3d.simple.count(method_of(c.n)), 1u) << c.n;
      EXPECT_EQ(d3d.simple[method_of(c.n)], c.v) << "method word read from the image's table";
    }
    if (c.n >= 136 && c.n <= 165) {
      d3d.clear();
      call_this(sub_0002D200, view, c.n, c.v + 1);
      ASSERT_EQ(d3d.log.size(), 1u);
      EXPECT_EQ(d3d.log[0].addr, complex_setter(c.n));
      EXPECT_EQ(d3d.log[0].arg(0), c.v + 1);
    }
  }
  // The block slot of state 64 is 0x275E50 and of 94 is 0x275EC8.
  EXPECT_EQ(ld<u32>(0x275E50), 1u);
  EXPECT_EQ(ld<u32>(0x275EC8), 0x3F000000u);
}

TEST_F(SetterTest, TextureStageStatesByType) {
  struct Case {
    u32 s, t, v;
    std::vector<std::string> calls;
    u32 dirty;
    bool block;
  } cases[] = {
      {0, 0, 3, {}, 1u << 0, true},
      {2, 11, 4, {}, 1u << 2, true},
      {1, 12, 5, {}, tss_mask(12), true},
      {3, 21, 6, {}, tss_mask(21), true},
      {1, 22, 7, {"SetTextureState_BumpEnv"}, 0, false},
      {2, 27, 8, {"SetTextureState_BumpEnv"}, 0, false},
      {2, 28, 1, {"SetTextureState_TexCoordIndex"}, 0, true},
      {3, 29, 0xFF00FF00, {"SetTextureState_BorderColor"}, 0, false},
      {0, 30, 0x12345678, {"SetTextureState_ColorKeyColor"}, 0, false},
      {1, 31, 9, {}, 0, false},
  };
  for (const Case& c : cases) {
    std::string what = "stage " + std::to_string(c.s) + " type " + std::to_string(c.t);
    st<u32>(kDirty, 0);
    twice([&] { call_this(sub_0002D130, view, c.s, c.t, c.v); }, c.calls, what);
    EXPECT_EQ(tss0(c.s, c.t), c.v) << what;
    EXPECT_EQ(ld<u32>(kDirty), c.dirty) << what;
    if (c.block) EXPECT_EQ(ld<u32>(tssBlock(c.s, c.t)), c.v) << what;
  }
  d3d.clear();
  call_this(sub_0002D130, view, 1u, 23u, 77u);
  ASSERT_EQ(d3d.count(kSetBumpEnv), 1u);
  EXPECT_EQ(d3d.calls(kSetBumpEnv)[0].args, (std::vector<u32>{1, 23, 77}));
  call_this(sub_0002D130, view, 2u, 28u, 3u);
  EXPECT_EQ(d3d.calls(kSetTexCoordIndex)[0].args, (std::vector<u32>{2, 3}));
}

TEST_F(SetterTest, TextureAndPaletteBinding) {
  va t = alloc(64);
  st<u32>(t + 44, 0x00A00000);
  st<u32>(t + 56, 0x00B00000);
  twice([&] { call_this(sub_0002D0B0, view, 1u, t); }, {"SetTexture", "SetPalette"}, "bind");
  EXPECT_EQ(d3d.calls(kSetTexture).size(), 0u);
  EXPECT_EQ(ld<u32>(view + vTex(1)), 0x00A00000u);
  EXPECT_EQ(ld<u32>(view + vPal(1)), 0x00B00000u);
  EXPECT_EQ(ld<u32>(kTextureSlots + 4), 0x00A00000u);
  // Only the palette changed.
  st<u32>(t + 56, 0x00B10000);
  twice([&] { call_this(sub_0002D0B0, view, 1u, t); }, {"SetPalette"}, "new palette");
  // A null object unbinds and leaves the palette cached.
  twice([&] { call_this(sub_0002D0B0, view, 1u, 0u); }, {"SetTexture"}, "unbind");
  EXPECT_EQ(ld<u32>(view + vTex(1)), 0u);
  EXPECT_EQ(ld<u32>(view + vPal(1)), 0x00B10000u);
  // Wireframe mode binds no texture either.
  call_this(sub_0002D0B0, view, 0u, t);
  st<u8>(view + kWireframe, 1);
  d3d.clear();
  call_this(sub_0002D0B0, view, 0u, t);
  ASSERT_EQ(d3d.names(), std::vector<std::string>{"SetTexture"});
  EXPECT_EQ(d3d.log[0].args, (std::vector<u32>{0, 0}));
  EXPECT_EQ(ld<u32>(view + vPal(0)), 0x00B10000u);
}

TEST_F(SetterTest, WireframeNeedsTheDeviceAndReturnsThePreviousFlag) {
  EXPECT_EQ(call_this(sub_0002F880, view, 1u) & 0xFF, 0u);
  EXPECT_EQ(ld<u8>(view + kWireframe), 0u);
  EXPECT_TRUE(d3d.log.empty()) << "dropped before the device exists";
  st<u32>(view + kDevice, d3d.device);
  EXPECT_EQ(call_this(sub_0002F880, view, 1u) & 0xFF, 0u);
  EXPECT_EQ(ld<u8>(view + kWireframe), 1u);
  ASSERT_EQ(d3d.names(), std::vector<std::string>{"SetRenderState_139"});
  EXPECT_EQ(d3d.log[0].arg(0), 0x1B01u);
  d3d.clear();
  EXPECT_EQ(call_this(sub_0002F880, view, 1u) & 0xFF, 1u);
  EXPECT_TRUE(d3d.log.empty());
  EXPECT_EQ(call_this(sub_0002F880, view, 0u) & 0xFF, 1u);
  EXPECT_EQ(d3d.log.at(0).arg(0), 0x1B02u);
  // The fill mode already cached: the flag changes without a device call.
  st<u32>(view + vRs(139), 0x1B01);
  d3d.clear();
  call_this(sub_0002F880, view, 1u);
  EXPECT_TRUE(d3d.log.empty());
  EXPECT_EQ(ld<u8>(view + kWireframe), 1u);
}

TEST_F(SetterTest, SingleStateSetters) {
  struct Case {
    const char* what;
    std::function<void()> call;
    u32 n, v, method;  // method 0: a complex or deferred state
  } cases[] = {
      {"alpha test", [&] { call_this(sub_0002FEA0, view, 1u); }, 60, 1, 0x40300},
      {"alpha ref", [&] { call_this(sub_0002FED0, view, 0x80u); }, 61, 0x80, 0x40340},
      {"z write", [&] { call_this(sub_000307D0, view, 0x101u); }, 64, 1, 0x4035C},
      {"colour write 3", [&] { call_this(sub_00030800, view, 3u); }, 67, 0x01010101, 0x40358},
      {"colour write 1 and high bits", [&] { call_this(sub_00030800, view, 0xFDu); }, 67, 0x00010101, 0x40358},
      {"colour write 0", [&] { call_this(sub_00030800, view, 0u); }, 67, 0, 0x40358},
  };
  for (const Case& c : cases) {
    st<u32>(view + vRs(c.n), 0xCCCCCCCC);
    twice(c.call, {"SetRenderState_Simple"}, c.what);
    EXPECT_EQ(rs0(c.n), c.v) << c.what;
    EXPECT_EQ(d3d.simple[c.method], c.v) << c.what;
    EXPECT_EQ(ld<u32>(rsBlock(c.n)), c.v) << c.what;
  }
}

TEST_F(SetterTest, AlphaAndDepthFunctionsThroughTheImageTables) {
  // The table entries are read at each call: a permuted table selects other bodies.
  const u32 funcs[8] = {0x200, 0x207, 0x201, 0x203, 0x202, 0x206, 0x204, 0x205};
  for (u32 sel = 0; sel < 8; sel++) {
    call_this(sub_0002FF00, view, sel);
    EXPECT_EQ(rs0(58), funcs[sel]) << sel;
  }
  place_u32s(0x2FF70, {0x2FF44});  // entry 0 now names the NOTEQUAL body
  call_this(sub_0002FF00, view, 0u);
  EXPECT_EQ(rs0(58), 0x205u);
  d3d.clear();
  call_this(sub_0002FF00, view, 8u);
  EXPECT_EQ(rs0(58), 0x205u);
  EXPECT_TRUE(d3d.log.empty());

  // Depth: (enable, selector).
  const u32 zfuncs[4] = {0x201, 0x200, 0x207, 0x203};
  for (u32 sel = 0; sel < 6; sel++) {
    st<u32>(view + vRs(57), 0);
    call_this(sub_00030720, view, 1u, sel);
    EXPECT_EQ(rs0(57), sel < 4 ? zfuncs[sel] : 0x203u) << sel;
    EXPECT_EQ(rs0(143), 1u);
    EXPECT_EQ(rs0(64), 1u);
  }
  d3d.clear();
  call_this(sub_00030720, view, 0x100u, 2u);  // only the low byte counts: disabled
  EXPECT_EQ(d3d.names(), (std::vector<std::string>{"SetRenderState_143", "SetRenderState_Simple"}));
  EXPECT_EQ(d3d.log[0].arg(0), 0u);
  EXPECT_EQ(d3d.log[1].edx, 0u);
  EXPECT_EQ(rs0(57), 0x203u) << "ZFUNC left as it was";
}

TEST_F(SetterTest, CullingFogEnableFiltersAndAddressing) {
  twice([&] { call_this(sub_0002F8D0, view, 1u); }, {"SetRenderState_147"}, "cull on");
  EXPECT_EQ(rs0(147), 0x901u);
  EXPECT_EQ(ld<u8>(view + kCulling), 1u);
  twice([&] { call_this(sub_0002F8D0, view, 0u); }, {"SetRenderState_147"}, "cull off");
  EXPECT_EQ(rs0(147), 0u);

  st<u32>(kDirty, 0);
  twice([&] { call_this(sub_00030060, view, 1u); }, {}, "fog on");
  EXPECT_EQ(rs0(92), 1u);
  EXPECT_EQ(ld<u32>(rsBlock(92)), 1u);
  EXPECT_EQ(ld<u32>(kDirty), 0x2000u);
  EXPECT_EQ(ld<u8>(view + kFogFlag), 1u);

  struct Filter {
    fn_t fn;
    u32 type, offset;
    i32 choice;
    u32 value;
  } filters[] = {{sub_0002F910, 5, kMipChoice, 1, 1}, {sub_0002F910, 5, kMipChoice, 2, 2},
                 {sub_0002F910, 5, kMipChoice, 7, 0}, {sub_0002F9A0, 3, kMagChoice, 0, 1},
                 {sub_0002F9A0, 3, kMagChoice, 1, 2}, {sub_0002F9A0, 3, kMagChoice, -1, 0}};
  for (const Filter& fl : filters) {
    for (u32 s = 0; s < 4; s++) st<u32>(view + vTss(s, fl.type), 9);
    st<u32>(kDirty, 0);
    call_this(fl.fn, view, static_cast<u32>(fl.choice));
    EXPECT_EQ(ld<i32>(view + fl.offset), fl.choice);
    for (u32 s = 0; s < 4; s++) {
      EXPECT_EQ(tss0(s, fl.type), fl.value) << fl.type << " choice " << fl.choice;
      EXPECT_EQ(ld<u32>(tssBlock(s, fl.type)), fl.value);
    }
    EXPECT_EQ(ld<u32>(kDirty), 0xFu);
  }
  EXPECT_TRUE(d3d.log.empty()) << "filters and address modes are deferred";

  st<u32>(kDirty, 0);
  call_this(sub_0002FA30, view, 1u);
  EXPECT_EQ(tss0(0, 0), 3u);
  EXPECT_EQ(tss0(0, 1), 1u);
  EXPECT_EQ(ld<u32>(kDirty), 1u);
  st<u32>(kDirty, 0);
  call_this(sub_0002FA90, view, 2u, 3u);
  EXPECT_EQ(tss0(3, 0), 1u);
  EXPECT_EQ(tss0(3, 1), 3u);
  EXPECT_EQ(ld<u32>(tssBlock(3, 1)), 3u);
  EXPECT_EQ(ld<u32>(kDirty), 8u);
}

TEST_F(SetterTest, ElevenPresetsThroughThePlacedTable) {
  // Ids map to the bodies in reverse order: the image's table decides.
  place_u32s(0x2FE70, {0x2FE67, 0x2FE46, 0x2FE37, 0x2FDF3, 0x2FDC3, 0x2FD97, 0x2FD4B, 0x2FC8C, 0x2FBEA,
                       0x2FB8C, 0x2FB41});
  struct Body {
    i32 v[5];    // 59, 60, 62, 63, 64; -1 untouched
    bool fixed;  // sent through the fixed method words
    bool fixed59;
  } bodies[11] = {
      {{0, 0, -1, -1, 1}, true, true},          {{0, 1, -1, -1, 1}, true, true},
      {{1, 0, 0x302, 0x303, 0}, true, true},    {{1, 0, 0x302, 0x001, 0}, true, true},
      {{1, 0, 0x306, 0x300, 0}, false, true},   {{1, 0, 0x001, 0x001, 0}, false, false},
      {{1, 1, 0x304, 0x305, 0}, false, false},  {{1, 0, 0x304, 0x000, 1}, false, false},
      {{0, 0, -1, -1, 0}, false, false},        {{0, 1, -1, -1, 0}, false, false},
      {{-1, -1, -1, -1, -1}, false, false}};
  const u32 states[5] = {59, 60, 62, 63, 64};
  const u32 fixed_methods[5] = {0x40304, 0x40300, 0x40344, 0x40348, 0x4035C};
  for (u32 id = 0; id <= 10; id++) {
    const Body& b = bodies[10 - id];
    for (u32 n : states) st<u32>(view + vRs(n), 0xDDDD);
    d3d.clear();
    call_this(sub_0002FB20, view, id);
    EXPECT_EQ(ld<u32>(view + kPreset), id);
    size_t sent = 0;
    for (u32 k = 0; k < 5; k++) {
      if (b.v[k] < 0) {
        EXPECT_EQ(rs0(states[k]), 0xDDDDu) << "id " << id << " state " << states[k];
        continue;
      }
      EXPECT_EQ(rs0(states[k]), static_cast<u32>(b.v[k])) << "id " << id << " state " << states[k];
      bool fixed = b.fixed || (b.fixed59 && k == 0);
      u32 method = fixed ? fixed_methods[k] : method_of(states[k]);
      ASSERT_LT(sent, d3d.log.size()) << id;
      EXPECT_EQ(d3d.log[sent].ecx, method) << "id " << id << " state " << states[k];
      EXPECT_EQ(d3d.log[sent].edx, static_cast<u32>(b.v[k]));
      sent++;
    }
    EXPECT_EQ(d3d.log.size(), sent) << id;
    d3d.clear();
    call_this(sub_0002FB20, view, id);
    EXPECT_TRUE(d3d.log.empty()) << "id " << id << " selected again";
  }
  // Ids out of range keep only the id.
  for (u32 id : {11u, 0xFFFFFFFFu}) {
    d3d.clear();
    call_this(sub_0002FB20, view, id);
    EXPECT_EQ(ld<u32>(view + kPreset), id);
    EXPECT_TRUE(d3d.log.empty());
  }
}

TEST_F(SetterTest, FogModesColourAndStart) {
  va colour = words({0x00102040});  // blue 0x40, green 0x20, red 0x10
  struct Case {
    u32 mode, table;
  } cases[] = {{0, 3}, {1, 1}, {2, 2}, {3, 3}, {0xFFFFFFFF, 3}};
  for (const Case& c : cases) {
    for (u32 n : {93u, 94u, 95u, 96u}) st<u32>(view + vRs(n), 0x7777);
    st<u32>(kDirty, 0);
    call_this(sub_0002FF90, view, colour, 10.0f, 90.0f, c.mode, 0.5f);
    EXPECT_EQ(rs0(93), c.table) << c.mode;
    EXPECT_EQ(rs0(94), fbits(10.0f));
    EXPECT_EQ(rs0(95), fbits(90.0f));
    EXPECT_EQ(rs0(96), fbits(0.5f));
    EXPECT_EQ(ld<u32>(0x275EC4), c.table);
    EXPECT_EQ(ld<u32>(0x275EC8), fbits(10.0f));
    EXPECT_EQ(ld<u32>(0x275ECC), fbits(90.0f));
    EXPECT_EQ(ld<u32>(0x275ED0), fbits(0.5f));
    EXPECT_EQ(ld<u32>(kDirty), 0x2000u);
    EXPECT_EQ(ldf(view + kFogStart), 10.0f);
  }
  // The colour goes once through FOGCOLOR, doubled; the same colour again sends nothing, but the
  // start is stored in every case.
  ASSERT_EQ(d3d.count(complex_setter(138)), 1u);
  EXPECT_EQ(d3d.calls(complex_setter(138))[0].arg(0), 0xFF204080u);
  d3d.clear();
  st<u32>(kDirty, 0);
  call_this(sub_0002FF90, view, colour, 20.0f, 90.0f, 0u, 0.5f);
  EXPECT_TRUE(d3d.log.empty());
  EXPECT_EQ(ld<u32>(kDirty), 0x2000u);
  EXPECT_EQ(ldf(view + kFogStart), 20.0f);
}

TEST_F(SetterTest, FogTailEntriesResumeTheSettersFrame) {
  // A frame as the fog setter leaves it: saved EBP, return address, the five arguments above;
  // the saved ESI and EDI below.
  for (bool with_edx : {false, true}) {
    va ebp = 0x00F00000;
    st<u32>(ebp, 0xEB0000EB);
    st<u32>(ebp + 4, 0x00012345);
    place_u32s(ebp + 8, {0, fbits(5.0f), fbits(50.0f), 2, fbits(0.25f)});
    st<u32>(ebp - 4, 0x5151AAAA);
    st<u32>(ebp - 8, 0xD1D1AAAA);
    for (u32 n : {93u, 95u, 96u}) st<u32>(view + vRs(n), 0);
    r().esp = ebp - 8;
    r().ebp = ebp;
    r().esi = view;
    r().edi = 2;
    r().ecx = 0x2000;
    r().eax = fbits(50.0f);
    r().edx = 7;
    u32 top = r().fp_top;
    x87::push(5.0);
    if (with_edx) sub_00030001();
    else sub_00030004();
    EXPECT_EQ(rs0(95), fbits(50.0f));
    EXPECT_EQ(rs0(96), fbits(0.25f));
    EXPECT_EQ(rs0(93), 2u);
    EXPECT_EQ(ldf(view + kFogStart), 5.0f);
    EXPECT_EQ(r().fp_top, top) << "the start is popped";
    EXPECT_EQ(r().esp, ebp + 28) << "returns popping the setter's 20 bytes of arguments";
    EXPECT_EQ(r().ebp, 0xEB0000EBu);
    EXPECT_EQ(r().esi, 0x5151AAAAu);
    EXPECT_EQ(r().edi, 0xD1D1AAAAu);
    EXPECT_EQ(ld<u32>(ebp + 20), with_edx ? 7u : 2u) << "0x30001 stores EDX as the mode argument";
  }
}

TEST_F(SetterTest, HalfColoursDoubleToOpaqueColours) {
  struct Case {
    u32 bytes, colour;  // bytes: blue, green, red, alpha from the lowest address
  } cases[] = {{0x00102040, 0xFF204080}, {0x007F7F7F, 0xFFFEFEFE}, {0xAB7F7F7F, 0xFFFEFEFE},
               {0x00808080, 0xFF000000}, {0x00FFFFFF, 0xFFFEFEFE}, {0x00000000, 0xFF000000}};
  for (const Case& c : cases) {
    va p = words({c.bytes});
    EXPECT_EQ(call_cdecl(sub_0002D4C0, p), c.colour) << std::hex << c.bytes;
  }
}

TEST_F(SetterTest, ScreenSelectionAndClears) {
  va s1 = screen(320, 240, 0);
  va s2 = alloc(56);
  place_u32s(s2, {8, 0x00C10000, 0x00C20000});
  st<u32>(s2 + sWidth, 800);
  st<u32>(s2 + sHeight, 600);
  call_this(sub_0002DA10, view, s2);
  EXPECT_EQ(ld<u32>(view + kScreen), s2);
  EXPECT_EQ(ld<u32>(view + kWidth), 800u);
  EXPECT_EQ(ld<u32>(view + kHeight), 600u);
  call_this(sub_0002DA40, view);
  auto targets = d3d.calls(kSetRenderTarget);
  ASSERT_EQ(targets.size(), 2u);
  for (auto& t : targets) EXPECT_EQ(t.args, (std::vector<u32>{0x00C10000, 0x00C20000}));

  va colour = words({0x00102040});
  struct Case {
    va screen;
    u32 c, d, s;
    i32 flags;  // -1: no clear
  } cases[] = {{s1, 0, 0, 1, -1}, {s2, 0, 0, 1, 0x02}, {s1, 1, 1, 0, 0xF1}, {s2, 1, 0, 1, 0xF2},
               {s1, 0, 1, 1, 0x01}, {s2, 0, 0, 0, -1}};
  for (const Case& c : cases) {
    st<u32>(view + kScreen, c.screen);
    d3d.clear();
    call_this(sub_0002DB50, view, colour, c.c, c.d, c.s);
    if (c.flags < 0) {
      EXPECT_TRUE(d3d.log.empty());
      continue;
    }
    ASSERT_EQ(d3d.count(kClear), 1u);
    EXPECT_EQ(d3d.calls(kClear)[0].args,
              (std::vector<u32>{0, 0, static_cast<u32>(c.flags), 0xFF204080, fbits(1.0f), 0}));
  }
}

TEST_F(SetterTest, AnUnknownPresetLabelTakesTheIndirectJumpFailurePath) {
  place_u32s(0x2FE70, {0x0002FB00});  // names no body
  for (u32 n : {59u, 60u, 62u, 63u, 64u}) st<u32>(view + vRs(n), 0xDDDD);
  // The failed jump returns to the caller with only the return address popped and EAX = 0.
  EXPECT_EQ(checked(sub_0002FB20, true, view, 0, 0, 0u), 0u);
  EXPECT_EQ(ld<u32>(view + kPreset), 0u);
  for (u32 n : {59u, 60u, 62u, 63u, 64u}) EXPECT_EQ(rs0(n), 0xDDDDu) << n;
  EXPECT_TRUE(d3d.log.empty());
}
