// The game window and its thread. Everything the window does happens on that thread; other
// threads start it, request display modes (posted as message 0x8001), set the title and read the
// key state.
#include "app/fb_window.h"

#include "app/fb_present.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

#include "host/sys.h"

namespace app {

namespace {
void no_save() {}
}  // namespace
void (*g_window_close_save)() = no_save;

namespace {

namespace dk = kx::desktop;

std::atomic<int> s_fb_running{0};
std::atomic<void*> s_hwnd{nullptr};
std::atomic<bool> s_gave_up{false};
std::atomic<uint8_t> s_key_down[256];
std::atomic<FbMsgHook> s_msg_hook{nullptr};
std::atomic<unsigned> s_display_applied{0};
std::atomic<int> s_disp_mode{-1}, s_disp_w{0}, s_disp_h{0};
std::atomic<int> s_aspect{0};
std::atomic<int> s_key_presses{0};
// Window thread only.
bool s_mode_changed = false;

// State with destructors, made once and never destroyed: the detached window thread may still be
// using it while the process exits.
struct Texts {
  std::mutex title_lock;
  std::u16string title = u"Castwright";
  bool title_from_game = false;
  std::u16string title_shown;  // window thread only
  std::string mode_device;     // window thread only
};
Texts& texts() {
  static Texts* t = new Texts;
  return *t;
}

bool equal_nocase(const char* a, const char* b) {
  for (; *a && *b; a++, b++)
    if (tolower(static_cast<unsigned char>(*a)) != tolower(static_cast<unsigned char>(*b))) return false;
  return *a == *b;
}

// Strict UTF-8 to UTF-16; false on a malformed sequence.
bool utf16_of(const char* s, std::u16string* out) {
  const auto* p = reinterpret_cast<const unsigned char*>(s);
  while (*p) {
    uint32_t c = *p++;
    int more = 0;
    if (c >= 0xF0 && c < 0xF5) {
      c &= 0x07;
      more = 3;
    } else if (c >= 0xE0 && c < 0xF0) {
      c &= 0x0F;
      more = 2;
    } else if (c >= 0xC2 && c < 0xE0) {
      c &= 0x1F;
      more = 1;
    } else if (c >= 0x80) {
      return false;
    }
    for (int i = 0; i < more; i++) {
      if ((*p & 0xC0) != 0x80) return false;
      c = (c << 6) | (*p++ & 0x3F);
    }
    if ((more == 2 && c < 0x800) || (more == 3 && (c < 0x10000 || c > 0x10FFFF)) || (c >= 0xD800 && c <= 0xDFFF))
      return false;
    if (c >= 0x10000) {
      c -= 0x10000;
      out->push_back(char16_t(0xD800 + (c >> 10)));
      out->push_back(char16_t(0xDC00 + (c & 0x3FF)));
    } else {
      out->push_back(char16_t(c));
    }
  }
  return true;
}

void release_keys() {
  for (auto& k : s_key_down) k.store(0, std::memory_order_relaxed);
}

void restore_display() {
  if (!s_mode_changed) return;
  dk::restore_mode(texts().mode_device);
  s_mode_changed = false;
}

void apply_display(dk::Window w) {
  restore_display();
  dk::Monitor m;
  if (!dk::monitor_of(w, &m)) return;
  int mode = s_disp_mode.load(), dw = s_disp_w.load(), dh = s_disp_h.load();
  DisplayPlan plan = fb_plan_display(mode, dw, dh, m, dk::overlapped_frame());
  if (plan.switch_mode) {
    bool ok = dk::change_mode(m.device, uint32_t(dw), uint32_t(dh));
    if (!ok) printf("  [FBWIN] %dx%d not available on %s, desktop mode kept\n", dw, dh, m.device.c_str());
    texts().mode_device = m.device.substr(0, 31);
    s_mode_changed = ok;
    dk::monitor_of(w, &m);
  }
  if (plan.popup)
    dk::set_popup(w, m.rect);
  else
    dk::set_overlapped(w, plan.rect);
  fputs(plan.report.c_str(), stdout);
  fflush(stdout);
  s_display_applied.fetch_add(1);
}

int64_t fb_wndproc(dk::Window w, uint32_t msg, uint64_t wp, int64_t lp) {
  if (FbMsgHook hook = s_msg_hook.load()) {
    if (hook(w, msg, wp, lp)) return 1;
  }
  switch (fb_decide(msg, wp, lp)) {
    case WndAction::kDestroyed:
      s_fb_running.exchange(0);
      return 0;
    case WndAction::kReleaseKeys:
      release_keys();
      return 0;
    case WndAction::kClose:
      fputs("[EXIT] game window closed (Alt+F4 / close button)\n", stderr);
      g_window_close_save();
      fflush(stdout);
      fflush(stderr);
      restore_display();
      dk::exit_process(0);
    case WndAction::kKeyDown:
    case WndAction::kSysKeyDown:
      if (wp < 256) s_key_down[wp].store(1, std::memory_order_relaxed);
      if (kx::sys::has_env("RECOMP_KEY_TRACE") && s_key_presses.fetch_add(1) < 40) {
        fprintf(stderr, "  [KEY] down vk=0x%02X\n", unsigned(wp));
        fflush(stderr);
      }
      return msg == dk::kWmKeyDown ? 0 : dk::default_proc(w, msg, wp, lp);
    case WndAction::kKeyUp:
    case WndAction::kSysKeyUp:
      if (wp < 256) s_key_down[wp].store(0, std::memory_order_relaxed);
      return msg == dk::kWmKeyUp ? 0 : dk::default_proc(w, msg, wp, lp);
    case WndAction::kSwallowKeyMenu:
      return 0;
    case WndAction::kApplyDisplay:
      apply_display(w);
      return 0;
    case WndAction::kDefault:
      break;
  }
  return dk::default_proc(w, msg, wp, lp);
}

void show_title(dk::Window w) {
  std::u16string t;
  {
    std::lock_guard<std::mutex> lk(texts().title_lock);
    t = fb_title(texts().title);
  }
  if (t == texts().title_shown) return;
  dk::set_title(w, t);
  texts().title_shown = t;
}

void fb_thread() {
  FbSize size = fb_window_size(getenv("RECOMP_WINDOW_SIZE"), getenv("RECOMP_ASPECT"));
  s_aspect.store(int(size.aspect));
  dk::Window w = dk::create_window("CastwrightFramebuffer", u"Castwright - Framebuffer", fb_wndproc, size.w, size.h);
  if (!w) {
    s_gave_up.store(true);
    s_fb_running.store(0);
    return;
  }
  s_hwnd.store(w);
  int undecided = -1;
  if (s_disp_mode.load() == -1) {
    FbSize again = fb_window_size(getenv("RECOMP_WINDOW_SIZE"), getenv("RECOMP_ASPECT"));
    s_aspect.store(int(again.aspect));
    const char* dm = getenv("RECOMP_DISPLAY_MODE");
    int mode = dm && equal_nocase(dm, "borderless") ? 1 : dm && equal_nocase(dm, "fullscreen") ? 2 : 0;
    s_disp_w.store(again.w);
    s_disp_h.store(again.h);
    if (s_disp_mode.compare_exchange_strong(undecided, mode) && mode != 0) apply_display(w);
  }
  fb_present_start();
  printf("  [FBWIN] framebuffer window open (%ux%u)\n", 640u, 480u);
  while (s_fb_running.load()) {
    dk::Window mw;
    uint32_t msg;
    uint64_t wp;
    int64_t lp;
    while (dk::peek_message(&mw, &msg, &wp, &lp)) dk::dispatch_message(mw, msg, wp, lp);
    bool presenter = fb_present_round(w, s_aspect.load());
    fb_dump_round();
    show_title(w);
    std::this_thread::sleep_for(std::chrono::milliseconds(presenter ? 2 : 16));
  }
  restore_display();
  dk::destroy_window(w);
}

}  // namespace

FbSize fb_window_size(const char* window_size, const char* aspect) {
  FbSize s{640, 480, FbAspect::kKeep4x3};
  int w = 0, h = 0;
  if (window_size && sscanf(window_size, "%dx%d", &w, &h) == 2 && w >= 160 && h >= 120) {
    s.w = w;
    s.h = h;
  }
  if (aspect && equal_nocase(aspect, "stretch"))
    s.aspect = FbAspect::kStretch;
  else if (aspect && strcmp(aspect, "16:9") == 0)
    s.aspect = FbAspect::k16x9;
  return s;
}

std::u16string fb_title(const std::u16string& title) {
  std::u16string t = u"(Castwright) " + title;
  if (t.size() > 127) t.resize(127);
  return t;
}

DisplayPlan fb_plan_display(int mode, int w, int h, const dk::Monitor& m, const dk::Rect& frame) {
  DisplayPlan p;
  const char* reported = "windowed";
  int rw = w, rh = h;
  if (mode == 2 && w > 0) {
    p.switch_mode = h > 0 && (uint32_t(w) != m.reg_w || uint32_t(h) != m.reg_h);
    p.popup = true;
    p.rect = m.rect;
    reported = "fullscreen";
  } else if (mode == 1 || mode == 2) {
    p.popup = true;
    p.rect = m.rect;
    reported = mode == 1 ? "borderless" : "fullscreen";
  } else {
    int cw = w, ch = h;
    if (w <= 0 || h <= 0) {
      cw = rw = 1280;
      ch = rh = 960;
    }
    int ow = cw + frame.left + frame.right, oh = ch + frame.top + frame.bottom;
    int x = m.work.left + (m.work.width() - ow) / 2, y = m.work.top + (m.work.height() - oh) / 2;
    p.rect = {x, y, x + ow, y + oh};
  }
  char line[96];
  snprintf(line, sizeof line, "  [FBWIN] display %s %dx%d\n", reported, rw, rh);
  p.report = line;
  return p;
}

WndAction fb_decide(uint32_t msg, uint64_t wp, int64_t lp) {
  switch (msg) {
    case dk::kWmDestroy: return WndAction::kDestroyed;
    case dk::kWmKillFocus: return WndAction::kReleaseKeys;
    case dk::kWmClose: return WndAction::kClose;
    case dk::kWmKeyDown: return WndAction::kKeyDown;
    case dk::kWmSysKeyDown: return WndAction::kSysKeyDown;
    case dk::kWmKeyUp: return WndAction::kKeyUp;
    case dk::kWmSysKeyUp: return WndAction::kSysKeyUp;
    case dk::kWmSysCommand:
      return (wp & 0xFFF0) == dk::kScKeyMenu && lp == 0 ? WndAction::kSwallowKeyMenu : WndAction::kDefault;
    case dk::kWmApplyDisplay: return WndAction::kApplyDisplay;
    default: return WndAction::kDefault;
  }
}

bool fb_window_gave_up() { return s_gave_up.load(); }

int fb_window_aspect() { return s_aspect.load(); }

std::u16string fb_title_text() {
  std::lock_guard<std::mutex> lk(texts().title_lock);
  return texts().title;
}

unsigned fb_display_applied() { return s_display_applied.load(); }

}  // namespace app

