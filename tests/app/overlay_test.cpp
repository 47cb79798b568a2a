// The overlay on a headless harness: the window's message hook, the menu state, the pad
// combination, the quit hint and prompt, the settings panel, the start page and the Controls page.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "../input/input_fixture.h"
#include "app/display_modes.h"
#include "app/fb_window.h"
#include "app/overlay_entries.h"
#include "app/overlay.h"
#include "app/panel.h"
#include "app/settings.h"
#include "app/settings_store.h"
#include "app_fixture.h"
#include "input/host_input.h"
#include "input/input.h"
#include "input/key_names.h"
#include "overlay_harness.h"

namespace {

constexpr uint32_t kSetCursor = 0x20, kKeyDown = 0x100, kKeyUp = 0x101, kChar = 0x102, kSysKeyDown = 0x104,
                   kMouseMove = 0x200, kLDown = 0x201, kLUp = 0x202, kRDown = 0x204, kWheel = 0x20A;
constexpr int64_t kRepeat = int64_t(1) << 30, kAlt = int64_t(1) << 29;

// Runs before any test makes the overlay context: F10, Alt+Enter and the cursor still work.
TEST(OverlayBeforeInit, MessagesBeforeTheContextExists) {
  if (app::UiReady()) GTEST_SKIP() << "the overlay context was made by an earlier test in this process";
  apptest::TempDir dir;
  app::g_store.Reset(dir.path());
  bool was = app::PanelOpen();
  EXPECT_EQ(app::MsgHook(nullptr, kKeyDown, 0x79, 0), 1);
  EXPECT_NE(app::PanelOpen(), was);
  app::ToggleMenu();
  EXPECT_EQ(app::PanelOpen(), was);
  EXPECT_EQ(app::MsgHook(nullptr, kSetCursor, 0, 1), 1);
  EXPECT_EQ(app::MsgHook(nullptr, kKeyDown, 'A', 0), 0);
  EXPECT_EQ(app::MsgHook(nullptr, kLDown, 0, 0), 0);
  app::g_store.Reset({});
}

class OverlayTest : public gx::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    input::ResetForTests();
    input::SetHost(&host_);
    app::g_store.Reset(dir_.path());
    app::Get();
    if (app::PanelOpen()) app::ToggleMenu();
    app::CloseStartMenu();
    // Tall enough for the longest page: the font scale grows with the height, the spacing does not.
    ui_ = std::make_unique<apptest::Overlay>(16000, 8000);
    ui_->frame();
  }
  void TearDown() override {
    ui_.reset();
    input::SetHost(nullptr);
    input::ResetForTests();
    if (app::PanelOpen()) app::ToggleMenu();
    app::CloseStartMenu();
    app::g_store.Reset({});
    unsetenv("RECOMP_ASPECT");
    GuestTest::TearDown();
  }
  std::string toml() { return apptest::read_text(dir_.toml()); }
  bool has_line(const std::string& line) { return toml().find(line + "\r\n") != std::string::npos; }

  apptest::TempDir dir_;
  inputtest::FakeHost host_;
  std::unique_ptr<apptest::Overlay> ui_;
};

