// The Linux host for input: no pads, no raw mouse records and no foreground window (the headless
// desktop has no input devices); the counter and tick are real.
#include <chrono>

#include "app/settings.h"
#include "host/desktop.h"
#include "input/host_input.h"

namespace input {
namespace {

class PosixHost final : public Host {
 public:
  uint32_t PadState(uint32_t, XPad*) override { return kNotConnected; }
  uint32_t PadRumble(uint32_t, uint16_t, uint16_t) override { return kNotConnected; }
  uint32_t PadCaps(uint32_t, uint32_t, uint8_t*) override { return kNotConnected; }
  bool RegisterRawMouse(void*) override { return true; }
  bool ReadRaw(int64_t, RawMouse*) override { return false; }
  void* GameWindow() override { return app::Window(); }
  void* Foreground() override { return nullptr; }
  bool ClientOnScreen(void*, ScreenRect*) override { return false; }
  void ClipCursor(const ScreenRect*) override {}
  int64_t Counter() override {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }
  int64_t Frequency() override { return 1000000000; }
  uint32_t Tick() override { return static_cast<uint32_t>(kx::desktop::tick_ms()); }
  std::string ExeDir() override { return kx::desktop::exe_dir().string(); }
};

}  // namespace

Host& PlatformHost() {
  static PosixHost* h = new PosixHost;
  return *h;
}

}  // namespace input
