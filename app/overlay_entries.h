// The start page's open state, and the description the game window hands to presenters and
// overlay readers.
#pragma once
#include <cstddef>
#include <cstdint>

namespace app {
// Opens the start page; returns whether it was open already.
bool OpenStartMenu();
// Whether the start page is open.
bool StartMenuOpen();
}  // namespace app

// The frame and overlay description the game window hands to a presenter.
struct XboxPresentInfo {
  int32_t aspect;         // 0 keep 4:3, 1 stretch, 2 16:9
  uint32_t frame_width;   // 640
  uint32_t frame_height;  // 480
  int32_t overlay;        // 1 when an overlay image is shown (then the fields below are set)
  const void* pixels;     // B, G, R, A bytes, rows top to bottom
  uint32_t overlay_width, overlay_height;
  int32_t x, y, dest_width, dest_height;  // in 640 x 480 frame coordinates
  uint32_t version;
};
static_assert(offsetof(XboxPresentInfo, aspect) == 0 && offsetof(XboxPresentInfo, frame_width) == 4 &&
              offsetof(XboxPresentInfo, frame_height) == 8 && offsetof(XboxPresentInfo, overlay) == 12 &&
              offsetof(XboxPresentInfo, pixels) == 16 && offsetof(XboxPresentInfo, overlay_width) == 24 &&
              offsetof(XboxPresentInfo, overlay_height) == 28 && offsetof(XboxPresentInfo, x) == 32 &&
              offsetof(XboxPresentInfo, y) == 36 && offsetof(XboxPresentInfo, dest_width) == 40 &&
              offsetof(XboxPresentInfo, dest_height) == 44 && offsetof(XboxPresentInfo, version) == 48 &&
              sizeof(XboxPresentInfo) == 56,
              "the presenter description's layout is shared with presenters built apart");

// Called on the window thread every loop round with the overlay lock held; the result is ignored.
using XboxPresenter = int (*)(void* window, const XboxPresentInfo* info);

// Installs the presenter (null: the window shows the console frame buffer itself).
void xbox_FramebufferWindowSetPresenter(XboxPresenter presenter);
// The installed presenter, or null.
XboxPresenter xbox_FramebufferWindowPresenter();
// The game flipped a frame: an overlay switched off since the last flip disappears now.
void xbox_FramebufferWindowFlipped();
