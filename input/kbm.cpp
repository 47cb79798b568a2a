// Keyboard and mouse as the first controller, and the player's controller settings on every port:
// remapping, stick dead zone and response, camera inversion, the window's key and mouse state,
// cursor confinement and rumble strength.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "app/settings.h"
#include "input/host_input.h"
#include "input/input.h"
#include "input/input_internal.h"
#include "input/neighbours.h"

namespace app {

const char* const kPadInputNames[16] = {"A",  "B",    "X",    "Y",     "Black", "White", "LT",     "RT",
                                        "Up", "Down", "Left", "Right", "Start", "Back",  "LThumb", "RThumb"};
const char* const kKeyBindNames[24] = {
    "A",           "B",          "X",          "Y",           "Black",        "White",
    "LT",          "RT",         "D-pad up",   "D-pad down",  "D-pad left",   "D-pad right",
    "Start",       "Back",       "Left stick click", "Right stick click", "Move forward", "Move back",
    "Move left",   "Move right", "Camera up",  "Camera down", "Camera left",  "Camera right"};

namespace {

std::atomic<uint8_t> g_down[256];
std::atomic<int32_t> g_mouse_dx{0}, g_mouse_dy{0};
std::atomic<int> g_kbm_speed{3};
std::atomic<bool> g_kbm_stick{false};
std::atomic<bool> g_raw{false};
std::atomic<bool> g_clipped{false};

constexpr const char* kKbmSpeedName[4] = {"slow walk", "walk", "slow run", "run"};
constexpr float kKbmSpeedReach[4] = {0.5f, 0.68f, 0.86f, 1.0f};

// The mouse's share of the right stick; touched only by the pad poll.
struct MouseStick {
  float x = 0, y = 0;
  int64_t last = 0;
} s_mouse;

constexpr uint32_t Settings::*kPadSource[16] = {
    &Settings::pad_a,  &Settings::pad_b,    &Settings::pad_x,    &Settings::pad_y,
    &Settings::pad_black, &Settings::pad_white, &Settings::pad_lt, &Settings::pad_rt,
    &Settings::pad_up, &Settings::pad_down, &Settings::pad_left, &Settings::pad_right,
    &Settings::pad_start, &Settings::pad_back, &Settings::pad_lthumb, &Settings::pad_rthumb};
constexpr uint32_t Settings::*kKeySlot[24] = {
    &Settings::key_a,          &Settings::key_b,           &Settings::key_x,         &Settings::key_y,
    &Settings::key_black,      &Settings::key_white,       &Settings::key_lt,        &Settings::key_rt,
    &Settings::key_up,         &Settings::key_down,        &Settings::key_left,      &Settings::key_right,
    &Settings::key_start,      &Settings::key_back,        &Settings::key_lthumb,    &Settings::key_rthumb,
    &Settings::key_move_forward, &Settings::key_move_back, &Settings::key_move_left, &Settings::key_move_right,
    &Settings::key_camera_up,  &Settings::key_camera_down, &Settings::key_camera_left, &Settings::key_camera_right};
enum Slot { kMoveForward = 16, kMoveBack, kMoveLeft, kMoveRight, kCamUp, kCamDown, kCamLeft, kCamRight };

template <class T>
T rd(const T& field) {
  return std::atomic_ref<T>(const_cast<T&>(field)).load(std::memory_order_relaxed);
}

// An axis value in -1..1 as a stick's int16, rounded to nearest (halves to even).
int16_t stick(double v) {
  v = std::clamp(v, -1.0, 1.0);
  return static_cast<int16_t>(std::nearbyint(v * 32767.0));
}

// Radial dead zone and response of one stick.
void Shape(int16_t& x, int16_t& y, uint32_t dead, uint32_t response) {
  double fx = x / 32767.0, fy = y / 32767.0;
  double m = std::sqrt(fx * fx + fy * fy);
  double z = std::min<uint32_t>(dead, 90) / 100.0;
  if (m <= z) {
    x = y = 0;
    return;
  }
  double k = ((m - z) / (1.0 - z)) * (response / 100.0) / m;
  fx *= k;
  fy *= k;
  double len = std::sqrt(fx * fx + fy * fy);
  if (len > 1.0) {
    fx /= len;
    fy /= len;
  }
  x = stick(fx);
  y = stick(fy);
}

bool held(const Settings& s, int slot) {
  uint32_t code = rd(s.*kKeySlot[slot]);
  return code >= 1 && code <= 255 && g_down[code].load(std::memory_order_relaxed) != 0;
}

void clear_keys() {
  for (auto& k : g_down) k.exchange(0);
}

bool kbm_plays(const Settings& s, input::Host& h) {
  if (!rd(s.keyboard_mouse)) return false;
  void* w = h.GameWindow();
  return w && h.Foreground() == w && !input::neighbours().menu_open();
}

// Keyboard and mouse into port 0's values (game buttons `v`, sticks in the record).
void merge(const Settings& s, int v[16], GuestGamepad* gp, bool pad_active) {
  g_kbm_stick.exchange(false);
  input::Host& h = input::host();
  bool kbm_active = false;
  if (kbm_plays(s, h)) {
    bool any = false;
    for (int i = 0; i < 24; i++) any = any || held(s, i);
    for (int i = 0; i < 16; i++)
      if (held(s, i)) v[i] = 255;
    int x = int(held(s, kMoveRight)) - int(held(s, kMoveLeft));
    int y = int(held(s, kMoveForward)) - int(held(s, kMoveBack));
    bool moved = x != 0 || y != 0;
    g_kbm_stick.exchange(moved);
    if (moved) {
      double r = kKbmSpeedReach[std::clamp(g_kbm_speed.load(), 0, 3)];
      double l = std::sqrt(double(x * x + y * y)) / r;
      gp->lx = stick(x / l);
      gp->ly = stick(y / l);
    }
    int64_t now = h.Counter(), freq = h.Frequency();
    double dt = s_mouse.last ? double(now - s_mouse.last) / double(freq) : 0.016;
    if (!s_mouse.last || dt >= 0.008) {
      int32_t dx = g_mouse_dx.exchange(0), dy = g_mouse_dy.exchange(0);
      float w = float(rd(s.mouse_sensitivity)) / 50.0f / 2000.0f;
      float sx = float(dx / dt) * w * 0.65f + s_mouse.x * 0.35f;
      float sy = float(-dy / dt) * w * 0.65f + s_mouse.y * 0.35f;
      s_mouse.x = std::fabs(sx) < 0.01f ? 0.0f : sx;
      s_mouse.y = std::fabs(sy) < 0.01f ? 0.0f : sy;
      s_mouse.last = now;
    }
    double V = s_mouse.x + int(held(s, kCamRight)) - int(held(s, kCamLeft));
    double Z = (rd(s.mouse_invert_y) ? -s_mouse.y : s_mouse.y) + int(held(s, kCamUp)) - int(held(s, kCamDown));
    kbm_active = std::fabs(V) > 0.2 || std::fabs(Z) > 0.2 || any;
    if (V != 0 || Z != 0) {
      double len = std::sqrt(V * V + Z * Z);
      if (len > 1.0) {
        V /= len;
        Z /= len;
      }
      gp->rx = stick(V);
      gp->ry = stick(Z);
    }
  }
  if (pad_active != kbm_active) NoteDevice(kbm_active);
}

}  // namespace

void InputMessage(void* window, uint32_t msg, uint64_t wp, int64_t lp) {
  input::Host& h = input::host();
  if (!g_raw.load() && window) g_raw.store(h.RegisterRawMouse(window));
  switch (msg) {
    case 6:  // WM_ACTIVATE
      if ((wp & 0xFFFF) == 0) clear_keys();
      break;
    case 8:  // WM_KILLFOCUS
      clear_keys();
      g_mouse_dx.exchange(0);
      g_mouse_dy.exchange(0);
      break;
    case 255: {  // WM_INPUT
      input::RawMouse m;
      if (!h.ReadRaw(lp, &m) || m.type != 0 || (m.flags & 1)) break;
      g_mouse_dx.fetch_add(m.dx);
      g_mouse_dy.fetch_add(m.dy);
      break;
    }
    case 256:  // WM_KEYDOWN
    case 260:  // WM_SYSKEYDOWN
      if (wp > 255) break;
      if (KeyCaptureBinding() != -1 && wp != 121) CaptureKey(unsigned(wp));
      g_down[wp].exchange(1);
      break;
    case 257:  // WM_KEYUP
    case 261:  // WM_SYSKEYUP
      if (wp <= 255) g_down[wp].exchange(0);
      break;
    case 513: case 516: case 519: case 523:  // button down: left, right, middle, extra
    case 514: case 517: case 520: case 524: {  // button up
      bool press = msg == 513 || msg == 516 || msg == 519 || msg == 523;
      uint32_t base = press ? msg : msg - 1;
      unsigned code = base == 513 ? 1 : base == 516 ? 2 : base == 519 ? 4 : ((wp >> 16) & 0xFFFF) == 2 ? 6 : 5;
      if (press) {
        if (KeyCaptureBinding() != -1) CaptureKey(code);
        g_down[code].exchange(1);
      } else {
        g_down[code].exchange(0);
      }
      break;
    }
    case 522: {  // WM_MOUSEWHEEL
      if (!rd(Get().keyboard_mouse) || input::neighbours().menu_open()) break;
      int step = static_cast<int16_t>((wp >> 16) & 0xFFFF) > 0 ? 1 : -1;
      int old = g_kbm_speed.load();
      int now = std::clamp(old + step, 0, 3);
      if (now != old) {
        g_kbm_speed.exchange(now);
        fprintf(stderr, "[INPUT] movement keys: %s\n", kKbmSpeedName[now]);
      }
      break;
    }
    default:
      break;
  }
}

void InputFrame() {
  input::Host& h = input::host();
  if (rd(Get().keyboard_mouse)) {
    void* w = h.GameWindow();
    if (w && h.Foreground() == w && !input::neighbours().menu_open()) {
      input::ScreenRect r;
      if (!h.ClientOnScreen(w, &r)) return;
      h.ClipCursor(&r);
      g_clipped.store(true);
      return;
    }
  }
  if (g_clipped.load()) {
    h.ClipCursor(nullptr);
    g_clipped.store(false);
  }
}

}  // namespace app

