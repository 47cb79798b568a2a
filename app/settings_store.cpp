// The settings store: kestr.toml read line by line, written whole through a temporary file,
// overridden by RECOMP_* variables for the run, and re-read while the game runs when another
// program changed it.
#include "app/settings_store.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

#include "host/desktop.h"
#include "host/sys.h"
#include "input/key_names.h"

namespace app {

constinit Store g_store;

namespace {

constexpr const char* kDisplayNames[] = {"windowed", "borderless", "fullscreen"};
constexpr const char* kAspectNames[] = {"4:3", "16:9", "stretch"};
constexpr const char* kPadInputNames[] = {"A",     "B",    "X",     "Y",     "Black", "White",  "LT",     "RT",
                                          "Up",    "Down", "Left",  "Right", "Start", "Back",   "LThumb", "RThumb"};
constexpr const char* kColorBlindNames[] = {"off", "protanopia", "deuteranopia", "tritanopia"};

template <size_t N>
constexpr size_t count_of(const char* const (&)[N]) {
  return N;
}

struct NameList {
  const char* const* names;
  size_t n;
};

NameList names_of(EntryKind k) {
  switch (k) {
    case EntryKind::kDisplayMode: return {kDisplayNames, count_of(kDisplayNames)};
    case EntryKind::kAspect: return {kAspectNames, count_of(kAspectNames)};
    case EntryKind::kPad: return {kPadInputNames, count_of(kPadInputNames)};
    case EntryKind::kColorBlind: return {kColorBlindNames, count_of(kColorBlindNames)};
    default: return {nullptr, 0};
  }
}

constexpr const char* kHeader[] = {
    "# Tamblin Quorrel and the Warden of Drummoor (castwright) settings, as QRVT's qrvt.toml.",
    "# F10 in game changes them too. Saved while the game runs, this file applies at once,",
    "# except aspect. A RECOMP_* environment variable of the same setting wins over its line.",
};

bool blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

std::string_view trim(std::string_view t) {
  while (!t.empty() && blank(t.front())) t.remove_prefix(1);
  while (!t.empty() && blank(t.back())) t.remove_suffix(1);
  return t;
}

std::string_view unquote(std::string_view t) {
  if (t.size() >= 2 && (t.front() == '\'' || t.front() == '"') && t.back() == t.front()) return t.substr(1, t.size() - 2);
  return t;
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

bool equal_nocase(std::string_view a, const char* b) {
  size_t i = 0;
  for (; i < a.size() && b[i]; i++)
    if (lower(a[i]) != lower(b[i])) return false;
  return i == a.size() && !b[i];
}

// The standard unsigned conversion with automatic base, computed in 64 bits: a magnitude past 32
// bits reads as the largest 32-bit value; a minus sign negates in 32-bit unsigned arithmetic.
bool parse_u32(std::string_view t, uint32_t* out) {
  size_t i = 0, n = t.size();
  while (i < n && (t[i] == ' ' || (t[i] >= '\t' && t[i] <= '\r'))) i++;
  bool neg = false;
  if (i < n && (t[i] == '+' || t[i] == '-')) neg = t[i++] == '-';
  auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'z') return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
    return 99;
  };
  int base = 10;
  if (i + 2 < n + 0 && t[i] == '0' && (t[i + 1] == 'x' || t[i + 1] == 'X') && digit(t[i + 2]) < 16) {
    base = 16;
    i += 2;
  } else if (i < n && t[i] == '0') {
    base = 8;
  }
  uint64_t v = 0;
  bool any = false, over = false;
  for (; i < n; i++) {
    int d = digit(t[i]);
    if (d >= base) break;
    any = true;
    if (!over) {
      v = v * uint64_t(base) + uint64_t(d);
      over = v > 0xFFFFFFFFull;
    }
  }
  if (!any) return false;
  *out = over ? 0xFFFFFFFFu : (neg ? uint32_t(0u - uint32_t(v)) : uint32_t(v));
  return true;
}

std::string narrow(const std::filesystem::path& p) {
  auto u = p.u8string();
  return std::string(u.begin(), u.end());
}

void warn_to(FILE* out, const char* fmt, const std::string& a, const std::string& b = {}, const std::string& c = {}) {
  fprintf(out, "[QRVT] warning: ");
  fprintf(out, fmt, a.c_str(), b.c_str(), c.c_str());
  fprintf(out, "\n");
}

void warn(const char* fmt, const std::string& a, const std::string& b = {}) { warn_to(stderr, fmt, a, b); }

std::atomic<uint32_t> s_tmp_serial{0};

}  // namespace

