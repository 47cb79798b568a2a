// The records a draw carries between its steps: the host texture kept for each guest texture, what
// the draw binds at its four stages, its shader keys, and the memories of the game-specific fixes.
#pragma once
#include <functional>
#include <memory>
#include <vector>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "gpu/device.h"
#include "gpu/shader_keys.h"
#include "gpu/state.h"
#include "gpu/texture.h"
#include "gpu/vertex.h"

namespace gpu {

// One host texture holding the picture of a guest texture.
struct Tex {
  DevHandle resource = 0;   // 0 until created
  TextureDesc desc;         // the guest description the texture was created for
  u32 format = 0;           // DXGI format of `resource`
  u32 levels = 1;           // mip levels of `resource`
  u64 content_hash = 0;     // hash of the guest picture at its last upload
  u64 checked_frame = 0;    // frame serial + 1 of the last check
  u64 replacement = 0;      // replacement picture in place: an HD file's hash or a prompt row | top bit
  u32 host_width = 0, host_height = 0, host_depth = 1;  // size of `resource` (a replacement's own)
};

// The host format of a decoded console format.
u32 HostTextureFormat(const FormatInfo& info);
// The fingerprint of a texture's texels: all of them up to 64 KiB, else 64 samples of 64 bytes.
u64 TextureContentHash(const u8* texels, u32 size);
// The key of a guest texture in the texture map: palette address << 32 | texel address.
constexpr u64 TextureKey(u32 palette, u32 address) { return u64(palette) << 32 | address; }

// What a draw binds at its four texture stages.
struct DrawTextures {
  TexInfo info;                  // what the pixel key reads
  ViewDesc view[4];              // the shader-resource view of each stage
  u8 is_target[4] = {};          // the stage samples a live render target
  float stretch[4] = {};         // that target's host scale over the current target's (0: none)
  DevHandle resource[4] = {};    // what the stage binds (0: a null view)
  TextureDesc desc[4];           // the described texture of each stage
  bool described[4] = {};
};
// Zeroes a stage: no texture, a one-level 2D view of format B8G8R8A8.
void ResetStage(DrawTextures& t, u32 stage);

// The shader choices of one draw.
struct DrawShaders {
  bool program = false;    // a vertex program with microcode is bound
  bool quad = false;       // six vertices or fewer without depth: a small screen-space element
  bool transform = false;  // fixed function, vertices not pre-transformed
  FixedKey fixed_key{};
  u64 vs_key = 0;
  u64 ps_key = 0;
  u64 vs = 0;  // the registered vertex shader (shader-table key)
  u64 ps = 0;  // the registered pixel shader
  bool log_depth = false;
};

// A window light remembered from the cutscene's window draw.
struct WindowLight {
  u32 texture = 0;
  u32 stage[32] = {};
  float transform[16] = {};
  u64 seen_ms = 0;  // 0: none seen
};

// The memories of the game-specific draw fixes.
struct DrawFixes {
  std::unique_ptr<State> skin_state = std::make_unique<State>();
  std::unique_ptr<State> light_state = std::make_unique<State>();
  std::unique_ptr<State> lever_state = std::make_unique<State>();
  WindowLight window_light;
  std::unordered_map<u64, u32> lever_panels;  // panel texel address << 32 | vertex count -> grey header
  u32 last_grey = 0;
  std::unordered_set<u32> grey_pictures;      // texel addresses of the grey lever-panel picture
  float bloom_scale = 1.0f;
};

}  // namespace gpu

namespace gpu {

// The pipeline fields of a draw that its capture record shows (taken from the pipeline key).
struct CapturePipeline {
  u32 blend_enable = 0, src_blend = 0, dest_blend = 0;
  u32 z_enable = 0, z_func = 0, z_write = 0;
  i32 depth_bias = 0;
  float slope_depth_bias = 0.0f;
  u32 cull = 0, write_mask = 0;
};

// A render target as the draw path sees it.
struct TargetInfo {
  DevHandle resource = 0;       // 0: the target has no live resource
  u32 format = 0;               // DXGI format of the resource
  u32 width = 0, height = 0;    // console size
  u32 host_width = 0, host_height = 0;
  u32 levels = 1;
  ResState* state = nullptr;    // its tracked state
  bool scene_drawn = false;     // stamped as scene drawn in this present serial
  u32 samples = 1;
  bool depth = false;
};

// An image a capture saves.
struct CapImage {
  DevHandle resource = 0;
  ResState* state = nullptr;
  u32 format = 0;
  u32 width = 0, height = 0;  // console pixels
  float gain = 1.0f;
};

// Stand-ins a test may put in place of the draw path's render targets, pipelines and image
// read-back. An empty member (the default) means the backend's own: `BindTargets`, the target map,
// the registered shaders with `EnsurePipeline`, and `Shrink` with `ReadBack`.
struct DrawSeams {
  // Binds the state's targets; false leaves the draw out.
  std::function<bool(const State&)> bind_targets;
  // The pipeline of the draw (0: none yet); `wait` asks for it at once. Fills what a capture shows.
  std::function<DevHandle(const State&, const DrawShaders&, const Assembled&, const DrawTextures&, bool wait,
                          CapturePipeline&)>
      pipeline;
  // The render target keyed by a console address (depth flag in bit 0 of the key).
  std::function<bool(u64 key, TargetInfo&)> find_target;
  // The bound colour target's console and host size; false without one.
  std::function<bool(TargetInfo&)> colour_target;
  // Shrinks an image to its console size and reads it back as B8G8R8A8 rows.
  std::function<bool(const CapImage&, std::vector<u8>&)> read_image;
};

}  // namespace gpu
