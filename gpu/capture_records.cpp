// The draw records of a frame capture: the state that mattered, the textures bound, what changed
// since the previous draw, and vertex, constant and clip details.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "gpu/d3d12_backend.h"
#include "gpu/guest_range.h"
#include "gpu/hd_textures.h"
#include "guest/gx.h"

namespace gpu {

namespace {

void Values(FILE* f, const float* v, int n) {
  for (int i = 0; i < n; i++) std::fprintf(f, " %g", v[i]);
}

float ReadFloat(const VertexBuffer& b, size_t at) {
  float v = 0.0f;
  if (at + 4 <= b.size) std::memcpy(&v, b.data + at, 4);
  return v;
}

// The vertex index of the draw's n-th vertex (through the index list when indexed).
u32 VertexOf(const Assembled& as, u32 n) {
  if (!as.index_data || !as.index_count) return n;
  if (as.index16) return u32(i32(static_cast<const u16*>(as.index_data)[n]) + as.base_vertex);
  return static_cast<const u32*>(as.index_data)[n];
}

}  // namespace

void D3D12Backend::CaptureDraw(const State& state, u32 prim, u32 count, const CapturePipeline& pso,
                               const DrawConstants& dc, const DrawTextures& tex) {
  FILE* f = cap.file;
  const u32* rs = state.render_states;
  std::fprintf(f,
               "%04u draw rt %08X ds %08X prim %u count %u vs %08X ps %08X blend %u %X %X zen %u %X zwrite %u zbias %d "
               "%.2f cull %u cw %X c0 %.3f %.3f %.3f %.3f tf %08X atest %g %g fog %g %g %g %g fc %.3f %.3f %.3f fill "
               "%X %X logic %X eaa %X",
               cap.step++, state.render_target.data, bound_depth ? state.depth_stencil.data : 0, prim, count,
               state.vertex_shader, state.ps ? state.ps->handle : 0, pso.blend_enable, pso.src_blend, pso.dest_blend,
               pso.z_enable, pso.z_func, pso.z_write, pso.depth_bias, double(pso.slope_depth_bias), pso.cull,
               pso.write_mask, double(dc.pc[0][0]), double(dc.pc[0][1]), double(dc.pc[0][2]), double(dc.pc[0][3]), rs[148],
               double(dc.misc[1]), double(dc.misc[0]), double(dc.fogp[0]), double(dc.fogp[1]), double(dc.fogp[2]),
               double(dc.fogp[3]), double(dc.fogcolor[0]), double(dc.fogcolor[1]), double(dc.fogcolor[2]), rs[139],
               rs[140], rs[150], rs[151]);
  for (u32 s = 0; s < 4; s++) {
    TextureDesc d;
    if (!Describe(state.textures[s], d)) continue;
    const FormatInfo& info = Format(d.format);
    TargetInfo t;
    bool target = DrawFindTarget(TargetKey(d.address, info.depth), t) && t.resource;
    std::fprintf(f, " | t%u %08X fmt %X %ux%u%s%s", s, d.address, d.format, d.width, d.height, target ? " target" : "",
                 tex.resource[s] ? "" : " unbound");
    std::fprintf(f, " addr %u %u border %08X", state.stage_states[s][0], state.stage_states[s][1],
                 state.stage_states[s][29]);
    if (!target) {
      u32 n = std::min<u32>(LevelSize(d, 0), 4u << 20);
      u32 h = GuestRangeOk(d.address, n) ? Fnv1a32(gx::hp(d.address), n) : 0x811C9DC5u;
      std::fprintf(f, " hash %08X", h);
    }
    if (d.format == 0x0B) {
      u32 pal = state.palettes[s];
      u32 data = pal && GuestRangeOk(pal, 8) ? gx::ld<u32>(pal + 4) : 0;
      data = NormalisedAddress(data);
      if (!pal || !GuestRangeOk(data, 1024)) {
        std::fprintf(f, " pal none");
      } else {
        int low = 0;
        for (u32 i = 0; i < 256; i++) low += (gx::ld<u32>(data + 4 * i) >> 24) < 128;
        std::fprintf(f, " pal %08X data %08X alpha<128 %d/256 c0 %08X c1 %08X", pal, data, low, gx::ld<u32>(data),
                     gx::ld<u32>(data + 4));
      }
    }
    if (target) {
      if (cap.captured_keys.insert(d.address).second) cap.sampled_targets.push_back(d.address);
    } else if (tex.info.stage[s].kind == 1 && tex.resource[s] && cap.captured_keys.insert(d.address).second) {
      cap.captured_textures.push_back({tex.resource[s], tex.view[s].format, d.address, d.width, d.height});
    }
  }
  CapPrev& p = *cap.prev;
  std::fprintf(f, "\n     st");
  for (size_t i = 0; i < 166; i++)
    if (rs[i] != p.render_states[i]) std::fprintf(f, " r%zu=%X", i, rs[i]);
  for (size_t i = 0; i < 2048; i++)
    if (state.nv2a[i] != p.nv2a[i]) std::fprintf(f, " s%zX=%X", i * 4, state.nv2a[i]);
  for (size_t s = 0; s < 4; s++)
    for (size_t i = 0; i < 32; i++)
      if (state.stage_states[s][i] != p.stages[s][i]) std::fprintf(f, " t%zu.%zu=%X", s, i, state.stage_states[s][i]);
  const Viewport& vp = state.viewport;
  std::fprintf(f, " vp %u %u %u %u %g %g", vp.x, vp.y, vp.width, vp.height, double(vp.min_z), double(vp.max_z));
  bool lighting = rs[rs::kLighting] != 0;
  if (lighting) {
    if (std::memcmp(&state.material, &p.material, sizeof(Material)) != 0) {
      std::fprintf(f, "\n     mat");
      Values(f, state.material.diffuse, 17);
    }
    for (int i = 0; i < 8; i++) {
      bool on = (state.light_enable >> i) & 1, was = (p.light_enable >> i) & 1;
      if (on == was && (!on || std::memcmp(&state.lights[i], &p.lights[i], sizeof(Light)) == 0)) continue;
      std::fprintf(f, "\n     light%d %s type %u", i, on ? "on" : "off", state.lights[i].type);
      if (on) Values(f, state.lights[i].diffuse, 25);
    }
  }
  std::memcpy(p.render_states, rs, sizeof p.render_states);
  std::memcpy(p.nv2a, state.nv2a, sizeof p.nv2a);
  std::memcpy(p.stages, state.stage_states, sizeof p.stages);
  if (lighting) {
    p.material = state.material;
    std::memcpy(p.lights, state.lights, sizeof p.lights);
    p.light_enable = state.light_enable;
  }
}

void D3D12Backend::EndDrawCapture(const State& state, const Assembled& as, u32 count, bool programmable,
                                  const DrawConstants& dc) {
  static int mode = 0;
  static u32 address = 0;
  static std::once_flag once;
  std::call_once(once, [] { mode = ParseCapVerts(std::getenv("RECOMP_CAP_VERTS"), address); });
  FILE* f = cap.file;
  bool full = false;
  if (mode == 1) {
    full = state.textures[0] && state.nv2a[Nv2aSlot(0x304)] && state.nv2a[Nv2aSlot(0x344)] == 1 &&
           state.nv2a[Nv2aSlot(0x348)] == 1;
  } else if (mode == 2) {
    TextureDesc d;
    full = Describe(state.textures[0], d) && d.address == address;
  }
  bool details = full || count <= 6;
  if (!full && count > 6 && programmable)
    details = cap.dumped_shaders.insert(u64(state.vertex_shader) << 32 | 0xC0).second;
  bool converted = !as.vertices.empty();
  if (details) {
    std::fprintf(f, "\n     verts");
    if (converted) {
      u32 per = as.vertex_count ? u32(as.vertices.size() / as.vertex_count) : 0;
      for (u32 v = 0; v < std::min(as.vertex_count, 4u) && per; v++) {
        std::fprintf(f, " [");
        Values(f, as.vertices.data() + size_t(v) * per, int(per));
        std::fprintf(f, " ]");
      }
    } else if (count <= 6) {
      for (int r = 0; r < 16; r++) {
        const Attribute& a = as.attributes[r];
        if (!(as.used & (1u << r)) || (a.format != 2 && a.format != 6 && a.format != 16)) continue;
        const VertexBuffer& b = as.buffers[a.buffer];
        std::fprintf(f, "\n     v%d", r);
        for (u32 v = 0; v < as.vertex_count; v++) {
          size_t at = size_t(v) * b.stride + a.offset;
          std::fprintf(f, " (%g %g)", double(ReadFloat(b, at)), double(ReadFloat(b, at + 4)));
        }
      }
    }
    if (dc.qrect[2] > dc.qrect[0]) std::fprintf(f, "\n     qrect %g %g %g %g", dc.qrect[0], dc.qrect[1], dc.qrect[2], dc.qrect[3]);
    for (int s = 0; s < 4; s++) {
      u32 ttf = state.stage_states[s][tss::kTransformFlags];
      if (!(ttf & 7)) continue;
      std::fprintf(f, "\n     tex%d tci %08X ttf %X tm", s, state.stage_states[s][tss::kTexCoordIndex], ttf);
      Values(f, state.transforms[16 + s], 16);
    }
    if (!as.pretransformed) {
      float wv[16], wvp[16];
      MatMul(state.transforms[256], state.transforms[2], wv);
      MatMul(wv, state.transforms[3], wvp);
      std::fprintf(f, "\n     wvp");
      Values(f, wvp, 16);
      std::fprintf(f, "\n     proj");
      Values(f, state.transforms[3], 16);
    }
    if (dc.squeeze[0] != 0.0f)
      std::fprintf(f, "\n     squeeze %g about %g, y %g about %g", dc.squeeze[0], dc.squeeze[1], dc.squeeze[2], dc.squeeze[3]);
    for (int s = 0; s < 4; s++)
      if (dc.uvrect[s][2] > dc.uvrect[s][0])
        std::fprintf(f, "\n     uvrect%d %g %g %g %g", s, dc.uvrect[s][0], dc.uvrect[s][1], dc.uvrect[s][2], dc.uvrect[s][3]);
    for (int c = -96; c < 96; c++) {
      const float* v = state.vs_constants[c + 96];
      if (v[0] || v[1] || v[2] || v[3]) std::fprintf(f, "\n     c%d %g %g %g %g", c, v[0], v[1], v[2], v[3]);
    }
    std::fprintf(f, "\n     pc");
    for (int i = 0; i < 18; i++) std::fprintf(f, " (%.3f %.3f %.3f %.3f)", dc.pc[i][0], dc.pc[i][1], dc.pc[i][2], dc.pc[i][3]);
  }
  if (full) {
    std::fprintf(f, "\n     all draw_count %u index_count %u base %d", as.draw_count, as.index_count, as.base_vertex);
    for (int r = 0; r < 16; r++) {
      if (!(as.used & (1u << r))) continue;
      const Attribute& a = as.attributes[r];
      const VertexBuffer& b = as.buffers[a.buffer];
      std::fprintf(f, "\n     v%d fmt %u stride %u bytes %u:", r, a.format, b.stride, b.size);
      for (u32 v = 0; v < std::min(as.vertex_count, 4096u); v++) {
        size_t at = size_t(v) * b.stride + a.offset;
        if (a.format == 87 || a.format == 28) {
          u32 w = 0;
          if (at + 4 <= b.size) std::memcpy(&w, b.data + at, 4);
          std::fprintf(f, " %08X", w);
        } else if (a.format == 16) {
          std::fprintf(f, " (%g %g)", double(ReadFloat(b, at)), double(ReadFloat(b, at + 4)));
        } else {
          std::fprintf(f, " (%g %g %g)", double(ReadFloat(b, at)), double(ReadFloat(b, at + 4)),
                       double(ReadFloat(b, at + 8)));
        }
      }
    }
    if (converted) {
      u32 per = as.vertex_count ? u32(as.vertices.size() / as.vertex_count) : 0;
      std::fprintf(f, "\n     converted %zu:", size_t(as.vertex_count));
      for (u32 v = 0; v < std::min(as.vertex_count, 4096u) && per; v++) {
        std::fprintf(f, " [");
        Values(f, as.vertices.data() + size_t(v) * per, int(per));
        std::fprintf(f, " ]");
      }
    }
    return;
  }
  if (!programmable) {
    if (!as.pretransformed) CaptureClip(state, as);
    return;
  }
  if (converted) return;
  std::fprintf(f, "\n     raw draw_count %u index_count %u base %d", as.draw_count, as.index_count, as.base_vertex);
  for (int r = 0; r < 16; r++) {
    if (!(as.used & (1u << r))) continue;
    const Attribute& a = as.attributes[r];
    const VertexBuffer& b = as.buffers[a.buffer];
    std::fprintf(f, "\n     v%d fmt %u buf %u off %u stride %u bytes %u decode %X:", r, a.format, a.buffer, a.offset,
                 b.stride, b.size, as.fixup(u32(r)));
    for (u32 v = 0; v < std::min(as.vertex_count, 3u); v++) {
      size_t at = size_t(v) * b.stride + a.offset;
      std::fprintf(f, " [%g %g %g %g]", double(ReadFloat(b, at)), double(ReadFloat(b, at + 4)),
                   double(ReadFloat(b, at + 8)), double(ReadFloat(b, at + 12)));
    }
  }
}

void D3D12Backend::CaptureClip(const State& state, const Assembled& as) {
  FILE* f = cap.file;
  const Attribute& pa = as.attributes[0];
  if (!(as.used & 1) || pa.format != 6) return;
  const VertexBuffer& pb = as.buffers[pa.buffer];
  float wv[16], wvp[16];
  MatMul(state.transforms[256], state.transforms[2], wv);
  MatMul(wv, state.transforms[3], wvp);
  const Viewport& vp = state.viewport;
  u32 n = std::min<u32>(as.index_data && as.index_count ? as.index_count : as.vertex_count, 65536);
  u32 wneg = 0, zlo = 0, zhi = 0, seen = 0;
  float zmin = INFINITY, zmax = -INFINITY, wmin = INFINITY, wmax = -INFINITY;
  float sxmin = INFINITY, sxmax = -INFINITY, symin = INFINITY, symax = -INFINITY;
  auto pos = [&](u32 v, float p[3]) {
    size_t at = size_t(v) * pb.stride + pa.offset;
    for (int k = 0; k < 3; k++) p[k] = ReadFloat(pb, at + 4 * size_t(k));
  };
  auto mul = [](const float p[3], const float m[16], float o[4]) {
    for (int c = 0; c < 4; c++) o[c] = p[0] * m[c] + p[1] * m[4 + c] + p[2] * m[8 + c] + m[12 + c];
  };
  for (u32 i = 0; i < n; i++) {
    float p[3], c[4];
    pos(VertexOf(as, i), p);
    mul(p, wvp, c);
    if (c[3] <= 0.0f) {
      wneg++;
      continue;
    }
    seen++;
    float z = c[2] / c[3];
    float sx = float(vp.x) + float(vp.width) * (c[0] / c[3] + 1.0f) / 2.0f;
    float sy = float(vp.y) + float(vp.height) * (1.0f - c[1] / c[3]) / 2.0f;
    zmin = std::min(zmin, z), zmax = std::max(zmax, z), wmin = std::min(wmin, c[3]), wmax = std::max(wmax, c[3]);
    sxmin = std::min(sxmin, sx), sxmax = std::max(sxmax, sx), symin = std::min(symin, sy), symax = std::max(symax, sy);
    zlo += z < 0.0f;
    zhi += z > 1.0f;
  }
  std::fprintf(f, "\n     clip %u verts: z/w %g..%g, w %g..%g; z<0 %u, z>1 %u, w<=0 %u", n, zmin, zmax, wmin, wmax, zlo,
               zhi, wneg);
  if (seen) std::fprintf(f, "; screen x %.0f..%.0f y %.0f..%.0f", sxmin, sxmax, symin, symax);
  for (int s = 0; s < 4; s++) {
    if ((state.stage_states[s][tss::kTexCoordIndex] >> 16) != 2 || !state.textures[s]) continue;
    float umin = INFINITY, umax = -INFINITY, vmin = INFINITY, vmax = -INFINITY;
    for (u32 i = 0; i < n; i++) {
      float p[3], e[4], t[4];
      pos(VertexOf(as, i), p);
      mul(p, wv, e);
      mul(e, state.transforms[16 + s], t);
      umin = std::min(umin, t[0]), umax = std::max(umax, t[0]), vmin = std::min(vmin, t[1]), vmax = std::max(vmax, t[1]);
    }
    std::fprintf(f, "\n     texgen t%d u %g..%g v %g..%g", s, umin, umax, vmin, vmax);
  }
  if (!state.render_states[rs::kLighting] || !(as.used & 4) || !(state.light_enable & 0xFF)) return;
  const Attribute& na = as.attributes[2];
  const VertexBuffer& nb = as.buffers[na.buffer];
  float it[12];
  InverseTranspose3x3(wv, it);
  for (u32 i = 0; i < std::min(n, 3u); i++) {
    u32 v = VertexOf(as, i);
    if (na.format != 6) {
      std::fprintf(f, "\n     lit v%u: normal not readable (format %d)", i, int(na.format));
      continue;
    }
    float nrm[3], p[3], e[4], vn[3];
    for (int k = 0; k < 3; k++) nrm[k] = ReadFloat(nb, size_t(v) * nb.stride + na.offset + 4 * size_t(k));
    for (int c = 0; c < 3; c++) vn[c] = nrm[0] * it[c] + nrm[1] * it[4 + c] + nrm[2] * it[8 + c];
    float len = std::sqrt(vn[0] * vn[0] + vn[1] * vn[1] + vn[2] * vn[2]);
    std::fprintf(f, "\n     lit v%u n %g %g %g |vn| %g", i, nrm[0], nrm[1], nrm[2], len);
    if (state.render_states[rs::kNormalize] && len > 0)
      for (float& c : vn) c /= len;
    pos(v, p);
    mul(p, wv, e);
    float ld[3] = {};
    for (int l = 0; l < 8; l++) {
      if (!((state.light_enable >> l) & 1)) continue;
      const Light& light = state.lights[l];
      float lv[7][4];
      LightToView(light, state.transforms[2], lv);
      float dir[3], dist = 0.0f, att = 1.0f;
      if (light.type == 3) {
        for (int k = 0; k < 3; k++) dir[k] = -lv[4][k];
      } else {
        for (int k = 0; k < 3; k++) dir[k] = lv[3][k] - e[k];
        dist = std::sqrt(dir[0] * dir[0] + dir[1] * dir[1] + dir[2] * dir[2]);
        att = dist > light.range ? 0.0f
                                 : 1.0f / std::max(0.000001f, light.attenuation0 + light.attenuation1 * dist +
                                                                  light.attenuation2 * dist * dist);
      }
      float dl = std::sqrt(dir[0] * dir[0] + dir[1] * dir[1] + dir[2] * dir[2]);
      float nl = dl > 0 ? (vn[0] * dir[0] + vn[1] * dir[1] + vn[2] * dir[2]) / dl : 0.0f;
      std::fprintf(f, "; L%d nl %.3f dist %.0f att %.4f", l, nl, dist, att);
      for (int k = 0; k < 3; k++) ld[k] += light.diffuse[k] * att * std::max(nl, 0.0f);
    }
    std::fprintf(f, "; ld %.3f %.3f %.3f", ld[0], ld[1], ld[2]);
  }
}

}  // namespace gpu
