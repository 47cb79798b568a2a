// The window's presentation paths, the overlay it composites and the BMP dumps.
#include "app/fb_present.h"

#include <atomic>
#include <cstdio>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#endif

#include "app/fb_window.h"
#include "host/desktop.h"
#include "runtime/guest_regs.h"
#include "runtime/xbox_memory_layout.h"

namespace app {

namespace {

#ifdef _WIN32
void gdi_fill(void* window, const FbRect& r) {
  HWND w = static_cast<HWND>(window);
  HDC dc = GetDC(w);
  if (!dc) return;
  RECT rc{r.x, r.y, r.x + r.w, r.y + r.h};
  FillRect(dc, &rc, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  ReleaseDC(w, dc);
}
void gdi_stretch(void* window, const uint32_t* pixels, int w, int h, const FbRect& r) {
  HWND wnd = static_cast<HWND>(window);
  HDC dc = GetDC(wnd);
  if (!dc) return;
  SetStretchBltMode(dc, HALFTONE);
  SetBrushOrgEx(dc, 0, 0, nullptr);
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
  bi.bmiHeader.biWidth = w;
  bi.bmiHeader.biHeight = -h;  // top-down
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  bi.bmiHeader.biCompression = BI_RGB;
  StretchDIBits(dc, r.x, r.y, r.w, r.h, 0, 0, w, h, pixels, &bi, DIB_RGB_COLORS, SRCCOPY);
  ReleaseDC(wnd, dc);
}
#else
void gdi_fill(void*, const FbRect&) {}
void gdi_stretch(void*, const uint32_t*, int, int, const FbRect&) {}
#endif

constexpr size_t kFramePixels = size_t(kFrameW) * kFrameH;

// Overlay state, under the overlay lock once it exists.
std::atomic<int> s_ov_lock_init{0};
std::mutex* s_ov_lock = nullptr;
uint32_t* s_ov = nullptr;
size_t s_ov_cap = 0;
int s_ov_w = 0, s_ov_h = 0, s_ov_x = 0, s_ov_y = 0, s_ov_dw = 0, s_ov_dh = 0;
bool s_ov_on = false, s_ov_hide_on_flip = false;
uint32_t s_ov_version = 0;

std::atomic<XboxPresenter> s_presenter{nullptr};

// Handed-over frames: three buffers, so that the writer never fills the one being read nor the
// newest one.
constexpr int kPresentBuffers = 3;
std::atomic<uint32_t*> s_present[kPresentBuffers];
std::atomic<int> s_present_idx{-1};
std::atomic<int> s_reading{-1};
std::mutex s_writer_lock;  // one writer at a time

uint32_t* s_rgb = nullptr;
uint64_t s_rounds = 0;

void ov_lock_create() {
  int state = s_ov_lock_init.load();
  if (state == 2) return;
  int expect = 0;
  if (s_ov_lock_init.compare_exchange_strong(expect, 1)) {
    s_ov_lock = new std::mutex;
    s_ov_lock_init.store(2);
    return;
  }
  while (s_ov_lock_init.load() != 2) std::this_thread::yield();
}

bool ov_lock_ready() { return s_ov_lock_init.load() == 2; }

void fill_overlay(XboxPresentInfo* info) {
  if (!s_ov_on || !s_ov) return;
  info->overlay = 1;
  info->pixels = s_ov;
  info->overlay_width = uint32_t(s_ov_w);
  info->overlay_height = uint32_t(s_ov_h);
  info->x = s_ov_x;
  info->y = s_ov_y;
  info->dest_width = s_ov_dw;
  info->dest_height = s_ov_dh;
  info->version = s_ov_version;
}

XboxPresentInfo base_info(int aspect) {
  XboxPresentInfo info{};
  info.aspect = aspect;
  info.frame_width = kFrameW;
  info.frame_height = kFrameH;
  return info;
}

void flip_rule() {
  if (!ov_lock_ready()) return;
  std::lock_guard<std::mutex> lk(*s_ov_lock);
  if (s_ov_hide_on_flip) {
    s_ov_on = false;
    s_ov_hide_on_flip = false;
  }
}

bool parse_fb_va(uint32_t* va) {
  const char* s = getenv("RECOMP_FB_VA");
  if (!s) return false;
  *va = uint32_t(strtoul(s, nullptr, 0));
  return true;
}

// The direct overlay blit (16:9 rule only): a whole-frame overlay drawn at 4:3 inside the 16:9
// picture, instead of the game frame. Called under the overlay lock.
bool ov_blit_direct(void* window, int cw, int ch) {
  if (cw <= 0 || ch <= 0) return false;
  if (!s_ov_on || !s_ov) return false;
  if (!(s_ov_x <= 0 && s_ov_y <= 0 && s_ov_x + s_ov_dw >= kFrameW && s_ov_y + s_ov_dh >= kFrameH)) return false;
  FbRect r = fb_direct_rect(cw, ch);
  for (const FbRect& b : fb_bars(cw, ch, r)) g_fb_canvas.fill_black(window, b);
  g_fb_canvas.stretch(window, s_ov, s_ov_w, s_ov_h, r);
  return true;
}

void fb_blit(void* window, int cw, int ch, int aspect) {
  FbRect r = fb_blit_rect(cw, ch, aspect);
  for (const FbRect& b : fb_bars(cw, ch, r)) g_fb_canvas.fill_black(window, b);
  g_fb_canvas.stretch(window, s_rgb, kFrameW, kFrameH, r);
}

void draw(void* window, int aspect) {
  int cw = 0, ch = 0;
  kx::desktop::client_size(static_cast<kx::desktop::Window>(window), &cw, &ch);
  if (aspect == int(FbAspect::k16x9) && ov_lock_ready()) {
    std::lock_guard<std::mutex> lk(*s_ov_lock);
    if (ov_blit_direct(window, cw, ch)) return;
  }
  ov_composite(s_rgb, aspect);
  fb_blit(window, cw, ch, aspect);
}

// Reads the frame at console address `va` into the composition buffer; a frame not wholly inside
// guest memory is not read.
bool convert_guest_frame(uint32_t va, uint32_t pitch, uint32_t* dst) {
  uint64_t bytes = fb_frame_bytes(pitch);
  if (bytes == 0) {
    fb_convert_frame(nullptr, pitch, dst);
    return true;
  }
  if (!xbox_ram_range_ok(va, bytes)) return false;
  fb_convert_frame(reinterpret_cast<const uint8_t*>(g_xbox_mem_offset + va), pitch, dst);
  return true;
}

std::atomic<uint32_t> s_fb_va{0}, s_fb_pitch{0};

}  // namespace

FbCanvas g_fb_canvas = {gdi_fill, gdi_stretch};

uint64_t fb_frame_bytes(uint32_t pitch) {
  uint32_t bpp = pitch / kFrameW;
  if (bpp != 4 && bpp != 2) return 0;
  return uint64_t(pitch) * (kFrameH - 1) + uint64_t(kFrameW) * bpp;
}

void fb_convert_frame(const uint8_t* src, uint32_t pitch, uint32_t* dst) {
  uint32_t bpp = pitch / kFrameW;
  for (int y = 0; y < kFrameH; y++) {
    uint32_t* out = dst + size_t(y) * kFrameW;
    if (bpp == 4) {
      memcpy(out, src + size_t(y) * pitch, kFrameW * 4);
    } else if (bpp == 2) {
      const uint8_t* row = src + size_t(y) * pitch;
      for (int x = 0; x < kFrameW; x++) {
        uint32_t p = uint32_t(row[2 * x]) | uint32_t(row[2 * x + 1]) << 8;
        uint32_t r = (p >> 11) & 31, g = (p >> 5) & 63, b = p & 31;
        out[x] = (r * 255 / 31) << 16 | (g * 255 / 63) << 8 | (b * 255 / 31);
      }
    } else {
      memset(out, 0, kFrameW * 4);
    }
  }
}

FbRect fb_blit_rect(int cw, int ch, int aspect) {
  if (aspect == int(FbAspect::kStretch)) return {0, 0, cw, ch};
  if (aspect == int(FbAspect::k16x9)) {
    int w = cw, h = ch;
    if (int64_t(ch) * 16 < int64_t(cw) * 9)
      w = int(int64_t(ch) * 16 / 9);
    else
      h = int(int64_t(cw) * 9 / 16);
    return {(cw - w) / 2, (ch - h) / 2, w, h};
  }
  if (int64_t(ch) * kFrameW >= int64_t(cw) * kFrameH) {
    int h = int(int64_t(cw) * kFrameH / kFrameW);
    return {0, (ch - h) / 2, cw, h};
  }
  int w = int(int64_t(ch) * kFrameW / kFrameH);
  return {(cw - w) / 2, 0, w, ch};
}

FbRect fb_direct_rect(int cw, int ch) {
  FbRect r = fb_blit_rect(cw, ch, int(FbAspect::k16x9));
  int w = r.w, h = r.h;
  if (int64_t(h) * 4 < int64_t(w) * 3)
    w = int(int64_t(h) * 4 / 3);
  else
    h = int(int64_t(w) * 3 / 4);
  return {r.x + (r.w - w) / 2, r.y + (r.h - h) / 2, w, h};
}

std::vector<FbRect> fb_bars(int cw, int ch, const FbRect& r) {
  std::vector<FbRect> bars;
  auto add = [&](int x, int y, int w, int h) {
    if (w > 0 && h > 0) bars.push_back({x, y, w, h});
  };
  add(0, 0, cw, r.y);                                // above
  add(0, r.y + r.h, cw, ch - (r.y + r.h));           // below
  add(0, r.y, r.x, r.h);                             // left
  add(r.x + r.w, r.y, cw - (r.x + r.w), r.h);        // right
  return bars;
}

void ov_dest_x(int aspect, int x, int w, int* out_x, int* out_w) {
  if (aspect == int(FbAspect::k16x9)) {
    *out_x = (3 * x - 960) / 4 + 320;
    *out_w = 3 * w / 4;
  } else {
    *out_x = x;
    *out_w = w;
  }
}

void ov_composite(uint32_t* rgb, int aspect) {
  if (!ov_lock_ready() || !rgb) return;
  std::lock_guard<std::mutex> lk(*s_ov_lock);
  int dx, dw;
  ov_dest_x(aspect, s_ov_x, s_ov_dw, &dx, &dw);
  int dh = s_ov_dh;
  if (!s_ov_on || dw <= 0 || dh <= 0 || !s_ov) return;
  for (int r = 0; r < dh; r++) {
    int fy = s_ov_y + r;
    if (fy < 0 || fy >= kFrameH) continue;
    const uint32_t* src = s_ov + size_t(int64_t(r) * s_ov_h / dh) * size_t(s_ov_w);
    uint32_t* out = rgb + size_t(fy) * kFrameW;
    for (int c = 0; c < dw; c++) {
      int fx = dx + c;
      if (fx < 0 || fx >= kFrameW) continue;
      out[fx] = src[int64_t(c) * s_ov_w / dw];
    }
  }
}

std::vector<uint8_t> fb_bmp(const uint32_t* rgb) {
  std::vector<uint8_t> b(54 + kFramePixels * 3, 0);
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; i++) b[at + i] = uint8_t(v >> (8 * i));
  };
  b[0] = 'B';
  b[1] = 'M';
  put32(2, uint32_t(b.size()));
  put32(10, 54);
  put32(14, 40);
  put32(18, kFrameW);
  put32(22, kFrameH);
  b[26] = 1;
  b[28] = 24;
  put32(34, uint32_t(kFramePixels * 3));
  size_t at = 54;
  for (int y = kFrameH - 1; y >= 0; y--) {
    for (int x = 0; x < kFrameW; x++) {
      uint32_t p = rgb[size_t(y) * kFrameW + x];
      b[at++] = uint8_t(p);
      b[at++] = uint8_t(p >> 8);
      b[at++] = uint8_t(p >> 16);
    }
  }
  return b;
}

