// Opening the display (screen set-up, device creation, capability and render-state defaults), the
// frame begin, end and present with its overlay, screenshots written as TGA files by the console
// file routines, and the view object's creation and teardown.
#include <cmath>

#include "tests/game/renderer_core/renderer_fixture.h"

using namespace renderer_test;

GX_DECL(00034750);
GX_DECL(00034750_gen);
GX_DECL(00031690);
GX_DECL(00031530);
GX_DECL(000315A0);
GX_DECL(000345B0);
GX_DECL(00034110);
GX_DECL(00032B90);
GX_DECL(00030090);
GX_DECL(00030172);
GX_DECL(00034090);
GX_DECL(00032C60);
GX_DECL(00033D90);
GX_DECL(001A6CB0);
GX_DECL(0001A4F0);
GX_DECL(0013F680);
GX_DECL(0013F470);

namespace {
constexpr va kHeap11 = 0x38BA24;
constexpr va kShotCounter = 0x30FB1C, kFence = 0x30FB20;

class DisplayTest : public RendererTest {
 protected:
  void SetUp() override {
    RendererTest::SetUp();
    // The game heaps: heap 11 over a main arena; the scene heap's record routine hands out heap 11.
    main_arena(0x200000);
    va rec = alloc(8);
    call_cdecl(sub_001A6CB0, rec, 0u);
    Fake& scene = fake(0x41530, 0, 2);
    scene.body = [](Fake&, FakeCall& c) {
      st<u32>(c.arg(0), kHeap11);
      st<u32>(c.arg(0) + 4, c.arg(1));
      regs().eax = c.arg(0);
    };
    // Start-up switches: no launch arguments; the list holds what a test adds.
    place_u32s(0x2E32D8, {0x00500400, 0x001A8C40});
    fake(0x00500400).body = [](Fake&, FakeCall& c) { regs().eax = ld<u32>(c.ecx + 4); };
    Fake& info = fake(0x000120C9, 8, 2);
    info.body = [](Fake&, FakeCall& c) {
      st<u32>(c.arg(0), 3);
      ststr(c.arg(1), "");
      regs().eax = 0;
    };
    place_str(0x2CBA64, "letterbox");
    st<u32>(0x38BA88, 1);  // the game clock exists
    st<u16>(0x2FA698, 0xA0B0);  // the screen-copy size words
    st<u16>(0x2FA69C, 0xC0D0);
    // Neighbours of the screen set-up and the frame.
    for (auto [a, pops] : std::initializer_list<std::pair<va, u32>>{
             {0x4F530, 20}, {0x49590, 0}, {0x26920, 0}, {0x26A00, 0}, {0x26A50, 8}, {0x27330, 0}})
      neighbour[a] = &fake(a, pops);
    // The shader buffer of the assembler.
    d3d.shader_buffer = words({1, 0x00AC0000, 64});
  }
  // Adds a start switch by name to the list.
  void switch_on(const char* name) {
    va node = alloc(12);
    place_u32s(node, {str(name), 0, ld<u32>(0x38BA68)});
    st<u32>(0x38BA68, node);
  }
  // A request {width, height, word, word, stencil bits}.
  va request(u32 w, u32 h, u32 stencil = 0) { return words({w, h, 0x11111111, 0x22222222, stencil}); }
  std::map<va, Fake*> neighbour;
};
}  // namespace