TEST_F(OverlayTest, MessageHookDecisionTable) {
  struct Case {
    const char* what;
    bool panel;  // panel open before the message
    uint32_t msg;
    uint64_t wp;
    int64_t lp;
    int consumed;
    bool panel_after;
  } cases[] = {
      {"F10 opens", false, kKeyDown, 0x79, 0, 1, true},
      {"F10 closes", true, kKeyDown, 0x79, 0, 1, false},
      {"F10 as a system key", false, kSysKeyDown, 0x79, kAlt, 1, true},
      {"F10 auto-repeat", false, kKeyDown, 0x79, kRepeat, 1, false},
      {"F10 auto-repeat open", true, kKeyDown, 0x79, kRepeat, 1, true},
      {"set-cursor, no menu", false, kSetCursor, 0, 1, 1, false},
      {"set-cursor, menu", true, kSetCursor, 0, 1, 0, true},
      {"set-cursor outside the client", false, kSetCursor, 0, 2, 0, false},
      {"key, no menu", false, kKeyDown, 'A', 0, 0, false},
      {"key, menu", true, kKeyDown, 'A', 0, 1, true},
      {"character, menu", true, kChar, 'a', 0, 1, true},
      {"left down, menu", true, kLDown, 0, 0, 1, true},
      {"left down, no menu", false, kLDown, 0, 0, 0, false},
      {"right down, menu", true, kRDown, 0, 0, 1, true},
      {"wheel, menu", true, kWheel, 0, 0, 1, true},
      {"key up, menu", true, kKeyUp, 'A', 0, 0, true},
      {"left up, menu", true, kLUp, 0, 0, 0, true},
      {"mouse move, menu", true, kMouseMove, 0, 0, 0, true},
      {"Alt+F4, menu", true, kSysKeyDown, 0x73, kAlt, 0, true},
      {"Alt+X, menu", true, kSysKeyDown, 'X', kAlt, 1, true},
      {"Alt+X, no menu", false, kSysKeyDown, 'X', kAlt, 0, false},
  };
  for (const Case& c : cases) {
    if (app::PanelOpen() != c.panel) app::ToggleMenu();
    EXPECT_EQ(app::MsgHook(nullptr, c.msg, c.wp, c.lp), c.consumed) << c.what;
    EXPECT_EQ(app::PanelOpen(), c.panel_after) << c.what;
    EXPECT_EQ(app::MenuOpen(), c.panel_after) << c.what;
    EXPECT_EQ(kestr_MenuOpen(), c.panel_after ? 1 : 0) << c.what;
  }
}

TEST_F(OverlayTest, AltEnterFlipsWindowedAndBorderless) {
  struct Case {
    uint32_t from, to;
  } cases[] = {{0, 1}, {1, 0}, {2, 0}};
  for (const Case& c : cases) {
    app::Get().display_mode = c.from;
    EXPECT_EQ(app::MsgHook(nullptr, kSysKeyDown, 0x0D, kAlt), 1);
    EXPECT_EQ(app::Get().display_mode, c.to) << c.from;
    const char* names[] = {"windowed", "borderless", "fullscreen"};
    EXPECT_TRUE(has_line(std::string("display_mode = '") + names[c.to] + "'")) << toml();
    // An auto-repeat is consumed and changes nothing.
    EXPECT_EQ(app::MsgHook(nullptr, kSysKeyDown, 0x0D, kAlt | kRepeat), 1);
    EXPECT_EQ(app::Get().display_mode, c.to);
  }
  // Enter without Alt is not the shortcut.
  EXPECT_EQ(app::MsgHook(nullptr, kSysKeyDown, 0x0D, 0), 0);
}

TEST_F(OverlayTest, StartPageBlocksF10AndTheCombination) {
  EXPECT_FALSE(app::OpenStartMenu());
  EXPECT_TRUE(app::OpenStartMenu());
  EXPECT_TRUE(app::StartMenuOpen());
  EXPECT_TRUE(app::MenuOpen());
  EXPECT_EQ(app::MsgHook(nullptr, kKeyDown, 0x79, 0), 1);
  EXPECT_FALSE(app::PanelOpen());
  host_.connected[0] = true;
  host_.pads[0].buttons = 0xC0;
  ASSERT_EQ(kestr_PadComboHeld(), 1);
  ui_->frames(2);
  EXPECT_FALSE(app::PanelOpen());
  EXPECT_TRUE(ui_->shows("Start game"));
  EXPECT_FALSE(ui_->shows("Debug"));
  EXPECT_TRUE(ui_->click("Start game"));
  EXPECT_FALSE(app::StartMenuOpen());
}

TEST_F(OverlayTest, PadCombinationTogglesOnItsEdge) {
  host_.connected[0] = true;
  host_.pads[0].buttons = 0xC0;  // both stick buttons
  ASSERT_EQ(kestr_PadComboHeld(), 1);
  ui_->frame();
  EXPECT_TRUE(app::PanelOpen());
  ui_->frames(3);
  EXPECT_TRUE(app::PanelOpen()) << "held: toggles once";
  host_.pads[0].buttons = 0x40;
  ui_->frame();
  EXPECT_TRUE(app::PanelOpen());
  host_.pads[0].buttons = 0xC0;
  ui_->frame();
  EXPECT_FALSE(app::PanelOpen());
}

