// The final frame: SMAA over the presented picture, the blit into the picture rectangle of the
// window's back buffer, the game window's overlay picture in the 4:3 area and the overlay panel on
// top.
#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>

#include "app/overlay.h"
#include "app/overlay_entries.h"
#include "app/settings.h"
#include "gpu/d3d12_backend.h"
#include "imgui.h"

namespace gpu {

namespace {

constexpr u32 kR8G8Unorm = 49;
constexpr u32 kSmaaSlot = 5;  // post slots 5, 6, 7: edges, weights, output

// Macros that map SMAA's texture access onto Direct3D 11-style HLSL with two samplers.
const char kSmaaHeader[] = R"(cbuffer P : register(b1) {
  float4 metrics;
  float4 p1;
};
#define SMAA_RT_METRICS metrics
#define SMAA_CUSTOM_SL 1
#define SMAA_THRESHOLD 0.05
#define SMAA_MAX_SEARCH_STEPS 16
#define SMAA_MAX_SEARCH_STEPS_DIAG 8
#define SMAA_CORNER_ROUNDING 25
SamplerState LinearSampler : register(s0);
SamplerState PointSampler : register(s1);
#define SMAATexture2D(tex) Texture2D tex
#define SMAATexturePass2D(tex) tex
#define SMAASampleLevelZero(tex, coord) tex.SampleLevel(LinearSampler, coord, 0)
#define SMAASampleLevelZeroPoint(tex, coord) tex.SampleLevel(PointSampler, coord, 0)
#define SMAASampleLevelZeroOffset(tex, coord, offset) tex.SampleLevel(LinearSampler, coord, 0, offset)
#define SMAASample(tex, coord) tex.Sample(LinearSampler, coord)
#define SMAASamplePoint(tex, coord) tex.Sample(PointSampler, coord)
#define SMAASampleOffset(tex, coord, offset) tex.Sample(LinearSampler, coord, offset)
#define SMAAGather(tex, coord) tex.Gather(LinearSampler, coord, 0)
#define SMAA_FLATTEN [flatten]
#define SMAA_BRANCH [branch]
)";

// The three passes' entry points over the reference functions.
const char kSmaaGlue[] = R"(
Texture2D t0 : register(t0);
Texture2D t1 : register(t1);
Texture2D t2 : register(t2);
float4 Cover(uint id, out float2 uv) {
  float2 t = float2(float((id << 1) & 2), float(id & 2));
  uv = t;
  return float4(2.0 * t.x - 1.0, 1.0 - 2.0 * t.y, 0.0, 1.0);
}
struct VE { float4 pos : SV_Position; float2 uv : TEXCOORD0; float4 o0 : TEXCOORD1; float4 o1 : TEXCOORD2; float4 o2 : TEXCOORD3; };
VE vs_edges(uint id : SV_VertexID) {
  VE o;
  o.pos = Cover(id, o.uv);
  float4 off[3];
  SMAAEdgeDetectionVS(o.uv, off);
  o.o0 = off[0]; o.o1 = off[1]; o.o2 = off[2];
  return o;
}
float4 smaa_edges(VE i) : SV_Target {
  float4 off[3] = {i.o0, i.o1, i.o2};
  return float4(SMAALumaEdgeDetectionPS(i.uv, off, t0), 0.0, 0.0);
}
struct VW { float4 pos : SV_Position; float2 uv : TEXCOORD0; float2 pix : TEXCOORD1; float4 o0 : TEXCOORD2; float4 o1 : TEXCOORD3; float4 o2 : TEXCOORD4; };
VW vs_weights(uint id : SV_VertexID) {
  VW o;
  o.pos = Cover(id, o.uv);
  float4 off[3];
  SMAABlendingWeightCalculationVS(o.uv, o.pix, off);
  o.o0 = off[0]; o.o1 = off[1]; o.o2 = off[2];
  return o;
}
float4 smaa_weights(VW i) : SV_Target {
  float4 off[3] = {i.o0, i.o1, i.o2};
  return SMAABlendingWeightCalculationPS(i.uv, i.pix, off, t0, t1, t2, float4(0.0, 0.0, 0.0, 0.0));
}
struct VB { float4 pos : SV_Position; float2 uv : TEXCOORD0; float4 off : TEXCOORD1; };
VB vs_blend(uint id : SV_VertexID) {
  VB o;
  o.pos = Cover(id, o.uv);
  SMAANeighborhoodBlendingVS(o.uv, o.off);
  return o;
}
float4 smaa_blend(VB i) : SV_Target {
  return SMAANeighborhoodBlendingPS(i.uv, i.off, t0, t1);
}
)";

