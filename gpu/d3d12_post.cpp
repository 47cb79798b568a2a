// Full-screen passes: post targets, the generic post pass, the common draw step with the blit
// samplers, and the blit with the picture-finishing effects; drawing a texture at another size.
#include <algorithm>
#include <cfloat>
#include <cstring>

#include "gpu/d3d12_backend.h"
#include "gpu/shader_keys.h"

namespace gpu {

namespace {

// The blit: one covering triangle, texture coordinates mapped through `uvrect`.
const char kBlitHlsl[] = R"(cbuffer B : register(b1) {
  float4 uvrect;
  float4 opts;
  float4 cb0;
  float4 cb1;
  float4 cb2;
  float4 grade;
  float4 sharp;
};
Texture2D src : register(t0);
Texture2D ramp : register(t1);
SamplerState lin : register(s0);
SamplerState pt : register(s1);
struct V {
  float4 pos : SV_Position;
  float2 uv : TEXCOORD0;
};
V vs(uint id : SV_VertexID) {
  V o;
  float2 t = float2(float((id << 1) & 2), float(id & 2));
  o.pos = float4(2.0 * t.x - 1.0, 1.0 - 2.0 * t.y, 0.0, 1.0);
  o.uv = uvrect.xy + t * uvrect.zw;
  return o;
}
float4 psmain(V i) : SV_Target {
  float2 uv = i.uv;
  uint n = max(uint(opts.z), 1u);
  float2 d = fwidth(uv);
  float4 c = float4(0.0, 0.0, 0.0, 0.0);
  for (uint y = 0; y < n; y++) {
    for (uint x = 0; x < n; x++) {
      c += src.SampleLevel(lin, uv + d * (float2(float(x), float(y)) + 0.5) / float(n) - 0.5 * d, 0.0);
    }
  }
  c /= float(n * n);
  if (sharp.x > 0.0) {
    uint w, h;
    src.GetDimensions(w, h);
    float2 st = max(d, float2(1.0 / float(w), 1.0 / float(h)));
    float3 a = src.SampleLevel(lin, uv - float2(0.0, st.y), 0.0).rgb;
    float3 b = src.SampleLevel(lin, uv - float2(st.x, 0.0), 0.0).rgb;
    float3 e = src.SampleLevel(lin, uv + float2(st.x, 0.0), 0.0).rgb;
    float3 f = src.SampleLevel(lin, uv + float2(0.0, st.y), 0.0).rgb;
    float3 mn = min(c.rgb, min(min(a, b), min(e, f)));
    float3 mx = max(c.rgb, max(max(a, b), max(e, f)));
    float3 amp = sqrt(saturate(min(mn, 2.0 - mx) / max(mx, 0.0001)));
    float3 k = -amp * lerp(0.125, 0.2, sharp.x);
    c.rgb = saturate((c.rgb + (a + b + e + f) * k) / (1.0 + 4.0 * k));
  }
  if (grade.w > 0.0) {
    float l = dot(c.rgb, float3(0.2126, 0.7152, 0.0722));
    float chroma = max(c.r, max(c.g, c.b)) - min(c.r, min(c.g, c.b));
    float s = grade.x * (1.0 + grade.y * (1.0 - saturate(2.0 * chroma)));
    c.rgb = saturate(lerp(float3(l, l, l), c.rgb, s));
    c.rgb = saturate(c.rgb * (1.0 + grade.z * float3(0.08, 0.0, -0.08)));
  }
  if (sharp.y > 0.0 || sharp.z > 0.0) {
    float2 t = (uv - uvrect.xy) / uvrect.zw - 0.5;
    t.x *= uvrect.z / uvrect.w * 1.333;
    c.rgb *= 1.0 - sharp.y * 0.6 * smoothstep(0.35, 0.95, 1.25 * length(t));
    float2 g = floor(i.pos.xy) + frac(sharp.w * float2(0.618034, 0.414214)) * 1000.0;
    float noise = frac(sin(dot(g, float2(12.9898, 78.233))) * 43758.5453) - 0.5;
    float m = (c.r + c.g + c.b) / 3.0;
    c.rgb = saturate(c.rgb + noise * sharp.z * 0.12 * (1.0 - 0.5 * abs(2.0 * m - 1.0)));
  }
  c.rgb *= opts.w;
  if (cb0.w > 0.0) {
    float3 l = pow(saturate(c.rgb), 2.2);
    l = float3(dot(cb0.xyz, l), dot(cb1.xyz, l), dot(cb2.xyz, l));
    c.rgb = pow(saturate(l), 1.0 / 2.2);
  }
  if (opts.x > 0.0) {
    c.r = ramp.SampleLevel(pt, float2(c.r, 0.5), 0.0).r;
    c.g = ramp.SampleLevel(pt, float2(c.g, 0.5), 0.0).g;
    c.b = ramp.SampleLevel(pt, float2(c.b, 0.5), 0.0).b;
  }
  return float4(c.rgb, opts.y > 0.0 ? c.a : 1.0);
}
)";