TEST_F(DisplayTest, FirstScreenSetUpCreatesTheDeviceAndClearsTheScreen) {
  d3d.caps[144 / 4] = 0x20;  // texture-operation capability bit 5
  d3d.caps[164 / 4] = 6;
  d3d.caps[188 / 4] = 4;
  d3d.caps[204 / 4] = 0x0101;
  d3d.surfaces[d3d.back_buffer] = {6, 640, 480, 2560, 0x02000000};
  va out = alloc(4);
  va req = request(0, 480);
  EXPECT_EQ(call_this(sub_00034750, view, req, out) & 0xFF, 1u);
  va S = ld<u32>(out);
  ASSERT_NE(S, 0u);
  // The record: 640 x 480 from a 0 x 480 request, the request's own words kept.
  EXPECT_EQ(ld<u32>(S + sStencil), 0u);
  EXPECT_EQ(ld<u32>(S + sColour), d3d.back_buffer);
  EXPECT_EQ(ld<u32>(S + sDepth), d3d.depth_surface);
  EXPECT_EQ(ld<u32>(S + 32), 640u);
  EXPECT_EQ(ld<u32>(S + 36), 480u);
  EXPECT_EQ(ld<u32>(S + 40), 0x11111111u);
  EXPECT_EQ(ld<u32>(S + 44), 0x22222222u);
  EXPECT_EQ(ld<u32>(S + 48), 0u);
  EXPECT_EQ(ld<u32>(S + 52), 0x3FAAAAABu);
  EXPECT_EQ(ld<u32>(view + kScreen), S);
  EXPECT_EQ(ld<u32>(view + kWidth), 640u);
  EXPECT_EQ(ld<u32>(view + kHeight), 480u);
  EXPECT_EQ(ld<u32>(view + kScreenCount), 1u);
  EXPECT_EQ(ld<u32>(view + kD3D), d3d.d3d_object);
  EXPECT_EQ(ld<u32>(view + kDevice), d3d.device);
  EXPECT_EQ(ld<u8>(view + kPixelShaders), 1u);
  // Present parameters.
  ASSERT_EQ(d3d.count(kCreateDevice), 1u);
  Call cd = d3d.calls(kCreateDevice)[0];
  EXPECT_EQ((std::vector<u32>(cd.args.begin(), cd.args.begin() + 4)), (std::vector<u32>{0, 1, 0, 0x40}));
  EXPECT_EQ(cd.data, (std::vector<u32>{640, 480, 6, 0, 0x11, 3, 0, 0, 1, 0x2C, 0, 0, 0x80000002, 0, 0, 0, 0}));
  for (u32 i = 0; i < 17; i++) EXPECT_EQ(ld<u32>(view + kPresentCopy + 4 * i), cd.data[i]) << i;
  // Capabilities.
  EXPECT_EQ(ld<u8>(view + kCapTexOp), 1u);
  EXPECT_EQ(ld<u8>(view + kCapStreams), 1u);
  EXPECT_EQ(ld<u32>(view + kCapPs), 10u);
  EXPECT_EQ(ld<u32>(view + kCapClip), 6u);
  EXPECT_EQ(ld<u32>(view + 0x8C), 1u);
  // The texture header over the back buffer.
  ASSERT_EQ(d3d.count(kSetTextureHeader), 1u);
  EXPECT_EQ(d3d.calls(kSetTextureHeader)[0].args, (std::vector<u32>{640, 480, 1, 0, 0x12, 0, S + 12, 0, 2560}));
  EXPECT_EQ(d3d.calls(kRegister).at(0).args, (std::vector<u32>{S + 12, 0x02000000}));
  // Dynamic vertex ring.
  va ring = ld<u32>(view + kRing);
  ASSERT_NE(ring, 0u);
  EXPECT_EQ(ld<u32>(ring), d3d.vertex_buffer);
  EXPECT_EQ(ld<u32>(ring + 4), 10000u);
  EXPECT_EQ(ld<u8>(ring + 13), 1u);
  EXPECT_EQ(ld<u32>(ring + 16), 100u);
  EXPECT_EQ(ld<u32>(ring + 20), 6u);
  EXPECT_EQ(d3d.calls(kCreateVertexBuffer2).at(0).arg(0), 240000u);
  // The renderer's shader, the neighbours, the frame step and gamma ramp of a 60 Hz standard.
  EXPECT_EQ(d3d.calls(kAssembleShader).at(0).arg(2), 2900u);
  EXPECT_EQ(d3d.calls(kCreateVertexShader).at(0).args, (std::vector<u32>{0x2FA6B4, 0x00AC0000, view + kVertexShader, 0}));
  EXPECT_EQ(ld<u32>(view + kVertexShader), d3d.shader_handle);
  EXPECT_EQ(d3d.count(kBufferRelease), 1u);
  EXPECT_EQ(neighbour[0x4F530]->calls.at(0).args, (std::vector<u32>{0xA0B0, 0xC0D0, 0, 3, 0}));
  EXPECT_EQ(neighbour[0x4F530]->calls[0].ecx, view + kScreenCopy);
  EXPECT_EQ(neighbour[0x49590]->calls.at(0).ecx, 0x313A80u);
  EXPECT_EQ(neighbour[0x26920]->count(), 1u);
  EXPECT_EQ(ld<u8>(view + kSixtyHz), 1u);
  EXPECT_EQ(ld<u32>(0x38BA6C + 24), 33u) << "the game clock's frame step";
  EXPECT_EQ(d3d.calls(kSetGammaRamp).at(0).args, (std::vector<u32>{0, 0x2CB728}));
  // Base defaults: alpha testing off with reference 0x60 and GREATER, the combiner choice.
  EXPECT_EQ(rs0(61), 0x60u);
  EXPECT_EQ(rs0(58), 0x204u);
  EXPECT_EQ(rs0(65), 1u);
  EXPECT_EQ(rs0(142), 1u);
  EXPECT_EQ(rs0(147), 0u);
  EXPECT_EQ(rs0(126), 2u);
  EXPECT_EQ(rs0(154), 0u);
  EXPECT_EQ(tss0(0, 12), 5u) << "the texture defaults' choice, not the 4 of the base defaults";
  EXPECT_EQ(tss0(0, 16), 5u);
  EXPECT_EQ(tss0(1, 16), 3u);
  for (u32 i = 0; i < 3; i++) EXPECT_EQ(ld<u8>(view + vLightOn(i)), 1u);
  // The viewport, and the screen selected and cleared last.
  EXPECT_EQ(ld<u32>(view + vViewport + 8), 640u);
  EXPECT_EQ(ld<u32>(view + vViewport + 12), 480u);
  auto names = d3d.names();
  ASSERT_GE(names.size(), 2u);
  EXPECT_EQ(names[names.size() - 2], "SetRenderTarget");
  EXPECT_EQ(d3d.log.back().name, "Clear");
  EXPECT_EQ(d3d.log.back().args, (std::vector<u32>{0, 0, 0xF1, 0xFF000000, fbits(1.0f), 0}));
  EXPECT_EQ(names.front(), "Direct3DCreate8");
}

