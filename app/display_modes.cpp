// Display-mode and internal-resolution lists for the settings panel.
#include "app/display_modes.h"

#include <algorithm>

#include "host/desktop.h"

namespace app {
namespace {

constexpr Mode kCommon[] = {{640, 480},   {800, 600},   {1024, 768},  {1280, 960},  {1440, 1080},
                            {1600, 1200}, {1920, 1440}, {2048, 1536}, {2880, 2160}, {1280, 720},
                            {1600, 900},  {1920, 1080}, {2560, 1440}, {3200, 1800}, {3840, 2160},
                            {5120, 2880}, {7680, 4320}, {3840, 2880}, {5760, 4320}};
constexpr Mode kAlways[] = {{1280, 960}, {1440, 1080}, {1920, 1080}, {2560, 1440}};
constexpr uint32_t kSteps[] = {480, 720, 960, 1080, 1440, 1920, 2160, 2880, 3240, 3840, 4320};

bool in_window(AspectMode a, uint32_t w, uint32_t h) {
  if (a == AspectMode::kStretch) return true;
  float r = float(w) / float(h);
  if (a == AspectMode::k16x9) return r > 1.7577778f && r < 1.7977778f;
  return r > 1.3133334f && r < 1.3533334f;
}

void sort_unique(std::vector<Mode>& v) {
  std::stable_sort(v.begin(), v.end(), [](const Mode& a, const Mode& b) { return a.w * a.h > b.w * b.h; });
  v.erase(std::unique(v.begin(), v.end()), v.end());
}

std::vector<Mode> display_modes() {
  std::vector<Mode> v;
  uint32_t w, h;
  for (int i = 0; kx::desktop::display_mode(i, &w, &h); i++) v.push_back({w, h});
  return v;
}

}  // namespace

Mode ScreenMaxOf(Mode screen, const std::vector<Mode>& modes, Mode current) {
  Mode best = screen;
  auto consider = [&](Mode m) {
    if (uint64_t(m.w) * m.h > uint64_t(best.w) * best.h) best = m;
  };
  for (const Mode& m : modes) consider(m);
  consider(current);
  return best;
}

std::vector<Mode> UsableModes(const std::vector<Mode>& display) {
  std::vector<Mode> v;
  for (const Mode& m : display)
    if (m.w >= 640 && m.h >= 480) v.push_back(m);
  for (const Mode& m : kAlways) v.push_back(m);
  sort_unique(v);
  return v;
}

std::vector<Mode> ModesForScreen(AspectMode aspect, Mode sm, const std::vector<Mode>& usable) {
  std::vector<Mode> out;
  auto fits = [&](const Mode& m) { return m.w <= sm.w && m.h <= sm.h; };
  for (const Mode& m : usable)
    if (in_window(aspect, m.w, m.h) && fits(m)) out.push_back(m);
  Mode largest = sm;
  if (aspect != AspectMode::kStretch) {
    uint32_t rw = aspect == AspectMode::k16x9 ? 16 : 4, rh = aspect == AspectMode::k16x9 ? 9 : 3;
    uint32_t k = std::min(sm.h / rh, sm.w / rw) & ~1u;
    largest = {rw * k, rh * k};
  }
  if (largest.w >= 640) out.push_back(largest);
  for (const Mode& m : kCommon)
    if (in_window(aspect, m.w, m.h) && fits(m)) out.push_back(m);
  sort_unique(out);
  if (aspect != AspectMode::kStretch && sm.h != 0 && !in_window(aspect, sm.w, sm.h)) out.insert(out.begin(), sm);
  return out;
}

Mode ScreenMax() {
  static const Mode m = [] {
    int sw = 0, sh = 0;
    kx::desktop::screen_size(&sw, &sh);
    uint32_t cw = 0, ch = 0;
    kx::desktop::display_mode(-1, &cw, &ch);
    return ScreenMaxOf({uint32_t(sw), uint32_t(sh)}, display_modes(), {cw, ch});
  }();
  return m;
}

std::vector<Mode> ModesFor(AspectMode aspect) {
  static const std::vector<Mode> usable = UsableModes(display_modes());
  return ModesForScreen(aspect, ScreenMax(), usable);
}

std::vector<InternalChoice> InternalChoices(uint32_t screen_height, uint32_t current) {
  std::vector<uint32_t> heights;
  for (uint32_t s : kSteps)
    if (s <= screen_height) heights.push_back(s);
  if (screen_height >= 480) heights.push_back(screen_height);
  if (current != 0) heights.push_back(current);
  std::sort(heights.begin(), heights.end());
  heights.erase(std::unique(heights.begin(), heights.end()), heights.end());
  std::vector<InternalChoice> out{{0, "Follow window"}};
  for (uint32_t h : heights) {
    uint32_t m = (h * 100 + 240) / 480;
    std::string mult = std::to_string(m / 100);
    if (m % 100 != 0) {
      mult += '.';
      mult += char('0' + (m % 100) / 10);
      if (m % 10 != 0) mult += char('0' + m % 10);
    }
    std::string label = std::to_string(h) + " (";
    if (h == 480) label += "Xbox, ";
    label += mult + "x";
    if (h == screen_height) label += ", screen";
    label += ")";
    out.push_back({h, label});
  }
  return out;
}

}  // namespace app
