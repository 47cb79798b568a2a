// Settings accessors and the lists of display modes and internal resolutions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/display_modes.h"
#include "app/settings_store.h"
#include "app_fixture.h"
#include "host/desktop_headless.h"

namespace {

using app::AspectMode;
using app::Mode;

TEST(SettingsAccess, AccessorTable) {
  apptest::TempDir dir;
  app::g_store.Reset(dir.path(), [] {});
  testing::internal::CaptureStderr();
  app::Settings& s = app::Get();
  testing::internal::GetCapturedStderr();
  struct Case {
    const char* what;
    void (*set)(app::Settings&);
    unsigned (*get)();
    unsigned expect;
  } cases[] = {
      {"fov 150", [](app::Settings& s) { s.fov = 150; }, [] { return kestr_FovPercent(); }, 130},
      {"fov 60", [](app::Settings& s) { s.fov = 60; }, [] { return kestr_FovPercent(); }, 80},
      {"fov 115", [](app::Settings& s) { s.fov = 115; }, [] { return kestr_FovPercent(); }, 115},
      {"speakers 4", [](app::Settings& s) { s.speakers = 4; }, [] { return unsigned(app_Speakers()); }, 2},
      {"speakers 6", [](app::Settings& s) { s.speakers = 6; }, [] { return unsigned(app_Speakers()); }, 6},
      {"frame_rate 45", [](app::Settings& s) { s.frame_rate = 45; }, [] { return kestr_FrameRate(); }, 30},
      {"frame_rate 60", [](app::Settings& s) { s.frame_rate = 60; }, [] { return kestr_FrameRate(); }, 60},
      {"frame_rate 90", [](app::Settings& s) { s.frame_rate = 90; }, [] { return kestr_FrameRate(); }, 60},
      {"turn_response 250", [](app::Settings& s) { s.turn_response = 250; }, [] { return kestr_TurnResponse(); }, 250},
      {"audio_trace", [](app::Settings& s) { s.audio_trace = true; }, [] { return unsigned(app_AudioTrace()); }, 1},
      {"tutorials_once off", [](app::Settings& s) { s.tutorials_once = false; },
       [] { return unsigned(kestr_TutorialsOnce()); }, 0},
      {"quiet_turn_in", [](app::Settings& s) { s.quiet_turn_in = true; }, [] { return unsigned(kestr_QuietTurnIn()); }, 1},
      {"hide_save_icon off", [](app::Settings& s) { s.hide_save_icon = false; },
       [] { return unsigned(kestr_HideSaveIcon()); }, 0},
      {"cutscene bars", [](app::Settings& s) { s.cutscene_bars_hidden = true; },
       [] { return unsigned(kestr_CutsceneBarsHidden()); }, 1},
      {"instant_step off", [](app::Settings& s) { s.instant_step = false; }, [] { return unsigned(kestr_InstantStep()); }, 0},
      {"turn_full_speed off", [](app::Settings& s) { s.turn_full_speed = false; },
       [] { return unsigned(kestr_TurnFullSpeed()); }, 0},
      {"pad combo", [](app::Settings&) {}, [] { return unsigned(kestr_PadMenuCombo()); }, 1},
  };
  for (const Case& c : cases) {
    c.set(s);
    EXPECT_EQ(c.get(), c.expect) << c.what;
  }
}

TEST(SettingsAccess, HdTexturesReadOnce) {
  {
    apptest::Env on("RECOMP_HD_TEXTURES", "1x");
    EXPECT_EQ(kestr_HDTextures(), 1);
  }
  apptest::Env off("RECOMP_HD_TEXTURES", "0");
  EXPECT_EQ(kestr_HDTextures(), 1);
}

TEST(SettingsAccess, RenderScaleWithAFixedInternalHeight) {
  apptest::TempDir dir;
  app::g_store.Reset(dir.path(), [] {});
  testing::internal::CaptureStderr();
  app::Settings& s = app::Get();
  testing::internal::GetCapturedStderr();
  s.internal_height = 240;
  EXPECT_EQ(app::RenderScale(480), 1.0f);
  s.internal_height = 1440;
  EXPECT_EQ(app::RenderScale(480), 3.0f);
  EXPECT_EQ(app::RenderScale(0), 1440.0f);
}

TEST(DisplayModes, ScreenMaxTakesTheLargestMode) {
  EXPECT_EQ(app::ScreenMaxOf({1920, 1080}, {{1280, 720}, {2560, 1440}}, {1920, 1080}), (Mode{2560, 1440}));
  EXPECT_EQ(app::ScreenMaxOf({1920, 1080}, {{1280, 720}, {2560, 1440}}, {3840, 2160}), (Mode{3840, 2160}));
  EXPECT_EQ(app::ScreenMaxOf({1920, 1080}, {{1280, 720}}, {1920, 1080}), (Mode{1920, 1080}));
}

TEST(DisplayModes, UsableModesFilterSortAndAddTheFixedSizes) {
  std::vector<Mode> got = app::UsableModes({{1024, 768}, {1024, 768}, {600, 480}, {800, 400}, {3840, 2160}});
  std::vector<Mode> want = {{3840, 2160}, {2560, 1440}, {1920, 1080}, {1440, 1080}, {1280, 960}, {1024, 768}};
  EXPECT_EQ(got, want);
}

TEST(DisplayModes, ListsForScreens) {
  std::vector<Mode> monitor = {{1920, 1080}, {1680, 1050}, {1600, 900}, {1280, 1024},
                               {1024, 768},  {800, 600},   {640, 480},  {1280, 720}};
  std::vector<Mode> usable = app::UsableModes(monitor);
  struct Case {
    const char* what;
    AspectMode aspect;
    Mode screen;
    std::vector<Mode> want;
  } cases[] = {
      {"16:9 on 1920x1080", AspectMode::k16x9, {1920, 1080}, {{1920, 1080}, {1600, 900}, {1280, 720}}},
      {"4:3 on 1920x1080",
       AspectMode::k4x3,
       {1920, 1080},
       {{1920, 1080}, {1440, 1080}, {1280, 960}, {1024, 768}, {800, 600}, {640, 480}}},
      {"16:9 on 1920x1200", AspectMode::k16x9, {1920, 1200}, {{1920, 1200}, {1920, 1080}, {1600, 900}, {1280, 720}}},
      {"stretch on 1920x1080",
       AspectMode::kStretch,
       {1920, 1080},
       {{1920, 1080}, {1680, 1050}, {1440, 1080}, {1600, 900}, {1280, 1024}, {1280, 960}, {1280, 720}, {1024, 768},
        {800, 600}, {640, 480}}},
      {"4:3 on a narrow screen", AspectMode::k4x3, {600, 800}, {{600, 800}}},
  };
  for (const Case& c : cases) EXPECT_EQ(app::ModesForScreen(c.aspect, c.screen, usable), c.want) << c.what;
}

std::vector<std::string> labels(uint32_t screen, uint32_t current) {
  std::vector<std::string> out;
  for (const app::InternalChoice& c : app::InternalChoices(screen, current))
    out.push_back(std::to_string(c.height) + " " + c.label);
  return out;
}

TEST(DisplayModes, InternalResolutionChoices) {
  struct Case {
    uint32_t screen, current;
    std::vector<std::string> want;
  } cases[] = {
      {1080, 0, {"0 Follow window", "480 480 (Xbox, 1x)", "720 720 (1.5x)", "960 960 (2x)", "1080 1080 (2.25x, screen)"}},
      {1200,
       8640,
       {"0 Follow window", "480 480 (Xbox, 1x)", "720 720 (1.5x)", "960 960 (2x)", "1080 1080 (2.25x)",
        "1200 1200 (2.5x, screen)", "8640 8640 (18x)"}},
      {2160,
       1000,
       {"0 Follow window", "480 480 (Xbox, 1x)", "720 720 (1.5x)", "960 960 (2x)", "1000 1000 (2.08x)",
        "1080 1080 (2.25x)", "1440 1440 (3x)", "1920 1920 (4x)", "2160 2160 (4.5x, screen)"}},
      {400, 0, {"0 Follow window"}},
      {400, 700, {"0 Follow window", "700 700 (1.46x)"}},
      {1000, 1000, {"0 Follow window", "480 480 (Xbox, 1x)", "720 720 (1.5x)", "960 960 (2x)", "1000 1000 (2.08x, screen)"}},
  };
  for (const Case& c : cases) EXPECT_EQ(labels(c.screen, c.current), c.want) << c.screen << " " << c.current;
}

}  // namespace