#define KX_ROW(key, env, kind, min, max, comment) \
  {#key, env, EntryKind::kind, uint16_t(offsetof(Settings, key)), uint8_t(sizeof(Settings::key)), min, max, comment}
#define KX_SW(key, env, comment) KX_ROW(key, env, kSwitch, 0, 0, comment)
#define KX_RANGE(key, env, min, max, comment) KX_ROW(key, env, kRange, min, max, comment)
#define KX_PAD(key) KX_ROW(key, nullptr, kPad, 0, 0, nullptr)
#define KX_KEY(key) KX_ROW(key, nullptr, kKey, 0, 0, nullptr)

const Entry kEntries[kEntryCount] = {
    KX_SW(show_launcher, nullptr,
          "the launcher's settings page at startup: true shows it, false starts the game at once (also: hold Shift "
          "while starting, or F10 > Show the launcher at startup)"),
    KX_ROW(display_mode, "RECOMP_DISPLAY_MODE", kDisplayMode, 0, 0,
           "'windowed', 'borderless' (covers the monitor) or 'fullscreen' (switches the monitor to width x height)"),
    KX_RANGE(width, nullptr, 0, 16384,
             "window size, or the fullscreen mode; 0 0 is the desktop's (RECOMP_WINDOW_SIZE=WxH overrides both)"),
    KX_RANGE(height, nullptr, 0, 16384, nullptr),
    KX_ROW(aspect, "RECOMP_ASPECT", kAspect, 0, 0,
           "'4:3' (black bars), '16:9' (the game's widescreen camera) or 'stretch'; takes a restart"),
    KX_RANGE(internal_height, "RECOMP_INTERNAL_HEIGHT", 0, 8640,
             "internal resolution: lines the 3D is drawn at (480 is the Xbox's, 960 2x, 1440 3x, 2160 4.5x); 0 "
             "follows the window"),
    KX_RANGE(render_percent, "RECOMP_RENDER_PERCENT", 25, 400,
             "with internal_height 0: the render height as % of the window's"),
    KX_RANGE(render_max_height, "RECOMP_RENDER_MAX_HEIGHT", 0, 8640,
             "with internal_height 0: the most lines it follows the window to, 0 no limit"),
    KX_RANGE(msaa, "RECOMP_MSAA", 0, 8, "multisample anti-aliasing: 0 off, 2, 4 or 8 samples"),
    KX_SW(smaa, "RECOMP_SMAA", "SMAA anti-aliasing over the finished frame; combines with msaa"),
    KX_RANGE(anisotropic_filtering, "RECOMP_ANISO", 0, 16, "0 as the game asks, 2, 4, 8 or 16"),
    KX_RANGE(brightness, nullptr, 0, 100, "0 to 100, 50 leaves the picture alone"),
    KX_RANGE(contrast, nullptr, 0, 100, nullptr),
    KX_SW(vsync, "RECOMP_VSYNC", nullptr),
    KX_SW(fps_counter, nullptr, nullptr),
    KX_RANGE(game_bloom, "RECOMP_GAME_BLOOM", 0, 200,
             "the game's own glow round bright lights: % of the console's, 0 off, 100 as the game"),
    KX_RANGE(sharpen, "RECOMP_SHARPEN", 0, 100, "contrast adaptive sharpening, 0 off"),
    KX_RANGE(saturation, nullptr, 0, 200, "colour grading: saturation %, 100 as the game"),
    KX_RANGE(vibrance, nullptr, 0, 100, "colour grading: dull colours up more than vivid ones, 0 off"),
    KX_RANGE(warmth, nullptr, 0, 100, "colour grading: 0 cool, 50 as the game, 100 warm"),
    KX_RANGE(vignette, nullptr, 0, 100, "the picture's corners darkened, 0 off"),
    KX_RANGE(grain, nullptr, 0, 100, "film grain, 0 off"),
    KX_RANGE(fov, "RECOMP_FOV", 80, 130, "field of view, % of the game's"),
    KX_SW(controller, nullptr, "false: the game ignores the PC's controller (keyboard and mouse still play)"),
    KX_SW(async_shaders, "RECOMP_ASYNC_SHADERS", "a draw whose pipeline is still compiling is skipped instead of waited for"),
    KX_SW(debug_keys, nullptr,
          "renderer debug keys: F7 depth test always passes, F8 log depth for all draws, F9 alpha test off"),
    KX_SW(start_menu, "RECOMP_START_MENU", "the settings page before the game starts (aspect ratio, resolution, quality)"),
    KX_RANGE(frame_rate, "RECOMP_FRAME_RATE", 30, 60, "60, or 30 (the game's own); the game clock follows real time at either"),
    KX_RANGE(speakers, "RECOMP_SPEAKERS", 2, 6,
             "2 stereo, 6 5.1 surround (the console's speaker mix, each channel to its own speaker); takes a restart"),
    KX_RANGE(button_prompts, nullptr, 0, 2,
             "the buttons named in the game's text: 0 automatic (the device played with last), 1 controller, 2 "
             "keyboard and mouse (the key bindings' names); read at start"),
    KX_SW(tutorials_once, nullptr,
          "each tutorial popup shown once (the ones seen are kept in tutorials_seen.txt); false: every time, as the game"),
    KX_SW(turn_full_speed, nullptr, "running keeps its full speed while turning (the Xbox slows it); false: as the game"),
    KX_SW(instant_step, "RECOMP_INSTANT_STEP",
          "the first step from standing at once: no shuffle or turn wait (the Xbox has them); false: as the game"),
    KX_RANGE(turn_response, "RECOMP_TURN_RESPONSE", 100, 300,
             "how quickly the player turns to the stick, % of the game's: 100 as the console, 200 twice as quick"),
    KX_SW(hide_save_icon, nullptr,
          "the turning compass the game shows in the top left corner while it saves or loads is not drawn"),
    KX_SW(cutscene_bars_hidden, "RECOMP_CUTSCENE_BARS_HIDDEN",
          "16:9: cutscenes fill the screen, the black bars at the top and bottom left out; false: the bars as the game"),
    KX_SW(smooth_textures, "RECOMP_SMOOTH_TEXTURES",
          "stretched textures (skies, the landscapes behind the levels) filtered bicubic: smooth where they showed "
          "blocks"),
    KX_SW(quiet_turn_in, nullptr,
          "the trio's \"time to turn in\" lines and Ashlow's night 1 \"can we go back now\" left out; false: as the game"),
    KX_ROW(colorblind, nullptr, kColorBlind, 0, 0,
           "colour-blind correction over the finished frame: 'off', 'protanopia', 'deuteranopia' or 'tritanopia'"),
    KX_RANGE(colorblind_strength, nullptr, 0, 100, "0 to 100 %"),
    KX_SW(keyboard_mouse, nullptr,
          "keyboard and mouse play as controller 1, alongside a pad (key names below; Mouse1-5 the mouse buttons)"),
    KX_RANGE(mouse_sensitivity, nullptr, 1, 100, "1 to 100, the camera's speed with the mouse"),
    KX_SW(mouse_invert_y, nullptr, nullptr),
    KX_RANGE(deadzone_left, nullptr, 0, 50,
             "controller: % of full tilt read as centred, the stick's response past it in %, the camera's axes inverted"),
    KX_RANGE(deadzone_right, nullptr, 0, 50, nullptr),
    KX_RANGE(sensitivity_left, nullptr, 25, 200, nullptr),
    KX_RANGE(sensitivity_right, nullptr, 25, 200, nullptr),
    KX_SW(invert_camera_x, nullptr, nullptr),
    KX_SW(invert_camera_y, nullptr, nullptr),
    KX_SW(vibration, nullptr, nullptr),
    KX_RANGE(vibration_strength, nullptr, 0, 100, "%"),
    KX_ROW(pad_a, nullptr, kPad, 0, 0,
           "controller remapping: the pad button each game button reads (A B X Y Black White LT RT Up Down Left Right "
           "Start Back LThumb RThumb; on a 360/One pad LB is White, RB Black)"),
    KX_PAD(pad_b), KX_PAD(pad_x), KX_PAD(pad_y), KX_PAD(pad_black), KX_PAD(pad_white), KX_PAD(pad_lt),
    KX_PAD(pad_rt), KX_PAD(pad_up), KX_PAD(pad_down), KX_PAD(pad_left), KX_PAD(pad_right), KX_PAD(pad_start),
    KX_PAD(pad_back), KX_PAD(pad_lthumb), KX_PAD(pad_rthumb),
    KX_ROW(key_a, nullptr, kKey, 0, 0,
           "keyboard and mouse bindings: a key name (A-Z, 0-9, F1-F12, Space, Enter, Escape, Tab, Shift, Ctrl, Alt, "
           "Up, Down, Left, Right, Num0-Num9, ...), Mouse1-Mouse5 or none"),
    KX_KEY(key_b), KX_KEY(key_x), KX_KEY(key_y), KX_KEY(key_black), KX_KEY(key_white), KX_KEY(key_lt),
    KX_KEY(key_rt), KX_KEY(key_up), KX_KEY(key_down), KX_KEY(key_left), KX_KEY(key_right), KX_KEY(key_start),
    KX_KEY(key_back), KX_KEY(key_lthumb), KX_KEY(key_rthumb), KX_KEY(key_move_forward), KX_KEY(key_move_back),
    KX_KEY(key_move_left), KX_KEY(key_move_right), KX_KEY(key_camera_up), KX_KEY(key_camera_down),
    KX_KEY(key_camera_left), KX_KEY(key_camera_right),
};

#undef KX_ROW
#undef KX_SW
#undef KX_RANGE
#undef KX_PAD
#undef KX_KEY

// ---- field access ----------------------------------------------------------------------------------------

uint32_t Store::read(const Settings& s, const Entry& e) {
  auto* p = const_cast<uint8_t*>(reinterpret_cast<const uint8_t*>(&s) + e.offset);
  if (e.size == 1) return std::atomic_ref<uint8_t>(*p).load(std::memory_order_relaxed);
  return std::atomic_ref<uint32_t>(*reinterpret_cast<uint32_t*>(p)).load(std::memory_order_relaxed);
}

void Store::write(Settings& s, const Entry& e, uint32_t v) {
  auto* p = reinterpret_cast<uint8_t*>(&s) + e.offset;
  if (e.size == 1)
    std::atomic_ref<uint8_t>(*p).store(uint8_t(v), std::memory_order_relaxed);
  else
    std::atomic_ref<uint32_t>(*reinterpret_cast<uint32_t*>(p)).store(v, std::memory_order_relaxed);
}

// ---- values ----------------------------------------------------------------------------------------------

bool ParseValue(Settings& s, const Entry& e, std::string_view text) {
  std::string_view t = unquote(trim(text));
  uint32_t v = 0;
  switch (e.kind) {
    case EntryKind::kRange:
      if (!parse_u32(t, &v)) return false;
      v = v < e.min ? e.min : v > e.max ? e.max : v;
      break;
    case EntryKind::kSwitch:
      if (t == "1" || t == "true")
        v = 1;
      else if (t == "0" || t == "false")
        v = 0;
      else
        return false;
      break;
    case EntryKind::kKey: {
      std::string name(t);
      int code = KeyFromName(name.c_str());
      if (code < 0) return false;
      v = uint32_t(code);
      break;
    }
    default: {
      NameList l = names_of(e.kind);
      size_t i = 0;
      while (i < l.n && !equal_nocase(t, l.names[i])) i++;
      if (i == l.n) return false;
      v = uint32_t(i);
      break;
    }
  }
  Store::write(s, e, v);
  return true;
}

std::string ValueText(const Settings& s, const Entry& e) {
  uint32_t v = Store::read(s, e);
  switch (e.kind) {
    case EntryKind::kRange: return std::to_string(v);
    case EntryKind::kSwitch: return v ? "true" : "false";
    case EntryKind::kKey: return std::string("'") + KeyName(v) + "'";
    default: {
      NameList l = names_of(e.kind);
      return std::string("'") + l.names[v < l.n ? v : l.n - 1] + "'";
    }
  }
}

void ReadText(Settings& s, std::string_view text, FILE* warnings) {
  while (!text.empty()) {
    size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    if (line.empty()) continue;
    size_t hash = line.find('#');
    if (hash != std::string_view::npos) {
      size_t quote = line.find_first_of("'\"");
      if (quote == std::string_view::npos || quote > hash) {
        line = line.substr(0, hash);
        if (line.empty()) continue;
      }
    }
    size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    std::string_view key = trim(line.substr(0, eq));
    const Entry* row = nullptr;
    for (const Entry& e : kEntries)
      if (key == e.key) row = &e;
    if (!row) continue;
    std::string_view value = trim(line.substr(eq + 1));
    if (!ParseValue(s, *row, unquote(value)))
      warn_to(warnings, "kestr.toml: %s = %s not understood, kept %s", row->key, std::string(value),
              ValueText(s, *row));
  }
}

std::string WriteText(const Settings& s) {
  std::string out;
  for (const char* h : kHeader) out += std::string(h) + "\r\n";
  for (const Entry& e : kEntries) {
    if (e.comment) out += std::string("\r\n# ") + e.comment + "\r\n";
    out += std::string(e.key) + " = " + ValueText(s, e) + "\r\n";
  }
  return out;
}

// ---- the store -------------------------------------------------------------------------------------------

std::mutex& Store::mutex() {
  std::mutex* m = lock_.load(std::memory_order_acquire);
  if (!m) {
    auto* made = new std::mutex;
    if (lock_.compare_exchange_strong(m, made, std::memory_order_acq_rel))
      m = made;
    else
      delete made;
  }
  return *m;
}

void Store::Reset(const std::filesystem::path& folder, void (*on_display)()) {
  std::lock_guard<std::mutex> lk(mutex());
  loaded_.store(false, std::memory_order_release);
  live_ = Settings{};
  file_ = Settings{};
  for (bool& o : overridden_) o = false;
  size_locked_ = false;
  boot_aspect_.store(AspectMode::k4x3);
  file_time_ = 0;
  last_poll_ = 0;
  delete folder_;
  folder_ = folder.empty() ? nullptr : new std::filesystem::path(folder);
  on_display_ = on_display;
}

std::filesystem::path Store::path() const {
  std::filesystem::path dir = folder_ ? *folder_ : ExeDir();
  return dir / "kestr.toml";
}

bool Store::ReadFile(Settings& into) const {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path(), ec)) return false;
  std::ifstream in(path(), std::ios::binary);
  if (!in) return false;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ReadText(into, text);
  return true;
}

