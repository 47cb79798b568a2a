// The overlay's frame: set-up, the per-frame entry (panel, start page, trainer, FPS counter,
// shader preparation, quit hint and prompt), the menu state and the window's message hook.
#include "app/overlay.h"

#include <imgui.h>

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#ifdef _WIN32
#include <windows.h>
#include <imgui_impl_win32.h>
extern IMGUI_IMPL_API LRESULT ImGui_ImplWin32_WndProcHandler(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam);
#endif

#include "app/fb_window.h"
#include "app/overlay_entries.h"
#include "app/overlay_neighbours.h"
#include "app/settings.h"
#include "gpu/renderer.h"
#include "input/input.h"
#include "kernel/kernel_firmware.h"

namespace app {

namespace {

void assert_failed(const char* expr, const char* file, int line) {
  fprintf(stderr, "[QRVT] overlay library check failed: %s (%s:%d)\n", expr, file, line);
  fflush(stderr);
  abort();
}

std::atomic<bool> g_ui{false};
std::atomic<bool> g_open{false};
std::atomic<bool> g_start{false};
std::atomic<int32_t> g_marks{0};
std::atomic<bool> g_combo_was_held{false};
ImFont* g_game_font = nullptr;

void quit_to_firmware() { xbox_HalReturnToFirmware(2); }

#ifdef _WIN32
bool win32_init(void* window) { return window && ImGui_ImplWin32_Init(window); }
void win32_message(void* window, uint32_t msg, uint64_t wp, int64_t lp) {
  ImGui_ImplWin32_WndProcHandler(static_cast<HWND>(window), msg, WPARAM(wp), LPARAM(lp));
}
void win32_hide_cursor() { SetCursor(nullptr); }
#else
void no_hide_cursor() {}
#endif

constexpr uint32_t kWmSetCursor = 0x0020, kWmKeyDown = 0x0100, kWmChar = 0x0102, kWmSysKeyDown = 0x0104,
                   kWmLButtonDown = 0x0201, kWmRButtonDown = 0x0204, kWmMouseWheel = 0x020A;
constexpr uint64_t kVkReturn = 0x0D, kVkF4 = 0x73, kVkF10 = 0x79;
constexpr int64_t kHtClient = 1;
constexpr int64_t kRepeatBit = int64_t(1) << 30, kAltBit = int64_t(1) << 29;

bool any_menu() { return g_open.load() || g_start.load() || TrainerOpen(); }

uint32_t key_of_button(int button) {
  static constexpr uint32_t Settings::*kKeys[16] = {
      &Settings::key_a,  &Settings::key_b,     &Settings::key_x,     &Settings::key_y,
      &Settings::key_black, &Settings::key_white, &Settings::key_lt,  &Settings::key_rt,
      &Settings::key_up, &Settings::key_down,  &Settings::key_left,  &Settings::key_right,
      &Settings::key_start, &Settings::key_back, &Settings::key_lthumb, &Settings::key_rthumb};
  if (button < 0 || button >= 16) return 0;
  return Get().*kKeys[button];
}

// The key cap's label and half width, or false when no key cap applies.
bool cap_shape(ImFont* font, float z, int button, std::string* label, float* half_w) {
  if (!PromptsKbmNow()) return false;
  uint32_t key = key_of_button(button);
  if (key == 0) return false;
  *label = PromptKeyLabel(key);
  if (*label == "Escape") *label = "Esc";
  float tw = font->CalcTextSizeA(0.56f * z, FLT_MAX, 0.0f, label->c_str()).x;
  *half_w = std::max(0.46f * z, tw / 2 + 0.28f * z);
  return true;
}

float text_w(ImFont* font, float size, const char* text) {
  return font->CalcTextSizeA(size, FLT_MAX, 0.0f, text).x;
}

void shadowed(ImDrawList* dl, ImFont* font, float size, float x, float y, float off, uint32_t colour, const char* text) {
  dl->AddText(font, size, ImVec2(x + off, y + off), 0xc8000000u, text);
  dl->AddText(font, size, ImVec2(x, y), colour, text);
}

}  // namespace

ImguiAssertHandler g_imgui_assert = assert_failed;
void (*g_quit_now)() = quit_to_firmware;
#ifdef _WIN32
bool (*g_ui_platform_init)(void* window) = win32_init;
void (*g_ui_platform_message)(void*, uint32_t, uint64_t, int64_t) = win32_message;
void (*g_hide_cursor)() = win32_hide_cursor;
#else
bool (*g_ui_platform_init)(void* window) = nullptr;
void (*g_ui_platform_message)(void*, uint32_t, uint64_t, int64_t) = nullptr;
void (*g_hide_cursor)() = no_hide_cursor;
#endif

bool MenuOpen() { return any_menu(); }
bool ToggleMenu() { return g_open.exchange(!g_open.load()); }
bool PanelOpen() { return g_open.load(); }
void ClosePanel() { g_open.store(false); }
void CloseStartMenu() { g_start.store(false); }
bool OpenStartMenu() { return g_start.exchange(true); }
bool StartMenuOpen() { return g_start.load(); }
bool UiReady() { return g_ui.load(); }
void AddMark() { g_marks.fetch_add(1); }

void InitUi() {
  std::lock_guard<std::recursive_mutex> lk(UiLock());
  if (g_ui.load()) return;
  IMGUI_CHECKVERSION();
  ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard | ImGuiConfigFlags_NavEnableGamepad |
                    ImGuiConfigFlags_NoMouseCursorChange;
  io.IniFilename = nullptr;
  ImGui::StyleColorsDark();
  ImGui::GetStyle().WindowRounding = 4.0f;
  io.Fonts->AddFontDefault();
  std::filesystem::path font = ExeDir() / "game" / "data" / "gui" / "quorumstd-medium.ttf";
  std::error_code ec;
  if (std::filesystem::exists(font, ec)) g_game_font = io.Fonts->AddFontFromFileTTF(reinterpret_cast<const char*>(font.u8string().c_str()), 64.0f);
  if (g_ui_platform_init) g_ui_platform_init(Window());
  g_ui.store(true);
  xbox_FramebufferWindowSetMsgHook(&MsgHook);
  printf("[QRVT] options: F10 opens the panel, F6 the trainer, Alt+Enter flips windowed / borderless\n");
}

void DrawUi() {
  InputFrame();
  bool held = kestr_PadComboHeld() != 0;
  if (held && !g_combo_was_held.load() && !g_start.load()) g_open.store(!g_open.load());
  g_combo_was_held.store(held);

  ImGuiIO& io = ImGui::GetIO();
  io.MouseDrawCursor = false;
  io.FontGlobalScale = std::max(1.0f, io.DisplaySize.y / 720.0f);

  if (g_start.load())
    DrawPanel(true);
  else if (g_open.load())
    DrawPanel(false);
  if (!g_start.load() && TrainerOpen()) DrawTrainer();

  ImDrawList* fg = ImGui::GetForegroundDrawList();
  ImFont* cur = ImGui::GetFont();
  if (Get().fps_counter) {
    char text[32];
    snprintf(text, sizeof text, "%.0f FPS", double(g_fps.load()));
    float size = 1.25f * ImGui::GetFontSize();
    fg->AddText(cur, size, ImVec2(13, 9), 0xc8000000u, text);
    fg->AddText(cur, size, ImVec2(12, 8), 0xff50ffffu, text);
  }
  uint32_t done = gpu::g_prebuild_done.load(), total = gpu::g_prebuild_total.load();
  if (done < total) {
    char text[64];
    snprintf(text, sizeof text, "Preparing shaders %u / %u", done, total);
    float size = ImGui::GetFontSize(), h = io.DisplaySize.y;
    fg->AddText(cur, size, ImVec2(13, h - size - 9), 0xc8000000u, text);
    fg->AddText(cur, size, ImVec2(12, h - size - 10), 0xffe6e6e6u, text);
  }
  int state = kestr_QuitState();
  if (state == 1 || state == 2) DrawQuit(fg, state, io.DisplaySize.x, io.DisplaySize.y);
}

bool KeyCap(ImDrawList* dl, ImFont* font, float z, float cx, float cy, int button, uint32_t colour) {
  std::string label;
  float hw;
  if (!cap_shape(font, z, button, &label, &hw)) return false;
  float hh = 0.46f * z, round = 0.16f * z;
  ImVec2 a(cx - hw, cy - hh), b(cx + hw, cy + hh);
  dl->AddRectFilled(a, b, 0xff181c20u, round);
  dl->AddRectFilled(ImVec2(a.x + 1, a.y + 1), ImVec2(b.x - 1, b.y - 1), colour, round);
  dl->AddRectFilled(ImVec2(a.x + 0.09f * z, a.y + 0.09f * z), ImVec2(b.x - 0.09f * z, b.y - 0.117f * z), 0xffdaecf2u,
                    0.7f * round);
  float ts = 0.56f * z;
  ImVec2 tsz = font->CalcTextSizeA(ts, FLT_MAX, 0.0f, label.c_str());
  dl->AddText(font, ts, ImVec2(cx - tsz.x / 2, cy - tsz.y / 2 - 0.0135f * z), 0xff181e22u, label.c_str());
  return true;
}

float KeyCapWidth(ImFont* font, float z, int button, float fallback) {
  std::string label;
  float hw;
  if (!cap_shape(font, z, button, &label, &hw)) return fallback;
  return 2 * hw;
}

void DrawQuit(ImDrawList* dl, int state, float w, float h) {
  ImFont* font = g_game_font ? g_game_font : ImGui::GetFont();
  float a = Aspect();
  float pw = std::min(a * h, w), ph = pw / a;
  float ox = (w - pw) / 2, oy = (h - ph) / 2;
  if (state == 1) {
    float t = 0.034f * ph;
    const char* text = "Quit To Desktop";
    ImVec2 sz = font->CalcTextSizeA(t, FLT_MAX, 0.0f, text);
    float right = ox + 0.955f * pw, y = oy + 0.935f * ph;
    float left = right - sz.x;
    float cw = KeyCapWidth(font, t, 13, 0.0f);
    if (!KeyCap(dl, font, t, left - 0.35f * t - cw / 2, y, 13, 0xff5a5a5au)) {
      float ls = 0.62f * t;
      ImVec2 lsz = font->CalcTextSizeA(ls, FLT_MAX, 0.0f, "BACK");
      float cx = left - 1.15f * t, hw = lsz.x / 2 + 0.3f * t, hh = 0.42f * t;
      dl->AddRectFilled(ImVec2(cx - hw, y - hh), ImVec2(cx + hw, y + hh), 0xeb464646u, 0.42f * t);
      dl->AddText(font, ls, ImVec2(cx - lsz.x / 2, y - lsz.y / 2), 0xffffffffu, "BACK");
    }
    shadowed(dl, font, t, left, y - sz.y / 2, 0.06f * t, 0xffbadeecu, text);
    return;
  }
  float s = 0.05f * ph;
  dl->AddRectFilled(ImVec2(ox, oy), ImVec2(ox + pw, oy + ph), 0x6e000000u);
  float bw = 0.46f * pw, bh = 0.26f * ph;
  float bx = ox + (pw - bw) / 2, by = oy + (ph - bh) / 2;
  dl->AddRectFilled(ImVec2(bx, by), ImVec2(bx + bw, by + bh), 0xeb0c141cu, 0.3f * s);
  dl->AddRect(ImVec2(bx, by), ImVec2(bx + bw, by + bh), 0xff529ec4u, 0.3f * s, 0, std::max(0.06f * s, 1.5f));
  float cx = ox + pw / 2;
  const char* title = "Quit to desktop?";
  shadowed(dl, font, s, cx - text_w(font, s, title) / 2, by + 0.18f * bh, 0.06f * s, 0xffbadeecu, title);
  const char* line = "Progress since your last save will be lost.";
  float ls = 0.55f * s;
  shadowed(dl, font, ls, cx - text_w(font, ls, line) / 2, by + 0.45f * bh, 0.06f * ls, 0xff96bac8u, line);
  float b = 0.8f * s, row = by + 0.76f * bh;
  struct Choice {
    int button;
    const char* letter;
    uint32_t colour;
    const char* label;
  } choices[2] = {{0, "A", 0xff3ca03cu, "Yes"}, {1, "B", 0xff2832beu, "No"}};
  float total = 1.6f * b;
  for (const Choice& c : choices) total += KeyCapWidth(font, b, c.button, b) + 0.25f * b + text_w(font, b, c.label);
  float x = cx - total / 2;
  for (const Choice& c : choices) {
    float capw = KeyCapWidth(font, b, c.button, b);
    if (!KeyCap(dl, font, b, x + capw / 2, row, c.button, c.colour)) {
      dl->AddCircleFilled(ImVec2(x + capw / 2, row), 0.5f * b, c.colour, 32);
      float ts = 0.62f * b;
      ImVec2 tsz = font->CalcTextSizeA(ts, FLT_MAX, 0.0f, c.letter);
      dl->AddText(font, ts, ImVec2(x + capw / 2 - tsz.x / 2, row - tsz.y / 2), 0xffffffffu, c.letter);
    }
    float lx = x + capw + 0.25f * b;
    shadowed(dl, font, b, lx, row - 0.55f * b, 0.06f * b, 0xffbadeecu, c.label);
    x = lx + text_w(font, b, c.label) + 1.6f * b;
  }
}

int MsgHook(void* window, uint32_t msg, uint64_t wp, int64_t lp) {
  InputMessage(window, msg, wp, lp);
  if ((msg == kWmKeyDown || msg == kWmSysKeyDown) && wp == kVkF10) {
    if (!(lp & kRepeatBit) && !g_start.load()) g_open.store(!g_open.load());
    return 1;
  }
  if (msg == kWmSysKeyDown && wp == kVkReturn && (lp & kAltBit)) {
    if (!(lp & kRepeatBit)) {
      Settings& s = Get();
      s.display_mode = s.display_mode != 0 ? 0 : 1;
      Save();
      ApplyDisplay();
    }
    return 1;
  }
  if (msg == kWmSetCursor && (lp & 0xFFFF) == kHtClient && !any_menu()) {
    g_hide_cursor();
    return 1;
  }
  if (!g_ui.load()) return 0;
  std::lock_guard<std::recursive_mutex> lk(UiLock());
  if (g_ui_platform_message) g_ui_platform_message(window, msg, wp, lp);
  if (!any_menu()) return 0;
  switch (msg) {
    case kWmKeyDown:
    case kWmChar:
    case kWmLButtonDown:
    case kWmRButtonDown:
    case kWmMouseWheel:
      return 1;
    case kWmSysKeyDown:
      return wp == kVkF4 ? 0 : 1;
    default:
      return 0;
  }
}

}  // namespace app

extern "C" {
int kestr_MenuOpen() { return app::MenuOpen() ? 1 : 0; }
void kestr_QuitNow() {
  app::g_window_close_save();  // the pipeline cache's save, once the cache has installed it
  app::g_quit_now();
}
int kestr_Marks() { return app::g_marks.load(); }
}
