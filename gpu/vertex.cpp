// Vertex declarations, flexible-vertex-format layouts and vertex assembly. Most draws are only
// described (the renderer reads guest memory in place); layouts the host cannot read are converted
// to floats here.
#include "gpu/vertex.h"

#include <algorithm>
#include <cstring>

#include "guest/gx.h"
#include "gpu/guest_range.h"

namespace gpu {

namespace {

// The host reading of a console type: DXGI format, bytes it reads, fix-up, offset alignment.
struct HostType {
  u8 type, format, bytes, fixup, align;
};
constexpr HostType kHostTypes[] = {
    {0x11, 58, 2, kFixNone, 2},  {0x12, 41, 4, kFixNone, 4},   {0x14, 61, 1, kFixNone, 1},
    {0x15, 59, 2, kFixInt, 2},   {0x16, 42, 4, kFixNormal, 4}, {0x21, 37, 4, kFixNone, 4},
    {0x22, 16, 8, kFixNone, 4},  {0x24, 49, 2, kFixNone, 2},   {0x25, 38, 4, kFixInt, 4},
    {0x31, 13, 8, kFixW1, 4},    {0x32, 6, 12, kFixNone, 4},   {0x34, 28, 4, kFixW1, 4},
    {0x35, 14, 8, kFixIntW1, 4}, {0x40, 87, 4, kFixNone, 4},   {0x41, 13, 8, kFixNone, 4},
    {0x42, 2, 16, kFixNone, 4},  {0x44, 28, 4, kFixNone, 4},   {0x45, 14, 8, kFixInt, 4},
    {0x72, 6, 12, kFixHomogeneous, 4},
};
const HostType* host_type(u32 type) {
  for (const HostType& h : kHostTypes)
    if (h.type == type) return &h;
  return nullptr;
}

LogBudget g_cpu_lines{32};
LogBudget g_range_lines{16};

void reset(Assembled& out) {
  out.vertices.clear();
  out.indices.clear();
  out.used = 0;
  out.vertex_count = 0;
  out.topology = 0;
  out.strip = 0;
  out.pretransformed = 0;
  out.fixups = 0;
  for (int i = 0; i < 16; i++) {
    out.attributes[i] = Attribute{};
    out.buffers[i] = VertexBuffer{};
    out.gathered[i].clear();
  }
  out.buffer_count = 0;
  out.index_data = nullptr;
  out.index16 = 0;
  out.index_count = 0;
  out.draw_count = 0;
  out.base_vertex = 0;
}

// Primitive positions 0..count-1 as a list of the host topology, through `num` (position ->
// vertex number).
template <class Num>
void index_list(u32 prim, u32 count, Num num, std::vector<u32>& out) {
  switch (prim) {
    case kPointList:
      for (u32 p = 0; p < count; p++) out.push_back(num(p));
      break;
    case kLineList:
      for (u32 p = 0; p + 1 < count; p += 2) out.insert(out.end(), {num(p), num(p + 1)});
      break;
    case kLineStrip:
    case kLineLoop:
      for (u32 k = 0; k + 1 < count; k++) out.insert(out.end(), {num(k), num(k + 1)});
      if (prim == kLineLoop && count > 2) out.insert(out.end(), {num(count - 1), num(0)});
      break;
    case kTriangleList:
      for (u32 k = 2; k < count; k += 3) out.insert(out.end(), {num(k - 2), num(k - 1), num(k)});
      break;
    case kTriangleStrip:
      for (u32 k = 0; k + 2 < count; k++) {
        if (k & 1) out.insert(out.end(), {num(k + 1), num(k), num(k + 2)});
        else out.insert(out.end(), {num(k), num(k + 1), num(k + 2)});
      }
      break;
    case kTriangleFan:
    case kPolygon:
      for (u32 k = 2; k < count; k++) out.insert(out.end(), {num(0), num(k - 1), num(k)});
      break;
    case kQuadList:
      for (u32 q = 0; q + 3 < count; q += 4) {
        out.insert(out.end(), {num(q), num(q + 1), num(q + 2)});
        out.insert(out.end(), {num(q), num(q + 2), num(q + 3)});
      }
      break;
    case kQuadStrip:
      for (u32 q = 0; q + 3 < count; q += 2) {
        out.insert(out.end(), {num(q), num(q + 1), num(q + 2)});
        out.insert(out.end(), {num(q + 1), num(q + 3), num(q + 2)});
      }
      break;
    default:
      break;
  }
}

u32 host_topology(u32 prim) {
  if (prim == kPointList) return 0;
  if (prim <= kLineStrip) return 1;
  return 2;
}

float at_least_m1(float v) { return v < -1.0f ? -1.0f : v; }
i32 sext(u32 v, u32 bits) { return i32(v << (32 - bits)) >> (32 - bits); }

// One element of console type `type` at `p` into a float4 that starts as (0, 0, 0, 1).
void convert(u32 type, const u8* p, float* o) {
  o[0] = o[1] = o[2] = 0.0f;
  o[3] = 1.0f;
  const u32 kind = type & 15;
  const u32 n = std::min<u32>(type >> 4, 4);
  if (type == 0x72) {
    std::memcpy(&o[0], p, 4);
    std::memcpy(&o[1], p + 4, 4);
    std::memcpy(&o[3], p + 8, 4);
    return;
  }
  switch (kind) {
    case 0: {
      const float c[4] = {p[2] / 255.0f, p[1] / 255.0f, p[0] / 255.0f, p[3] / 255.0f};
      for (u32 i = 0; i < n; i++) o[i] = c[i];
      break;
    }
    case 1:
      for (u32 i = 0; i < n; i++) o[i] = at_least_m1(float(int16_t(p[2 * i] | p[2 * i + 1] << 8)) / 32767.0f);
      break;
    case 2:
      for (u32 i = 0; i < n; i++) std::memcpy(&o[i], p + 4 * i, 4);
      break;
    case 4:
      for (u32 i = 0; i < n; i++) o[i] = p[i] / 255.0f;
      break;
    case 5:
      for (u32 i = 0; i < n; i++) o[i] = float(int16_t(p[2 * i] | p[2 * i + 1] << 8));
      break;
    case 6: {
      u32 w;
      std::memcpy(&w, p, 4);
      o[0] = at_least_m1(float(sext(w & 0x7FF, 11)) / 1023.0f);
      o[1] = at_least_m1(float(sext((w >> 11) & 0x7FF, 11)) / 1023.0f);
      o[2] = at_least_m1(float(sext(w >> 22, 10)) / 511.0f);
      break;
    }
    default:
      break;
  }
}

struct StreamInfo {
  u32 data = 0;     // console address of the vertex data
  u32 stride = 0;   // effective stride
  u64 need = 0;     // bytes a vertex's used elements reach
  int buffer = -1;  // index into Assembled::buffers
};

}  // namespace

u32 VertexTypeSize(u32 type) {
  const u32 n = type >> 4;
  if (type == 0x72) return 12;
  switch (type & 15) {
    case 0: case 6: return 4;
    case 1: case 5: return 2 * n;
    case 4: return n;
    default: return 4 * n;
  }
}

void ParseDeclaration(VertexShader& shader) {
  const std::vector<u32>& t = shader.declaration;
  for (u32& s : shader.strides) s = 0;
  shader.constants.clear();
  u32 s = 0, a = 0;
  size_t i = 0;
  while (i < t.size()) {
    const u32 tok = t[i];
    if (tok == 0xFFFFFFFFu) break;
    switch (tok >> 29) {
      case 1:
        if (!(tok & (1u << 28))) {
          shader.strides[s] = std::max(shader.strides[s], a);
          s = tok & 15;
          a = shader.strides[s];
        }
        i++;
        break;
      case 2:
        if (tok & (1u << 28)) {
          const u32 n = (tok >> 16) & 0xFF;
          a += (tok & (1u << 27)) ? n : 4 * n;
        } else {
          const u32 type = (tok >> 16) & 0xFF, reg = tok & 15;
          if (type != 0x02) {
            shader.inputs[reg] = VertexInput{i32(s), a, type};
            a += VertexTypeSize(type);
          }
        }
        i++;
        break;
      case 4: {
        const u32 c = (tok >> 25) & 15;
        i++;
        if (c == 0) break;
        const u32 r = tok & 0xFF;
        for (u32 j = 0; j < c; j++) {
          if (t.size() - i < 4) {
            i = t.size();
            break;
          }
          DeclConstant k;
          k.reg = r + j;
          std::memcpy(k.words, &t[i], 16);
          shader.constants.push_back(k);
          i += 4;
        }
        break;
      }
      default:
        i++;
        break;
    }
  }
  shader.strides[s] = std::max(shader.strides[s], a);
}

VertexShader& FvfInputs(u32 fvf, VertexShader& shader) {
  for (VertexInput& in : shader.inputs) in = VertexInput{};
  for (u32& s : shader.strides) s = 0;
  u32 b = 0;
  auto put = [&](u32 reg, u32 type) {
    shader.inputs[reg] = VertexInput{0, b, type};
    b += VertexTypeSize(type);
  };
  const u32 p = fvf & 0xE;
  if (p == 2) {
    put(0, 0x32);
  } else if (p == 4) {
    put(0, 0x42);
  } else if (p >= 6 && p <= 12) {
    put(0, 0x32);
    put(1, 0x12 + 0x10 * ((p - 6) / 2));
  }
  if (fvf & 0x10) put(2, 0x32);
  if (fvf & 0x20) put(6, 0x12);
  if (fvf & 0x40) put(3, 0x40);
  if (fvf & 0x80) put(4, 0x40);
  const u32 sets = (fvf >> 8) & 15;
  static constexpr u32 kFloats[4] = {2, 3, 4, 1};
  for (u32 i = 0; i < 4 && i < sets; i++) put(9 + i, 0x02 + 0x10 * kFloats[(fvf >> (16 + 2 * i)) & 3]);
  shader.strides[0] = b;
  return shader;
}

bool Assemble(const State& state, u32 prim, u32 start, u32 count, const u16* indices, Assembled& out) {
  reset(out);
  if (prim < kPointList || prim > kPolygon || count == 0) return false;

  VertexShader scratch;
  const VertexShader* layout;
  if (state.vertex_shader & 1) {
    if (!state.vs) return false;
    layout = state.vs.get();
  } else {
    layout = &FvfInputs(state.vertex_shader, scratch);
    out.pretransformed = (state.vertex_shader & 0xE) == 4 ? 1 : 0;
  }

  // The vertices the draw references.
  u64 lo = 0, hi = 0;
  if (indices) {
    lo = hi = indices[0];
    for (u32 p = 1; p < count; p++) {
      lo = std::min<u64>(lo, indices[p]);
      hi = std::max<u64>(hi, indices[p]);
    }
  }
  const u64 base = state.base_vertex_index;
  const u64 first = indices ? lo + base : start;
  const u64 span = indices ? hi - lo + 1 : count;
  auto vertex = [&](u32 p) -> u64 { return indices ? indices[p] + base : u64(start) + p; };

  // Fed registers and their streams.
  StreamInfo streams[16];
  int unreadable = -1;
  for (u32 r = 0; r < 16; r++) {
    const VertexInput& in = layout->inputs[r];
    if (in.stream < 0 || in.stream > 15 || in.type == 0 || in.type == 0x02) continue;
    const Stream& st = state.streams[in.stream];
    if (st.buffer == 0) continue;
    out.used |= u16(1u << r);
    StreamInfo& si = streams[in.stream];
    si.stride = st.stride ? st.stride : layout->strides[in.stream];
    const HostType* h = host_type(in.type);
    si.need = std::max<u64>(si.need, u64(in.offset) + std::max<u32>(VertexTypeSize(in.type), h ? h->bytes : 0));
    const bool readable = h && si.stride != 0 && si.stride % 4 == 0 && in.offset <= 0xFFFF && in.offset % h->align == 0;
    if (!readable && unreadable < 0) unreadable = int(r);
  }
  if (out.used == 0) return false;

  // Each stream's data must lie in guest memory over every vertex the draw reads.
  u32 fed = 0;
  for (u32 r = 0; r < 16; r++)
    if (out.used >> r & 1) fed |= 1u << layout->inputs[r].stream;
  for (u32 s = 0; s < 16; s++) {
    if (!(fed >> s & 1)) continue;
    StreamInfo& si = streams[s];
    const u32 header = state.streams[s].buffer;
    if (!GuestRangeOk(header, 8)) {
      LogLimited(g_range_lines, "vertex: stream %u buffer header %08X lies outside guest memory; draw skipped", s, header);
      return false;
    }
    u32 data = gx::ld<u32>(header + 4);
    si.data = data < 0x04000000 ? data + 0x80000000 : data;
    const u64 from = AddSat(si.data, MulSat(si.stride, first));
    const u64 bytes = AddSat(MulSat(si.stride, span - 1), std::max<u64>(si.stride, si.need));
    if (!GuestRangeOk(from, bytes)) {
      LogLimited(g_range_lines, "vertex: stream %u data %08X + %llu bytes from vertex %llu lies outside guest memory; draw skipped",
                 s, si.data, static_cast<unsigned long long>(bytes), static_cast<unsigned long long>(first));
      return false;
    }
  }

  if (unreadable < 0) {
    // Direct path: describe guest memory, gathering sparse draws.
    const bool sparse = span > 4 * u64(count) + 1024;
    for (u32 r = 0; r < 16; r++) {
      if (!(out.used >> r & 1)) continue;
      const VertexInput& in = layout->inputs[r];
      StreamInfo& si = streams[in.stream];
      if (si.buffer < 0) {
        si.buffer = int(out.buffer_count++);
        VertexBuffer& vb = out.buffers[si.buffer];
        vb.stride = si.stride;
        if (sparse) {
          std::vector<u8>& g = out.gathered[si.buffer];
          g.resize(size_t(count) * si.stride);
          for (u32 p = 0; p < count; p++)
            std::memcpy(g.data() + size_t(p) * si.stride, gx::hp(u32(si.data + si.stride * vertex(p))), si.stride);
          vb.data = g.data();
          vb.size = u32(g.size());
        } else {
          vb.data = gx::hp(u32(si.data + si.stride * first));
          vb.size = u32(u64(si.stride) * span);
        }
      }
      const HostType* h = host_type(in.type);
      out.attributes[r] = Attribute{h->format, u8(si.buffer), u16(in.offset)};
      out.fixups |= u64(h->fixup) << (4 * r);
    }
    out.vertex_count = sparse ? count : u32(span);
    out.topology = u8(host_topology(prim));
    switch (prim) {
      case kPointList:
      case kLineList:
      case kLineStrip:
      case kTriangleList:
      case kTriangleStrip: {
        out.strip = (prim == kLineStrip || prim == kTriangleStrip) ? 1 : 0;
        const u32 need = prim == kPointList ? 1 : (prim <= kLineStrip ? 2 : 3);
        if (!indices || sparse) {
          out.draw_count = count;
        } else {
          out.index_data = indices;
          out.index16 = 1;
          out.index_count = count;
          out.base_vertex = -i32(lo);
        }
        return count >= need;
      }
      default:
        if (indices && !sparse) index_list(prim, count, [&](u32 p) { return u32(indices[p] - lo); }, out.indices);
        else index_list(prim, count, [](u32 p) { return p; }, out.indices);
        out.index_data = out.indices.data();
        out.index_count = u32(out.indices.size());
        return !out.indices.empty();
    }
  }

  // Processor path: convert the referenced vertices to float4 per used register.
  {
    const VertexInput& in = layout->inputs[unreadable];
    LogLimited(g_cpu_lines, "vertex: converted on the CPU: v%d type %02X offset %u stride %u", unreadable, in.type,
               in.offset, streams[in.stream].stride);
  }
  const bool sparse = span > 2 * u64(count) + 64;
  const u32 nverts = sparse ? count : u32(span);
  u32 regs_used[16], nused = 0;
  for (u32 r = 0; r < 16; r++)
    if (out.used >> r & 1) regs_used[nused++] = r;
  out.vertices.resize(size_t(nverts) * nused * 4);
  for (u32 i = 0; i < nverts; i++) {
    const u64 v = sparse ? vertex(i) : first + i;
    float* o = out.vertices.data() + size_t(i) * nused * 4;
    for (u32 k = 0; k < nused; k++) {
      const VertexInput& in = layout->inputs[regs_used[k]];
      const StreamInfo& si = streams[in.stream];
      convert(in.type, gx::hp(u32(si.data + si.stride * v + in.offset)), o + 4 * k);  // inside the checked range
    }
  }
  out.vertex_count = nverts;
  out.buffer_count = 1;
  out.buffers[0] = VertexBuffer{reinterpret_cast<const u8*>(out.vertices.data()), u32(out.vertices.size() * 4), 16 * nused};
  for (u32 k = 0; k < nused; k++) out.attributes[regs_used[k]] = Attribute{2, 0, u16(16 * k)};
  out.topology = u8(host_topology(prim));
  out.strip = 0;
  if (sparse) index_list(prim, count, [](u32 p) { return p; }, out.indices);
  else index_list(prim, count, [&](u32 p) { return u32(vertex(p) - first); }, out.indices);
  out.index_data = out.indices.data();
  out.index16 = 0;
  out.index_count = u32(out.indices.size());
  return !out.indices.empty();
}

}  // namespace gpu