TEST_F(DisplayTest, StencilRequestAndItsFallback) {
  struct Case {
    u32 format_result, match_result;
    u32 depth_format, stencil_bits, clear_flags;
  } cases[] = {{0, 0, 0x2A, 8, 0xF3}, {0x80004005, 0, 0x2C, 0, 0xF1}, {0, 0x80004005, 0x2C, 0, 0xF1}};
  for (const Case& c : cases) {
    st<u32>(view + kD3D, 0);
    st<u32>(view + kDevice, 0);
    d3d.clear();
    d3d.check_format_result = c.format_result;
    d3d.check_match_result = c.match_result;
    va out = alloc(4);
    EXPECT_EQ(call_this(sub_00034750_gen, view, request(800, 600, 8), out) & 0xFF, 1u);
    va S = ld<u32>(out);
    EXPECT_EQ(ld<u32>(S + sStencil), c.stencil_bits);
    EXPECT_EQ(ld<u32>(S + 48), 8u);
    EXPECT_EQ(d3d.calls(kCreateDevice).at(0).data[9], c.depth_format);
    EXPECT_EQ(d3d.calls(kCheckDeviceFormat).at(0).args, (std::vector<u32>{0, 1, 6, 2, 1, 0x2A}));
    EXPECT_EQ(d3d.count(kCheckDepthStencilMatch), c.format_result ? 0u : 1u);
    EXPECT_EQ(d3d.log.back().arg(2), c.clear_flags);
  }
}

TEST_F(DisplayTest, SecondSetUpBuildsARecordWithoutSurfaces) {
  va out1 = alloc(4), out2 = alloc(4);
  call_this(sub_00034750_gen, view, request(640, 480), out1);
  va S1 = ld<u32>(out1);
  d3d.clear();
  EXPECT_EQ(call_this(sub_00034750_gen, view, request(320, 0), out2) & 0xFF, 1u);
  va S2 = ld<u32>(out2);
  ASSERT_NE(S2, 0u);
  EXPECT_NE(S2, S1);
  EXPECT_EQ(ld<u32>(S2 + sColour), 0u);
  EXPECT_EQ(ld<u32>(S2 + sDepth), 0u);
  EXPECT_EQ(ld<u32>(S2 + 32), 640u);
  EXPECT_EQ(ld<u32>(S2 + 36), 480u);
  EXPECT_EQ(ld<u32>(S2 + 40), 0x11111111u);
  EXPECT_EQ(ld<u32>(view + kScreen), S1);
  EXPECT_EQ(ld<u32>(view + kScreenCount), 2u);
  EXPECT_EQ(d3d.count(kCreateDevice), 0u);
  EXPECT_EQ(d3d.count(kSetRenderTarget), 0u);
  EXPECT_EQ(d3d.count(kClear), 0u);
  EXPECT_EQ(d3d.count(kDirect3DCreate8), 0u);
  EXPECT_EQ(neighbour[0x4F530]->count(), 1u) << "created once";
}

TEST_F(DisplayTest, FailuresReportAndFreeTheRecord) {
  // No Direct3D object: AL = 0, the out pointer untouched.
  d3d.d3d_object = 0;
  va out = words({0xCCCCCCCC});
  EXPECT_EQ(call_this(sub_00034750_gen, view, request(640, 480), out) & 0xFF, 0u);
  EXPECT_EQ(ld<u32>(out), 0xCCCCCCCCu);
  EXPECT_EQ(d3d.count(kCreateDevice), 0u);
  // Device creation failing: the record freed, out = 0, nothing else touched.
  d3d.d3d_object = 0x00D3D000;
  d3d.create_device_result = 0x8876086C;
  u32 in_use = ld<u32>(kMainArena + 28);
  EXPECT_EQ(call_this(sub_00034750_gen, view, request(640, 480), out) & 0xFF, 0u);
  EXPECT_EQ(ld<u32>(out), 0u);
  EXPECT_EQ(ld<u32>(kMainArena + 28), in_use) << "the record went back to the heap";
  EXPECT_EQ(ld<u32>(view + kDevice), 0u);
  EXPECT_EQ(ld<u32>(view + kScreenCount), 0u);
  EXPECT_EQ(d3d.count(kErrorString), 1u);
  EXPECT_EQ(d3d.count(kSetRenderTarget), 0u);
}

TEST_F(DisplayTest, LetterboxSwitchAndVideoStandard) {
  switch_on("letterbox");
  st<u8>(kShotSwitch, 1);
  d3d.video_standard = 3;
  va out = alloc(4);
  call_this(sub_00034750_gen, view, request(640, 480), out);
  EXPECT_EQ(d3d.calls(kCreateDevice).at(0).data[10], 0x101u);
  EXPECT_EQ(ld<u8>(kLetterbox), 1u);
  EXPECT_EQ(ld<u8>(view + kSixtyHz), 0u);
  EXPECT_EQ(ld<u32>(0x38BA6C + 24), 40u);
  EXPECT_EQ(d3d.calls(kSetGammaRamp).at(0).arg(1), 0x2CB428u);
}