TEST_F(OverlayTest, QuitPromptLayoutAt4K) {
  ui_->resize(3840, 2160);
  app::SetBootAspect(app::AspectMode::k4x3);
  ui_->frame([] { app::DrawQuit(ImGui::GetForegroundDrawList(), 2, 3840, 2160); });
  ImVec2 a, b;
  ASSERT_TRUE(apptest::Overlay::fg_box(0x6e000000u, &a, &b));  // the darkened picture
  EXPECT_FLOAT_EQ(a.x, 480);
  EXPECT_FLOAT_EQ(b.x, 3360);
  EXPECT_FLOAT_EQ(a.y, 0);
  EXPECT_FLOAT_EQ(b.y, 2160);
  ASSERT_TRUE(apptest::Overlay::fg_box(0xeb0c141cu, &a, &b));  // the box: 0.46 x 2880 by 0.26 x 2160
  EXPECT_NEAR(b.x - a.x, 1324.8, 2.0);
  EXPECT_NEAR(b.y - a.y, 561.6, 2.0);
  EXPECT_NEAR((a.x + b.x) / 2, 1920, 1.0);
  EXPECT_NEAR((a.y + b.y) / 2, 1080, 1.0);
  // The title at 108 pixels: its glyphs stay within one line of that size below the title's top.
  float box_top = a.y, box_h = b.y - a.y;
  ASSERT_TRUE(apptest::Overlay::fg_box(0xffbadeecu, &a, &b));
  float title_top = box_top + 0.18f * box_h;
  EXPECT_GE(a.y, title_top - 1);
  EXPECT_LE(a.y, title_top + 108 * 0.5f);
  // The choices: circles in the pad colours when no key cap applies.
  app::Get().button_prompts = 1;
  ui_->frame([] { app::DrawQuit(ImGui::GetForegroundDrawList(), 2, 3840, 2160); });
  ASSERT_TRUE(apptest::Overlay::fg_box(0xff3ca03cu, &a, &b));
  EXPECT_NEAR(b.x - a.x, 0.8 * 108, 1.5);  // diameter b = 0.8 s
}

TEST_F(OverlayTest, QuitHintKeyCapOrBackBox) {
  ui_->resize(3840, 2160);
  app::SetBootAspect(app::AspectMode::k4x3);
  app::Get().button_prompts = 2;  // keyboard prompts
  app::Get().key_back = 0x09;     // Tab
  ImFont* font = ImGui::GetFont();
  float t = 0.034f * 2160;
  EXPECT_GT(app::KeyCapWidth(font, t, 13, -1.0f), 0.0f);
  ui_->frame([] { app::DrawQuit(ImGui::GetForegroundDrawList(), 1, 3840, 2160); });
  ImVec2 a, b;
  EXPECT_TRUE(apptest::Overlay::fg_box(0xff5a5a5au, &a, &b)) << "the Back key cap";
  EXPECT_TRUE(apptest::Overlay::fg_box(0xff181e22u, &a, &b)) << "the cap's label";
  EXPECT_FALSE(apptest::Overlay::fg_box(0xeb464646u, &a, &b));
  // The cap's width follows "Tab": half the label at 0.56 t plus 0.28 t, at least 0.46 t.
  float label = font->CalcTextSizeA(0.56f * t, FLT_MAX, 0, "Tab").x;
  EXPECT_FLOAT_EQ(app::KeyCapWidth(font, t, 13, -1.0f), 2 * std::max(0.46f * t, label / 2 + 0.28f * t));

  app::Get().button_prompts = 1;  // pad prompts
  EXPECT_EQ(app::KeyCapWidth(font, t, 13, -1.0f), -1.0f);
  ui_->frame([] { app::DrawQuit(ImGui::GetForegroundDrawList(), 1, 3840, 2160); });
  EXPECT_FALSE(apptest::Overlay::fg_box(0xff5a5a5au, &a, &b));
  ASSERT_TRUE(apptest::Overlay::fg_box(0xeb464646u, &a, &b)) << "the BACK box";
  EXPECT_NEAR(b.y - a.y, 2 * 0.42 * t, 1.0);
  // Escape is shown as "Esc"; an unbound button has no cap.
  app::Get().button_prompts = 2;
  app::Get().key_back = 0;
  EXPECT_EQ(app::KeyCapWidth(font, t, 13, -1.0f), -1.0f);
}

