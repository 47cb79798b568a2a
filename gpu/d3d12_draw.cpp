// One console draw on the Direct3D 12 backend: the game's fixes, assembly, hidden draws, shader
// keys and their registration, textures and samplers, the pipeline key, constants, the frame
// capture, and the recorded draw. Tests may stand in for the targets and pipelines (`seams`).
#include <algorithm>
#include <cfloat>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "gpu/d3d12_backend.h"
#include "gpu/present.h"
#include "gpu/draw_fixes.h"
#include "gpu/draw_path.h"
#include "gpu/draw_host.h"
#include "gpu/guest_range.h"
#include "gpu/screen_layout.h"
#include "gpu/shader_gen.h"
#include "guest/gx.h"

namespace gpu {

DrawStats g_draw_stats;

namespace {

constexpr u64 kSeed = 0x14650fb0739d0383ull;

float AsFloat(u32 w) {
  float f;
  std::memcpy(&f, &w, 4);
  return f;
}

u64 NowMs() {
  return u64(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
                 .count());
}

}  // namespace

void CountDrop(int reason) {
  DrawStats& d = g_draw_stats;
  u64 now = d.clock ? d.clock() : NowMs();
  if (!d.started) {
    d.started = true;
    d.period_start = now;
  }
  d.draws++;
  if (reason >= 0 && reason <= 4) d.drops[reason]++;
  if (now - d.period_start < 10000) return;
  u64 left = d.drops[0] + d.drops[1] + d.drops[2] + d.drops[3] + d.drops[4];
  if (left)
    LogQrvt("d3d12: %llu draws, left out: %llu assembly, %llu targets, %llu hdr, %llu textures, %llu pipeline",
            (unsigned long long)d.draws, (unsigned long long)d.drops[0], (unsigned long long)d.drops[1],
            (unsigned long long)d.drops[2], (unsigned long long)d.drops[3], (unsigned long long)d.drops[4]);
  d.period_start = now;
  d.draws = 0;
  for (u64& c : d.drops) c = 0;
}

bool LineGsOn() {
  static const bool on = [] {
    const char* e = std::getenv("RECOMP_LINE_GS");
    return !(e && e[0] == '0');
  }();
  return on;
}

bool UseLogDepth(const State& state, const Assembled& as) {
  if (as.pretransformed) return false;
  // The switch is read once; Present's F8 toggle flips the same value afterwards.
  if (g_dbg_logall < 0) {
    const char* e = std::getenv("RECOMP_LOGDEPTH_ALL");
    g_dbg_logall = e && e[0] && e[0] != '0' ? 1 : 0;
  }
  if (g_dbg_logall == 1) return state.render_states[rs::kZEnable] != 0;
  return WBuffered(state);
}

DrawShaders ChooseShaders(const State& state, const Assembled& as, u32 count) {
  DrawShaders sh;
  const VertexShader* vs = state.vs.get();
  sh.program = (state.vertex_shader & 1) && vs && !vs->program.empty();
  sh.quad = count <= 6 && state.render_states[rs::kZEnable] == 0;
  u64 key;
  if (sh.program) {
    if (!vs->program_hash)
      state.vs->program_hash = Hash(vs->program.data(), vs->program.size() * 4, kSeed) | 1;
    key = vs->program_hash ^ as.used;
  } else {
    key = Hash(&state.vertex_shader, 4, u64(as.used) | 0x10000);
    sh.transform = !as.pretransformed;
    sh.fixed_key = MakeFixedKey(state);
  }
  key = Hash(&as.fixups, 8, key);
  if (sh.quad) key ^= 0xC3C30000ull;
  if (!sh.program) key = Hash(&sh.fixed_key, 24, key ^ (as.pretransformed ? 0x5A5Aull : 0));
  sh.vs_key = key;
  return sh;
}

std::string VertexHlsl(const State& state, const Assembled& as, const DrawShaders& sh) {
  std::string text = sh.program ? VertexProgramHlsl(state.vs->program, as.used, as.fixups)
                                : FixedVertexHlsl(as.used, as.pretransformed != 0, as.fixups, sh.fixed_key);
  return sh.quad ? QuadHlsl(std::move(text), 0) : text;
}

PixelKey ChoosePixelKey(const State& state, const Assembled& as, const DrawTextures& tex, DrawShaders& sh) {
  PixelKey pk = MakePixelKey(state, &tex.info);
  sh.log_depth = as.pretransformed ? false : UseLogDepth(state, as);
  pk.quad = sh.quad ? 1 : 0;
  pk.wbuffer = sh.log_depth ? 1 : 0;
  sh.ps_key = Hash(&pk, sizeof pk, kSeed) ^ 0x9E3779B97F4A7C15ull;
  return pk;
}

bool TexcoordsInUnitSquare(const Assembled& as) {
  if (as.vertex_count < 1 || as.vertex_count > 16384) return false;
  bool any = false;
  for (u32 r = 1; r < 16; r++) {
    const Attribute& a = as.attributes[r];
    if (!(as.used & (1u << r)) || (a.format != dxgi::kR32G32B32A32Float && a.format != 16)) continue;
    const VertexBuffer& b = as.buffers[a.buffer];
    u32 comps = a.format == 16 ? 2 : 4;
    if (!b.data || !b.stride || u64(b.size) < u64(as.vertex_count) * b.stride || a.offset + comps * 4 > b.stride)
      return false;
    for (u32 v = 0; v < as.vertex_count; v++)
      for (u32 c = 0; c < comps; c++) {
        float x;
        std::memcpy(&x, b.data + size_t(v) * b.stride + a.offset + 4 * c, 4);
        if (!(x >= -0.0001f && x <= 1.0001f)) return false;
      }
    any = true;
  }
  return any;
}

SamplerDesc StageSampler(const State& state, u32 stage, const DrawTextures& tex, bool unit_coords) {
  const u32* st = state.stage_states[stage];
  u32 mag = st[3], min = st[4], mip = st[5];
  SamplerDesc d;
  u32 aniso = 1;
  if (mag == 3 || min == 3) {
    aniso = std::max(st[8], 1u);
  } else {
    u32 setting = Draws().anisotropic();
    if (setting && min > 1 && mip != 0 && tex.view[stage].levels > 1 && !tex.is_target[stage]) aniso = setting;
  }
  if (aniso > 1) {
    d.filter = 0x55;
    d.max_anisotropy = std::min(aniso, 16u);
  } else {
    d.filter = (min > 1 ? 0x10u : 0u) | (mag > 1 ? 0x4u : 0u) | (mip == 2 ? 0x1u : 0u);
  }
  if (tex.is_target[stage] && tex.info.stage[stage].shadow) {
    static const u32 kSwap[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    u32 f = state.render_states[156];
    u32 i = f >= 0x200 ? std::min(f - 0x200, 7u) : 0u;
    d.filter = (mag > 1 || min > 1) ? 0x94 : 0x80;
    d.comparison = kSwap[i] + 1;
  }
  for (int a = 0; a < 3; a++) {
    u32 m = st[a];
    u32 out = m == 2 ? 2 : m == 3 ? 3 : m == 4 ? 4 : m == 5 ? 3 : 1;
    if (a < 2 && out == 1 && unit_coords) out = 3;
    d.address[a] = out;
  }
  u8 flags = tex.info.stage[stage].flags;
  if (flags & 8) d.address[0] = 3;
  if (flags & 16) d.address[1] = 3;
  d.mip_bias = AsFloat(st[6]);
  d.min_lod = float(st[7]);
  d.max_lod = mip == 0 ? float(st[7]) : FLT_MAX;
  u32 bc = st[29];
  d.border[0] = float((bc >> 16) & 0xFF) / 255.0f;
  d.border[1] = float((bc >> 8) & 0xFF) / 255.0f;
  d.border[2] = float(bc & 0xFF) / 255.0f;
  d.border[3] = float(bc >> 24) / 255.0f;
  return d;
}

bool D3D12Backend::DrawBindTargets(const State& state) {
  return seams.bind_targets ? seams.bind_targets(state) : BindTargets(state);
}

namespace {

void FillInfo(const D3D12Backend::Target& t, bool scene_drawn, TargetInfo& out) {
  out.resource = t.resource;
  out.format = t.depth ? dxgi::kR24UnormX8Typeless : t.format;
  out.width = t.width;
  out.height = t.height;
  out.host_width = t.scaled_width;
  out.host_height = t.scaled_height;
  out.state = const_cast<ResState*>(&t.state);
  out.scene_drawn = scene_drawn;
  out.samples = t.samples;
  out.depth = t.depth;
}

}  // namespace

bool D3D12Backend::DrawFindTarget(u64 key, TargetInfo& out) {
  if (seams.find_target) return seams.find_target(key, out);
  auto it = targets_.find(TargetKey(u32(key >> 1), key & 1));
  if (it == targets_.end() || !it->second->resource) return false;
  FillInfo(*it->second, it->second->scene_drawn == frame_serial_, out);
  return true;
}

bool D3D12Backend::DrawColourTarget(TargetInfo& out) {
  if (seams.colour_target) return seams.colour_target(out);
  if (!bound_color) return false;
  auto it = targets_.find(bound_color);
  if (it == targets_.end()) return false;
  FillInfo(*it->second, it->second->scene_drawn == frame_serial_, out);
  return true;
}

void D3D12Backend::RegisterVertexShader(const State& state, const Assembled& as, DrawShaders& sh) {
  auto found = draw_vs.find(sh.vs_key);
  if (found != draw_vs.end()) {
    sh.vs = found->second;
  } else {
    sh.vs = Register(VertexHlsl(state, as, sh), "main", "vs_5_0");
    draw_vs[sh.vs_key] = sh.vs;
  }
  // A line draw gets the geometry shader that widens its lines.
  if (as.topology == 1 && LineGsOn() && !line_gs.count(sh.vs))
    line_gs[sh.vs] = Register(LineGsHlsl(VertexHlsl(state, as, sh)), "gsline", "gs_5_0");
}

void D3D12Backend::RegisterPixelShader(const PixelKey& pk, DrawShaders& sh) {
  auto found = draw_ps.find(sh.ps_key);
  if (found != draw_ps.end()) {
    sh.ps = found->second;
    return;
  }
  sh.ps = Register(PixelHlsl(pk), "main", "ps_5_0");
  draw_ps[sh.ps_key] = sh.ps;
}

PsoKey D3D12Backend::DrawPsoKey(const State& state, const DrawShaders& sh, const Assembled& as) {
  const u32* nv = state.nv2a;
  const u32* rs = state.render_states;
  auto reg = [&](u32 method) { return nv[Nv2aSlot(method)]; };
  PsoKey k;
  k.vs = sh.vs;
  k.ps = sh.ps;
  k.attribute_mask = as.used & 0xFFFF;
  for (u32 r = 0; r < 16; r++)
    if (k.attribute_mask >> r & 1) {
      const Attribute& a = as.attributes[r];
      k.attributes[r] = u32(a.format) | u32(a.buffer) << 8 | u32(a.offset) << 16;
    }
  k.topology = as.topology;
  Target* colour = nullptr;
  Target* depth = nullptr;
  if (bound_color) {
    auto it = targets_.find(bound_color);
    if (it != targets_.end()) colour = it->second.get();
  }
  if (bound_depth) {
    auto it = targets_.find(bound_depth);
    if (it != targets_.end()) depth = it->second.get();
  }
  k.has_color = colour ? 1 : 0;
  k.has_depth = depth ? 1 : 0;
  k.color_format = colour ? colour->format : 0;
  u32 samples = colour ? colour->samples : depth ? depth->samples : 0;
  k.samples = samples < 2 ? 0 : samples;
  k.blend_enable = reg(0x304) ? 1 : 0;
  k.src_blend = reg(0x344);
  k.dest_blend = reg(0x348);
  k.blend_op = reg(0x350);
  u32 m = reg(0x358);
  k.write_mask = (m >> 16 & 1 ? 1u : 0u) | (m >> 8 & 1 ? 2u : 0u) | (m & 1 ? 4u : 0u) | (m >> 24 & 1 ? 8u : 0u);
  if (depth) {
    k.z_enable = rs[rs::kZEnable] ? 1 : 0;
    k.z_write = reg(0x35C) ? 1 : 0;
    k.z_func = g_dbg_zalways ? 0x207u : reg(0x354);  // F7: the depth test always passes
    k.stencil_enable = rs[144] ? 1 : 0;
    k.stencil_func = reg(0x364);
    k.stencil_read_mask = reg(0x36C) & 0xFF;
    k.stencil_write_mask = reg(0x360) & 0xFF;
    k.stencil_fail = rs[145];
    k.stencil_zfail = reg(0x374);
    k.stencil_pass = reg(0x378);
  }
  if (as.topology >= 2 && reg(0x338) && !sh.log_depth) {
    float units, slope;
    u32 w = reg(0x388), ws = reg(0x384);
    std::memcpy(&units, &w, 4);
    std::memcpy(&slope, &ws, 4);
    double bias = state.z_scale != 0.0f ? std::nearbyint(16777215.0 * double(units) / double(state.z_scale)) : 0.0;
    if (!(bias == bias)) bias = 0;
    k.depth_bias = i32(std::min(std::max(bias, -16777216.0), 16777216.0));
    float ratio = depth && depth->width ? float(depth->scaled_width) / float(depth->width) : 1.0f;
    float sl = slope * ratio;
    k.slope_depth_bias = std::isfinite(sl) ? sl : 0.0f;
  }
  if (rs[147] && as.topology >= 2) k.cull = 1;
  k.front_ccw = rs[147] == 0x900 ? 1 : 0;
  k.fill_mode = rs[139];
  return k;
}

DevHandle D3D12Backend::DrawPipeline(const State& state, const DrawShaders& sh, const Assembled& as,
                                     const DrawTextures& tex, bool wait, CapturePipeline& out) {
  if (seams.pipeline) return seams.pipeline(state, sh, as, tex, wait, out);
  PsoKey k = DrawPsoKey(state, sh, as);
  out.blend_enable = k.blend_enable;
  out.src_blend = k.src_blend;
  out.dest_blend = k.dest_blend;
  out.z_enable = k.z_enable;
  out.z_func = k.z_func;
  out.z_write = k.z_write;
  out.depth_bias = k.depth_bias;
  out.slope_depth_bias = k.slope_depth_bias;
  out.cull = k.cull;
  out.write_mask = k.write_mask;
  return EnsurePipeline(k, wait);
}

bool D3D12Backend::StampScene(const State& state, const Assembled& as, const DrawShaders& sh) {
  if (!bound_color) return true;
  auto it = targets_.find(bound_color);
  if (it == targets_.end()) return true;
  Target& t = *it->second;
  u32 W = 0, H = 0;
  SurfaceSize(state.render_target, W, H);
  bool scene_draw = t.width == guest_width_ && t.height == guest_height_ && !as.pretransformed &&
                    state.render_states[rs::kZEnable] && bound_depth && state.nv2a[Nv2aSlot(0x35C)];
  if (scene_draw) {
    t.scene_drawn = frame_serial_;
    if (!sh.program) {
      std::memcpy(scene.projection, state.transforms[3], sizeof scene.projection);
      scene.viewport = state.viewport;
      scene.color = state.render_target;
      scene.depth = state.depth_stencil;
      for (u32 i = 0; i < 5; i++) scene.fog[i] = state.render_states[92 + i];
      scene.frame = frame_serial_;
    }
  }
  // The first draw after the scene is one that is not itself part of it.
  if (scene_draw || t.scene_drawn != frame_serial_ || t.after_scene == frame_serial_) return true;
  for (u32 s = 0; s < 4; s++) {
    TextureDesc d;
    if (!state.textures[s] || !Describe(state.textures[s], d)) continue;
    auto found = targets_.find(TargetKey(d.address, Format(d.format).depth));
    if (found != targets_.end() && found->second->resource) return true;
  }
  t.after_scene = frame_serial_;
  if (TargetKey(state.render_target.data, false) != bound_color && !DrawBindTargets(state)) return false;
  return true;
}

bool D3D12Backend::CaptureImage(u64 key, CapImage& out) {
  if (seams.find_target) {
    TargetInfo t;
    if (!seams.find_target(key, t) || !t.resource) return false;
    out = CapImage{t.resource, t.state, (key & 1) ? u32(dxgi::kR24UnormX8Typeless) : t.format, t.width, t.height,
                   1.0f};
    return true;
  }
  auto it = targets_.find(TargetKey(u32(key >> 1), key & 1));
  if (it == targets_.end() || !it->second->resource) return false;
  Target& t = *it->second;
  std::pair<DevHandle, ResState*> r = ReadableResource(t);
  if (!r.first) return false;
  out = CapImage{r.first, r.second, t.depth ? u32(dxgi::kR24UnormX8Typeless) : t.format, t.width, t.height, 1.0f};
  return true;
}

bool D3D12Backend::ReadImage(const CapImage& image, std::vector<u8>& out) {
  if (seams.read_image) return seams.read_image(image, out);
  if (!image.resource || !image.state || !image.width || !image.height) return false;
  ShrinkOptions o;
  o.taps = 1;
  o.dest = 0;
  o.dest_state = ResState::CopySource;
  o.scale = image.gain;
  DevHandle small = Shrink(image.resource, *image.state, image.format, image.width, image.height, o);
  if (!small) return false;
  bool ok = ReadBack(small, image.width, image.height, out);
  if (live()) device_->Release(small);
  bound_color = bound_depth = 0;  // the shrink bound its own target
  return ok;
}

void D3D12Backend::BindDrawTextures(const State& state, DrawTextures& out) {
  for (u32 s = 0; s < 4; s++) {
    ResetStage(out, s);
    TextureDesc d;
    if (!state.textures[s] || !Describe(state.textures[s], d)) continue;
    out.desc[s] = d;
    out.described[s] = true;
    const FormatInfo& info = Format(d.format);
    TexStage& ts = out.info.stage[s];
    ts.kind = d.cube ? 3 : d.depth > 1 ? 2 : 1;
    ts.texels = d.linear ? 1 : 0;
    const u32* st = state.stage_states[s];
    if (ts.kind == 1 && !info.depth) {
      if (st[0] == 4) ts.flags |= 8;
      if (st[1] == 4) ts.flags |= 16;
    }
    TargetInfo t;
    if (DrawFindTarget(TargetKey(d.address, info.depth), t) && t.resource && d.levels == 1 && !info.compressed &&
        d.format != 11) {
      // A render target sampled directly: console writes to it are drawn over it first.
      Target* target = nullptr;
      if (!seams.find_target) {
        target = targets_[TargetKey(d.address, info.depth)].get();
        u32 header = state.textures[s];
        if (!info.depth && GuestRangeOk(header, 20)) {
          Surface surface{header, gx::ld<u32>(header + 4), gx::ld<u32>(header + 12), gx::ld<u32>(header + 16)};
          if (LatchCpuWrite(*target)) UploadTarget(*target, surface);
        }
      }
      out.is_target[s] = 1;
      out.resource[s] = t.resource;
      out.view[s].format = t.format;
      if (info.depth) {
        ts.shadow = (d.format == 0x2C || d.format == 0x30) ? 2 : 1;
        out.view[s].format = dxgi::kR24UnormX8Typeless;
      } else {
        switch (d.format) {
          case 3: case 5: case 7: case 0x11: case 0x1C: case 0x1E:
            ts.flags |= 32;  // no alpha channel
            break;
          default:
            break;
        }
        // A target drawn at a higher scale than the current one is stretched.
        TargetInfo cur;
        float scale = t.width ? float(t.host_width) / float(t.width) : 1.0f;
        if (scale > 1.01f && DrawColourTarget(cur)) {
          float cur_scale = cur.width ? float(cur.host_width) / float(cur.width) : 1.0f;
          if (cur_scale < scale) {
            out.stretch[s] = scale;
            ts.flags |= 4;
          }
        }
      }
      if (target && !info.depth && TargetKey(d.address, false) == bound_color) {
        // The current colour target is sampled through its copy.
        DevHandle copy = EnsureFeedbackCopy(*target);
        out.resource[s] = copy;
        continue;
      }
      if (t.state && *t.state != ResState::PixelShaderResource) {
        device_->Barrier(t.resource, *t.state, ResState::PixelShaderResource);
        *t.state = ResState::PixelShaderResource;
      }
      continue;
    }
    u32 palette = 0;
    if (d.format == 11 && state.palettes[s] && GuestRangeOk(state.palettes[s], 8))
      palette = NormalisedAddress(gx::ld<u32>(state.palettes[s] + 4));
    BindGuestTexture(s, d, info, out, palette);
    if (ts.kind == 1 && !info.depth && st[3] >= 2 && Draws().smooth_textures()) ts.flags |= 64;
  }
}

u32 D3D12Backend::StageSamplers(const State& state, const DrawTextures& tex) {
  SamplerDesc descs[4];
  bool unit = TexcoordsInUnitSquare(assembled);
  for (u32 s = 0; s < 4; s++) descs[s] = StageSampler(state, s, tex, unit);
  return SamplerSet(Hash(descs, sizeof descs, kSeed), descs);
}

void D3D12Backend::Draw(const State& captured, u32 prim, u32 start, u32 count, const u8* indices) {
  if (!live()) return;
  // 1. State fix-ups.
  const State* sp = &LeverPanelFade(fixes, captured, count);
  sp = &NoSecondSkinPass(fixes, *sp);
  sp = &WindowLightOnCharacters(fixes, *sp);
  const State& state = *sp;
  // 2, 3. Capture step and assembly.
  if (cap.file) CapStep(&state.render_target);
  if (!Assemble(state, prim, start, count, reinterpret_cast<const u16*>(indices), assembled)) {
    CountDrop(0);
    return;
  }
  Assembled& as = assembled;
  // 4. Hidden draws.
  u32 W, H;
  SurfaceSize(state.render_target.resource ? state.render_target : state.depth_stencil, W, H);
  if (HiddenDraw(state, as, W, H)) return;
  // 5, 6. Upload room and targets.
  if (current().upload_used > 0x3800000) Submit(true);
  if (!DrawBindTargets(state)) {
    CountDrop(1);
    return;
  }
  // 7. Scene stamps.
  DrawShaders sh = ChooseShaders(state, as, count);
  if (!seams.bind_targets && !StampScene(state, as, sh)) {
    CountDrop(1);
    return;
  }
  // 8, 9. Vertex shader (and the line geometry shader).
  if (!seams.pipeline) RegisterVertexShader(state, as, sh);
  // 10, 11. Textures, then the targets again.
  MakeRoomForDescriptors(4, 1);
  DrawTextures tex;
  BindDrawTextures(state, tex);
  if (!DrawBindTargets(state)) {
    CountDrop(3);
    return;
  }
  // 12. Pixel shader.
  PixelKey pk = ChoosePixelKey(state, as, tex, sh);
  if (!seams.pipeline) RegisterPixelShader(pk, sh);
  // 13, 14. Pipeline.
  CapturePipeline pso;
  DevHandle pipeline = DrawPipeline(state, sh, as, tex, count < 7, pso);
  if (!pipeline) {
    CountDrop(4);
    return;
  }
  CountDrop(-1);
  g_gs.draws++;
  device_->SetPipeline(pipeline);
  // 15, 16. Guest size and the rectangles of quads.
  DrawConstants dc;
  std::memset(&dc, 0, sizeof dc);
  if (sh.quad) {
    auto rect = [&](int reg, float* out) {
      if (reg < 0 || !RegisterRect(as, u32(reg), out)) std::memset(out, 0, 16);
    };
    if (sh.program) {
      CopiedRegisters c = CopiedTexcoords(state, as, sh);
      for (int s = 0; s < 4; s++) rect(c[size_t(s)], dc.uvrect[s]);
      rect(c[4], dc.qrect);
    } else if (!as.pretransformed) {
      for (int s = 0; s < 4; s++) {
        u32 tci = state.stage_states[s][tss::kTexCoordIndex];
        if (state.stage_states[s][tss::kTransformFlags] == 0 && tci < 0x10000) rect(int(9 + (tci & 3)), dc.uvrect[s]);
      }
    } else {
      rect(0, dc.qrect);
      for (int s = 0; s < 4; s++) rect(int(9 + (state.stage_states[s][tss::kTexCoordIndex] & 3)), dc.uvrect[s]);
    }
  }
  // 17. Screen layout.
  TargetInfo colour;
  bool have_colour = DrawColourTarget(colour);
  if (have_colour && colour.width == W && colour.height == H) {
    TargetInfo t0;
    bool live0 = tex.described[0] && DrawFindTarget(TargetKey(tex.desc[0].address, false), t0) && t0.resource;
    SqueezeCos(state, as, sh, W, live0, frame_serial_, colour.scene_drawn, dc);
    if (!live0) CentreZoomCopy(state, as, sh, frame_serial_, dc);
  }
  // 18. The game's bloom.
  BloomInputs bi;
  bi.pretransformed = as.pretransformed != 0;
  bi.vertices = count;
  bi.blend = pso.blend_enable != 0;
  bi.src_blend = pso.src_blend;
  bi.dest_blend = pso.dest_blend;
  bi.guest_size_target = have_colour && colour.width == W && colour.height == H;
  bi.width = W;
  bi.height = H;
  for (u32 s = 0; s < 4; s++)
    bi.stage_target_width[s] = !state.textures[s] ? 0 : tex.is_target[s] ? std::max(tex.desc[s].width, 1u) : ~0u;
  float scale = 1.0f;
  Bloom bloom = GameBloom(as, bi, scale);
  if (bloom == Bloom::kLeaveOut) return;
  fixes.bloom_scale = bloom == Bloom::kDraw ? scale : 1.0f;
  // 19. Constants.
  ConstantInputs ci;
  ci.guest_width = W;
  ci.guest_height = H;
  ci.transform = sh.transform;
  ci.log_depth = sh.log_depth;
  ci.lights = sh.program ? 0 : sh.fixed_key.lights;
  ci.bloom_scale = fixes.bloom_scale;
  ci.hud_view = HudView(state, W);
  ci.wide_near = WideNearScale();
  ci.depth_bound = bound_depth != 0;
  ci.depth_host_width = colour.host_width;
  for (u32 s = 0; s < 4; s++) {
    ci.stages[s].described = tex.described[s];
    ci.stages[s].width = tex.desc[s].width;
    ci.stages[s].height = tex.desc[s].height;
    ci.stages[s].render_target = tex.is_target[s] != 0;
    ci.stages[s].stretch = tex.stretch[s];
  }
  FillDrawConstants(state, ci, dc);
  bool uploaded = UploadConstants(*this, state, dc);
  fixes.bloom_scale = 1.0f;
  if (!uploaded) return;
  // 20. Capture.
  if (cap.file) {
    CaptureDraw(state, prim, count, pso, dc, tex);
    if (count > 6 && dc.squeeze[0] != 0.0f)
      std::fprintf(cap.file, "\n     squeeze %g about %g, y %g about %g", dc.squeeze[0], dc.squeeze[1], dc.squeeze[2],
                   dc.squeeze[3]);
    EndDrawCapture(state, as, count, sh.program, dc);
    std::fprintf(cap.file, "\n");
    CaptureShader("vs", sh.vs_key, VertexHlsl(state, as, sh));
    CaptureShader("ps", sh.ps_key, PixelHlsl(pk));
  }
  // 21. Shader resources.
  u32 first = AllocSrvSlots(4);
  for (u32 s = 0; s < 4; s++) {
    ViewDesc v = tex.view[s];
    if (!tex.resource[s]) {
      v = ViewDesc{};
      v.format = dxgi::kB8G8R8A8Unorm;
      u8 kind = tex.info.stage[s].kind;
      v.kind = kind == 3 ? ViewDesc::kCube : kind == 2 ? ViewDesc::kTexture3D : ViewDesc::kTexture2D;
    }
    device_->CreateSrv(srv_heap_, first + s, tex.resource[s], &v);
  }
  device_->SetRootTable(2, srv_heap_, first);
  // 22. Samplers.
  device_->SetRootTable(3, sampler_heap_, StageSamplers(state, tex));
  // 23. Viewport and scissor over the whole host target.
  u32 hw = have_colour ? colour.host_width : W, hh = have_colour ? colour.host_height : H;
  device_->SetViewport(0, 0, float(hw), float(hh), 0, 1);
  float r[4] = {float(state.viewport.x), float(state.viewport.y), float(state.viewport.x + state.viewport.width),
                float(state.viewport.y + state.viewport.height)};
  if (state.scissor_count) {
    const Rect& sc = state.scissors[0];
    r[0] = std::max(r[0], float(sc.x1));
    r[1] = std::max(r[1], float(sc.y1));
    r[2] = std::min(r[2], float(sc.x2));
    r[3] = std::min(r[3], float(sc.y2));
  }
  float sx = dc.squeeze[0], cx = dc.squeeze[1];
  if (r[0] <= 0 && r[2] >= float(W)) {
    if (sx != 0.0f) {
      if (Draws().in_game()) {
        r[0] = cx - cx * sx;
        r[2] = cx + (r[2] - cx) * sx;
      }
    } else {
      r[0] = 0;
    }
  } else if (sx != 0.0f) {
    r[0] = (r[0] - cx) * sx + cx;
    r[2] = (r[2] - cx) * sx + cx;
  }
  if (dc.squeeze[2] != 0.0f) {
    r[1] = (r[1] - dc.squeeze[3]) * dc.squeeze[2] + dc.squeeze[3];
    r[3] = (r[3] - dc.squeeze[3]) * dc.squeeze[2] + dc.squeeze[3];
  }
  float kx = W ? float(hw) / float(W) : 1.0f, ky = H ? float(hh) / float(H) : 1.0f;
  auto clampi = [](float v, u32 hi) { return i32(std::min(std::max(v, 0.0f), float(hi))); };
  device_->SetScissor(clampi(r[0] * kx, hw), clampi(r[1] * ky, hh), clampi(r[2] * kx, hw), clampi(r[3] * ky, hh));
  // 24. Fixed-function state.
  u32 bf = state.nv2a[Nv2aSlot(0x34C)];
  float factor[4] = {float((bf >> 16) & 0xFF) / 255.0f, float((bf >> 8) & 0xFF) / 255.0f, float(bf & 0xFF) / 255.0f,
                     float(bf >> 24) / 255.0f};
  device_->SetBlendFactor(factor);
  device_->SetStencilRef(state.nv2a[Nv2aSlot(0x368)]);
  // 25. Geometry.
  VertexBufferView views[16];
  for (u32 i = 0; i < as.buffer_count && i < 16; i++) {
    const VertexBuffer& b = as.buffers[i];
    UploadSlice s = Upload(b.size, 16);
    if (!s) return;
    Fill(s, 0, b.data, b.size);
    views[i] = {s.gpu, b.size, b.stride};
  }
  device_->SetVertexBuffers(0, as.buffer_count, views);
  static const u32 kTopology[3][2] = {{1, 1}, {2, 3}, {4, 5}};
  device_->SetTopology(kTopology[std::min<u32>(as.topology, 2)][as.strip ? 1 : 0]);
  if (as.index_count) {
    u32 each = as.index16 ? 2 : 4;
    const void* data = as.index_data ? as.index_data : static_cast<const void*>(as.indices.data());
    UploadSlice s = Upload(u64(as.index_count) * each, 4);
    if (!s || !data) return;
    Fill(s, 0, data, u64(as.index_count) * each);
    device_->SetIndexBuffer(s.gpu, as.index_count * each, as.index16 ? dxgi::kR16Uint : dxgi::kR32Uint);
    device_->DrawIndexed(as.index_count, 1, 0, as.base_vertex, 0);
  } else {
    device_->Draw(as.draw_count, 1, 0, 0);
  }
}

}  // namespace gpu
