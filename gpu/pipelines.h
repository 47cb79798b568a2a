// Shader code and pipelines: the shader compiler behind the renderer, the compiled-code objects of
// the shader table, the pipeline key (`PsoKey`) with the record the pipeline list keeps of it, and
// the disk cache as the backend reaches it.
//
// The pieces are separate from `D3D12Backend` so that later devices (Vulkan) and the tests can
// give their own: a `ShaderCompiler` (FXC on Windows, glslang's HLSL front end on Linux, a fake in
// tests) and a `ShaderCacheAccess` (the process's cache of gpu/pipeline_cache.h by default; tests
// open stores of their own over a temporary folder).
#pragma once
#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gpu/device.h"
#include "gpu/state.h"

namespace gpu {

// ---- compiled code ----

// One compiled shader: the bytes handed to the device and the 16-byte checksum of the code that
// names pipeline-library entries (the container's own checksum for DXBC, a hash for SPIR-V).
struct ShaderCode {
  std::vector<u8> bytes;
  u8 checksum[16] = {};
};

class ShaderCompiler {
 public:
  virtual ~ShaderCompiler() = default;
  // Compiles HLSL text for the entry point and target ("vs_5_0", "ps_5_0", "gs_5_0") with no
  // source name, defines or include handler, flags 0. On failure `error` holds the compiler's
  // text (possibly empty) and the result is false.
  virtual bool Compile(const std::string& text, const char* entry, const char* target, std::vector<u8>& code,
                       std::string& error) = 0;
  // The 16-byte checksum of compiled code (also of code found in the disk cache).
  virtual void Checksum(const std::vector<u8>& code, u8 out[16]) = 0;
};
// The platform's compiler: FXC (d3dcompiler_47, loaded at run time) on Windows, glslang's HLSL
// front end to SPIR-V on Linux.
std::unique_ptr<ShaderCompiler> CreatePlatformShaderCompiler();

// ---- the pipeline key ----

// Everything that selects a pipeline. Hashed whole and stored whole in the pipeline list: the byte
// layout is fixed (184 bytes, no padding, little-endian).
struct PsoKey {
  u64 vs = 0;               // shader key of the vertex shader
  u64 ps = 0;               // shader key of the pixel shader
  u32 attribute_mask = 0;   // bit i (0-15): vertex attribute i is fed
  u32 topology = 0;         // 0 points, 1 lines, 2 or more triangles
  u32 has_color = 0;
  u32 has_depth = 0;
  u32 attributes[16] = {};  // DXGI format bits 0-7, input slot bits 8-15, byte offset bits 16-31
  u32 blend_enable = 0;
  u32 src_blend = 0;        // console blend factors
  u32 dest_blend = 0;
  u32 blend_op = 0;         // console blend operation
  u32 write_mask = 0;       // low 8 bits used
  u32 z_enable = 0;
  u32 z_write = 0;
  u32 z_func = 0;           // console comparison 0x200 (never) .. 0x207 (always)
  u32 stencil_enable = 0;
  u32 stencil_func = 0;
  u32 stencil_read_mask = 0;
  u32 stencil_write_mask = 0;
  u32 stencil_fail = 0;     // console stencil operations
  u32 stencil_zfail = 0;
  u32 stencil_pass = 0;
  u32 cull = 0;             // 0 none, otherwise back faces
  u32 front_ccw = 0;
  u32 fill_mode = 0;        // console fill mode; 0x1B01 wireframe
  i32 depth_bias = 0;
  float slope_depth_bias = 0.0f;
  u32 color_format = 0;     // DXGI format of the colour target
  u32 samples = 0;          // 0: no multisampling
};
static_assert(sizeof(PsoKey) == 184);
static_assert(offsetof(PsoKey, attribute_mask) == 16 && offsetof(PsoKey, attributes) == 32 &&
              offsetof(PsoKey, blend_enable) == 96 && offsetof(PsoKey, write_mask) == 112 &&
              offsetof(PsoKey, z_func) == 124 && offsetof(PsoKey, stencil_pass) == 152 &&
              offsetof(PsoKey, fill_mode) == 164 && offsetof(PsoKey, slope_depth_bias) == 172 &&
              offsetof(PsoKey, samples) == 180);

// What the pipeline list keeps of a made pipeline: the key and the second cache keys of its two
// shaders, with which a later run finds both code objects without their HLSL.
struct PipelineRecord {
  PsoKey key;
  u64 vs_source_hash = 0;
  u64 ps_source_hash = 0;
};
static_assert(sizeof(PipelineRecord) == 200);

constexpr u64 kPipelineSeed = 0x14650fb0739d0383ull;
constexpr u64 kSourceSeed = 0x71e4a3b90d52c6f8ull;
u64 PipelineKeyOf(const PsoKey& key);

// Records of the pipeline list come from a file: a record is used only when every field holds a
// value the draw path writes. False names the first bad field in `why` (when given).
bool PsoKeyValid(const PsoKey& key, const char** why = nullptr);
// A list record (200 bytes) read into a PipelineRecord; false for a wrong size or a bad key.
bool ReadPipelineRecord(const std::vector<u8>& bytes, PipelineRecord& out);

// ---- translation tables of the pipeline description ----

// Console blend factor to the Direct3D 12 colour and alpha factors.
u32 BlendFactor(u32 console);
u32 BlendFactorAlpha(u32 console);
// Console blend operation to the Direct3D 12 operation.
u32 BlendOperation(u32 console);
// Console comparison to the Direct3D 12 comparison (ALWAYS outside 0x200..0x207).
u32 Comparison(u32 console);
// Console stencil operation to the Direct3D 12 operation.
u32 StencilOperation(u32 console);

// The pipeline description of a key, without root signature and shader code.
PipelineDesc DescribePipeline(const PsoKey& key);

// ---- the disk cache as the backend reaches it ----

class ShaderCacheAccess {
 public:
  virtual ~ShaderCacheAccess() = default;
  virtual std::optional<std::vector<u8>> FindShader(u64 key, u64 key2, bool* from_base) = 0;
  virtual void AddShader(u64 key, u64 key2, const std::vector<u8>& code) = 0;
  virtual void OpenPipelineList(u32 desc_size) = 0;
  virtual void RecordPipeline(u64 key, const void* desc) = 0;
  virtual std::vector<std::vector<u8>> RecordedPipelines() = 0;
  virtual size_t RecordedPipelineCount() = 0;
  // Jobs for the shader build workers (normal before low priority).
  virtual void Post(std::function<void()> job, bool low) = 0;
};
// The process's cache (gpu/pipeline_cache.h).
std::unique_ptr<ShaderCacheAccess> CreateProcessShaderCache();

// Read by the overlay: recorded pipelines and the progress of making them ahead.
extern std::atomic<u32> g_pipelines_recorded;
extern std::atomic<u32> g_prebuild_total;
extern std::atomic<u32> g_prebuild_done;
extern std::atomic<u32> g_prebuild_failed;

// Shader compiles and pipeline creations (not library loads) made on the render thread, counted
// since the process started; a frame after warm-up adds none.
extern std::atomic<u64> g_render_thread_compiles;
extern std::atomic<u64> g_render_thread_pipelines;

}  // namespace gpu