namespace {

// Start-up exports the window size, display mode and aspect for the rest of the runtime.
TEST(SettingsInit, ExportsDisplayForTheRuntime) {
  apptest::Env size("RECOMP_WINDOW_SIZE", nullptr), mode("RECOMP_DISPLAY_MODE", nullptr),
      aspect("RECOMP_ASPECT", nullptr), speakers("RECOMP_SPEAKERS", nullptr), rate("RECOMP_FRAME_RATE", nullptr);
  kx::desktop::headless::set_screen(2560, 1440);
  struct Case {
    const char* file;
    const char* size;
    const char* mode;
    const char* aspect;
    const char* fps;
  } cases[] = {
      {"width = 0\nheight = 0\n", "1920x1080", "windowed", "4:3", "60"},
      {"width = 0\ndisplay_mode = borderless\naspect = stretch\n", "2560x1440", "borderless", "stretch", "60"},
      {"width = 1280\nheight = 720\ndisplay_mode = fullscreen\naspect = '16:9'\nframe_rate = 45\n", "1280x720",
       "fullscreen", "16:9", "30"},
  };
  for (const Case& c : cases) {
    apptest::TempDir dir;
    apptest::write_text(dir.toml(), c.file);
    for (const char* v : {"RECOMP_WINDOW_SIZE", "RECOMP_DISPLAY_MODE", "RECOMP_ASPECT", "RECOMP_SPEAKERS"})
      unsetenv(v);
    app::g_store.Reset(dir.path(), [] {});
    testing::internal::CaptureStderr();
    kestr_SettingsInit();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_STREQ(getenv("RECOMP_WINDOW_SIZE"), c.size) << c.file;
    EXPECT_STREQ(getenv("RECOMP_DISPLAY_MODE"), c.mode) << c.file;
    EXPECT_STREQ(getenv("RECOMP_ASPECT"), c.aspect) << c.file;
    EXPECT_EQ(err, "[QRVT] settings: " + dir.toml().string() + "\n[QRVT] settings: " + c.fps + " fps\n");
    // The exports come after the first load: nothing they set counts as an override.
    for (size_t i = 0; i < app::kEntryCount; i++) EXPECT_FALSE(app::g_store.overridden(i)) << app::kEntries[i].key;
    EXPECT_FALSE(app::g_store.size_locked());
  }
}

}  // namespace
