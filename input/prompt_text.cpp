// Prompt texts that speak of keys: when the game opens its interface text file, a rewritten copy
// beside the executable is opened instead. In it, a value that shows a bound button's icon loses the
// controller words in front of the icon ("pull the right trigger" becomes "press"), the mouse icon
// becomes "[mouse]", and every GUI_ entry with icons also comes as a KBM_ and a PAD_ variant, which
// the game's UI-variable lookup can switch between as the player changes device.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

#include "app/settings.h"
#include "host/desktop.h"
#include "host/fs.h"
#include "host/sys.h"
#include "input/input.h"
#include "input/input_internal.h"
#include "kernel/kernel_path.h"

namespace input {
namespace {

using KeySet = std::unordered_set<std::string>;

// The GUI_ keys that have variants in the last rewritten file, published whole: a reader takes the
// current set and keeps it alive while it looks.
std::mutex s_keys_lock;
std::shared_ptr<const KeySet> g_variant_keys = std::make_shared<const KeySet>();
std::atomic<bool> g_variants{false};
thread_local bool g_inside = false;
std::atomic<int> s_variant_switch{-1};

constexpr const char kTail[] = "\\variables\\kav_text.txt";
constexpr size_t kTailLen = sizeof kTail - 1;  // 23

std::shared_ptr<const KeySet> variant_keys() {
  std::lock_guard<std::mutex> lk(s_keys_lock);
  return g_variant_keys;
}
void publish(std::shared_ptr<const KeySet> keys) {
  std::lock_guard<std::mutex> lk(s_keys_lock);
  g_variant_keys.swap(keys);
}

template <class T>
T rd(const T& field) {
  return std::atomic_ref<T>(const_cast<T&>(field)).load(std::memory_order_relaxed);
}

// The handled icons: third byte (0x80 + the character's low bits), the binding slots that must all
// be set.
struct Icon {
  uint8_t third;
  uint8_t slots[4];
  uint8_t nslots;
};
constexpr Icon kIcons[] = {
    {0x84, {0}, 1},           {0x83, {1}, 1},           {0x81, {2}, 1},  {0x82, {3}, 1},
    {0x88, {6}, 1},           {0x89, {6}, 1},           {0x86, {7}, 1},  {0x87, {7}, 1},
    {0x91, {12}, 1},          {0x90, {13}, 1},          {0x93, {16, 18, 17, 19}, 4},
    {0x95, {8, 9, 10, 11}, 4}, {0x94, {}, 0},
};
constexpr uint8_t kMouseIcon = 0x94;

constexpr const char* kPhrases[] = {"left trigger ", "right trigger ", "left thumbstick ", "right thumbstick "};
struct Verb {
  const char* match;
  const char* replacement;
};
constexpr Verb kVerbs[] = {{" pulling the ", " holding "},
                           {" pull and hold ", " press and hold "},
                           {" pull ", " press "},
                           {"=pull and hold ", "=Press and hold "},
                           {"=pull ", "=Press "}};

constexpr uint32_t app::Settings::*kKeySlot[24] = {
    &app::Settings::key_a,          &app::Settings::key_b,          &app::Settings::key_x,
    &app::Settings::key_y,          &app::Settings::key_black,      &app::Settings::key_white,
    &app::Settings::key_lt,         &app::Settings::key_rt,         &app::Settings::key_up,
    &app::Settings::key_down,       &app::Settings::key_left,       &app::Settings::key_right,
    &app::Settings::key_start,      &app::Settings::key_back,       &app::Settings::key_lthumb,
    &app::Settings::key_rthumb,     &app::Settings::key_move_forward, &app::Settings::key_move_back,
    &app::Settings::key_move_left,  &app::Settings::key_move_right, &app::Settings::key_camera_up,
    &app::Settings::key_camera_down, &app::Settings::key_camera_left, &app::Settings::key_camera_right};

bool Keys(const app::Settings& s, const Icon& icon) {
  for (int i = 0; i < icon.nslots; i++)
    if (rd(s.*kKeySlot[icon.slots[i]]) == 0) return false;
  return true;
}

// The last (at most 40) characters of the text, lower-cased, a no-break space read as a space, each
// with the byte position where it starts.
struct TailText {
  std::string chars;
  std::vector<size_t> pos;
};
TailText Tail(const std::string& o) {
  TailText t;
  size_t i = o.size();
  while (i > 0 && t.chars.size() < 40) {
    if (i >= 2 && uint8_t(o[i - 2]) == 0xC2 && uint8_t(o[i - 1]) == 0xA0) {
      i -= 2;
      t.chars.push_back(' ');
    } else {
      i -= 1;
      char c = o[i];
      t.chars.push_back(c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c);
    }
    t.pos.push_back(i);
  }
  std::reverse(t.chars.begin(), t.chars.end());
  std::reverse(t.pos.begin(), t.pos.end());
  return t;
}

bool ends_with(const std::string& s, const char* what) {
  size_t n = strlen(what);
  return s.size() >= n && s.compare(s.size() - n, n, what) == 0;
}

std::string KbmTextOf(const app::Settings& s, const std::string& v, int* count) {
  std::string o;
  int c = 0;
  for (size_t i = 0; i < v.size(); i++) {
    const Icon* icon = nullptr;
    if (uint8_t(v[i]) == 0xEE && i + 2 < v.size() && uint8_t(v[i + 1]) == 0x80)
      for (const Icon& ic : kIcons)
        if (ic.third == uint8_t(v[i + 2])) icon = &ic;
    if (!icon || !Keys(s, *icon)) {
      o.push_back(v[i]);
      continue;
    }
    bool trigger = false;
    TailText t = Tail(o);
    for (int p = 0; p < 4; p++) {
      size_t n = strlen(kPhrases[p]);
      if (!ends_with(t.chars, kPhrases[p]) || t.chars.size() <= n) continue;
      char before = t.chars[t.chars.size() - n - 1];
      if (before != ' ' && before != '=') continue;
      o.resize(t.pos[t.chars.size() - n]);
      trigger = p < 2;
      break;
    }
    if (trigger) {
      t = Tail(o);
      for (const Verb& vb : kVerbs) {
        if (!ends_with(t.chars, vb.match)) continue;
        size_t at = t.pos[t.chars.size() - strlen(vb.match)];
        bool upper = at + 1 < o.size() && o[at + 1] >= 'A' && o[at + 1] <= 'Z';
        o.resize(at);
        std::string rep = vb.replacement;
        if (upper && rep[0] == ' ' && rep.size() > 1 && rep[1] >= 'a' && rep[1] <= 'z') rep[1] = char(rep[1] - 32);
        o += rep;
        break;
      }
    }
    if (icon->third == kMouseIcon) o += "[mouse]";
    else o.append(v, i, 3);
    c++;
    i += 2;
  }
  *count += c;
  return o;
}

// The whole text: each entry's keyboard or unchanged value, then the KBM_/PAD_ pairs of the GUI_
// entries that show handled icons.
std::string Rewrite(const app::Settings& s, const std::string& text, bool keyboard, KeySet* keys, int* glyphs) {
  std::string o, w;
  size_t start = 0;
  for (;;) {
    size_t end = text.find('&', start);
    if (end == std::string::npos) end = text.size();
    std::string entry = text.substr(start, end - start);
    if (start != 0) o += '&';
    size_t eq = entry.find('=');
    if (eq == std::string::npos) {
      o += entry;
    } else {
      std::string key = entry.substr(0, eq);
      int c = 0;
      std::string kbm_entry = key + KbmTextOf(s, entry.substr(eq), &c);
      o += keyboard ? kbm_entry : entry;
      if (c > 0 && entry.compare(0, 4, "GUI_") == 0) {
        keys->insert(key);
        w += "&KBM_" + kbm_entry.substr(4) + "&PAD_" + entry.substr(4);
        *glyphs += c;
      }
    }
    if (end >= text.size()) break;
    start = end + 1;
  }
  return o + w;
}

// One character that may not stand in a file name becomes "_", so the copy is always a plain file
// beside the executable.
std::string file_safe(const std::string& name) {
  std::string out = name;
  for (char& ch : out) {
    unsigned char u = static_cast<unsigned char>(ch);
    if (u < 0x20 || u == 0x7F || strchr("\\/:*?\"<>|", ch)) ch = '_';
  }
  return out;
}

std::filesystem::path utf8_path(const std::string& s) { return std::filesystem::path(std::u8string(s.begin(), s.end())); }

bool read_all(const std::filesystem::path& p, std::string* out) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return false;
  char buf[65536];
  while (in.read(buf, sizeof buf) || in.gcount() > 0) out->append(buf, size_t(in.gcount()));
  return !in.bad();
}

// Writes through a name of this process's own, then moves it over the copy.
bool write_all(const std::filesystem::path& p, const std::string& text) {
  std::filesystem::path tmp = p;
  tmp += ".tmp" + std::to_string(kx::sys::process_id());
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write(text.data(), std::streamsize(text.size()));
    if (!out.flush()) {
      out.close();
      std::error_code ec;
      std::filesystem::remove(tmp, ec);
      return false;
    }
  }
  std::string err;
  if (kx::desktop::replace_file(tmp, p, &err)) return true;
  std::error_code ec;
  std::filesystem::remove(tmp, ec);
  return false;
}

