// The overlay drawn over the game picture: its set-up, its per-frame entry, the open state of the
// F10 panel and the start page, the quit prompt, and the hook the game window passes messages
// through.
#pragma once
#include <cstdint>

struct ImDrawList;
struct ImFont;
struct ImVec2;

namespace app {

// Creates the overlay context once (under the overlay lock).
void InitUi();
// Draws everything of the overlay for this frame; between the library's NewFrame and Render, with
// the overlay lock held.
void DrawUi();
// True while the panel, the start page or the trainer window is open.
bool MenuOpen();
// Flips the panel; returns the previous state.
bool ToggleMenu();
// Whether the panel is open.
bool PanelOpen();
// The panel's close (its Close button and title-bar box) and the start page's "Start game".
void ClosePanel();
void CloseStartMenu();
// Whether the overlay context exists.
bool UiReady();
// The game window's message hook: true when the message is consumed.
int MsgHook(void* window, uint32_t msg, uint64_t wp, int64_t lp);
// Counts a mark written to the log.
void AddMark();

// A key cap for game button `button` centred at (cx, cy) at size z; false (nothing drawn) unless the
// prompts name keyboard keys and the button has a key bound.
bool KeyCap(ImDrawList* dl, ImFont* font, float z, float cx, float cy, int button, uint32_t colour);
float KeyCapWidth(ImFont* font, float z, int button, float fallback);
// The quit hint (state 1) and prompt (state 2) for a W x H display.
void DrawQuit(ImDrawList* dl, int state, float w, float h);

// The panel (3 tabs and pages); as the start page when `start` is set.
void DrawPanel(bool start);

// What kestr_QuitNow ends the process with (the return to firmware; tests replace it).
extern void (*g_quit_now)();
// The Win32 side of the overlay library: set up with the window, and its message handler. Null
// where there is none (tests feed the library's input fields directly).
extern bool (*g_ui_platform_init)(void* window);
extern void (*g_ui_platform_message)(void* window, uint32_t msg, uint64_t wp, int64_t lp);
// Hides the mouse cursor over the client area (no cursor shape).
extern void (*g_hide_cursor)();

}  // namespace app

extern "C" {
int kestr_MenuOpen();
void kestr_QuitNow();
int kestr_Marks();
}