// Colour-vision-deficiency simulation at full severity: protanopia, deuteranopia, tritanopia.
constexpr float kSim[3][3][3] = {
    {{0.152286f, 1.052583f, -0.204868f}, {0.114503f, 0.786281f, 0.099216f}, {-0.003882f, -0.048116f, 1.051998f}},
    {{0.367322f, 0.860646f, -0.227968f}, {0.280085f, 0.672501f, 0.047413f}, {-0.011820f, 0.042940f, 0.968881f}},
    {{1.255528f, -0.076749f, -0.178779f}, {-0.078411f, 0.930809f, 0.147602f}, {0.004733f, 0.691367f, 0.303900f}},
};
// Where the lost contrast is moved: red-green deficiencies, blue-yellow.
constexpr float kErrRG[3][3] = {{0, 0, 0}, {0.7f, 1, 0}, {0.7f, 0, 1}};
constexpr float kErrBY[3][3] = {{1, 0, 0.7f}, {0, 1, 0.7f}, {0, 0, 0}};

constexpr u32 kTopologyTriangleList = 4;

PipelineDesc FullScreenDesc(DevHandle root, const ShaderCode* vs, const ShaderCode* ps, u32 format, u32 samples) {
  PipelineDesc d;
  d.root_signature = root;
  d.vs = vs->bytes;
  d.ps = ps->bytes;
  d.fill = 3;
  d.cull = 1;
  d.depth_clip = true;
  d.depth_enable = false;
  d.topology_type = 3;
  d.rt_count = 1;
  d.rt_formats[0] = format;
  d.dsv_format = dxgi::kUnknown;
  d.samples = samples ? samples : 1;
  d.multisample = samples > 1;
  return d;
}

}  // namespace

const char* BlitHlslText() { return kBlitHlsl; }

const ShaderCode* D3D12Backend::Compile(const std::string& text, const char* entry, const char* target) {
  u64 key = Register(text, entry, target);
  bool pending = false;
  return EnsureShaderCode(key, true, pending);
}

void D3D12Backend::Transition(DevHandle resource, ResState& state, ResState to) {
  if (!resource || state == to) return;
  device_->Barrier(resource, state, to);
  state = to;
}

bool D3D12Backend::CreatePostTarget(DevHandle& resource, ResState& state, u32 format, u32 width, u32 height, u32 k) {
  if (resource) {
    Retire(resource);
    resource = 0;
  }
  ImageDesc d;
  d.width = width;
  d.height = height;
  d.format = format;
  d.flags = ImageDesc::kRenderTarget;
  d.state = ResState::RenderTarget;
  resource = device_->CreateImage(d);
  state = ResState::RenderTarget;
  if (!resource) return false;
  device_->CreateRtv(rtv_heap_, kPostRtvBase + k, resource, nullptr);
  return true;
}

