// Drawn keyboard prompts: key caps, mice and the title screen's Press START picture, put in place
// of the game's controller-button icons while prompts name keys.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "gpu/d3d12_backend.h"
#include "gpu/hd_textures.h"
#include "input/input.h"
#include "input/key_names.h"

namespace gpu {

const PromptButton kPromptButtons[19] = {
    {0x2FC33386, 0, 76, 176, 44},    {0xDA4A70B1, 1, 208, 44, 44},    {0x26074503, 2, 44, 88, 208},
    {0xFD673456, 3, 232, 192, 32},   {0x1234B5C9, 0, 76, 176, 44},    {0x1CF15D4D, 1, 208, 44, 44},
    {0x3881E74E, 2, 44, 88, 208},    {0xE53A974D, 3, 232, 192, 32},   {0x38CC4906, 7, 144, 144, 144},
    {0x2BDC5813, 7, 144, 144, 144},  {0x11553103, 6, 144, 144, 144},  {0x8E36A035, 6, 144, 144, 144},
    {0x5F99E172, 6, 144, 144, 144},  {0x2507E4C0, 7, 144, 144, 144},  {0xF73EAD2A, 12, 144, 144, 144},
    {0xFDCDC7DD, 13, 144, 144, 144}, {0x85A85830, 100, 144, 144, 144}, {0x104B630A, 101, 144, 144, 144},
    {0x73010598, 102, 144, 144, 144},
};

namespace {

constexpr u8 kDark[3] = {32, 28, 24}, kBeige[3] = {232, 220, 176}, kWarmWhite[3] = {255, 252, 244},
             kWhite[3] = {255, 255, 255}, kDarkLabel[3] = {34, 30, 24};

// The key last drawn per picture: rows 0-18 their single-button pictures, 19 Press START.
u32 g_drawn_key[20] = {};

float Clamp01(float v) { return v < 0.0f ? 0.0f : v > 1.0f ? 1.0f : v; }

float Disc(float px, float py, float cx, float cy, float radius) {
  return Clamp01(0.5f - (std::hypot(px - cx, py - cy) - radius));
}

float RoundBox(float dx, float dy, float hx, float hy, float k) {
  float qx = std::fabs(dx) - (hx - k), qy = std::fabs(dy) - (hy - k);
  float sd = std::min(std::max(qx, qy), 0.0f) + std::hypot(std::max(qx, 0.0f), std::max(qy, 0.0f)) - k;
  return Clamp01(0.5f - sd);
}

void OverC(u8* px, float x, const u8 c[3]) { Over(px, x, c[0], c[1], c[2]); }

// Bilinear sample of a BGRA picture with alpha weighting: neighbour (column, row) pairs clamped to
// the picture; `skip_col` above which a neighbour column contributes nothing. Returns the weight sum.
float Sample(const u8* src, u32 pitch, u32 cols, u32 rows, float sx, float sy, u32 skip_col, float out[3]) {
  float fx0 = std::floor(sx), fy0 = std::floor(sy);
  float fx = sx - fx0, fy = sy - fy0;
  float total = 0.0f;
  out[0] = out[1] = out[2] = 0.0f;
  for (int j = 0; j < 2; j++)
    for (int i = 0; i < 2; i++) {
      long cx = std::clamp(long(fx0) + i, 0L, long(cols) - 1), cy = std::clamp(long(fy0) + j, 0L, long(rows) - 1);
      if (u32(cx) > skip_col) continue;
      const u8* p = src + size_t(cy) * pitch + size_t(cx) * 4;
      float w = (i ? fx : 1.0f - fx) * (j ? fy : 1.0f - fy) * float(p[3]);
      total += w;
      for (int c = 0; c < 3; c++) out[c] += w * float(p[c]);  // blue, green, red
    }
  return total;
}

}  // namespace

void Over(u8* pixel, float x, u8 red, u8 green, u8 blue) {
  if (x <= 0.0f) return;
  if (x > 1.0f) x = 1.0f;
  float a = float(pixel[3]) / 255.0f;
  float o = a * (1.0f - x) + x;
  const u8 colour[3] = {blue, green, red};
  for (int c = 0; c < 3; c++) pixel[c] = u8((float(pixel[c]) * a * (1.0f - x) + float(colour[c]) * x) / o + 0.5f);
  pixel[3] = u8(o * 255.0f + 0.5f);
}

std::string CapLabel(const char* key_name) {
  static const struct {
    const char* from;
    const char* to;
  } kShort[] = {{"Escape", "Esc"}, {"Mouse4", "M4"}, {"Mouse5", "M5"}, {"Backspace", "Bksp"}, {"CapsLock", "Caps"}};
  for (const auto& s : kShort)
    if (std::strcmp(key_name, s.from) == 0) return s.to;
  return key_name;
}

void PromptDisc(u8* pic, u32 side, float cx, float cy, float r, u32 key, u8 red, u8 green, u8 blue) {
  const float t = r / 62.0f;
  const u8 colour[3] = {red, green, blue};
  const bool mouse = key == 1 || key == 2 || key == 4;
  const float u = 0.6f * t;
  long x0 = std::max(0L, long(std::floor(cx - r - 2))), x1 = std::min(long(side) - 1, long(std::ceil(cx + r + 2)));
  long y0 = std::max(0L, long(std::floor(cy - r - 2))), y1 = std::min(long(side) - 1, long(std::ceil(cy + r + 2)));
  for (long y = y0; y <= y1; y++)
    for (long x = x0; x <= x1; x++) {
      float px = float(x) + 0.5f, py = float(y) + 0.5f;
      if (std::fabs(px - cx) > r + 2 || std::fabs(py - cy) > r + 2) continue;
      u8* p = pic + (size_t(y) * side + size_t(x)) * 4;
      OverC(p, Disc(px, py, cx, cy, 62 * t), kDark);
      OverC(p, Disc(px, py, cx, cy, 58 * t), kBeige);
      float h = 0.45f * Clamp01(1.0f - std::hypot(px - (cx - 18 * t), py - (cy - 20 * t)) / (60 * t));
      u8 lit[3];
      for (int c = 0; c < 3; c++) lit[c] = u8(float(colour[c]) + (255.0f - float(colour[c])) * h + 0.5f);
      OverC(p, Disc(px, py, cx, cy, 49 * t), lit);
      if (!mouse) continue;
      float lx = (px - cx) / u + 64, ly = (py - cy) / u + 64;
      OverC(p, RoundBox(px - cx, py - cy, 40 * u, 58 * u, 38 * u), kDark);
      float body = RoundBox(px - cx, py - cy, 34 * u, 52 * u, 32 * u);
      OverC(p, body, kWarmWhite);
      bool pressed = (key == 1 && lx < 62 && ly < 58) || (key == 2 && lx > 66 && ly < 58) ||
                     (key == 4 && std::fabs(lx - 64) < 7 && ly > 20 && ly < 52);
      if (pressed) OverC(p, 0.6f * body, colour);
      if (std::fabs(py - (cy - 4 * u)) < std::max(0.75f, 2.5f * u) && std::fabs(lx - 64) < 34) OverC(p, 1.0f, kDark);
      if (std::fabs(px - cx) < std::max(0.75f, 2.0f * u) && ly > 12 && ly < 60) OverC(p, 1.0f, kDark);
    }
  if (mouse) return;
  std::string label = CapLabel(app::KeyName(key));
  u32 height = u32((label.size() == 1 ? 60 : 34) * t);
  std::vector<u8> mask = LabelMask(label, side, u32(78 * t), height);
  if (mask.size() != size_t(side) * side) return;
  // The mask's box is centred on the cap.
  long ox = long(std::lround(cx - float(side) / 2)), oy = long(std::lround(cy - float(side) / 2));
  bool dark_label = 0.299f * red + 0.587f * green + 0.114f * blue > 160.0f;
  long shadow = std::max(1L, long(std::lround(3 * t)));
  auto blit = [&](long dx, long dy, float scale, const u8 c[3]) {
    for (u32 my = 0; my < side; my++)
      for (u32 mx = 0; mx < side; mx++) {
        u8 m = mask[size_t(my) * side + mx];
        long x = ox + long(mx) + dx, y = oy + long(my) + dy;
        if (!m || x < 0 || y < 0 || x >= long(side) || y >= long(side)) continue;
        OverC(pic + (size_t(y) * side + size_t(x)) * 4, scale * float(m) / 255.0f, c);
      }
  };
  if (dark_label) {
    blit(0, 0, 1.0f, kDarkLabel);
  } else {
    blit(shadow, shadow, 0.8f, kDark);
    blit(0, 0, 1.0f, kWhite);
  }
}

bool BuildPromptPicture(u32 row, const u8* decoded, u32 pitch, u32 rows, Picture& out) {
  if (row > 18) return false;
  const PromptButton& b = kPromptButtons[row];
  auto blank = [&](u32 w, u32 h) {
    out.width = w;
    out.height = h;
    out.bgra.assign(size_t(w) * h * 4, 0);
  };
  if (b.code < 16) {
    u32 key = app_PadInputKey(b.code);
    if (!key) return false;
    blank(128, 128);
    PromptDisc(out.bgra.data(), 128, 64, 64, 62, key, b.red, b.green, b.blue);
    if (g_drawn_key[row] != key) {
      g_drawn_key[row] = key;
      std::string key_name = app::KeyName(key);
      LogQrvt("[PROMPTS] HUD button %s drawn as %s", app::kPadInputNames[b.code], key_name.c_str());
    }
    return true;
  }
  if (b.code == 100 || b.code == 101) {
    static const u32 kSlots[2][4] = {{16, 18, 17, 19}, {8, 10, 9, 11}};
    static const float kAt[4][2] = {{64, 44}, {28, 84}, {64, 84}, {100, 84}};
    u32 keys[4];
    for (int i = 0; i < 4; i++)
      if (!(keys[i] = app_KeyBinding(kSlots[b.code - 100][i]))) return false;
    blank(128, 128);
    for (int i = 0; i < 4; i++) PromptDisc(out.bgra.data(), 128, kAt[i][0], kAt[i][1], 17, keys[i], b.red, b.green, b.blue);
    return true;
  }
  if (b.code != 102) return false;
  u32 key = app_PadInputKey(12);
  if (!key || !decoded || pitch < 2048 || rows < 64) return false;
  blank(2048, 256);
  // The game's picture: the part from source column 166 to 222, moved right and magnified 4 times.
  for (u32 y = 0; y < 256; y++)
    for (u32 x = 0; x < 2048; x++) {
      float sx = (float(x) + 0.5f) * 0.25f - 0.5f - 18.258133f, sy = (float(y) + 0.5f) * 0.25f - 0.5f;
      if (sx < 166.0f || sx > 222.0f) continue;
      float c[3];
      float total = Sample(decoded, pitch, 512, 64, sx, sy, 221, c);
      if (total <= 0.0f) continue;
      u8* p = &out.bgra[(size_t(y) * 2048 + x) * 4];
      for (int k = 0; k < 3; k++) p[k] = u8(std::min(255.0f, c[k] / total + 0.5f));
      p[3] = u8(std::min(255.0f, total + 0.5f));
    }
  // The key cap, drawn at 192 x 192 and laid over the picture squeezed vertically.
  std::vector<u8> cap(192 * 192 * 4, 0);
  PromptDisc(cap.data(), 192, 96, 96, 78.967476f, key, b.red, b.green, b.blue);
  for (u32 y = 21; y <= 154; y++)
    for (u32 x = 968; x <= 1160; x++) {
      float sy = (float(y) + 0.5f - 88.0f) * 1.4623606f + 95.5f;
      float c[3];
      float s = Sample(cap.data(), 192 * 4, 192, 192, float(x - 968), sy, ~0u, c);
      if (s < 0.5f) continue;
      Over(&out.bgra[(size_t(y) * 2048 + x) * 4], std::min(s / 255.0f, 1.0f), u8(c[2] / s + 0.5f),
           u8(c[1] / s + 0.5f), u8(c[0] / s + 0.5f));
    }
  if (g_drawn_key[19] != key) {
    g_drawn_key[19] = key;
    LogQrvt("[PROMPTS] title screen's Press START drawn with %s", app::KeyName(key));
  }
  return true;
}

}  // namespace gpu
