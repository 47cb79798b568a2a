// The user's settings: the record every host subsystem reads, its file kestr.toml beside the
// executable, and the accessors and display configuration derived from it.
#pragma once
#include <cstdint>
#include <filesystem>
#include <mutex>

namespace app {

// The picture's aspect as the settings name it. The game window's own aspect rule is a separate
// type (FbAspect in app/fb_window.h); the two meet only through the RECOMP_ASPECT text.
enum class AspectMode : uint32_t { k4x3 = 0, k16x9 = 1, kStretch = 2 };

// Field order is fixed (the file's key order is another, see kEntries). Readers use app::Get() or
// the accessors; every field is a naturally aligned 8- or 32-bit value written whole.
struct Settings {
  uint32_t display_mode = 0;  // 0 windowed, 1 borderless, 2 fullscreen
  uint32_t width = 1920;      // window size or fullscreen mode; 0 by 0 is the desktop's
  uint32_t height = 1080;
  AspectMode aspect = AspectMode::k4x3;
  uint32_t internal_height = 0;
  uint32_t render_percent = 100;
  uint32_t render_max_height = 1080;
  uint32_t brightness = 50;
  uint32_t contrast = 50;
  bool fps_counter = false;
  uint32_t button_prompts = 0;
  bool tutorials_once = true;
  bool turn_full_speed = true;
  bool instant_step = true;
  uint32_t turn_response = 200;
  bool hide_save_icon = true;
  bool cutscene_bars_hidden = false;
  bool smooth_textures = true;
  bool quiet_turn_in = false;
  uint32_t game_bloom = 100;
  uint32_t sharpen = 0;
  uint32_t saturation = 100;
  uint32_t vibrance = 0;
  uint32_t warmth = 50;
  uint32_t vignette = 0;
  uint32_t grain = 0;
  uint32_t fov = 100;
  bool vsync = true;
  uint32_t anisotropic_filtering = 0;
  uint32_t msaa = 0;
  bool smaa = false;
  uint32_t render_param_a = 512;  // the renderer's; no key
  uint32_t render_param_b = 1;    // the renderer's; no key
  bool render_flag_a = false;     // the renderer's; no key
  bool render_flag_b = false;     // the renderer's; no key
  bool controller = true;
  bool async_shaders = true;
  bool audio_trace = false;  // no key, never saved
  bool debug_keys = false;
  bool show_launcher = true;
  bool start_menu = false;
  uint32_t frame_limit = 0;  // no key
  uint32_t frame_rate = 60;
  uint32_t colorblind = 0;
  uint32_t colorblind_strength = 100;
  uint32_t speakers = 2;
  bool keyboard_mouse = true;
  uint32_t mouse_sensitivity = 50;
  bool mouse_invert_y = false;
  uint32_t deadzone_left = 10;
  uint32_t deadzone_right = 10;
  uint32_t sensitivity_left = 100;
  uint32_t sensitivity_right = 100;
  bool invert_camera_x = false;
  bool invert_camera_y = false;
  bool vibration = true;
  uint32_t vibration_strength = 100;
  // Pad input index each game button reads.
  uint32_t pad_a = 0, pad_b = 1, pad_x = 2, pad_y = 3, pad_black = 4, pad_white = 5, pad_lt = 6, pad_rt = 7,
           pad_up = 8, pad_down = 9, pad_left = 10, pad_right = 11, pad_start = 12, pad_back = 13,
           pad_lthumb = 14, pad_rthumb = 15;
  // Virtual-key code of each keyboard-and-mouse binding (1, 2, 4, 5, 6 the mouse buttons; 0 none).
  uint32_t key_a = 0x20, key_b = 'E', key_x = 0x01, key_y = 0x02, key_black = 'R', key_white = 'Q',
           key_lt = 0x10, key_rt = 0x11, key_up = '1', key_down = '2', key_left = '3', key_right = '4',
           key_start = 0x1B, key_back = 0x09, key_lthumb = 'C', key_rthumb = 0x04, key_move_forward = 'W',
           key_move_back = 'S', key_move_left = 'A', key_move_right = 'D', key_camera_up = 0x26,
           key_camera_down = 0x28, key_camera_left = 0x25, key_camera_right = 0x27;
};

// The default record (the panel's "Defaults" buttons copy from it).
inline constexpr Settings kDefaultSettings{};

// The live record; the first call loads (or creates) the file.
Settings& Get();
// Writes the live values to the file.
void Save();
// Re-reads the file when it changed on disk (at most every 500 ms); once per presented frame.
void Poll();

// ---- display configuration and process services ------------------------------------------------------
AspectMode BootAspect();
// The aspect chosen before the game starts; also exported as RECOMP_ASPECT.
void SetBootAspect(AspectMode mode);
// Output aspect ratio (width / height).
float Aspect();
// Internal render scale for a console surface of that height (at least 1).
float RenderScale(uint32_t guest_height);
// Hands the display mode and size to the game window.
void ApplyDisplay();
// The game window, started and waited for when needed; null when it does not come up.
void* Window();
std::filesystem::path ExeDir();
// The overlay lock (taken before the settings lock when both are held).
std::recursive_mutex& UiLock();

}  // namespace app

extern "C" {
void kestr_SettingsInit();
int app_AudioTrace();
int app_Speakers();
int kestr_TutorialsOnce();
int kestr_QuietTurnIn();
int kestr_HideSaveIcon();
int kestr_CutsceneBarsHidden();
unsigned kestr_TurnResponse();
int kestr_InstantStep();
int kestr_TurnFullSpeed();
unsigned kestr_FovPercent();
unsigned kestr_FrameRate();
int kestr_PadMenuCombo();
int kestr_HDTextures();
}
