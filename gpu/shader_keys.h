// The keys that name generated shaders, and the one 64-bit hash of the system. Keys are hashed and
// compared as raw bytes and name files on disk: their layouts and the hash must never change.
#pragma once
#include <cstddef>
#include <cstdint>

#include "gpu/state.h"

namespace gpu {

// What the renderer knows about one bound texture.
struct TexStage {
  u8 kind;    // 0 none, 1 two-dimensional, 2 volume, 3 cube
  u8 texels;  // not 0: a linear texture addressed in texels
  u8 shadow;  // not 0: depth texture sampled with a comparison; 2 = 16-bit depth
  u8 flags;   // bit 0 scale by hdr.y, 1 normalisation cube, 2 spread filter, 3-4 border u/v,
              // 5 alpha forced to 1, 6 smooth filter
};
struct TexInfo {
  TexStage stage[4];
};
static_assert(sizeof(TexInfo) == 16);

struct FixedStage {
  u32 color_op, color_arg1, color_arg2, color_arg0;
  u32 alpha_op, alpha_arg1, alpha_arg2, alpha_arg0;
  u32 result_arg;
};

struct PixelKey {
  u32 combiners;        // 1: a console pixel shader is set
  u32 combiner_count;
  u32 rgb_inputs[8];
  u32 rgb_outputs[8];
  u32 alpha_inputs[8];
  u32 alpha_outputs[8];
  u32 final_abcd;
  u32 final_efg;
  u32 texture_modes;    // five bits per stage, after the adjustment to the bound textures
  u32 dot_mapping;
  u32 input_texture;
  u32 compare_mode;
  FixedStage stages[4];  // fixed-function stages (no pixel shader)
  TexInfo tex;
  u32 alpha_kill;       // bit n: stage n discards pixels whose fetched alpha is 0
  u32 flat;
  u32 two_sided;
  u32 projected;        // bit n: stage n's coordinates are divided by w
  u32 quad;             // the renderer's single-quad decision
  u32 wbuffer;          // the renderer's log-depth decision
  bool operator==(const PixelKey& other) const;
};
static_assert(sizeof(PixelKey) == 344);
static_assert(offsetof(PixelKey, combiners) == 0);
static_assert(offsetof(PixelKey, combiner_count) == 4);
static_assert(offsetof(PixelKey, rgb_inputs) == 8);
static_assert(offsetof(PixelKey, rgb_outputs) == 40);
static_assert(offsetof(PixelKey, alpha_inputs) == 72);
static_assert(offsetof(PixelKey, alpha_outputs) == 104);
static_assert(offsetof(PixelKey, final_abcd) == 136);
static_assert(offsetof(PixelKey, final_efg) == 140);
static_assert(offsetof(PixelKey, texture_modes) == 144);
static_assert(offsetof(PixelKey, dot_mapping) == 148);
static_assert(offsetof(PixelKey, input_texture) == 152);
static_assert(offsetof(PixelKey, compare_mode) == 156);
static_assert(offsetof(PixelKey, stages) == 160);
static_assert(sizeof(FixedStage) == 36);
static_assert(offsetof(PixelKey, tex) == 304);
static_assert(offsetof(PixelKey, alpha_kill) == 320);
static_assert(offsetof(PixelKey, flat) == 324);
static_assert(offsetof(PixelKey, two_sided) == 328);
static_assert(offsetof(PixelKey, projected) == 332);
static_assert(offsetof(PixelKey, quad) == 336);
static_assert(offsetof(PixelKey, wbuffer) == 340);

struct FixedKey {
  u32 lighting;   // bit 0 on, 1 specular, 2 local viewer, 3 normalise; 8-15 material sources
  u32 lights;     // two bits per light: 0 off, 1 point, 2 spot, 3 directional
  u32 texgen[4];  // per stage: bits 0-1 set, 4-6 generation, 8-10 transform count, 11 projected,
                  // 12-14 components the vertex supplies
};
static_assert(sizeof(FixedKey) == 24);
static_assert(offsetof(FixedKey, lighting) == 0);
static_assert(offsetof(FixedKey, lights) == 4);
static_assert(offsetof(FixedKey, texgen) == 8);

// The seed the renderer hashes pixel keys and vertex programs with.
constexpr u64 kShaderSeed = 0x14650FB0739D0383ull;

u64 Hash(const void* data, u64 length, u64 seed);
PixelKey MakePixelKey(const State& state, const TexInfo* tex);
FixedKey MakeFixedKey(const State& state);
// True when the depth-buffer mode asks for a W buffer.
bool WBuffered(const State& state);

}  // namespace gpu
