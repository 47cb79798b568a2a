// The per-draw constant block the generated shaders read (cbuffer DC at b1, next to the 192 console
// vertex constants of cbuffer VC at b0), how it is filled from a captured state, and its upload.
#pragma once
#include <cstddef>

#include "gpu/state.h"

namespace gpu {

class D3D12Backend;

// Laid out exactly as the HLSL constant-buffer packing of the shaders' declaration.
struct DrawConstants {
  float surf[4];
  float fogp[4];
  float fogcolor[4];
  float misc[4];
  float pc[18][4];
  float tfactor[4];
  float texsize[4][4];
  float bumpmat[4][4];
  float bumplum[4][4];
  float wvp[16];
  float hdr[4];
  float spread[4][4];
  float wv[16];
  float wvn[16];
  float tm[4][16];
  float mat[5][4];
  float amb[4];
  float lt[56][4];
  float wbuf[4];
  float border[4][4];
  float uvrect[4][4];
  float qrect[4];
  float squeeze[4];
};
static_assert(sizeof(DrawConstants) == 2256);
static_assert(offsetof(DrawConstants, pc) == 64);
static_assert(offsetof(DrawConstants, tfactor) == 352);
static_assert(offsetof(DrawConstants, wvp) == 560);
static_assert(offsetof(DrawConstants, hdr) == 624);
static_assert(offsetof(DrawConstants, wv) == 704);
static_assert(offsetof(DrawConstants, tm) == 832);
static_assert(offsetof(DrawConstants, mat) == 1088);
static_assert(offsetof(DrawConstants, lt) == 1184);
static_assert(offsetof(DrawConstants, wbuf) == 2080);
static_assert(offsetof(DrawConstants, uvrect) == 2160);
static_assert(offsetof(DrawConstants, squeeze) == 2240);

// Debug toggle of the render thread: every draw without its alpha test.
extern bool g_dbg_noatest;

constexpr u32 kVertexConstantBytes = 192 * 16;

// What a draw knows about the texture of one stage.
struct StageTexture {
  bool described = false;      // a texture is bound and could be described
  u32 width = 0, height = 0;   // its console size
  bool render_target = false;  // the stage samples a render target
  float stretch = 0.0f;        // that target's stretch factor (0: not stretched)
};

// The rest of what filling the block needs besides the state.
struct ConstantInputs {
  u32 guest_width = 640, guest_height = 480;  // the guest render target's size
  bool transform = false;     // fixed function with untransformed vertices
  bool log_depth = false;     // W-buffered depth written by the shaders
  u32 lights = 0;             // the fixed-function key's light field: two bits per light
  float bloom_scale = 1.0f;   // colour scale of the draw (1 for ordinary draws)
  bool hud_view = false;      // the projection is the game's 2D view (its first column widened)
  float wide_near = 1.0f;     // near-plane scale for 16:9 perspective projections (1: unchanged)
  bool depth_bound = false;   // a depth target is bound
  u32 depth_host_width = 0;   // its host width
  StageTexture stages[4];
};

// C = A x B for row-major 4x4 matrices (row vectors).
void MatMul(const float a[16], const float b[16], float out[16]);
// The cofactor matrix of the upper 3x3 of m divided by its determinant: three float4 rows (w 0);
// all zero when the determinant is 0.
void InverseTranspose3x3(const float m[16], float out[12]);
// A console light as seven float4: diffuse; specular; ambient; view-space position and range;
// view-space direction and falloff; the three attenuations; cos(theta / 2), cos(phi / 2).
void LightToView(const Light& light, const float view[16], float out[7][4]);
// The near-plane scale of the `RECOMP_WIDE_NEAR` switch text: unset or empty 0.75, a number in
// (0, 1] as it is, anything else 1. WideNearScale reads the switch once.
float ParseWideNear(const char* text);
float WideNearScale();

// Fills the block from the state; Draw has zeroed it and set `uvrect`, `qrect` and `squeeze`.
void FillDrawConstants(const State& state, const ConstantInputs& in, DrawConstants& dc);

// Takes the vertex constants and the block from the upload ring (256-byte aligned) and binds them
// as root parameters 0 and 1. False when the ring had no room (the draw is then skipped).
bool UploadConstants(D3D12Backend& backend, const State& state, const DrawConstants& dc);

}  // namespace gpu
