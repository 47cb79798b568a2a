// The Direct3D 12 renderer's core over a gpu::Device: device and swap chain, the root signature,
// descriptor heaps and their slot pools, the three frame contexts with their allocators and upload
// rings, submission and GPU waits, and the console gamma ramp. The feature parts of the renderer
// (draws, targets, textures, presentation) add their members to this object.
#pragma once
#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "gpu/display_keys.h"
#include "gpu/present.h"
#include "gpu/backend.h"
#include "gpu/device.h"
#include "gpu/pipelines.h"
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
  // The picture-finishing settings the blit applies.
  struct Finish {
    u32 colorblind = 0, colorblind_strength = 100, saturation = 100, vibrance = 0, warmth = 50, sharpen = 0,
        vignette = 0, grain = 0;
  };
  Finish (*finish)() = nullptr;  // null: neutral settings
  // A frame capture text file is open (pipelines are then made at once); null: never.
  bool (*capturing)() = nullptr;
  // Starts the overlay: its context and platform back end (app::InitUi); null: not started.
  void (*init_ui)() = nullptr;
  // The panel's back ends on the device and the overlay heap (MakePlatformPanel); null: no panel.
  std::unique_ptr<PanelBackEnd> (*make_panel)(Device& device, DevHandle ui_srv_heap) = nullptr;
};
BackendHost DefaultBackendHost();

