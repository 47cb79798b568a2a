// The host replacements of the console Direct3D 8 library: what the replacement functions share
// (the switch, the Direct3D lock, the captured state, the renderer, the device's surfaces), the
// console data of the library they read and write, and the seams the tests use.
//
// Every replacement is a translated function sub_XXXXXXXX at the console address of the library
// routine it replaces; with the switch off it runs the routine's own translation sub_XXXXXXXX_gen.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <mutex>

#include "gpu/backend.h"
#include "gpu/state.h"
#include "guest/gx.h"

namespace d3d {

using gx::u32;
using gx::u64;
using gx::va;

// Console data of the library (the device object starts at kDevice).
namespace cw {
constexpr va kDirty = 0x00275B48;          // dirty-flag word
constexpr va kIndexData = 0x00275B44;      // Data word of the current index buffer
constexpr va kStageStates = 0x00275B50;    // + 128 * stage + 4 * type
constexpr va kRenderStates = 0x00275D50;   // + 4 * state
constexpr va kDevicePtr = 0x00275FE8;
constexpr va kDevice = 0x00275FF0;         // 9376 bytes; word 0 push position, word 1 push limit
constexpr u32 kDeviceBytes = 9376;
constexpr va kBaseVertex = 0x0027600C;
constexpr va kUnbindStamp = 0x0027601C;
constexpr va kVertexShader = 0x00276784;
constexpr va kIndexBuffer = 0x00276790;
constexpr va kZMax = 0x00276938;
constexpr va kOne0 = 0x0027694C, kOne1 = 0x00276950;
constexpr va kTransforms = 0x00276C50;     // + 64 * console type
constexpr va kViewport = 0x00276ED0;
constexpr va kOffsetX = 0x00276EE8, kOffsetY = 0x00276EEC;
constexpr va kTextures = 0x00276F78;       // + 4 * stage
constexpr va kPalettes = 0x00276F88;
constexpr va kTarget = 0x002779F4, kDepth = 0x002779F8;
constexpr va kBackBuffer = 0x00277A04, kFrontBuffer = 0x00277A08;
constexpr va kDeviceDepth = 0x00277A10;
constexpr va kSavedViewport = 0x00277A98;
constexpr va kPresentCount = 0x00278468;
constexpr va kStreamStride = 0x00278490, kStreamBuffer = 0x00278498;  // + 12 * stream
constexpr va kStateMethods = 0x002C7AD8;   // render state 0..91 -> NV2A method
}  // namespace cw

// Console library routines the replacements call back.
constexpr va kStateInit = 0x0026B180;  // the library's default states
constexpr va kDestroy = 0x0026A810;    // destroys a resource with no reference left

// Resource header words.
constexpr u32 kCommon = 0, kData = 4, kLock = 8, kFormat = 12, kSize = 16, kParent = 20;
constexpr u32 kInternalRef = 0x00080000;

// Whether the host renderer replaces the console library (RECOMP_HLE_D3D), decided once.
bool On();

// The Direct3D lock (recursive), taken before the renderer's own locks.
std::recursive_mutex& Lock();
using Guard = std::lock_guard<std::recursive_mutex>;

// The one captured state and the renderer (null before the first CreateDevice).
gpu::State& St();
gpu::Backend* Renderer();

// The device's colour surfaces (0 front, 1 and 2 back), how many exist, the depth surface, the
// presentation interval in vertical blanks, the push-buffer scratch area.
struct Device {
  u32 buffers[3] = {};
  u32 buffer_count = 2;
  u32 depth = 0;
  u32 interval = 1;
  u32 scratch_push = 0;
};
Device& Dev();

// A console function called from host code through dispatch, arguments pushed last first under a
// zero return address; EBX, ESI, EDI and ESP are kept. A missing function is reported (first 8).
void CallGuest(va address, std::initializer_list<u32> args = {});

// Internal references of a resource (bits 19..22 of Common): taking one past 15 or dropping one
// below 0 is refused and reported once. Release destroys a resource left without references.
void AddRef(va resource);
void Release(va resource);

// A surface value read from its header (all zero for address 0 or an unreadable header).
gpu::Surface SurfaceOf(va resource);
// A Data word as a console address (below 0x04000000: a physical address, seen at 0x80000000 up).
inline u32 DataAddress(u32 data) { return data < 0x04000000u ? data + 0x80000000u : data; }
// A console address in the contiguous window as the physical address the hardware uses.
inline u32 Physical(u32 a) { return a >= 0x80000000u && a < 0x84000000u ? a - 0x80000000u : a; }

// Whether `size` bytes at `address` can be read or written; otherwise one "[QRVT] " line (the first
// 8 of all such refusals) names the call, and the caller does nothing.
bool GuestOk(const char* what, u64 address, u64 size);

// Recomputes viewport constants 58 and 59 and z_scale from the state.
void UpdateViewportConstants();

// The HUD trace (timed captures switch it on, the next present off) and its line number.
bool HudOn();
void SetHud(bool on);
extern std::atomic<u32> g_hud_n;

// ---- seams -------------------------------------------------------------------------------------------
// What the front end reads of the clocks, the display and its neighbours. The defaults are the real
// services; tests replace them so that nothing waits.
struct Seams {
  u32 (*vblank_count)();
  u64 (*counter)();            // performance counter
  u64 (*frequency)();          // its counts per second
  u64 (*tick_ms)();            // millisecond tick
  void (*sleep_ms)(u32 ms);
  void* (*window)();           // the game window, or null
  u32 (*frame_rate)();         // the settings' frame_rate
  bool (*start_menu)();        // the settings' start_menu
  u32 (*frame_limit)();        // the settings' frame_limit
  bool (*open_start_menu)();   // returns the previous state
  bool (*start_menu_open)();
  void (*clock_on_swap)();
  void (*turning_tick)();
  bool (*sneaking)();
  void (*hitch_render_stats)(double out[3]);
  void (*kernel_frame_stats)(double* file_ms, double* other_ms, u32* file_calls, double* worst_ms, char* worst,
                             size_t worst_size, double* top_ms, char* top, size_t top_size);
};
Seams& Hooks();
// Restores the default seams.
void ResetSeams();

// The renderer factory CreateDevice uses (default: the platform's renderer, which CreateDevice
// wraps for the render thread; another factory's renderer is used as it is).
using BackendFactory = std::unique_ptr<gpu::Backend> (*)();
void SetBackendFactory(BackendFactory factory);

// Tests: forget the switch decision, the renderer, the state, the device and every counter of the
// front end (each test builds a fresh console address space).
void ResetForTests();

// Per-family resets, called by ResetForTests.
void ResetDraws();
void ResetShaders();
void ResetSwap();
void ResetSync();

// The accumulator of the immediate mode (for tests).
struct ImmediateView {
  u32 primitive;
  bool inside;
  size_t vertices;
  const float (*registers)[4];
};
ImmediateView Immediate();
u32 UpRing();
u32 UpHeader();
u32 UpPos();

}  // namespace d3d

// Accessors for the game patches and the diagnostics, plain linkage.
extern "C" {
uint32_t kestr_SwapCount();
uint32_t kestr_MsSinceSwap();
float kestr_Fps();
void kestr_CaptureBurst(const char* name, int frames);
int kestr_CaptureBursts();
void kestr_RequestCapture();
int kestr_Widescreen();
void kestr_SetCutsceneBars(int on);
}
