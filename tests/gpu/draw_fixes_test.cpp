// This game's draw fixes: lever panels, the skin pass, the cutscene window light, the bloom
// composite and the hidden draws.
#include <cstring>

#include "gpu/draw_fixes.h"
#include "gpu/screen_layout.h"
#include "tests/gpu/draw_path_fixture.h"

using namespace gpu;
using namespace gpu::draw_testing;

namespace {

// Vertices of a pre-transformed rectangle as a draw assembled them: register 0 as four floats.
struct RectDraw {
  std::vector<float> v;
  Assembled as;
  RectDraw(float x0, float y0, float x1, float y1) {
    float c[4][2] = {{x0, y0}, {x1, y0}, {x0, y1}, {x1, y1}};
    for (auto& p : c) v.insert(v.end(), {p[0], p[1], 0.5f, 1.0f});
    as.used = 1;
    as.pretransformed = 1;
    as.vertex_count = 4;
    as.attributes[0] = {dxgi::kR32G32B32A32Float, 0, 0};
    as.buffers[0] = {reinterpret_cast<const u8*>(v.data()), u32(v.size() * 4), 16};
    as.buffer_count = 1;
  }
};

class DrawFixesTest : public DrawPathTest {
 protected:
  void SetUp() override {
    DrawPathTest::SetUp();
    ResetDrawFixMessages();
    ResetScreenLayout();
    s_ = std::make_unique<State>();
    ::testing::internal::CaptureStderr();
  }
  void TearDown() override {
    ::testing::internal::GetCapturedStderr();
    DrawPathTest::TearDown();
  }
  std::string Log() {
    log_ += ::testing::internal::GetCapturedStderr();
    ::testing::internal::CaptureStderr();
    return log_;
  }
  static size_t Lines(const std::string& log, const std::string& text) {
    size_t n = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) n++;
    return n;
  }
  DrawFixes& fixes() { return b_->fixes; }
  std::unique_ptr<State> s_;
  std::string log_;
};

TEST_F(DrawFixesTest, APanelLitBeforeItsFinishedLeverKeepsItsLitColour) {
  gx::va data = 0;
  gx::va panel = Texture(FormatWord(6, 4, 4, 1), 1024, &data);
  fixes().grey_pictures.insert(data);
  State& s = *s_;
  s.textures[0] = panel;
  s.render_states[rs::kLighting] = 1;
  s.stage_states[0][tss::kColorOp] = 4;
  s.stage_states[0][tss::kColorArg1] = 2;
  s.stage_states[0][tss::kColorArg2] = 3;
  s.stage_states[1][tss::kColorOp] = 1;
  const State& out = LeverPanelFade(fixes(), s, 4);
  ASSERT_EQ(&out, fixes().lever_state.get());
  EXPECT_EQ(out.stage_states[0][tss::kColorOp], 23u);
  EXPECT_EQ(out.stage_states[0][tss::kColorArg0], 0u);
  EXPECT_EQ(out.stage_states[0][tss::kColorArg1], 2u);
  EXPECT_EQ(out.stage_states[0][tss::kColorArg2], 3u);
  LeverPanelFade(fixes(), s, 4);
  EXPECT_EQ(Lines(Log(), "drawn over its lit colour (no finished lever seen yet), not black"), 1u);
  // Blending on: the fix does not apply.
  s.nv2a[Nv2aSlot(0x304)] = 1;
  EXPECT_EQ(&LeverPanelFade(fixes(), s, 4), &s);
}

