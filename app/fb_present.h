// What the game window shows each round: a presenter's picture, or the console frame (handed
// over, or read from guest memory) with the overlay composited over it and stretched into the
// window by the aspect rule. Also the overlay publication interface and the BMP dumps.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "app/overlay_entries.h"

namespace app {

constexpr int kFrameW = 640, kFrameH = 480;

struct FbRect {
  int x, y, w, h;
  bool operator==(const FbRect& o) const { return x == o.x && y == o.y && w == o.w && h == o.h; }
};

// The window's drawing: black fills and a (half-tone) stretch of a 32-bit top-down image. GDI on
// Windows; elsewhere nothing is drawn (there is no window to draw into), and tests install
// recorders.
struct FbCanvas {
  void (*fill_black)(void* window, const FbRect& r);
  void (*stretch)(void* window, const uint32_t* pixels, int w, int h, const FbRect& dst);
};
extern FbCanvas g_fb_canvas;

// 640 x 480 rows at `pitch` to 32-bit pixels: 4 bytes a pixel copied, 2 bytes a pixel from
// R5G6B5, any other pitch black.
void fb_convert_frame(const uint8_t* src, uint32_t pitch, uint32_t* dst);
// The bytes of a frame at `pitch` the conversion reads (0 for a pitch it shows black).
uint64_t fb_frame_bytes(uint32_t pitch);
// The window blit's destination in a client of cw x ch for the aspect rule.
FbRect fb_blit_rect(int cw, int ch, int aspect);
// The black bars around `r` in a cw x ch client (empty ones left out).
std::vector<FbRect> fb_bars(int cw, int ch, const FbRect& r);
// The 4:3 rectangle inside the largest centred 16:9 one (the direct overlay blit's target).
FbRect fb_direct_rect(int cw, int ch);
// The overlay's destination x and width in the frame for the aspect rule.
void ov_dest_x(int aspect, int x, int w, int* out_x, int* out_w);
// Composites the shown overlay into a 640 x 480 frame (nothing until the overlay lock exists).
void ov_composite(uint32_t* rgb, int aspect);
// The 921,654-byte BMP of a 640 x 480 composition buffer.
std::vector<uint8_t> fb_bmp(const uint32_t* rgb);
// Whether round `round` (counted from 1) dumps, given RECOMP_FB_DUMP and
// RECOMP_FB_WINDOW_DUMP_EVERY (either may be null).
bool fb_dump_due(uint64_t round, const char* path, const char* every);

// The window thread's side: allocates the composition buffer, then one present step and one dump
// step per round. Returns whether a presenter is installed (the round then sleeps 2 ms).
void fb_present_start();
bool fb_present_round(void* window, int aspect);
void fb_dump_round();
// The composition buffer (null before fb_present_start).
uint32_t* fb_rgb();
// The newest handed-over frame's index (-1 before the first).
int fb_present_index();
// The frame buffer the window reads (after RECOMP_FB_VA).
uint32_t fb_shown_va();
uint32_t fb_shown_pitch();
// Copies the newest handed-over frame; false before the first one.
bool fb_take_frame(uint32_t* dst);
// Hands over one frame (what xbox_FramebufferWindowPresent does while the window runs).
void fb_hand_over(uint32_t va, uint32_t pitch);
// Tests: forget every frame, overlay and presenter state.
void fb_present_reset();

}  // namespace app

// One finished frame from the push-buffer path (ignored while the window is not running, for a
// zero address or pitch, or with RECOMP_FB_VA set).
void xbox_FramebufferWindowPresent(uint32_t va, uint32_t pitch);
// Publishes an overlay image (copied); dest sizes of 0 or less mean 640 / 480.
void xbox_FramebufferWindowOverlay(const void* pixels, int width, int height, int x, int y, int dest_width,
                                   int dest_height);
// The overlay disappears at the next flip.
void xbox_FramebufferWindowOverlayOff();
// Calls `cb` once, under the overlay lock, with the current overlay.
void xbox_FramebufferWindowOverlayRead(void (*cb)(const XboxPresentInfo* info, void* ctx), void* ctx);
// Writes the composition buffer as a BMP: 0, or -1 without a buffer, a frame address or the file.
int xbox_FramebufferDumpBmp(const char* path);
