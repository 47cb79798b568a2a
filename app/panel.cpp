// The settings window of the overlay: the F10 options panel during play and the start page before
// the game's first frame. Every change goes to the live settings and is saved at once.
#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "app/display_modes.h"
#include "app/overlay.h"
#include "app/overlay_neighbours.h"
#include "app/panel.h"
#include "app/ui_items.h"
#include "app/settings.h"
#include "gpu/renderer.h"
#include "host/desktop.h"

namespace app {

namespace {

const char* const kAspectNames[] = {"4:3", "16:9", "Stretch"};
const char* const kModeNames[] = {"Windowed", "Borderless", "Fullscreen"};
const char* const kPromptNames[] = {"Automatic", "Controller", "Keyboard and mouse"};
const char* const kMsaaNames[] = {"Off", "2x", "4x", "8x"};
const uint32_t kMsaaValues[] = {0, 2, 4, 8};
const char* const kAnisoNames[] = {"Game's", "2x", "4x", "8x", "16x"};
const uint32_t kAnisoValues[] = {0, 2, 4, 8, 16};
const char* const kColorblindNames[] = {"Off", "Protanopia (red-weak)", "Deuteranopia (green-weak)",
                                        "Tritanopia (blue-weak)"};

std::string g_page = "Graphics";
bool g_log_name_read = false;
std::string g_log_name;

float scale() { return ImGui::GetIO().FontGlobalScale; }

// Save rules: checkboxes and combos save at once, sliders when released after an edit.
bool check(const char* label, bool* v) {
  if (!ImGui::Checkbox(label, v)) return false;
  Save();
  return true;
}
bool slider(const char* label, uint32_t* field, int lo, int hi, const char* fmt) {
  int v = int(*field);
  bool changed = ImGui::SliderInt(label, &v, lo, hi, fmt, ImGuiSliderFlags_AlwaysClamp);
  if (changed) *field = uint32_t(v);
  if (ImGui::IsItemDeactivatedAfterEdit()) Save();
  return changed;
}
// A combo over labels, storing the chosen index through `store`.
template <class Store>
bool combo(const char* label, const char* const* names, int count, int shown, Store store) {
  bool changed = false;
  if (UiCombo(label, names[shown])) {
    for (int i = 0; i < count; i++) {
      if (UiSelectable(names[i], i == shown)) {
        store(i);
        Save();
        changed = true;
      }
      if (i == shown) ImGui::SetItemDefaultFocus();
    }
    ImGui::EndCombo();
  }
  return changed;
}
void note(const char* text) {
  ImGui::TextDisabled("%s", text);
  NoteItem(text);
}

std::string size_label(uint32_t w, uint32_t h) {
  if (w == 0 || h == 0) return "Desktop";
  return std::to_string(w) + " x " + std::to_string(h);
}

bool in_window(AspectMode a, float ratio) {
  if (a == AspectMode::k16x9) return ratio > 1.7577778f && ratio < 1.7977778f;
  return ratio > 1.3133334f && ratio < 1.3533334f;
}

void change_aspect(Settings& s, AspectMode a, bool start) {
  s.aspect = a;
  if (s.width && s.height && a != AspectMode::kStretch) {
    float ratio = float(s.width) / float(s.height);
    if (!in_window(a, ratio)) {
      std::vector<Mode> modes = ModesFor(a);
      if (!modes.empty()) {
        s.width = modes[0].w;
        s.height = modes[0].h;
      }
    }
  }
  if (start) SetBootAspect(a);
  Save();
  ApplyDisplay();
}

void size_combo(Settings& s) {
  const char* label = s.display_mode == 0 ? "Window size" : "Resolution";
  std::string shown = size_label(s.width, s.height);
  if (!UiCombo(label, shown.c_str())) return;
  bool desktop = s.width == 0 || s.height == 0;
  if (UiSelectable("Desktop", desktop)) {
    s.width = s.height = 0;
    Save();
    ApplyDisplay();
  }
  Mode screen = ScreenMax();
  for (const Mode& m : ModesFor(s.aspect)) {
    std::string item = size_label(m.w, m.h);
    if (m == screen) item += "  (screen)";
    if (UiSelectable(item.c_str(), m.w == s.width && m.h == s.height)) {
      s.width = m.w;
      s.height = m.h;
      Save();
      ApplyDisplay();
    }
  }
  ImGui::EndCombo();
}

void graphics_tab(Settings& s, bool start) {
  SeparatorLabel("Display");
  int aspect = std::min(int(s.aspect), 2);
  combo("Aspect ratio", kAspectNames, 3, aspect, [&](int i) { change_aspect(s, AspectMode(i), start); });
  if (!start && s.aspect != BootAspect()) Say("Aspect ratio applies at the next start.");
  combo("Display mode", kModeNames, 3, std::min(int(s.display_mode), 2), [&](int i) {
    s.display_mode = uint32_t(i);
    Save();
    ApplyDisplay();
  });
  size_combo(s);
  if (s.display_mode == 1) Say("Borderless covers the monitor; the size is for windowed / fullscreen.");
  check("Vsync", &s.vsync);
  const char* const rates[] = {"60 fps", "30 fps (the game's own)"};
  combo("Frame rate", rates, 2, s.frame_rate < 60 ? 1 : 0, [&](int i) { s.frame_rate = i == 0 ? 60 : 30; });
  Say("Takes effect the next time the game starts.");

  SeparatorLabel("Resolution");
  std::vector<InternalChoice> choices = InternalChoices(ScreenMax().h, s.internal_height);
  if (!choices.empty()) {
    size_t shown = 0;
    for (size_t i = 0; i < choices.size(); i++)
      if (choices[i].height == s.internal_height) {
        shown = i;
        break;
      }
    if (UiCombo("Internal resolution", choices[shown].label.c_str())) {
      for (size_t i = 0; i < choices.size(); i++)
        if (UiSelectable(choices[i].label.c_str(), i == shown)) {
          s.internal_height = choices[i].height;
          Save();
        }
      ImGui::EndCombo();
    }
  }
  if (s.internal_height == 0) {
    slider("Render scale %", &s.render_percent, 25, 200, "%d");
    slider("Max render height", &s.render_max_height, 0, 4320, s.render_max_height == 0 ? "No limit" : "%d lines");
  }

  SeparatorLabel("Anti-aliasing and filtering");
  int msaa = 0;
  for (int i = 1; i < 4; i++)
    if (s.msaa == kMsaaValues[i]) msaa = i;
  combo("MSAA", kMsaaNames, 4, msaa, [&](int i) { s.msaa = kMsaaValues[i]; });
  check("SMAA", &s.smaa);
  int aniso = 0;
  for (int i = 1; i < 5; i++)
    if (s.anisotropic_filtering == kAnisoValues[i]) aniso = i;
  combo("Anisotropic filtering", kAnisoNames, 5, aniso, [&](int i) { s.anisotropic_filtering = kAnisoValues[i]; });

  SeparatorLabel("Picture");
  slider("Brightness", &s.brightness, 0, 100, "%d");
  slider("Contrast", &s.contrast, 0, 100, "%d");
  check("FPS counter", &s.fps_counter);

  SeparatorLabel("Post-processing");
  slider("Bloom", &s.game_bloom, 0, 200, s.game_bloom == 0 ? "off" : s.game_bloom == 100 ? "as the game" : "%d %%");
  slider("Sharpening", &s.sharpen, 0, 100, s.sharpen == 0 ? "off" : "%d");
  slider("Saturation", &s.saturation, 0, 200, "%d %%");
  slider("Vibrance", &s.vibrance, 0, 100, s.vibrance == 0 ? "off" : "%d");
  slider("Warmth", &s.warmth, 0, 100, s.warmth == 50 ? "as the game" : s.warmth < 50 ? "cooler %d" : "warmer %d");
  slider("Vignette", &s.vignette, 0, 100, s.vignette == 0 ? "off" : "%d");
  slider("Film grain", &s.grain, 0, 100, s.grain == 0 ? "off" : "%d");
  slider("Field of view", &s.fov, 80, 130, s.fov == 100 ? "as the game" : "%d %%");
}

void audio_tab(Settings& s) {
  SeparatorLabel("Output");
  const char* const speakers[] = {"Stereo", "5.1 surround"};
  // "5.1 surround" is offered only while the file already asks for it.
  combo("Speakers", speakers, s.speakers == 6 ? 2 : 1, s.speakers == 6 ? 1 : 0,
        [&](int i) { s.speakers = i == 0 ? 2 : 6; });
  Say("Takes effect the next time the game starts.");
  Say("5.1 needs Windows' speaker setup set to 5.1 (or a 5.1 HDMI receiver).");
}

void accessibility_tab(Settings& s) {
  SeparatorLabel("Colour blindness");
  combo("Correction filter", kColorblindNames, 4, std::min(int(s.colorblind), 3),
        [&](int i) { s.colorblind = uint32_t(i); });
  ImGui::BeginDisabled(s.colorblind == 0);
  slider("Strength %", &s.colorblind_strength, 0, 100, "%d");
  ImGui::EndDisabled();
  Say("Shifts the colours a colour-blind player confuses toward ones they can tell apart.");
}

void enhancements_tab(Settings& s) {
  SeparatorLabel("Hints and chatter");
  combo("Button prompts", kPromptNames, 3, std::min(int(s.button_prompts), 2),
        [&](int i) { s.button_prompts = uint32_t(i); });
  note("The buttons shown: the controller's, or your key bindings. Automatic: the HUD's buttons,");
  note("the tutorials and the quit prompt switch as soon as you use the other device; the menus'");
  note("own text is set when the game starts, from the device you used last.");
  check("Show each tutorial once", &s.tutorials_once);
  note("A tutorial popup (camera, trolls and Reekballs, END DAY...) shows the first time only;");
  note("a minigame's own tutorials (owl racing...) always show, and so do room names and house");
  note("points. Delete tutorials_seen.txt to see them all again.");
  check("Leave out \"time to turn in\" and \"we need to go\" lines", &s.quiet_turn_in);
  note("Tamblin, Odric and Merriwen stop saying they're tired, have nothing to do, \"We need to go\",");
  note("\"Can we go now?\", and Ashlow stops asking to go back to bed. Their hints stay: the way");
  note("to go, the wrong floor, Stoutbrew Potion and Corvel and Bastin.");

  SeparatorLabel("Controls");
  bool responsive = s.turn_response > 100 || s.instant_step || s.turn_full_speed;
  if (ImGui::Checkbox("Responsive movement", &responsive)) {
    s.turn_full_speed = responsive;
    s.instant_step = responsive;
    s.turn_response = responsive ? 200 : 100;
    Save();
  }
  note("Tamblin turns to face the stick twice as quickly (the game eases every turn to a crawl),");
  note("sets off the moment the stick moves from standing without the shuffle and turn-on-the-");
  note("spot wait, and keeps his running speed through turns. Off: as on the console.");

  SeparatorLabel("Graphics");
  check("Smooth stretched textures", &s.smooth_textures);
  note("Skies and the landscapes behind the levels drawn with a smoother filter where they are");
  note("stretched: soft gradients instead of blocks. Off: as on the console.");
  check("Cutscenes without black bars", &s.cutscene_bars_hidden);
  note("In 16:9 cutscenes fill the screen: the bars at the top and bottom are left out.");
  note("Off: the bars as the game draws them.");
  check("Hide the saving / loading compass", &s.hide_save_icon);
  note("The turning compass in the top left corner while the game saves or loads is not drawn.");
}

void open_logs_folder() {
  std::filesystem::path exe = kx::desktop::exe_dir();
  if (exe.empty()) return;
  std::filesystem::path logs = exe.parent_path() / "logs";
  std::error_code ec;
  std::filesystem::path folder = std::filesystem::is_directory(logs, ec) ? logs : exe;
  if (g_open_folder) g_open_folder(folder);
}

void write_mark() {
  int n = kestr_Marks() + 1;
  AddMark();
  auto now = std::chrono::system_clock::now();
  std::time_t t = std::chrono::system_clock::to_time_t(now);
  unsigned ms = unsigned(std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
  std::tm tm{};
#ifdef _WIN32
  localtime_s(&tm, &t);
#else
  localtime_r(&t, &tm);
#endif
  fprintf(stderr, "[QRVT] [MARK] %d at %02u:%02u:%02u.%03u (marked from F10's Debug tab)\n", n, unsigned(tm.tm_hour),
          unsigned(tm.tm_min), unsigned(tm.tm_sec), ms);
  fflush(stderr);
}

void debug_tab(Settings& s) {
  if (!g_log_name_read) {
    g_log_name_read = true;
    g_log_name = RunLogName(getenv("KESTR_RUN_LOG"));
  }
  SeparatorLabel("Trainer");
  if (ImGui::Button("Open the trainer")) ToggleTrainer();
  ImGui::SameLine();
  Say("god mode, items, game speed, the title's debug menu and variables");

  SeparatorLabel("Logs");
  SayWrapped(("This run's log: " + g_log_name).c_str());
  if (ImGui::Button("Open logs folder")) open_logs_folder();
  ImGui::SameLine();
  if (ImGui::Button("Mark this moment in the log")) write_mark();
  int marks = kestr_Marks();
  if (marks > 0) SayF("%d mark%s written: search the log for [MARK]", marks, marks == 1 ? "" : "s");
  Say("Mark right after something goes wrong, then give the mark's number with your report.");

  SeparatorLabel("Shaders");
  SayF("Pipelines recorded: %u (shadercache\\pipelines_list.bin)", gpu::g_pipelines_recorded.load());
  uint32_t total = gpu::g_prebuild_total.load();
  if (total != 0)
    SayF("Made ahead at start: %u / %u, %u could not be", gpu::g_prebuild_done.load(), total,
                gpu::g_prebuild_failed.load());
  else
    Say("Nothing to make ahead at start (an empty list, or RECOMP_PREBUILD=0)");

  SeparatorLabel("Renderer");
  if (ImGui::Button("Capture the next frame")) gpu::g_capture.store(1);
  ImGui::SameLine();
  Say("saved under captures\\");
  check("Debug keys", &s.debug_keys);
  ImGui::SameLine();
  Say("F7 depth test always passes, F8 log depth for all draws, F9 alpha test off");

  SeparatorLabel("Audio");
  ImGui::Checkbox("Audio trace", &s.audio_trace);
  ImGui::SameLine();
  Say("Logs every sound started and every DirectSound call; on only while reproducing.");
}

}  // namespace

void SeparatorLabel(const char* label) {
  ImGui::Spacing();
  ImGui::TextDisabled("%s", label);
  ImGui::Separator();
}

std::string RunLogName(const char* env) {
  if (!env) return "kestr_run.log (logs\\last_run.log when started by run_win.sh)";
  return std::string(env, strnlen(env, 260));
}

const std::string& PageInView() { return g_page; }

void ResetPage(Settings& s, const std::string& page) {
  const Settings& d = kDefaultSettings;
  if (page == "Graphics") {
    s.display_mode = d.display_mode;
    s.width = d.width;
    s.height = d.height;
    s.internal_height = d.internal_height;
    s.render_percent = d.render_percent;
    s.render_max_height = d.render_max_height;
    s.brightness = d.brightness;
    s.contrast = d.contrast;
    s.fps_counter = d.fps_counter;
    s.game_bloom = d.game_bloom;
    s.sharpen = d.sharpen;
    s.saturation = d.saturation;
    s.vibrance = d.vibrance;
    s.warmth = d.warmth;
    s.vignette = d.vignette;
    s.grain = d.grain;
    s.fov = d.fov;
    s.vsync = d.vsync;
    s.anisotropic_filtering = d.anisotropic_filtering;
    s.msaa = d.msaa;
    s.smaa = d.smaa;
    s.frame_rate = d.frame_rate;
  } else if (page == "Audio") {
    s.speakers = d.speakers;
  } else if (page == "Controls") {
    s.keyboard_mouse = d.keyboard_mouse;
    s.mouse_sensitivity = d.mouse_sensitivity;
    s.mouse_invert_y = d.mouse_invert_y;
    ResetKeys(s);
    s.controller = d.controller;
    s.deadzone_left = d.deadzone_left;
    s.deadzone_right = d.deadzone_right;
    s.sensitivity_left = d.sensitivity_left;
    s.sensitivity_right = d.sensitivity_right;
    s.invert_camera_x = d.invert_camera_x;
    s.invert_camera_y = d.invert_camera_y;
    s.vibration = d.vibration;
    s.vibration_strength = d.vibration_strength;
    ResetPads(s);
  } else if (page == "Accessibility") {
    s.colorblind = d.colorblind;
    s.colorblind_strength = d.colorblind_strength;
  } else if (page == "Enhancements") {
    s.button_prompts = d.button_prompts;
    s.tutorials_once = d.tutorials_once;
    s.turn_full_speed = d.turn_full_speed;
    s.instant_step = d.instant_step;
    s.turn_response = d.turn_response;
    s.hide_save_icon = d.hide_save_icon;
    s.cutscene_bars_hidden = d.cutscene_bars_hidden;
    s.smooth_textures = d.smooth_textures;
    s.quiet_turn_in = d.quiet_turn_in;
  } else if (page == "Debug") {
    s.audio_trace = d.audio_trace;
    s.debug_keys = d.debug_keys;
  }
}

void DrawPanel(bool start) {
  Settings& s = Get();
  float sc = scale();
  ImGuiIO& io = ImGui::GetIO();
  ImGui::SetNextWindowPos(ImVec2(io.DisplaySize.x / 2, io.DisplaySize.y / 2), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
  ImGui::SetNextWindowSize(ImVec2(520 * sc, 0), ImGuiCond_Appearing);
  ImGuiWindowFlags flags = ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_AlwaysAutoResize;
  bool open = true;
  bool shown = start ? ImGui::Begin("Tamblin Quorrel and the Warden of Drummoor - Settings###start", nullptr, flags)
                     : ImGui::Begin("Options (F10)", &open, flags);
  if (shown) {
    ImGui::PushItemWidth(260 * sc);
    if (ImGui::BeginTabBar("##tabs")) {
      struct Tab {
        const char* name;
        bool panel_only;
      } tabs[] = {{"Graphics", false}, {"Audio", false},        {"Controls", false},
                  {"Accessibility", false}, {"Enhancements", false}, {"Debug", true}};
      for (const Tab& t : tabs) {
        if (t.panel_only && start) continue;
        if (!UiTab(t.name)) continue;
        g_page = t.name;
        if (!strcmp(t.name, "Graphics")) graphics_tab(s, start);
        else if (!strcmp(t.name, "Audio")) audio_tab(s);
        else if (!strcmp(t.name, "Controls")) DrawControls(s);
        else if (!strcmp(t.name, "Accessibility")) accessibility_tab(s);
        else if (!strcmp(t.name, "Enhancements")) enhancements_tab(s);
        else debug_tab(s);
        ImGui::EndTabItem();
      }
      ImGui::EndTabBar();
    }
    ImGui::Spacing();
    ImGui::Separator();
    if (ImGui::Button("Defaults (this page)")) {
      ResetPage(s, g_page);
      Save();
      ApplyDisplay();
    }
    ImGui::SameLine();
    if (!start) {
      if (ImGui::Button("Close")) ClosePanel();
      ImGui::SameLine();
      check("Show the launcher at startup", &s.show_launcher);
      ImGui::SameLine();
      Say("Saved to kestr.toml");
    } else {
      check("Show this page at startup", &s.start_menu);
      if (ImGui::IsWindowAppearing()) ImGui::SetKeyboardFocusHere();
      if (ImGui::Button("Start game", ImVec2(160 * sc, 0))) {
        SetBootAspect(s.aspect);
        Save();
        CloseStartMenu();
      }
      ImGui::SetItemDefaultFocus();
      ImGui::SameLine();
      Say("Saved to kestr.toml; F10 in game changes them too");
    }
    ImGui::PopItemWidth();
  }
  ImGui::End();
  if (!start && !open) ClosePanel();
}

}  // namespace app