TEST_F(DrawFixesTest, APanelLitAfterItsFinishedLeverIsDrawnOverItsGreyTexture) {
  gx::va grey = Texture(FormatWord(0x0E, 7, 5, 1), 4096);
  gx::va panel = Texture(FormatWord(6, 4, 4, 1), 1024);
  State& s = *s_;
  // The finished lever: grey below, panel above.
  s.textures[0] = grey;
  s.textures[1] = panel;
  s.stage_states[0][tss::kColorOp] = 5;
  s.stage_states[1][tss::kColorOp] = 23;
  s.stage_states[1][tss::kColorArg1] = 2;
  s.stage_states[1][tss::kColorArg2] = 3;
  EXPECT_EQ(&LeverPanelFade(fixes(), s, 6), &s);
  EXPECT_EQ(fixes().lever_panels.at(u64(Desc(panel).address) << 32 | 6), grey);
  EXPECT_EQ(fixes().last_grey, grey);
  LeverPanelFade(fixes(), s, 6);
  EXPECT_EQ(Lines(Log(), "seen over grey texture"), 1u) << "one message per panel";
  // The lit panel.
  State lit;
  lit.textures[0] = panel;
  lit.render_states[rs::kLighting] = 1;
  lit.stage_states[0][tss::kColorOp] = 4;
  lit.stage_states[0][tss::kColorArg1] = 2;
  lit.stage_states[0][tss::kColorArg2] = 3;
  lit.stage_states[0][tss::kTexCoordIndex] = 1;
  lit.transforms[16][0] = 2.0f;
  const State& out = LeverPanelFade(fixes(), lit, 6);
  ASSERT_NE(&out, &lit);
  EXPECT_EQ(out.textures[0], grey);
  EXPECT_EQ(out.textures[1], panel);
  EXPECT_EQ(out.stage_states[0][tss::kColorOp], 5u);
  EXPECT_EQ(out.stage_states[1][tss::kColorOp], 23u);
  EXPECT_EQ(out.stage_states[1][tss::kColorArg0], 1u);
  EXPECT_EQ(out.stage_states[1][tss::kTexCoordIndex], 1u) << "stage 1 took stage 0's states";
  EXPECT_EQ(out.stage_states[1][tss::kAlphaOp], 1u);
  EXPECT_EQ(out.transforms[17][0], 2.0f);
  EXPECT_NE(Log().find("drawn over its finished lever's grey texture, not black"), std::string::npos);
}

TEST_F(DrawFixesTest, TheSkinPassIsPassedThroughAndReportedOnce) {
  State& s = *s_;
  s.textures[0] = s.textures[1] = 0x1000;
  s.stage_states[0][tss::kColorOp] = 4;
  s.stage_states[1][tss::kColorOp] = 5;
  const State& out = NoSecondSkinPass(fixes(), s);
  ASSERT_EQ(&out, fixes().skin_state.get());
  EXPECT_EQ(out.stage_states[1][tss::kColorOp], 3u);
  EXPECT_EQ(out.stage_states[1][tss::kColorArg2], 1u);
  EXPECT_EQ(out.stage_states[1][tss::kAlphaOp], 3u);
  EXPECT_EQ(out.stage_states[1][tss::kAlphaArg2], 1u);
  NoSecondSkinPass(fixes(), s);
  EXPECT_EQ(Lines(Log(), "[SKIN] a character's second pass"), 1u);
  s.stage_states[1][tss::kTexCoordIndex] = 1;  // another coordinate set: not the skin pass
  EXPECT_EQ(&NoSecondSkinPass(fixes(), s), &s);
}

TEST_F(DrawFixesTest, TheWindowLightIsAddedFor200Ms) {
  State& window = *s_;
  window.textures[0] = 0x1000;
  window.textures[1] = 0x2000;
  window.stage_states[0][tss::kColorOp] = 4;
  window.stage_states[1][tss::kColorOp] = 7;
  window.stage_states[1][tss::kTexCoordIndex] = 0x20000;
  window.transforms[17][5] = 3.0f;
  g_answers.now = 5000;
  EXPECT_EQ(&WindowLightOnCharacters(fixes(), window), &window);
  State character;
  character.textures[0] = 0x3000;
  character.stage_states[0][tss::kColorOp] = 4;
  character.stage_states[1][tss::kColorOp] = 1;
  character.render_states[rs::kLighting] = 1;
  g_answers.cutscene = true;
  g_answers.now = 5200;
  const State& out = WindowLightOnCharacters(fixes(), character);
  ASSERT_EQ(&out, fixes().light_state.get());
  EXPECT_EQ(out.textures[1], 0x2000u);
  EXPECT_EQ(out.stage_states[1][tss::kColorOp], 7u);
  EXPECT_EQ(out.stage_states[1][tss::kAlphaOp], 3u);
  EXPECT_EQ(out.stage_states[1][tss::kAlphaArg2], 1u);
  EXPECT_EQ(out.stage_states[2][tss::kColorOp], 1u);
  EXPECT_EQ(out.transforms[17][5], 3.0f);
  WindowLightOnCharacters(fixes(), character);
  EXPECT_EQ(Lines(Log(), "[TRAIN] cutscene: the window light added"), 1u);
  g_answers.now = 5201;
  EXPECT_EQ(&WindowLightOnCharacters(fixes(), character), &character) << "201 ms old";
}

