// The Controls tab: keyboard and mouse play, the 24 key bindings with key capture, the
// controller's sticks and vibration, and the pad remapping.
#include <imgui.h>

#include <algorithm>

#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>
#endif

#include "app/panel.h"
#include "app/ui_items.h"
#include "input/input.h"
#include "input/key_names.h"

namespace app {

namespace {

uint32_t* key_field(Settings& s, int i) {
  static constexpr uint32_t Settings::*kKeys[24] = {
      &Settings::key_a,          &Settings::key_b,           &Settings::key_x,          &Settings::key_y,
      &Settings::key_black,      &Settings::key_white,       &Settings::key_lt,         &Settings::key_rt,
      &Settings::key_up,         &Settings::key_down,        &Settings::key_left,       &Settings::key_right,
      &Settings::key_start,      &Settings::key_back,        &Settings::key_lthumb,     &Settings::key_rthumb,
      &Settings::key_move_forward, &Settings::key_move_back, &Settings::key_move_left,  &Settings::key_move_right,
      &Settings::key_camera_up,  &Settings::key_camera_down, &Settings::key_camera_left, &Settings::key_camera_right};
  return &(s.*kKeys[i]);
}

uint32_t* pad_field(Settings& s, int i) {
  static constexpr uint32_t Settings::*kPads[16] = {
      &Settings::pad_a,  &Settings::pad_b,    &Settings::pad_x,     &Settings::pad_y,
      &Settings::pad_black, &Settings::pad_white, &Settings::pad_lt, &Settings::pad_rt,
      &Settings::pad_up, &Settings::pad_down, &Settings::pad_left,  &Settings::pad_right,
      &Settings::pad_start, &Settings::pad_back, &Settings::pad_lthumb, &Settings::pad_rthumb};
  return &(s.*kPads[i]);
}

bool check(const char* label, bool* v) {
  if (!ImGui::Checkbox(label, v)) return false;
  Save();
  return true;
}
void slider(const char* label, uint32_t* field, int lo, int hi) {
  int v = int(*field);
  if (ImGui::SliderInt(label, &v, lo, hi, "%d", ImGuiSliderFlags_AlwaysClamp)) *field = uint32_t(v);
  if (ImGui::IsItemDeactivatedAfterEdit()) Save();
}

#ifdef _WIN32
void shell_open(const std::filesystem::path& folder) {
  ShellExecuteW(nullptr, L"open", folder.wstring().c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}
#endif

}  // namespace

#ifdef _WIN32
void (*g_open_folder)(const std::filesystem::path& folder) = shell_open;
#else
void (*g_open_folder)(const std::filesystem::path& folder) = nullptr;
#endif

void ResetKeys(Settings& s) {
  Settings d = kDefaultSettings;
  for (int i = 0; i < 24; i++) *key_field(s, i) = *key_field(d, i);
}

void ResetPads(Settings& s) {
  Settings d = kDefaultSettings;
  for (int i = 0; i < 16; i++) *pad_field(s, i) = *pad_field(d, i);
}

void DrawControls(Settings& s) {
  int capturing = KeyCaptureBinding();
  unsigned code;
  if (capturing >= 0 && capturing < 24 && TakeCapturedKey(&code)) {
    *key_field(s, capturing) = code;
    Save();
  }
  float sc = ImGui::GetIO().FontGlobalScale;

  SeparatorLabel("Keyboard and mouse");
  check("Keyboard and mouse play as controller 1", &s.keyboard_mouse);
  slider("Mouse sensitivity", &s.mouse_sensitivity, 1, 100);
  check("Invert mouse Y", &s.mouse_invert_y);
  ImGui::BeginDisabled(!s.keyboard_mouse);
  if (UiTree("Key bindings")) {
    if (ImGui::BeginTable("##keys", 2, ImGuiTableFlags_SizingStretchProp | ImGuiTableFlags_RowBg)) {
      for (int i = 0; i < 24; i++) {
        ImGui::TableNextRow();
        ImGui::TableNextColumn();
        Say(kKeyBindNames[i]);
        ImGui::TableNextColumn();
        ImGui::PushID(i);
        bool mine = KeyCaptureBinding() == i;
        const char* text = mine ? "Press a key or mouse button (Esc clears)" : KeyName(*key_field(s, i));
        if (ImGui::Button(text, ImVec2(-1, 0))) {
          if (mine)
            CancelKeyCapture();
          else
            StartKeyCapture(i);
        }
        ImGui::PopID();
      }
      ImGui::EndTable();
    }
    if (ImGui::Button("Default keys")) {
      ResetKeys(s);
      Save();
    }
    ImGui::TreePop();
  }
  ImGui::EndDisabled();

  SeparatorLabel("Controller");
  check("Use controller", &s.controller);
  if (!s.controller) Say("The game ignores the controller; keyboard and mouse still play.");
  slider("Left stick deadzone %", &s.deadzone_left, 0, 50);
  slider("Left stick sensitivity %", &s.sensitivity_left, 25, 200);
  slider("Right stick deadzone %", &s.deadzone_right, 0, 50);
  slider("Right stick sensitivity %", &s.sensitivity_right, 25, 200);
  check("Invert camera X", &s.invert_camera_x);
  ImGui::SameLine();
  check("Invert camera Y", &s.invert_camera_y);
  check("Vibration", &s.vibration);
  ImGui::BeginDisabled(!s.vibration);
  slider("Vibration strength %", &s.vibration_strength, 0, 100);
  ImGui::EndDisabled();

  if (UiTree("Button remapping")) {
    Say("The pad button each game button reads (a 360/One pad's LB is White, RB Black).");
    ImGui::PushItemWidth(160 * sc);
    for (int i = 0; i < 16; i++) {
      std::string label = std::string("Game ") + kPadInputNames[i];
      uint32_t* f = pad_field(s, i);
      int shown = int(std::min<uint32_t>(*f, 15));
      if (UiCombo(label.c_str(), kPadInputNames[shown])) {
        for (int j = 0; j < 16; j++)
          if (UiSelectable(kPadInputNames[j], j == shown)) {
            *f = uint32_t(j);
            Save();
          }
        ImGui::EndCombo();
      }
    }
    ImGui::PopItemWidth();
    if (ImGui::Button("Default buttons")) {
      for (int i = 0; i < 16; i++) *pad_field(s, i) = uint32_t(i);
      Save();
    }
    ImGui::TreePop();
  }
}

}  // namespace app
