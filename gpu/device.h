// The graphics device below the renderer core: a small interface shaped after Direct3D 12 (tracked
// resource states, descriptor slots by index, the four-parameter root signature, one command list,
// submission with a fence, pipelines, the swap chain). Every renderer rule lives above it, in
// D3D12Backend, and is shared by every device: the Direct3D 12 device on Windows, the recording
// device of the tests.
//
// Objects are named by handles (0 = none). Numbers that Direct3D 12 defines (resource states,
// DXGI formats, primitive topologies, filter and address modes, blend and comparison values) keep
// its values, so a device passes them through unchanged.
#pragma once
#include <string>
#include <vector>

#include "gpu/state.h"

namespace gpu {

using DevHandle = u32;

// Resource states (Direct3D 12 values).
enum class ResState : u32 {
  Common = 0,
  Present = 0,
  VertexAndConstant = 0x1,
  IndexBuffer = 0x2,
  RenderTarget = 0x4,
  UnorderedAccess = 0x8,
  DepthWrite = 0x10,
  DepthRead = 0x20,
  NonPixelShaderResource = 0x40,
  PixelShaderResource = 0x80,
  CopyDest = 0x400,
  CopySource = 0x800,
  ResolveDest = 0x1000,
  ResolveSource = 0x2000,
  GenericRead = 0xAC3,
};

// DXGI format numbers used by the renderer.
namespace dxgi {
constexpr u32 kUnknown = 0;
constexpr u32 kR32G32B32A32Float = 2;
constexpr u32 kR16G16B16A16Float = 10;
constexpr u32 kR16G16B16A16Unorm = 11;
constexpr u32 kR10G10B10A2Unorm = 24;
constexpr u32 kR8G8B8A8Unorm = 28;
constexpr u32 kR32Typeless = 39;
constexpr u32 kD32Float = 40;
constexpr u32 kR32Float = 41;
constexpr u32 kR24G8Typeless = 44;
constexpr u32 kD24UnormS8Uint = 45;
constexpr u32 kR24UnormX8Typeless = 46;
constexpr u32 kR16Uint = 57;
constexpr u32 kR32Uint = 42;
constexpr u32 kBC1Unorm = 71;
constexpr u32 kBC2Unorm = 74;
constexpr u32 kBC3Unorm = 77;
constexpr u32 kB8G8R8A8Unorm = 87;
}  // namespace dxgi

enum class HeapKind : u8 { Default, Upload, Readback };
enum class DescriptorKind : u8 { CbvSrvUav, Sampler, Rtv, Dsv };

struct BufferDesc {
  u64 size = 0;
  HeapKind heap = HeapKind::Default;
  ResState state = ResState::Common;
};

// A texture (2D, 2D array, cube or 3D).
struct ImageDesc {
  enum Dim : u8 { k2D, k3D };
  enum Flags : u8 { kRenderTarget = 1, kDepthStencil = 2, kUnorderedAccess = 4 };
  Dim dim = k2D;
  u32 width = 1;
  u32 height = 1;
  u32 depth_or_layers = 1;  // 6 for a cube
  u32 levels = 1;
  u32 format = dxgi::kUnknown;
  u32 samples = 1;
  u8 flags = 0;
  HeapKind heap = HeapKind::Default;
  ResState state = ResState::Common;
  bool has_clear = false;   // optimised clear value
  float clear[4] = {};      // colour, or depth in [0] and stencil in [1]
};

struct ViewDesc {
  enum Kind : u8 { kTexture2D, kTexture2DMS, kTexture2DArray, kCube, kTexture3D, kBuffer };
  Kind kind = kTexture2D;
  u32 format = dxgi::kUnknown;
  u32 first_level = 0;
  u32 levels = 1;
  u32 first_layer = 0;
  u32 layers = 1;
  u8 read_only_depth = 0;  // depth views
};

struct SamplerDesc {
  u32 filter = 0;  // D3D12_FILTER value
  u32 address[3] = {1, 1, 1};
  float mip_bias = 0.0f;
  u32 max_anisotropy = 1;
  u32 comparison = 1;
  float border[4] = {};
  float min_lod = 0.0f;
  float max_lod = 3.402823466e38f;
};

// The root signature of the renderer: root constant-buffer views and descriptor tables.
struct RootParam {
  enum Kind : u8 { kCbv, kSrvTable, kSamplerTable };
  Kind kind = kCbv;
  u32 reg = 0;         // first shader register
  u32 count = 1;       // descriptors of a table
  bool pixel_only = false;
};
struct RootSignatureDesc {
  std::vector<RootParam> params;
  bool input_layout = true;  // ALLOW_INPUT_ASSEMBLER_INPUT_LAYOUT
};

struct InputElement {
  std::string semantic;  // "TEXCOORD"
  u32 index = 0;
  u32 format = dxgi::kUnknown;
  u32 slot = 0;
  u32 offset = 0;
};

struct BlendTarget {
  bool enable = false;
  u32 src = 2, dst = 1, op = 1;              // D3D12_BLEND / D3D12_BLEND_OP values
  u32 src_alpha = 2, dst_alpha = 1, op_alpha = 1;
  u8 write_mask = 0xF;
};

struct PipelineDesc {
  DevHandle root_signature = 0;
  std::vector<u8> vs, ps, gs;  // shader bytecode
  std::vector<InputElement> inputs;
  BlendTarget blend[8];
  bool alpha_to_coverage = false;
  u32 fill = 3, cull = 1;  // D3D12_FILL_MODE, D3D12_CULL_MODE
  bool front_ccw = false;
  i32 depth_bias = 0;
  float slope_bias = 0.0f;
  bool depth_clip = true;
  bool depth_enable = false;
  bool depth_write = false;
  u32 depth_func = 4;
  bool stencil_enable = false;
  u8 stencil_read = 0xFF, stencil_write = 0xFF;
  u32 stencil_front[4] = {1, 1, 1, 8};  // fail, depth fail, pass, func
  u32 stencil_back[4] = {1, 1, 1, 8};
  u32 topology_type = 3;  // 1 point, 2 line, 3 triangle
  u32 rt_count = 1;
  u32 rt_formats[8] = {dxgi::kB8G8R8A8Unorm};
  u32 dsv_format = dxgi::kUnknown;
  u32 samples = 1;
  bool multisample = false;  // MultisampleEnable of the rasteriser
};

struct VertexBufferView {
  u64 address = 0;
  u32 size = 0;
  u32 stride = 0;
};

// Where a buffer's bytes go in a texture copy.
struct Footprint {
  u64 offset = 0;
  u32 format = dxgi::kUnknown;
  u32 width = 1, height = 1, depth = 1;
  u32 row_pitch = 0;
};

struct Box {
  u32 left = 0, top = 0, front = 0, right = 0, bottom = 0, back = 1;
};

// Outcome of device creation.
enum class DeviceOpen : u8 { Ok, NoFactory, NoDevice };

class Device {
 public:
  virtual ~Device() = default;

