// The captured console Direct3D 8 state and the records it shares with the renderer: one plain
// value type that names every resource by its console address, so that a copy queued for the
// render thread stays valid as long as the guest memory it names.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

namespace gpu {

using u8 = uint8_t;
using u16 = uint16_t;
using u32 = uint32_t;
using u64 = uint64_t;
using i32 = int32_t;
using i64 = int64_t;

// A console surface named by value: the four words of its resource header read when it was named.
struct Surface {
  u32 resource = 0;  // console address of the resource header (0: no surface); the renderer's `header`
  u32 data = 0;      // the header's Data word (physical address of the pixels)
  u32 format = 0;    // the header's Format word
  u32 size = 0;      // the header's Size word
};
static_assert(sizeof(Surface) == 16);

// The console viewport in render-target pixels.
struct Viewport {
  u32 x = 0;
  u32 y = 0;
  u32 width = 0;
  u32 height = 0;
  float min_z = 0.0f;
  float max_z = 0.0f;
};
static_assert(sizeof(Viewport) == 24);

struct Stream {
  u32 buffer = 0;  // console address of the vertex-buffer resource (0: none)
  u32 stride = 0;  // bytes
};

struct Rect {
  i32 x1 = 0, y1 = 0, x2 = 0, y2 = 0;
};

struct Material {
  float diffuse[4] = {};
  float ambient[4] = {};
  float specular[4] = {};
  float emissive[4] = {};
  float power = 0.0f;
};
static_assert(sizeof(Material) == 68);

// The console's 104-byte light record.
struct Light {
  u32 type = 0;  // 1 point, 2 spot, 3 directional
  float diffuse[4] = {};
  float specular[4] = {};
  float ambient[4] = {};
  float position[3] = {};
  float direction[3] = {};
  float range = 0.0f;
  float falloff = 0.0f;
  float attenuation0 = 0.0f;
  float attenuation1 = 0.0f;
  float attenuation2 = 0.0f;
  float theta = 0.0f;
  float phi = 0.0f;
};
static_assert(sizeof(Light) == 104);

// One vertex register of a layout: which stream feeds it, where in the vertex, in which console
// data type.
struct VertexInput {
  i32 stream = -1;  // -1: register unused
  u32 offset = 0;
  u32 type = 0;
};

// A constant that a declaration loads: register and four raw words.
struct DeclConstant {
  u32 reg = 0;
  u32 words[4] = {};
};
static_assert(sizeof(DeclConstant) == 20);

// A programmable vertex shader made by CreateVertexShader (shared between the front end's map and
// every state copy that selects it).
struct VertexShader {
  u32 handle = 0;                   // the handle given to the game (bit 0 set)
  std::vector<u32> declaration;     // declaration tokens up to and including the end token
  std::vector<u32> program;         // microcode words, four per instruction, without the header
  u32 program_type = 0;             // low 16 bits of the program's header word
  u64 program_hash = 0;             // 0 until the renderer caches the hash of `program`
  VertexInput inputs[16];           // per vertex register v0-v15
  u32 strides[16] = {};             // per stream, as the declaration implies (0: not declared)
  std::vector<DeclConstant> constants;  // constants the declaration loads
};

// The console pixel-shader definition, in the console's word order.
struct PixelShaderDef {
  u32 alpha_inputs[8] = {};
  u32 final_abcd = 0;
  u32 final_efg = 0;
  u32 constant0[8] = {};
  u32 constant1[8] = {};
  u32 alpha_outputs[8] = {};
  u32 rgb_inputs[8] = {};
  u32 compare_mode = 0;
  u32 final_constant0 = 0;
  u32 final_constant1 = 0;
  u32 rgb_outputs[8] = {};
  u32 combiner_count = 0;
  u32 texture_modes = 0;
  u32 dot_mapping = 0;
  u32 input_texture = 0;
  u32 c0_mapping = 0;         // nibble per stage: constant register of combiner factor 0
  u32 c1_mapping = 0;         // nibble per stage: constant register of combiner factor 1
  u32 final_constants = 0;    // bits 0-3 / 4-7: registers of the two final-combiner constants
};
static_assert(sizeof(PixelShaderDef) == 60 * 4);

// The record `State::ps` points at: the pixel-shader handle word, then its definition.
struct PixelShader {
  u32 handle = 0;
  PixelShaderDef def;
};

// Everything the game has set, in one value type. The renderer's names for some members:
// render_state = render_states, stage = stage_states, texture = textures, palette = palettes,
// stream = streams, index_data = index_buffer_data, base_vertex = base_vertex_index,
// vs_const = vs_constants, ps_const = ps_constants, target = render_target,
// depth = depth_stencil, scissor = scissors, transform = transforms, light = lights.
struct State {
  u32 nv2a[2048] = {};           // NV2A method registers: method m at (m >> 2) & 0x7FF
  u32 render_states[166] = {};   // by console render-state number; 0..91 live in nv2a
  u32 stage_states[4][32] = {};  // by stage and console texture-stage-state number
  u32 textures[4] = {};          // console address of the texture bound to each stage
  u32 palettes[4] = {};          // console address of the palette bound to each stage
  Stream streams[16];
  u32 index_buffer = 0;          // console address of the index-buffer resource
  u32 index_buffer_data = 0;     // that resource's Data word
  u32 base_vertex_index = 0;
  u32 vertex_shader = 0;         // FVF code (bit 0 clear) or a CreateVertexShader handle (bit 0 set)
  std::shared_ptr<VertexShader> vs;  // the programmable shader of a bit-0 handle, else empty
  std::shared_ptr<PixelShader> ps;   // current pixel shader, else empty
  float vs_constants[192][4] = {};   // by NV2A constant slot 0..191
  float ps_constants[16][4] = {};
  Viewport viewport{0, 0, 640, 480, 0.0f, 1.0f};
  Surface render_target;
  Surface depth_stencil;
  u32 scissor_count = 0;         // valid entries of scissors, 0..8
  Rect scissors[8];
  float transforms[512][16] = {};  // row-major, by transform-state number (2 view, 3 projection, ...)
  Material material;
  Light lights[8];
  u32 light_enable = 0;          // bit i: light i enabled
  float screen_offset[2] = {};
  float z_scale = 16777215.0f;   // depth-buffer maximum (65535.0 for 16-bit depth)
  u32 squeeze_override = 0;      // not 0: the renderer's widescreen adjustment skips its full-width tests
  u32 cutscene_bars = 0;         // not 0 while the game draws letterbox bars in a cutscene
};

// Console render-state and texture-stage-state numbers this code reads.
namespace rs {
constexpr u32 kTextureModes = 136;  // pixel-shader texture modes
constexpr u32 kTwoSided = 141;
constexpr u32 kNormalize = 142;
constexpr u32 kZEnable = 143;       // depth-buffer mode (2 = W buffer)
constexpr u32 kDepthBias = 149;
constexpr u32 kLighting = 102;
constexpr u32 kSpecular = 103;
constexpr u32 kLocalViewer = 104;
constexpr u32 kColorVertex = 105;
constexpr u32 kSpecularSource = 110;
constexpr u32 kDiffuseSource = 111;
constexpr u32 kAmbientSource = 112;
constexpr u32 kEmissiveSource = 113;
}  // namespace rs
namespace tss {
constexpr u32 kAlphaKill = 11;
constexpr u32 kColorOp = 12;
constexpr u32 kColorArg0 = 13;
constexpr u32 kColorArg1 = 14;
constexpr u32 kColorArg2 = 15;
constexpr u32 kAlphaOp = 16;
constexpr u32 kAlphaArg0 = 17;
constexpr u32 kAlphaArg1 = 18;
constexpr u32 kAlphaArg2 = 19;
constexpr u32 kResultArg = 20;
constexpr u32 kTransformFlags = 21;
constexpr u32 kTexCoordIndex = 28;
}  // namespace tss

// The register of NV2A method m inside State::nv2a.
constexpr u32 Nv2aSlot(u32 method) { return (method >> 2) & 0x7FF; }

}  // namespace gpu
