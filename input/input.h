// Controller, keyboard and mouse input: the console gamepad records, the host pads, keyboard and
// mouse as the first controller, the button prompt device, pad scripts and the emulated USB
// gamepad, as the controller calls, the game window, the overlay and the renderer use them.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// The console gamepad record: buttons (bits 0-7 d-pad up, down, left, right, start, back, left
// and right stick button), the analog bytes A, B, X, Y, black, white, left and right trigger, and
// the sticks (positive right and up).
struct GuestGamepad {
  uint16_t buttons;
  uint8_t analog[8];
  int16_t lx, ly, rx, ry;
};
static_assert(sizeof(GuestGamepad) == 18);

// A host pad's state in the console's layout: packet number, gamepad, a trailing zero word.
struct HostPadState {
  uint32_t packet;
  GuestGamepad pad;
  uint16_t zero;
};
static_assert(sizeof(HostPadState) == 24);

// The emulated gamepad's 20-byte input report.
struct PadReport {
  uint8_t id, length;
  uint16_t buttons;
  uint8_t analog[8];
  int16_t lx, ly, rx, ry;
};
static_assert(sizeof(PadReport) == 20);

extern "C" {
// ---- host pads ---------------------------------------------------------------------------------
int xbox_InputInit();
uint32_t xbox_InputGetState(uint32_t pad, HostPadState* out);
uint32_t xbox_InputSetState(uint32_t pad, const uint16_t* motors);
int xbox_InputIsConnected(uint32_t pad);
uint32_t xbox_InputGetCapabilities(uint32_t pad, uint32_t flags, uint8_t* caps26);

// ---- keyboard and mouse as the first controller ------------------------------------------------
void app_InputPad(int port, GuestGamepad* pad);
int app_KbmStick();
int app_KbmOn();
void app_InputRumble(uint16_t* left, uint16_t* right);
unsigned app_KeyBinding(unsigned slot);
unsigned app_PadInputKey(unsigned slot);

// ---- prompts -------------------------------------------------------------------------------------
int app_PromptsKbm();
const char* app_PromptVariant(const char* key);

// ---- pad scripts and the emulated USB gamepad ------------------------------------------------------
int xbox_PadScriptGamepad(uint32_t pad, GuestGamepad* gp);
int usb_gamepad_control(int pad, const uint8_t* setup, uint8_t* data, int size);
int usb_gamepad_report(int pad, uint8_t* report, int size);
uint8_t usb_gamepad_address(int pad);
int usb_gamepad_configured(int pad);

// ---- the controller calls ------------------------------------------------------------------------
int kestr_PadComboHeld();
extern int16_t g_stick_raw[2];
extern int16_t g_stick_scaled[2];
}

namespace app {

// The sixteen pad sources and game buttons, and the 24 binding slots as the panel labels them.
extern const char* const kPadInputNames[16];
extern const char* const kKeyBindNames[24];

// The window's message hook, ahead of the overlay; never consumes a message.
void InputMessage(void* window, uint32_t msg, uint64_t wp, int64_t lp);
// Once per overlay frame: confines the cursor to the game window while keyboard and mouse play.
void InputFrame();

// Label of a key on a prompt ("Left click" for the left mouse button; otherwise its name).
std::string PromptKeyLabel(unsigned code);
// Key capture of the settings panel.
void StartKeyCapture(int slot);
int KeyCaptureBinding();
bool TakeCapturedKey(unsigned* code);
void CancelKeyCapture();
// For the message hook: a key or mouse-button press while a capture runs.
void CaptureKey(unsigned code);

// The prompt device: the start-up decision, the answer now, and the device played with last.
bool PromptsKbm();
bool PromptsKbmNow();
void NoteDevice(bool keyboard);
// A file beside the executable (UTF-8 path).
std::string ExeDirFile(const std::string& name);

}  // namespace app

namespace input {
// Prompt rewriting's hook of the kernel's path translation.
int PromptsOverride(const char* guest_path, wchar_t* out, size_t capacity);
// Keyboard value of one text value and the number of icons it handled.
std::string KbmText(const std::string& value, int* count);
// The whole rewrite of a text file for keyboard (true) or controller texts; `variant_keys` gets the
// GUI_ keys given variants, `glyphs` their icons.
std::string RewriteText(const std::string& text, bool keyboard, std::string* variant_keys_joined, size_t* variants,
                        int* glyphs);

// Pad scripts: appends the steps of a script text.
void pad_script_parse(const char* text);
// Applies the active steps of `pad` to a report (loads the script on first use, polls live input).
void pad_script_apply(int pad, PadReport* r);
// Live input at script time `t`.
void pad_live_poll(uint32_t t);

// Test seams: forget every cached switch and state of the input layer; stop the port poller from
// being started; one pass of the port poller.
void ResetForTests();
void SetPollerEnabled(bool on);
void PollPortsOnce();
}  // namespace input