void OverlayCallback(const XboxPresentInfo* info, void* ctx) {
  if (info) static_cast<D3D12Backend*>(ctx)->TakeOverlayPicture(*info);
}

}  // namespace

const char* SmaaHeaderText() { return kSmaaHeader; }
const char* SmaaGlueText() { return kSmaaGlue; }

void D3D12Backend::DrawFrame(Target* target, bool four_by_three, u32 index) {
  if (!live()) return;
  DevHandle picture = 0;
  if (target) {
    auto [resource, state] = ReadableResource(*target);
    picture = resource;
    if (picture) Transition(picture, *state, ResState::PixelShaderResource);
  }
  if (picture && frame_host->Smaa() && smaa_source)
    picture = SmaaPicture(picture, target->scaled_width, target->scaled_height, target->format);

  DevHandle back = back_buffers_[index % kFrames];
  u32 rtv = kBackBufferRtv + index % kFrames;
  device_->Barrier(back, ResState::Present, ResState::RenderTarget);
  const float black[4] = {0, 0, 0, 1};
  device_->ClearRtv(rtv_heap_, rtv, black, 0, nullptr);
  device_->SetRenderTargets(rtv_heap_, &rtv, 1, dsv_heap_, -1);
  bound_color = bound_depth = 0;
  if (target) BlitFrame(target, picture, four_by_three, dxgi::kB8G8R8A8Unorm);
  RenderOverlay();
  RenderPanel();
  device_->Barrier(back, ResState::RenderTarget, ResState::Present);
}

DevHandle D3D12Backend::SmaaPicture(DevHandle picture, u32 w, u32 h, u32 f) {
  // Built once for the reference text in use (one per run; a test may give another).
  static const SmaaSource* text_of = nullptr;
  static std::string text;
  if (text_of != smaa_source) {
    text = std::string(kSmaaHeader) + smaa_source->hlsl + kSmaaGlue;
    text_of = smaa_source;
  }
  if (!smaa_search) {
    bool ok = CreateLookupTexture(smaa_area, smaa_source->area) && CreateLookupTexture(smaa_search, smaa_source->search);
    if (!ok) {
      Retire(smaa_area);
      Retire(smaa_search);
      smaa_area = smaa_search = 0;
      return picture;
    }
  }
  if (!smaa_targets[2] || smaa_size[0] != w || smaa_size[1] != h || smaa_size[2] != f) {
    const u32 formats[3] = {kR8G8Unorm, dxgi::kR8G8B8A8Unorm, f};
    bool ok = true;
    for (u32 i = 0; i < 3 && ok; i++)
      ok = CreatePostTarget(smaa_targets[i], smaa_states[i], formats[i], w, h, kSmaaSlot + i);
    if (!ok) {
      for (DevHandle& t : smaa_targets) {
        Retire(t);
        t = 0;
      }
      smaa_size[0] = smaa_size[1] = smaa_size[2] = 0;
      return picture;
    }
    smaa_size[0] = w;
    smaa_size[1] = h;
    smaa_size[2] = f;
    LogQrvt("d3d12: SMAA %ux%u", w, h);
  }
  const float params[8] = {1.0f / float(w), 1.0f / float(h), float(w), float(h), 0, 0, 0, 0};
  const float zero[4] = {0, 0, 0, 0};
  PostOptions o;
  o.blend = -1.0f;
  o.hlsl = text;
  auto target_of = [&](u32 i) {
    PostTarget t;
    t.rtv = kPostRtvBase + kSmaaSlot + i;
    t.format = i == 0 ? kR8G8Unorm : i == 1 ? dxgi::kR8G8B8A8Unorm : f;
    t.width = w;
    t.height = h;
    t.samples = 1;
    return t;
  };
  DevHandle* t = smaa_targets;
  ResState* s = smaa_states;
  Transition(t[0], s[0], ResState::RenderTarget);
  device_->ClearRtv(rtv_heap_, kPostRtvBase + kSmaaSlot, zero, 0, nullptr);
  o.vs_entry = "vs_edges";
  PostInputs edges;
  edges.resources[0] = picture;
  edges.formats[0] = f;
  if (!DrawPostPass("smaa_edges", target_of(0), edges, params, o)) return picture;

  Transition(t[0], s[0], ResState::PixelShaderResource);
  Transition(t[1], s[1], ResState::RenderTarget);
  device_->ClearRtv(rtv_heap_, kPostRtvBase + kSmaaSlot + 1, zero, 0, nullptr);
  o.vs_entry = "vs_weights";
  PostInputs weights;
  weights.resources[0] = t[0];
  weights.formats[0] = kR8G8Unorm;
  weights.resources[1] = smaa_area;
  weights.formats[1] = smaa_source->area.format;
  weights.resources[2] = smaa_search;
  weights.formats[2] = smaa_source->search.format;
  if (!DrawPostPass("smaa_weights", target_of(1), weights, params, o)) return picture;

  Transition(t[1], s[1], ResState::PixelShaderResource);
  Transition(t[2], s[2], ResState::RenderTarget);
  o.vs_entry = "vs_blend";
  PostInputs blend;
  blend.resources[0] = picture;
  blend.formats[0] = f;
  blend.resources[1] = t[1];
  blend.formats[1] = dxgi::kR8G8B8A8Unorm;
  if (!DrawPostPass("smaa_blend", target_of(2), blend, params, o)) return picture;
  Transition(t[2], s[2], ResState::PixelShaderResource);
  return t[2];
}

