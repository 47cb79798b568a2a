// The Direct3D 12 device: the gpu::Device interface on Direct3D 12 and DXGI, both loaded at run
// time, so the program starts (and reports) on a system without them.
#if defined(_WIN32)
#define WIDL_EXPLICIT_AGGREGATE_RETURNS
#include <windows.h>

#include <d3d12.h>
#include <d3d12sdklayers.h>
#include <dxgi1_6.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "gpu/d3d12_native.h"
#include "gpu/device.h"
#include "gpu/pipeline_cache_d3d12.h"
#include "gpu/renderer.h"

namespace gpu {
namespace {

using CreateFactory2 = HRESULT(WINAPI*)(UINT, REFIID, void**);
using SerializeRoot = HRESULT(WINAPI*)(const D3D12_ROOT_SIGNATURE_DESC*, D3D_ROOT_SIGNATURE_VERSION,
                                       ID3DBlob**, ID3DBlob**);

template <class T>
void SafeRelease(T*& p) {
  if (p) p->Release();
  p = nullptr;
}

template <class F>
F Proc(HMODULE m, const char* name) {
  return m ? reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(m, name))) : nullptr;
}

D3D12_RESOURCE_STATES St(ResState s) { return D3D12_RESOURCE_STATES(u32(s)); }

D3D12_HEAP_TYPE HeapType(HeapKind k) {
  return k == HeapKind::Upload ? D3D12_HEAP_TYPE_UPLOAD
                               : k == HeapKind::Readback ? D3D12_HEAP_TYPE_READBACK : D3D12_HEAP_TYPE_DEFAULT;
}

D3D12_DESCRIPTOR_HEAP_TYPE HeapTypeOf(DescriptorKind k) {
  switch (k) {
    case DescriptorKind::Sampler: return D3D12_DESCRIPTOR_HEAP_TYPE_SAMPLER;
    case DescriptorKind::Rtv: return D3D12_DESCRIPTOR_HEAP_TYPE_RTV;
    case DescriptorKind::Dsv: return D3D12_DESCRIPTOR_HEAP_TYPE_DSV;
    default: return D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV;
  }
}

D3D12_RECT ToRect(const Rect& r) { return D3D12_RECT{r.x1, r.y1, r.x2, r.y2}; }

class D3D12Device final : public Device, public D3D12Native {
 public:
  D3D12Device() {
    d3d12_ = LoadLibraryW(L"d3d12.dll");
    dxgi_ = LoadLibraryW(L"dxgi.dll");
  }
  ~D3D12Device() override {
    for (auto& [h, o] : objects_) SafeRelease(o.unknown);
    SafeRelease(list_);
    SafeRelease(fence_);
    if (event_) CloseHandle(event_);
    SafeRelease(swap_chain_);
    SafeRelease(queue_);
    SafeRelease(device_);
    SafeRelease(factory_);
  }

  DeviceOpen Open(bool debug_layer, std::string& adapter_name) override {
    if (debug_layer)
      if (auto get = Proc<PFN_D3D12_GET_DEBUG_INTERFACE>(d3d12_, "D3D12GetDebugInterface")) {
        ID3D12Debug* dbg = nullptr;
        if (SUCCEEDED(get(__uuidof(ID3D12Debug), reinterpret_cast<void**>(&dbg)))) {
          dbg->EnableDebugLayer();
          dbg->Release();
        }
      }
    auto make_factory = Proc<CreateFactory2>(dxgi_, "CreateDXGIFactory2");
    if (!make_factory || FAILED(make_factory(0, __uuidof(IDXGIFactory4), reinterpret_cast<void**>(&factory_))))
      return DeviceOpen::NoFactory;
    IDXGIAdapter1* adapter = nullptr;
    IDXGIFactory6* f6 = nullptr;
    if (SUCCEEDED(factory_->QueryInterface(__uuidof(IDXGIFactory6), reinterpret_cast<void**>(&f6)))) {
      if (FAILED(f6->EnumAdapterByGpuPreference(0, DXGI_GPU_PREFERENCE_HIGH_PERFORMANCE, __uuidof(IDXGIAdapter1),
                                                reinterpret_cast<void**>(&adapter))))
        adapter = nullptr;
      f6->Release();
    }
    auto create = Proc<PFN_D3D12_CREATE_DEVICE>(d3d12_, "D3D12CreateDevice");
    if (!create) return DeviceOpen::NoDevice;
    if (FAILED(create(adapter, D3D_FEATURE_LEVEL_11_0, __uuidof(ID3D12Device), reinterpret_cast<void**>(&device_)))) {
      SafeRelease(adapter);
      if (FAILED(create(nullptr, D3D_FEATURE_LEVEL_11_0, __uuidof(ID3D12Device), reinterpret_cast<void**>(&device_))))
        return DeviceOpen::NoDevice;
    }
    adapter_name.clear();
    if (adapter) {
      DXGI_ADAPTER_DESC1 desc{};
      if (SUCCEEDED(adapter->GetDesc1(&desc))) {
        char utf8[512];
        int n = WideCharToMultiByte(CP_UTF8, 0, desc.Description, -1, utf8, sizeof utf8, nullptr, nullptr);
        if (n > 0) adapter_name = utf8;
      }
      adapter->Release();
    }
    D3D12_COMMAND_QUEUE_DESC q{};
    q.Type = D3D12_COMMAND_LIST_TYPE_DIRECT;
    q.Priority = D3D12_COMMAND_QUEUE_PRIORITY_NORMAL;
    if (FAILED(device_->CreateCommandQueue(&q, __uuidof(ID3D12CommandQueue), reinterpret_cast<void**>(&queue_))))
      return DeviceOpen::NoDevice;
    return DeviceOpen::Ok;
  }

