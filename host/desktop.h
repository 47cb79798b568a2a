// The desktop side of the host: the executable's folder, file write times, the millisecond tick,
// the primary screen and its display modes, monitors, and the one top-level window with its
// message queue. Windows implements it with Win32 (host/win32/desktop_win32.cpp); on Linux a
// headless stand-in (host/posix/desktop_posix.cpp) runs the same queue and window records in
// memory, with screen, modes, monitor and tick set by tests (host/desktop_headless.h).
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>

namespace kx::desktop {

// Folder of the running executable (module file name, at most 260 characters, last component
// removed).
std::filesystem::path exe_dir();
// Last-write time of a file in the host's own units; false when the file cannot be queried.
bool file_time(const std::filesystem::path& p, uint64_t* t);
// Moves `from` over `to`, replacing it. On failure *error gets the system's message.
bool replace_file(const std::filesystem::path& from, const std::filesystem::path& to, std::string* error);
// Milliseconds since some fixed point (the system tick count).
uint64_t tick_ms();
// Current process id.
uint32_t process_id();

// Primary screen size (system metrics).
void screen_size(int* w, int* h);
// Display mode `index` of the primary display, or its current mode for index -1; false past the end.
bool display_mode(int index, uint32_t* w, uint32_t* h);

struct Rect {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
  int32_t width() const { return right - left; }
  int32_t height() const { return bottom - top; }
  bool operator==(const Rect&) const = default;
};

struct Monitor {
  std::string device;  // display device name
  Rect rect;           // whole monitor
  Rect work;           // work area (without the task bar)
  uint32_t reg_w = 0, reg_h = 0;  // the monitor's registry display mode
};

// ---- the window --------------------------------------------------------------------------------------
using Window = void*;
// Window procedure: message number, wParam, lParam; the result is the message's answer.
using WndProc = int64_t (*)(Window w, uint32_t msg, uint64_t wp, int64_t lp);

// Message numbers used by the game window (the Windows values).
enum : uint32_t {
  kWmDestroy = 0x0002,
  kWmClose = 0x0010,
  kWmKillFocus = 0x0008,
  kWmKeyDown = 0x0100,
  kWmKeyUp = 0x0101,
  kWmSysKeyDown = 0x0104,
  kWmSysKeyUp = 0x0105,
  kWmSysCommand = 0x0112,
  kScKeyMenu = 0xF100,
  kWmApplyDisplay = 0x8001,  // WM_APP + 1
};

// Registers the window class and creates a visible overlapped window with that client size at the
// system's default position, on the calling thread. Null on failure.
Window create_window(const char* class_name, const std::u16string& title, WndProc proc, int client_w, int client_h);
void destroy_window(Window w);
// Removes the next message for the calling thread's windows; false when none is waiting.
bool peek_message(Window* w, uint32_t* msg, uint64_t* wp, int64_t* lp);
// Translates and hands a message to its window's procedure.
void dispatch_message(Window w, uint32_t msg, uint64_t wp, int64_t lp);
bool post_message(Window w, uint32_t msg, uint64_t wp, int64_t lp);
int64_t default_proc(Window w, uint32_t msg, uint64_t wp, int64_t lp);
void set_title(Window w, const std::u16string& title);
// Client area size; false (and 0 by 0) without a window.
bool client_size(Window w, int* cw, int* ch);
// Monitor nearest to the window.
bool monitor_of(Window w, Monitor* m);
// Frame of an overlapped window: what its outer rectangle adds on each side of the client area.
Rect overlapped_frame();
// Makes the window a popup (visible if it was) on top at `r`, frame changed.
void set_popup(Window w, const Rect& r);
// Makes the window an overlapped window (visible if it was), not topmost, at the outer rectangle `r`.
void set_overlapped(Window w, const Rect& r);
// Switches the monitor `device` to w x h (fullscreen mode change); false when refused.
bool change_mode(const std::string& device, uint32_t w, uint32_t h);
// Gives the monitor back its registry mode.
void restore_mode(const std::string& device);
// Ends the process at once with `code`.
[[noreturn]] void exit_process(int code);

}  // namespace kx::desktop
