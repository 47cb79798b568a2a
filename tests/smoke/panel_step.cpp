// The smoke program's overlay panel step: the panel's back ends (gpu::MakePlatformPanel) on a fresh
// Direct3D 12 device draw one library frame into a back buffer, which is read back and counted, with
// the library's draw measured by a pipeline-statistics query on the device's own command list.
#if defined(_WIN32)
#define WIDL_EXPLICIT_AGGREGATE_RETURNS
#include "tests/smoke/panel_step.h"

#include <d3d12.h>
#include <imgui.h>
#include <imgui_impl_win32.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "gpu/d3d12_native.h"
#include "gpu/present.h"
#include "gpu/renderer.h"

namespace smoke {

using namespace gpu;

HWND MakeWindow(int width, int height) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = DefWindowProcW;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"kestr_smoke";
  RegisterClassW(&wc);  // fails harmlessly when the class is already there
  RECT r{0, 0, width, height};
  AdjustWindowRect(&r, WS_OVERLAPPEDWINDOW, FALSE);
  HWND w = CreateWindowW(L"kestr_smoke", L"kestr Direct3D 12 smoke", WS_OVERLAPPEDWINDOW, 0, 0, r.right - r.left,
                         r.bottom - r.top, nullptr, nullptr, wc.hInstance, nullptr);
  if (w) ShowWindow(w, SW_SHOW);
  return w;
}

namespace {

constexpr u32 kW = 640, kH = 480, kPitch = kW * 4;
// The rectangle, on even pixel edges, and its colour IM_COL32(200, 40, 120, 255) as B, G, R, A.
constexpr int kX0 = 64, kY0 = 48, kX1 = 320, kY1 = 240;
constexpr u32 kRectPixels = u32((kX1 - kX0) * (kY1 - kY0));
constexpr u8 kRect[4] = {120, 40, 200, 255};
// The clear colour and its bytes (0.2, 0.4, 0.6 of 255), B, G, R, A.
constexpr float kClear[4] = {0.2f, 0.4f, 0.6f, 1.0f};
constexpr u8 kClearBytes[4] = {153, 102, 51, 255};

bool Within1(const u8* p, const u8* want) {
  for (int c = 0; c < 4; c++)
    if (std::abs(int(p[c]) - int(want[c])) > 1) return false;
  return true;
}

// What one run of the step needs, released in reverse.
struct Run {
  HWND window = nullptr;
  std::unique_ptr<Device> device;
  std::unique_ptr<PanelBackEnd> panel;
  DevHandle back = 0, readback = 0;
  ID3D12QueryHeap* queries = nullptr;
  ID3D12Resource* stats = nullptr;
  bool imgui = false, win32 = false;
  ~Run() {
    if (stats) stats->Release();
    if (queries) queries->Release();
    if (device && readback) device->Release(readback);
    if (device && back) device->Release(back);
    panel.reset();  // before the device goes
    device.reset();
    if (win32) ImGui_ImplWin32_Shutdown();
    if (imgui) ImGui::DestroyContext();
    if (window) DestroyWindow(window);
  }
};

bool Fail(const char* what) {
  std::fprintf(stderr, "[smoke] panel: %s\n", what);
  return false;
}

}  // namespace

