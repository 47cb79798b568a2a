// Host pads in the console's layout: up to four XInput pads read as console gamepads, and with
// RECOMP_KEYBOARD a fixed set of keys as pad 0.
#include <atomic>
#include <cstring>

#include "input/host_input.h"
#include "input/input.h"
#include "input/input_internal.h"

namespace {

std::atomic<int> g_controller_connected[4];
std::atomic<uint32_t> s_keyboard_packet{0};
std::atomic<int> s_keyboard_switch{-1};

bool keyboard_on() {
  int v = s_keyboard_switch.load(std::memory_order_relaxed);
  if (v < 0) {
    v = input::detail::env_on("RECOMP_KEYBOARD") ? 1 : 0;
    s_keyboard_switch.store(v, std::memory_order_relaxed);
  }
  return v == 1;
}

bool down(int vk) { return input::host().GameKeyDown(vk); }

// One axis from a pair of keys: both held give 0.
int16_t axis(int minus, int plus) {
  bool m = down(minus), p = down(plus);
  if (m == p) return 0;
  return p ? 32767 : -32767;
}

uint32_t keyboard_state(HostPadState* s) {
  memset(s, 0, sizeof *s);
  struct Bit {
    int vk;
    uint16_t bit;
  };
  static constexpr Bit kButtons[] = {{0x26, 0x01}, {0x28, 0x02}, {0x25, 0x04}, {0x27, 0x08},
                                     {0x0D, 0x10}, {0x08, 0x20}, {0x10, 0x40}, {0x11, 0x80}};
  for (const Bit& b : kButtons)
    if (down(b.vk)) s->pad.buttons |= b.bit;
  static constexpr int kAnalog[8] = {'Z', 'X', 'A', 'S', 'E', 'Q', '1', '3'};
  for (int i = 0; i < 8; i++)
    if (down(kAnalog[i])) s->pad.analog[i] = 255;
  s->pad.lx = axis(0x64, 0x66);
  s->pad.ly = axis(0x62, 0x68);
  s->pad.rx = axis('J', 'L');
  s->pad.ry = axis('K', 'I');
  uint32_t n = s_keyboard_packet.fetch_add(1) + 1;
  s->packet = n;
  return n;
}

}  // namespace

extern "C" {

int xbox_InputInit() {
  for (uint32_t i = 0; i < 4; i++) {
    input::XPad p;
    g_controller_connected[i].store(input::host().PadState(i, &p) == 0 ? 1 : 0);
  }
  return 0;
}

uint32_t xbox_InputGetState(uint32_t pad, HostPadState* out) {
  if (pad > 3 || !out) return input::kNotConnected;
  input::XPad x;
  uint32_t r = input::host().PadState(pad, &x);
  if (r != 0) {
    g_controller_connected[pad].store(0);
    if (pad == 0 && keyboard_on()) {
      keyboard_state(out);
      return 0;
    }
    return r;
  }
  g_controller_connected[pad].store(1);
  HostPadState s{};
  s.packet = x.packet;
  s.pad.buttons = x.buttons & 0xFF;
  static constexpr uint16_t kFace[6] = {0x1000, 0x2000, 0x4000, 0x8000, 0x0200, 0x0100};  // A B X Y black white
  for (int i = 0; i < 6; i++) s.pad.analog[i] = (x.buttons & kFace[i]) ? 255 : 0;
  s.pad.analog[6] = x.left_trigger;
  s.pad.analog[7] = x.right_trigger;
  s.pad.lx = x.lx;
  s.pad.ly = x.ly;
  s.pad.rx = x.rx;
  s.pad.ry = x.ry;
  if (pad == 0 && keyboard_on()) {
    HostPadState k;
    keyboard_state(&k);
    s.pad.buttons |= k.pad.buttons;
    for (int i = 0; i < 8; i++)
      if (k.pad.analog[i] > s.pad.analog[i]) s.pad.analog[i] = k.pad.analog[i];
    if (k.pad.lx) s.pad.lx = k.pad.lx;
    if (k.pad.ly) s.pad.ly = k.pad.ly;
    if (k.pad.rx) s.pad.rx = k.pad.rx;
    if (k.pad.ry) s.pad.ry = k.pad.ry;
    s.packet = k.packet;
  }
  *out = s;
  return 0;
}

uint32_t xbox_InputSetState(uint32_t pad, const uint16_t* motors) {
  if (pad > 3 || !motors) return input::kNotConnected;
  return input::host().PadRumble(pad, motors[0], motors[1]);
}

int xbox_InputIsConnected(uint32_t pad) { return pad > 3 ? 0 : g_controller_connected[pad].load(); }

uint32_t xbox_InputGetCapabilities(uint32_t pad, uint32_t flags, uint8_t* caps26) {
  if (pad > 3 || !caps26) return input::kNotConnected;
  uint8_t first[4];
  uint32_t r = input::host().PadCaps(pad, flags, first);
  if (r != 0) return r;
  memset(caps26, 0, 26);
  memcpy(caps26, first, 4);
  return 0;
}

}  // extern "C"

namespace input::detail {
void reset_pads() {
  for (auto& c : g_controller_connected) c.store(0);
  s_keyboard_packet.store(0);
  s_keyboard_switch.store(-1);
}
}  // namespace input::detail
