// Which device the button prompts name: the setting can force controller or keyboard; otherwise
// the device played with last, remembered across starts in input_device.txt beside the executable.
#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "app/settings.h"
#include "host/desktop.h"
#include "host/sys.h"
#include "input/host_input.h"
#include "input/input.h"
#include "input/input_internal.h"

namespace app {
namespace {

std::atomic<int> kbm{-1};       // the start-up decision
std::atomic<int> g_device{-1};  // the device played with last

template <class T>
T rd(T& field) {
  return std::atomic_ref<T>(field).load(std::memory_order_relaxed);
}

std::filesystem::path utf8_path(const std::string& s) { return std::filesystem::path(std::u8string(s.begin(), s.end())); }

constexpr const char* kDeviceFile = "input_device.txt";

// The first line of input_device.txt (at most 31 characters): 1 keyboard, 0 controller, -1 neither.
int remembered_device() {
  std::ifstream in(utf8_path(ExeDirFile(kDeviceFile)), std::ios::binary);
  if (!in) return -1;
  char line[32] = {};
  in.getline(line, sizeof line);
  if (strncmp(line, "keyboard", 8) == 0) return 1;
  if (strncmp(line, "controller", 10) == 0) return 0;
  return -1;
}

bool any_pad_connected() {
  for (uint32_t i = 0; i < 4; i++) {
    uint8_t caps[4];
    if (input::host().PadCaps(i, 0, caps) == 0) return true;
  }
  return false;
}

int decide() {
  int d = kbm.load();
  if (d >= 0) return d;
  Settings& s = Get();
  const char* why;
  uint32_t prompts = rd(s.button_prompts);
  if (prompts == 1) {
    d = 0, why = "controller (F10)";
  } else if (prompts == 2) {
    d = 1, why = "keyboard and mouse (F10)";
  } else if (!rd(s.keyboard_mouse)) {
    d = 0, why = "controller (keyboard play is off)";
  } else if (!rd(s.controller)) {
    d = 1, why = "keyboard and mouse (the controller is off)";
  } else if (int r = remembered_device(); r >= 0) {
    d = r, why = r ? "keyboard and mouse, played with last" : "controller, played with last";
  } else if (any_pad_connected()) {
    d = 0, why = "controller (one connected)";
  } else {
    d = 1, why = "keyboard and mouse (no controller)";
  }
  kbm.store(d);
  g_device.store(d);
  fprintf(stderr, "[PROMPTS] button prompts: %s\n", why);
  return d;
}

}  // namespace

std::string ExeDirFile(const std::string& name) {
  std::string dir = input::host().ExeDir();
  if (dir.empty()) return name;
  char last = dir.back();
#ifdef _WIN32
  if (last != '\\' && last != '/') dir += '\\';
#else
  if (last != '\\' && last != '/') dir += '/';
#endif
  return dir + name;
}

bool PromptsKbm() { return decide() == 1; }

bool PromptsKbmNow() {
  uint32_t prompts = rd(Get().button_prompts);
  if (prompts == 1) return false;
  if (prompts == 2) return true;
  int start = decide();
  int dev = g_device.load(std::memory_order_relaxed);
  return dev >= 0 ? dev == 1 : start == 1;
}

void NoteDevice(bool keyboard) {
  int v = keyboard ? 1 : 0;
  if (g_device.exchange(v) == v) return;
  // Written to a name of this process's own and moved over the old file, so a reader never sees
  // half a line.
  std::filesystem::path to = utf8_path(ExeDirFile(kDeviceFile));
  std::filesystem::path tmp = to;
  tmp += ".tmp" + std::to_string(kx::sys::process_id());
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);  // "\n" line ends on every host
    if (!out) return;
    out << (keyboard ? "keyboard\n" : "controller\n");
    if (!out.flush()) {
      out.close();
      std::error_code ec;
      std::filesystem::remove(tmp, ec);
      return;
    }
  }
  std::string err;
  if (!kx::desktop::replace_file(tmp, to, &err)) {
    std::error_code ec;
    std::filesystem::remove(tmp, ec);
  }
}

}  // namespace app

extern "C" int app_PromptsKbm() { return app::PromptsKbmNow() ? 1 : 0; }

namespace input::detail {
void reset_device() {
  app::kbm.store(-1);
  app::g_device.store(-1);
}
}  // namespace input::detail