  bool AllowTearing() override {
    IDXGIFactory5* f5 = nullptr;
    BOOL allow = FALSE;
    if (factory_ && SUCCEEDED(factory_->QueryInterface(__uuidof(IDXGIFactory5), reinterpret_cast<void**>(&f5)))) {
      if (FAILED(f5->CheckFeatureSupport(DXGI_FEATURE_PRESENT_ALLOW_TEARING, &allow, sizeof allow))) allow = FALSE;
      f5->Release();
    }
    return allow != FALSE;
  }

  u32 QualityLevels(u32 format, u32 samples) override {
    D3D12_FEATURE_DATA_MULTISAMPLE_QUALITY_LEVELS d{};
    d.Format = DXGI_FORMAT(format);
    d.SampleCount = samples;
    d.Flags = D3D12_MULTISAMPLE_QUALITY_LEVELS_FLAG_NONE;
    if (FAILED(device_->CheckFeatureSupport(D3D12_FEATURE_MULTISAMPLE_QUALITY_LEVELS, &d, sizeof d))) return 0;
    return d.NumQualityLevels;
  }

  i32 CreateSwapChain(void* window, u32 width, u32 height, bool tearing) override {
    DXGI_SWAP_CHAIN_DESC1 d{};
    d.Width = width;
    d.Height = height;
    d.Format = DXGI_FORMAT_B8G8R8A8_UNORM;
    d.SampleDesc.Count = 1;
    d.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
    d.BufferCount = 3;
    d.Scaling = DXGI_SCALING_STRETCH;
    d.SwapEffect = DXGI_SWAP_EFFECT_FLIP_DISCARD;
    d.AlphaMode = DXGI_ALPHA_MODE_UNSPECIFIED;
    d.Flags = tearing ? DXGI_SWAP_CHAIN_FLAG_ALLOW_TEARING : 0;
    IDXGISwapChain1* sc1 = nullptr;
    HWND hwnd = static_cast<HWND>(window);
    HRESULT hr = factory_->CreateSwapChainForHwnd(queue_, hwnd, &d, nullptr, nullptr, &sc1);
    if (FAILED(hr)) return i32(hr);
    factory_->MakeWindowAssociation(hwnd, DXGI_MWA_NO_ALT_ENTER);
    hr = sc1->QueryInterface(__uuidof(IDXGISwapChain3), reinterpret_cast<void**>(&swap_chain_));
    sc1->Release();
    return FAILED(hr) ? i32(hr) : 0;
  }

  i32 ResizeSwapChain(u32 width, u32 height, bool tearing) override {
    if (!swap_chain_) return i32(E_FAIL);
    return i32(swap_chain_->ResizeBuffers(3, width, height, DXGI_FORMAT_B8G8R8A8_UNORM,
                                          tearing ? DXGI_SWAP_CHAIN_FLAG_ALLOW_TEARING : 0));
  }

  bool SetSrgbColorSpace() override {
    UINT support = 0;
    if (!swap_chain_ ||
        FAILED(swap_chain_->CheckColorSpaceSupport(DXGI_COLOR_SPACE_RGB_FULL_G22_NONE_P709, &support)) ||
        !(support & DXGI_SWAP_CHAIN_COLOR_SPACE_SUPPORT_FLAG_PRESENT))
      return false;
    return SUCCEEDED(swap_chain_->SetColorSpace1(DXGI_COLOR_SPACE_RGB_FULL_G22_NONE_P709));
  }

  DevHandle BackBuffer(u32 index) override {
    ID3D12Resource* r = nullptr;
    if (!swap_chain_ || FAILED(swap_chain_->GetBuffer(index, __uuidof(ID3D12Resource), reinterpret_cast<void**>(&r))))
      return 0;
    return Add(r, r);
  }
  u32 CurrentBackBuffer() override { return swap_chain_ ? swap_chain_->GetCurrentBackBufferIndex() : 0; }
  i32 PresentSwapChain(u32 interval, bool tearing) override {
    if (!swap_chain_) return i32(E_FAIL);
    return i32(swap_chain_->Present(interval, tearing ? DXGI_PRESENT_ALLOW_TEARING : 0));
  }
  bool Lost() override { return device_ && device_->GetDeviceRemovedReason() != S_OK; }

