// The settings file: reading it line by line, and the file a first start writes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <toml++/toml.h>
#include <vector>

#include "app/settings_store.h"
#include "app_fixture.h"

namespace {

using apptest::TempDir;

const app::Entry& row(const char* key) {
  for (const app::Entry& e : app::kEntries)
    if (strcmp(e.key, key) == 0) return e;
  ADD_FAILURE() << "no row " << key;
  return app::kEntries[0];
}

uint32_t field(const app::Settings& s, const char* key) { return app::Store::read(s, row(key)); }

std::string warning(const char* key, const char* value, const char* kept) {
  return std::string("[QRVT] warning: kestr.toml: ") + key + " = " + value + " not understood, kept " + kept + "\n";
}

TEST(SettingsFile, ReaderCases) {
  struct Case {
    const char* text;
    const char* key;
    uint32_t expect;
    std::string warn;
  } cases[] = {
      {"width = 99999", "width", 16384, ""},
      {"fov = 10", "fov", 80, ""},
      {"fov = 0x64", "fov", 100, ""},
      {"fov = -5", "fov", 130, ""},
      {"fov = 010", "fov", 80, ""},  // octal 8, clamped
      {"msaa = 3", "msaa", 3, ""},
      {"width = 08", "width", 0, ""},  // octal: the 0 is read, the 8 ends the number
      {"width = 4294967297", "width", 16384, ""},
      {"height = 4294967297\nwidth = 1", "height", 16384, ""},
      {"internal_height = 720 lines", "internal_height", 720, ""},
      {"vsync = false\nvsync = TRUE", "vsync", 0, warning("vsync", "TRUE", "false")},
      {"vsync = false\nvsync = \"true\"", "vsync", 1, ""},
      {"vsync = false\nvsync = '1'", "vsync", 1, ""},
      {"display_mode = Fullscreen", "display_mode", 2, ""},
      {"display_mode = 'FULLSCREEN'", "display_mode", 2, ""},
      {"display_mode = big", "display_mode", 0, warning("display_mode", "big", "'windowed'")},
      {"aspect = '16:9'", "aspect", 1, ""},
      {"colorblind = Tritanopia", "colorblind", 3, ""},
      {"pad_a = 'rthumb'", "pad_a", 15, ""},
      {"key_a = Q\nkey_a = 'Space' # jump", "key_a", 'Q', warning("key_a", "'Space' # jump", "'Q'")},
      {"key_a = Q\nkey_a = Space # jump", "key_a", 0x20, ""},
      {"key_b = ''", "key_b", 0, ""},
      {"key_b = none", "key_b", 0, ""},
      {"key_b = Mouse4", "key_b", 5, ""},
      {"fov = 90\nfov = 120", "fov", 120, ""},
      {"fov = 90\r\nfov = 120\r\n", "fov", 120, ""},
      {"fov = abc", "fov", 100, warning("fov", "abc", "100")},
      {"\xEF\xBB\xBFwidth = 800", "width", 1920, ""},
      {"\xEF\xBB\xBF# a comment\nwidth = 800", "width", 800, ""},
      {"  # width = 800", "width", 1920, ""},
      {"Width = 800", "width", 1920, ""},
      {"width 800", "width", 1920, ""},
      {"\t width\t=\t640 \r", "width", 640, ""},
  };
  for (const Case& c : cases) {
    app::Settings s;
    testing::internal::CaptureStderr();
    app::ReadText(s, c.text);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(field(s, c.key), c.expect) << c.text;
    EXPECT_EQ(err, c.warn) << c.text;
  }
}

// Keys and default values in file order, as a fresh file carries them.
const std::vector<std::pair<std::string, std::string>> kFreshRows = {
    {"show_launcher", "true"},      {"display_mode", "'windowed'"}, {"width", "1920"},
    {"height", "1080"},             {"aspect", "'4:3'"},            {"internal_height", "0"},
    {"render_percent", "100"},      {"render_max_height", "1080"},  {"msaa", "0"},
    {"smaa", "false"},              {"anisotropic_filtering", "0"}, {"brightness", "50"},
    {"contrast", "50"},             {"vsync", "true"},              {"fps_counter", "false"},
    {"game_bloom", "100"},          {"sharpen", "0"},               {"saturation", "100"},
    {"vibrance", "0"},              {"warmth", "50"},               {"vignette", "0"},
    {"grain", "0"},                 {"fov", "100"},                 {"controller", "true"},
    {"async_shaders", "true"},      {"debug_keys", "false"},        {"start_menu", "false"},
    {"frame_rate", "60"},           {"speakers", "2"},              {"button_prompts", "0"},
    {"tutorials_once", "true"},     {"turn_full_speed", "true"},    {"instant_step", "true"},
    {"turn_response", "200"},       {"hide_save_icon", "true"},     {"cutscene_bars_hidden", "false"},
    {"smooth_textures", "true"},    {"quiet_turn_in", "false"},     {"colorblind", "'off'"},
    {"colorblind_strength", "100"}, {"keyboard_mouse", "true"},     {"mouse_sensitivity", "50"},
    {"mouse_invert_y", "false"},    {"deadzone_left", "10"},        {"deadzone_right", "10"},
    {"sensitivity_left", "100"},    {"sensitivity_right", "100"},   {"invert_camera_x", "false"},
    {"invert_camera_y", "false"},   {"vibration", "true"},          {"vibration_strength", "100"},
    {"pad_a", "'A'"},               {"pad_b", "'B'"},               {"pad_x", "'X'"},
    {"pad_y", "'Y'"},               {"pad_black", "'Black'"},       {"pad_white", "'White'"},
    {"pad_lt", "'LT'"},             {"pad_rt", "'RT'"},             {"pad_up", "'Up'"},
    {"pad_down", "'Down'"},         {"pad_left", "'Left'"},         {"pad_right", "'Right'"},
    {"pad_start", "'Start'"},       {"pad_back", "'Back'"},         {"pad_lthumb", "'LThumb'"},
    {"pad_rthumb", "'RThumb'"},     {"key_a", "'Space'"},           {"key_b", "'E'"},
    {"key_x", "'Mouse1'"},          {"key_y", "'Mouse2'"},          {"key_black", "'R'"},
    {"key_white", "'Q'"},           {"key_lt", "'Shift'"},          {"key_rt", "'Ctrl'"},
    {"key_up", "'1'"},              {"key_down", "'2'"},            {"key_left", "'3'"},
    {"key_right", "'4'"},           {"key_start", "'Escape'"},      {"key_back", "'Tab'"},
    {"key_lthumb", "'C'"},          {"key_rthumb", "'Mouse3'"},     {"key_move_forward", "'W'"},
    {"key_move_back", "'S'"},       {"key_move_left", "'A'"},       {"key_move_right", "'D'"},
    {"key_camera_up", "'Up'"},      {"key_camera_down", "'Down'"},  {"key_camera_left", "'Left'"},
    {"key_camera_right", "'Right'"},
};

std::vector<std::string> split_crlf(const std::string& text, bool* bare_lf) {
  std::vector<std::string> lines;
  *bare_lf = false;
  size_t at = 0;
  while (at < text.size()) {
    size_t nl = text.find('\n', at);
    if (nl == std::string::npos) nl = text.size();
    if (nl == at || text[nl - 1] != '\r') *bare_lf = true;
    lines.push_back(text.substr(at, nl > at && text[nl - 1] == '\r' ? nl - at - 1 : nl - at));
    at = nl + 1;
  }
  return lines;
}

TEST(SettingsFile, FreshFileHasEveryKeyWithCommentsAndCrlf) {
  ASSERT_EQ(kFreshRows.size(), 91u);
  TempDir dir;
  app::Store store;
  store.Reset(dir.path(), [] {});
  testing::internal::CaptureStderr();
  store.Get();
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "[QRVT] settings: " + dir.toml().string() + " (new, defaults)\n");

