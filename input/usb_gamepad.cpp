// The emulated console gamepad behind the emulated USB host controller: its descriptors and
// control requests, and its input report built from the host pad of the same number, with
// RECOMP_PAD_PRESS presses and the pad scripts laid over it.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "input/host_input.h"
#include "input/input.h"
#include "input/input_internal.h"

namespace {

constexpr uint8_t s_device_desc[18] = {0x12, 0x01, 0x10, 0x01, 0x00, 0x00, 0x00, 0x08, 0x5E,
                                       0x04, 0x89, 0x02, 0x21, 0x01, 0x00, 0x00, 0x00, 0x01};
constexpr uint8_t s_config_desc[32] = {0x09, 0x02, 0x20, 0x00, 0x01, 0x01, 0x00, 0x80, 0x32, 0x09, 0x04,
                                       0x00, 0x00, 0x02, 0x58, 0x42, 0x00, 0x00, 0x07, 0x05, 0x81, 0x03,
                                       0x20, 0x00, 0x04, 0x07, 0x05, 0x02, 0x03, 0x20, 0x00, 0x04};
constexpr uint8_t xid_desc[16] = {0x10, 0x42, 0x00, 0x01, 0x01, 0x02, 0x14, 0x06,
                                  0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
constexpr uint8_t caps_in[20] = {0x00, 0x14, 0xFF, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
constexpr uint8_t caps_out[6] = {0x00, 0x06, 0xFF, 0xFF, 0xFF, 0xFF};

std::atomic<uint8_t> s_address[4];
std::atomic<uint8_t> s_configuration[4];

// RECOMP_PAD_PRESS: a button mask pressed for `hold` ms of every `period` ms on pad 0.
struct Press {
  bool read = false;
  uint8_t mask = 0;
  uint32_t period = 2000, hold = 250, start = 0;
} s_press;
std::mutex s_press_lock;
uint32_t s_diag_last = 0;
bool s_diag_any = false;

constexpr int kStall = -1;

int give(uint8_t* data, int size, const uint8_t* what, int what_size, int wanted) {
  int n = std::min({size, what_size, wanted});
  if (n < 0) n = 0;
  memcpy(data, what, size_t(n));
  return n;
}

uint8_t press_mask() {
  std::lock_guard<std::mutex> lk(s_press_lock);
  if (!s_press.read) {
    s_press.read = true;
    const char* v = getenv("RECOMP_PAD_PRESS");
    if (v && *v) {
      char* e;
      unsigned long nums[3];
      int n = 0;
      const char* p = v;
      while (n < 3) {
        nums[n++] = strtoul(p, &e, 0);
        if (*e != ',') break;
        p = e + 1;
      }
      s_press.mask = static_cast<uint8_t>(nums[0]);
      uint32_t period = n >= 2 ? static_cast<uint32_t>(nums[1]) : 2000;
      if (period == 0) period = 2000;
      uint32_t hold;
      if (n >= 3) {
        hold = static_cast<uint32_t>(nums[2]);
        if (hold == 0 || hold >= period) hold = period / 4;
      } else {
        hold = 250 < period ? 250 : period / 4;
      }
      s_press.period = period;
      s_press.hold = hold;
      if (s_press.mask) {
        s_press.start = input::host().Tick();
        fprintf(stderr, "  PAD: synthesising button mask 0x%02X for %u ms every %u ms\n", s_press.mask, hold, period);
      }
    }
  }
  if (!s_press.mask) return 0;
  return (input::host().Tick() - s_press.start) % s_press.period < s_press.hold ? s_press.mask : 0;
}

}  // namespace

extern "C" {

int usb_gamepad_report(int pad, uint8_t* report, int size) {
  if (size < 20) return 0;
  pad &= 3;
  uint8_t mask = pad == 0 ? press_mask() : 0;
  PadReport r{};
  r.length = 20;
  if (getenv("RECOMP_INPUT_DIAG")) {
    uint32_t now = input::host().Tick();
    if (!s_diag_any || now - s_diag_last >= 1000) {
      s_diag_any = true;
      s_diag_last = now;
      HostPadState d{};
      uint32_t res = xbox_InputGetState(0, &d);
      fprintf(stderr, "  [INPUT] kbd_env=%d window_has_RETURN=%d InputGetState=%lu buttons=0x%04X\n",
              getenv("RECOMP_KEYBOARD") ? 1 : 0, input::host().GameKeyDown(0x0D) ? 1 : 0,
              static_cast<unsigned long>(res), res == 0 ? d.pad.buttons : 0);
    }
  }
  HostPadState s{};
  if (xbox_InputGetState(uint32_t(pad), &s) == 0) {
    r.buttons = static_cast<uint16_t>(((s.pad.buttons & 0xFF) | mask) | (s.pad.buttons & 0xFF00));
    memcpy(r.analog, s.pad.analog, 8);
    r.lx = s.pad.lx;
    r.ly = s.pad.ly;
    r.rx = s.pad.rx;
    r.ry = s.pad.ry;
  } else {
    r.buttons = mask;
  }
  input::pad_script_apply(pad, &r);
  memcpy(report, &r, 20);
  return 20;
}

int usb_gamepad_control(int pad, const uint8_t* setup, uint8_t* data, int size) {
  pad &= 3;
  uint8_t type = (setup[0] >> 5) & 3;
  bool in = (setup[0] & 0x80) != 0;
  uint8_t request = setup[1];
  uint16_t value = uint16_t(setup[2] | (setup[3] << 8));
  int length = setup[6] | (setup[7] << 8);
  uint8_t desc = uint8_t(value >> 8);
  switch (type) {
    case 0:  // standard
      switch (request) {
        case 0:  // GET_STATUS
          if (!in || size < 2) return kStall;
          data[0] = data[1] = 0;
          return 2;
        case 1: case 3: case 11:  // CLEAR_FEATURE, SET_FEATURE, SET_INTERFACE
          return 0;
        case 5:  // SET_ADDRESS
          s_address[pad].store(uint8_t(value & 0x7F));
          return 0;
        case 6:  // GET_DESCRIPTOR
          if (desc == 1) return give(data, size, s_device_desc, 18, length);
          if (desc == 2) return give(data, size, s_config_desc, 32, length);
          return kStall;
        case 8:  // GET_CONFIGURATION
          if (!in || size < 1) return kStall;
          data[0] = s_configuration[pad].load();
          return 1;
        case 9:  // SET_CONFIGURATION
          s_configuration[pad].store(uint8_t(value & 0xFF));
          return 0;
        default:
          return kStall;
      }
    case 1:  // class
      if (request == 1 && in) {
        uint8_t report[20];
        usb_gamepad_report(pad, report, 20);
        return give(data, size, report, 20, length);
      }
      return kStall;
    case 2:  // vendor
      if (!in) return 0;
      if (request == 6) return desc == 0x42 ? give(data, size, xid_desc, 16, length) : kStall;
      if (request == 1) {
        if (desc == 1) return give(data, size, caps_in, 20, length);
        if (desc == 2) return give(data, size, caps_out, 6, length);
      }
      return kStall;
    default:
      return kStall;
  }
}

uint8_t usb_gamepad_address(int pad) { return s_address[pad & 3].load(); }

int usb_gamepad_configured(int pad) { return s_configuration[pad & 3].load() != 0 ? 1 : 0; }

}  // extern "C"

namespace input::detail {
void reset_usb() {
  for (auto& a : s_address) a.store(0);
  for (auto& c : s_configuration) c.store(0);
  std::lock_guard<std::mutex> lk(s_press_lock);
  s_press = Press{};
  s_diag_any = false;
}
}  // namespace input::detail