  DevHandle CreateDescriptorHeap(DescriptorKind kind, u32 count, bool visible) override {
    D3D12_DESCRIPTOR_HEAP_DESC d{};
    d.Type = HeapTypeOf(kind);
    d.NumDescriptors = count;
    d.Flags = visible ? D3D12_DESCRIPTOR_HEAP_FLAG_SHADER_VISIBLE : D3D12_DESCRIPTOR_HEAP_FLAG_NONE;
    ID3D12DescriptorHeap* h = nullptr;
    if (FAILED(device_->CreateDescriptorHeap(&d, __uuidof(ID3D12DescriptorHeap), reinterpret_cast<void**>(&h))))
      return 0;
    DevHandle id = Add(h, nullptr);
    std::lock_guard<std::mutex> l(objects_lock_);
    Object& o = objects_[id];
    o.heap = h;
    o.cpu = h->GetCPUDescriptorHandleForHeapStart();
    if (visible) o.gpu = h->GetGPUDescriptorHandleForHeapStart();
    o.increment = device_->GetDescriptorHandleIncrementSize(d.Type);
    return id;
  }
  u32 DescriptorIncrement(DescriptorKind kind) override {
    return device_->GetDescriptorHandleIncrementSize(HeapTypeOf(kind));
  }

  bool SerializeRootSignature(const RootSignatureDesc& desc, std::vector<u8>& out) override {
    auto serialize = Proc<SerializeRoot>(d3d12_, "D3D12SerializeRootSignature");
    if (!serialize) return false;
    std::vector<D3D12_DESCRIPTOR_RANGE> ranges(desc.params.size());
    std::vector<D3D12_ROOT_PARAMETER> params(desc.params.size());
    for (size_t i = 0; i < desc.params.size(); i++) {
      const RootParam& p = desc.params[i];
      D3D12_ROOT_PARAMETER& rp = params[i];
      rp.ShaderVisibility = p.pixel_only ? D3D12_SHADER_VISIBILITY_PIXEL : D3D12_SHADER_VISIBILITY_ALL;
      if (p.kind == RootParam::kCbv) {
        rp.ParameterType = D3D12_ROOT_PARAMETER_TYPE_CBV;
        rp.Descriptor.ShaderRegister = p.reg;
        rp.Descriptor.RegisterSpace = 0;
        continue;
      }
      D3D12_DESCRIPTOR_RANGE& r = ranges[i];
      r.RangeType = p.kind == RootParam::kSrvTable ? D3D12_DESCRIPTOR_RANGE_TYPE_SRV : D3D12_DESCRIPTOR_RANGE_TYPE_SAMPLER;
      r.NumDescriptors = p.count;
      r.BaseShaderRegister = p.reg;
      r.RegisterSpace = 0;
      r.OffsetInDescriptorsFromTableStart = 0;
      rp.ParameterType = D3D12_ROOT_PARAMETER_TYPE_DESCRIPTOR_TABLE;
      rp.DescriptorTable.NumDescriptorRanges = 1;
      rp.DescriptorTable.pDescriptorRanges = &r;
    }
    D3D12_ROOT_SIGNATURE_DESC d{};
    d.NumParameters = UINT(params.size());
    d.pParameters = params.data();
    d.Flags = desc.input_layout ? D3D12_ROOT_SIGNATURE_FLAG_ALLOW_INPUT_ASSEMBLER_INPUT_LAYOUT
                                : D3D12_ROOT_SIGNATURE_FLAG_NONE;
    ID3DBlob* blob = nullptr;
    ID3DBlob* error = nullptr;
    HRESULT hr = serialize(&d, D3D_ROOT_SIGNATURE_VERSION_1, &blob, &error);
    SafeRelease(error);
    if (FAILED(hr) || !blob) return false;
    const u8* b = static_cast<const u8*>(blob->GetBufferPointer());
    out.assign(b, b + blob->GetBufferSize());
    blob->Release();
    return true;
  }

  DevHandle CreateRootSignature(const std::vector<u8>& bytes) override {
    ID3D12RootSignature* r = nullptr;
    if (FAILED(device_->CreateRootSignature(0, bytes.data(), bytes.size(), __uuidof(ID3D12RootSignature),
                                            reinterpret_cast<void**>(&r))))
      return 0;
    return Add(r, nullptr);
  }