bool D3D12Backend::DrawPostPass(const char* name, const PostTarget& target, const PostInputs& inputs,
                                const float* params, const PostOptions& options) {
  if (!live()) return false;
  bool blend = options.blend >= 0.0f;
  u64 seed = u64(target.format) * 2 | u64(target.samples) << 40 | (blend ? 1 : 0);
  u64 key = Hash(name, std::strlen(name), seed);
  DevHandle pipeline = 0;
  auto it = post_pipelines_.find(key);
  if (it != post_pipelines_.end()) {
    pipeline = it->second;
  } else {
    const ShaderCode* vs = Compile(options.hlsl, options.vs_entry.c_str(), "vs_5_0");
    const ShaderCode* ps = Compile(options.hlsl, name, "ps_5_0");
    if (!vs || !ps) return false;
    PipelineDesc d = FullScreenDesc(root_signature_, vs, ps, target.format, target.samples);
    if (blend) {
      BlendTarget& b = d.blend[0];
      b.enable = true;
      b.src = b.src_alpha = 14;  // BLEND_FACTOR
      b.dst = b.dst_alpha = 15;  // INV_BLEND_FACTOR
      b.op = b.op_alpha = 1;
    }
    g_render_thread_pipelines.fetch_add(1);
    pipeline = device_->CreatePipeline(d);
    if (!pipeline) return false;
    post_pipelines_[key] = pipeline;
  }
  g_gs.post_passes++;
  u32 t = AllocSrvSlots(4);
  ViewDesc null_view;
  null_view.format = dxgi::kB8G8R8A8Unorm;
  for (u32 i = 0; i < 3; i++) {
    if (inputs.resources[i]) {
      ViewDesc v;
      v.format = inputs.formats[i];
      device_->CreateSrv(srv_heap_, t + i, inputs.resources[i], &v);
    } else {
      device_->CreateSrv(srv_heap_, t + i, 0, &null_view);
    }
  }
  device_->CreateSrv(srv_heap_, t + 3, 0, &null_view);
  UploadSlice c = Upload(256, 256);
  if (!c) return false;
  if (params) Fill(c, 0, params, 32);
  device_->SetRenderTargets(rtv_heap_, &target.rtv, 1, dsv_heap_, -1);
  device_->SetViewport(0, 0, float(target.width), float(target.height), 0, 1);
  device_->SetScissor(0, 0, i32(target.width), i32(target.height));
  if (blend) {
    float f[4] = {options.blend, options.blend, options.blend, options.blend};
    device_->SetBlendFactor(f);
  }
  DrawFullScreen(pipeline, c.gpu, t);
  bound_color = bound_depth = 0;
  return true;
}

void D3D12Backend::DrawFullScreen(DevHandle pipeline, u64 constants, u32 t, i64 samplers) {
  device_->SetPipeline(pipeline);
  device_->SetRootCbv(0, constants);
  device_->SetRootCbv(1, constants);
  device_->SetRootTable(2, srv_heap_, t);
  u32 s = samplers < 0 ? EnsureBlitSamplers() : u32(samplers);
  device_->SetRootTable(3, sampler_heap_, s);
  device_->SetTopology(kTopologyTriangleList);
  device_->Draw(3, 1, 0, 0);
}

u32 D3D12Backend::EnsureBlitSamplers() {
  SamplerDesc d[4];
  for (SamplerDesc& s : d) {
    s.filter = 0;  // point
    s.address[0] = s.address[1] = s.address[2] = 3;  // clamp
    s.mip_bias = 0;
    s.min_lod = 0;
    s.max_lod = FLT_MAX;
  }
  d[0].filter = 0x15;  // linear minification, magnification and mip
  return SamplerSet(kBlitSamplerKey, d);
}

D3D12Backend::BlitConstants D3D12Backend::BlitConstantsFor(const float uvrect[4], const BlitOptions& o) {
  BlitConstants k;
  std::memset(&k, 0, sizeof k);
  std::memcpy(k.uvrect, uvrect, sizeof k.uvrect);
  k.opts[0] = o.finish ? 1.0f : 0.0f;
  k.opts[1] = o.keep_alpha ? 1.0f : 0.0f;
  k.opts[2] = float(o.taps);
  k.opts[3] = o.scale;
  if (!o.finish) return k;
  BackendHost::Finish s = host.finish ? host.finish() : BackendHost::Finish{};
  if (s.colorblind >= 1 && s.colorblind <= 3 && s.colorblind_strength != 0) {
    const float(*sim)[3] = kSim[s.colorblind - 1];
    const float(*err)[3] = s.colorblind == 3 ? kErrBY : kErrRG;
    float strength = float(std::min<u32>(s.colorblind_strength, 100)) / 100.0f;
    float* rows[3] = {k.cb0, k.cb1, k.cb2};
    for (int r = 0; r < 3; r++)
      for (int c = 0; c < 3; c++) {
        // (E x (I - S))[r][c]
        float e = 0;
        for (int j = 0; j < 3; j++) e += err[r][j] * ((j == c ? 1.0f : 0.0f) - sim[j][c]);
        rows[r][c] = (r == c ? 1.0f : 0.0f) + strength * e;
      }
    k.cb0[3] = 1.0f;
  }
  if (!(s.saturation == 100 && s.vibrance == 0 && s.warmth == 50)) {
    k.grade[0] = float(std::min<u32>(s.saturation, 200)) / 100.0f;
    k.grade[1] = float(std::min<u32>(s.vibrance, 100)) / 100.0f;
    k.grade[2] = (float(std::min<u32>(s.warmth, 100)) - 50.0f) / 50.0f;
    k.grade[3] = 1.0f;
  }
  k.sharp[0] = float(std::min<u32>(s.sharpen, 100)) / 100.0f;
  k.sharp[1] = float(std::min<u32>(s.vignette, 100)) / 100.0f;
  k.sharp[2] = float(std::min<u32>(s.grain, 100)) / 100.0f;
  k.sharp[3] = float(frame_serial_ % 997);
  return k;
}

