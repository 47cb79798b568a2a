// Screen-layout fix-ups: squeezes of 2D elements at 16:9, dialog panels, letterbox bars, zoomed
// menu copies, the HUD view and the copied registers of quad programs.
#include <cmath>
#include <cstring>

#include "gpu/screen_layout.h"
#include "tests/gpu/draw_path_fixture.h"

using namespace gpu;
using namespace gpu::draw_testing;

namespace {

// A pre-transformed draw of four vertices: position (four floats), diffuse colour and one
// texture-coordinate pair, as assembly leaves them.
struct Quad {
  struct V {
    float pos[4];
    u32 diffuse;
    float uv[2];
  };
  std::vector<V> v;
  Assembled as;
  Quad(float x0, float y0, float x1, float y1, u32 alpha = 255, float u0 = 0, float v0 = 0, float u1 = 1, float v1 = 1) {
    float c[4][4] = {{x0, y0, u0, v0}, {x1, y0, u1, v0}, {x0, y1, u0, v1}, {x1, y1, u1, v1}};
    for (auto& p : c) v.push_back(V{{p[0], p[1], 0.5f, 1.0f}, alpha << 24 | 0x102030, {p[2], p[3]}});
    as.used = 1 | 8 | (1 << 9);
    as.pretransformed = 1;
    as.vertex_count = 4;
    as.attributes[0] = {dxgi::kR32G32B32A32Float, 0, 0};
    as.attributes[3] = {dxgi::kB8G8R8A8Unorm, 0, 16};
    as.attributes[9] = {16, 0, 20};
    as.buffers[0] = {reinterpret_cast<const u8*>(v.data()), u32(v.size() * sizeof(V)), u32(sizeof(V))};
    as.buffer_count = 1;
  }
};
static_assert(sizeof(Quad::V) == 28);

class ScreenLayout : public DrawPathTest {
 protected:
  void SetUp() override {
    DrawPathTest::SetUp();
    ResetScreenLayout();
    s_ = std::make_unique<State>();
    std::memset(&dc_, 0, sizeof dc_);
    ::testing::internal::CaptureStderr();
  }
  void TearDown() override {
    ::testing::internal::GetCapturedStderr();
    DrawPathTest::TearDown();
  }
  std::string Log() {
    std::string s = ::testing::internal::GetCapturedStderr();
    ::testing::internal::CaptureStderr();
    return s;
  }
  DrawConstants& Squeeze(const Quad& q, u64 frame = 1, bool scene = false, bool tex0_target = false) {
    std::memset(&dc_, 0, sizeof dc_);
    SqueezeCos(*s_, q.as, DrawShaders{}, 640, tex0_target, frame, scene, dc_);
    return dc_;
  }
  std::unique_ptr<State> s_;
  DrawConstants dc_;
};

TEST_F(ScreenLayout, AtFourByThreeNothingIsSqueezedButBarsAreStamped) {
  g_answers.aspect = 0;
  g_answers.now = 10000;
  EXPECT_EQ(Squeeze(Quad(100, 100, 200, 200)).squeeze[0], 0.0f);
  EXPECT_EQ(kestr_Letterbox(), 0);
  Squeeze(Quad(0, 0, 640, 60));
  Squeeze(Quad(0, 420, 640, 480));
  EXPECT_EQ(dc_.squeeze[0], 0.0f);
  EXPECT_EQ(kestr_Letterbox(), 1);
  g_answers.now = 10999;
  EXPECT_EQ(kestr_Letterbox(), 1) << "stays on while the stamps are under 1 s old";
  g_answers.now = 11000;
  EXPECT_EQ(kestr_Letterbox(), 0) << "off 1 s after the last stamp";
  g_answers.now = 11050;
  EXPECT_EQ(kestr_Letterbox(), 0) << "once off, only stamps under 100 ms turn it on";
}

TEST_F(ScreenLayout, ABarOfAlphaTenIsNotShownAndStampsNothing) {
  g_answers.now = 20000;
  Squeeze(Quad(0, 0, 640, 60, 10));
  Squeeze(Quad(0, 420, 640, 480, 10));
  std::string log = Log();
  EXPECT_NE(log.find("[BARS] letterbox alpha 10 (not shown)\n"), std::string::npos);
  EXPECT_EQ(kestr_Letterbox(), 0);
  Squeeze(Quad(0, 0, 640, 60, 200));
  EXPECT_NE(Log().find("[BARS] letterbox alpha 200\n"), std::string::npos);
}

TEST_F(ScreenLayout, FullWidthIsNeverSqueezedAndADialogPanelIsStretchedToTheTop) {
  EXPECT_EQ(Squeeze(Quad(0, 100, 640, 200)).squeeze[0], 0.0f);
  EXPECT_EQ(Squeeze(Quad(0.5f, 100, 639.5f, 200)).squeeze[0], 0.0f);
  // From 0.2 W to 0.8 W, top to bottom of the 4:3 picture.
  DrawConstants& d = Squeeze(Quad(128, 4, 512, 476), 7);
  EXPECT_EQ(d.squeeze[0], 0.75f);
  EXPECT_EQ(d.squeeze[1], 320.0f);
  EXPECT_FLOAT_EQ(d.squeeze[2], 476.5f / 472.0f);
  EXPECT_EQ(d.squeeze[3], 476.0f);
  // A small element drawn after it in the same frame is squeezed about the middle.
  DrawConstants& e = Squeeze(Quad(10, 10, 60, 40), 7);
  EXPECT_EQ(e.squeeze[0], 0.75f);
  EXPECT_EQ(e.squeeze[1], 320.0f);
}

TEST_F(ScreenLayout, OutOfGameEdgeRectanglesAreSqueezedAboutTheirEdge) {
  EXPECT_EQ(Squeeze(Quad(-0.5f, 300, 200, 400)).squeeze[1], 0.0f);
  EXPECT_EQ(Squeeze(Quad(400, 300, 639.5f, 400)).squeeze[1], 640.0f);
  EXPECT_EQ(Squeeze(Quad(250, 300, 390, 400)).squeeze[1], 320.0f);
}

TEST_F(ScreenLayout, OnTheGameScreenSideElementsKeepTheirSide) {
  g_answers.in_game = g_answers.game_screen = true;
  EXPECT_EQ(Squeeze(Quad(500, 400, 600, 450), 3, true).squeeze[1], 640.0f);
  EXPECT_EQ(Squeeze(Quad(20, 400, 120, 450), 3, true).squeeze[1], 0.0f);
  // A wide middle element becomes the block; what lies inside it stays about the middle.
  EXPECT_EQ(Squeeze(Quad(150, 300, 500, 460), 3, true).squeeze[1], 320.0f);
  EXPECT_EQ(Squeeze(Quad(160, 310, 200, 350), 3, true).squeeze[1], 320.0f);
  EXPECT_EQ(Squeeze(Quad(160, 310, 200, 350), 4, true).squeeze[1], 0.0f) << "the block lapses a frame later";
}

TEST_F(ScreenLayout, TheHudViewIsTheGamesWidenedOrthographicView) {
  g_answers.in_game = true;
  State& s = *s_;
  s.viewport = {0, 0, 320, 240, 0, 1};
  float* p = s.transforms[3];
  p[0] = 0.5625f * 2;
  p[5] = 2;
  p[15] = 1;
  EXPECT_TRUE(HudView(s, 640));
  p[0] = 1.5f;  // 4:3 proportions
  EXPECT_FALSE(HudView(s, 640));
  p[0] = 0.5625f * 2;
  s.viewport.width = 400;
  EXPECT_FALSE(HudView(s, 640));
}

TEST_F(ScreenLayout, AZoomedCopyIsMovedToGrowAboutItsTextsMiddle) {
  // A linear A8R8G8B8 texture 16 x 4 whose visible pixels lie in columns 4 to 7.
  gx::va data = alloc(16 * 4 * 4, 128) + 0x80000000u;
  for (u32 y = 0; y < 4; y++)
    for (u32 x = 0; x < 16; x++) gx::hp(data)[(y * 16 + x) * 4 + 3] = x >= 4 && x <= 7 ? 255 : 0;
  u32 size = 15 | 3 << 12 | 0u << 24;  // 16 x 4, pitch 64
  s_->textures[0] = words({0x40000u, data, 0, FormatWord(0x12, 0, 0, 1), size});
  auto run = [&](const Quad& q, u64 frame) {
    dc_.squeeze[0] = 0.75f;
    dc_.squeeze[1] = 320.0f;
    CentreZoomCopy(*s_, q.as, DrawShaders{}, frame, dc_);
    return dc_.squeeze[1];
  };
  EXPECT_EQ(run(Quad(100, 100, 200, 140), 5), 320.0f);  // remembered
  EXPECT_EQ(run(Quad(99, 99.6f, 201, 140.4f), 5), 320.0f) << "1.02x is left alone";
  // t = (4 + 7 + 1) / 2 / 16 = 0.375; tx = 100 + 0.375 x 100 = 137.5;
  // L = (100 - 137.5) x 1.5 + 137.5 - 75 = 6.25; centre = 320 - 0.75 x 6.25 / 0.25 = 301.25.
  EXPECT_FLOAT_EQ(run(Quad(75, 90, 225, 150), 5), 301.25f);
  EXPECT_NE(Log().find("[ZOOM] a menu item's copy at 1.5x moved 6.2 to grow about its text's middle"), std::string::npos);
  EXPECT_EQ(run(Quad(75, 90, 225, 150), 6), 320.0f) << "a new frame remembers it anew";
}

TEST_F(ScreenLayout, CopiedRegistersAreReadFromPlainMoves) {
  std::string text =
      "    {\n"
      "        precise float4 mr = ((i.v9).xyzw);\n"
      "        oT0.xyzw = mr.xyzw;\n"
      "    }\n"
      "    {\n"
      "        precise float4 mr = ((i.v0).xyzw);\n"
      "        oPos.xyzw = mr.xyzw;\n"
      "    }\n"
      "    {\n"
      "        precise float4 mr = (xmul((i.v10).xyzw, (c[3]).xyzw));\n"
      "        oT1.xyzw = mr.xyzw;\n"
      "    }\n"
      "    {\n"
      "        precise float4 mr = ((i.v11).xyzw);\n"
      "        oT2.xy = mr.xy;\n"
      "    }\n";
  CopiedRegisters r = ParseCopiedRegisters(text);
  EXPECT_EQ(r[0], 9);
  EXPECT_EQ(r[1], -1) << "a product is not a copy";
  EXPECT_EQ(r[2], -1) << "a partial write is not a copy";
  EXPECT_EQ(r[3], -1);
  EXPECT_EQ(r[4], 0);
}

TEST_F(ScreenLayout, RegisterRectRefusesWhatItCannotRead) {
  Quad q(10, 20, 30, 40);
  float r[4];
  ASSERT_TRUE(RegisterRect(q.as, 0, r));
  EXPECT_EQ(r[0], 10.0f);
  EXPECT_EQ(r[3], 40.0f);
  EXPECT_TRUE(RegisterRect(q.as, 9, r));
  EXPECT_EQ(r[2], 1.0f);
  EXPECT_FALSE(RegisterRect(q.as, 3, r)) << "not a float format";
  EXPECT_FALSE(RegisterRect(q.as, 5, r)) << "not fed";
  q.v[1].pos[0] = NAN;
  EXPECT_FALSE(RegisterRect(q.as, 0, r));
  Quad flat(10, 20, 30, 20);
  EXPECT_FALSE(RegisterRect(flat.as, 0, r)) << "empty in y";
  q.as.buffers[0].size = 50;
  EXPECT_FALSE(RegisterRect(q.as, 9, r)) << "fewer bytes than the vertices";
}

}  // namespace