  // The Direct3D 12 description of a pipeline; `inputs` holds its input elements.
  bool Describe(const PipelineDesc& p, D3D12_GRAPHICS_PIPELINE_STATE_DESC& d,
                std::vector<D3D12_INPUT_ELEMENT_DESC>& inputs) {
    d = D3D12_GRAPHICS_PIPELINE_STATE_DESC{};
    auto* root = Get<ID3D12RootSignature>(p.root_signature);
    if (!root) return false;
    d.pRootSignature = root;
    d.VS = {p.vs.data(), p.vs.size()};
    d.PS = {p.ps.data(), p.ps.size()};
    d.GS = {p.gs.data(), p.gs.size()};
    inputs.resize(p.inputs.size());
    for (size_t i = 0; i < inputs.size(); i++) {
      const InputElement& e = p.inputs[i];
      inputs[i] = {e.semantic.c_str(), e.index, DXGI_FORMAT(e.format), e.slot, e.offset,
                   D3D12_INPUT_CLASSIFICATION_PER_VERTEX_DATA, 0};
    }
    d.InputLayout = {inputs.data(), UINT(inputs.size())};
    d.BlendState.AlphaToCoverageEnable = p.alpha_to_coverage;
    d.BlendState.IndependentBlendEnable = FALSE;
    for (int i = 0; i < 8; i++) {
      const BlendTarget& b = p.blend[i];
      D3D12_RENDER_TARGET_BLEND_DESC& t = d.BlendState.RenderTarget[i];
      t.BlendEnable = b.enable;
      t.SrcBlend = D3D12_BLEND(b.src);
      t.DestBlend = D3D12_BLEND(b.dst);
      t.BlendOp = D3D12_BLEND_OP(b.op);
      t.SrcBlendAlpha = D3D12_BLEND(b.src_alpha);
      t.DestBlendAlpha = D3D12_BLEND(b.dst_alpha);
      t.BlendOpAlpha = D3D12_BLEND_OP(b.op_alpha);
      t.LogicOp = D3D12_LOGIC_OP_NOOP;
      t.RenderTargetWriteMask = b.write_mask;
    }
    d.SampleMask = UINT_MAX;
    d.RasterizerState.FillMode = D3D12_FILL_MODE(p.fill);
    d.RasterizerState.CullMode = D3D12_CULL_MODE(p.cull);
    d.RasterizerState.FrontCounterClockwise = p.front_ccw;
    d.RasterizerState.DepthBias = p.depth_bias;
    d.RasterizerState.SlopeScaledDepthBias = p.slope_bias;
    d.RasterizerState.DepthClipEnable = p.depth_clip;
    d.RasterizerState.MultisampleEnable = p.multisample;
    d.DepthStencilState.DepthEnable = p.depth_enable;
    d.DepthStencilState.DepthWriteMask = p.depth_write ? D3D12_DEPTH_WRITE_MASK_ALL : D3D12_DEPTH_WRITE_MASK_ZERO;
    d.DepthStencilState.DepthFunc = D3D12_COMPARISON_FUNC(p.depth_func);
    d.DepthStencilState.StencilEnable = p.stencil_enable;
    d.DepthStencilState.StencilReadMask = p.stencil_read;
    d.DepthStencilState.StencilWriteMask = p.stencil_write;
    auto face = [](const u32* s) {
      return D3D12_DEPTH_STENCILOP_DESC{D3D12_STENCIL_OP(s[0]), D3D12_STENCIL_OP(s[1]), D3D12_STENCIL_OP(s[2]),
                                        D3D12_COMPARISON_FUNC(s[3])};
    };
    d.DepthStencilState.FrontFace = face(p.stencil_front);
    d.DepthStencilState.BackFace = face(p.stencil_back);
    d.PrimitiveTopologyType = D3D12_PRIMITIVE_TOPOLOGY_TYPE(p.topology_type);
    d.NumRenderTargets = p.rt_count;
    for (u32 i = 0; i < 8; i++) d.RTVFormats[i] = DXGI_FORMAT(i < p.rt_count ? p.rt_formats[i] : 0);
    d.DSVFormat = DXGI_FORMAT(p.dsv_format);
    d.SampleDesc.Count = p.samples;
    return true;
  }

  DevHandle CreatePipeline(const PipelineDesc& p) override {
    D3D12_GRAPHICS_PIPELINE_STATE_DESC d;
    std::vector<D3D12_INPUT_ELEMENT_DESC> inputs;
    if (!Describe(p, d, inputs)) return 0;
    ID3D12PipelineState* ps = nullptr;
    HRESULT hr = device_->CreateGraphicsPipelineState(&d, __uuidof(ID3D12PipelineState), reinterpret_cast<void**>(&ps));
    if (FAILED(hr)) {
      last_result_ = i32(hr);
      return 0;
    }
    return Add(ps, nullptr);
  }
  i32 LastResult() override { return last_result_; }

  DevHandle LoadPipeline(u64 name, const PipelineDesc& p) override {
    D3D12_GRAPHICS_PIPELINE_STATE_DESC d;
    std::vector<D3D12_INPUT_ELEMENT_DESC> inputs;
    if (!Describe(p, d, inputs)) return 0;
    ID3D12PipelineState* ps = cache::LoadPipeline(name, d);
    return ps ? Add(ps, nullptr) : 0;
  }
  void StorePipeline(u64 name, DevHandle pipeline) override {
    if (auto* ps = Get<ID3D12PipelineState>(pipeline)) cache::StorePipeline(name, ps);
  }

  DevHandle CreateCommandAllocator() override {
    ID3D12CommandAllocator* a = nullptr;
    if (FAILED(device_->CreateCommandAllocator(D3D12_COMMAND_LIST_TYPE_DIRECT, __uuidof(ID3D12CommandAllocator),
                                               reinterpret_cast<void**>(&a))))
      return 0;
    return Add(a, nullptr);
  }

  bool CreateCommandList(DevHandle allocator) override {
    auto* a = Get<ID3D12CommandAllocator>(allocator);
    return a && SUCCEEDED(device_->CreateCommandList(0, D3D12_COMMAND_LIST_TYPE_DIRECT, a, nullptr,
                                                     __uuidof(ID3D12GraphicsCommandList),
                                                     reinterpret_cast<void**>(&list_)));
  }

  bool CreateFence(u64 initial) override {
    if (FAILED(device_->CreateFence(initial, D3D12_FENCE_FLAG_NONE, __uuidof(ID3D12Fence),
                                    reinterpret_cast<void**>(&fence_))))
      return false;
    event_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    return event_ != nullptr;
  }