using namespace app;

int xbox_FramebufferWindowStart() {
  static const bool enabled = kx::sys::has_env("RECOMP_FB_WINDOW");
  if (!enabled) return 0;
  int cur = s_fb_running.load();
  if (cur) return cur;
  if (!s_fb_running.compare_exchange_strong(cur, 1)) return cur;
  try {
    std::thread(fb_thread).detach();
  } catch (const std::system_error&) {
    s_fb_running.store(0);
    return 0;
  }
  return 1;
}

void* xbox_FramebufferWindowHwnd() { return s_hwnd.load(); }

void xbox_FramebufferWindowSetDisplay(int mode, int width, int height) {
  s_disp_mode.store(mode);
  s_disp_w.store(width);
  s_disp_h.store(height);
  if (void* w = s_hwnd.load()) kx::desktop::post_message(w, kx::desktop::kWmApplyDisplay, 0, 0);
}

void xbox_FramebufferWindowSetMsgHook(FbMsgHook hook) { s_msg_hook.store(hook); }

int xbox_FramebufferKeyDown(int vk) {
  if (vk < 0 || vk >= 256) return 0;
  return s_key_down[vk].load(std::memory_order_relaxed) ? 1 : 0;
}

void xbox_FramebufferWindowSetTitle(const uint16_t* title, int count) {
  if (!title || !title[0] || count <= 0) return;
  std::lock_guard<std::mutex> lk(texts().title_lock);
  if (texts().title_from_game) return;
  int n = count < 95 ? count : 95;
  std::u16string t;
  for (int i = 0; i < n && title[i]; i++) t.push_back(char16_t(title[i]));
  texts().title = t;
}

void xbox_FramebufferWindowSetGameName(const char* name) {
  if (!name || !*name) return;
  std::u16string t;
  if (!utf16_of(name, &t) || t.empty() || t.size() > 95) return;
  std::lock_guard<std::mutex> lk(texts().title_lock);
  texts().title = t;
  texts().title_from_game = true;
}

void xbox_FramebufferWindowFrameStats(double) {}

int xbox_FramebufferWindowRunning() { return s_fb_running.load(); }
