// Screen-space ambient occlusion over the current colour and depth targets: an occlusion pass (a
// 16-sample hemisphere estimate or GTAO with three slices), a horizontal and a vertical
// depth-aware blur, the vertical one multiplying into the colour target and fading with the fog.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "gpu/d3d12_backend.h"
#include "gpu/shader_keys.h"

namespace gpu {

namespace {

constexpr u32 kR16G16Float = 34;
constexpr u32 kX24TypelessG8Uint = 47;
constexpr u32 kAoSlot = 3;  // post slots 3 and 4
constexpr u32 kAoViewFormats[4] = {dxgi::kR24UnormX8Typeless, kR16G16Float, kX24TypelessG8Uint,
                                   dxgi::kB8G8R8A8Unorm};

const char kOcclusionHlsl[] = R"(cbuffer A : register(b1) {
  float4 proj;
  float4 zp;
  float4 vp;
  float4 opt;
  float4 fog;
};
#ifdef MS
Texture2DMS<float> depth_tex : register(t0);
#else
Texture2D<float> depth_tex : register(t0);
#endif
Texture2D<float2> ao_tex : register(t1);
Texture2D<uint2> stencil_tex : register(t2);
Texture2D<float4> scene_tex : register(t3);
static const float PI = 3.14159265;
static const uint DITHER[16] = {0, 8, 2, 10, 12, 4, 14, 6, 3, 11, 1, 9, 15, 7, 13, 5};
float4 vs(uint id : SV_VertexID) : SV_Position {
  float2 t = float2(float((id << 1) & 2), float(id & 2));
  return float4(t * float2(2.0, -2.0) + float2(-1.0, 1.0), 0.0, 1.0);
}
int2 ClampPixel(float2 px) {
  int2 p = int2(px);
  return clamp(p, int2(vp.xy), int2(vp.xy + vp.zw) - 1);
}
float DepthAt(int2 p) {
#ifdef MS
  return depth_tex.Load(p, 0);
#else
  return depth_tex.Load(int3(p, 0));
#endif
}
float3 ViewPos(float2 px) {
  int2 p = ClampPixel(px);
  float z = zp.x / (DepthAt(p) - zp.y);
  float2 ndc = (float2(p) + 0.5 - vp.xy) / vp.zw * float2(2.0, -2.0) + float2(-1.0, 1.0);
  return float3((ndc - proj.zw) * proj.xy * z, z);
}
float3 NormalAt(float2 px, float3 c) {
  float3 r = ViewPos(px + float2(1.0, 0.0));
  float3 l = ViewPos(px - float2(1.0, 0.0));
  float3 d = ViewPos(px + float2(0.0, 1.0));
  float3 u = ViewPos(px - float2(0.0, 1.0));
  // On the viewport's edge the outer neighbour is clamped onto the pixel itself and gives no
  // direction: the inner one is taken.
  int2 p = ClampPixel(px);
  bool no_r = ClampPixel(px + float2(1.0, 0.0)).x == p.x;
  bool no_l = ClampPixel(px - float2(1.0, 0.0)).x == p.x;
  bool no_d = ClampPixel(px + float2(0.0, 1.0)).y == p.y;
  bool no_u = ClampPixel(px - float2(0.0, 1.0)).y == p.y;
  float3 dx = !no_r && (no_l || abs(r.z - c.z) < abs(c.z - l.z)) ? r - c : c - l;
  float3 dy = !no_d && (no_u || abs(d.z - c.z) < abs(c.z - u.z)) ? d - c : c - u;
  return normalize(cross(dx, dy));
}
float Dither(uint2 p) { return float(DITHER[(p.y & 3) * 4 + (p.x & 3)]); }
float2 occlusion(float4 pos : SV_Position) : SV_Target {
  float2 px = floor(pos.xy);
  float3 c = ViewPos(px);
  float2 rad = opt.x * 0.5 * vp.zw / (proj.xy * c.z);
  float span = max(rad.x, rad.y);
  if (span < 1.0) return float2(1.0, c.z);
  float3 n = NormalAt(px, c);
  float k = min(1.0, opt.y / span);
  float R = opt.x * k;
  float turn = Dither(uint2(px)) * 2.0 * PI / 16.0;
  float a = 0.0;
  for (uint i = 0; i < 16; i++) {
    float f = (float(i) + 0.5) / 16.0;
    float t = float(i) * 2.3999632 + turn;
    float3 v = (ViewPos(px + float2(cos(t), sin(t)) * rad * k * f) - c) / R;
    float vv = dot(v, v);
    float w = max(1.0 - vv, 0.0);
    a += w * w * w * max((dot(v, n) - 0.05) / (vv + 0.01), 0.0);
  }
  return float2(max(1.0 - a * 0.25, 0.0), c.z);
}
float2 gtao(float4 pos : SV_Position) : SV_Target {
  float2 px = floor(pos.xy);
  float3 c = ViewPos(px);
  float2 rad = opt.x * 0.5 * vp.zw / (proj.xy * c.z);
  float span = max(rad.x, rad.y);
  if (span < 1.0) return float2(1.0, c.z);
  float3 n = NormalAt(px, c);
  float k = min(1.0, opt.y / span);
  float R = opt.x * k;
  float3 v = normalize(-c);
  uint2 ip = uint2(px);
  float slice_noise = Dither(ip) / 16.0;
  float step_noise = float(DITHER[(ip.x & 3) * 4 + (ip.y & 3)]) / 16.0;
  float visibility = 0.0;
  for (uint s = 0; s < 3; s++) {
    float phi = (float(s) + slice_noise) * PI / 3.0;
    float3 dir = float3(cos(phi), sin(phi), 0.0);
    float2 om = float2(dir.x, -dir.y) * rad * k;
    float3 ortho = dir - dot(dir, v) * v;
    float3 axis = normalize(cross(ortho, v));
    float3 pn = n - axis * dot(n, axis);
    float pl = max(length(pn), 1e-4);
    float cos_n = saturate(dot(pn, v) / pl);
    float an = sign(dot(ortho, pn)) * acos(cos_n);
    float2 low = float2(cos(an + PI / 2.0), cos(an - PI / 2.0));
    float2 hc = low;
    for (uint j = 0; j < 3; j++) {
      float f = (float(j) + step_noise) / 3.0;
      float2 off = om * (f * f + 1.3 / length(om));
      float3 e0 = ViewPos(px + off) - c;
      float3 e1 = ViewPos(px - off) - c;
      float2 len = max(float2(length(e0), length(e1)), 1e-4);
      float2 w = saturate((R - len) / (R * 0.615));
      float2 sc = float2(dot(e0, v), dot(e1, v)) / len;
      hc = max(hc, lerp(low, sc, w));
    }
    float h0 = an + clamp(-acos(hc.y) - an, -PI / 2.0, PI / 2.0);
    float h1 = an + clamp(acos(hc.x) - an, -PI / 2.0, PI / 2.0);
    visibility += pl * ((cos_n + 2.0 * h0 * sin(an) - cos(2.0 * h0 - an)) / 4.0 +
                        (cos_n + 2.0 * h1 * sin(an) - cos(2.0 * h1 - an)) / 4.0);
  }
  return float2(pow(saturate(visibility / 3.0), 2.2), c.z);
}
float Smoothed(float2 px, out float z) {
  z = ao_tex.Load(int3(ClampPixel(px), 0)).y;
  float sum = 0.0, wsum = 0.0;
  for (int i = -2; i <= 2; i++) {
    float2 s = ao_tex.Load(int3(ClampPixel(px + float(i) * opt.zw), 0));
    float w = (abs(i) == 2 ? 0.5 : 1.0) * saturate(2.0 - abs(s.y - z) / (z * 0.02));
    sum += s.x * w;
    wsum += w;
  }
  return sum / wsum;
}
float2 occlusion_blur(float4 pos : SV_Position) : SV_Target {
  float z;
  float a = Smoothed(floor(pos.xy), z);
  return float2(a, z);
}
float4 occlusion_apply(float4 pos : SV_Position) : SV_Target {
  float z;
  float a = Smoothed(floor(pos.xy), z);
  float fogged = fog.z * saturate(fog.x * z + fog.y);
  return float4((float3)lerp(a, 1.0, fogged), 1.0);
}
)";

}  // namespace

