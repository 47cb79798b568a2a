// The pipeline key's checks and translation tables, and the process's disk cache as the backend
// reaches it.
#include "gpu/pipelines.h"

#include <cmath>
#include <cstring>

#include "gpu/pipeline_cache.h"
#include "gpu/shader_keys.h"

namespace gpu {

// The four pipeline counters the overlay reads are defined beside it (app/overlay_standins.cpp), so
// that programs without the renderer link.
std::atomic<u64> g_render_thread_compiles{0};
std::atomic<u64> g_render_thread_pipelines{0};

u64 PipelineKeyOf(const PsoKey& key) { return Hash(&key, sizeof key, kPipelineSeed); }

namespace {

// The DXGI formats vertex assembly feeds attributes in.
bool VertexFormat(u32 f) {
  static constexpr u8 kFormats[] = {2, 6, 13, 14, 16, 28, 37, 38, 41, 42, 49, 58, 59, 61, 87};
  for (u8 k : kFormats)
    if (k == f) return true;
  return false;
}
// Render-target formats of draws and passes.
bool ColorFormat(u32 f) {
  static constexpr u8 kFormats[] = {2, 10, 11, 24, 28, 41, 87};
  for (u8 k : kFormats)
    if (k == f) return true;
  return false;
}
bool Flag(u32 v) { return v <= 1; }
bool ConsoleComparison(u32 v) { return v == 0 || (v >= 0x200 && v <= 0x207); }
bool ConsoleBlendFactor(u32 v) {
  return v == 0 || v == 1 || (v >= 0x300 && v <= 0x308) || (v >= 0x8001 && v <= 0x8004);
}
bool ConsoleBlendOp(u32 v) { return v == 0 || (v >= 0x8006 && v <= 0x800B); }
bool ConsoleStencilOp(u32 v) {
  return v == 0 || (v >= 0x1E00 && v <= 0x1E03) || v == 0x150A || v == 0x8507 || v == 0x8508;
}

}  // namespace

bool PsoKeyValid(const PsoKey& k, const char** why) {
  auto bad = [&](const char* field) {
    if (why) *why = field;
    return false;
  };
  if (!k.vs) return bad("vs");
  if (!k.ps) return bad("ps");
  if (k.attribute_mask > 0xFFFF) return bad("attribute_mask");
  if (k.topology > 5) return bad("topology");
  if (!Flag(k.has_color)) return bad("has_color");
  if (!Flag(k.has_depth)) return bad("has_depth");
  for (u32 i = 0; i < 16; i++) {
    u32 a = k.attributes[i];
    if (!(k.attribute_mask >> i & 1)) {
      if (a) return bad("attributes");
      continue;
    }
    if (!VertexFormat(a & 0xFF) || (a >> 8 & 0xFF) > 15 || (a >> 16) >= 2048) return bad("attributes");
  }
  if (!Flag(k.blend_enable)) return bad("blend_enable");
  if (!ConsoleBlendFactor(k.src_blend)) return bad("src_blend");
  if (!ConsoleBlendFactor(k.dest_blend)) return bad("dest_blend");
  if (!ConsoleBlendOp(k.blend_op)) return bad("blend_op");
  if (k.write_mask > 0xFF) return bad("write_mask");
  if (!Flag(k.z_enable)) return bad("z_enable");
  if (!Flag(k.z_write)) return bad("z_write");
  if (!ConsoleComparison(k.z_func)) return bad("z_func");
  if (!Flag(k.stencil_enable)) return bad("stencil_enable");
  if (!ConsoleComparison(k.stencil_func)) return bad("stencil_func");
  if (k.stencil_read_mask > 0xFF) return bad("stencil_read_mask");
  if (k.stencil_write_mask > 0xFF) return bad("stencil_write_mask");
  if (!ConsoleStencilOp(k.stencil_fail)) return bad("stencil_fail");
  if (!ConsoleStencilOp(k.stencil_zfail)) return bad("stencil_zfail");
  if (!ConsoleStencilOp(k.stencil_pass)) return bad("stencil_pass");
  if (!(k.cull <= 1 || k.cull == 0x404 || k.cull == 0x405)) return bad("cull");
  if (!Flag(k.front_ccw)) return bad("front_ccw");
  if (!(k.fill_mode == 0 || (k.fill_mode >= 0x1B00 && k.fill_mode <= 0x1B02))) return bad("fill_mode");
  if (k.depth_bias < -0x1000000 || k.depth_bias > 0x1000000) return bad("depth_bias");
  if (!std::isfinite(k.slope_depth_bias) || std::fabs(k.slope_depth_bias) > 1e6f) return bad("slope_depth_bias");
  if (k.has_color ? !ColorFormat(k.color_format) : k.color_format != 0) return bad("color_format");
  if (!(k.samples == 0 || k.samples == 1 || k.samples == 2 || k.samples == 4 || k.samples == 8))
    return bad("samples");
  return true;
}

bool ReadPipelineRecord(const std::vector<u8>& bytes, PipelineRecord& out) {
  if (bytes.size() != sizeof(PipelineRecord)) return false;
  PipelineRecord r;
  std::memcpy(&r, bytes.data(), sizeof r);
  if (!PsoKeyValid(r.key)) return false;
  out = r;
  return true;
}

// Direct3D 12 blend factors: ZERO 1, ONE 2, SRC_COLOR 3, INV_SRC_COLOR 4, SRC_ALPHA 5,
// INV_SRC_ALPHA 6, DEST_ALPHA 7, INV_DEST_ALPHA 8, DEST_COLOR 9, INV_DEST_COLOR 10,
// SRC_ALPHA_SAT 11, BLEND_FACTOR 14, INV_BLEND_FACTOR 15.
u32 BlendFactor(u32 c) {
  if (c == 0) return 1;
  if (c < 0x300) return 2;
  switch (c) {
    case 0x300: return 3;
    case 0x301: return 4;
    case 0x302: return 5;
    case 0x303: return 6;
    case 0x304: return 7;
    case 0x305: return 8;
    case 0x306: return 9;
    case 0x307: return 10;
    case 0x308: return 11;
    case 0x8001: case 0x8003: return 14;
    case 0x8002: case 0x8004: return 15;
    default: return 2;
  }
}

u32 BlendFactorAlpha(u32 c) {
  switch (c) {
    case 0x300: return 5;
    case 0x301: return 6;
    case 0x306: return 7;
    case 0x307: return 8;
    default: return BlendFactor(c);
  }
}

// ADD 1, SUBTRACT 2, REV_SUBTRACT 3, MIN 4, MAX 5.
u32 BlendOperation(u32 c) {
  switch (c) {
    case 0x8007: return 4;
    case 0x8008: return 5;
    case 0x800A: return 2;
    case 0x800B: return 3;
    default: return 1;
  }
}

// NEVER 1 .. ALWAYS 8.
u32 Comparison(u32 c) { return c >= 0x200 && c <= 0x207 ? c - 0x1FF : 8; }

// KEEP 1, ZERO 2, REPLACE 3, INCR_SAT 4, DECR_SAT 5, INVERT 6, INCR 7, DECR 8.
u32 StencilOperation(u32 c) {
  switch (c) {
    case 0: return 2;
    case 0x1E01: return 3;
    case 0x1E02: return 4;
    case 0x1E03: return 5;
    case 0x150A: return 6;
    case 0x8507: return 7;
    case 0x8508: return 8;
    default: return 1;
  }
}

PipelineDesc DescribePipeline(const PsoKey& key) {
  PipelineDesc d;
  for (u32 i = 0; i < 16; i++) {
    if (!(key.attribute_mask >> i & 1)) continue;
    u32 a = key.attributes[i];
    d.inputs.push_back(InputElement{"ATTR", i, a & 0xFF, a >> 8 & 0xFF, a >> 16});
  }
  BlendTarget& b = d.blend[0];
  b.enable = key.blend_enable != 0;
  b.src = BlendFactor(key.src_blend);
  b.dst = BlendFactor(key.dest_blend);
  b.src_alpha = BlendFactorAlpha(key.src_blend);
  b.dst_alpha = BlendFactorAlpha(key.dest_blend);
  b.op = b.op_alpha = BlendOperation(key.blend_op);
  b.write_mask = u8(key.write_mask);
  d.fill = key.fill_mode == 0x1B01 ? 2 : 3;
  d.cull = key.cull ? 3 : 1;
  d.front_ccw = key.front_ccw != 0;
  d.depth_bias = key.depth_bias;
  d.slope_bias = key.slope_depth_bias;
  d.depth_clip = key.z_enable != 0;
  d.multisample = key.samples != 0;
  d.depth_enable = key.z_enable != 0;
  d.depth_write = key.z_write != 0;
  d.depth_func = Comparison(key.z_func);
  d.stencil_enable = key.stencil_enable != 0;
  d.stencil_read = u8(key.stencil_read_mask);
  d.stencil_write = u8(key.stencil_write_mask);
  u32 ops[4] = {StencilOperation(key.stencil_fail), StencilOperation(key.stencil_zfail),
                StencilOperation(key.stencil_pass), Comparison(key.stencil_func)};
  std::memcpy(d.stencil_front, ops, sizeof ops);
  std::memcpy(d.stencil_back, ops, sizeof ops);
  d.topology_type = key.topology == 0 ? 1 : key.topology == 1 ? 2 : 3;
  d.rt_count = key.has_color ? 1 : 0;
  d.rt_formats[0] = key.has_color ? key.color_format : dxgi::kUnknown;
  d.dsv_format = key.has_depth ? dxgi::kD24UnormS8Uint : dxgi::kUnknown;
  d.samples = key.samples ? key.samples : 1;
  return d;
}

namespace {

class ProcessShaderCache final : public ShaderCacheAccess {
 public:
  std::optional<std::vector<u8>> FindShader(u64 key, u64 key2, bool* from_base) override {
    return cache::FindShaderCode(key, key2, from_base);
  }
  void AddShader(u64 key, u64 key2, const std::vector<u8>& code) override {
    cache::AddShaderCode(key, key2, code.data(), code.size());
  }
  void OpenPipelineList(u32 desc_size) override { cache::OpenPipelineList(desc_size); }
  void RecordPipeline(u64 key, const void* desc) override { cache::RecordPipeline(key, desc); }
  std::vector<std::vector<u8>> RecordedPipelines() override { return cache::RecordedPipelines(); }
  size_t RecordedPipelineCount() override { return cache::RecordedPipelineCount(); }
  void Post(std::function<void()> job, bool low) override { cache::Post(std::move(job), low); }
};

}  // namespace

std::unique_ptr<ShaderCacheAccess> CreateProcessShaderCache() { return std::make_unique<ProcessShaderCache>(); }

}  // namespace gpu
