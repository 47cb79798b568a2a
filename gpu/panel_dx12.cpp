// The overlay panel's back ends on the Direct3D 12 device: Dear ImGui's own Direct3D 12 renderer
// back end, recording on the device's command list into the bound back buffer with its font
// texture in the renderer's one-descriptor overlay heap, and the Win32 platform back end that the
// overlay set up with the game window (app::InitUi owns its start). Other devices have no panel.
#include "gpu/present.h"

#if defined(_WIN32)
#define WIDL_EXPLICIT_AGGREGATE_RETURNS
#include <windows.h>

#include <d3d12.h>
#include <d3dcompiler.h>
#include <imgui.h>
#include <imgui_impl_dx12.h>
#include <imgui_impl_win32.h>

#include <mutex>

#include "app/settings.h"
#include "gpu/d3d12_backend.h"
#include "gpu/d3d12_native.h"

// The library's renderer back end compiles its two small shaders with D3DCompile. Like the
// renderer's own compiler, d3dcompiler_47.dll is loaded on first use rather than imported, so the
// program still starts (and reports) on a system without it; the back end then fails to make its
// objects and the panel is left out.
extern "C" HRESULT WINAPI D3DCompile(const void* data, SIZE_T size, const char* name, const D3D_SHADER_MACRO* defines,
                                     ID3DInclude* include, const char* entry, const char* target, UINT flags1,
                                     UINT flags2, ID3DBlob** code, ID3DBlob** errors) {
  static const pD3DCompile compile = [] {
    HMODULE m = LoadLibraryW(L"d3dcompiler_47.dll");
    return m ? reinterpret_cast<pD3DCompile>(reinterpret_cast<void*>(GetProcAddress(m, "D3DCompile"))) : nullptr;
  }();
  if (!compile) {
    if (code) *code = nullptr;
    if (errors) *errors = nullptr;
    return HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND);
  }
  return compile(data, size, name, defines, include, entry, target, flags1, flags2, code, errors);
}

namespace gpu {

namespace {

constexpr int kFramesInFlight = 3;  // the renderer's frame contexts

class Dx12Panel final : public PanelBackEnd {
 public:
  explicit Dx12Panel(ID3D12GraphicsCommandList* list) : list_(list) {}
  // Before the device goes: the back end releases its pipeline, font texture and buffers.
  ~Dx12Panel() override {
    std::lock_guard<std::recursive_mutex> lock(app::UiLock());
    if (ImGui::GetCurrentContext() && ImGui::GetIO().BackendRendererUserData) ImGui_ImplDX12_Shutdown();
  }
  void NewFrame() override {
    ImGui_ImplDX12_NewFrame();
    ImGui_ImplWin32_NewFrame();
  }
  void Render(ImDrawData* data) override { ImGui_ImplDX12_RenderDrawData(data, list_); }

 private:
  ID3D12GraphicsCommandList* list_;
};

}  // namespace

std::unique_ptr<PanelBackEnd> MakePlatformPanel(Device& device, DevHandle ui_srv_heap) {
  D3D12Native* native = NativeOf(device);
  if (!native) return nullptr;
  // The window's thread passes messages to the library under the same lock.
  std::lock_guard<std::recursive_mutex> lock(app::UiLock());
  if (!ImGui::GetCurrentContext()) {
    LogQrvt("warning: d3d12: no overlay panel: the overlay is not set up");
    return nullptr;
  }
  ImGuiIO& io = ImGui::GetIO();
  // Without the platform back end the library's frame cannot start (its own check ends the run).
  if (!io.BackendPlatformUserData) {
    LogQrvt("warning: d3d12: no overlay panel: the overlay has no window");
    return nullptr;
  }
  if (io.BackendRendererUserData) {
    LogQrvt("warning: d3d12: no overlay panel: the overlay already has a renderer (%s)",
            io.BackendRendererName ? io.BackendRendererName : "unnamed");
    return nullptr;
  }
  u64 cpu = 0, gpu = 0;
  ID3D12DescriptorHeap* heap = native->NativeHeap(ui_srv_heap, cpu, gpu);
  ID3D12GraphicsCommandList* list = native->NativeList();
  if (!heap || !gpu || !list || !native->NativeDevice()) {
    LogQrvt("warning: d3d12: no overlay panel: no overlay descriptor heap");
    return nullptr;
  }
  D3D12_CPU_DESCRIPTOR_HANDLE cpu_start{SIZE_T(cpu)};
  D3D12_GPU_DESCRIPTOR_HANDLE gpu_start{gpu};
  if (!ImGui_ImplDX12_Init(native->NativeDevice(), kFramesInFlight, DXGI_FORMAT_B8G8R8A8_UNORM, heap, cpu_start,
                           gpu_start)) {
    LogQrvt("warning: d3d12: no overlay panel: its renderer back end did not start");
    return nullptr;
  }
  // The back end would make its pipeline and font texture at its first frame and, failing, record
  // draws without a pipeline: they are made here, and without them there is no panel.
  if (!ImGui_ImplDX12_CreateDeviceObjects()) {
    ImGui_ImplDX12_Shutdown();
    LogQrvt("warning: d3d12: no overlay panel: its pipeline or font texture could not be made");
    return nullptr;
  }
  return std::make_unique<Dx12Panel>(list);
}

}  // namespace gpu

#else

namespace gpu {

std::unique_ptr<PanelBackEnd> MakePlatformPanel(Device&, DevHandle) { return nullptr; }

}  // namespace gpu

#endif