const char* OcclusionHlslText() { return kOcclusionHlsl; }

void D3D12Backend::Occlusion(const State& state, const float* p) {
  if (!live() || !p) return;
  Target* color = FindTarget(state.render_target, false);
  Target* depth = FindTarget(state.depth_stencil, true);
  if (!color || !depth || color->width != guest_width_ || color->height != guest_height_) return;
  u32 W = color->scaled_width, H = color->scaled_height;
  if (depth->scaled_width != W || depth->scaled_height != H || depth->samples != color->samples) return;

  const Viewport& v = state.viewport;
  float f = float(W) / float(color->width);
  auto floor_to = [](double x, u32 limit) -> u32 {
    double r = std::floor(x);
    if (!(r > 0)) return 0;
    return r >= limit ? limit : u32(r);
  };
  u32 x0 = floor_to(double(v.x) * f, W);
  u32 y0 = floor_to(double(v.y) * f, H);
  u32 x1 = floor_to((double(v.x) + v.width) * f, W);
  u32 y1 = floor_to((double(v.y) + v.height) * f, H);
  float zrange = v.max_z - v.min_z;
  if (!(x0 < x1 && y0 < y1 && zrange > 0)) return;

  if (!ao_targets[1] || ao_size[0] != W || ao_size[1] != H) {
    bool ok = CreatePostTarget(ao_targets[0], ao_states[0], kR16G16Float, W, H, kAoSlot) &&
              CreatePostTarget(ao_targets[1], ao_states[1], kR16G16Float, W, H, kAoSlot + 1);
    if (!ok) {
      ao_size[0] = ao_size[1] = 0;
      return;
    }
    ao_size[0] = W;
    ao_size[1] = H;
  }
  if (cap.file) {
    CapStep(&state.render_target);
    std::fprintf(cap.file, "%04u occlusion rt %08X ds %08X\n", cap.step++, state.render_target.data,
                 state.depth_stencil.data);
  }
  AoFrame fr;
  fr.samples = depth->samples;
  fr.gtao = p[9] != 0.0f;
  if (!ao_logged) {
    ao_logged = true;
    LogQrvt("d3d12: ambient occlusion %s %ux%u, %u samples, projection %.4f %.4f, view z %.6f / (depth - %.8f)",
            fr.gtao ? "GTAO" : "SSAO", W, H, fr.samples, 1.0 / p[0], 1.0 / p[1], double(p[4]), double(p[5]));
  }
  const float cb[5][4] = {{p[0], p[1], p[2], p[3]},
                          {p[4] * zrange, v.min_z + p[5] * zrange, 0, 0},
                          {float(x0), float(y0), float(x1 - x0), float(y1 - y0)},
                          {80.0f, 0.15f * float(y1 - y0), 0, 0},
                          {p[6], p[7], p[8], 0}};
  std::memcpy(fr.cb, cb, sizeof cb);
  fr.scissor[0] = i32(x0);
  fr.scissor[1] = i32(y0);
  fr.scissor[2] = i32(x1);
  fr.scissor[3] = i32(y1);
  const float viewport[6] = {0, 0, float(W), float(H), 0, 1};
  std::memcpy(fr.viewport, viewport, sizeof viewport);
  bound_color = bound_depth = 0;

  Transition(depth->resource, depth->state, ResState::PixelShaderResource);
  Transition(ao_targets[0], ao_states[0], ResState::RenderTarget);
  AoPass pass;
  pass.name = fr.gtao ? "gtao" : "occlusion";
  pass.format = kR16G16Float;
  pass.samples = 1;
  pass.rtv = kPostRtvBase + kAoSlot;
  pass.depth = depth->resource;
  if (!DrawAoPass(fr, pass)) return;

  Transition(ao_targets[0], ao_states[0], ResState::PixelShaderResource);
  Transition(ao_targets[1], ao_states[1], ResState::RenderTarget);
  pass = AoPass{};
  pass.name = "occlusion_blur";
  pass.format = kR16G16Float;
  pass.rtv = kPostRtvBase + kAoSlot + 1;
  pass.ao = ao_targets[0];
  pass.step[0] = 1;
  if (!DrawAoPass(fr, pass)) return;

  Transition(ao_targets[1], ao_states[1], ResState::PixelShaderResource);
  Transition(color->resource, color->state, ResState::RenderTarget);
  pass = AoPass{};
  pass.name = "occlusion_apply";
  pass.format = color->format;
  pass.samples = color->samples;
  pass.blend = true;
  pass.rtv = color->slot;
  pass.ao = ao_targets[1];
  pass.step[1] = 1;
  if (!DrawAoPass(fr, pass)) return;
  color->drawn = true;
}