TEST_F(DisplayTest, MultisampleTypeChoosesStatesHundredTwentySixAndHundredFiftyFour) {
  struct Case {
    u32 ms, s126, s154;
  } cases[] = {{0x0011, 2, 0}, {0x1021, 2, 1}, {0x1022, 2, 2}, {0x1121, 4, 1}, {0x1222, 5, 2},
               {0x1233, 5, 2}, {0x2222, 5, 0}, {0x2233, 5, 0}, {0x2012, 2, 0}, {0xFFFF1121, 4, 1}};
  for (const Case& c : cases) {
    st<u32>(view + 0x2DE0, c.ms);
    st<u32>(view + 0x2E00, 0x80000002);
    call_this(sub_00031690, view);
    EXPECT_EQ(rs0(126), c.s126) << std::hex << c.ms;
    EXPECT_EQ(rs0(154), c.s154) << std::hex << c.ms;
    EXPECT_EQ(rs0(127), 0x80000002u);
  }
  EXPECT_EQ(rs0(123), fbits(64.0f));
  EXPECT_EQ(tss0(2, 6), 0xBF400000u);
  EXPECT_EQ(tss0(3, 28), 3u);
  EXPECT_EQ(tss0(0, 12), 4u);
  EXPECT_EQ(tss0(1, 16), 1u);
}

namespace {
class PresentFrameTest : public DisplayTest {
 protected:
  void SetUp() override {
    DisplayTest::SetUp();
    S = screen(640, 480);
    // The back buffer's five header words.
    place_u32s(d3d.back_buffer, {0x00030001, 0x01000000, 0, 0x12345678, 0x9ABCDEF0});
    stf(view + kQuadZ, 0.0f);
    st<u32>(view + kOverlayColour, 0x80102030);
  }
  va S = 0;
};
}  // namespace

TEST_F(PresentFrameTest, FrameBeginTakesTheBackBufferAndResendsRecordZero) {
  st<u32>(0x30F94C, 7);
  call_this(sub_00031530, view);
  EXPECT_EQ(ld<u32>(0x30F94C), 0u);
  EXPECT_EQ(neighbour[0x26A00]->calls.at(0).ecx, view);
  EXPECT_EQ(ld<u8>(view + kInFrame), 1u);
  EXPECT_EQ(ld<u32>(S + sColour), d3d.back_buffer);
  EXPECT_EQ(ld<u32>(S + 12), 0x00040001u);
  EXPECT_EQ(ld<u32>(S + 16), 0x01000000u);
  EXPECT_EQ(ld<u32>(S + 28), 0x9ABCDEF0u);
  ASSERT_EQ(d3d.log.size(), 222u);
  EXPECT_EQ(d3d.log[0].name, "GetBackBuffer2");
  EXPECT_EQ(d3d.log[1].name, "SetRenderState");
}

TEST_F(PresentFrameTest, FrameEndUnbindsTexturesAndRunsTheDarkeningOnlyInModeTwo) {
  st<u32>(view + vTex(1), 0x00A00000);
  st<u32>(view + vTex(3), 0x00A30000);
  st<u32>(view + kShadowMode, 1);
  st<u8>(view + kInFrame, 1);
  call_this(sub_000315A0, view, 0x101u, 0u);
  EXPECT_EQ(d3d.names(), (std::vector<std::string>{"SetTexture", "SetTexture"}));
  EXPECT_EQ(d3d.log[0].args, (std::vector<u32>{1, 0}));
  EXPECT_EQ(d3d.log[1].args, (std::vector<u32>{3, 0}));
  EXPECT_EQ(neighbour[0x26A50]->calls.at(0).args, (std::vector<u32>{0x101, 1}));
  EXPECT_EQ(neighbour[0x27330]->count(), 0u);
  EXPECT_EQ(ld<u8>(view + kInFrame), 0u);

  // Mode 2 with the shadows flag: the darkening quad, its states restored after.
  st<u32>(view + kShadowMode, 2);
  st<u32>(view + kShadowQuad, 0x00EC0000);
  st<u32>(view + vRs(143), 1);
  st<u32>(view + vRs(92), 1);
  st<u32>(view + vRs(59), 0);
  st<u32>(view + vRs(147), 0x901);
  d3d.clear();
  call_this(sub_000315A0, view, 1u, 1u);
  EXPECT_EQ(d3d.calls(kSetStreamSource).at(0).args, (std::vector<u32>{0, 0x00EC0000, 20}));
  EXPECT_EQ(d3d.calls(kDrawVertices).at(0).args, (std::vector<u32>{6, 0, 4}));
  EXPECT_EQ(d3d.calls(kSetVertexShader).at(0).arg(0), 0x44u);
  EXPECT_EQ(ld<u32>(view + kShadowSaved), 1u);
  EXPECT_EQ(ld<u32>(view + kShadowSaved + 12), 0x901u);
  EXPECT_EQ(rs0(143), 1u);
  EXPECT_EQ(rs0(92), 1u);
  EXPECT_EQ(rs0(59), 0u);
  EXPECT_EQ(rs0(147), 0x901u);
  EXPECT_EQ(rs0(144), 0u);
  EXPECT_EQ(rs0(66), 0x1D01u);
  EXPECT_EQ(rs0(62), 0x302u) << "the blend factors are left";
  EXPECT_EQ(tss0(0, 12), 4u);
  EXPECT_EQ(neighbour[0x27330]->count(), 1u);
  // Without the shadows flag, no quad.
  d3d.clear();
  call_this(sub_000315A0, view, 0u, 0u);
  EXPECT_EQ(d3d.count(kDrawVertices), 0u);
}

