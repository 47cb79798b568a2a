// Single settings for the rest of the system, read without a lock once the store has loaded, and
// the display configuration derived from them: boot aspect, output aspect, render scale, the
// display mode handed to the game window, plus the window handle, the executable's folder and the
// overlay lock.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "app/fb_window.h"
#include "app/settings_store.h"
#include "host/desktop.h"
#include "host/sys.h"

namespace app {
namespace {

template <class T>
T rd(T& field) {
  return std::atomic_ref<T>(field).load(std::memory_order_relaxed);
}

Settings& live() { return g_store.Get(); }

constexpr const char* kAspectText[] = {"4:3", "16:9", "stretch"};

// Set once the window is known not to come up (switched off, or its thread gave up).
std::atomic<bool> s_no_window{false};

void client(int* w, int* h) {
  *w = *h = 0;
  if (void* win = Window()) kx::desktop::client_size(win, w, h);
}

}  // namespace

AspectMode BootAspect() {
  live();
  return g_store.boot_aspect();
}

void SetBootAspect(AspectMode mode) {
  live();
  g_store.set_boot_aspect(mode);
  kx::sys::set_env("RECOMP_ASPECT", kAspectText[uint32_t(mode) < 3 ? uint32_t(mode) : 0]);
}

float Aspect() {
  AspectMode a = BootAspect();
  if (a == AspectMode::k16x9) return 1.7777778f;
  if (a == AspectMode::kStretch) {
    int w, h;
    client(&w, &h);
    float r = float(w > 0 ? w : 1) / float(h > 0 ? h : 1);
    return r < 1.3333334f ? 1.3333334f : r;
  }
  return 1.3333334f;
}

float RenderScale(uint32_t guest_height) {
  Settings& s = live();
  uint32_t ih = rd(s.internal_height);
  float target;
  if (ih != 0) {
    target = float(ih);
  } else {
    int w, h;
    client(&w, &h);
    target = float(h > 0 ? h : 1) * float(rd(s.render_percent)) / 100.0f;
    uint32_t cap = rd(s.render_max_height);
    if (cap != 0 && float(cap) < target) target = float(cap);
  }
  float scale = target / float(guest_height ? guest_height : 1);
  return scale < 1.0f ? 1.0f : scale;
}

void ApplyDisplay() {
  Settings& s = live();
  uint32_t mode = rd(s.display_mode), w = rd(s.width), h = rd(s.height);
  if (w != 0 && h != 0) {
    xbox_FramebufferWindowSetDisplay(int(mode), int(w), int(h));
    return;
  }
  int sw = 0, sh = 0;
  kx::desktop::screen_size(&sw, &sh);
  if (mode == 0)
    xbox_FramebufferWindowSetDisplay(0, (sw * 3) >> 2, (sh * 3) >> 2);
  else if (mode == 2)
    xbox_FramebufferWindowSetDisplay(2, 0, 0);
  else
    xbox_FramebufferWindowSetDisplay(int(mode), sw, sh);
}

void* Window() {
  if (void* h = xbox_FramebufferWindowHwnd()) return h;
  // A window that is switched off or whose thread gave up is not waited for again.
  if (s_no_window.load()) return nullptr;
  if (!xbox_FramebufferWindowStart()) {
    s_no_window.store(true);
    return nullptr;
  }
  for (int i = 0; i < 500; i++) {
    if (void* h = xbox_FramebufferWindowHwnd()) return h;
    if (fb_window_gave_up()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (void* h = xbox_FramebufferWindowHwnd()) return h;
  s_no_window.store(true);
  return nullptr;
}

std::filesystem::path ExeDir() {
  static const std::filesystem::path dir = kx::desktop::exe_dir();
  return dir;
}

std::recursive_mutex& UiLock() {
  static std::recursive_mutex lock;
  return lock;
}

}  // namespace app

using app::rd;

extern "C" {
int app_AudioTrace() { return rd(app::live().audio_trace) ? 1 : 0; }
int app_Speakers() { return rd(app::live().speakers) == 6 ? 6 : 2; }
int kestr_TutorialsOnce() { return rd(app::live().tutorials_once) ? 1 : 0; }
int kestr_QuietTurnIn() { return rd(app::live().quiet_turn_in) ? 1 : 0; }
int kestr_HideSaveIcon() { return rd(app::live().hide_save_icon) ? 1 : 0; }
int kestr_CutsceneBarsHidden() { return rd(app::live().cutscene_bars_hidden) ? 1 : 0; }
unsigned kestr_TurnResponse() { return rd(app::live().turn_response); }
int kestr_InstantStep() { return rd(app::live().instant_step) ? 1 : 0; }
int kestr_TurnFullSpeed() { return rd(app::live().turn_full_speed) ? 1 : 0; }
unsigned kestr_FovPercent() { return std::clamp(rd(app::live().fov), 80u, 130u); }
unsigned kestr_FrameRate() { return rd(app::live().frame_rate) < 60 ? 30u : 60u; }
int kestr_PadMenuCombo() { return 1; }
int kestr_HDTextures() {
  static std::atomic<int> cached{-1};
  int v = cached.load(std::memory_order_relaxed);
  if (v < 0) {
    const char* e = getenv("RECOMP_HD_TEXTURES");
    v = e && e[0] == '1' ? 1 : 0;
    cached.store(v, std::memory_order_relaxed);
  }
  return v;
}
}