using app::rd;

extern "C" {

void app_InputPad(int port, GuestGamepad* gp) {
  const app::Settings& s = app::Get();
  if (!rd(s.controller)) memset(gp, 0, sizeof *gp);
  int src[16];
  for (int i = 0; i < 8; i++) src[i] = gp->analog[i];
  for (int i = 0; i < 8; i++) src[8 + i] = (gp->buttons >> i) & 1 ? 255 : 0;
  int v[16];
  for (int i = 0; i < 16; i++) v[i] = src[std::min<uint32_t>(rd(s.*app::kPadSource[i]), 15)];
  app::Shape(gp->lx, gp->ly, rd(s.deadzone_left), rd(s.sensitivity_left));
  app::Shape(gp->rx, gp->ry, rd(s.deadzone_right), rd(s.sensitivity_right));
  if (port == 0) {
    bool pad_active = false;
    for (int16_t a : {gp->lx, gp->ly, gp->rx, gp->ry}) pad_active = pad_active || std::abs(int(a)) > 16000;
    for (int i = 0; i < 16 && !pad_active; i++) pad_active = src[i] > 64;
    app::merge(s, v, gp, pad_active);
  }
  if (rd(s.invert_camera_x)) gp->rx = static_cast<int16_t>(-gp->rx);
  if (rd(s.invert_camera_y)) gp->ry = static_cast<int16_t>(-gp->ry);
  for (int i = 0; i < 8; i++) gp->analog[i] = static_cast<uint8_t>(v[i]);
  uint16_t b = gp->buttons & 0xFF00;
  for (int k = 0; k < 8; k++)
    if (v[8 + k] > 30) b |= uint16_t(1u << k);
  gp->buttons = b;
}

int app_KbmStick() { return app::g_kbm_stick.load() ? 1 : 0; }

int app_KbmOn() { return rd(app::Get().keyboard_mouse) ? 1 : 0; }

void app_InputRumble(uint16_t* left, uint16_t* right) {
  const app::Settings& s = app::Get();
  uint32_t strength = rd(s.vibration) && rd(s.controller) ? std::min<uint32_t>(rd(s.vibration_strength), 100) : 0;
  *left = static_cast<uint16_t>(uint32_t(*left) * strength / 100);
  *right = static_cast<uint16_t>(uint32_t(*right) * strength / 100);
}

unsigned app_KeyBinding(unsigned slot) { return slot < 24 ? rd(app::Get().*app::kKeySlot[slot]) : 0; }

unsigned app_PadInputKey(unsigned slot) { return slot < 16 ? app_KeyBinding(slot) : 0; }

}  // extern "C"

namespace input::detail {
void reset_kbm() {
  app::clear_keys();
  app::g_mouse_dx.store(0);
  app::g_mouse_dy.store(0);
  app::g_kbm_speed.store(3);
  app::g_kbm_stick.store(false);
  app::g_raw.store(false);
  app::g_clipped.store(false);
  app::s_mouse = app::MouseStick{};
}
}  // namespace input::detail