bool fb_dump_due(uint64_t round, const char* path, const char* every) {
  if (!path) return false;
  long n = every ? strtol(every, nullptr, 10) : 0;
  if (n > 0) return round % uint64_t(n) == 0;
  return round == 600;
}

void fb_present_start() {
  if (!s_rgb) s_rgb = new (std::nothrow) uint32_t[kFramePixels]();
}

uint32_t* fb_rgb() { return s_rgb; }
int fb_present_index() { return s_present_idx.load(); }
uint32_t fb_shown_va() { return s_fb_va.load(); }
uint32_t fb_shown_pitch() { return s_fb_pitch.load(); }

bool fb_take_frame(uint32_t* dst) {
  int i;
  for (;;) {
    i = s_present_idx.load();
    if (i < 0) return false;
    s_reading.store(i);
    if (s_present_idx.load() == i) break;
  }
  uint32_t* f = s_present[i].load();
  if (f) memcpy(dst, f, kFramePixels * 4);
  s_reading.store(-1);
  return true;
}

bool fb_present_round(void* window, int aspect) {
  if (XboxPresenter p = s_presenter.load()) {
    XboxPresentInfo info = base_info(aspect);
    ov_lock_create();
    std::lock_guard<std::mutex> lk(*s_ov_lock);
    fill_overlay(&info);
    p(window, &info);
    return true;
  }
  if (!s_rgb) return false;
  if (s_present_idx.load() >= 0) {
    fb_take_frame(s_rgb);
    draw(window, aspect);
    return false;
  }
  uint32_t va = s_fb_va.load(), pitch = s_fb_pitch.load();
  if (va && pitch && convert_guest_frame(va, pitch, s_rgb)) draw(window, aspect);
  return false;
}