bool PanelStep(bool descriptor_tables) {
  Run r;
  r.window = MakeWindow(int(kW), int(kH));
  if (!r.window) return Fail("no window");
  ImGui::CreateContext();
  r.imgui = true;
  ImGui::GetIO().IniFilename = nullptr;
  r.win32 = ImGui_ImplWin32_Init(r.window);
  if (!r.win32) return Fail("the platform back end did not start");

  r.device = MakePlatformDevice();
  std::string adapter;
  if (!r.device || r.device->Open(false, adapter) != DeviceOpen::Ok) return Fail("no Direct3D 12 device");
  DevHandle allocator = r.device->CreateCommandAllocator();
  if (!allocator || !r.device->CreateCommandList(allocator) || !r.device->CreateFence(0) ||
      r.device->CreateSwapChain(r.window, kW, kH, false) != 0)
    return Fail("the device's list, fence or swap chain could not be made");
  DevHandle ui_heap = r.device->CreateDescriptorHeap(DescriptorKind::CbvSrvUav, 1, true);
  DevHandle rtv_heap = r.device->CreateDescriptorHeap(DescriptorKind::Rtv, 1, false);
  if (!ui_heap || !rtv_heap) return Fail("no descriptor heaps");

  // The back ends start: the renderer back end makes its pipeline (its shaders compiled through
  // d3dcompiler_47 loaded at run time) and its font texture in the one-descriptor heap.
  r.panel = MakePlatformPanel(*r.device, ui_heap);
  if (!r.panel) return Fail("the back ends did not start");
  std::printf("[smoke] panel: back ends started\n");

  D3D12Native* native = NativeOf(*r.device);
  ID3D12Device* dev = native->NativeDevice();
  ID3D12GraphicsCommandList* list = native->NativeList();
  D3D12_QUERY_HEAP_DESC qd{};
  qd.Type = D3D12_QUERY_HEAP_TYPE_PIPELINE_STATISTICS;
  qd.Count = 1;
  if (FAILED(dev->CreateQueryHeap(&qd, __uuidof(ID3D12QueryHeap), reinterpret_cast<void**>(&r.queries))))
    return Fail("no pipeline-statistics query heap");
  D3D12_HEAP_PROPERTIES hp{};
  hp.Type = D3D12_HEAP_TYPE_READBACK;
  D3D12_RESOURCE_DESC bd{};
  bd.Dimension = D3D12_RESOURCE_DIMENSION_BUFFER;
  bd.Width = sizeof(D3D12_QUERY_DATA_PIPELINE_STATISTICS);
  bd.Height = 1;
  bd.DepthOrArraySize = 1;
  bd.MipLevels = 1;
  bd.SampleDesc.Count = 1;
  bd.Layout = D3D12_TEXTURE_LAYOUT_ROW_MAJOR;
  if (FAILED(dev->CreateCommittedResource(&hp, D3D12_HEAP_FLAG_NONE, &bd, D3D12_RESOURCE_STATE_COPY_DEST, nullptr,
                                          __uuidof(ID3D12Resource), reinterpret_cast<void**>(&r.stats))))
    return Fail("no statistics buffer");

  // One library frame: the rectangle on the foreground list, nothing else.
  r.panel->NewFrame();
  ImGui::NewFrame();
  ImGui::GetForegroundDrawList()->AddRectFilled(ImVec2(float(kX0), float(kY0)), ImVec2(float(kX1), float(kY1)),
                                                IM_COL32(200, 40, 120, 255));
  ImGui::Render();
  ImDrawData* data = ImGui::GetDrawData();
  if (!data || data->DisplaySize.x != float(kW) || data->DisplaySize.y != float(kH))
    return Fail("the library's frame does not have the window's size");

  // Recorded as the renderer's final frame records it: the back buffer bound alone, the heaps set
  // to the overlay heap alone, the library's draw data.
  r.back = r.device->BackBuffer(r.device->CurrentBackBuffer());
  r.readback = r.device->CreateBuffer(BufferDesc{u64(kPitch) * kH, HeapKind::Readback, ResState::CopyDest});
  if (!r.back || !r.readback) return Fail("no back buffer or read-back buffer");
  r.device->Barrier(r.back, ResState::Present, ResState::RenderTarget);
  r.device->CreateRtv(rtv_heap, 0, r.back, nullptr);
  u32 slot = 0;
  r.device->SetRenderTargets(rtv_heap, &slot, 1, 0, -1);
  r.device->ClearRtv(rtv_heap, 0, kClear, 0, nullptr);
  r.device->SetDescriptorHeaps(ui_heap, 0);
  list->BeginQuery(r.queries, D3D12_QUERY_TYPE_PIPELINE_STATISTICS, 0);
  r.panel->Render(data);
  list->EndQuery(r.queries, D3D12_QUERY_TYPE_PIPELINE_STATISTICS, 0);
  list->ResolveQueryData(r.queries, D3D12_QUERY_TYPE_PIPELINE_STATISTICS, 0, 1, r.stats, 0);
  r.device->Barrier(r.back, ResState::RenderTarget, ResState::CopySource);
  Footprint f;
  f.format = dxgi::kB8G8R8A8Unorm;
  f.width = kW;
  f.height = kH;
  f.row_pitch = kPitch;
  r.device->CopyImageToBuffer(r.readback, f, r.back, 0, nullptr);
  r.device->Barrier(r.back, ResState::CopySource, ResState::Present);
  if (!r.device->ExecuteList()) return Fail("the frame's command list was refused");
  r.device->Signal(1);
  if (!r.device->WaitFence(1) || r.device->Lost()) return Fail("the device was lost running the frame");
  std::printf("[smoke] panel: frame executed, device not lost\n");

  // The library's draw: its two triangles, every pixel of the rectangle shaded.
  D3D12_QUERY_DATA_PIPELINE_STATISTICS st{};
  void* mapped = nullptr;
  D3D12_RANGE whole{0, sizeof st};
  if (FAILED(r.stats->Map(0, &whole, &mapped)) || !mapped) return Fail("the statistics cannot be read");
  std::memcpy(&st, mapped, sizeof st);
  D3D12_RANGE none{0, 0};
  r.stats->Unmap(0, &none);
  std::printf("[smoke] panel: draw statistics: %llu primitives, %llu pixel-shader invocations\n",
              static_cast<unsigned long long>(st.IAPrimitives), static_cast<unsigned long long>(st.PSInvocations));
  bool ok = true;
  if (st.IAPrimitives != 2) ok = Fail("the library's draw is not the rectangle's two triangles");
  if (st.PSInvocations < kRectPixels) ok = Fail("the library's draw did not shade the whole rectangle");

  // The pixels.
  const u8* px = r.device->Map(r.readback);
  if (!px) return Fail("the read-back cannot be mapped");
  u32 inside = 0, outside = 0;
  for (u32 y = 0; y < kH; y++)
    for (u32 x = 0; x < kW; x++) {
      const u8* p = px + y * kPitch + x * 4;
      bool in = int(x) >= kX0 && int(x) < kX1 && int(y) >= kY0 && int(y) < kY1;
      if (in)
        inside += Within1(p, descriptor_tables ? kRect : kClearBytes);
      else
        outside += Within1(p, kClearBytes);
    }
  const u8* c = px + (kY0 + 1) * kPitch + (kX0 + 1) * 4;
  std::printf("[smoke] panel: %u of %u rectangle pixels %s, %u of %u others the clear colour (a rectangle pixel: "
              "%u %u %u %u)\n",
              inside, kRectPixels, descriptor_tables ? "its colour" : "the clear colour (no descriptor tables)",
              outside, kW * kH - kRectPixels, c[0], c[1], c[2], c[3]);
  if (inside != kRectPixels || outside != kW * kH - kRectPixels) ok = Fail("wrong pixels");
  if (ok) std::printf("[smoke] panel complete\n");
  return ok;
}

}  // namespace smoke
#endif
