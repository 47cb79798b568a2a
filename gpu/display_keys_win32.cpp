// The display-and-keys answers of Windows: the window's nearest monitor, DXGI's outputs (through
// IDXGIOutput6) for HDR and peak brightness, the display configuration for the SDR white level, and
// GetAsyncKeyState for the keys. DXGI is loaded at run time, as the graphics device does.
#if defined(_WIN32)
#include <windows.h>

#include <dxgi1_6.h>

#include <vector>

#include "gpu/display_keys.h"

namespace gpu {
namespace {

using CreateFactory1 = HRESULT(WINAPI*)(REFIID, void**);

// SDR white: the display path whose source is the monitor's device, its white level in thousandths
// of 80 nits; 200 when any step fails or no path matches.
float SdrWhite(HMONITOR monitor) {
  MONITORINFOEXW info{};
  info.cbSize = sizeof info;
  if (!GetMonitorInfoW(monitor, &info)) return 200.0f;
  UINT32 paths = 0, modes = 0;
  if (GetDisplayConfigBufferSizes(QDC_ONLY_ACTIVE_PATHS, &paths, &modes) != ERROR_SUCCESS) return 200.0f;
  std::vector<DISPLAYCONFIG_PATH_INFO> path(paths);
  std::vector<DISPLAYCONFIG_MODE_INFO> mode(modes);
  if (QueryDisplayConfig(QDC_ONLY_ACTIVE_PATHS, &paths, path.data(), &modes, mode.data(), nullptr) != ERROR_SUCCESS)
    return 200.0f;
  for (UINT32 i = 0; i < paths; i++) {
    DISPLAYCONFIG_SOURCE_DEVICE_NAME name{};
    name.header.type = DISPLAYCONFIG_DEVICE_INFO_GET_SOURCE_NAME;
    name.header.size = sizeof name;
    name.header.adapterId = path[i].sourceInfo.adapterId;
    name.header.id = path[i].sourceInfo.id;
    if (DisplayConfigGetDeviceInfo(&name.header) != ERROR_SUCCESS) continue;
    if (lstrcmpW(name.viewGdiDeviceName, info.szDevice) != 0) continue;
    DISPLAYCONFIG_SDR_WHITE_LEVEL white{};
    white.header.type = DISPLAYCONFIG_DEVICE_INFO_GET_SDR_WHITE_LEVEL;
    white.header.size = sizeof white;
    white.header.adapterId = path[i].targetInfo.adapterId;
    white.header.id = path[i].targetInfo.id;
    if (DisplayConfigGetDeviceInfo(&white.header) != ERROR_SUCCESS) return 200.0f;
    return float(white.SDRWhiteLevel) * 0.08f;
  }
  return 200.0f;
}

class Win32DisplayKeys final : public DisplayKeys {
 public:
  Win32DisplayKeys() { dxgi_ = LoadLibraryW(L"dxgi.dll"); }
  ~Win32DisplayKeys() override {
    if (factory_) factory_->Release();
  }

  void* WindowDisplay(void* window) override {
    return window ? MonitorFromWindow(static_cast<HWND>(window), MONITOR_DEFAULTTONEAREST) : nullptr;
  }
  bool Stale() override { return !factory_ || !factory_->IsCurrent(); }

  DisplayInfo Describe(void* display) override {
    DisplayInfo d;
    if (Stale()) Renew();
    HMONITOR monitor = static_cast<HMONITOR>(display);
    bool matched = false;
    IDXGIAdapter1* adapter = nullptr;
    for (UINT a = 0; factory_ && !matched && factory_->EnumAdapters1(a, &adapter) != DXGI_ERROR_NOT_FOUND; a++) {
      IDXGIOutput* output = nullptr;
      for (UINT o = 0; !matched && adapter->EnumOutputs(o, &output) != DXGI_ERROR_NOT_FOUND; o++) {
        IDXGIOutput6* output6 = nullptr;
        if (SUCCEEDED(output->QueryInterface(__uuidof(IDXGIOutput6), reinterpret_cast<void**>(&output6)))) {
          DXGI_OUTPUT_DESC1 desc{};
          if (SUCCEEDED(output6->GetDesc1(&desc)) && monitor && desc.Monitor == monitor) {
            matched = true;
            d.hdr = desc.ColorSpace == DXGI_COLOR_SPACE_RGB_FULL_G2084_NONE_P2020;
            d.peak_nits = desc.MaxLuminance > 0.0f ? desc.MaxLuminance : 1000.0f;
          }
          output6->Release();
        }
        output->Release();
      }
      adapter->Release();
    }
    d.sdr_white_nits = monitor ? SdrWhite(monitor) : 200.0f;
    return d;
  }

  bool Pressed(u32 key) override { return (GetAsyncKeyState(int(key)) & 1) != 0; }

 private:
  // A new factory when one can be made; the old one stays otherwise.
  void Renew() {
    auto create = dxgi_ ? reinterpret_cast<CreateFactory1>(reinterpret_cast<void*>(GetProcAddress(dxgi_, "CreateDXGIFactory1")))
                        : nullptr;
    IDXGIFactory4* f = nullptr;
    if (!create || FAILED(create(__uuidof(IDXGIFactory4), reinterpret_cast<void**>(&f))) || !f) return;
    if (factory_) factory_->Release();
    factory_ = f;
  }

  HMODULE dxgi_ = nullptr;
  IDXGIFactory4* factory_ = nullptr;
};

}  // namespace

std::unique_ptr<DisplayKeys> MakePlatformDisplayKeys() { return std::make_unique<Win32DisplayKeys>(); }

}  // namespace gpu
#endif
