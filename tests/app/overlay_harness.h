// A headless overlay: plays the renderer's overlay pass (under the overlay lock: the library's
// new frame, app::DrawUi, render), feeds input through the library's io fields, records every
// item's label and rectangle, and clicks by label.
#pragma once
#include <imgui.h>
#include <imgui_internal.h>

#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/imgui_config.h"
#include "app/overlay.h"
#include "app/settings.h"
#include "app/ui_items.h"

namespace apptest {

struct Item {
  unsigned id;
  std::string label;
  ImVec2 min, max;
};

class Overlay {
 public:
  Overlay(float w = 1280, float h = 720) {
    app::g_imgui_assert = [](const char* e, const char* file, int line) {
      throw std::logic_error(std::string("overlay library check: ") + e + " at " + file + ":" + std::to_string(line));
    };
    app::InitUi();
    ImGuiIO& io = ImGui::GetIO();
    unsigned char* px;
    int tw, th;
    io.Fonts->GetTexDataAsRGBA32(&px, &tw, &th);
    io.DisplaySize = ImVec2(w, h);
    // Keys by Windows virtual-key code, as the Win32 side maps them.
    const std::pair<ImGuiKey, int> keys[] = {
        {ImGuiKey_Tab, 0x09},        {ImGuiKey_LeftArrow, 0x25}, {ImGuiKey_RightArrow, 0x27},
        {ImGuiKey_UpArrow, 0x26},    {ImGuiKey_DownArrow, 0x28}, {ImGuiKey_PageUp, 0x21},
        {ImGuiKey_PageDown, 0x22},   {ImGuiKey_Home, 0x24},      {ImGuiKey_End, 0x23},
        {ImGuiKey_Insert, 0x2D},     {ImGuiKey_Delete, 0x2E},    {ImGuiKey_Backspace, 0x08},
        {ImGuiKey_Space, 0x20},      {ImGuiKey_Enter, 0x0D},     {ImGuiKey_Escape, 0x1B},
        {ImGuiKey_KeyPadEnter, 0x0D}, {ImGuiKey_A, 'A'},         {ImGuiKey_C, 'C'},
        {ImGuiKey_V, 'V'},           {ImGuiKey_X, 'X'},          {ImGuiKey_Y, 'Y'},
        {ImGuiKey_Z, 'Z'}};
    for (auto& k : keys) io.KeyMap[k.first] = k.second;
    io.DeltaTime = 1.0f / 60;
    GImGui->TestEngineHookItems = true;
    self() = this;
    app::g_ui_item_add = [](unsigned id, float x0, float y0, float x1, float y1) {
      self()->rects_[id] = {ImVec2(x0, y0), ImVec2(x1, y1)};
    };
    app::g_ui_item_info = [](unsigned id, const char* label) {
      auto r = self()->rects_.find(id);
      if (r == self()->rects_.end()) return;
      self()->items_.push_back({id, label, r->second.first, r->second.second});
    };
  }
  ~Overlay() {
    app::g_ui_item_add = nullptr;
    app::g_ui_item_info = nullptr;
    // Leave no menu open and no input held for the next test.
    ImGuiIO& io = ImGui::GetIO();
    for (bool& d : io.MouseDown) d = false;
    for (bool& k : io.KeysDown) k = false;
    frame();
    frame();
  }
  void resize(float w, float h) { ImGui::GetIO().DisplaySize = ImVec2(w, h); }

  // One overlay pass; `extra` draws after app::DrawUi (inside the frame).
  void frame(const std::function<void()>& extra = nullptr) {
    std::lock_guard<std::recursive_mutex> lk(app::UiLock());
    items_.clear();
    rects_.clear();
    ImGui::NewFrame();
    app::DrawUi();
    if (extra) extra();
    ImGui::Render();
  }
  void frames(int n) {
    for (int i = 0; i < n; i++) frame();
  }

  // The last item with that label (an open list is drawn after the window it belongs to).
  const Item* find(const std::string& label) const {
    for (auto it = items_.rbegin(); it != items_.rend(); ++it)
      if (it->label == label) return &*it;
    return nullptr;
  }
  bool shows(const std::string& label) const { return find(label) != nullptr; }
  bool text_shown(const std::string& text) const {
    for (const Item& it : items_)
      if (it.label == text) return true;
    return false;
  }

  // Moves to the item, presses and releases the left button; false when it is not shown.
  bool click(const std::string& label, int button = 0) {
    const Item* it = find(label);
    if (!it) return false;
    ImVec2 at((it->min.x + it->max.x) / 2, (it->min.y + it->max.y) / 2);
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = at;
    frame();
    io.MouseDown[button] = true;
    frame();
    io.MouseDown[button] = false;
    frame();
    return true;
  }
  // Opens a combo and picks an entry.
  bool choose(const std::string& combo, const std::string& entry) {
    if (!click(combo)) return false;
    frame();  // the list lays out once before it shows
    bool ok = click(entry);
    frame();
    return ok;
  }
  // Opens a tab (two frames so that it is drawn).
  bool tab(const std::string& name) {
    bool ok = click(name);
    frames(2);
    return ok;
  }
  // Drags a slider's grab to the far right or left and lets go.
  bool drag(const std::string& slider, bool right) {
    const Item* it = find(slider);
    if (!it) return false;
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = ImVec2(it->min.x + 2, (it->min.y + it->max.y) / 2);
    frame();
    io.MouseDown[0] = true;
    frame();
    io.MousePos = ImVec2(right ? it->max.x + 400 : it->min.x - 400, io.MousePos.y);
    frame();
    io.MouseDown[0] = false;
    frame();
    return true;
  }

  // Foreground vertices of a colour: their bounding box (false when there are none).
  static bool fg_box(uint32_t colour, ImVec2* mn, ImVec2* mx) {
    ImDrawData* dd = ImGui::GetDrawData();
    bool any = false;
    for (int l = 0; l < dd->CmdListsCount; l++) {
      const ImDrawList* dl = dd->CmdLists[l];
      for (const ImDrawVert& v : dl->VtxBuffer) {
        if (v.col != colour) continue;
        if (!any) *mn = *mx = v.pos;
        any = true;
        mn->x = std::min(mn->x, v.pos.x);
        mn->y = std::min(mn->y, v.pos.y);
        mx->x = std::max(mx->x, v.pos.x);
        mx->y = std::max(mx->y, v.pos.y);
      }
    }
    return any;
  }

  const std::vector<Item>& items() const { return items_; }

 private:
  static Overlay*& self() {
    static Overlay* s = nullptr;
    return s;
  }
  std::vector<Item> items_;
  std::map<unsigned, std::pair<ImVec2, ImVec2>> rects_;
};

}  // namespace apptest
