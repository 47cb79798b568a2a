// The frame host over the settings store, the steady clock and the platform. On Windows the debug
// keys come from GetAsyncKeyState and the display from DXGI and the display configuration; the
// Linux build has neither: keys are never pressed and every display is SDR (peak 1000, white 200).
#include <chrono>

#include "app/fb_present.h"
#include "app/settings.h"
#include "gpu/pipeline_cache.h"
#include "gpu/present.h"
#include "host/sys.h"

#if defined(_WIN32)
#include <windows.h>
#include <dxgi1_6.h>
#endif

namespace gpu {

FrameHost::~FrameHost() = default;

void FrameHost::Poll() { app::Poll(); }
u32 FrameHost::Brightness() { return app::Get().brightness; }
u32 FrameHost::Contrast() { return app::Get().contrast; }
bool FrameHost::DebugKeys() {
  static const bool env = kx::sys::has_env("RECOMP_DEBUG_KEYS");
  return env || app::Get().debug_keys;
}
bool FrameHost::Smaa() { return app::Get().smaa; }
float FrameHost::Aspect() { return app::Aspect(); }
void FrameHost::SaveWhenIdle() { cache::SaveWhenIdle(); }
u64 FrameHost::NowNs() {
  return u64(std::chrono::duration_cast<std::chrono::nanoseconds>(
                 std::chrono::steady_clock::now().time_since_epoch())
                 .count());
}
void FrameHost::OverlayRead(void (*callback)(const XboxPresentInfo*, void*), void* ctx) {
  xbox_FramebufferWindowOverlayRead(callback, ctx);
}

#if defined(_WIN32)

namespace {
// The DXGI factory the display queries walk (made on first use).
IDXGIFactory4* g_factory = nullptr;

// DXGI is loaded at run time, as the device loads it.
void MakeFactory() {
  using CreateFactory1 = HRESULT(WINAPI*)(REFIID, void**);
  static HMODULE dxgi = LoadLibraryW(L"dxgi.dll");
  auto make = dxgi ? reinterpret_cast<CreateFactory1>(reinterpret_cast<void*>(GetProcAddress(dxgi, "CreateDXGIFactory1")))
                   : nullptr;
  IDXGIFactory4* f = nullptr;
  if (!make || FAILED(make(__uuidof(IDXGIFactory4), reinterpret_cast<void**>(&f))) || !f) return;
  if (g_factory) g_factory->Release();
  g_factory = f;
}
}  // namespace

bool FrameHost::KeyPressed(int vk) { return (GetAsyncKeyState(vk) & 1) != 0; }

void* FrameHost::MonitorOf(void* window) {
  return window ? static_cast<void*>(MonitorFromWindow(static_cast<HWND>(window), MONITOR_DEFAULTTONEAREST))
                : nullptr;
}

bool FrameHost::FactoryCurrent() { return g_factory && g_factory->IsCurrent(); }

void FrameHost::RenewFactory() { MakeFactory(); }

std::vector<DisplayOutput> FrameHost::Outputs() {
  std::vector<DisplayOutput> out;
  if (!g_factory) MakeFactory();
  if (!g_factory) return out;
  IDXGIAdapter1* adapter = nullptr;
  for (UINT a = 0; g_factory->EnumAdapters1(a, &adapter) != DXGI_ERROR_NOT_FOUND; a++) {
    if (!adapter) continue;
    IDXGIOutput* output = nullptr;
    for (UINT o = 0; adapter->EnumOutputs(o, &output) != DXGI_ERROR_NOT_FOUND; o++) {
      if (!output) continue;
      IDXGIOutput6* o6 = nullptr;
      if (SUCCEEDED(output->QueryInterface(__uuidof(IDXGIOutput6), reinterpret_cast<void**>(&o6))) && o6) {
        DXGI_OUTPUT_DESC1 d;
        if (SUCCEEDED(o6->GetDesc1(&d))) {
          DisplayOutput r;
          r.monitor = d.Monitor;
          r.hdr = d.ColorSpace == DXGI_COLOR_SPACE_RGB_FULL_G2084_NONE_P2020;
          r.max_luminance = d.MaxLuminance;
          out.push_back(r);
        }
        o6->Release();
      }
      output->Release();
      output = nullptr;
    }
    adapter->Release();
    adapter = nullptr;
  }
  return out;
}

bool FrameHost::SdrWhiteLevel(void* monitor, u32& level) {
  MONITORINFOEXW mi;
  mi.cbSize = sizeof mi;
  if (!GetMonitorInfoW(static_cast<HMONITOR>(monitor), &mi)) return false;
  UINT32 paths = 0, modes = 0;
  if (GetDisplayConfigBufferSizes(QDC_ONLY_ACTIVE_PATHS, &paths, &modes) != ERROR_SUCCESS) return false;
  std::vector<DISPLAYCONFIG_PATH_INFO> p(paths);
  std::vector<DISPLAYCONFIG_MODE_INFO> m(modes);
  if (QueryDisplayConfig(QDC_ONLY_ACTIVE_PATHS, &paths, p.data(), &modes, m.data(), nullptr) != ERROR_SUCCESS)
    return false;
  for (UINT32 i = 0; i < paths; i++) {
    DISPLAYCONFIG_SOURCE_DEVICE_NAME source = {};
    source.header.type = DISPLAYCONFIG_DEVICE_INFO_GET_SOURCE_NAME;
    source.header.size = sizeof source;
    source.header.adapterId = p[i].sourceInfo.adapterId;
    source.header.id = p[i].sourceInfo.id;
    if (DisplayConfigGetDeviceInfo(&source.header) != ERROR_SUCCESS) return false;
    if (wcscmp(source.viewGdiDeviceName, mi.szDevice) != 0) continue;
    DISPLAYCONFIG_SDR_WHITE_LEVEL white = {};
    white.header.type = DISPLAYCONFIG_DEVICE_INFO_GET_SDR_WHITE_LEVEL;
    white.header.size = sizeof white;
    white.header.adapterId = p[i].targetInfo.adapterId;
    white.header.id = p[i].targetInfo.id;
    if (DisplayConfigGetDeviceInfo(&white.header) != ERROR_SUCCESS) return false;
    level = white.SDRWhiteLevel;
    return true;
  }
  return false;
}

#else

bool FrameHost::KeyPressed(int) { return false; }
void* FrameHost::MonitorOf(void*) { return nullptr; }
bool FrameHost::FactoryCurrent() { return true; }
void FrameHost::RenewFactory() {}
std::vector<DisplayOutput> FrameHost::Outputs() { return {}; }
bool FrameHost::SdrWhiteLevel(void*, u32&) { return false; }

#endif

std::unique_ptr<FrameHost> CreateFrameHost() { return std::make_unique<FrameHost>(); }

}  // namespace gpu
