// Fixture of the input tests: a fresh guest space, the settings store in a scratch folder, a host
// whose pads, raw mouse records, windows, counter and tick the test sets, the overlay and game
// patch answers the test gives, and every input switch and state at its start.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "app/settings_store.h"
#include "guest/testing.h"
#include "input/host_input.h"
#include "input/input.h"
#include "input/neighbours.h"

namespace inputtest {

namespace fs = std::filesystem;

class FakeHost : public input::Host {
 public:
  bool connected[4] = {};
  input::XPad pads[4];
  int pad_reads = 0;
  struct RumbleCall {
    uint32_t pad;
    uint16_t left, right;
  };
  std::vector<RumbleCall> rumbles;
  uint32_t rumble_result = 0;
  std::map<int64_t, input::RawMouse> raw;
  bool register_ok = true;
  int registrations = 0;
  void* window = reinterpret_cast<void*>(0x1000);
  void* foreground = reinterpret_cast<void*>(0x1000);
  bool client_ok = true;
  input::ScreenRect client{100, 50, 740, 530};
  std::vector<bool> clips;  // true: confined, false: released
  int64_t counter = 1000000, frequency = 1000000;
  uint32_t tick = 5000;
  std::string exe_dir;
  bool keys[256] = {};

  uint32_t PadState(uint32_t pad, input::XPad* out) override {
    pad_reads++;
    if (pad > 3 || !connected[pad]) return input::kNotConnected;
    *out = pads[pad];
    return 0;
  }
  uint32_t PadRumble(uint32_t pad, uint16_t l, uint16_t r) override {
    rumbles.push_back({pad, l, r});
    return rumble_result;
  }
  uint32_t PadCaps(uint32_t pad, uint32_t, uint8_t first4[4]) override {
    if (pad > 3 || !connected[pad]) return input::kNotConnected;
    first4[0] = 1, first4[1] = 1, first4[2] = 4, first4[3] = 0;
    return 0;
  }
  bool RegisterRawMouse(void*) override {
    registrations++;
    return register_ok;
  }
  bool ReadRaw(int64_t lparam, input::RawMouse* out) override {
    auto it = raw.find(lparam);
    if (it == raw.end()) return false;
    *out = it->second;
    return true;
  }
  void* GameWindow() override { return window; }
  void* Foreground() override { return foreground; }
  bool ClientOnScreen(void*, input::ScreenRect* out) override {
    if (!client_ok) return false;
    *out = client;
    return true;
  }
  void ClipCursor(const input::ScreenRect* r) override { clips.push_back(r != nullptr); }
  int64_t Counter() override { return counter; }
  int64_t Frequency() override { return frequency; }
  uint32_t Tick() override { return tick; }
  std::string ExeDir() override { return exe_dir; }
  bool GameKeyDown(int vk) override { return vk >= 0 && vk < 256 && keys[vk]; }
};

// What the overlay and the game patches answer in a test.
struct Answers {
  bool menu_open = false;
  int in_game = 0;
  int instant_step = 0;
  int pad_menu_combo = 1;
  std::vector<std::pair<uint32_t, uint32_t>> quit_calls;  // port, record address
  void (*quit_body)(uint32_t port, uint32_t pad) = nullptr;
};
Answers& answers();

class InputTest : public gx::testing::GuestTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  app::Settings& settings() { return app::Get(); }
  const fs::path& dir() const { return dir_; }
  std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  void write_file(const fs::path& p, const std::string& text) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << text;
  }
  // Sets an environment variable until the test ends.
  void env(const char* name, const char* value);

  FakeHost host_;

 private:
  fs::path dir_;
  std::vector<std::pair<std::string, std::string>> saved_env_;
  std::vector<std::string> unset_env_;
};

}  // namespace inputtest
