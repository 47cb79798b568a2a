// What the frame end asks of the program around the renderer besides the display and the keys
// (gpu/display_keys.h): the settings it reads, the clock, the game window's overlay picture and
// the panel's back ends. The defaults ask the settings store and the steady clock; tests give their
// own.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "gpu/device.h"

struct XboxPresentInfo;
struct ImDrawData;

namespace gpu {

class FrameHost {
 public:
  virtual ~FrameHost();
  // ---- settings ----
  virtual void Poll();  // reloads the settings file when it changed
  virtual u32 Brightness();
  virtual u32 Contrast();
  virtual bool DebugKeys();  // the setting debug_keys or RECOMP_DEBUG_KEYS (looked up once)
  virtual bool Smaa();
  virtual float Aspect();  // output width / height
  virtual void SaveWhenIdle();  // the pipeline library
  // ---- clock ----
  virtual u64 NowNs();  // steady clock
  // ---- the game window's overlay picture ----
  virtual void OverlayRead(void (*callback)(const XboxPresentInfo* info, void* ctx), void* ctx);
};
std::unique_ptr<FrameHost> CreateFrameHost();

// The overlay library's renderer and platform back ends for the panel, recorded into the bound
// back buffer on the device's command list. Absent (null) where the device has none.
class PanelBackEnd {
 public:
  virtual ~PanelBackEnd() = default;
  virtual void NewFrame() = 0;  // renderer, then platform
  virtual void Render(ImDrawData* data) = 0;
};
// The panel's back ends on `device` with the one-descriptor heap `ui_srv_heap` for the library's
// font texture: Dear ImGui's Direct3D 12 renderer back end with the Win32 platform back end that
// the overlay set up with the game window. Null, with a warning where it helps, when the device is
// not the Direct3D 12 device, the overlay or its platform back end is not set up, or the renderer
// back end cannot make its objects.
std::unique_ptr<PanelBackEnd> MakePlatformPanel(Device& device, DevHandle ui_srv_heap);

// SMAA's reference shader and its two look-up tables. The renderer runs SMAA only with these.
struct SmaaLookup {
  u32 format = 0;
  u32 width = 0, height = 0;
  u32 bytes_per_texel = 0;
  const u8* data = nullptr;
};
struct SmaaSource {
  const char* hlsl = nullptr;  // the reference shader text
  SmaaLookup area, search;
};
// The reference files built into this program, or null when the build has none.
const SmaaSource* BuiltInSmaa();

// The HLSL of the ambient occlusion passes ("vs"; "occlusion", "gtao", "occlusion_blur",
// "occlusion_apply").
const char* OcclusionHlslText();
// The SMAA text around the reference shader: macro header and the passes' entry points.
const char* SmaaHeaderText();
const char* SmaaGlueText();

// The brightness and contrast ramp texture: 256 B8G8R8A8 texels from the console ramp (256 red,
// 256 green, 256 blue); true when it is the identity.
bool BakeRampTexels(const u8* ramp, u32 brightness, u32 contrast, u8 out[1024]);

// Debug toggles the draw path reads (g_dbg_noatest is in gpu/draw_constants.h).
extern int g_dbg_logall;  // -1 until the draw path reads RECOMP_LOGDEPTH_ALL
extern bool g_dbg_zalways;
// Start of the GPU statistics period (steady-clock nanoseconds).
extern u64 g_gs_t0;

}  // namespace gpu
