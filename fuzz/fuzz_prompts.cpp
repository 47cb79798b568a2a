// Fuzz target: prompt text rewriting. With controller texts every entry of the game's text comes out
// unchanged in front of the variants; with keyboard texts the rewrite only removes words in front of
// icons, so it never grows by more than "[mouse]" for each mouse icon plus the variants.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/settings_store.h"
#include "input/input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = [] {
    std::filesystem::path dir = std::filesystem::temp_directory_path() / "kestr_fuzz_prompts";
    std::filesystem::create_directories(dir);
    app::g_store.Reset(dir, [] {});
    return true;
  }();
  (void)ready;
  if (size < 3) return 0;
  app::Settings& s = app::Get();
  // The first bytes choose which bindings are set.
  uint32_t bits = data[0] | (data[1] << 8) | (data[2] << 16);
  uint32_t* keys[] = {&s.key_a, &s.key_b, &s.key_x, &s.key_y, &s.key_lt, &s.key_rt, &s.key_start, &s.key_back,
                      &s.key_move_forward, &s.key_move_left, &s.key_up, &s.key_down};
  for (size_t i = 0; i < sizeof keys / sizeof keys[0]; i++) *keys[i] = (bits >> i) & 1 ? 0x41 : 0;
  std::string text(reinterpret_cast<const char*>(data + 3), size - 3);
  std::string keys_joined;
  size_t variants = 0;
  int glyphs = 0;
  std::string pad = input::RewriteText(text, false, &keys_joined, &variants, &glyphs);
  if (pad.compare(0, text.size(), text) != 0) abort();
  if (glyphs < 0 || (variants == 0) != (glyphs == 0)) abort();
  std::string kbm = input::RewriteText(text, true, nullptr, nullptr, nullptr);
  if (kbm.size() > text.size() * 4 + pad.size()) abort();
  int count = 0;
  input::KbmText(text, &count);
  if (count < 0) abort();
  return 0;
}