TEST_F(OverlayTest, AspectChangeRule) {
  struct Case {
    uint32_t w, h;
    const char* to;
    bool keeps;
  } cases[] = {{1024, 768, "16:9", false}, {1920, 1080, "16:9", true}, {1024, 768, "Stretch", true}};
  for (const Case& c : cases) {
    app::Get().aspect = app::AspectMode::k4x3;
    app::Get().width = c.w;
    app::Get().height = c.h;
    app::ToggleMenu();
    ui_->frames(2);
    ASSERT_TRUE(ui_->tab("Graphics"));
    ASSERT_TRUE(ui_->choose("Aspect ratio", c.to)) << c.to;
    if (c.keeps) {
      EXPECT_EQ(app::Get().width, c.w) << c.to;
      EXPECT_EQ(app::Get().height, c.h) << c.to;
    } else {
      std::vector<app::Mode> modes = app::ModesFor(app::AspectMode::k16x9);
      ASSERT_FALSE(modes.empty());
      EXPECT_EQ(app::Get().width, modes[0].w);
      EXPECT_EQ(app::Get().height, modes[0].h);
    }
    // In the F10 panel the change counts at the next start.
    ui_->frame();
    EXPECT_TRUE(ui_->shows("Aspect ratio applies at the next start."));
    EXPECT_TRUE(ui_->choose("Aspect ratio", "4:3"));
    ui_->frame();
    EXPECT_FALSE(ui_->shows("Aspect ratio applies at the next start."));
    app::ToggleMenu();
    ui_->frame();
  }
  EXPECT_TRUE(has_line("aspect = '4:3'")) << toml();
}

TEST_F(OverlayTest, StartPageAspectAppliesToThisRun) {
  app::OpenStartMenu();
  ui_->frames(2);
  ASSERT_TRUE(ui_->tab("Graphics"));
  ASSERT_TRUE(ui_->choose("Aspect ratio", "16:9"));
  EXPECT_EQ(app::BootAspect(), app::AspectMode::k16x9);
  EXPECT_EQ(app::Get().aspect, app::AspectMode::k16x9);
  EXPECT_FALSE(ui_->shows("Aspect ratio applies at the next start."));
}

TEST_F(OverlayTest, DesktopSizeAndRenderPercentKeptUntilMoved) {
  app::Get().render_percent = 300;
  app::ToggleMenu();
  ui_->frames(2);
  ASSERT_TRUE(ui_->tab("Graphics"));
  ASSERT_TRUE(ui_->choose("Window size", "Desktop"));
  EXPECT_EQ(app::Get().width, 0u);
  EXPECT_EQ(app::Get().height, 0u);
  EXPECT_TRUE(has_line("width = 0")) << toml();
  EXPECT_EQ(app::Get().render_percent, 300u) << "shown at the slider's end, kept";
  ASSERT_TRUE(ui_->drag("Render scale %", false));
  EXPECT_EQ(app::Get().render_percent, 25u);
  EXPECT_TRUE(has_line("render_percent = 25")) << toml();
}