  DevHandle CreateBuffer(const BufferDesc& b) override {
    D3D12_HEAP_PROPERTIES heap{};
    heap.Type = HeapType(b.heap);
    D3D12_RESOURCE_DESC d{};
    d.Dimension = D3D12_RESOURCE_DIMENSION_BUFFER;
    d.Width = b.size;
    d.Height = 1;
    d.DepthOrArraySize = 1;
    d.MipLevels = 1;
    d.SampleDesc.Count = 1;
    d.Layout = D3D12_TEXTURE_LAYOUT_ROW_MAJOR;
    ID3D12Resource* r = nullptr;
    if (FAILED(device_->CreateCommittedResource(&heap, D3D12_HEAP_FLAG_NONE, &d, St(b.state), nullptr,
                                                __uuidof(ID3D12Resource), reinterpret_cast<void**>(&r))))
      return 0;
    DevHandle h = Add(r, r);
    std::lock_guard<std::mutex> l(objects_lock_);
    objects_[h].heap_kind = b.heap;
    return h;
  }

  DevHandle CreateImage(const ImageDesc& i) override {
    D3D12_HEAP_PROPERTIES heap{};
    heap.Type = HeapType(i.heap);
    D3D12_RESOURCE_DESC d{};
    d.Dimension = i.dim == ImageDesc::k3D ? D3D12_RESOURCE_DIMENSION_TEXTURE3D : D3D12_RESOURCE_DIMENSION_TEXTURE2D;
    d.Width = i.width;
    d.Height = i.height;
    d.DepthOrArraySize = UINT16(i.depth_or_layers);
    d.MipLevels = UINT16(i.levels);
    d.Format = DXGI_FORMAT(i.format);
    d.SampleDesc.Count = i.samples;
    d.Layout = D3D12_TEXTURE_LAYOUT_UNKNOWN;
    if (i.flags & ImageDesc::kRenderTarget) d.Flags |= D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET;
    if (i.flags & ImageDesc::kDepthStencil) d.Flags |= D3D12_RESOURCE_FLAG_ALLOW_DEPTH_STENCIL;
    if (i.flags & ImageDesc::kUnorderedAccess) d.Flags |= D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS;
    D3D12_CLEAR_VALUE clear{};
    clear.Format = DXGI_FORMAT(i.format);
    if (i.flags & ImageDesc::kDepthStencil) {
      clear.DepthStencil.Depth = i.clear[0];
      clear.DepthStencil.Stencil = UINT8(i.clear[1]);
    } else {
      std::memcpy(clear.Color, i.clear, sizeof clear.Color);
    }
    ID3D12Resource* r = nullptr;
    if (FAILED(device_->CreateCommittedResource(&heap, D3D12_HEAP_FLAG_NONE, &d, St(i.state),
                                                i.has_clear ? &clear : nullptr, __uuidof(ID3D12Resource),
                                                reinterpret_cast<void**>(&r))))
      return 0;
    return Add(r, r);
  }

  u8* Map(DevHandle b) override {
    std::lock_guard<std::mutex> l(objects_lock_);
    auto it = objects_.find(b);
    if (it == objects_.end() || !it->second.resource) return nullptr;
    Object& o = it->second;
    if (o.mapped) return o.mapped;
    D3D12_RANGE none{0, 0};
    void* p = nullptr;
    if (FAILED(o.resource->Map(0, o.heap_kind == HeapKind::Readback ? nullptr : &none, &p))) return nullptr;
    o.mapped = static_cast<u8*>(p);
    return o.mapped;
  }
  u64 GpuAddress(DevHandle b) override {
    auto* r = Resource(b);
    return r ? r->GetGPUVirtualAddress() : 0;
  }
  void Release(DevHandle h) override {
    std::lock_guard<std::mutex> l(objects_lock_);
    auto it = objects_.find(h);
    if (it == objects_.end()) return;
    SafeRelease(it->second.unknown);
    objects_.erase(it);
  }

  void Reserve(DevHandle, u64, u64) override {}
  void Write(DevHandle b, u64 offset, const void* data, u64 size) override {
    if (u8* p = Map(b)) std::memcpy(p + offset, data, size_t(size));
  }