TEST_F(PresentFrameTest, FrameEndDebugCopyNeedsTextureAndBothBytes) {
  st<u32>(view + kDebugTexture, 0x00DB0000);
  st<u8>(0x30F954, 1);
  call_this(sub_000315A0, view, 0u, 0u);
  EXPECT_EQ(d3d.count(kCopyRects), 0u);
  st<u8>(0x30F955, 1);
  call_this(sub_000315A0, view, 0u, 0u);
  ASSERT_EQ(d3d.count(kCopyRects), 1u);
  Call c = d3d.calls(kCopyRects)[0];
  EXPECT_EQ(c.arg(0), d3d.level_surface);
  EXPECT_EQ(c.arg(2), 1u);
  EXPECT_EQ(c.arg(3), d3d.back_buffer);
  Call rect = d3d.calls(kSetRect).at(0);
  EXPECT_EQ(rect.arg(0), c.arg(1));
  EXPECT_EQ((std::vector<u32>(rect.args.begin() + 1, rect.args.end())), (std::vector<u32>{0, 0, 256, 256}));
  EXPECT_EQ(d3d.calls(kGetSurfaceLevel2).at(0).args, (std::vector<u32>{0x00DB0000, 0}));
  EXPECT_EQ(d3d.calls(kRelease).at(0).arg(0), d3d.level_surface);
}

TEST_F(PresentFrameTest, PresentSwapsAroundTheOverlayAndFencesOneFrame) {
  st<u32>(0x30F94C, 5);
  st<u32>(0x30F950, 3);
  call_this(sub_000345B0, view, 0u);
  EXPECT_EQ(ld<u32>(0x30F950), 5u);
  auto names = d3d.names();
  ASSERT_FALSE(names.empty());
  EXPECT_EQ(names.front(), "Swap") << "the first present does not wait";
  std::vector<std::string> order;
  for (const Call& c : d3d.log)
    if (c.name == "Swap" || c.name == "DrawVerticesUP" || c.name == "InsertFence" || c.name == "Release" ||
        c.name == "BlockOnFence")
      order.push_back(c.name);
  EXPECT_EQ(order, (std::vector<std::string>{"Swap", "DrawVerticesUP", "Swap", "InsertFence", "Release"}));
  EXPECT_EQ(d3d.calls(kSwap)[0].arg(0), 2u);
  EXPECT_EQ(d3d.calls(kSwap)[1].arg(0), 4u);
  EXPECT_EQ(d3d.calls(kRelease)[0].arg(0), d3d.back_buffer);
  EXPECT_EQ(ld<u32>(kFence), 1u);
  st<u32>(0x30F94C, 1);
  d3d.clear();
  call_this(sub_000345B0, view, 0u);
  EXPECT_EQ(d3d.log.front().name, "BlockOnFence");
  EXPECT_EQ(d3d.log.front().arg(0), 1u);
  EXPECT_EQ(ld<u32>(kFence), 2u);
  EXPECT_EQ(ld<u32>(0x30F950), 5u) << "the largest count survives";
}

