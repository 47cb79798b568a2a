// The overlay library's item hooks: when a recorder is installed (tests), every item the library
// lays out is reported with its identity, label and rectangle.
#include <imgui.h>
#include <imgui_internal.h>

#include "app/ui_items.h"

#include <cstdarg>
#include <cstdio>

namespace app {
void (*g_ui_item_add)(unsigned id, float x0, float y0, float x1, float y1) = nullptr;
void (*g_ui_item_info)(unsigned id, const char* label) = nullptr;

void NoteItem(const char* text) {
  if (!g_ui_item_add || !g_ui_item_info) return;
  ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
  g_ui_item_add(0, a.x, a.y, b.x, b.y);
  g_ui_item_info(0, text);
}

void Say(const char* text) {
  ImGui::TextUnformatted(text);
  NoteItem(text);
}

void SayF(const char* fmt, ...) {
  char text[512];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(text, sizeof text, fmt, ap);
  va_end(ap);
  Say(text);
}

void SayWrapped(const char* text) {
  ImGui::TextWrapped("%s", text);
  NoteItem(text);
}


namespace {
void report(ImGuiID id, const char* label) {
  if (g_ui_item_info) g_ui_item_info(id, label);
}
}  // namespace

bool UiCombo(const char* label, const char* preview) {
  ImGuiID id = ImGui::GetID(label);
  bool open = ImGui::BeginCombo(label, preview);
  report(id, label);
  return open;
}

bool UiSelectable(const char* label, bool selected) {
  ImGuiID id = ImGui::GetID(label);
  bool chosen = ImGui::Selectable(label, selected);
  report(id, label);
  return chosen;
}

bool UiTab(const char* label) {
  ImGuiID id = ImGui::GetID(label);
  bool open = ImGui::BeginTabItem(label);
  report(id, label);
  return open;
}

bool UiTree(const char* label) {
  ImGuiID id = ImGui::GetID(label);
  bool open = ImGui::TreeNode(label);
  report(id, label);
  return open;
}

}  // namespace app

void ImGuiTestEngineHook_ItemAdd(ImGuiContext*, const ImRect& bb, ImGuiID id) {
  if (app::g_ui_item_add) app::g_ui_item_add(id, bb.Min.x, bb.Min.y, bb.Max.x, bb.Max.y);
}
void ImGuiTestEngineHook_ItemInfo(ImGuiContext*, ImGuiID id, const char* label, ImGuiItemStatusFlags) {
  if (app::g_ui_item_info && label) app::g_ui_item_info(id, label);
}
void ImGuiTestEngineHook_Log(ImGuiContext*, const char*, ...) {}
const char* ImGuiTestEngine_FindItemDebugLabel(ImGuiContext*, ImGuiID) { return nullptr; }