  std::string text = apptest::read_text(dir.toml());
  bool bare = false;
  std::vector<std::string> lines = split_crlf(text, &bare);
  EXPECT_FALSE(bare) << "every line ends with CR LF";
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[0], "# Tamblin Quorrel and the Warden of Drummoor (castwright) settings, as QRVT's qrvt.toml.");
  EXPECT_EQ(lines[1], "# F10 in game changes them too. Saved while the game runs, this file applies at once,");
  EXPECT_EQ(lines[2], "# except aspect. A RECOMP_* environment variable of the same setting wins over its line.");
  // After the header: value lines in table order, each commented row preceded by an empty line and
  // its comment.
  std::vector<std::string> values;
  size_t comments = 0;
  for (size_t i = 3; i < lines.size(); i++) {
    const std::string& l = lines[i];
    if (l.empty()) {
      ASSERT_LT(i + 2, lines.size());
      EXPECT_EQ(lines[i + 1].rfind("# ", 0), 0u) << lines[i + 1];
      comments++;
      i++;
      continue;
    }
    values.push_back(l);
  }
  ASSERT_EQ(values.size(), 91u);
  for (size_t i = 0; i < 91; i++) EXPECT_EQ(values[i], kFreshRows[i].first + " = " + kFreshRows[i].second);
  EXPECT_EQ(comments, 42u);
  EXPECT_NE(text.find("\r\n\r\n# field of view, % of the game's\r\nfov = 100\r\n"), std::string::npos);
  EXPECT_NE(text.find("\r\n\r\n# the trio's \"time to turn in\" lines and Ashlow's night 1 \"can we go back now\" "
                      "left out; false: as the game\r\nquiet_turn_in = false\r\n"),
            std::string::npos);
  EXPECT_NE(text.find("# 0 to 100, 50 leaves the picture alone\r\nbrightness = 50\r\ncontrast = 50\r\n"),
            std::string::npos);

  // The file is TOML with the values written.
  toml::table t;
  try {
    t = toml::parse(text);
  } catch (const toml::parse_error& e) {
    FAIL() << e.what();
  }
  EXPECT_EQ(t.size(), 91u);
  EXPECT_EQ(t["display_mode"].value<std::string>(), "windowed");
  EXPECT_EQ(t["width"].value<int64_t>(), 1920);
  EXPECT_EQ(t["aspect"].value<std::string>(), "4:3");
  EXPECT_EQ(t["vsync"].value<bool>(), true);
  EXPECT_EQ(t["fps_counter"].value<bool>(), false);
  EXPECT_EQ(t["key_a"].value<std::string>(), "Space");
  EXPECT_EQ(t["key_rthumb"].value<std::string>(), "Mouse3");
  EXPECT_EQ(t["pad_rthumb"].value<std::string>(), "RThumb");
  EXPECT_EQ(t["colorblind"].value<std::string>(), "off");
}

