// Headless desktop for Linux builds: a window is a record with a message queue that the thread that
// created it drains, as on Windows; screen, display modes, monitor and tick are what tests set.
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <deque>
#include <mutex>
#include <thread>

#include "host/desktop.h"
#include "host/desktop_headless.h"

namespace kx::desktop {
namespace {

struct Msg {
  uint32_t msg;
  uint64_t wp;
  int64_t lp;
};

struct HWindow {
  WndProc proc = nullptr;
  std::thread::id owner;
  std::deque<Msg> queue;
  std::u16string title;
  bool alive = true, popup = false, topmost = false, visible = true;
  Rect rect;
  int system_menus = 0;
};

constexpr Rect kFrame{8, 31, 8, 8};

struct Desk {
  std::mutex lock;
  int screen_w = 1920, screen_h = 1080;
  std::vector<std::pair<uint32_t, uint32_t>> modes{{1920, 1080}};
  std::pair<uint32_t, uint32_t> current{1920, 1080};
  Monitor monitor{"\\\\.\\DISPLAY1", {0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 1920, 1080};
  std::vector<std::pair<uint32_t, uint32_t>> refused;
  std::vector<std::string> log;
  std::deque<HWindow> windows;  // never shrinks, so handles stay valid
  bool fail_create = false;
};

Desk& desk() {
  static Desk* d = new Desk;  // outlives detached window threads
  return *d;
}

std::atomic<int64_t> s_tick{-1};

HWindow* win(Window w) { return static_cast<HWindow*>(w); }

}  // namespace

std::filesystem::path exe_dir() {
  char buf[4096];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return {};
  buf[n] = 0;
  return std::filesystem::path(buf).parent_path();
}

bool file_time(const std::filesystem::path& p, uint64_t* t) {
  struct stat sb;
  if (::stat(p.c_str(), &sb) != 0) return false;
  *t = uint64_t(sb.st_mtim.tv_sec) * 1000000000ull + uint64_t(sb.st_mtim.tv_nsec);
  return true;
}

bool replace_file(const std::filesystem::path& from, const std::filesystem::path& to, std::string* error) {
  if (::rename(from.c_str(), to.c_str()) == 0) return true;
  if (error) *error = strerror(errno);
  return false;
}

uint64_t tick_ms() {
  int64_t fixed = s_tick.load(std::memory_order_relaxed);
  if (fixed >= 0) return uint64_t(fixed);
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return uint64_t(ts.tv_sec) * 1000 + uint64_t(ts.tv_nsec) / 1000000;
}

uint32_t process_id() { return uint32_t(getpid()); }

void screen_size(int* w, int* h) {
  std::lock_guard<std::mutex> lk(desk().lock);
  *w = desk().screen_w;
  *h = desk().screen_h;
}

bool display_mode(int index, uint32_t* w, uint32_t* h) {
  Desk& d = desk();
  std::lock_guard<std::mutex> lk(d.lock);
  if (index == -1) {
    *w = d.current.first;
    *h = d.current.second;
    return true;
  }
  if (index < 0 || size_t(index) >= d.modes.size()) return false;
  *w = d.modes[size_t(index)].first;
  *h = d.modes[size_t(index)].second;
  return true;
}

Window create_window(const char*, const std::u16string& title, WndProc proc, int client_w, int client_h) {
  Desk& d = desk();
  std::lock_guard<std::mutex> lk(d.lock);
  if (d.fail_create) {
    d.fail_create = false;
    return nullptr;
  }
  HWindow& w = d.windows.emplace_back();
  w.proc = proc;
  w.owner = std::this_thread::get_id();
  w.title = title;
  w.rect = {100, 100, 100 + kFrame.left + client_w + kFrame.right, 100 + kFrame.top + client_h + kFrame.bottom};
  return &w;
}

void destroy_window(Window w) {
  HWindow* h = win(w);
  {
    std::lock_guard<std::mutex> lk(desk().lock);
    if (!h || !h->alive) return;
    h->alive = false;
  }
  h->proc(w, kWmDestroy, 0, 0);
}

bool peek_message(Window* w, uint32_t* msg, uint64_t* wp, int64_t* lp) {
  Desk& d = desk();
  std::lock_guard<std::mutex> lk(d.lock);
  for (HWindow& h : d.windows) {
    if (h.owner != std::this_thread::get_id() || h.queue.empty()) continue;
    Msg m = h.queue.front();
    h.queue.pop_front();
    *w = &h;
    *msg = m.msg;
    *wp = m.wp;
    *lp = m.lp;
    return true;
  }
  return false;
}

void dispatch_message(Window w, uint32_t msg, uint64_t wp, int64_t lp) {
  if (win(w) && win(w)->alive) win(w)->proc(w, msg, wp, lp);
}

bool post_message(Window w, uint32_t msg, uint64_t wp, int64_t lp) {
  std::lock_guard<std::mutex> lk(desk().lock);
  if (!win(w) || !win(w)->alive) return false;
  win(w)->queue.push_back({msg, wp, lp});
  return true;
}

int64_t default_proc(Window w, uint32_t msg, uint64_t wp, int64_t lp) {
  HWindow* h = win(w);
  if (!h) return 0;
  if (msg == kWmSysKeyUp && wp == 0x12) {
    // A lone Alt released: the keyboard menu command, as the system sends it.
    h->proc(w, kWmSysCommand, kScKeyMenu, 0);
  } else if (msg == kWmSysCommand && (wp & 0xFFF0) == kScKeyMenu) {
    std::lock_guard<std::mutex> lk(desk().lock);
    h->system_menus++;
  } else if (msg == kWmClose) {
    destroy_window(w);
  }
  return 0;
}

void set_title(Window w, const std::u16string& title) {
  std::lock_guard<std::mutex> lk(desk().lock);
  if (win(w)) win(w)->title = title;
}

bool client_size(Window w, int* cw, int* ch) {
  std::lock_guard<std::mutex> lk(desk().lock);
  HWindow* h = win(w);
  if (!h || !h->alive) {
    *cw = *ch = 0;
    return false;
  }
  if (h->popup) {
    *cw = h->rect.width();
    *ch = h->rect.height();
  } else {
    *cw = h->rect.width() - kFrame.left - kFrame.right;
    *ch = h->rect.height() - kFrame.top - kFrame.bottom;
  }
  return true;
}

bool monitor_of(Window w, Monitor* m) {
  std::lock_guard<std::mutex> lk(desk().lock);
  if (!win(w)) return false;
  *m = desk().monitor;
  return true;
}

Rect overlapped_frame() { return kFrame; }

void set_popup(Window w, const Rect& r) {
  std::lock_guard<std::mutex> lk(desk().lock);
  if (!win(w)) return;
  win(w)->popup = true;
  win(w)->topmost = true;
  win(w)->rect = r;
}

void set_overlapped(Window w, const Rect& r) {
  std::lock_guard<std::mutex> lk(desk().lock);
  if (!win(w)) return;
  win(w)->popup = false;
  win(w)->topmost = false;
  win(w)->rect = r;
}

bool change_mode(const std::string& device, uint32_t w, uint32_t h) {
  Desk& d = desk();
  std::lock_guard<std::mutex> lk(d.lock);
  for (auto& r : d.refused)
    if (r.first == w && r.second == h) return false;
  d.log.push_back(device + " " + std::to_string(w) + "x" + std::to_string(h));
  d.monitor.rect.right = d.monitor.rect.left + int32_t(w);
  d.monitor.rect.bottom = d.monitor.rect.top + int32_t(h);
  return true;
}

void restore_mode(const std::string& device) {
  Desk& d = desk();
  std::lock_guard<std::mutex> lk(d.lock);
  d.log.push_back(device + " restored");
  d.monitor.rect.right = d.monitor.rect.left + int32_t(d.monitor.reg_w);
  d.monitor.rect.bottom = d.monitor.rect.top + int32_t(d.monitor.reg_h);
}

void exit_process(int code) { _exit(code); }

namespace headless {

void set_screen(int w, int h) {
  std::lock_guard<std::mutex> lk(desk().lock);
  desk().screen_w = w;
  desk().screen_h = h;
}

void set_modes(const std::vector<std::pair<uint32_t, uint32_t>>& modes, std::pair<uint32_t, uint32_t> current) {
  std::lock_guard<std::mutex> lk(desk().lock);
  desk().modes = modes;
  desk().current = current;
}

void set_monitor(const Monitor& m) {
  std::lock_guard<std::mutex> lk(desk().lock);
  desk().monitor = m;
}

void refuse_mode(uint32_t w, uint32_t h) {
  std::lock_guard<std::mutex> lk(desk().lock);
  desk().refused.push_back({w, h});
}

void set_tick(std::optional<uint64_t> ms) { s_tick.store(ms ? int64_t(*ms) : -1, std::memory_order_relaxed); }

void fail_next_create() {
  std::lock_guard<std::mutex> lk(desk().lock);
  desk().fail_create = true;
}

WindowView view(Window w) {
  std::lock_guard<std::mutex> lk(desk().lock);
  WindowView v;
  HWindow* h = win(w);
  if (!h) return v;
  v.exists = h->alive;
  v.popup = h->popup;
  v.topmost = h->topmost;
  v.visible = h->visible;
  v.rect = h->rect;
  v.title = h->title;
  v.system_menus = h->system_menus;
  return v;
}

std::vector<std::string> mode_log() {
  std::lock_guard<std::mutex> lk(desk().lock);
  return desk().log;
}

}  // namespace headless
}  // namespace kx::desktop
