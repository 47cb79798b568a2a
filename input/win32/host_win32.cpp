// The Windows host for input: XInput 1.4 for the pads, raw input for the mouse, the foreground
// window, cursor confinement and the performance counter.
#include <windows.h>
#include <xinput.h>

#include "app/settings.h"
#include "host/desktop.h"
#include "input/host_input.h"

namespace input {
namespace {

class Win32Host final : public Host {
 public:
  uint32_t PadState(uint32_t pad, XPad* out) override {
    XINPUT_STATE s{};
    DWORD r = XInputGetState(pad, &s);
    if (r != ERROR_SUCCESS) return r;
    out->packet = s.dwPacketNumber;
    out->buttons = s.Gamepad.wButtons;
    out->left_trigger = s.Gamepad.bLeftTrigger;
    out->right_trigger = s.Gamepad.bRightTrigger;
    out->lx = s.Gamepad.sThumbLX;
    out->ly = s.Gamepad.sThumbLY;
    out->rx = s.Gamepad.sThumbRX;
    out->ry = s.Gamepad.sThumbRY;
    return 0;
  }
  uint32_t PadRumble(uint32_t pad, uint16_t left, uint16_t right) override {
    XINPUT_VIBRATION v{left, right};
    return XInputSetState(pad, &v);
  }
  uint32_t PadCaps(uint32_t pad, uint32_t flags, uint8_t first4[4]) override {
    XINPUT_CAPABILITIES c{};
    DWORD r = XInputGetCapabilities(pad, flags, &c);
    if (r == ERROR_SUCCESS) {
      first4[0] = c.Type;
      first4[1] = c.SubType;
      first4[2] = static_cast<uint8_t>(c.Flags);
      first4[3] = static_cast<uint8_t>(c.Flags >> 8);
    }
    return r;
  }
  bool RegisterRawMouse(void* window) override {
    RAWINPUTDEVICE d{};
    d.usUsagePage = 1;
    d.usUsage = 2;
    d.dwFlags = 0;
    d.hwndTarget = static_cast<HWND>(window);
    return RegisterRawInputDevices(&d, 1, sizeof d) != FALSE;
  }
  bool ReadRaw(int64_t lparam, RawMouse* out) override {
    alignas(8) BYTE buf[48];
    UINT size = sizeof buf;
    UINT got = GetRawInputData(reinterpret_cast<HRAWINPUT>(static_cast<intptr_t>(lparam)), RID_INPUT, buf, &size,
                               sizeof(RAWINPUTHEADER));
    if (got == static_cast<UINT>(-1) || got < sizeof(RAWINPUTHEADER)) return false;
    const RAWINPUT* ri = reinterpret_cast<const RAWINPUT*>(buf);
    out->type = ri->header.dwType;
    if (out->type != RIM_TYPEMOUSE) return true;
    out->flags = ri->data.mouse.usFlags;
    out->dx = ri->data.mouse.lLastX;
    out->dy = ri->data.mouse.lLastY;
    return true;
  }
  void* GameWindow() override { return app::Window(); }
  void* Foreground() override { return GetForegroundWindow(); }
  bool ClientOnScreen(void* window, ScreenRect* out) override {
    RECT rc;
    if (!GetClientRect(static_cast<HWND>(window), &rc)) return false;
    POINT a{rc.left, rc.top}, b{rc.right, rc.bottom};
    ClientToScreen(static_cast<HWND>(window), &a);
    ClientToScreen(static_cast<HWND>(window), &b);
    *out = ScreenRect{a.x, a.y, b.x, b.y};
    return true;
  }
  void ClipCursor(const ScreenRect* r) override {
    if (!r) {
      ::ClipCursor(nullptr);
      return;
    }
    RECT rc{r->left, r->top, r->right, r->bottom};
    ::ClipCursor(&rc);
  }
  int64_t Counter() override {
    LARGE_INTEGER c;
    QueryPerformanceCounter(&c);
    return c.QuadPart;
  }
  int64_t Frequency() override {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return f.QuadPart;
  }
  uint32_t Tick() override { return GetTickCount(); }
  std::string ExeDir() override {
    std::u8string s = kx::desktop::exe_dir().u8string();
    return std::string(s.begin(), s.end());
  }
};

}  // namespace

Host& PlatformHost() {
  static Win32Host* h = new Win32Host;
  return *h;
}

}  // namespace input