bool tail_matches(const char* path, size_t n) {
  const char* t = path + n - kTailLen;
  for (size_t i = 0; i < kTailLen; i++) {
    char a = t[i], b = kTail[i];
    if (a >= 'A' && a <= 'Z') a = char(a - 'A' + 'a');
    if (a != b) return false;
  }
  return true;
}

}  // namespace

std::string KbmText(const std::string& value, int* count) { return KbmTextOf(app::Get(), value, count); }

std::string RewriteText(const std::string& text, bool keyboard, std::string* keys_joined, size_t* variants,
                        int* glyphs) {
  KeySet keys;
  int total = 0;
  std::string o = Rewrite(app::Get(), text, keyboard, &keys, &total);
  if (variants) *variants = keys.size();
  if (glyphs) *glyphs = total;
  if (keys_joined) {
    std::vector<std::string> sorted(keys.begin(), keys.end());
    std::sort(sorted.begin(), sorted.end());
    keys_joined->clear();
    for (const std::string& k : sorted) *keys_joined += k + "\n";
  }
  return o;
}

int PromptsOverride(const char* path, wchar_t* out, size_t capacity) {
  if (g_inside || !path) return 0;
  size_t n = strlen(path);
  if (n < kTailLen || !tail_matches(path, n)) return 0;
  if (rd(app::Get().button_prompts) == 1) return 0;
  bool k = app::PromptsKbm();
  wchar_t game[260];
  g_inside = true;
  int translated = xbox_translate_path(path, game, 260);
  g_inside = false;
  if (!translated) return 0;
  std::string text;
  if (!read_all(utf8_path(kx::fs::resolve(xbox_narrow(game))), &text)) return 0;

  int glyphs = 0;
  auto keys = std::make_shared<KeySet>();
  std::string o = Rewrite(app::Get(), text, k, keys.get(), &glyphs);
  size_t nkeys = keys->size();
  publish(std::move(keys));

  std::string head(path, n - kTailLen);
  size_t slash = head.rfind('\\');
  std::string folder = slash == std::string::npos ? head : head.substr(slash + 1);
  std::wstring copy = xbox_widen(app::ExeDirFile("prompts_"));
  for (char ch : file_safe(folder)) copy.push_back(wchar_t(static_cast<unsigned char>(ch)));
  copy += L".txt";
  if (!write_all(utf8_path(xbox_narrow(copy)), o) || capacity < copy.size() + 1) return 0;
  g_variants.store(true);
  fprintf(stderr, "[PROMPTS] %s: %s text, %zu entries (%d button glyphs) also as KBM_/PAD_ for the HUD\n",
          folder.c_str(), k ? "keyboard" : "controller", nkeys, glyphs);
  std::wmemcpy(out, copy.c_str(), copy.size() + 1);
  return 1;
}

namespace detail {
void reset_prompts() {
  publish(std::make_shared<const KeySet>());
  g_variants.store(false);
  s_variant_switch.store(-1);
}
}  // namespace detail

namespace {
// The kernel's path translation asks this module first, from before the runtime starts.
struct InstallHook {
  InstallHook() { g_xbox_host_path_override = &PromptsOverride; }
} s_install;
}  // namespace

}  // namespace input

extern "C" const char* app_PromptVariant(const char* key) {
  using namespace input;
  int sw = s_variant_switch.load();
  if (sw < 0) {
    const char* e = getenv("RECOMP_PROMPT_VARIANTS");
    sw = e && e[0] == '1' ? 1 : 0;
    s_variant_switch.store(sw);
  }
  if (!sw || !g_variants.load() || !key || strncmp(key, "GUI_", 4) != 0) return nullptr;
  if (!variant_keys()->count(key)) return nullptr;
  uint32_t prompts = rd(app::Get().button_prompts);
  if (prompts == 1) return "PAD_";
  if (prompts == 2) return "KBM_";
  return app_PromptsKbm() ? "KBM_" : "PAD_";
}
