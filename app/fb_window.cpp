#include "app/fb_window.h"

#include <mutex>

namespace {
std::mutex s_lock;
std::string s_game_name;
std::string s_title;
}  // namespace

void xbox_FramebufferWindowSetGameName(const char* name) {
  std::lock_guard<std::mutex> lk(s_lock);
  s_game_name = name ? name : "";
}

void xbox_FramebufferWindowSetTitle(const uint16_t* title, int count) {
  std::lock_guard<std::mutex> lk(s_lock);
  if (!s_game_name.empty() || !title) return;
  std::string t;
  for (int i = 0; i < count && title[i]; i++) t.push_back(title[i] < 0x80 ? static_cast<char>(title[i]) : '?');
  s_title = t;
}

std::string xbox_FramebufferWindowTitle() {
  std::lock_guard<std::mutex> lk(s_lock);
  return s_game_name.empty() ? s_title : s_game_name;
}