bool D3D12Backend::CreateLookupTexture(DevHandle& texture, const SmaaLookup& table) {
  Retire(texture);
  texture = 0;
  if (!table.data || !table.width || !table.height || !table.bytes_per_texel) return false;
  ImageDesc d;
  d.width = table.width;
  d.height = table.height;
  d.format = table.format;
  d.state = ResState::CopyDest;
  texture = device_->CreateImage(d);
  if (!texture) return false;
  u32 row = table.width * table.bytes_per_texel;
  u32 pitch = (row + 255) & ~255u;
  UploadSlice s = Upload(u64(table.height) * pitch, 512);
  if (!s) return false;
  for (u32 y = 0; y < table.height; y++) Fill(s, u64(y) * pitch, table.data + size_t(y) * row, row);
  Footprint f;
  f.offset = s.offset;
  f.format = table.format;
  f.width = table.width;
  f.height = table.height;
  f.row_pitch = pitch;
  device_->CopyBufferToImage(texture, 0, 0, 0, 0, s.resource, f);
  device_->Barrier(texture, ResState::CopyDest, ResState::PixelShaderResource);
  return true;
}

void D3D12Backend::PictureRect(float aspect, u32 W, u32 H, bool four_by_three, float out[4]) {
  float w = std::min(aspect * float(H), float(W));
  float h = w / aspect;
  if (four_by_three) w = 4.0f * h / 3.0f;
  out[0] = (float(W) - w) / 2.0f;
  out[1] = (float(H) - h) / 2.0f;
  out[2] = w;
  out[3] = h;
}

void D3D12Backend::BlitFrame(Target* target, DevHandle picture, bool four_by_three, u32 format) {
  float r[4];
  PictureRect(frame_host->Aspect(), window_width_, window_height_, four_by_three, r);
  device_->SetViewport(r[0], r[1], r[2], r[3], 0, 1);
  device_->SetScissor(0, 0, i32(window_width_), i32(window_height_));
  if (!picture) return;
  BackendHost::Finish s = host.finish ? host.finish() : BackendHost::Finish{};
  BlitOptions o;
  o.finish = ramp_active || s.colorblind != 0 || s.sharpen != 0 || s.saturation != 100 || s.vibrance != 0 ||
             s.warmth != 50 || s.vignette != 0 || s.grain != 0;
  o.keep_alpha = false;
  o.taps = 1;
  o.scale = 1.0f;
  o.format = format;
  o.blend_over = false;
  o.samples = 1;
  const float whole[4] = {0, 0, 1, 1};
  Blit(picture, target->format, whole, o);
}