bool D3D12Backend::DrawAoPass(const AoFrame& fr, const AoPass& pass) {
  bool ms = pass.depth && fr.samples > 1;
  u64 seed = u64(pass.samples) << 40 | u64(pass.format) | u64(ms ? 1 : 0) << 32;
  u64 key = Hash(pass.name, std::strlen(pass.name), seed);
  DevHandle pipeline = 0;
  auto it = post_pipelines_.find(key);
  if (it != post_pipelines_.end()) {
    pipeline = it->second;
  } else {
    std::string text = std::string(ms ? "#define MS 1\n" : "") + "#define NOSTENCIL 1\n" + kOcclusionHlsl;
    const ShaderCode* vs = Compile(text, "vs", "vs_5_0");
    const ShaderCode* ps = Compile(text, pass.name, "ps_5_0");
    if (!vs || !ps) return false;
    PipelineDesc d;
    d.root_signature = root_signature_;
    d.vs = vs->bytes;
    d.ps = ps->bytes;
    if (pass.blend) {
      BlendTarget& b = d.blend[0];
      b.enable = true;
      b.src = 1;  // ZERO
      b.dst = 3;  // SRC_COLOR
      b.op = 1;
      b.src_alpha = 1;  // ZERO
      b.dst_alpha = 2;  // ONE
      b.op_alpha = 1;
    }
    d.blend[0].write_mask = 0xF;
    d.fill = 3;
    d.cull = 1;
    d.depth_clip = true;
    d.depth_enable = false;
    d.stencil_enable = false;
    d.topology_type = 3;
    d.rt_count = 1;
    d.rt_formats[0] = pass.format;
    d.dsv_format = dxgi::kUnknown;
    d.samples = pass.samples;
    d.multisample = pass.samples > 1;
    pipeline = device_->CreatePipeline(d);
    if (!pipeline) return false;
    post_pipelines_[key] = pipeline;
  }
  u32 t = AllocSrvSlots(4);
  const DevHandle resources[4] = {pass.depth, pass.ao, pass.depth, pass.scene};
  for (u32 i = 0; i < 4; i++) {
    ViewDesc view;
    if (!resources[i]) {
      view.format = dxgi::kB8G8R8A8Unorm;
      device_->CreateSrv(srv_heap_, t + i, 0, &view);
      continue;
    }
    view.format = kAoViewFormats[i];
    view.kind = ms && (i == 0 || i == 2) ? ViewDesc::kTexture2DMS : ViewDesc::kTexture2D;
    // The stencil plane (view 2) is plane slice 1 of the depth resource; the device derives it
    // from the format.
    device_->CreateSrv(srv_heap_, t + i, resources[i], &view);
  }
  UploadSlice c = Upload(256, 256);
  if (!c) return false;
  float cb[5][4];
  std::memcpy(cb, fr.cb, sizeof cb);
  cb[3][2] = pass.step[0];
  cb[3][3] = pass.step[1];
  Fill(c, 0, cb, sizeof cb);
  device_->SetRenderTargets(rtv_heap_, &pass.rtv, 1, dsv_heap_, -1);
  device_->SetViewport(fr.viewport[0], fr.viewport[1], fr.viewport[2], fr.viewport[3], fr.viewport[4],
                       fr.viewport[5]);
  device_->SetScissor(fr.scissor[0], fr.scissor[1], fr.scissor[2], fr.scissor[3]);
  DrawFullScreen(pipeline, c.gpu, t, -1);
  return true;
}

}  // namespace gpu