  // ---- device and presentation ----
  // Creates the device (with the debug layer when asked) and its direct queue; `adapter` receives
  // the chosen adapter's description, "default" when none was chosen.
  virtual DeviceOpen Open(bool debug_layer, std::string& adapter) = 0;
  // The factory supports tearing presents.
  virtual bool AllowTearing() = 0;
  // Quality levels the device offers for the format at that sample count (0: unsupported).
  virtual u32 QualityLevels(u32 format, u32 samples) = 0;
  // A flip-discard swap chain of three B8G8R8A8 buffers in the window; a result code, 0 on success.
  virtual i32 CreateSwapChain(void* window, u32 width, u32 height, bool tearing) = 0;
  virtual i32 ResizeSwapChain(u32 width, u32 height, bool tearing) = 0;
  virtual bool SetSrgbColorSpace() = 0;
  // A new reference to back buffer i (state Present); release it with Release.
  virtual DevHandle BackBuffer(u32 index) = 0;
  virtual u32 CurrentBackBuffer() = 0;
  // Result code of the present; not examined by the renderer.
  virtual i32 PresentSwapChain(u32 sync_interval, bool tearing) = 0;
  // The device was removed or its GPU stopped answering.
  virtual bool Lost() = 0;

  // ---- objects ----
  virtual DevHandle CreateDescriptorHeap(DescriptorKind kind, u32 count, bool shader_visible) = 0;
  virtual u32 DescriptorIncrement(DescriptorKind kind) = 0;
  virtual bool SerializeRootSignature(const RootSignatureDesc& desc, std::vector<u8>& out) = 0;
  virtual DevHandle CreateRootSignature(const std::vector<u8>& serialized) = 0;
  virtual DevHandle CreatePipeline(const PipelineDesc& desc) = 0;
  // Result code of the last refused creation (E_FAIL when the device keeps none).
  virtual i32 LastResult() { return i32(0x80004005u); }
  // The pipeline library of the disk cache (gpu/pipeline_cache.h), by 64-bit name: the pipeline
  // stored under the name for the description (a new reference), or 0; and storing a pipeline
  // made on this device. A device without a library answers 0 and stores nothing.
  virtual DevHandle LoadPipeline(u64 name, const PipelineDesc& desc) {
    (void)name;
    (void)desc;
    return 0;
  }
  virtual void StorePipeline(u64 name, DevHandle pipeline) {
    (void)name;
    (void)pipeline;
  }
  virtual DevHandle CreateCommandAllocator() = 0;
  // Creates the one command list, open on the allocator.
  virtual bool CreateCommandList(DevHandle allocator) = 0;
  virtual bool CreateFence(u64 initial) = 0;
  virtual DevHandle CreateBuffer(const BufferDesc& desc) = 0;
  virtual DevHandle CreateImage(const ImageDesc& desc) = 0;
  // CPU address of an upload or read-back buffer's bytes (mapped once, never unmapped).
  virtual u8* Map(DevHandle buffer) = 0;
  virtual u64 GpuAddress(DevHandle buffer) = 0;
  // Drops the renderer's reference; the GPU must be done with the resource.
  virtual void Release(DevHandle resource) = 0;