TEST_F(DrawFixesTest, TheBloomCompositeFollowsTheSetting) {
  RectDraw d(0, 0, 640, 480);
  BloomInputs in;
  in.pretransformed = true;
  in.vertices = 4;
  in.blend = true;
  in.src_blend = in.dest_blend = 1;
  in.guest_size_target = true;
  in.width = 640;
  in.height = 480;
  in.stage_target_width[0] = 320;
  in.stage_target_width[1] = 160;
  struct {
    unsigned setting;
    Bloom result;
    float scale;
  } cases[] = {{100, Bloom::kDraw, 1.0f}, {0, Bloom::kLeaveOut, 1.0f}, {250, Bloom::kDraw, 2.0f}};
  for (const auto& c : cases) {
    g_answers.bloom = c.setting;
    float scale = 1.0f;
    EXPECT_EQ(GameBloom(d.as, in, scale), c.result) << c.setting;
    EXPECT_EQ(scale, c.scale) << c.setting;
  }
  std::string log = Log();
  EXPECT_NE(log.find("[BLOOM] the game's bloom at 100 %"), std::string::npos);
  EXPECT_NE(log.find("[BLOOM] the game's bloom at 0 %"), std::string::npos);
  EXPECT_NE(log.find("[BLOOM] the game's bloom at 200 %"), std::string::npos);
  in.stage_target_width[1] = ~0u;  // a guest texture: not the composite
  float scale = 1.0f;
  EXPECT_EQ(GameBloom(d.as, in, scale), Bloom::kNotBloom);
}

TEST_F(DrawFixesTest, TheSaveIconIsHiddenWithinTwoPixels) {
  g_answers.hide_save_icon = true;
  g_answers.aspect = 0;
  s_->textures[0] = Texture(FormatWord(6, 6, 6, 1), 64 * 64 * 4);
  EXPECT_TRUE(HiddenDraw(*s_, RectDraw(64.5f, 64.5f, 128.5f, 128.5f).as, 640, 480));
  EXPECT_FALSE(HiddenDraw(*s_, RectDraw(66.5f, 63.5f, 130.5f, 127.5f).as, 640, 480));
  g_answers.hide_save_icon = false;
  EXPECT_FALSE(HiddenDraw(*s_, RectDraw(63.5f, 63.5f, 127.5f, 127.5f).as, 640, 480));
}

TEST_F(DrawFixesTest, LetterboxBarsAndScreenEdgesAreHiddenAt16By9) {
  s_->cutscene_bars = 1;
  EXPECT_TRUE(HiddenDraw(*s_, RectDraw(0, 0, 640, 60).as, 640, 480));
  EXPECT_TRUE(HiddenDraw(*s_, RectDraw(0, 420, 640, 480).as, 640, 480));
  EXPECT_FALSE(HiddenDraw(*s_, RectDraw(0, 200, 640, 260).as, 640, 480)) << "touches neither edge";
  s_->cutscene_bars = 0;
  EXPECT_FALSE(HiddenDraw(*s_, RectDraw(0, 0, 640, 60).as, 640, 480));
  s_->textures[0] = Texture(FormatWord(6, 2, 2, 1), 64);
  EXPECT_TRUE(HiddenDraw(*s_, RectDraw(0, 100, 4, 200).as, 640, 480));
  EXPECT_TRUE(HiddenDraw(*s_, RectDraw(636, 100, 640, 200).as, 640, 480));
  EXPECT_FALSE(HiddenDraw(*s_, RectDraw(5, 100, 40, 200).as, 640, 480));
  g_answers.aspect = 0;
  EXPECT_FALSE(HiddenDraw(*s_, RectDraw(0, 100, 4, 200).as, 640, 480));
}

}  // namespace