TEST(SettingsFile, WriterNamesPastTheListAsTheLast) {
  app::Settings s;
  s.display_mode = 7;
  s.aspect = app::AspectMode(9);
  s.pad_b = 40;
  s.colorblind = 4;
  s.key_a = 0;
  s.key_b = 0x70;
  s.vsync = false;
  std::string text = app::WriteText(s);
  toml::table t = toml::parse(text);
  EXPECT_EQ(t["display_mode"].value<std::string>(), "fullscreen");
  EXPECT_EQ(t["aspect"].value<std::string>(), "stretch");
  EXPECT_EQ(t["pad_b"].value<std::string>(), "RThumb");
  EXPECT_EQ(t["colorblind"].value<std::string>(), "tritanopia");
  EXPECT_EQ(t["key_a"].value<std::string>(), "none");
  EXPECT_EQ(t["key_b"].value<std::string>(), "F1");
  EXPECT_EQ(t["vsync"].value<bool>(), false);
  // And the reader takes back what the writer wrote.
  app::Settings back;
  back.display_mode = 0;
  app::ReadText(back, text);
  EXPECT_EQ(back.display_mode, 2u);
  EXPECT_EQ(back.key_a, 0u);
  EXPECT_EQ(back.key_b, 0x70u);
  EXPECT_FALSE(back.vsync);
}

}  // namespace