  // ---- CPU writes into upload memory ----
  // Announces the range of an upload buffer that the CPU fills next (a slice handed out by the
  // upload ring); writes go through Write.
  virtual void Reserve(DevHandle buffer, u64 offset, u64 size) = 0;
  virtual void Write(DevHandle buffer, u64 offset, const void* data, u64 size) = 0;

  // ---- descriptors (by heap and slot index) ----
  virtual void CreateRtv(DevHandle heap, u32 slot, DevHandle resource, const ViewDesc* desc) = 0;
  virtual void CreateDsv(DevHandle heap, u32 slot, DevHandle resource, const ViewDesc* desc) = 0;
  virtual void CreateSrv(DevHandle heap, u32 slot, DevHandle resource, const ViewDesc* desc) = 0;
  virtual void CreateSampler(DevHandle heap, u32 slot, const SamplerDesc& desc) = 0;

  // ---- recording on the command list ----
  virtual void Barrier(DevHandle resource, ResState before, ResState after) = 0;
  virtual void SetDescriptorHeaps(DevHandle srv_heap, DevHandle sampler_heap) = 0;
  virtual void SetRootSignature(DevHandle root) = 0;
  virtual void SetPipeline(DevHandle pipeline) = 0;
  virtual void SetRootCbv(u32 param, u64 gpu_address) = 0;
  virtual void SetRootTable(u32 param, DevHandle heap, u32 slot) = 0;
  // `dsv_slot` < 0: no depth buffer.
  virtual void SetRenderTargets(DevHandle rtv_heap, const u32* rtv_slots, u32 count, DevHandle dsv_heap,
                                i32 dsv_slot) = 0;
  virtual void SetViewport(float x, float y, float width, float height, float min_z, float max_z) = 0;
  virtual void SetScissor(i32 left, i32 top, i32 right, i32 bottom) = 0;
  virtual void SetTopology(u32 topology) = 0;
  virtual void SetVertexBuffers(u32 first, u32 count, const VertexBufferView* views) = 0;
  virtual void SetIndexBuffer(u64 address, u32 size, u32 format) = 0;
  virtual void SetStencilRef(u32 ref) = 0;
  virtual void SetBlendFactor(const float factor[4]) = 0;
  virtual void Draw(u32 vertices, u32 instances, u32 first_vertex, u32 first_instance) = 0;
  virtual void DrawIndexed(u32 indices, u32 instances, u32 first_index, i32 base_vertex,
                           u32 first_instance) = 0;
  // `rects` null: the whole view.
  virtual void ClearRtv(DevHandle heap, u32 slot, const float colour[4], u32 count, const Rect* rects) = 0;
  // flags: 1 depth, 2 stencil.
  virtual void ClearDsv(DevHandle heap, u32 slot, u32 flags, float depth, u8 stencil, u32 count,
                        const Rect* rects) = 0;
  virtual void CopyBuffer(DevHandle dst, u64 dst_offset, DevHandle src, u64 src_offset, u64 size) = 0;
  virtual void CopyBufferToImage(DevHandle dst, u32 subresource, u32 x, u32 y, u32 z, DevHandle src,
                                 const Footprint& footprint) = 0;
  virtual void CopyImageToBuffer(DevHandle dst, const Footprint& footprint, DevHandle src, u32 subresource,
                                 const Box* box) = 0;
  virtual void CopyImage(DevHandle dst, u32 dst_sub, u32 x, u32 y, u32 z, DevHandle src, u32 src_sub,
                         const Box* box) = 0;
  virtual void CopyResource(DevHandle dst, DevHandle src) = 0;
  virtual void Resolve(DevHandle dst, u32 dst_sub, DevHandle src, u32 src_sub, u32 format) = 0;

  // ---- submission ----
  // Closes the list and executes it on the queue; false when the device refused it.
  virtual bool ExecuteList() = 0;
  // Signals the fence with `value` on the queue after the executed work.
  virtual void Signal(u64 value) = 0;
  virtual u64 CompletedValue() = 0;
  // Blocks until the fence reaches `value`; false when the device is lost instead.
  virtual bool WaitFence(u64 value) = 0;
  virtual void ResetAllocator(DevHandle allocator) = 0;
  // Reopens the command list on the allocator, with no pipeline.
  virtual void ResetList(DevHandle allocator) = 0;
};

}  // namespace gpu