TEST_F(PresentFrameTest, OverlayCoversTheScreenAndLeavesTheStateAsBefore) {
  for (u32 o = 0; o < kRecSize; o += 4) st<u32>(view + kRec0 + o, 0x20000000u + o);
  st<u16>(view + vLightSet + lFlags, 1);
  st<u32>(view + vRs(102), 0);
  place_u32s(view + vViewport, {0, 0, 640, 480, fbits(0.0f), fbits(1.0f)});
  st<u8>(view + kWireframe, 1);
  std::vector<u8> before(hp(view + kRec0), hp(view + kRec0) + kRecSize);
  call_this(sub_00034110, view);
  EXPECT_EQ(ld<i32>(view + kDepth), 0);
  EXPECT_EQ(std::vector<u8>(hp(view + kRec0), hp(view + kRec0) + kRecSize), before);
  EXPECT_EQ(ld<u8>(view + kWireframe), 0u) << "the overlay leaves wireframe mode cleared";
  auto draws = d3d.calls(kDrawVerticesUP);
  ASSERT_EQ(draws.size(), 1u);
  const std::vector<u32>& v = draws[0].data;
  ASSERT_EQ(v.size(), 28u);
  // left -0.5, right 640 x 640 / 640 - 0.5, top -0.5, bottom 480 x 480 / 480 - 0.5
  EXPECT_FLOAT_EQ(bitsf(v[0]), -0.5f);
  EXPECT_FLOAT_EQ(bitsf(v[1]), -0.5f);
  EXPECT_FLOAT_EQ(bitsf(v[7]), 639.5f);
  EXPECT_FLOAT_EQ(bitsf(v[14 + 1]), 479.5f);
  EXPECT_EQ(v[4], 0x80102030u);
  EXPECT_EQ(v[7 + 5], fbits(640.0f));
  EXPECT_EQ(v[21 + 6], fbits(480.0f));
  std::map<u32, u32> first;  // the first value each method word received (the pop sends the old ones)
  for (const Call& c : d3d.calls(kSetRenderStateSimple)) first.insert({c.ecx, c.edx});
  EXPECT_EQ(first[0x40344], 0x302u);
  EXPECT_EQ(first[0x40348], 0x303u);
  EXPECT_EQ(first[0x40304], 1u);
  // Letterbox: the quad shrinks and two black bars follow.
  st<u8>(kLetterbox, 1);
  d3d.clear();
  call_this(sub_00034110, view);
  draws = d3d.calls(kDrawVerticesUP);
  ASSERT_EQ(draws.size(), 3u);
  // A = 480, Q = A - 0.25 A = 360, P = 0.5 Q = 180, E = (A - Q) + P = 300
  EXPECT_FLOAT_EQ(bitsf(draws[0].data[1]), 179.5f);
  EXPECT_FLOAT_EQ(bitsf(draws[0].data[15]), 299.5f);
  EXPECT_FLOAT_EQ(bitsf(draws[1].data[1]), 299.5f);
  EXPECT_FLOAT_EQ(bitsf(draws[1].data[15]), 479.5f);
  EXPECT_FLOAT_EQ(bitsf(draws[2].data[1]), -0.5f);
  EXPECT_FLOAT_EQ(bitsf(draws[2].data[15]), 179.5f);
  for (int b = 1; b <= 2; b++) {
    EXPECT_EQ(draws[b].data[4], 0u);
    EXPECT_EQ(draws[b].data[7 + 5], 0u);
  }
  EXPECT_EQ(std::vector<u8>(hp(view + kRec0), hp(view + kRec0) + kRecSize), before);
}

namespace {
class ScreenshotTest : public PresentFrameTest {
 protected:
  void SetUp() override {
    PresentFrameTest::SetUp();
    use_temp_roots();
    place_str(0x2CBA48, "T:\\shot%d.tga");
    place_str(0x2CBA5C, "T:\\%s.tga");
    place_str(0x2CA8A4, "wb");
    st<u8>(kShotSwitch, 1);
  }
  // Requests a screenshot and presents.
  void shoot(va name = 0) {
    st<u8>(view + kShotRequest, 1);
    st<u32>(view + kShotName, name);
    call_this(sub_000345B0, view, 0u);
    EXPECT_EQ(ld<u8>(view + kShotRequest), 0u);
  }
  // The TGA file a w x h picture of bottom-up 32-bit pixels makes.
  static std::string tga(u32 w, u32 h, const std::vector<u32>& bottom_up) {
    std::string s(18, '\0');
    s[2] = 2;
    s[12] = static_cast<char>(w & 0xFF);
    s[13] = static_cast<char>(w >> 8);
    s[14] = static_cast<char>(h & 0xFF);
    s[15] = static_cast<char>(h >> 8);
    s[16] = 32;
    for (u32 p : bottom_up)
      for (int k = 0; k < 4; k++) s.push_back(static_cast<char>((p >> (8 * k)) & 0xFF));
    return s;
  }
};
}  // namespace

TEST_F(ScreenshotTest, ThirtyTwoBitSurfaceIsWrittenBottomRowFirst) {
  // 3 x 2 pixels, rows 16 bytes apart.
  va bits = alloc(32);
  place_u32s(bits, {0x11223344, 0x55667788, 0x99AABBCC, 0xDEAD, 0x01020304, 0x05060708, 0x090A0B0C});
  d3d.surfaces[d3d.back_buffer] = {6, 3, 2, 16, bits};
  d3d.raster_misses = 2;
  st<u32>(kShotCounter, 4);
  shoot();
  EXPECT_EQ(ld<u32>(kShotCounter), 5u);
  EXPECT_EQ(d3d.count(kGetRasterStatus), 3u) << "waits for the vertical blank";
  EXPECT_EQ(d3d.calls(kLockRect).at(0).arg(3), 0x80u);
  EXPECT_EQ(title_file("shot4.tga"),
            tga(3, 2, {0x01020304, 0x05060708, 0x090A0B0C, 0x11223344, 0x55667788, 0x99AABBCC}));
}