bool Store::WriteFile(const Settings& s) {
  std::filesystem::path target = path();
  // One temporary name per process and per write, so that two programs saving into the same folder
  // never write into each other's file.
  std::filesystem::path tmp = target;
  tmp += "." + std::to_string(kx::desktop::process_id()) + "-" +
         std::to_string(s_tmp_serial.fetch_add(1, std::memory_order_relaxed)) + ".tmp";
  std::string text = WriteText(s);
  bool ok;
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    ok = bool(out);
    if (ok) {
      out.write(text.data(), std::streamsize(text.size()));
      out.close();
      ok = !out.fail();
    }
  }
  std::error_code ec;
  if (!ok) {
    std::filesystem::remove(tmp, ec);
    warn("kestr.toml: can't write %s", narrow(target));
    return false;
  }
  std::string error;
  if (!kx::desktop::replace_file(tmp, target, &error)) {
    std::filesystem::remove(tmp, ec);
    warn("kestr.toml: can't write %s: %s", narrow(target), error);
    return false;
  }
  return true;
}

// Rows whose live value follows the file: not supplied by the environment, and not the window size
// while RECOMP_WINDOW_SIZE holds it.
bool Store::Governed(size_t row) const {
  if (overridden_[row]) return false;
  if (size_locked_ && (kEntries[row].offset == offsetof(Settings, width) ||
                       kEntries[row].offset == offsetof(Settings, height)))
    return false;
  return true;
}