TEST_F(OverlayTest, DefaultsResetThePageInView) {
  app::Settings& s = app::Get();
  s.aspect = app::AspectMode::k16x9;
  s.width = 1280;
  s.height = 720;
  s.brightness = 80;
  s.speakers = 6;
  s.colorblind = 2;
  s.quiet_turn_in = true;
  app::ToggleMenu();
  ui_->frames(2);
  ASSERT_TRUE(ui_->tab("Audio"));
  ASSERT_TRUE(ui_->click("Defaults (this page)"));
  EXPECT_EQ(s.speakers, 2u);
  EXPECT_EQ(s.brightness, 80u);
  ASSERT_TRUE(ui_->tab("Graphics"));
  ASSERT_TRUE(ui_->click("Defaults (this page)"));
  EXPECT_EQ(s.aspect, app::AspectMode::k16x9);
  EXPECT_EQ(s.width, 1920u);
  EXPECT_EQ(s.height, 1080u);
  EXPECT_EQ(s.brightness, 50u);
  EXPECT_EQ(s.colorblind, 2u);
  ASSERT_TRUE(ui_->tab("Accessibility"));
  ASSERT_TRUE(ui_->click("Defaults (this page)"));
  EXPECT_EQ(s.colorblind, 0u);
  EXPECT_TRUE(s.quiet_turn_in);
  ASSERT_TRUE(ui_->tab("Enhancements"));
  ASSERT_TRUE(ui_->click("Defaults (this page)"));
  EXPECT_FALSE(s.quiet_turn_in);
  EXPECT_EQ(app::PageInView(), "Enhancements");
  EXPECT_TRUE(has_line("width = 1920")) << toml();
}

TEST_F(OverlayTest, SpeakersOfferSurroundOnlyWhenSet) {
  app::ToggleMenu();
  ui_->frames(2);
  ASSERT_TRUE(ui_->tab("Audio"));
  ASSERT_TRUE(ui_->click("Speakers"));
  ui_->frame();
  EXPECT_TRUE(ui_->shows("Stereo"));
  EXPECT_FALSE(ui_->shows("5.1 surround"));
  ASSERT_TRUE(ui_->click("Stereo"));
  app::Get().speakers = 6;
  ui_->frame();
  ASSERT_TRUE(ui_->choose("Speakers", "Stereo"));
  EXPECT_EQ(app::Get().speakers, 2u);
  EXPECT_TRUE(has_line("speakers = 2")) << toml();
}

TEST_F(OverlayTest, ResponsiveMovement) {
  app::Settings& s = app::Get();
  app::ToggleMenu();
  ui_->frames(2);
  ASSERT_TRUE(ui_->tab("Enhancements"));
  ASSERT_TRUE(ui_->click("Responsive movement"));  // on by default: clears all three
  EXPECT_FALSE(s.turn_full_speed);
  EXPECT_FALSE(s.instant_step);
  EXPECT_EQ(s.turn_response, 100u);
  EXPECT_TRUE(has_line("turn_response = 100")) << toml();
  s.turn_response = 150;  // any one of them shows it checked: a click clears
  ui_->frame();
  ASSERT_TRUE(ui_->click("Responsive movement"));
  EXPECT_EQ(s.turn_response, 100u);
  ASSERT_TRUE(ui_->click("Responsive movement"));
  EXPECT_TRUE(s.turn_full_speed);
  EXPECT_TRUE(s.instant_step);
  EXPECT_EQ(s.turn_response, 200u);
}

TEST_F(OverlayTest, MarkLines) {
  app::ToggleMenu();
  ui_->frames(2);
  ASSERT_TRUE(ui_->tab("Debug"));
  int before = kestr_Marks();
  ASSERT_TRUE(ui_->click("Mark this moment in the log"));
  ui_->frame();
  EXPECT_EQ(kestr_Marks(), before + 1);
  std::string one = std::to_string(before + 1) + (before + 1 == 1 ? " mark" : " marks") +
                    " written: search the log for [MARK]";
  EXPECT_TRUE(ui_->shows(one));
  ASSERT_TRUE(ui_->click("Mark this moment in the log"));
  ui_->frame();
  EXPECT_TRUE(ui_->shows(std::to_string(before + 2) + " marks written: search the log for [MARK]"));
  EXPECT_TRUE(ui_->shows("Mark right after something goes wrong, then give the mark's number with your report."));
}

TEST(OverlayRunLog, LongNameIsCut) {
  std::string long_name(400, 'x');
  EXPECT_EQ(app::RunLogName(long_name.c_str()).size(), 260u);
  EXPECT_EQ(app::RunLogName("a.log"), "a.log");
  EXPECT_EQ(app::RunLogName(nullptr), "kestr_run.log (logs\\last_run.log when started by run_win.sh)");
}