  void CreateRtv(DevHandle heap, u32 slot, DevHandle res, const ViewDesc* v) override {
    D3D12_RENDER_TARGET_VIEW_DESC d{};
    if (v) {
      d.Format = DXGI_FORMAT(v->format);
      d.ViewDimension = v->kind == ViewDesc::kTexture2DMS ? D3D12_RTV_DIMENSION_TEXTURE2DMS : D3D12_RTV_DIMENSION_TEXTURE2D;
      d.Texture2D.MipSlice = v->first_level;
    }
    device_->CreateRenderTargetView(Resource(res), v ? &d : nullptr, Cpu(heap, slot));
  }
  void CreateDsv(DevHandle heap, u32 slot, DevHandle res, const ViewDesc* v) override {
    D3D12_DEPTH_STENCIL_VIEW_DESC d{};
    if (v) {
      d.Format = DXGI_FORMAT(v->format);
      d.ViewDimension = v->kind == ViewDesc::kTexture2DMS ? D3D12_DSV_DIMENSION_TEXTURE2DMS : D3D12_DSV_DIMENSION_TEXTURE2D;
      d.Flags = v->read_only_depth ? D3D12_DSV_FLAG_READ_ONLY_DEPTH : D3D12_DSV_FLAG_NONE;
    }
    device_->CreateDepthStencilView(Resource(res), v ? &d : nullptr, Cpu(heap, slot));
  }
  void CreateSrv(DevHandle heap, u32 slot, DevHandle res, const ViewDesc* v) override {
    D3D12_SHADER_RESOURCE_VIEW_DESC d{};
    if (v) {
      d.Format = DXGI_FORMAT(v->format);
      d.Shader4ComponentMapping = D3D12_DEFAULT_SHADER_4_COMPONENT_MAPPING;
      switch (v->kind) {
        case ViewDesc::kTexture2DMS: d.ViewDimension = D3D12_SRV_DIMENSION_TEXTURE2DMS; break;
        case ViewDesc::kCube:
          d.ViewDimension = D3D12_SRV_DIMENSION_TEXTURECUBE;
          d.TextureCube.MostDetailedMip = v->first_level;
          d.TextureCube.MipLevels = v->levels;
          break;
        case ViewDesc::kTexture3D:
          d.ViewDimension = D3D12_SRV_DIMENSION_TEXTURE3D;
          d.Texture3D.MostDetailedMip = v->first_level;
          d.Texture3D.MipLevels = v->levels;
          break;
        case ViewDesc::kTexture2DArray:
          d.ViewDimension = D3D12_SRV_DIMENSION_TEXTURE2DARRAY;
          d.Texture2DArray.MostDetailedMip = v->first_level;
          d.Texture2DArray.MipLevels = v->levels;
          d.Texture2DArray.FirstArraySlice = v->first_layer;
          d.Texture2DArray.ArraySize = v->layers;
          break;
        default:
          d.ViewDimension = D3D12_SRV_DIMENSION_TEXTURE2D;
          d.Texture2D.MostDetailedMip = v->first_level;
          d.Texture2D.MipLevels = v->levels;
          break;
      }
    }
    device_->CreateShaderResourceView(Resource(res), v ? &d : nullptr, Cpu(heap, slot));
  }
  void CreateSampler(DevHandle heap, u32 slot, const SamplerDesc& s) override {
    D3D12_SAMPLER_DESC d{};
    d.Filter = D3D12_FILTER(s.filter);
    d.AddressU = D3D12_TEXTURE_ADDRESS_MODE(s.address[0]);
    d.AddressV = D3D12_TEXTURE_ADDRESS_MODE(s.address[1]);
    d.AddressW = D3D12_TEXTURE_ADDRESS_MODE(s.address[2]);
    d.MipLODBias = s.mip_bias;
    d.MaxAnisotropy = s.max_anisotropy;
    d.ComparisonFunc = D3D12_COMPARISON_FUNC(s.comparison);
    std::memcpy(d.BorderColor, s.border, sizeof d.BorderColor);
    d.MinLOD = s.min_lod;
    d.MaxLOD = s.max_lod;
    device_->CreateSampler(&d, Cpu(heap, slot));
  }