void Store::DisplayChanged() {
  if (on_display_)
    on_display_();
  else
    ApplyDisplay();
}

void Store::Load() {
  std::lock_guard<std::mutex> lk(mutex());
  if (loaded_.load(std::memory_order_acquire)) return;
  Settings file{};
  bool opened = ReadFile(file);
  file_ = file;
  live_ = file;
  for (size_t i = 0; i < kEntryCount; i++) {
    const Entry& e = kEntries[i];
    if (!e.env) continue;
    const char* v = getenv(e.env);
    if (v && *v && ParseValue(live_, e, v)) overridden_[i] = true;
  }
  if (const char* ws = getenv("RECOMP_WINDOW_SIZE")) {
    unsigned w = 0, h = 0;
    if (sscanf(ws, "%ux%u", &w, &h) == 2) {
      live_.width = w;
      live_.height = h;
      size_locked_ = true;
    }
  }
  boot_aspect_.store(live_.aspect, std::memory_order_relaxed);
  kx::sys::set_env("RECOMP_SPEAKERS", live_.speakers == 6 ? "6" : "2");
  if (!opened) WriteFile(file_);
  uint64_t t = 0;
  if (kx::desktop::file_time(path(), &t)) file_time_ = t;
  fprintf(stderr, "[QRVT] settings: %s%s\n", narrow(path()).c_str(), opened ? "" : " (new, defaults)");
  loaded_.store(true, std::memory_order_release);
}

