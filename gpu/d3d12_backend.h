// The Direct3D 12 renderer's core over a gpu::Device: device and swap chain, the root signature,
// descriptor heaps and their slot pools, the three frame contexts with their allocators and upload
// rings, submission and GPU waits, and the console gamma ramp. The feature parts of the renderer
// (draws, targets, textures, presentation) add their members to this object.
#pragma once
#include <atomic>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "gpu/backend.h"
#include "gpu/device.h"
#include "gpu/draw_constants.h"
#include "gpu/draw_types.h"
#include "gpu/frame_capture.h"
#include "gpu/vertex.h"

namespace gpu {

// GPU statistics of the current period, written on the render thread only.
struct GpuStats {
  u64 frames = 0, draws = 0, submits = 0, idle_waits = 0, idle_wait_ns = 0, target_resolves = 0,
      resolve_bytes = 0, target_copies = 0, copy_bytes = 0, region_copies = 0, post_passes = 0,
      read_backs = 0, flushes = 0;
};
extern GpuStats g_gs;
// Descriptor-third wraps of the run (the warning is printed for the first four).
extern std::atomic<int> g_descriptor_wraps;

// A piece of upload memory: written by the CPU now, read by GPU work of the same frame context.
// An empty slice (no resource) is what a failed request gives; its caller skips its work.
struct UploadSlice {
  DevHandle resource = 0;
  u64 offset = 0;  // bytes from the buffer start
  u8* cpu = nullptr;
  u64 gpu = 0;
  u64 size = 0;
  explicit operator bool() const { return resource != 0; }
};

// What the core asks of the program around it; the defaults ask the settings store and the game
// window, tests give their own.
struct BackendHost {
  void* (*window)();
  bool (*client_size)(void* window, u32& width, u32& height);
  u32 (*msaa)();
  bool (*async_shaders)();
  bool (*vsync)();
  float (*render_scale)(u32 guest_height);
};
BackendHost DefaultBackendHost();

// "[QRVT] " lines on standard error.
void LogQrvt(const char* fmt, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;
void LogQrvtError(const char* fmt, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

class D3D12Backend : public Backend {
 public:
  static constexpr u32 kFrames = 3;
  static constexpr u64 kUploadBytes = 0x4000000;  // 64 MiB per frame context
  static constexpr u32 kSrvThird = 32768;
  static constexpr u32 kSamplerRing = 2048;
  static constexpr u32 kRtvPool = 1024;
  static constexpr u32 kBackBufferRtv = 1024;
  static constexpr u32 kPostRtvBase = 1027;
  static constexpr u32 kRtvCount = 1037;
  static constexpr u32 kDsvPool = 256;

  explicit D3D12Backend(std::unique_ptr<Device> device);
  ~D3D12Backend() override;

  // ---- the renderer interface ----
  bool Init(u32 width, u32 height) override;
  void Clear(const State& state, u32 count, const u8* rects, u32 flags, u32 colour, float z,
             u32 stencil) override;
  void Draw(const State& state, u32 prim, u32 start, u32 count, const u8* indices) override;
  void Copy(const Surface& src, const Surface& dst, u32 count, u32 rects, u32 points) override;
  void Present(const Surface& surface, bool four_by_three) override;
  void Sync(u32 address, u32 second) override;
  void SyncLate(u32 address) override;
  void Flush() override;
  void SetGamma(const u8* ramp) override;

  // ---- the core the feature parts build on ----
  bool CreateDevice();
  u32 Samples(u32 asked);
  void CreateBackBufferViews();
  // First of n consecutive descriptors of the current frame context's third of the SRV heap.
  u32 AllocSrvSlots(u32 n);
  // First of the four sampler descriptors of a sampler set, made on first use of its key.
  u32 SamplerSet(u64 key, const SamplerDesc descs[4]);
  // Called by an operation before it binds anything: when the current third cannot hold `srv`
  // more descriptors or the sampler ring `sampler_sets` more sets, submits and waits so that
  // the operation starts on empty rings. True when it did.
  bool MakeRoomForDescriptors(u32 srv, u32 sampler_sets);
  void Submit(bool wait);
  UploadSlice Upload(u64 size, u64 alignment);
  // Writes into a slice; writes outside it are dropped (and rejected by a checking device).
  void Fill(const UploadSlice& slice, u64 at, const void* data, u64 size);
  // Keeps a resource alive until the current frame context's fence has passed.
  void Retire(DevHandle resource);
  // Advances the frame serial and makes the next frame context current, after waiting for its
  // last submission.
  void NextFrame();

  // ---- state, read by the feature parts and the tests ----
  bool ready() const { return ready_; }
  bool lost() const { return lost_; }
  Device& device() { return *device_; }
  u64 frame_serial() const { return frame_serial_; }
  u32 msaa_samples() const { return msaa_samples_; }
  u32 msaa_asked() const { return msaa_asked_; }
  float render_scale() const { return render_scale_; }
  u32 guest_width() const { return guest_width_; }
  u32 guest_height() const { return guest_height_; }
  u32 window_width() const { return window_width_; }
  u32 window_height() const { return window_height_; }
  bool allow_tearing() const { return allow_tearing_; }
  const u8* gamma_ramp() const { return gamma_ramp_; }
  bool gamma_dirty() const { return gamma_dirty_; }
  u64 fence_value() const { return fence_value_; }
  u32 sampler_next() const { return sampler_next_; }
  size_t sampler_sets() const { return samplers_.size(); }
  DevHandle srv_heap() const { return srv_heap_; }
  DevHandle sampler_heap() const { return sampler_heap_; }
  DevHandle rtv_heap() const { return rtv_heap_; }
  DevHandle dsv_heap() const { return dsv_heap_; }
  DevHandle root_signature() const { return root_signature_; }
  DevHandle ramp_texture() const { return ramp_texture_; }
  u64 root_key() const { return root_key_; }
  // Render-target and depth view slots (pools of the render targets).
  bool TakeRtv(u32& slot);
  void GiveRtv(u32 slot) { free_rtv_.push_back(slot); }
  bool TakeDsv(u32& slot);
  void GiveDsv(u32 slot) { free_dsv_.push_back(slot); }
  // Frame number other threads read.
  std::atomic<u64> frame_no{0};

  // The binding cache of the render targets: cleared whenever the list is reopened.
  u64 bound_color = 0;
  u64 bound_depth = 0;
  bool ramp_active = false;
  u32 ramp_key = 0;
  ResState ramp_state = ResState::CopyDest;
  bool async_pipelines = true;
  BackendHost host;

  // ==== draws: guest textures, replacement pictures, draw fixes, frame captures ====
  // Guest textures by TextureKey.
  std::unordered_map<u64, Tex> textures;
  u64 binding_key = 0;  // key of the texture being bound
  // The host texture of a guest texture for a draw's stage; 0 when none could be made.
  DevHandle BindGuestTexture(u32 stage, const TextureDesc& desc, const FormatInfo& info, DrawTextures& out,
                             u32 palette);
  bool CreateTexture(Tex& tex, const TextureDesc& desc, const FormatInfo& info);
  // Copies one subresource (`size` decoded bytes of rows `row_pitch` apart) through the upload ring.
  void UploadTextureLevel(Tex& tex, u32 slice, u32 level, const u8* bytes, size_t size, u32 row_pitch);
  // Puts a replacement picture (HD file or drawn prompt) in place; false: upload the guest picture.
  bool BindHdTexture(Tex& tex, const TextureDesc& desc, u64 key, const u32* palette);
  // Drops textures not bound for 600 frames once the map holds more than 2048 (every 60 frames).
  void EvictTextures();
  // The memories of the game-specific fixes.
  DrawFixes fixes;
  // Frame captures.
  CaptureState cap;
  void CaptureAtPresent(const Surface& presented);
  void StartCapture();
  void CapStep(const Surface* surface);
  void CapSave(const CapImage& image, const char* name);
  void CaptureShader(const char* name, u64 key, const std::string& text);
  void CaptureDraw(const State& state, u32 prim, u32 count, const CapturePipeline& pso, const DrawConstants& dc,
                   const DrawTextures& tex);
  void EndDrawCapture(const State& state, const Assembled& as, u32 count, bool programmable, const DrawConstants& dc);
  void CaptureClip(const State& state, const Assembled& as);
  // Draw's steps that need no pipeline or render target.
  Assembled assembled;
  DrawSeams seams = DefaultDrawSeams();  // target binding and pipeline lookup of the draw path
  void BindDrawTextures(const State& state, DrawTextures& out);
  u32 StageSamplers(const State& state, const DrawTextures& tex);
  // ==== end of the draws block ====

 protected:
  struct FrameContext {
    DevHandle allocator = 0;
    DevHandle upload_buffer = 0;
    u8* upload_cpu = nullptr;
    u64 upload_gpu = 0;
    u64 upload_used = 0;
    u64 frame_fence = 0;
    std::vector<DevHandle> retired;
    u32 srv_used = 0;
  };
  FrameContext& current() { return frames_[frame_serial_ % kFrames]; }
  // Resets the current frame context and reopens the list on it.
  void Reopen();
  // Waits for the fence; on a lost device reports it and answers false.
  bool WaitGpu(u64 value);
  void DeviceLost(const char* where);
  // Whether the backend may record: Init succeeded and the device was not lost.
  bool live() const { return ready_ && !lost_; }

  std::unique_ptr<Device> device_;
  bool ready_ = false;
  bool lost_ = false;
  bool allow_tearing_ = false;
  u32 guest_width_ = 640, guest_height_ = 480;
  u32 window_width_ = 1, window_height_ = 1;
  float render_scale_ = 1.0f;
  DevHandle back_buffers_[kFrames] = {};
  u64 fence_value_ = 0;
  FrameContext frames_[kFrames];
  u64 frame_serial_ = 0;
  DevHandle srv_heap_ = 0, sampler_heap_ = 0, rtv_heap_ = 0, dsv_heap_ = 0, ui_srv_heap_ = 0;
  u32 increments_[4] = {};
  std::vector<u32> free_rtv_, free_dsv_;
  std::unordered_map<u64, u32> samplers_;
  u32 sampler_next_ = 0;
  DevHandle root_signature_ = 0;
  u64 root_key_ = 0;
  u8 gamma_ramp_[768] = {};
  bool gamma_dirty_ = false;
  DevHandle ramp_texture_ = 0;
  u32 msaa_asked_ = 0;
  u32 msaa_samples_ = 1;
};

}  // namespace gpu