TEST_F(ScreenshotTest, SixteenBitSurfacesAreWidened) {
  struct Case {
    u32 format;
    std::vector<u16> top, bottom;
    std::vector<u32> bottom_up;
  } cases[] = {
      // 5-6-5: 0xFFFF gives the bytes F8 FC F8 00; red, green and blue alone.
      {5, {0xFFFF, 0xF800}, {0x07E0, 0x001F}, {0x0000FC00, 0x000000F8, 0x00F8FCF8, 0x00F80000}},
      // 1-5-5-5: the top bit is dropped.
      {2, {0xFFFF, 0x7C00}, {0x03E0, 0x801F}, {0x0000F800, 0x000000F8, 0x00F8F8F8, 0x00F80000}},
  };
  int n = 0;
  for (const Case& c : cases) {
    va bits = alloc(8);
    for (u32 i = 0; i < 2; i++) {
      st<u16>(bits + 2 * i, c.top[i]);
      st<u16>(bits + 4 + 2 * i, c.bottom[i]);
    }
    d3d.surfaces[d3d.back_buffer] = {c.format, 2, 2, 4, bits};
    st<u32>(kShotCounter, static_cast<u32>(n));
    shoot();
    EXPECT_EQ(title_file("shot" + std::to_string(n) + ".tga"), tga(2, 2, c.bottom_up)) << c.format;
    n++;
  }
}

TEST_F(ScreenshotTest, NamedShotAndTheSwitchOff) {
  va bits = alloc(4);
  st<u32>(bits, 0xFF00FF00);
  d3d.surfaces[d3d.back_buffer] = {7, 1, 1, 4, bits};
  shoot(str("castle"));
  EXPECT_EQ(title_file("castle.tga"), tga(1, 1, {0xFF00FF00}));
  EXPECT_EQ(ld<u32>(kShotCounter), 0u) << "a named shot leaves the counter";
  // Switched off: no file and no device calls for it, but the counter still advances.
  st<u8>(kShotSwitch, 0);
  d3d.clear();
  shoot();
  EXPECT_EQ(ld<u32>(kShotCounter), 1u);
  EXPECT_FALSE(title_file_exists("shot0.tga"));
  EXPECT_EQ(d3d.count(kGetRasterStatus), 0u);
  EXPECT_EQ(d3d.count(kLockRect), 0u);
}

TEST_F(ScreenshotTest, FailedAllocationAndOverlongNameWriteNoFile) {
  // A surface too large for the heap: nothing is converted or written.
  d3d.surfaces[d3d.back_buffer] = {6, 30000, 30000, 120000, 0x02000000};
  shoot();
  EXPECT_FALSE(title_file_exists("shot0.tga"));
  EXPECT_EQ(ld<u32>(kShotCounter), 1u);
  // A name that does not fit the 128 bytes is refused.
  va bits = alloc(4);
  d3d.surfaces[d3d.back_buffer] = {6, 1, 1, 4, bits};
  std::string longname(130, 'n');
  d3d.clear();
  shoot(str(longname));
  EXPECT_EQ(d3d.count(kGetRasterStatus), 0u);
  EXPECT_EQ(d3d.count(kLockRect), 0u);
  std::string fits(120, 'm');
  shoot(str(fits));
  EXPECT_TRUE(title_file_exists(fits + ".tga"));
}

TEST_F(ScreenshotTest, WriterOpenFailureAndItsSecondEntry) {
  va desc = alloc(28);
  st<u32>(desc + 20, 2);
  st<u32>(desc + 24, 1);
  va pixels = words({0x0A0B0C0D, 0x01020304});
  EXPECT_EQ(call_this(sub_00030090, view, str("T:\\no\\such\\folder\\x.tga"), desc, pixels), 0u);
  // The second entry: a frame holding the open file and the header fields, resumed at the height.
  va file = call_cdecl(sub_0013F680, str("T:\\tail.tga"), 0x2CA8A4u);
  ASSERT_NE(file, 0u);
  va ebp = 0x00F00000;
  st<u32>(ebp, 0xEB0000EB);
  st<u32>(ebp + 4, 0x00012345);
  place_u32s(ebp + 8, {0, desc, pixels});
  st<u32>(ebp - 4, 0x5151AAAA);
  st<u32>(ebp - 8, 0xD1D1AAAA);
  st<u32>(ebp - 12, file);
  fill(ebp - 48, 0, 20);
  st<u16>(ebp - 48 + 16, 1);
  st<u8>(ebp - 48 + 18, 32);
  r().esp = ebp - 60;
  r().ebp = ebp;
  sub_00030172();
  EXPECT_EQ(r().eax & 0xFF, 1u);
  EXPECT_EQ(r().esp, ebp + 20);
  EXPECT_EQ(r().ebp, 0xEB0000EBu);
  EXPECT_EQ(r().esi, 0x5151AAAAu);
  EXPECT_EQ(r().edi, 0xD1D1AAAAu);
  std::string expect = {1, 0, 32, 0, 0x0D, 0x0C, 0x0B, 0x0A, 4, 3, 2, 1};
  EXPECT_EQ(title_file("tail.tga"), expect);
}

namespace {
class ViewObjectTest : public DisplayTest {
 protected:
  void SetUp() override {
    DisplayTest::SetUp();
    st<u32>(kViewPtr, 0);
    fake(0x26770, 0).body = [](Fake&, FakeCall& c) {
      st<u8>(c.ecx + 88, 0);
      st<u32>(c.ecx + 148, 0);
    };
    fake(0x4F0E0, 0).body = [](Fake&, FakeCall& c) {
      st<u32>(c.ecx, 0x2CD1D0);
      regs().eax = c.ecx;
    };
  }
};
}  // namespace

