// The steps of a draw that need neither a pipeline nor a render target: the drop counters, shader
// choice and keys, the log-depth switch, texture coordinates and the samplers.
#pragma once
#include <string>

#include "gpu/draw_types.h"

namespace gpu {

// Draws done and left out in the current statistics period (render thread only).
struct DrawStats {
  bool started = false;
  u64 period_start = 0;
  u64 draws = 0;
  u64 drops[5] = {};             // assembly, targets, hdr, textures, pipeline
  u64 (*clock)() = nullptr;      // steady milliseconds; null: the steady clock
};
extern DrawStats g_draw_stats;
// -1 counts a draw done; 0-4 a draw left out for that reason. Prints the period's line every 10 s
// when something was left out.
void CountDrop(int reason);

bool LineGsOn();
bool UseLogDepth(const State& state, const Assembled& as);
// The draw's vertex shader choice and key (`vs_key`).
DrawShaders ChooseShaders(const State& state, const Assembled& as, u32 count);
std::string VertexHlsl(const State& state, const Assembled& as, const DrawShaders& shaders);
// The pixel key; sets `log_depth` and `ps_key`.
PixelKey ChoosePixelKey(const State& state, const Assembled& as, const DrawTextures& tex, DrawShaders& shaders);
// Every texture-coordinate input (float2 or float4, registers 1-15) lies within [0, 1] on every vertex.
bool TexcoordsInUnitSquare(const Assembled& as);
SamplerDesc StageSampler(const State& state, u32 stage, const DrawTextures& tex, bool unit_coords);

}  // namespace gpu
