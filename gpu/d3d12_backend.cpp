// The renderer core: device creation, swap chain, heaps and slot pools, the root signature, frame
// contexts, submission, the upload ring and the gamma ramp.
#include "gpu/d3d12_backend.h"

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/overlay.h"
#include "app/settings.h"
#include "gpu/renderer.h"
#include "gpu/shader_keys.h"
#include "host/desktop.h"
#include "host/sys.h"

namespace gpu {

GpuStats g_gs;
std::atomic<int> g_descriptor_wraps{0};

namespace {

void vlog(const char* prefix, const char* fmt, va_list ap) {
  char line[1024];
  vsnprintf(line, sizeof line, fmt, ap);
  fprintf(stderr, "[QRVT] %s%s\n", prefix, line);
}

void DefaultLost(const char* message) {
  fflush(stderr);
  kx::sys::message_box(message, "kestr");
  std::_Exit(3);
}
std::atomic<LostDeviceHandler> g_lost_handler{nullptr};

constexpr u64 kRootSeed = 0x14650fb0739d0383ull;
constexpr u64 kSlab = 0x10000;  // separate upload buffers are rounded to 64 KiB

}  // namespace

void LogQrvt(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  vlog("", fmt, ap);
  va_end(ap);
}

void LogQrvtError(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  vlog("error: ", fmt, ap);
  va_end(ap);
}

void SetLostDeviceHandler(LostDeviceHandler handler) { g_lost_handler.store(handler); }

BackendHost DefaultBackendHost() {
  BackendHost h;
  h.window = [] { return app::Window(); };
  h.client_size = [](void* window, u32& w, u32& hh) {
    int cw = 0, ch = 0;
    bool ok = window && kx::desktop::client_size(static_cast<kx::desktop::Window>(window), &cw, &ch);
    w = cw > 0 ? u32(cw) : 0;
    hh = ch > 0 ? u32(ch) : 0;
    return ok;
  };
  h.msaa = [] { return app::Get().msaa; };
  h.async_shaders = [] { return app::Get().async_shaders; };
  h.vsync = [] { return app::Get().vsync; };
  h.render_scale = [](u32 guest_height) { return app::RenderScale(guest_height); };
  h.finish = [] {
    const auto& s = app::Get();
    BackendHost::Finish f;
    f.colorblind = s.colorblind;
    f.colorblind_strength = s.colorblind_strength;
    f.saturation = s.saturation;
    f.vibrance = s.vibrance;
    f.warmth = s.warmth;
    f.sharpen = s.sharpen;
    f.vignette = s.vignette;
    f.grain = s.grain;
    return f;
  };
  h.init_ui = [] { app::InitUi(); };
  h.make_panel = MakePlatformPanel;
  return h;
}

D3D12Backend::D3D12Backend(std::unique_ptr<Device> device)
    : host(DefaultBackendHost()),
      device_(std::move(device)),
      compiler_(CreatePlatformShaderCompiler()),
      cache_(CreateProcessShaderCache()) {
  const char* line_gs_env = getenv("RECOMP_LINE_GS");
  line_gs_on = !(line_gs_env && line_gs_env[0] == '0');
}

D3D12Backend::~D3D12Backend() {
  {
    // Pipeline jobs refer to this backend: the queued ones skip their work, the running ones finish.
    std::unique_lock<std::mutex> l(jobs_->m);
    jobs_->alive = false;
    jobs_->cv.wait(l, [&] { return jobs_->queued == 0; });
  }
  if (!device_) return;
  // The GPU must be done with everything before it is released.
  if (live() && fence_value_ && device_->CompletedValue() < fence_value_) WaitGpu(fence_value_);
  // The panel's back end releases its objects while the device still exists.
  panel.reset();
  if (lost_) return;  // a lost device cannot confirm that the GPU stopped: keep what it may read
  for (FrameContext& c : frames_) {
    for (DevHandle h : c.retired) device_->Release(h);
    c.retired.clear();
  }
  ReleaseFeatures();
  ReleaseFrameEnd();
  DevHandle owned[] = {ramp_texture_, frames_[2].upload_buffer, frames_[1].upload_buffer,
                    frames_[0].upload_buffer, root_signature_, back_buffers_[2], back_buffers_[1],
                    back_buffers_[0]};
  for (DevHandle h : owned)
    if (h) device_->Release(h);
}

// ---- creation ----

bool D3D12Backend::CreateDevice() {
  if (!device_) {
    LogQrvtError("renderer: no graphics device on this platform");
    return false;
  }
  std::string adapter;
  DeviceOpen r = device_->Open(kx::sys::has_env("QRVT_D3D12_DEBUG"), adapter);
  if (r == DeviceOpen::NoFactory) return false;
  if (r == DeviceOpen::NoDevice) {
    LogQrvtError("d3d12: no device");
    return false;
  }
  LogQrvt("D3D12 adapter: %s", adapter.empty() ? "default" : adapter.c_str());
  allow_tearing_ = device_->AllowTearing();
  return true;
}

bool D3D12Backend::Init(u32 width, u32 height) {
  guest_width_ = width;
  guest_height_ = height;
  for (u32 c = 0; c < 3; c++)
    for (u32 i = 0; i < 256; i++) gamma_ramp_[c * 256 + i] = u8(i);
  void* window = host.window();
  if (!CreateDevice()) return false;
  u32 w = 0, h = 0;
  host.client_size(window, w, h);
  window_width_ = w ? w : 1;
  window_height_ = h ? h : 1;
  if (i32 hr = device_->CreateSwapChain(window, window_width_, window_height_, allow_tearing_)) {
    LogQrvtError("d3d12: no swap chain (hr %08lX, window %p %ldx%ld, tearing %d)", (unsigned long)u32(hr),
             window, long(window_width_), long(window_height_), allow_tearing_ ? 1 : 0);
    return false;
  }
  // Each remaining creation is checked: a renderer with a missing piece must not run at all.
  auto need = [](bool ok, const char* what) {
    if (!ok) LogQrvtError("d3d12: could not create %s", what);
    return ok;
  };
  srv_heap_ = device_->CreateDescriptorHeap(DescriptorKind::CbvSrvUav, kFrames * kSrvThird, true);
  if (!need(srv_heap_, "the shader-resource descriptor heap")) return false;
  sampler_heap_ = device_->CreateDescriptorHeap(DescriptorKind::Sampler, kSamplerRing, true);
  if (!need(sampler_heap_, "the sampler descriptor heap")) return false;
  rtv_heap_ = device_->CreateDescriptorHeap(DescriptorKind::Rtv, kRtvCount, false);
  if (!need(rtv_heap_, "the render-target view heap")) return false;
  dsv_heap_ = device_->CreateDescriptorHeap(DescriptorKind::Dsv, kDsvPool, false);
  if (!need(dsv_heap_, "the depth-stencil view heap")) return false;
  ui_srv_heap_ = device_->CreateDescriptorHeap(DescriptorKind::CbvSrvUav, 1, true);
  if (!need(ui_srv_heap_, "the overlay descriptor heap")) return false;
  for (u32 k = 0; k < 4; k++) increments_[k] = device_->DescriptorIncrement(DescriptorKind(k));

  free_rtv_.clear();
  for (u32 i = kRtvPool; i-- > 0;) free_rtv_.push_back(i);
  free_dsv_.clear();
  for (u32 i = kDsvPool; i-- > 0;) free_dsv_.push_back(i);
  CreateBackBufferViews();
  for (DevHandle b : back_buffers_)
    if (!need(b, "the swap chain's back buffer views")) return false;

  RootSignatureDesc rs;
  rs.params = {{RootParam::kCbv, 0, 1, false},
               {RootParam::kCbv, 1, 1, false},
               {RootParam::kSrvTable, 0, 4, true},
               {RootParam::kSamplerTable, 0, 4, true}};
  std::vector<u8> blob;
  if (!device_->SerializeRootSignature(rs, blob)) return false;
  root_signature_ = device_->CreateRootSignature(blob);
  if (!need(root_signature_, "the root signature")) return false;
  // Pipelines cached on disk are tied to this root signature by this key.
  root_key_ = Hash(blob.data(), blob.size(), kRootSeed);

  for (FrameContext& c : frames_) {
    c.allocator = device_->CreateCommandAllocator();
    if (!need(c.allocator, "a command allocator")) return false;
    c.upload_buffer = device_->CreateBuffer({kUploadBytes, HeapKind::Upload, ResState::GenericRead});
    if (!need(c.upload_buffer, "an upload buffer")) return false;
    c.upload_cpu = device_->Map(c.upload_buffer);
    if (!need(c.upload_cpu != nullptr, "an upload buffer mapping")) return false;
    c.upload_gpu = device_->GpuAddress(c.upload_buffer);
  }
  if (!need(device_->CreateFence(0), "the fence")) return false;
  if (!need(device_->CreateCommandList(frames_[0].allocator), "the command list")) return false;

  ImageDesc ramp;
  ramp.width = 256;
  ramp.height = 1;
  ramp.format = dxgi::kB8G8R8A8Unorm;
  ramp.state = ResState::CopyDest;
  ramp_texture_ = device_->CreateImage(ramp);
  if (!need(ramp_texture_, "the gamma ramp texture")) return false;
  ramp_state = ResState::CopyDest;

  // The overlay, then the panel's back ends on this device with the overlay heap.
  if (host.init_ui) host.init_ui();
  panel = host.make_panel ? host.make_panel(*device_, ui_srv_heap_) : nullptr;

  render_scale_ = host.render_scale(guest_height_);
  async_pipelines = host.async_shaders();
  msaa_asked_ = host.msaa();
  msaa_samples_ = Samples(msaa_asked_);

  device_->SetDescriptorHeaps(srv_heap_, sampler_heap_);
  device_->SetRootSignature(root_signature_);
  bound_color = bound_depth = 0;
  ready_ = true;
  LogQrvt("d3d12: %ux%u guest, %ux%u window, render scale %.3f", guest_width_, guest_height_,
      window_width_, window_height_, double(render_scale_));
  return true;
}

u32 D3D12Backend::Samples(u32 asked) {
  u32 n = asked <= 1 ? 1 : (asked < 8 ? asked : 8);
  if (!device_) n = 1;
  while (n > 1) {
    if (device_->QualityLevels(dxgi::kB8G8R8A8Unorm, n) >= 1 &&
        device_->QualityLevels(dxgi::kR16G16B16A16Unorm, n) >= 1 &&
        device_->QualityLevels(dxgi::kD24UnormS8Uint, n) >= 1)
      break;
    n--;
  }
  LogQrvt("d3d12: MSAA %ux (asked %u)", n, asked);
  return n;
}

void D3D12Backend::CreateBackBufferViews() {
  for (u32 i = 0; i < kFrames; i++) {
    if (back_buffers_[i]) device_->Release(back_buffers_[i]);
    back_buffers_[i] = device_->BackBuffer(i);
    if (back_buffers_[i]) device_->CreateRtv(rtv_heap_, kBackBufferRtv + i, back_buffers_[i], nullptr);
  }
}

bool D3D12Backend::TakeRtv(u32& slot) {
  if (free_rtv_.empty()) return false;
  slot = free_rtv_.back();
  free_rtv_.pop_back();
  return true;
}

bool D3D12Backend::TakeDsv(u32& slot) {
  if (free_dsv_.empty()) return false;
  slot = free_dsv_.back();
  free_dsv_.pop_back();
  return true;
}

// ---- descriptors ----

bool D3D12Backend::MakeRoomForDescriptors(u32 srv, u32 sampler_sets) {
  if (!live()) return false;
  bool srv_full = current().srv_used + u64(srv) > kSrvThird;
  bool samplers_full = sampler_next_ + u64(sampler_sets) * 4 > kSamplerRing;
  if (!srv_full && !samplers_full) return false;
  if (srv_full && g_descriptor_wraps.fetch_add(1) < 4) LogQrvt("d3d12: descriptor ring wrapped within a frame");
  // The descriptors handed out so far may still be read by recorded work: let it finish first.
  g_gs.flushes++;
  Submit(true);
  if (samplers_full) {
    samplers_.clear();
    sampler_next_ = 0;
  }
  return true;
}

u32 D3D12Backend::AllocSrvSlots(u32 n) {
  FrameContext& c = current();
  u32 f = u32(frame_serial_ % kFrames);
  if (c.srv_used + u64(n) <= kSrvThird) {
    u32 used = c.srv_used;
    c.srv_used += n;
    return kSrvThird * f + used;
  }
  // An operation that did not make room first: wait for the recorded work, then start the third
  // again (a request larger than a third is cut to it).
  MakeRoomForDescriptors(n, 0);
  current().srv_used = n < kSrvThird ? n : kSrvThird;
  return kSrvThird * u32(frame_serial_ % kFrames);
}

u32 D3D12Backend::SamplerSet(u64 key, const SamplerDesc descs[4]) {
  auto it = samplers_.find(key);
  if (it != samplers_.end()) return it->second;
  if (sampler_next_ + 4 > kSamplerRing) {
    // The ring is shared by every frame context: the sets it holds may be bound by recorded work.
    if (live()) {
      g_gs.flushes++;
      Submit(true);
    }
    samplers_.clear();
    sampler_next_ = 0;
  }
  u32 first = sampler_next_;
  for (u32 i = 0; i < 4; i++) device_->CreateSampler(sampler_heap_, first + i, descs[i]);
  sampler_next_ += 4;
  samplers_[key] = first;
  return first;
}

// ---- submission ----

void D3D12Backend::DeviceLost(const char* where) {
  if (lost_) return;
  lost_ = true;
  char msg[256];
  snprintf(msg, sizeof msg,
           "The graphics device stopped working (%s). The game cannot continue and will close.",
           where);
  LogQrvtError("d3d12: device lost (%s)", where);
  LostDeviceHandler h = g_lost_handler.load();
  (h ? h : DefaultLost)(msg);
}

bool D3D12Backend::WaitGpu(u64 value) {
  if (lost_) return false;
  if (device_->WaitFence(value)) return true;
  DeviceLost("waiting for the GPU");
  return false;
}

void D3D12Backend::Submit(bool wait) {
  if (!live()) return;
  g_gs.submits++;
  FrameContext& c = current();
  if (!device_->ExecuteList()) {
    DeviceLost("executing the command list");
    return;
  }
  device_->Signal(++fence_value_);
  c.frame_fence = fence_value_;
  if (!wait) return;
  auto t0 = std::chrono::steady_clock::now();
  if (!WaitGpu(fence_value_)) return;
  g_gs.idle_waits++;
  g_gs.idle_wait_ns += u64(std::chrono::duration_cast<std::chrono::nanoseconds>(
                               std::chrono::steady_clock::now() - t0)
                               .count());
  Reopen();
}

void D3D12Backend::Reopen() {
  FrameContext& c = current();
  device_->ResetAllocator(c.allocator);
  for (DevHandle h : c.retired) device_->Release(h);
  c.retired.clear();
  c.upload_used = 0;
  c.srv_used = 0;
  device_->ResetList(c.allocator);
  device_->SetDescriptorHeaps(srv_heap_, sampler_heap_);
  device_->SetRootSignature(root_signature_);
  bound_color = bound_depth = 0;
}

void D3D12Backend::NextFrame() {
  if (!live()) return;
  frame_serial_++;
  frame_no.exchange(frame_serial_);
  FrameContext& c = current();
  if (c.frame_fence && device_->CompletedValue() < c.frame_fence && !WaitGpu(c.frame_fence)) return;
  Reopen();
}

void D3D12Backend::Flush() {
  if (!live()) return;
  g_gs.flushes++;
  Submit(true);
}

// ---- uploads ----

UploadSlice D3D12Backend::Upload(u64 size, u64 alignment) {
  if (!live()) return {};
  FrameContext& c = current();
  u64 a = alignment ? alignment : 1;
  u64 offset = (c.upload_used + a - 1) & ~(a - 1);
  if (size <= kUploadBytes && offset <= kUploadBytes - size) {
    c.upload_used = offset + size;
    device_->Reserve(c.upload_buffer, offset, size);
    return {c.upload_buffer, offset, c.upload_cpu + offset, c.upload_gpu + offset, size};
  }
  u64 rounded = size > ~u64(0) - (kSlab - 1) ? 0 : (size + kSlab - 1) & ~(kSlab - 1);
  DevHandle b = rounded ? device_->CreateBuffer({rounded, HeapKind::Upload, ResState::GenericRead}) : 0;
  u8* cpu = b ? device_->Map(b) : nullptr;
  if (!cpu) {
    static std::atomic<int> failures{0};
    if (failures.fetch_add(1) < 8) LogQrvtError("d3d12: no upload buffer of %llu bytes", (unsigned long long)size);
    if (b) device_->Release(b);
    return {};
  }
  c.retired.push_back(b);
  device_->Reserve(b, 0, size);
  return {b, 0, cpu, device_->GpuAddress(b), size};
}

void D3D12Backend::Fill(const UploadSlice& slice, u64 at, const void* data, u64 size) {
  if (!slice) return;
  device_->Write(slice.resource, slice.offset + at, data, size);
}

void D3D12Backend::Retire(DevHandle resource) {
  if (resource) current().retired.push_back(resource);
}

// ---- gamma ----

void D3D12Backend::SetGamma(const u8* ramp) {
  if (!ramp) return;
  std::memcpy(gamma_ramp_, ramp, sizeof gamma_ramp_);
  gamma_dirty_ = true;
}

}  // namespace gpu