void Store::Poll() {
  Get();
  uint64_t now = kx::desktop::tick_ms();
  if (now - last_poll_ <= 499) return;
  last_poll_ = now;
  uint64_t t = 0;
  if (!kx::desktop::file_time(path(), &t)) return;
  uint32_t mode, w, h;
  {
    std::lock_guard<std::mutex> lk(mutex());
    if (t == file_time_) return;
    mode = read(live_, kEntries[1]);
    w = read(live_, kEntries[2]);
    h = read(live_, kEntries[3]);
    Settings fresh = file_;
    // A file that cannot be read now (held by its writer, or between a delete and a create) is
    // tried again at the next poll: its time is recorded only once it has been read.
    if (!ReadFile(fresh)) return;
    file_ = fresh;
    file_time_ = t;
    for (size_t i = 0; i < kEntryCount; i++)
      if (Governed(i)) write(live_, kEntries[i], read(file_, kEntries[i]));
  }
  fprintf(stderr, "[QRVT] settings: kestr.toml changed, applied\n");
  if (read(live_, kEntries[1]) != mode || read(live_, kEntries[2]) != w || read(live_, kEntries[3]) != h)
    DisplayChanged();
}

void Store::Save() {
  Get();
  bool merged = false;
  uint32_t mode, w, h;
  {
    std::lock_guard<std::mutex> lk(mutex());
    mode = read(live_, kEntries[1]);
    w = read(live_, kEntries[2]);
    h = read(live_, kEntries[3]);
    // An edit on disk that no poll has seen yet is read first, so that it is not written over: the
    // rows changed here since the file was last read win, every other row takes the disk's value.
    Settings disk = file_;
    uint64_t t = 0;
    if (kx::desktop::file_time(path(), &t) && t != file_time_ && ReadFile(disk)) merged = true;
    Settings copy = merged ? disk : file_;
    for (size_t i = 0; i < kEntryCount; i++) {
      if (!Governed(i)) continue;
      const Entry& e = kEntries[i];
      uint32_t mine = read(live_, e);
      if (!merged || mine != read(file_, e))
        write(copy, e, mine);
      else
        write(live_, e, read(disk, e));
    }
    file_ = copy;
    WriteFile(file_);
    if (kx::desktop::file_time(path(), &t)) file_time_ = t;
  }
  if (merged) {
    fprintf(stderr, "[QRVT] settings: kestr.toml changed, applied\n");
    if (read(live_, kEntries[1]) != mode || read(live_, kEntries[2]) != w || read(live_, kEntries[3]) != h)
    DisplayChanged();
  }
}

