// What the renderer's present asks of the desktop besides the graphics device: which display the
// game window is on, what that display is (HDR, peak brightness, SDR white level) and which debug
// keys were pressed. Windows answers through DXGI's outputs, the display configuration and the
// asynchronous key state; elsewhere a stand-in answers HDR off, 1000 and 200 nits, no key. Tests
// give their own.
#pragma once
#include <memory>

#include "gpu/state.h"

namespace gpu {

struct DisplayInfo {
  bool hdr = false;             // the output's colour space is HDR10 (RGB_FULL_G2084_NONE_P2020)
  float peak_nits = 1000.0f;    // the output's maximum luminance, 1000 when it reports none
  float sdr_white_nits = 200.0f;
};

class DisplayKeys {
 public:
  virtual ~DisplayKeys() = default;
  // The display nearest to the window (an opaque handle; 0 when there is none).
  virtual void* WindowDisplay(void* window) = 0;
  // The display list the last Describe read is out of date (the system's graphics factory is no
  // longer current); the next Describe reads a new one.
  virtual bool Stale() = 0;
  // The display's description; a display that no output or display path matches, or a failing
  // query, gives the defaults of DisplayInfo for the part concerned.
  virtual DisplayInfo Describe(void* display) = 0;
  // The key (a Windows virtual-key code) was pressed since the last question about it.
  virtual bool Pressed(u32 virtual_key) = 0;
};

// The platform's own: the Windows one, or the stand-in.
std::unique_ptr<DisplayKeys> MakePlatformDisplayKeys();

}  // namespace gpu