// The HLSL of the blit (entry points "vs" and "psmain").
const char* BlitHlslText();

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

  // ---- shader code and pipelines (gpu/d3d12_pipelines.cpp) ----
  // One entry of the shader table.
  struct Source {
    std::string source;  // HLSL; emptied once code is in hand (kept for base-set code)
    std::string entry;
    std::string target;
    std::shared_ptr<ShaderCode> code;  // null after a failed compilation
    u64 source_hash = 0;
    u8 state = 0;  // 0 no code yet, 1 being compiled, 2 settled
    u8 from_base = 0;
    u8 compile_here = 0;
  };
  void SetShaderCompiler(std::unique_ptr<ShaderCompiler> compiler) { compiler_ = std::move(compiler); }
  void SetShaderCache(std::unique_ptr<ShaderCacheAccess> cache) { cache_ = std::move(cache); }
  u64 Register(std::string text, const char* entry, const char* target);
  // Borrowed from the table; null when unavailable (then `pending` is set without compiling).
  const ShaderCode* EnsureShaderCode(u64 key, bool allow_compile, bool& pending);
  bool DropBaseCode(u64 key);
  // The pipeline of the key, borrowed; null when the draw must be left out.
  DevHandle EnsurePipeline(const PsoKey& key, bool force);
  DevHandle CreatePipeline(const PsoKey& key, u64 pipeline_key, const ShaderCode* vs, const ShaderCode* ps,
                           const ShaderCode* gs, bool allow_create, bool& pending);
  void RecordPipelineKey(const PsoKey& key);
  void StartPrebuild();
  // Whether the line geometry shader is on (RECOMP_LINE_GS; recorded line pipelines are then not
  // made ahead).
  bool line_gs_on = false;
  std::unordered_map<u64, u64> line_gs;  // vertex-shader key -> line geometry-shader key
  std::atomic<bool> pipeline_skipped{false};
  bool prebuild_started = false;
  size_t pipeline_count() const { return pipelines_.size(); }
  size_t pending_count() const { return pipelines_pending_.size(); }
  const Source* FindSource(u64 key);  // for the tests (no lock held afterwards)
  // Waits until no pipeline job of this backend runs or waits (the tests; shut-down).
  void DrainJobs();

  // ---- full-screen passes and the blit (gpu/d3d12_post.cpp) ----
  struct PostTarget {
    u32 rtv = 0;  // RTV slot
    u32 format = dxgi::kB8G8R8A8Unorm;
    u32 width = 0, height = 0, samples = 1;
  };
  struct PostInputs {
    DevHandle resources[3] = {};
    u32 formats[3] = {};
  };
  struct PostOptions {
    float blend = -1.0f;  // >= 0: blend by this factor; < 0: overwrite
    std::string hlsl;     // both entry points
    std::string vs_entry;
  };
  struct BlitOptions {
    bool finish = false;
    bool keep_alpha = false;
    u32 taps = 1;
    float scale = 1.0f;
    u32 format = dxgi::kB8G8R8A8Unorm;
    bool blend_over = false;
    u32 samples = 1;
  };
  struct ShrinkOptions {
    u32 taps = 1;
    DevHandle dest = 0;
    ResState dest_state = ResState::CopySource;
    float scale = 1.0f;
  };
  // The blit's constant block (cbuffer B at b1), seven float4.
  struct BlitConstants {
    float uvrect[4], opts[4], cb0[4], cb1[4], cb2[4], grade[4], sharp[4];
  };
  const ShaderCode* Compile(const std::string& text, const char* entry, const char* target);
  bool CreatePostTarget(DevHandle& resource, ResState& state, u32 format, u32 width, u32 height, u32 k);
  bool DrawPostPass(const char* name, const PostTarget& target, const PostInputs& inputs, const float* params,
                    const PostOptions& options);
  void DrawFullScreen(DevHandle pipeline, u64 constants, u32 t, i64 samplers = -1);
  u32 EnsureBlitSamplers();
  void Blit(DevHandle source, u32 format, const float uvrect[4], const BlitOptions& options);
  // The constants a blit uploads (the settings applied when `finish`).
  BlitConstants BlitConstantsFor(const float uvrect[4], const BlitOptions& options);
  void SetBlitTarget(u32 rtv_slot, u32 width, u32 height);
  // A B8G8R8A8 texture of width x height in COPY_SOURCE (owned by the caller), or 0.
  DevHandle Shrink(DevHandle source, ResState& state, u32 format, u32 width, u32 height,
                   const ShrinkOptions& options);
  static constexpr u64 kBlitSamplerKey = 45335;
  size_t post_pipeline_count() const { return post_pipelines_.size(); }

  // ---- render targets (gpu/d3d12_targets.cpp) ----
  struct Target {
    DevHandle resource = 0;
    bool depth = false;
    u32 width = 0, height = 0;
    u32 scaled_width = 0, scaled_height = 0;
    u32 slot = 0;
    ResState state = ResState::Common;
    u32 address = 0;
    u32 bytes = 0;
    u64 epoch = 0;
    u64 hash = 0;
    bool drawn = false;
    std::vector<u8> pixels;
    DevHandle copy = 0;
    ResState copy_state = ResState::CopyDest;
    u32 samples = 1;
    u32 format = dxgi::kB8G8R8A8Unorm;
    u64 scene_drawn = ~u64(0);
    u64 after_scene = ~u64(0);
    u32 limit = 0;  // bytes the console surface owns (described pitch x height): writes stay inside
  };
  static u32 NormaliseAddress(u32 address) { return address < 0x04000000 ? address + 0x80000000u : address; }
  static u64 TargetKey(u32 data, bool depth) { return u64(NormaliseAddress(data)) << 1 | (depth ? 1 : 0); }
  // Fingerprint of `bytes` bytes of console memory at `address` (0 when the range is not mapped).
  static u64 Fingerprint(u32 address, u32 bytes);
  Target* EnsureTarget(const Surface& surface, bool depth);
  Target* FindTarget(const Surface& surface, bool depth);
  bool BindTargets(const State& state);
  bool LatchCpuWrite(Target& target);
  void UploadTarget(Target& target, const Surface& surface);
  DevHandle EnsureFeedbackCopy(Target& target);
  std::pair<DevHandle, ResState*> ReadableResource(Target& target);
  // Records a barrier when the resource is not in `to` yet and tracks the state.
  void Transition(DevHandle resource, ResState& state, ResState to);
  // Releases every target (view slots back to their pools, resources retired).
  void DropTargets();
  std::unordered_map<u64, std::unique_ptr<Target>>& targets() { return targets_; }
  // Resolves and copies of targets by size (scaled width << 32 | scaled height << 8 | samples).
  std::unordered_map<u64, u64> target_sizes;
  // The scene record the draw path keeps: depth and colour surfaces and the frame it is from.
  struct SceneRecord {
    Surface color, depth;
    u64 frame = ~u64(0);
    float projection[16] = {};
    Viewport viewport;
    u32 fog[5] = {};  // render states 92-96: fog enable, table mode, start, end, density
  } scene;

  // ==== frame end: present, final frame and ambient occlusion (gpu/present.cpp,
  // gpu/final_frame.cpp, gpu/ambient_occlusion.cpp) ====
  std::unique_ptr<FrameHost> frame_host = CreateFrameHost();
  std::unique_ptr<DisplayKeys> display_keys = MakePlatformDisplayKeys();
  std::unique_ptr<PanelBackEnd> panel;     // null: no panel drawn
  const SmaaSource* smaa_source = BuiltInSmaa();  // null: SMAA is left out
  bool has_presented = false;
  u64 last_present_time = 0;
  void* monitor = nullptr;        // the display the window was last found on
  bool display_checked = false;  // the first Present always checks the display
  bool display_hdr = false;
  float sdr_white_nits = 200.0f;
  float peak_nits = 1000.0f;
  u64 fps_frames = 0;
  u64 fps_start = 0;  // 0: the first Present's time
  void PollDebugKeys();
  void CheckDisplay();
  void FollowWindowSize();
  void BakeRamp();
  void ReportStatistics(u64 now);
  void ApplySettings();
  // final frame
  void DrawFrame(Target* target, bool four_by_three, u32 index);
  bool CreateLookupTexture(DevHandle& texture, const SmaaLookup& table);
  void BlitFrame(Target* target, DevHandle picture, bool four_by_three, u32 format);
  void RenderOverlay();
  void RenderPanel();
  void TakeOverlayPicture(const XboxPresentInfo& info);
  // The picture rectangle of the final blit in a W x H window (x, y, width, height).
  static void PictureRect(float aspect, u32 W, u32 H, bool four_by_three, float out[4]);
  DevHandle SmaaPicture(DevHandle picture, u32 w, u32 h, u32 format);
  DevHandle smaa_targets[3] = {};
  ResState smaa_states[3] = {};
  DevHandle smaa_area = 0, smaa_search = 0;
  u32 smaa_size[3] = {};
  DevHandle overlay_texture = 0;
  ResState overlay_state = ResState::CopyDest;
  bool overlay_on = false;
  float overlay_rect[4] = {};
  u32 overlay_screen[2] = {640, 480};
  u32 overlay_size[2] = {};
  i32 overlay_serial = -1;
  // ambient occlusion
  void Occlusion(const State& state, const float* params) override;
  struct AoFrame {
    float cb[5][4] = {};  // proj, zp, vp, opt, fog
    i32 scissor[4] = {};
    float viewport[6] = {};
    u32 samples = 1;
    bool gtao = false;
  };
  struct AoPass {
    const char* name = "";
    u32 format = 0;
    u32 samples = 1;
    bool blend = false;
    u32 rtv = 0;
    DevHandle depth = 0, ao = 0, scene = 0;
    float step[2] = {};
  };
  bool DrawAoPass(const AoFrame& frame, const AoPass& pass);
  DevHandle ao_targets[2] = {};
  ResState ao_states[2] = {};
  u32 ao_size[2] = {};
  bool ao_logged = false;
  // Releases the frame end's textures (the GPU is idle).
  void ReleaseFrameEnd();
  // ==== end of the frame end ====

  // ---- copies, clears and read-back (gpu/d3d12_copies.cpp) ----
  struct CopySource {
    DevHandle resource = 0;
    DevHandle intermediate = 0;  // owned by the caller; also `resource` when set
  };
  CopySource PrepareCopySource(Target& target, const ShrinkOptions& options);
  bool ReadBack(DevHandle resource, u32 width, u32 height, std::vector<u8>& out);
  // Writes packed 32-bit rows into a surface's console memory at align64(width x 4) per row, never
  // past `limit` bytes from `address` nor outside mapped memory; false when rows were skipped.
  static bool WriteRows(u32 address, u32 limit, const u8* rows, u32 row_bytes, u32 pitch_in, u32 width,
                        u32 height);

  // ---- read-back and late delivery (gpu/d3d12_late.cpp) ----
  struct Late {
    DevHandle readback[3] = {};
    DevHandle source = 0;
    ResState source_state = ResState::CopySource;
    u64 ready_at[3] = {};
    u64 recorded[3] = {};
    u64 delivered = 0;
    u32 width = 0, height = 0;
    u32 row_pitch = 0;
    u32 next_slot = 0;
    u32 limit = 0;  // bytes of console memory the surface owns
  };
  bool DeliverLate(u32 address) override;
  void RecordLate(u32 address) override;
  void RecordLateCopy(Late& record, u32 slot, DevHandle source);
  Late* FindLate(u32 address);  // for the tests (no lock held afterwards)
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
  // The same for a level decoded band by band straight from guest memory into the ring's rows.
  void UploadTextureLevel(Tex& tex, u32 slice, u32 level, const LevelDecoder& data);
  std::vector<u8> band_scratch;  // the bands' decoding space, kept between uploads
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
  DrawSeams seams;  // stand-ins of the tests; empty members use the backend's own
  void BindDrawTextures(const State& state, DrawTextures& out);
  u32 StageSamplers(const State& state, const DrawTextures& tex);
  // Draw keys to registered shaders (shader-table keys): a draw seen before builds no HLSL.
  std::unordered_map<u64, u64> draw_vs, draw_ps;
  // The target binding, target lookup, pipeline and image read-back of the draw path and the
  // captures (through `seams` when a test set them).
  bool DrawBindTargets(const State& state);
  bool DrawFindTarget(u64 key, TargetInfo& out);
  bool DrawColourTarget(TargetInfo& out);
  // Registers the draw's vertex shader (and its line geometry shader) and pixel shader.
  void RegisterVertexShader(const State& state, const Assembled& as, DrawShaders& sh);
  void RegisterPixelShader(const PixelKey& pk, DrawShaders& sh);
  // The draw's pipeline key.
  PsoKey DrawPsoKey(const State& state, const DrawShaders& sh, const Assembled& as);
  DevHandle DrawPipeline(const State& state, const DrawShaders& sh, const Assembled& as, const DrawTextures& tex,
                         bool wait, CapturePipeline& out);
  // Step 7 of a draw: scene stamps and the scene record; false when the re-bind failed.
  bool StampScene(const State& state, const Assembled& as, const DrawShaders& sh);
  // The readable image of a target for a capture (its feedback copy when multisampled); false
  // when there is none or it cannot be read.
  bool CaptureImage(u64 key, CapImage& out);
  bool ReadImage(const CapImage& image, std::vector<u8>& out);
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

  // shader code and pipelines
  struct JobGate {
    std::mutex m;
    std::condition_variable cv;
    bool alive = true;
    int queued = 0;
  };
  void QueuePipelineJob(const PsoKey& key, u64 pipeline_key, u64 gs_key);
  void PipelineJob(const PsoKey& key, u64 pipeline_key, u64 gs_key);
  void PostJob(std::function<void()> job, bool low);
  void TakeFinished();
  // Releases the pipelines, targets and read-back buffers (the GPU is idle).
  void ReleaseFeatures();
  std::unique_ptr<ShaderCompiler> compiler_;
  std::unique_ptr<ShaderCacheAccess> cache_;
  std::shared_ptr<JobGate> jobs_ = std::make_shared<JobGate>();
  std::mutex sources_lock_;
  std::condition_variable sources_ready_;
  std::unordered_map<u64, Source> sources_;
  std::vector<std::shared_ptr<ShaderCode>> retired_code_;
  std::unordered_map<u64, DevHandle> pipelines_;
  std::unordered_set<u64> pipelines_pending_;
  std::mutex finished_lock_;
  std::vector<std::pair<u64, DevHandle>> pipelines_finished_;
  std::atomic<bool> finished_ready_{false};
  std::vector<DevHandle> made_pipelines_;  // every pipeline made, released with the backend

  // full-screen passes
  std::unordered_map<u64, DevHandle> post_pipelines_;

  // render targets
  std::unordered_map<u64, std::unique_ptr<Target>> targets_;

  // late read-back
  std::mutex late_lock_;
  std::unordered_map<u32, Late> late_;
};

}  // namespace gpu
