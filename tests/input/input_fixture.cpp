#include "input_fixture.h"

namespace inputtest {

namespace {
Answers s_answers;
bool menu_open() { return s_answers.menu_open; }
int in_game() { return s_answers.in_game; }
int instant_step() { return s_answers.instant_step; }
int pad_menu_combo() { return s_answers.pad_menu_combo; }
void quit_pad(uint32_t port, uint32_t pad) {
  s_answers.quit_calls.push_back({port, pad});
  if (s_answers.quit_body) s_answers.quit_body(port, pad);
}

constexpr const char* kSwitches[] = {
    "RECOMP_HLE_XINPUT", "RECOMP_PAD_TRACE",  "RECOMP_RUMBLE_TRACE", "RECOMP_STICK_RANGE",     "RECOMP_KEYBOARD",
    "RECOMP_PAD_SCRIPT", "RECOMP_PAD_LIVE",   "RECOMP_PAD_PRESS",    "RECOMP_INPUT_DIAG",      "RECOMP_PROMPT_VARIANTS",
    "RECOMP_INSTANT_STEP", "RECOMP_KEYBOARD_MOUSE", "RECOMP_BUTTON_PROMPTS"};
}  // namespace

Answers& answers() { return s_answers; }

void InputTest::SetUp() {
  GuestTest::SetUp();
  std::string tmpl = (fs::temp_directory_path() / "kestr_input_XXXXXX").string();
  ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
  dir_ = tmpl;
  host_.exe_dir = dir_.string();
  for (const char* s : kSwitches) env(s, nullptr);
  app::g_store.Reset(dir_, [] {});
  input::SetHost(&host_);
  input::SetPollerEnabled(false);
  input::ResetForTests();
  s_answers = Answers{};
  input::neighbours() = input::Neighbours{&menu_open, &in_game, &quit_pad, &instant_step, &pad_menu_combo};
}

void InputTest::TearDown() {
  input::neighbours() = input::RealNeighbours();
  input::SetHost(nullptr);
  input::ResetForTests();
  app::g_store.Reset({}, nullptr);
  for (auto it = saved_env_.rbegin(); it != saved_env_.rend(); ++it) setenv(it->first.c_str(), it->second.c_str(), 1);
  for (const std::string& n : unset_env_) unsetenv(n.c_str());
  saved_env_.clear();
  unset_env_.clear();
  std::error_code ec;
  fs::remove_all(dir_, ec);
  GuestTest::TearDown();
}

void InputTest::env(const char* name, const char* value) {
  const char* old = getenv(name);
  if (old) saved_env_.push_back({name, old});
  else unset_env_.push_back(name);
  if (value) setenv(name, value, 1);
  else unsetenv(name);
}

}  // namespace inputtest
