// The start page's open flag, the presenter slot and the flip rule of the overlay.
#include "app/overlay_entries.h"

#include <atomic>
#include <mutex>

namespace app {

namespace {
std::atomic<bool> g_start{false};
}  // namespace

bool OpenStartMenu() { return g_start.exchange(true); }
bool StartMenuOpen() { return g_start.load(); }

}  // namespace app

namespace {
std::atomic<XboxPresenter> s_presenter{nullptr};
// The overlay's shown and hide-at-next-flip flags, under the overlay lock once it exists (the first
// overlay publication creates it).
std::atomic<int> s_ov_lock_init{0};
std::mutex& ov_lock() {
  static std::mutex* m = new std::mutex;
  return *m;
}
bool s_ov_on = false;
bool s_ov_hide_on_flip = false;
}  // namespace

void xbox_FramebufferWindowSetPresenter(XboxPresenter presenter) { s_presenter.store(presenter); }

XboxPresenter xbox_FramebufferWindowPresenter() { return s_presenter.load(); }

void xbox_FramebufferWindowFlipped() {
  if (s_ov_lock_init.load() != 2) return;
  std::lock_guard<std::mutex> lk(ov_lock());
  if (s_ov_hide_on_flip) {
    s_ov_on = false;
    s_ov_hide_on_flip = false;
  }
}