void D3D12Backend::Blit(DevHandle source, u32 format, const float uvrect[4], const BlitOptions& options) {
  if (!live()) return;
  u32 t = AllocSrvSlots(2);
  ViewDesc v;
  v.format = format;
  device_->CreateSrv(srv_heap_, t, source, &v);
  ViewDesc rv;
  rv.format = dxgi::kB8G8R8A8Unorm;
  device_->CreateSrv(srv_heap_, t + 1, ramp_texture_, &rv);
  u32 samplers = EnsureBlitSamplers();
  UploadSlice c = Upload(256, 256);
  if (!c) return;
  BlitConstants k = BlitConstantsFor(uvrect, options);
  Fill(c, 0, &k, sizeof k);
  u64 key = u64(options.blend_over) << 32 | u64(options.samples) << 40 | options.format;
  DevHandle pipeline = 0;
  auto it = post_pipelines_.find(key);
  if (it != post_pipelines_.end()) {
    pipeline = it->second;
  } else {
    const ShaderCode* vs = Compile(kBlitHlsl, "vs", "vs_5_0");
    const ShaderCode* ps = Compile(kBlitHlsl, "psmain", "ps_5_0");
    if (!vs || !ps) return;
    PipelineDesc d = FullScreenDesc(root_signature_, vs, ps, options.format, options.samples);
    if (options.blend_over) {
      BlendTarget& b = d.blend[0];
      b.enable = true;
      b.src = 2;        // ONE
      b.dst = 6;        // INV_SRC_ALPHA
      b.src_alpha = 1;  // ZERO
      b.dst_alpha = 2;  // ONE
      b.op = b.op_alpha = 1;
    }
    g_render_thread_pipelines.fetch_add(1);
    pipeline = device_->CreatePipeline(d);
    if (!pipeline) return;  // tried again at the next blit with this key
    post_pipelines_[key] = pipeline;
  }
  DrawFullScreen(pipeline, c.gpu, t, samplers);
}

void D3D12Backend::SetBlitTarget(u32 rtv_slot, u32 width, u32 height) {
  device_->SetRenderTargets(rtv_heap_, &rtv_slot, 1, dsv_heap_, -1);
  device_->SetViewport(0, 0, float(width), float(height), 0, 1);
  device_->SetScissor(0, 0, i32(width), i32(height));
  bound_color = bound_depth = 0;
}

DevHandle D3D12Backend::Shrink(DevHandle source, ResState& state, u32 format, u32 width, u32 height,
                               const ShrinkOptions& options) {
  if (!live() || free_rtv_.empty()) return 0;
  u32 slot = free_rtv_.back();  // used for this draw only: left on the stack
  DevHandle dest = options.dest;
  if (dest) {
    ResState s = options.dest_state;
    Transition(dest, s, ResState::RenderTarget);
  } else {
    ImageDesc d;
    d.width = width;
    d.height = height;
    d.format = dxgi::kB8G8R8A8Unorm;
    d.flags = ImageDesc::kRenderTarget;
    d.state = ResState::RenderTarget;
    d.has_clear = true;
    dest = device_->CreateImage(d);
    if (!dest) return 0;
  }
  device_->CreateRtv(rtv_heap_, slot, dest, nullptr);
  Transition(source, state, ResState::PixelShaderResource);
  SetBlitTarget(slot, width, height);
  const float whole[4] = {0, 0, 1, 1};
  BlitOptions o;
  o.finish = false;
  o.keep_alpha = true;
  o.taps = options.taps;
  o.scale = options.scale;
  o.format = dxgi::kB8G8R8A8Unorm;
  o.blend_over = false;
  o.samples = 1;
  Blit(source, format, whole, o);
  device_->Barrier(dest, ResState::RenderTarget, ResState::CopySource);
  return dest;
}

}  // namespace gpu