// ---- entry points ----------------------------------------------------------------------------------------

Settings& Get() { return g_store.Get(); }
void Save() { g_store.Save(); }
void Poll() { g_store.Poll(); }

}  // namespace app

extern "C" void kestr_SettingsInit() {
  app::Settings& s = app::Get();
  uint32_t w = s.width, h = s.height;
  if (w == 0 || h == 0) {
    int sw = 0, sh = 0;
    kx::desktop::screen_size(&sw, &sh);
    w = uint32_t(sw);
    h = uint32_t(sh);
    if (s.display_mode == 0) {
      w = (w * 3) >> 2;
      h = (h * 3) >> 2;
    }
  }
  char buf[32];
  snprintf(buf, sizeof buf, "%ux%u", w, h);
  kx::sys::set_env("RECOMP_WINDOW_SIZE", buf);
  const app::Entry& dm = app::kEntries[1];
  const app::Entry& as = app::kEntries[4];
  std::string mode = app::ValueText(s, dm), aspect = app::ValueText(s, as);
  kx::sys::set_env("RECOMP_DISPLAY_MODE", mode.substr(1, mode.size() - 2).c_str());
  kx::sys::set_env("RECOMP_ASPECT", aspect.substr(1, aspect.size() - 2).c_str());
  fprintf(stderr, "[QRVT] settings: %u fps\n", s.frame_rate < 60 ? 30u : 60u);
}
