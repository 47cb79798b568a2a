// The game's one window, on a thread of its own: class and title, size and display mode
// (windowed, borderless, exclusive fullscreen), the message loop and window procedure, the
// key-state array keyboard input reads, and the hook the overlay receives messages through.
#pragma once
#include <cstdint>
#include <string>

#include "host/desktop.h"

namespace app {

// The window's picture aspect rule. Not app::AspectMode: the two are numbered differently and
// meet only through the RECOMP_ASPECT text.
enum class FbAspect : int32_t { kKeep4x3 = 0, kStretch = 1, k16x9 = 2 };

struct FbSize {
  int w, h;
  FbAspect aspect;
};
// Client size from RECOMP_WINDOW_SIZE ("%dx%d", at least 160 x 120, else 640 x 480) and the aspect
// rule from RECOMP_ASPECT ("stretch" in any case, exactly "16:9", else 4:3). Either may be null.
FbSize fb_window_size(const char* window_size, const char* aspect);

// "(Castwright) " and the title, at most 127 characters.
std::u16string fb_title(const std::u16string& title);

// What applying a display mode does to the window, given the monitor it is on.
struct DisplayPlan {
  bool switch_mode = false;  // change the monitor to the requested size first
  bool popup = false;        // popup over the monitor rectangle (read again after a switch)
  kx::desktop::Rect rect;    // windowed: the outer rectangle, centred in the work area
  std::string report;        // the "[FBWIN] display" line
};
DisplayPlan fb_plan_display(int mode, int w, int h, const kx::desktop::Monitor& m, const kx::desktop::Rect& frame);

// What the window procedure does with a message once the message hook has passed it on.
enum class WndAction {
  kDestroyed,       // the window is gone: the loop ends; answer 0
  kReleaseKeys,     // focus left: no key stays held; answer 0
  kClose,           // close button or Alt+F4: the process ends with code 0
  kKeyDown,         // set the key; answer 0
  kSysKeyDown,      // set the key; default procedure
  kKeyUp,           // clear the key; answer 0
  kSysKeyUp,        // clear the key; default procedure
  kSwallowKeyMenu,  // a lone Alt: no system menu; answer 0
  kApplyDisplay,    // apply the requested display mode; answer 0
  kDefault,         // default procedure
};
WndAction fb_decide(uint32_t msg, uint64_t wp, int64_t lp);

// Called before the process ends on a closed window (saves the pipeline cache once the renderer
// installs it; does nothing until then).
extern void (*g_window_close_save)();

// True once the window thread could not create the window.
bool fb_window_gave_up();
// The picture aspect rule now in force (FbAspect's numbering).
int fb_window_aspect();
// The title text as it is now (under the title lock).
std::u16string fb_title_text();
// How many display requests the window thread has applied (its report line is out by then).
unsigned fb_display_applied();

}  // namespace app

using FbMsgHook = int (*)(void* window, uint32_t msg, uint64_t wp, int64_t lp);

// Nonzero when the window thread runs or was started now; 0 when RECOMP_FB_WINDOW is absent or
// the thread could not be created.
int xbox_FramebufferWindowStart();
void* xbox_FramebufferWindowHwnd();
// Requests a display mode (0 windowed, 1 borderless, 2 fullscreen) and size; the window thread
// applies it.
void xbox_FramebufferWindowSetDisplay(int mode, int width, int height);
void xbox_FramebufferWindowSetMsgHook(FbMsgHook hook);
// 1 while that virtual key is held in the window.
int xbox_FramebufferKeyDown(int vk);
// Title from the image certificate (UTF-16, at most `count` characters); ignored once a game name
// is set.
void xbox_FramebufferWindowSetTitle(const uint16_t* title, int count);
// The game's name (UTF-8) as the title for good; a name over 95 characters changes nothing.
void xbox_FramebufferWindowSetGameName(const char* name);
void xbox_FramebufferWindowFrameStats(double frame_time);
// The console frame buffer to show (address, pitch; pitch 0 keeps the previous one). RECOMP_FB_VA
// (decimal, 0x hexadecimal or 0 octal) replaces the address.
void xbox_FramebufferWindowSet(uint32_t va, uint32_t pitch);
// Nonzero while the window thread runs.
int xbox_FramebufferWindowRunning();