  void Barrier(DevHandle res, ResState before, ResState after) override {
    D3D12_RESOURCE_BARRIER b{};
    b.Type = D3D12_RESOURCE_BARRIER_TYPE_TRANSITION;
    b.Transition.pResource = Resource(res);
    b.Transition.Subresource = D3D12_RESOURCE_BARRIER_ALL_SUBRESOURCES;
    b.Transition.StateBefore = St(before);
    b.Transition.StateAfter = St(after);
    if (b.Transition.pResource) list_->ResourceBarrier(1, &b);
  }
  void SetDescriptorHeaps(DevHandle srv, DevHandle smp) override {
    // Only the heaps named: a null entry is not a heap Direct3D 12 accepts.
    ID3D12DescriptorHeap* heaps[2];
    UINT n = 0;
    if (auto* h = Get<ID3D12DescriptorHeap>(srv)) heaps[n++] = h;
    if (auto* h = Get<ID3D12DescriptorHeap>(smp)) heaps[n++] = h;
    list_->SetDescriptorHeaps(n, heaps);
  }
  void SetRootSignature(DevHandle root) override { list_->SetGraphicsRootSignature(Get<ID3D12RootSignature>(root)); }
  void SetPipeline(DevHandle p) override { list_->SetPipelineState(Get<ID3D12PipelineState>(p)); }
  void SetRootCbv(u32 param, u64 address) override { list_->SetGraphicsRootConstantBufferView(param, address); }
  void SetRootTable(u32 param, DevHandle heap, u32 slot) override {
    list_->SetGraphicsRootDescriptorTable(param, GpuHandle(heap, slot));
  }
  void SetRenderTargets(DevHandle rtv_heap, const u32* slots, u32 count, DevHandle dsv_heap, i32 dsv) override {
    D3D12_CPU_DESCRIPTOR_HANDLE rtv[8];
    for (u32 i = 0; i < count && i < 8; i++) rtv[i] = Cpu(rtv_heap, slots[i]);
    D3D12_CPU_DESCRIPTOR_HANDLE ds = dsv >= 0 ? Cpu(dsv_heap, u32(dsv)) : D3D12_CPU_DESCRIPTOR_HANDLE{};
    list_->OMSetRenderTargets(count, count ? rtv : nullptr, FALSE, dsv >= 0 ? &ds : nullptr);
  }
  void SetViewport(float x, float y, float w, float h, float min_z, float max_z) override {
    D3D12_VIEWPORT v{x, y, w, h, min_z, max_z};
    list_->RSSetViewports(1, &v);
  }
  void SetScissor(i32 l, i32 t, i32 r, i32 b) override {
    D3D12_RECT rc{l, t, r, b};
    list_->RSSetScissorRects(1, &rc);
  }
  void SetTopology(u32 t) override { list_->IASetPrimitiveTopology(D3D12_PRIMITIVE_TOPOLOGY(t)); }
  void SetVertexBuffers(u32 first, u32 count, const VertexBufferView* v) override {
    D3D12_VERTEX_BUFFER_VIEW views[16];
    for (u32 i = 0; i < count && i < 16; i++) views[i] = {v[i].address, v[i].size, v[i].stride};
    list_->IASetVertexBuffers(first, count < 16 ? count : 16, views);
  }
  void SetIndexBuffer(u64 address, u32 size, u32 format) override {
    D3D12_INDEX_BUFFER_VIEW v{address, size, DXGI_FORMAT(format)};
    list_->IASetIndexBuffer(&v);
  }
  void SetStencilRef(u32 ref) override { list_->OMSetStencilRef(ref); }
  void SetBlendFactor(const float f[4]) override { list_->OMSetBlendFactor(f); }
  void Draw(u32 v, u32 i, u32 fv, u32 fi) override { list_->DrawInstanced(v, i, fv, fi); }
  void DrawIndexed(u32 n, u32 i, u32 fi, i32 bv, u32 fin) override { list_->DrawIndexedInstanced(n, i, fi, bv, fin); }
  void ClearRtv(DevHandle heap, u32 slot, const float colour[4], u32 count, const Rect* rects) override {
    std::vector<D3D12_RECT> r;
    for (u32 i = 0; rects && i < count; i++) r.push_back(ToRect(rects[i]));
    list_->ClearRenderTargetView(Cpu(heap, slot), colour, UINT(r.size()), r.empty() ? nullptr : r.data());
  }
  void ClearDsv(DevHandle heap, u32 slot, u32 flags, float depth, u8 stencil, u32 count, const Rect* rects) override {
    std::vector<D3D12_RECT> r;
    for (u32 i = 0; rects && i < count; i++) r.push_back(ToRect(rects[i]));
    list_->ClearDepthStencilView(Cpu(heap, slot), D3D12_CLEAR_FLAGS(flags), depth, stencil, UINT(r.size()),
                                 r.empty() ? nullptr : r.data());
  }
  void CopyBuffer(DevHandle dst, u64 dst_off, DevHandle src, u64 src_off, u64 size) override {
    list_->CopyBufferRegion(Resource(dst), dst_off, Resource(src), src_off, size);
  }
  void CopyBufferToImage(DevHandle dst, u32 sub, u32 x, u32 y, u32 z, DevHandle src, const Footprint& f) override {
    D3D12_TEXTURE_COPY_LOCATION d{}, s{};
    d.pResource = Resource(dst);
    d.Type = D3D12_TEXTURE_COPY_TYPE_SUBRESOURCE_INDEX;
    d.SubresourceIndex = sub;
    s.pResource = Resource(src);
    s.Type = D3D12_TEXTURE_COPY_TYPE_PLACED_FOOTPRINT;
    s.PlacedFootprint = Placed(f);
    list_->CopyTextureRegion(&d, x, y, z, &s, nullptr);
  }
  void CopyImageToBuffer(DevHandle dst, const Footprint& f, DevHandle src, u32 sub, const Box* box) override {
    D3D12_TEXTURE_COPY_LOCATION d{}, s{};
    d.pResource = Resource(dst);
    d.Type = D3D12_TEXTURE_COPY_TYPE_PLACED_FOOTPRINT;
    d.PlacedFootprint = Placed(f);
    s.pResource = Resource(src);
    s.Type = D3D12_TEXTURE_COPY_TYPE_SUBRESOURCE_INDEX;
    s.SubresourceIndex = sub;
    D3D12_BOX b = box ? D3D12_BOX{box->left, box->top, box->front, box->right, box->bottom, box->back} : D3D12_BOX{};
    list_->CopyTextureRegion(&d, 0, 0, 0, &s, box ? &b : nullptr);
  }
  void CopyImage(DevHandle dst, u32 dst_sub, u32 x, u32 y, u32 z, DevHandle src, u32 src_sub, const Box* box) override {
    D3D12_TEXTURE_COPY_LOCATION d{}, s{};
    d.pResource = Resource(dst);
    d.Type = D3D12_TEXTURE_COPY_TYPE_SUBRESOURCE_INDEX;
    d.SubresourceIndex = dst_sub;
    s.pResource = Resource(src);
    s.Type = D3D12_TEXTURE_COPY_TYPE_SUBRESOURCE_INDEX;
    s.SubresourceIndex = src_sub;
    D3D12_BOX b = box ? D3D12_BOX{box->left, box->top, box->front, box->right, box->bottom, box->back} : D3D12_BOX{};
    list_->CopyTextureRegion(&d, x, y, z, &s, box ? &b : nullptr);
  }
  void CopyResource(DevHandle dst, DevHandle src) override { list_->CopyResource(Resource(dst), Resource(src)); }
  void Resolve(DevHandle dst, u32 dst_sub, DevHandle src, u32 src_sub, u32 format) override {
    list_->ResolveSubresource(Resource(dst), dst_sub, Resource(src), src_sub, DXGI_FORMAT(format));
  }