TEST_F(OverlayTest, ControlsKeyCapture) {
  app::Settings& s = app::Get();
  app::ToggleMenu();
  ui_->frames(2);
  ASSERT_TRUE(ui_->tab("Controls"));
  ASSERT_TRUE(ui_->click("Key bindings"));
  ui_->frame();
  // Row 0 (A) shows its key; a click starts capturing it.
  ASSERT_TRUE(ui_->click(app::KeyName(s.key_a)));
  EXPECT_EQ(app::KeyCaptureBinding(), 0);
  ui_->frame();
  EXPECT_TRUE(ui_->shows("Press a key or mouse button (Esc clears)"));
  // F10 is not captured and toggles the panel as usual.
  app::MsgHook(nullptr, kKeyDown, 0x79, 0);
  EXPECT_FALSE(app::PanelOpen());
  app::ToggleMenu();
  ui_->frame();
  EXPECT_EQ(s.key_a, 0x20u);
  // Escape unbinds.
  app::MsgHook(nullptr, kKeyDown, 0x1B, 0);
  ui_->frame();
  EXPECT_EQ(s.key_a, 0u);
  EXPECT_TRUE(has_line("key_a = 'none'")) << toml();
  // The right button binds Mouse2.
  ASSERT_TRUE(ui_->click("none"));
  EXPECT_EQ(app::KeyCaptureBinding(), 0);
  app::MsgHook(nullptr, kRDown, 0, 0);
  ui_->frame();
  EXPECT_EQ(s.key_a, 2u);
  // Greyed while keyboard play is off, and kept.
  ASSERT_TRUE(ui_->click("Keyboard and mouse play as controller 1"));
  EXPECT_FALSE(s.keyboard_mouse);
  EXPECT_EQ(s.key_a, 2u);
  ASSERT_TRUE(ui_->click("Default keys"));
  EXPECT_EQ(s.key_a, 2u) << "a disabled button does nothing";
}

TEST_F(OverlayTest, ControlsPadRemapping) {
  app::Settings& s = app::Get();
  s.pad_a = 14;  // LThumb
  s.pad_b = 99;
  ui_->resize(16000, 11000);  // the page with the remapping open
  app::ToggleMenu();
  ui_->frames(2);
  ASSERT_TRUE(ui_->tab("Controls"));
  // The library remembers open tree nodes: fold the key bindings if an earlier test opened them.
  if (ui_->shows("Left stick click")) ASSERT_TRUE(ui_->click("Key bindings"));
  ui_->frames(2);
  ASSERT_TRUE(ui_->click("Button remapping"));
  ui_->frames(3);
  ASSERT_TRUE(ui_->shows("Game A"));
  for (const char* name : {"Game A", "Game Black", "Game Up", "Game Back", "Game LThumb", "Game RThumb"})
    EXPECT_TRUE(ui_->shows(name)) << name;
  EXPECT_EQ(s.pad_a, 14u) << "a file's LThumb is kept";
  // Choosing X in Game A's list stores 2.
  ASSERT_TRUE(ui_->choose("Game A", "X"));
  EXPECT_EQ(s.pad_a, 2u);
  EXPECT_TRUE(has_line("pad_a = 'X'")) << toml();
  // "Default buttons": each game button reads its own pad input again.
  ui_->frame();
  ASSERT_TRUE(ui_->click("Default buttons"));
  for (uint32_t i = 0; i < 16; i++) EXPECT_EQ((&s.pad_a)[i], i);
  EXPECT_TRUE(has_line("pad_a = 'A'")) << toml();
  EXPECT_TRUE(has_line("pad_b = 'B'")) << toml();
}

}  // namespace

namespace {
std::vector<std::string> g_quit_steps;
}

TEST(OverlayQuit, SavesThePipelineCacheThenReturnsToFirmware) {
  g_quit_steps.clear();
  auto* save = app::g_window_close_save;
  auto* quit = app::g_quit_now;
  app::g_window_close_save = [] { g_quit_steps.push_back("save"); };
  app::g_quit_now = [] { g_quit_steps.push_back("firmware"); };
  kestr_QuitNow();
  app::g_window_close_save = save;
  app::g_quit_now = quit;
  EXPECT_EQ(g_quit_steps, (std::vector<std::string>{"save", "firmware"}));
}