void D3D12Backend::RenderOverlay() {
  frame_host->OverlayRead(OverlayCallback, this);
  if (!overlay_on || !overlay_texture) return;
  Transition(overlay_texture, overlay_state, ResState::PixelShaderResource);
  float W = float(window_width_), H = float(window_height_);
  float ah = std::min(0.75f * W, H), aw = 4.0f * ah / 3.0f;
  float ox = (W - aw) / 2.0f, oy = (H - ah) / 2.0f;
  float sx = aw / float(overlay_screen[0]), sy = ah / float(overlay_screen[1]);
  device_->SetViewport(ox + overlay_rect[0] * sx, oy + overlay_rect[1] * sy, overlay_rect[2] * sx,
                       overlay_rect[3] * sy, 0, 1);
  device_->SetScissor(0, 0, i32(window_width_), i32(window_height_));
  BlitOptions o;
  o.format = dxgi::kB8G8R8A8Unorm;
  const float whole[4] = {0, 0, 1, 1};
  Blit(overlay_texture, dxgi::kB8G8R8A8Unorm, whole, o);
}

void D3D12Backend::TakeOverlayPicture(const XboxPresentInfo& info) {
  if (!info.overlay || !info.pixels || !info.overlay_width || !info.overlay_height) {
    overlay_on = false;
    return;
  }
  overlay_on = true;
  overlay_screen[0] = info.frame_width ? info.frame_width : 640;
  overlay_screen[1] = info.frame_height ? info.frame_height : 480;
  overlay_rect[0] = float(info.x);
  overlay_rect[1] = float(info.y);
  overlay_rect[2] = float(info.dest_width);
  overlay_rect[3] = float(info.dest_height);
  u32 w = info.overlay_width, h = info.overlay_height;
  if (!overlay_texture || overlay_size[0] != w || overlay_size[1] != h) {
    Retire(overlay_texture);
    ImageDesc d;
    d.width = w;
    d.height = h;
    d.format = dxgi::kB8G8R8A8Unorm;
    d.state = ResState::CopyDest;
    overlay_texture = device_->CreateImage(d);
    overlay_state = ResState::CopyDest;
    overlay_size[0] = w;
    overlay_size[1] = h;
    overlay_serial = i32(info.version - 1);
    if (!overlay_texture) {
      overlay_on = false;
      return;
    }
  }
  if (i32(info.version) == overlay_serial) return;
  overlay_serial = i32(info.version);
  u64 row = u64(w) * 4, pitch = (row + 255) & ~u64(255);
  UploadSlice s = Upload(u64(h) * pitch, 512);
  if (!s) return;
  std::vector<u8> line(static_cast<size_t>(row));
  const u8* src = static_cast<const u8*>(info.pixels);
  for (u32 y = 0; y < h; y++) {
    std::memcpy(line.data(), src + size_t(y) * row, size_t(row));
    for (u32 x = 0; x < w; x++) line[size_t(x) * 4 + 3] = 255;  // drawn opaque
    Fill(s, u64(y) * pitch, line.data(), row);
  }
  Transition(overlay_texture, overlay_state, ResState::CopyDest);
  Footprint f;
  f.offset = s.offset;
  f.format = dxgi::kB8G8R8A8Unorm;
  f.width = w;
  f.height = h;
  f.row_pitch = u32(pitch);
  device_->CopyBufferToImage(overlay_texture, 0, 0, 0, 0, s.resource, f);
}

void D3D12Backend::RenderPanel() {
  if (!panel || !app::UiReady()) return;
  std::lock_guard<std::recursive_mutex> lock(app::UiLock());
  panel->NewFrame();
  ImGui::NewFrame();
  app::DrawUi();
  ImGui::Render();
  device_->SetDescriptorHeaps(ui_srv_heap_, 0);
  panel->Render(ImGui::GetDrawData());
}

void D3D12Backend::ReleaseFrameEnd() {
  DevHandle owned[] = {smaa_targets[0], smaa_targets[1], smaa_targets[2], smaa_area, smaa_search,
                       overlay_texture, ao_targets[0], ao_targets[1]};
  for (DevHandle h : owned)
    if (h) device_->Release(h);
  smaa_targets[0] = smaa_targets[1] = smaa_targets[2] = smaa_area = smaa_search = overlay_texture = 0;
  ao_targets[0] = ao_targets[1] = 0;
}

}  // namespace gpu