void fb_dump_round() {
  s_rounds++;
  const char* path = getenv("RECOMP_FB_DUMP");
  if (fb_dump_due(s_rounds, path, getenv("RECOMP_FB_WINDOW_DUMP_EVERY"))) xbox_FramebufferDumpBmp(path);
}

void fb_present_reset() {
  s_presenter.store(nullptr);
  ov_lock_create();
  {
    std::lock_guard<std::mutex> lk(*s_ov_lock);
    delete[] s_ov;
    s_ov = nullptr;
    s_ov_cap = 0;
    s_ov_w = s_ov_h = s_ov_x = s_ov_y = s_ov_dw = s_ov_dh = 0;
    s_ov_on = s_ov_hide_on_flip = false;
    s_ov_version = 0;
  }
  s_present_idx.store(-1);
  s_reading.store(-1);
  s_fb_va.store(0);
  s_fb_pitch.store(0);
  s_rounds = 0;
  if (s_rgb) memset(s_rgb, 0, kFramePixels * 4);
}

void fb_set_frame(uint32_t va, uint32_t pitch) {
  uint32_t forced;
  if (parse_fb_va(&forced)) va = forced;
  s_fb_va.store(va);
  if (pitch) s_fb_pitch.store(pitch);
}

void fb_hand_over(uint32_t va, uint32_t pitch) {
  if (!va || !pitch || getenv("RECOMP_FB_VA")) return;
  {
    std::lock_guard<std::mutex> wl(s_writer_lock);
    int newest = s_present_idx.load();
    int target = 0;
    for (int i = 0; i < kPresentBuffers; i++) {
      if (i != newest && i != s_reading.load()) {
        target = i;
        break;
      }
    }
    uint32_t* buf = s_present[target].load();
    if (!buf) {
      buf = new (std::nothrow) uint32_t[kFramePixels]();
      if (!buf) return;
      s_present[target].store(buf);
    }
    if (!convert_guest_frame(va, pitch, buf)) return;
    s_present_idx.store(target);
  }
  flip_rule();
}

}  // namespace app