  bool ExecuteList() override {
    if (FAILED(list_->Close())) return false;
    ID3D12CommandList* lists[1] = {list_};
    queue_->ExecuteCommandLists(1, lists);
    return true;
  }
  void Signal(u64 value) override { queue_->Signal(fence_, value); }
  u64 CompletedValue() override { return fence_->GetCompletedValue(); }
  bool WaitFence(u64 value) override {
    // A removed device never reaches the value: look at it once a second while waiting.
    for (;;) {
      u64 done = fence_->GetCompletedValue();
      if (done == UINT64_MAX && Lost()) return false;
      if (done >= value) return true;
      if (FAILED(fence_->SetEventOnCompletion(value, event_))) return false;
      if (WaitForSingleObject(event_, 1000) == WAIT_OBJECT_0) continue;
      if (Lost()) return false;
    }
  }
  void ResetAllocator(DevHandle a) override {
    if (auto* al = Get<ID3D12CommandAllocator>(a)) al->Reset();
  }
  void ResetList(DevHandle a) override { list_->Reset(Get<ID3D12CommandAllocator>(a), nullptr); }

  // ---- the native objects ----
  ID3D12Device* NativeDevice() override { return device_; }
  ID3D12GraphicsCommandList* NativeList() override { return list_; }
  ID3D12DescriptorHeap* NativeHeap(DevHandle heap, u64& cpu_start, u64& gpu_start) override {
    std::lock_guard<std::mutex> l(objects_lock_);
    auto it = objects_.find(heap);
    if (it == objects_.end() || !it->second.heap) return nullptr;
    cpu_start = u64(it->second.cpu.ptr);
    gpu_start = it->second.gpu.ptr;
    return it->second.heap;
  }

 private:
  struct Object {
    IUnknown* unknown = nullptr;
    ID3D12Resource* resource = nullptr;
    ID3D12DescriptorHeap* heap = nullptr;
    D3D12_CPU_DESCRIPTOR_HANDLE cpu{};
    D3D12_GPU_DESCRIPTOR_HANDLE gpu{};
    u32 increment = 0;
    HeapKind heap_kind = HeapKind::Default;
    u8* mapped = nullptr;
  };

  DevHandle Add(IUnknown* obj, ID3D12Resource* res) {
    std::lock_guard<std::mutex> l(objects_lock_);
    DevHandle h = next_++;
    Object& o = objects_[h];
    o.unknown = obj;
    o.resource = res;
    return h;
  }
  template <class T>
  T* Get(DevHandle h) {
    std::lock_guard<std::mutex> l(objects_lock_);
    auto it = objects_.find(h);
    return it == objects_.end() ? nullptr : static_cast<T*>(it->second.unknown);
  }
  ID3D12Resource* Resource(DevHandle h) {
    std::lock_guard<std::mutex> l(objects_lock_);
    auto it = objects_.find(h);
    return it == objects_.end() ? nullptr : it->second.resource;
  }
  D3D12_CPU_DESCRIPTOR_HANDLE Cpu(DevHandle heap, u32 slot) {
    std::lock_guard<std::mutex> l(objects_lock_);
    auto it = objects_.find(heap);
    if (it == objects_.end()) return {};
    return {it->second.cpu.ptr + SIZE_T(slot) * it->second.increment};
  }
  D3D12_GPU_DESCRIPTOR_HANDLE GpuHandle(DevHandle heap, u32 slot) {
    std::lock_guard<std::mutex> l(objects_lock_);
    auto it = objects_.find(heap);
    if (it == objects_.end()) return {};
    return {it->second.gpu.ptr + u64(slot) * it->second.increment};
  }
  static D3D12_PLACED_SUBRESOURCE_FOOTPRINT Placed(const Footprint& f) {
    D3D12_PLACED_SUBRESOURCE_FOOTPRINT p{};
    p.Offset = f.offset;
    p.Footprint.Format = DXGI_FORMAT(f.format);
    p.Footprint.Width = f.width;
    p.Footprint.Height = f.height;
    p.Footprint.Depth = f.depth;
    p.Footprint.RowPitch = f.row_pitch;
    return p;
  }

  HMODULE d3d12_ = nullptr, dxgi_ = nullptr;
  IDXGIFactory4* factory_ = nullptr;
  ID3D12Device* device_ = nullptr;
  std::atomic<i32> last_result_{i32(0x80004005u)};
  ID3D12CommandQueue* queue_ = nullptr;
  IDXGISwapChain3* swap_chain_ = nullptr;
  ID3D12GraphicsCommandList* list_ = nullptr;
  ID3D12Fence* fence_ = nullptr;
  HANDLE event_ = nullptr;
  // Pipelines are made and loaded on the shader build workers and read-back buffers mapped on game
  // threads while the render thread records: the object table is shared.
  std::mutex objects_lock_;
  std::unordered_map<DevHandle, Object> objects_;
  DevHandle next_ = 1;
};

}  // namespace

std::unique_ptr<Device> MakePlatformDevice() { return std::make_unique<D3D12Device>(); }

D3D12Native* NativeOf(Device& device) { return dynamic_cast<D3D12Device*>(&device); }

}  // namespace gpu
#endif
