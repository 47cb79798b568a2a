// The host side of controller, keyboard and mouse input behind one small seam: the pads (XInput 1.4
// on Windows, none on Linux), raw mouse input, the foreground window and cursor confinement, the
// performance counter and tick, and the executable's folder. Tests install their own.
#pragma once
#include <cstdint>
#include <string>

namespace input {

// One XInput pad state, as XInputGetState gives it.
struct XPad {
  uint32_t packet = 0;
  uint16_t buttons = 0;
  uint8_t left_trigger = 0, right_trigger = 0;
  int16_t lx = 0, ly = 0, rx = 0, ry = 0;
};

// XInput's "device not connected".
constexpr uint32_t kNotConnected = 1167;

// The header and motion of one raw input record.
struct RawMouse {
  uint32_t type = 0;   // 0 mouse
  uint16_t flags = 0;  // bit 0: absolute motion
  int32_t dx = 0, dy = 0;
};

struct ScreenRect {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
};

class Host {
 public:
  virtual ~Host() = default;
  // XInputGetState of user index `pad`: 0 with the state, else the error.
  virtual uint32_t PadState(uint32_t pad, XPad* out) = 0;
  // XInputSetState with the two motor speeds.
  virtual uint32_t PadRumble(uint32_t pad, uint16_t left, uint16_t right) = 0;
  // XInputGetCapabilities: 0 with its first four bytes (type, subtype, flags), else the error.
  virtual uint32_t PadCaps(uint32_t pad, uint32_t flags, uint8_t first4[4]) = 0;
  // Registers raw mouse input (usage page 1, usage 2) on the window; true when it took.
  virtual bool RegisterRawMouse(void* window) = 0;
  // Reads the raw input record that a WM_INPUT's lparam names; false when it cannot be read.
  virtual bool ReadRaw(int64_t lparam, RawMouse* out) = 0;
  // The game window (null when there is none) and the foreground window.
  virtual void* GameWindow() = 0;
  virtual void* Foreground() = 0;
  // The window's client rectangle in screen coordinates; false when it cannot be read.
  virtual bool ClientOnScreen(void* window, ScreenRect* out) = 0;
  // Confines the cursor to the rectangle; null releases it.
  virtual void ClipCursor(const ScreenRect* r) = 0;
  virtual int64_t Counter() = 0;
  virtual int64_t Frequency() = 0;
  // Milliseconds of the system tick count.
  virtual uint32_t Tick() = 0;
  // The executable's folder as UTF-8, without a trailing separator.
  virtual std::string ExeDir() = 0;
  // Whether a virtual key is down for the game window (the window's own key table).
  virtual bool GameKeyDown(int vk);
};

// The host in use: the platform's unless a test installed one.
Host& host();
// Installs `h` (null: the platform's again).
void SetHost(Host* h);
// The platform's own.
Host& PlatformHost();

}  // namespace input