TEST_F(ViewObjectTest, CreationOnFirstRequestWithItsInitialFields) {
  va v = call_cdecl(sub_00034090);
  ASSERT_NE(v, 0u);
  EXPECT_EQ(ld<u32>(kViewPtr), v);
  EXPECT_EQ(call_cdecl(sub_00034090), v) << "a second request allocates nothing";
  EXPECT_EQ(ld<i32>(v + kDepth), 0);
  for (u32 t = 0; t < 10; t++)
    for (u32 i = 0; i < 16; i++) EXPECT_EQ(ldf(v + vTransform(t) + 4 * i), i % 5 == 0 ? 1.0f : 0.0f);
  EXPECT_EQ(ld<u32>(v + vVS), 0u);
  for (u32 s = 0; s < 4; s++) EXPECT_EQ(ld<u32>(v + vTex(s)), 0u);
  EXPECT_EQ(ld<u32>(v + vLightSet), kLightSetVtable);
  EXPECT_EQ(ld<u8>(v + 2466) & 1, 1u);
  for (u32 d = 1; d <= 4; d++) EXPECT_EQ(ld<u32>(v + kRec0 + kRecSize * d + rLightSet), kLightSetVtable) << d;
  EXPECT_EQ(ld<u32>(v + kOverlayColour), 0xFF7F7F7Fu);
  for (u32 i = 0; i < 3; i++) EXPECT_EQ(ldf(v + 0x306C + 4 * i), 1.0f);
  EXPECT_EQ(ldf(v + 528 + 12), 1.0f);
  EXPECT_EQ(ldf(v + 0x2E40 + 16 * 19 + 12), 1.0f);
  EXPECT_EQ(ldf(v + 0x2F98 + 16 * 3 + 12), 1.0f);
  EXPECT_EQ(ld<u32>(v + kScreenCopy), 0x2CD1D0u);
  EXPECT_EQ(ld<u32>(v + kDevice), 0u);
  // The LightSet factory.
  va ls = call_cdecl(sub_00032C60);
  ASSERT_NE(ls, 0u);
  EXPECT_EQ(ld<u32>(ls), kLightSetVtable);
}

TEST_F(ViewObjectTest, ReleasingTheLastScreenRecordTearsTheDeviceDown) {
  va v = call_cdecl(sub_00034090);
  va o1 = alloc(4), o2 = alloc(4);
  call_this(sub_00034750_gen, v, request(640, 480), o1);
  call_this(sub_00034750_gen, v, request(640, 480), o2);
  va S1 = ld<u32>(o1), S2 = ld<u32>(o2);
  st<u32>(S2 + sColour, 0x00C20000);
  Fake& reset = fake(0x00600000, 0);
  st<u32>(v + kScreenCopy, words({0x00600000}));
  Fake& cb = fake(0x00600100, 0);
  st<u32>(v + kTeardownCallback, 0x00600100);
  Fake& effects = fake(0x495F0, 0);
  Fake& world = fake(0x260C0, 0);
  Fake& cams = fake(0x26D60, 0);
  // One of two: its surfaces released and the record freed, no device teardown.
  d3d.clear();
  call_this(sub_00033D90, v, S2);
  EXPECT_EQ(d3d.names(), std::vector<std::string>{"Release"});
  EXPECT_EQ(d3d.log[0].arg(0), 0x00C20000u);
  EXPECT_EQ(ld<u32>(v + kScreen), S1) << "another record's release leaves the current one";
  EXPECT_EQ(ld<u32>(v + kScreenCount), 1u);
  // The last one: textures of bound stages only, reset, indices and stream, the callback, the
  // ring and the device; the Direct3D object word is still set: reported, no wait.
  st<u32>(v + vTex(2), 0x00A20000);
  d3d.clear();
  call_this(sub_00033D90, v, S1);
  EXPECT_EQ(d3d.names(), (std::vector<std::string>{"SetTexture", "SetIndices", "SetStreamSource", "Release",
                                                   "Release", "Release", "Device_Release"}));
  EXPECT_EQ(d3d.log[0].args, (std::vector<u32>{2, 0}));
  EXPECT_EQ(d3d.log[3].arg(0), d3d.depth_surface);
  EXPECT_EQ(d3d.log[4].arg(0), d3d.back_buffer);
  EXPECT_EQ(d3d.log[5].arg(0), d3d.vertex_buffer);
  EXPECT_EQ(reset.count(), 1u);
  EXPECT_EQ(reset.calls[0].ecx, v + kScreenCopy);
  EXPECT_EQ(effects.calls.at(0).ecx, 0x313A80u);
  EXPECT_EQ(world.count(), 1u);
  EXPECT_EQ(cb.count(), 1u);
  EXPECT_EQ(cams.count(), 1u);
  EXPECT_EQ(ld<u32>(v + kDevice), 0u);
  EXPECT_EQ(ld<u32>(v + kRing), 0u);
  EXPECT_EQ(ld<u32>(v + kScreen), 0u);
  EXPECT_EQ(ld<u32>(v + kD3D), d3d.d3d_object);
  // Nothing for a null record.
  d3d.clear();
  call_this(sub_00033D90, v, 0u);
  EXPECT_TRUE(d3d.log.empty());
}