using namespace app;

void xbox_FramebufferWindowSetPresenter(XboxPresenter presenter) { s_presenter.store(presenter); }

XboxPresenter xbox_FramebufferWindowPresenter() { return s_presenter.load(); }

void xbox_FramebufferWindowFlipped() { flip_rule(); }

void xbox_FramebufferWindowSet(uint32_t va, uint32_t pitch) { fb_set_frame(va, pitch); }

void xbox_FramebufferWindowPresent(uint32_t va, uint32_t pitch) {
  if (!xbox_FramebufferWindowRunning()) return;
  fb_hand_over(va, pitch);
}

void xbox_FramebufferWindowOverlay(const void* pixels, int width, int height, int x, int y, int dest_width,
                                   int dest_height) {
  if (width <= 0 || height <= 0 || !pixels) return;
  uint64_t count = uint64_t(width) * uint64_t(height);
  if (count > uint64_t(PTRDIFF_MAX) / 4) return;  // the byte size would not fit
  ov_lock_create();
  std::lock_guard<std::mutex> lk(*s_ov_lock);
  if (s_ov_cap < count) {
    delete[] s_ov;
    s_ov = new (std::nothrow) uint32_t[size_t(count)];
    if (!s_ov) {
      s_ov_cap = 0;
      s_ov_on = false;
      return;
    }
    s_ov_cap = size_t(count);
  }
  memcpy(s_ov, pixels, size_t(count) * 4);
  s_ov_w = width;
  s_ov_h = height;
  s_ov_x = x;
  s_ov_y = y;
  s_ov_version++;
  s_ov_dw = dest_width <= 0 ? kFrameW : dest_width;
  s_ov_dh = dest_height <= 0 ? kFrameH : dest_height;
  s_ov_on = true;
  s_ov_hide_on_flip = false;
}

void xbox_FramebufferWindowOverlayOff() {
  ov_lock_create();
  std::lock_guard<std::mutex> lk(*s_ov_lock);
  if (s_ov_on) s_ov_hide_on_flip = true;
}

void xbox_FramebufferWindowOverlayRead(void (*cb)(const XboxPresentInfo* info, void* ctx), void* ctx) {
  XboxPresentInfo info = base_info(fb_window_aspect());
  ov_lock_create();
  std::lock_guard<std::mutex> lk(*s_ov_lock);
  fill_overlay(&info);
  if (cb) cb(&info, ctx);
}

int xbox_FramebufferDumpBmp(const char* path) {
  if (!s_rgb || !fb_shown_va() || !path) return -1;
  std::vector<uint8_t> b = fb_bmp(s_rgb);
  FILE* f = fopen(path, "wb");
  if (!f) return -1;
  size_t n = fwrite(b.data(), 1, b.size(), f);
  fclose(f);
  if (n != b.size()) return -1;
  printf("  [FBWIN] wrote %s (%ux%u from 0x%08X)\n", path, 640u, 480u, fb_shown_va());
  return 0;
}
